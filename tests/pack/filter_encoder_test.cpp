// The packer's filters: forward transforms undone by the native filters,
// detection of executables, images, audio and records, and whole entries
// through the LZ encoder and decoder with filters on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "decode/filter_machine.h"
#include "decode/lz_decoder.h"
#include "pack/filter_encoder.h"
#include "pack/filter_programs.h"
#include "tests/support/memory_io.h"

namespace vx {
namespace {

// The native filter over `block` with the registers a record would give.
std::vector<uint8_t> Native(int filter, const std::vector<uint8_t>& block, uint32_t r0, uint32_t r1,
                            uint32_t r6) {
  static FilterMachine m;
  m.EnsureFilterMemory();
  // Filling the whole memory, plus the four bytes past it, with 0xCC before copying the block in
  // means a filter that reads beyond the block, or relies on zeroed memory, gives a result that
  // differs from `data`.
  std::memset(m.memory, 0xCC, kVmMemorySize + 4);  // stale contents must not matter
  if (!block.empty()) std::memcpy(m.memory, block.data(), block.size());
  // Every register is cleared first, so only r0, r1, r6 and the block length in r4 carry meaning
  // into the filter.
  for (auto& r : m.regs) r = 0;
  m.regs[0] = r0;
  m.regs[1] = r1;
  m.regs[4] = uint32_t(block.size());
  m.regs[6] = r6;
  // These defaults describe the whole block at offset 0. A filter that leaves them alone therefore
  // yields the memory as it stands, and one that moves its output elsewhere is followed through
  // the position it writes.
  StoreLe32(m.memory + kVmResultLength, uint32_t(block.size()));
  StoreLe32(m.memory + kVmResultPosition, 0);
  RunStandardFilter(m, uint32_t(filter));
  const uint32_t p = LoadLe32(m.memory + kVmResultPosition), n = LoadLe32(m.memory + kVmResultLength);
  return std::vector<uint8_t>(m.memory + p, m.memory + p + n);
}

TEST(FilterEncoder, ForwardTransformsAreUndoneByTheNativeFilters) {
  std::mt19937 rng(77);
  for (int round = 0; round < 400; round++) {
    // Rounds 0 to 9 use lengths 0 to 9, so empty blocks and blocks shorter than one 5-byte call
    // are covered. Later rounds use 1 to 3000 bytes.
    const uint32_t length = round < 10 ? uint32_t(round) : rng() % 3000 + 1;
    std::vector<uint8_t> data(length);
    for (auto& b : data) {
      const uint32_t r = rng() % 6;
      // In each byte, one chance in six gives 0xE8, one in six 0xE9 and one in six 0x00 or 0xFF.
      // The x86 transforms thus meet many opcodes followed by small or near-negative
      // displacements.
      b = r == 0 ? 0xE8 : r == 1 ? 0xE9 : r == 2 ? uint8_t(rng() % 2 ? 0 : 0xFF) : uint8_t(rng());
    }
    // Every fourth round draws an offset anywhere below 0x7FFFFFFF; the other rounds draw offsets
    // below 0x400000.
    const uint32_t offset = round % 4 == 0 ? rng() % 0x7FFFFFFF : rng() % 0x400000;
    const uint32_t channels = rng() % 7 + 1;
    // The width is a multiple of 3 between 3 and 120, so `width + 3` always passes whole pixels,
    // unlike the refused 3 + 20 below.
    const uint32_t width = (rng() % 40 + 1) * 3;
    struct Case {
      int filter;
      uint32_t r0, r1, r6;
    } cases[] = {{kFilterE8, 0, 0, offset},         {kFilterE8E9, 0, 0, offset},
                 {kFilterRgb, width + 3, uint32_t(rng() % 3), 0}, {kFilterAudio, channels, 0, 0},
                 {kFilterDelta, channels, 0, 0}};
    for (const Case& c : cases) {
      // Each filter transforms its own copy, so `data` stays the expected result for every case.
      std::vector<uint8_t> t = data;
      bool ok = false;
      switch (c.filter) {
        case kFilterE8: ok = ForwardX86(t.data(), length, c.r6, false); break;
        case kFilterE8E9: ok = ForwardX86(t.data(), length, c.r6, true); break;
        case kFilterRgb: ok = ForwardRgb(t.data(), length, c.r0, c.r1); break;
        case kFilterAudio: ok = ForwardAudio(t.data(), length, c.r0); break;
        case kFilterDelta: ok = ForwardDelta(t.data(), length, c.r0); break;
      }
      ASSERT_TRUE(ok) << c.filter;
      EXPECT_EQ(Native(c.filter, t, c.r0, c.r1, c.r6), data) << "filter " << c.filter << " round " << round;
      // Stopping at the first failure keeps one bad transform from reporting up to 2000 times (400
      // rounds by 5 filters).
      if (HasFailure()) return;
    }
  }
}

TEST(FilterEncoder, TransformsRefuseWhatTheDecoderCannotUndo) {
  std::vector<uint8_t> big(0x3C000, 0xE8);
  EXPECT_FALSE(ForwardX86(big.data(), uint32_t(big.size()), 0, false));
  std::vector<uint8_t> rows(600, 1);
  EXPECT_FALSE(ForwardRgb(rows.data(), 600, 3 + 20, 0));  // rows of partial pixels
  EXPECT_FALSE(ForwardAudio(rows.data(), 600, 0));
  // The two refused calls must leave the buffer as it was.
  EXPECT_EQ(rows, std::vector<uint8_t>(600, 1));
}

// Test data of each kind, built in code.
std::vector<uint8_t> MakeExecutable(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size, 0);
  const uint8_t header[20] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62, 0};
  std::memcpy(d.data(), header, sizeof header);
  std::vector<uint32_t> functions(300);
  // `size` must exceed 128, or the modulus is zero or wraps. Targets lie in [64, size - 64).
  for (auto& f : functions) f = 64 + rng() % uint32_t(size - 128);
  static const uint8_t kOps[][3] = {{0x48, 0x89, 0xE5}, {0x48, 0x83, 0xEC}, {0x8B, 0x45, 0xF8},
                                    {0x31, 0xC0, 0x90}, {0x48, 0x8D, 0x3D}, {0x0F, 0x1F, 0x00}};
  size_t i = 64;
  while (i + 16 < size) {
    const uint32_t r = rng() % 10;
    // When r is 0 the instruction is 0xE9; when r is 1 or 2 it is 0xE8. Three steps in ten are
    // branches.
    if (r < 3) {  // call or jump to a known function: same target, different displacement
      d[i] = r == 0 ? 0xE9 : 0xE8;
      const uint32_t target = functions[rng() % functions.size()];
      // The displacement counts from the end of the 5-byte instruction. For example, i = 100 and
      // target = 1000 give rel = 895.
      const uint32_t rel = target - uint32_t(i + 5);
      for (int k = 0; k < 4; k++) d[i + 1 + k] = uint8_t(rel >> (8 * k));
      i += 5;
    } else {
      std::memcpy(&d[i], kOps[rng() % 6], 3);
      i += 3;
      // When r is 9, a fourth operand byte below 64 follows. The loop stops 16 bytes short of the
      // end, leaving that tail zero.
      if (r == 9) d[i++] = uint8_t(rng() % 64);
    }
  }
  return d;
}

