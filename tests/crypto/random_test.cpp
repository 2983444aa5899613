// The system random source used for salts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/random.h"

namespace vx {
namespace {

TEST(RandomBytes, FillsBuffersWithFreshBytes) {
  uint8_t a[32], b[32];
  std::memset(a, 0, sizeof(a));
  std::memset(b, 0, sizeof(b));
  ASSERT_TRUE(RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(RandomBytes(b, sizeof(b)));
  // Two 256-bit draws are equal (or all zero) with negligible probability.
  EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
  EXPECT_NE(0, std::memcmp(a, std::vector<uint8_t>(32).data(), sizeof(a)));
  EXPECT_TRUE(RandomBytes(a, 0));
}

// Requests larger than one system call hands out are filled to the end.
TEST(RandomBytes, LargeRequestFilledToTheEnd) {
  std::vector<uint8_t> big(300000, 0);
  ASSERT_TRUE(RandomBytes(big.data(), big.size()));
  size_t zeros = 0;
  for (size_t i = big.size() - 4096; i < big.size(); i++) zeros += big[i] == 0;
  EXPECT_LT(zeros, 100u);  // about 16 expected
}

}  // namespace
}  // namespace vx
