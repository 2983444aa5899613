// Temporary folders for the platform tests, made with the platform layer's
// own operations (so they work on both backends).
#include "tests/platform/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/diskfile.h"
#include "platform/filesys.h"

namespace vx::test {

namespace {

// `folder` must end with a separator, because the mask is the folder plus "*"; the recursion
// appends one for the same reason. Attributes are cleared first so that one such as read-only does
// not stop the removal.
void RemoveTree(const std::string& folder) {
  DirScanner scanner;
  scanner.SetMask((folder + "*").c_str());
  FoundFile found;
  while (scanner.Next(found)) {
    ClearAttributes(found.name, found.wideName);
    if (found.isDirectory) RemoveTree(std::string(found.name) + Separator());
    else DeleteByName(found.name, found.wideName);
  }
  // This drops the trailing separator, so "tmp/vxtest_1_2/" becomes "tmp/vxtest_1_2" before the
  // folder itself is removed.
  std::string self = folder.substr(0, folder.size() - 1);
  ClearAttributes(self.c_str(), nullptr);
  RemoveFolder(self.c_str(), nullptr);
}

constexpr char kSharedVariable[] = "VX_TEST_SHARED_DIR";

// An empty value removes the variable: unsetenv does this on POSIX, and _putenv_s does it with an
// empty value on Windows.
void SetSharedVariable(const char* value) {
#ifdef _WIN32
  _putenv_s(kSharedVariable, value);
#else
  if (*value) setenv(kSharedVariable, value, 1);
  else unsetenv(kSharedVariable);
#endif
}

}  // namespace

char Separator() { return sys::kPathSeparator; }

TempDir::TempDir(bool shared) {
  // A folder already named in the environment, as in the child process of a death test, is reused
  // with owner_ false, so only the process that created it removes it.
  if (shared) {
    const char* inherited = std::getenv(kSharedVariable);
    if (inherited && *inherited) {
      path_ = inherited;
      owner_ = false;
      return;
    }
  }
  char base[kNameSize];
  GetTempFolder(base, sizeof base);
  static unsigned counter = 0;
  // Names join a time value and a counter shared by all TempDirs, with up to 1000 tries. If every
  // CreateFolder fails, path_ stays empty and the destructor removes nothing.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "vxtest_%u_%u", static_cast<unsigned>(NowFileTime() % 1000000007u),
                  ++counter);
    std::string candidate = std::string(base) + name;
    if (CreateFolder(candidate.c_str(), nullptr, 0) == 0) {
      path_ = candidate + Separator();
      if (shared) SetSharedVariable(path_.c_str());
      return;
    }
  }
}

TempDir::~TempDir() {
  if (!owner_) return;
  // The owner clears the variable, so a later shared TempDir creates a fresh folder instead of
  // inheriting a removed one.
  if (std::getenv(kSharedVariable)) SetSharedVariable("");
  if (!path_.empty()) RemoveTree(path_);
}

bool WriteWholeFile(const std::string& name, const std::string& data) {
  DiskFile f;
  // The result of Write is not checked; success is whatever Close reports.
  if (!f.CreateAlways(name.c_str(), nullptr)) return false;
  f.Write(data.data(), static_cast<int>(data.size()));
  return f.Close();
}

std::string ReadWholeFile(const std::string& name) {
  DiskFile f;
  // A missing file gives the text "<missing>" and reports no error, so tests can compare against
  // it directly; otherwise the loop reads until Read returns 0 or less.
  f.reportErrors = false;
  if (!f.OpenExisting(name.c_str(), nullptr)) return "<missing>";
  std::string data;
  char buffer[4096];
  int n;
  while ((n = f.Read(buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
  return data;
}

}  // namespace vx::test