std::vector<uint8_t> MakeBitmap(int width, int height) {
  // Rows carry no padding. That matches BMP's four-byte row alignment only when width * 3 is a
  // multiple of 4, as for the widths 256 and 128 used in these tests.
  const uint32_t rowBytes = uint32_t(width) * 3, pixels = rowBytes * uint32_t(height);
  std::vector<uint8_t> d(54 + pixels, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) d[at + k] = uint8_t(v >> (8 * k));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, uint32_t(d.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  d[26] = 1;
  d[28] = 24;
  std::mt19937 rng(5);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* p = &d[54 + size_t(y) * rowBytes + size_t(x) * 3];
      // All three channels follow one smooth surface, with at most 2 of noise each, so
      // neighbouring pixels and channels predict one another.
      const int base = int(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
      p[0] = uint8_t(base / 2 + x % 7 + int(rng() % 3));
      p[1] = uint8_t(base + int(rng() % 3));
      p[2] = uint8_t(255 - base + y % 5 + int(rng() % 3));
    }
  return d;
}

std::vector<uint8_t> MakeWave(uint32_t frames) {
  std::vector<uint8_t> d(44 + frames * 4, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int k = 0; k < n; k++) d[at + k] = uint8_t(v >> (8 * k));
  };
  std::memcpy(&d[0], "RIFF", 4);
  put(4, uint32_t(d.size() - 8), 4);
  std::memcpy(&d[8], "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);   // PCM
  put(22, 2, 2);   // stereo
  put(24, 44100, 4);
  put(28, 44100 * 4, 4);
  put(32, 4, 2);
  put(34, 16, 2);  // 16-bit
  std::memcpy(&d[36], "data", 4);
  put(40, frames * 4, 4);
  std::mt19937 rng(9);
  for (uint32_t i = 0; i < frames; i++) {
    const double t = i / 44100.0;
    // The left channel mixes 440 Hz and 97 Hz, and the right is 330 Hz. Both carry noise in [-32,
    // 31]. Negative samples are stored as their low 16 two's-complement bits.
    const int left = int(9000 * std::sin(2 * 3.14159 * 440 * t) + 3000 * std::sin(2 * 3.14159 * 97 * t)) +
                     int(rng() % 64) - 32;
    const int right = int(7000 * std::sin(2 * 3.14159 * 330 * t)) + int(rng() % 64) - 32;
    put(44 + i * 4, uint32_t(left) & 0xFFFF, 2);
    put(46 + i * 4, uint32_t(right) & 0xFFFF, 2);
  }
  return d;
}

std::vector<uint8_t> MakeRecords(size_t count) {
  std::vector<uint8_t> d;
  std::mt19937 rng(3);
  uint32_t counter = 1000, value = 50000;
  for (size_t i = 0; i < count; i++) {
    counter += 1 + rng() % 3;
    // The unsigned arithmetic wraps, so the value moves by -90 to +109 per record while the
    // counter rises by 1 to 3.
    value += rng() % 200 - 90;
    for (int k = 0; k < 4; k++) d.push_back(uint8_t(counter >> (8 * k)));
    for (int k = 0; k < 4; k++) d.push_back(uint8_t(value >> (8 * k)));
  }
  return d;
}

TEST(FilterEncoder, DetectsEachKind) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int filter;
  } cases[] = {
      {"executable", MakeExecutable(300000, 1), kFilterE8E9},
      {"bitmap", MakeBitmap(256, 300), kFilterRgb},
      {"wave", MakeWave(60000), kFilterAudio},
      {"records", MakeRecords(20000), kFilterDelta},
  };
  for (const Case& c : cases) {
    std::vector<FilterBlock> blocks = DetectFilterBlocks(c.data.data(), c.data.size());
    ASSERT_FALSE(blocks.empty()) << c.what;
    size_t covered = 0;
    for (const FilterBlock& b : blocks) {
      EXPECT_EQ(b.filter, c.filter) << c.what;
      // Blocks must be in order and must not overlap, and the last must end inside the data.
      EXPECT_GE(b.start, covered);
      covered = b.start + b.length;
    }
    EXPECT_LE(covered, c.data.size());
  }
  std::vector<uint8_t> text(50000);
  // The phrase has exactly 26 characters, so `i % 26` never reaches its terminating NUL.
  for (size_t i = 0; i < text.size(); i++) text[i] = uint8_t("the quick brown fox jumps "[i % 26]);
  EXPECT_TRUE(DetectFilterBlocks(text.data(), text.size()).empty());
}

