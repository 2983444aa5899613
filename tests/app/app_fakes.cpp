/*
 * Implements the out-of-line parts of the test fakes and the helpers that set up a test.
 * FakeSystem expands %NAME% references from its own environment map, treats only ".exe" files as
 * directly runnable, and decides folder membership from paths. FakeFrontEnd::RunStartDialog drives
 * the real start-dialog steps according to the preset button. UseFakes gives each test fresh state
 * wired to the fakes. TempDir and TempFolderOverride change the current folder or the temp
 * variables for their lifetime and undo the change in their destructors.
 */
#include "tests/app/app_fakes.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "app/script.h"
#include "app/start_dialog.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace vx::test {

// Each %NAME% whose NAME is a key of environment becomes its value, and anything else is copied
// one character at a time. With A=1, "%A%x" gives "1x", while "%B%" with no B stays "%B%".
void FakeSystem::ExpandEnvironment(const char* text, char* out, int size) {
  std::string result;
  for (const char* p = text; *p;) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (close) {
      std::string name(p + 1, close);
      auto it = environment.find(name);
      if (it != environment.end()) {
        result += it->second;
        p = close + 1;
        continue;
      }
    }
    result += *p++;
  }
  // Cuts the result to size-1 characters so the terminator also fits in out.
  result = result.substr(0, size - 1);
  std::memcpy(out, result.c_str(), result.size() + 1);
}

bool FakeSystem::IsDirectProgram(const char* file) {
  const char* ext = ExtensionOf(file);
  return ext && CompareNoCase(ext, ".exe") == 0;
}

bool FakeSystem::IsInsideFolder(const char* path, const char* folder) {
  std::error_code ec;
  // The entry's own name is not resolved: a link inside the folder is inside.
  std::filesystem::path entry(path);
  auto p = std::filesystem::weakly_canonical(entry.parent_path(), ec) / entry.filename();
  auto f = std::filesystem::weakly_canonical(folder, ec);
  auto rel = p.lexically_relative(f);
  // The relative path is empty when the roots differ and starts with ".." when the path lies
  // outside. It is "." for the folder itself, so the folder does not count as inside itself.
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool FakeFrontEnd::RunStartDialog() {
  if (!dialogCreated) return false;
  // With kWait and Button::kNone, neither Install nor Cancel runs. The true result only means that
  // the dialog could be created.
  StartNext next = StartDialogInit();
  if (next == StartNext::kAutoInstall || (next == StartNext::kWait && button == Button::kInstall))
    StartDialogInstall();
  else if (next == StartNext::kWait && button == Button::kCancel)
    StartDialogCancel();
  return true;
}

void UseFakes(FakeFrontEnd& ui, FakeSystem& system) {
  // Resets before wiring, so no state from an earlier test reaches this one.
  ResetAppState();
  ResetReporter();
  App().frontEnd = &ui;
  App().system = &system;
}

TempDir::TempDir() {
  previous_ = std::filesystem::current_path();
  // The random number and the growing serial make the names distinct. create_directory returns
  // false for an existing folder, so the loop simply tries another name.
  static int serial = 0;
  std::random_device random;
  for (;;) {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("vx_app_test_" + std::to_string(random()) + "_" + std::to_string(serial++));
    if (std::filesystem::create_directory(p)) {
      path_ = p.string();
      break;
    }
  }
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Uses error_code overloads so the destructor cannot throw. It leaves the folder before deleting
  // it.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& relative, const std::string& content) {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  // Creates any missing parent folders first.
  std::ofstream(p) << content;
}

namespace {
void SetEnvironmentValue(const char* name, const char* value) {
#ifdef _WIN32
  // _putenv_s with an empty value removes the variable, which is how null means "unset" here.
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}
}  // namespace

TempFolderOverride::TempFolderOverride(const std::string& folder) {
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    const char* old = std::getenv(name);
    // Stores whether the variable existed, so the destructor can unset it again instead of setting
    // it to empty.
    saved_.push_back({name, old ? old : "", old != nullptr});
    SetEnvironmentValue(name, folder.c_str());
  }
}

TempFolderOverride::~TempFolderOverride() {
  for (const Saved& s : saved_) SetEnvironmentValue(s.name, s.present ? s.value.c_str() : nullptr);
}

}  // namespace vx::test
