// The native standard filters on small hand-made blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_machine.h"

namespace vx {
namespace {

struct FilterRun {
  std::vector<uint8_t> result;
  uint32_t position = 0, length = 0;  // the global words after the run
};

// Places `block` at 0, sets R0, R1, R4 = length, R6 and the global words a
// filter record leaves (length at 0x3C01C, 0 at 0x3C020), runs the filter.
FilterRun Filter(int number, const std::vector<uint8_t>& block, uint32_t r0 = 0, uint32_t r1 = 0,
           uint32_t r6 = 0, uint32_t length = 0xFFFFFFFF) {
  static FilterMachine m;
  m.EnsureFilterMemory();
  std::memset(m.memory, 0, kVmMemorySize + 4);
  if (!block.empty()) std::memcpy(m.memory, block.data(), block.size());
  if (length == 0xFFFFFFFF) length = uint32_t(block.size());
  for (auto& r : m.regs) r = 0;
  m.regs[0] = r0;
  m.regs[1] = r1;
  m.regs[4] = length;
  m.regs[6] = r6;
  StoreLe32(m.memory + kVmResultLength, length);
  RunStandardFilter(m, uint32_t(number));
  FilterRun r;
  r.position = LoadLe32(m.memory + kVmResultPosition);
  r.length = LoadLe32(m.memory + kVmResultLength);
  const uint32_t n = r.position + r.length < kVmMemorySize ? r.length : 0;  // as RunProgram
  r.result.assign(m.memory + r.position, m.memory + r.position + n);
  return r;
}

TEST(StandardFilters, X86Addresses) {
  struct Case {
    const char* what;
    int filter;
    std::vector<uint8_t> in;
    uint32_t offset;
    std::vector<uint8_t> out;
  } cases[] = {
      {"E8 0 at start", 1, {0xE8, 0, 0, 0, 0, 0x90}, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90}},
      {"a = -1 at p = 1", 1, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90}, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x90}},
      {"a = -2 at p = 1 stays", 1, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF, 0x90}, 0, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF, 0x90}},
      {"0x1000000 stays", 1, {0xE8, 0, 0, 0, 1, 0x90}, 0, {0xE8, 0, 0, 0, 1, 0x90}},
      {"offset counts", 1, {0x90, 0xE8, 0x10, 0, 0, 0, 0x90}, 0x100, {0x90, 0xE8, 0x0E, 0xFF, 0xFF, 0xFF, 0x90}},
      {"E9 left by filter 1", 1, {0xE9, 0, 0, 0, 0, 0x90}, 0, {0xE9, 0, 0, 0, 0, 0x90}},
      {"E9 converted by filter 2", 2, {0xE9, 0, 0, 0, 0, 0x90}, 0, {0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 0x90}},
      {"address bytes skipped", 1, {0xE8, 0xE8, 0, 0, 0, 0x90, 0x90}, 0,
       {0xE8, 0xE7, 0, 0, 0, 0x90, 0x90}},
      {"no position within the last four bytes", 1, {0x90, 0x90, 0xE8, 0, 0, 0}, 0,
       {0x90, 0x90, 0xE8, 0, 0, 0}},
      {"block of 5: one position", 1, {0xE8, 0, 0, 0, 0}, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    FilterRun r = Filter(c.filter, c.in, 0, 0, c.offset);
    EXPECT_EQ(r.position, 0u) << c.what;
    EXPECT_EQ(r.result, c.out) << c.what;
  }
}

TEST(StandardFilters, CodeFiltersLeaveBlocksAtTheirLimit) {
  std::vector<uint8_t> block(0x3C000, 0);
  block[0] = 0xE8;
  block[16] = 0x10;  // template 16: slot 2 holds a branch
  for (int f = 1; f <= 3; f++) {
    FilterRun r = Filter(f, block);
    EXPECT_EQ(r.result, block) << f;
  }
}

// A 16-byte bundle with template t whose slot s has the 4-bit field 5 at
// bit 41*s + 5 + 37 and the 20-bit value v at bit 41*s + 5 + 13.
std::vector<uint8_t> Bundle(uint32_t t, uint32_t slot, uint32_t v) {
  std::vector<uint8_t> b(16, 0);
  b[0] = uint8_t(t);
  auto put = [&](uint32_t pos, uint32_t n, uint32_t value) {
    for (uint32_t i = 0; i < n; i++)
      if (value >> i & 1) b[(pos + i) / 8] |= uint8_t(1 << ((pos + i) % 8));
  };
  const uint32_t base = 41 * slot + 5;
  put(base + 37, 4, 5);
  put(base + 13, 20, v);
  return b;
}