TEST(FilterEncoder, EntriesRoundTripWithFiltersOnAndOff) {
  const std::vector<uint8_t> inputs[] = {MakeExecutable(400000, 2), MakeBitmap(128, 500), MakeWave(50000),
                                         MakeRecords(30000)};
  for (const auto& data : inputs) {
    size_t sizes[2];
    for (bool useFilters : {false, true}) {
      LzEncoder lz;
      FilterEncoder fe;
      std::vector<uint8_t> packed;
      ASSERT_TRUE(EncodeEntryWithFilters(lz, fe, data.data(), data.size(), false, useFilters, packed));
      MemoryIo io;
      io.SetInputView(packed.data(), packed.size());
      LzDecoder d(&io);
      // With the limit at the entry's size, the decoder writes no more than one entry's bytes.
      d.outputLimit = int64_t(data.size());
      d.DecodeMethod(29, false);
      ASSERT_EQ(io.output.size(), data.size());
      EXPECT_TRUE(io.output == data) << "filters " << useFilters;
      // The vector is indexed by the bool: 0 holds the size without filters, 1 the size with them.
      sizes[useFilters] = packed.size();
    }
    EXPECT_LT(sizes[1], sizes[0]);  // each of these inputs is one a filter is meant for
  }
}

TEST(FilterEncoder, SolidEntriesReuseTheProgramsOfEarlierOnes) {
  const std::vector<uint8_t> a = MakeExecutable(100000, 3), b = MakeExecutable(120000, 4);
  LzEncoder lz;
  FilterEncoder fe;
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(EncodeEntryWithFilters(lz, fe, a.data(), a.size(), false, true, first));
  std::vector<uint8_t> t;
  std::vector<LzFilterRecord> records;
  // `Prepare` runs on a copy, so `fe` enters the real second encoding in the state the first entry
  // left it.
  FilterEncoder probe = fe;
  probe.Prepare(b.data(), b.size(), true, t, records);
  ASSERT_FALSE(records.empty());
  EXPECT_FALSE(records[0].flags & 0x80);  // the program is known: no number, no bytecode
  ASSERT_TRUE(EncodeEntryWithFilters(lz, fe, b.data(), b.size(), true, true, second));

  // Each entry's packed bytes come on their own, as from an archive.
  MemoryIo io;
  io.SetInputView(first.data(), first.size());
  LzDecoder d(&io);
  d.outputLimit = int64_t(a.size());
  d.DecodeMethod(29, false);
  ASSERT_EQ(io.output, a);
  // Clearing the output makes the next comparison cover only the second entry.
  io.output.clear();
  io.SetInputView(second.data(), second.size());
  d.outputLimit = int64_t(b.size());
  // The same decoder decodes the second entry as solid. Its records name no program, so the
  // program kept from the first entry must still be in the decoder.
  d.DecodeMethod(29, true);
  EXPECT_TRUE(io.output == b);
}

}  // namespace
}  // namespace vx
