// Programs that read archives must not hold the marker as one run of bytes:
// a self-extractor would find it in its own image before its archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/format.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

TEST(ProgramImages, HoldNoMarker) {
  uint8_t m[kMarkerSize];
  MarkerBytes(m);
  const std::string marker(reinterpret_cast<char*>(m), kMarkerSize);
  const fs::path build = VX_BINARY_DIR;
  int checked = 0;
  for (const char* name : {"tuk", "tuk.exe", "tuksfx", "tuksfx.exe", "tests/vx_tests_archive",
                           "tests/vx_tests_archive.exe"}) {
    std::error_code ec;
    if (!fs::is_regular_file(build / name, ec)) continue;
    const std::string image = ReadFile(build / name);
    ASSERT_FALSE(image.empty()) << name;
    EXPECT_EQ(image.find(marker), std::string::npos) << name;
    ++checked;
  }
  // This program itself is always there.
  EXPECT_GE(checked, 1);
}

// A module must stay far below the 524,272 bytes after offset 7 in which
// it looks for its archive; sanitizer builds carry their run-time and are
// not measured.
TEST(ProgramImages, ModulesWithinSizeBudget) {
#ifdef VX_SANITIZE
  GTEST_SKIP() << "sanitizer build";
#else
  constexpr uintmax_t kBudget = 400 * 1024;
  const fs::path build = VX_BINARY_DIR;
  for (const char* name : {"tuksfx", "tuksfx.exe"}) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(build / name, ec);
    if (ec) continue;  // not a target of this build
    EXPECT_LT(size, kBudget) << name;
  }
#endif
}

}  // namespace
}  // namespace vx::testing
