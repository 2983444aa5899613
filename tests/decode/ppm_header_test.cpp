// PPMd block headers read by the model alone: order codes, memory, the
// escape-byte flag, and what fails.
#include <gtest/gtest.h>

#include <vector>

#include "decode/ppm_model.h"

namespace vx {
namespace {

TEST(PpmHeader, OrderCodes) {
  struct Case {
    uint8_t code;
    int order;
  };
  // Codes 1..15 name orders 2..16; codes 16..31 name 19, 22, ..., 64.
  const Case cases[] = {{1, 2}, {2, 3}, {7, 8}, {14, 15}, {15, 16}, {16, 19}, {17, 22}, {20, 31}, {30, 61}, {31, 64}};
  PpmModel model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::vector<uint8_t> header = {uint8_t(0x80 | 0x20 | c.code), 0x00, 0, 0, 0, 0};
    int escape = 2;
    ASSERT_TRUE(model.StartPpmBlockFromMemory(header.data(), header.size(), escape));
    EXPECT_EQ(model.Order(), c.order);
    EXPECT_EQ(escape, 2);
    EXPECT_EQ(model.MemoryBytesUsed(), header.size());
  }
}

TEST(PpmHeader, EscapeFlagAndContinuation) {
  PpmModel model;
  int escape = 2;
  // No model yet: a header without the restart flag fails.
  const std::vector<uint8_t> continuation = {0x80, 0, 0, 0, 0};
  EXPECT_FALSE(model.StartPpmBlockFromMemory(continuation.data(), continuation.size(), escape));
  EXPECT_FALSE(model.HasMemory());
  // Restart with the escape flag: flags, memory byte, escape byte, coder.
  const std::vector<uint8_t> restart = {0x80 | 0x40 | 0x20 | 5, 0x01, 0x7E, 0, 0, 0, 0};
  ASSERT_TRUE(model.StartPpmBlockFromMemory(restart.data(), restart.size(), escape));
  EXPECT_EQ(escape, 0x7E);
  EXPECT_EQ(model.Order(), 6);
  EXPECT_EQ(model.MemoryBytesUsed(), restart.size());
  // Now a continuation is accepted; with the escape flag it reads one more byte.
  const std::vector<uint8_t> change = {0x80 | 0x40, 0x33, 0, 0, 0, 0};
  ASSERT_TRUE(model.StartPpmBlockFromMemory(change.data(), change.size(), escape));
  EXPECT_EQ(escape, 0x33);
  EXPECT_EQ(model.Order(), 6);
  // Order code 0 frees the memory and fails; a continuation then fails too.
  const std::vector<uint8_t> freeing = {0x80 | 0x20, 0x00, 0, 0, 0, 0};
  EXPECT_FALSE(model.StartPpmBlockFromMemory(freeing.data(), freeing.size(), escape));
  EXPECT_FALSE(model.HasMemory());
  EXPECT_FALSE(model.StartPpmBlockFromMemory(continuation.data(), continuation.size(), escape));
}

TEST(PpmHeader, DecodingRandomInputEndsInErrorsNotCrashes) {
  // Whatever the coder's bytes are, every call returns a byte or -1, and a
  // -1 drops the model so that only a restart can follow.
  PpmModel model;
  std::vector<uint8_t> input = {0x80 | 0x20 | 3, 0x00};
  uint32_t x = 12345;
  for (int i = 0; i < 200000; i++) {
    x = x * 1103515245u + 12345u;
    input.push_back(uint8_t(x >> 24));
  }
  int escape = 2;
  ASSERT_TRUE(model.StartPpmBlockFromMemory(input.data(), input.size(), escape));
  // Random coder bytes soon ask for an escape out of the root context,
  // which no valid stream does.
  int decoded = 0;
  int c = 0;
  while (decoded < 100000 && (c = model.DecodePpmByte()) >= 0) {
    ASSERT_LE(c, 255);
    decoded++;
  }
  ASSERT_EQ(c, -1);
  EXPECT_EQ(model.DecodePpmByte(), -1);
  int e = 2;
  const std::vector<uint8_t> continuation = {0x80, 0, 0, 0, 0};
  EXPECT_FALSE(model.StartPpmBlockFromMemory(continuation.data(), continuation.size(), e));
  EXPECT_TRUE(model.HasMemory());
  // A restart works again.
  EXPECT_TRUE(model.StartPpmBlockFromMemory(input.data(), 8, e));
}

}  // namespace
}  // namespace vx