TEST(StandardFilters, ItaniumBranches) {
  // Template 16 marks slot 2; bundle numbers count from R6 / 16.
  std::vector<uint8_t> in = Bundle(16, 2, 0x12345);
  std::vector<uint8_t> second = Bundle(16, 2, 0x00001);
  in.insert(in.end(), second.begin(), second.end());
  in.resize(in.size() + 6, 0);  // positions i < L - 21 cover both bundles
  std::vector<uint8_t> want = Bundle(16, 2, 0x12345 - 3);
  std::vector<uint8_t> want2 = Bundle(16, 2, (0x00001 - 4) & 0xFFFFF);
  want.insert(want.end(), want2.begin(), want2.end());
  want.resize(want.size() + 6, 0);
  EXPECT_EQ(Filter(3, in, 0, 0, 3 * 16 + 5).result, want);

  // Below template 16, and slots outside the mask, nothing changes.
  std::vector<uint8_t> low = Bundle(15, 2, 0x12345);
  low.resize(22, 0);
  EXPECT_EQ(Filter(3, low, 0, 0, 160).result, low);
  std::vector<uint8_t> unmasked = Bundle(16, 0, 0x12345);
  unmasked.resize(22, 0);
  EXPECT_EQ(Filter(3, unmasked, 0, 0, 160).result, unmasked);
  std::vector<uint8_t> slot0 = Bundle(22, 0, 0x12345);  // template 22: mask 7
  slot0.resize(22, 0);
  std::vector<uint8_t> slot0Want = Bundle(22, 0, 0x12345 - 10);
  slot0Want.resize(22, 0);
  EXPECT_EQ(Filter(3, slot0, 0, 0, 160).result, slot0Want);
}

TEST(StandardFilters, DeltaAndTextVectors) {
  FilterRun d = Filter(6, {1, 1, 1}, 1);
  EXPECT_EQ(d.position, 3u);
  EXPECT_EQ(d.result, (std::vector<uint8_t>{255, 254, 253}));
  // Two channels: the first half of the input is channel 0.
  EXPECT_EQ(Filter(6, {1, 2, 3, 4}, 2).result, (std::vector<uint8_t>{255, 253, 253, 249}));

  FilterRun t = Filter(7, {2, 97, 98, 2, 2, 99});
  EXPECT_EQ(t.position, 6u);
  EXPECT_EQ(t.result, (std::vector<uint8_t>{65, 98, 2, 99}));
}

TEST(StandardFilters, DataFiltersWritePositionBeforeTheSizeCheck) {
  for (int f : {4, 5, 6}) {
    FilterRun r = Filter(f, {}, 3, 0, 0, 0x1E000);
    EXPECT_EQ(r.position, 0x1E000u) << f;
    EXPECT_EQ(r.length, 0x1E000u) << f;
    EXPECT_EQ(r.result, std::vector<uint8_t>(0x1E000, 0)) << f;  // memory behind the block, untouched
  }
  FilterRun t = Filter(7, {}, 0, 0, 0, 0x1E000);
  EXPECT_EQ(t.position, 0u);
}

TEST(StandardFilters, RgbPredictorFirstRowAndGreenCorrection) {
  // Row parameter R0 = 3 + 6: the row above lies 6 bytes back, so the first
  // two pixels are predicted from their left neighbour only.
  const std::vector<uint8_t> in = {0xFF, 0xFE, 0xFD, 0xFF, 0xFF, 0xFF};
  FilterRun r = Filter(4, in, 9, 99);  // R1 beyond the block: no correction
  // Input in order, channel by channel: prev = prev - input, from 0.
  EXPECT_EQ(r.result, (std::vector<uint8_t>{1, 3, 1, 3, 4, 2}));
  FilterRun g = Filter(4, in, 9, 0);  // correction from byte 0: d[i] and d[i+2] += d[i+1]
  EXPECT_EQ(g.result, (std::vector<uint8_t>{4, 3, 4, 7, 4, 6}));
}

TEST(StandardFilters, AudioPredictorStartsAsPlainDelta) {
  // With all weights zero the prediction is the previous output, so the
  // first output bytes of one channel are running differences.
  FilterRun r = Filter(5, {0xFF, 0xFF, 0xFF}, 1);
  EXPECT_EQ(r.position, 3u);
  EXPECT_EQ(r.result, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vx
