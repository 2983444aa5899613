// Programs that read archives must not hold the marker as one run of bytes:
// a self-extractor would find it in its own image before its archive. A
// module must not hold the message-table marker either (it would take part
// of its own code for translations), and it must stay small: the archive is
// only searched for in the first bytes of the file, and a module must leave
// room there for a full message block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/sfx_image.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

std::string ArchiveMarker() {
  uint8_t m[kMarkerSize];
  image::Reveal(image::kArchiveMarker, m);
  return std::string(reinterpret_cast<char*>(m), kMarkerSize);
}

// Two '*' and the first eleven bytes of "*messages***", put together here so
// that no program holds it whole.
std::string TableMarker() { return std::string(2, '*') + std::string("*messages***").substr(0, 11); }

// The archiver, the module and this test program of this build, all built
// with it: a missing one fails rather than passes unchecked.
TEST(ProgramImages, HoldNoMarker) {
  const std::string marker = ArchiveMarker();
  const fs::path build = VX_BINARY_DIR;
#ifdef _WIN32
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  for (const std::string& name : {"tuk" + suffix, std::string(VX_MODULE_FILE), "tests/vx_tests_archive" + suffix}) {
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(build / name, ec)) << name << " is not built";
    const std::string bytes = ReadFile(build / name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes.find(marker), std::string::npos) << name;
  }
}

// The modules of this build (always built with it) and those of the other
// builds beside it, the i686 release module among them, when they are there.
TEST(ProgramImages, ModulesFitTheSearchWindowAndHoldNoMarkers) {
  const fs::path build = VX_BINARY_DIR;
  std::vector<fs::path> modules;
  std::error_code ec;
  const fs::path own = build / VX_MODULE_FILE;
  ASSERT_TRUE(fs::is_regular_file(own, ec)) << own << " is not built";
  modules.push_back(own);
  for (const char* other : {"win32", "win64"}) {
    const fs::path module = build.parent_path() / other / "tuksfx.exe";
    if (fs::is_regular_file(module, ec) && !fs::equivalent(module, own, ec)) modules.push_back(module);
  }
  const std::string marker = ArchiveMarker(), table = TableMarker();
  for (const fs::path& module : modules) {
    const std::string bytes = ReadFile(module);
    ASSERT_FALSE(bytes.empty()) << module;
#ifdef VX_SANITIZE
    // An instrumented module is no release module: only the markers count.
    const bool release = module != own;
#else
    const bool release = true;
#endif
    if (release) {
      EXPECT_LE(int64_t(bytes.size()), image::kLargestModule) << module;
    }
    EXPECT_EQ(bytes.find(marker), std::string::npos) << module;
    EXPECT_EQ(bytes.find(table), std::string::npos) << module;
    std::printf("%s: %zu bytes\n", module.string().c_str(), bytes.size());
  }
}

}  // namespace
}  // namespace vx::testing
