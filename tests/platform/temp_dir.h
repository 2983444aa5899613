// A fresh folder below the system temporary folder for one test, removed
// with its contents afterwards. Paths use the system's separator.
#pragma once
#include <string>

namespace vx::test {

class TempDir {
 public:
  // shared: the folder is handed to child processes of death tests (which
  // may run the test body again in a fresh process) through the environment,
  // so that parent and child work in the same folder.
  explicit TempDir(bool shared = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder with a trailing separator.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
  bool owner_ = true;
};

// Writes bytes into a file (true on success) and reads a whole file back.
bool WriteWholeFile(const std::string& name, const std::string& data);
std::string ReadWholeFile(const std::string& name);
char Separator();

}  // namespace vx::test
