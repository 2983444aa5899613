// The table-set coding against the decoder: random table sets, coded
// plainly or against a random previous set, with and without the refining
// rounds, must decode to the lengths they were made from, and the bits the
// coding counts must be the bits it writes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/table_set_coding.h"
#include "tests/support/memory_io.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;
using TableSet = std::array<uint8_t, kTableSetSize>;

// Symbol counts for a table set: each alphabet gets a random share of used
// symbols, in stretches (as unused literal ranges and distance slots come),
// with flat, smooth or widely spread counts, so that the lengths have long
// zero runs, runs of equal lengths and codes up to 15 bits. Symbol 256
// always has a code: it ends the block.
using Counts = std::array<uint32_t, kTableSetSize>;
Counts RandomCounts(std::mt19937& rng) {
  Counts f{};
  uint32_t at = 0;
  for (uint32_t size : {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols}) {
    const uint32_t shape = rng() % 4;
    for (uint32_t s = 0; s < size;) {
      const uint32_t stretch = 1 + rng() % 40;
      const bool used = shape == 0 || rng() % 3 != 0;
      for (uint32_t k = 0; k < stretch && s < size; k++, s++)
        if (used) f[at + s] = shape == 1 ? 5 : shape == 2 ? 1 + rng() % 50 : 1u << (rng() % 20);
    }
    at += size;
  }
  f[kSymbolEndOfBlock] |= 1;
  return f;
}

TableSet Lengths(const Counts& f) {
  TableSet t{};
  uint32_t at = 0;
  for (uint32_t size : {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols}) {
    BuildCodeLengths(f.data() + at, size, 15, t.data() + at);
    at += size;
  }
  return t;
}

// Writes `set` coded as asked, and ends the block that follows it with
// symbol 256 and `next` (new table set / end of the entry bits).
uint64_t WriteSet(BitWriter& w, const TableSet& set, const TableSet& prev, bool delta, int refinements,
                  uint32_t next, uint32_t nextBits) {
  TableSetCoding coding;
  coding.Build(set.data(), prev.data(), delta, refinements);
  w.AlignToByte();
  const uint64_t before = w.BitCount();
  coding.Write(w);
  EXPECT_EQ(w.BitCount() - before, coding.bits);
  uint32_t codes[kMainSymbols];
  BuildCanonicalCodes(set.data(), kMainSymbols, codes);
  w.PutBits(codes[kSymbolEndOfBlock], set[kSymbolEndOfBlock]);
  w.PutBits(next, nextBits);
  return coding.bits;
}

TEST(TableSetCoding, DecodesToTheLengthsAndCountsItsBits) {
  std::mt19937 rng(11);
  const TableSet none{};
  for (int i = 0; i < 300; i++) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Counts before = RandomCounts(rng);
    // The next set often keeps most of the previous one's counts, as
    // neighbouring blocks do; that is where coding the differences pays.
    Counts after = RandomCounts(rng);
    if (i % 2 == 0) {
      for (uint32_t k = 0; k < kTableSetSize; k++)
        if (rng() % 4 != 0) after[k] = before[k];
    }
    const TableSet prev = Lengths(before), set = Lengths(after);
    const bool delta = i % 3 != 0;
    const int refinements = i % 4 == 0 ? 0 : 3;

    Bytes stream;
    BitWriter w(stream);
    WriteSet(w, prev, none, false, 0, 1, 1);  // then a new table set
    const uint64_t bits = WriteSet(w, set, prev, delta, refinements, 0, 2);  // then the end of the entry
    w.Finish();
    if (refinements != 0) {
      TableSetCoding first;
      first.Build(set.data(), prev.data(), delta, 0);
      EXPECT_LE(bits, first.bits);
    }

    MemoryIo io(stream);
    LzDecoder d(&io);
    d.outputLimit = 0;
    d.DecodeMethod(29, false);
    ASSERT_TRUE(d.tablesPresent);
    ASSERT_EQ(std::to_array(d.prevLengths), set);
  }
}

}  // namespace
}  // namespace vx
