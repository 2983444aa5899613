// A fresh folder below the system temporary folder for one test, removed
// with its contents afterwards. Paths use the system's separator.
#pragma once
#include <string>

namespace vx::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder with a trailing separator.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Writes bytes into a file (true on success) and reads a whole file back.
bool WriteWholeFile(const std::string& name, const std::string& data);
std::string ReadWholeFile(const std::string& name);
char Separator();

}  // namespace vx::test
