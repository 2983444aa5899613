/*
 * Makes one scratch folder per process, named with the process id under TMPDIR or /tmp and removed
 * at normal exit, writes inputs into it and empties it between inputs; StartInput makes the
 * shutdown hook throw FatalExit, so a fatal error unwinds to the target instead of ending the
 * fuzzer.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "tests/support/test_hooks.h"

namespace vx::fuzz {

namespace fs = std::filesystem;

const std::string& Scratch() {
  // Never destroyed: the removal at exit still needs it.
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && *tmp) ? tmp : "/tmp";
    fs::path p = base / ("vx_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(p);
    // Pointing TMPDIR here makes temporary files placed under TMPDIR land in the scratch folder
    // and vanish with it.
    setenv("TMPDIR", p.c_str(), 1);
    // Left behind only when the process is killed.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*folder, ec);
    });
    return new std::string(p.string() + "/");
  }();
  return *folder;
}

std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = Scratch() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void ClearScratch(const char* keep) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Scratch(), ec)) {
    const std::string n = e.path().filename().string();
    // Commas around both sides make names match whole: with keep "a,b", a file named "ab" is not
    // kept.
    const std::string list = std::string(",") + keep + ",";
    if (list.find("," + n + ",") != std::string::npos) continue;
    // Owner rights are added so read-only entries can be removed; symlinks are skipped so their
    // targets are left alone.
    if (!e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(e.path(), ec);
  }
}

KeepCurrentFolder::KeepCurrentFolder() : folder_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

KeepCurrentFolder::~KeepCurrentFolder() {
  if (folder_ < 0) return;
  if (::fchdir(folder_) != 0) std::abort();
  ::close(folder_);
}

void StartInput() {
  test::ResetHooks();
  test::Hooks().onShutdown = [] { throw FatalExit{}; };
  ResetReporter();
}

}  // namespace vx::fuzz
