// The LZ decoder on hand-built streams: Huffman tables, the bit reader and
// its refill, and the symbol kinds whose meaning is easiest to pin down with
// a stream written bit by bit.
#include <gtest/gtest.h>

#include <random>

#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "tests/support/memory_io.h"
#include "tests/decode/lz_stream_writer.h"

namespace vx {
namespace {

// DecodeSymbol written out step by step from its definition, as the oracle
// of the table-driven decoder.
uint32_t ReferenceDecode(const HuffTable& t, uint32_t peek16, uint32_t& length) {
  uint32_t b = peek16 & 0xFFFE;
  uint32_t len = 15;
  for (uint32_t l = 1; l <= 14; l++) {
    if (b < t.limits[l]) {
      len = l;
      break;
    }
  }
  length = len;
  uint32_t n = t.starts[len] + ((b - t.limits[len - 1]) >> (16 - len));
  if (n >= t.symbolCount) n = 0;
  return t.symbols[n];
}

TEST(LzHuffman, LookupMatchesCanonicalWalkForEveryPeek) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 60; round++) {
    uint32_t count = round % 3 == 0 ? 299 : (round % 3 == 1 ? 20 : 60);
    uint8_t lengths[299];
    int kind = round % 4;  // sparse, dense, over-subscribed, with lengths > 15
    for (uint32_t i = 0; i < count; i++) {
      uint32_t r = rng();
      if (kind == 0) lengths[i] = (r % 4 == 0) ? uint8_t(1 + r % 15) : 0;
      else if (kind == 1) lengths[i] = uint8_t(5 + r % 11);
      else if (kind == 2) lengths[i] = uint8_t(1 + r % 6);
      else lengths[i] = uint8_t(r % 32);
    }
    HuffTable t;
    t.Build(lengths, count);
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
      uint32_t l1, l2;
      uint32_t s1 = t.Decode(peek, l1);
      uint32_t s2 = ReferenceDecode(t, peek, l2);
      ASSERT_EQ(s1, s2) << "round " << round << " peek " << peek;
      ASSERT_EQ(l1, l2) << "round " << round << " peek " << peek;
    }
  }
}

TEST(LzHuffman, EdgeCases) {
  HuffTable t;
  uint32_t len;
  uint8_t zeros[20] = {};
  t.Build(zeros, 20);
  for (uint32_t peek : {0u, 0x1234u, 0xFFFFu}) {
    EXPECT_EQ(t.Decode(peek, len), 0u);
    EXPECT_EQ(len, 15u);
  }

  uint8_t two[5] = {0, 1, 0, 1, 0};
  t.Build(two, 5);
  EXPECT_EQ(t.Decode(0x0000, len), 1u);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(t.Decode(0x8000, len), 3u);
  EXPECT_EQ(len, 1u);

  // 16 counts as absent and 17 as 1: the same table as {0, 1, 0, 1, 0}.
  uint8_t wrapped[5] = {16, 17, 0, 1, 32};
  t.Build(wrapped, 5);
  EXPECT_EQ(t.Decode(0x0000, len), 1u);
  EXPECT_EQ(t.Decode(0xFFFF, len), 3u);
  EXPECT_EQ(len, 1u);
}

TEST(LzBitReader, SkipAndPeek) {
  BitReader r;
  const uint8_t bytes[] = {0xA5, 0x3C, 0xF0, 0x0F};
  std::memcpy(r.buffer, bytes, sizeof bytes);
  r.ResetBits();
  EXPECT_EQ(r.PeekBits16(), 0xA53Cu);
  r.SkipBits(0);
  EXPECT_EQ(r.bytePos, 0);
  EXPECT_EQ(r.bitPos, 0);
  r.SkipBits(7);
  EXPECT_EQ(r.PeekBits16(), ((0xA53CF0u << 7) >> 8) & 0xFFFF);
  r.SkipBits(16);
  EXPECT_EQ(r.bytePos, 2);
  EXPECT_EQ(r.bitPos, 7);
  EXPECT_EQ(r.ReadBits(3), 0u);  // last bit of 0xF0, first two of 0x0F
}

TEST(LzBitReader, RefillMovesOnlyPastHalfAndAsksMultiplesOf16) {
  std::vector<uint8_t> packed(100000);
  for (size_t i = 0; i < packed.size(); i++) packed[i] = uint8_t(i * 7 + (i >> 8));
  MemoryIo io(packed, 20000);
  LzDecoder d(&io);
  d.input.ResetBits();
  d.inputEnd = 0;
  ASSERT_TRUE(d.FillInput());
  EXPECT_EQ(d.inputEnd, 20000);
  d.input.bytePos = 0x4000;
  ASSERT_TRUE(d.FillInput());
  EXPECT_EQ(d.input.bytePos, 0x4000);  // appended, not moved
  EXPECT_EQ(d.inputEnd, 32768);
  d.input.bytePos = 0x4001;
  ASSERT_TRUE(d.FillInput());
  EXPECT_EQ(d.input.bytePos, 0);  // the unread bytes moved to the front
  EXPECT_EQ(d.input.buffer[0], packed[0x4001]);
  EXPECT_EQ(d.inputEnd, 32768 - 0x4001 + 16384);
  EXPECT_EQ(d.inputBorder, d.inputEnd - kRefillDistance);
  EXPECT_EQ(d.input.buffer[d.inputEnd - 1], packed[32768 + 16383]);
  ASSERT_EQ(io.requests.size(), 3u);
  for (int n : io.requests) EXPECT_EQ(n % 16, 0) << n;
  // Past the valid data the refill fails.
  d.input.bytePos = d.inputEnd + 1;
  EXPECT_FALSE(d.FillInput());
  io.failRead = true;
  d.input.bytePos = 0;
  d.inputEnd = 100;
  EXPECT_FALSE(d.FillInput());
}

// Streams written by hand with flat tables: main symbols take 9 bits,
// distance slots 6, low distances and repeat lengths 5, so each symbol's
// code is its own value.
class HandStream : public LzStreamWriter {
 public:
  void Tables(bool delta = false) {
    uint8_t lengths[kTableSetSize];
    for (uint32_t i = 0; i < kTableSetSize; i++) lengths[i] = i < kDistAt ? 9 : i < kLowAt ? 6 : 5;
    TableSet(lengths, delta);
  }
  void NewTablesInEntry() { NewTables(); }
  std::vector<uint8_t> Finish() { return TakeEntry(); }
};

// Linear model of the output: copies go byte by byte and read zeros before
// the first byte (the fresh window).
struct Model {
  std::vector<uint8_t> bytes;
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t k = 0; k < length; k++) {
      int64_t from = int64_t(bytes.size()) - distance;
      bytes.push_back(from < 0 ? 0 : bytes[size_t(from)]);
    }
  }
};

std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t limit, int method = 29) {
  MemoryIo io(packed);
  LzDecoder d(&io);
  d.outputLimit = limit;
  d.DecodeMethod(method, false);
  return io.output;
}

TEST(LzDecoder, LatestMatchBeforeAnyMatchDoesNothing) {
  HandStream s;
  s.Tables();
  s.Symbol(258);
  s.Literal('x');
  s.Symbol(258);
  s.Match(5, 1);
  s.Symbol(258);  // now repeats the 5-byte match
  s.EndOfEntry(false);
  auto out = Decode(s.Finish(), 100);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(11, 'x'));
}

TEST(LzDecoder, OtherMethodsDecodeNothing) {
  HandStream s;
  s.Tables();
  s.Literal('x');
  s.EndOfEntry(false);
  auto packed = s.Finish();
  EXPECT_EQ(Decode(packed, 10, 29).size(), 1u);
  EXPECT_EQ(Decode(packed, 10, 36).size(), 1u);
  EXPECT_TRUE(Decode(packed, 10, 20).empty());
}

TEST(LzDecoder, RepeatCodeAtTheFirstLengthIsCorrupt) {
  std::vector<uint8_t> out;
  BitWriter w(out);
  w.PutBits(0, 2);
  for (int i = 0; i < 20; i++) w.PutBits(5, 4);
  w.PutBits(16, 5);  // repeat with nothing before it
  w.PutBits(7, 3);
  for (int i = 0; i < 500; i++) w.PutBits(9, 5);
  w.Finish();
  MemoryIo io(out);
  LzDecoder d(&io);
  d.outputLimit = 1000;
  d.DecodeMethod(29, false);
  EXPECT_TRUE(io.output.empty());
  EXPECT_FALSE(d.tablesPresent);
}

TEST(LzDecoder, RepeatLengthsStopAtTheLastEntry) {
  // 403 lengths as code 5, then a repeat of up to 138: the set ends at 404.
  std::vector<uint8_t> out;
  BitWriter w(out);
  w.PutBits(0, 2);
  for (int i = 0; i < 20; i++) w.PutBits(5, 4);
  for (int i = 0; i < 403; i++) w.PutBits(9, 5);
  w.PutBits(17, 5);
  w.PutBits(127, 7);
  // Main symbols are 9-bit codes; entry 403 (the last repeat length) too.
  w.PutBits('q', 9);
  w.PutBits(256, 9);
  w.PutBits(0, 2);
  w.Finish();
  auto decoded = Decode(out, 10);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), "q");
}

TEST(LzDecoder, LengthBonusesAtFarDistances) {
  struct Case {
    uint32_t distance, length;
  };
  for (Case c : {Case{0x1FFF, 3}, Case{0x2000, 4}, Case{0x3FFFF, 4}, Case{0x40000, 5}, Case{0x40001, 260}}) {
    HandStream s;
    Model m;
    s.Tables();
    for (int i = 0; i < 3; i++) {
      s.Literal(uint8_t('a' + i));
      m.bytes.push_back(uint8_t('a' + i));
    }
    s.Match(c.length, c.distance);
    m.Copy(c.length, c.distance);
    s.EndOfEntry(false);
    auto out = Decode(s.Finish(), 1000);
    EXPECT_EQ(out, m.bytes) << "distance " << c.distance;
  }
}

TEST(LzDecoder, LowDistanceRepeatCode) {
  HandStream s;
  Model m;
  s.Tables();
  for (int i = 0; i < 64; i++) {
    s.Literal(uint8_t(i * 7));
    m.bytes.push_back(uint8_t(i * 7));
  }
  // Slot 10 (distance 33..48): the low 4 bits come from the low table.
  s.Match(3, 37);  // low = 37 - 1 - 32 = 4
  m.Copy(3, 37);
  // Code 16: this and the next 15 slot > 9 distances reuse the low value 4.
  for (int i = 0; i < 17; i++) {
    uint32_t distance = 33 + 4 + (i % 2) * 16;  // slots 10 and 11, low 4
    s.Symbol(271);
    s.Bits(10 + i % 2, 6);
    if (i == 0) s.Bits(16, 5);
    if (i == 16) s.Bits(4, 5);  // the repeats are used up
    m.Copy(3, distance);
  }
  s.EndOfEntry(false);
  EXPECT_EQ(Decode(s.Finish(), 10000), m.bytes);
}

TEST(LzDecoder, RecentAndShortDistances) {
  HandStream s;
  Model m;
  s.Tables();
  for (int i = 0; i < 300; i++) {
    s.Literal(uint8_t(i * 13 + (i >> 3)));
    m.bytes.push_back(uint8_t(i * 13 + (i >> 3)));
  }
  s.Match(3, 10);
  m.Copy(3, 10);
  s.Match(4, 200);
  m.Copy(4, 200);
  s.Match(3, 7);
  m.Copy(3, 7);
  // 263 + 5: distance 65 + 6 bits.
  s.Symbol(263 + 5);
  s.Bits(20, 6);
  m.Copy(2, 85);
  // Recent: [85, 7, 200, 10]; 261 takes 200 and moves it to the front.
  s.Symbol(261);
  s.Bits(9, 5);  // repeat length slot 9: 10 + 2 + 1 extra bit
  s.Bits(1, 1);
  m.Copy(13, 200);
  s.Symbol(262);  // 10
  s.Bits(0, 5);
  m.Copy(2, 10);
  s.Symbol(259);  // 10 again
  s.Bits(3, 5);
  m.Copy(5, 10);
  s.Symbol(258);  // latest: 5 at 10
  m.Copy(5, 10);
  s.EndOfEntry(false);
  EXPECT_EQ(Decode(s.Finish(), 10000), m.bytes);
}

// A repeat token takes its main code, a repeat-length code and up to 5
// length bits: with 15-bit codes, up to 35 bits. Right after a run of
// literals that has used much of the decoder's look-ahead word, all of
// them must still be the stream's bits, not the zeros behind the word.
TEST(LzDecoder, LongRepeatTokenAfterLiterals) {
  uint8_t lengths[kTableSetSize] = {};
  // Main: the plain match of length 3 and the end take short codes, the
  // literals 6 to 9 bits, the repeat symbols 15.
  lengths[kMainAt + 271] = 2;
  lengths[kMainAt + 256] = 3;
  for (int i = 0; i < 16; i++) lengths[kMainAt + 'A' + i] = i < 4 ? 6 : i < 12 ? 8 : 9;
  for (int k = 0; k < 4; k++) lengths[kMainAt + 259 + k] = 15;
  // Distances 2, 5, 9 and 40 (slot 10, whose low bits come from the low table).
  lengths[kDistAt + 1] = 1;
  lengths[kDistAt + 4] = 2;
  lengths[kDistAt + 6] = 3;
  lengths[kDistAt + 10] = 15;
  lengths[kLowAt + 7] = 15;
  lengths[kLowAt + 0] = 1;
  // Repeat lengths: a complete code of lengths 1..14, 15, 15; the last
  // slot's code is fifteen 1 bits.
  for (int slot = 0; slot < 14; slot++) lengths[kRepAt + slot] = uint8_t(slot + 1);
  lengths[kRepAt + 26] = lengths[kRepAt + 27] = 15;
  ASSERT_TRUE(IsPrefixCode(lengths + kMainAt, kMainSymbols));
  ASSERT_TRUE(IsPrefixCode(lengths + kRepAt, kRepLenSymbols));

  LzStreamWriter s;
  s.TableSet(lengths);
  for (int i = 0; i < 16; i++) s.Literal(uint8_t('A' + i));
  for (uint32_t distance : {40u, 9u, 5u, 2u}) s.Match(3, distance);
  // Runs of 0..4 literals of 9 bits, each followed by a repeat of slot 26
  // or 27 with all its length bits set (lengths 225 and 257).
  for (uint32_t run = 0; run <= 4; run++) {
    for (uint32_t i = 0; i < run; i++) s.Literal(uint8_t('M' + i));
    s.Repeat(run % 4, run % 2 ? 26 : 27, 31);
  }
  // Literals behind, so that the tokens above lie well before the point
  // where the decoder refills its input.
  for (int i = 0; i < 64; i++) s.Literal(uint8_t('A' + i % 16));
  s.EndOfEntry(false);
  std::vector<uint8_t> expected;
  std::vector<uint8_t> packed = s.TakeEntry(&expected);
  ASSERT_GT(packed.size(), 90u);
  EXPECT_EQ(Decode(packed, int64_t(expected.size())), expected);
}

TEST(LzDecoder, DistanceBeforeTheFirstByteCopiesZeros) {
  HandStream s;
  Model m;
  s.Tables();
  s.Literal('z');
  m.bytes.push_back('z');
  s.Match(6, 3);
  m.Copy(6, 3);
  s.EndOfEntry(false);
  auto out = Decode(s.Finish(), 100);
  EXPECT_EQ(out, m.bytes);
  EXPECT_EQ(out[1], 0);
}

TEST(LzDecoder, MatchWrapsAtTheWindowEndAndOutputIsCut) {
  // Runs of 258 bring the position to 16 bytes before the window end.
  HandStream s;
  Model m;
  s.Tables();
  const char* seed = "0123456789";
  for (int i = 0; i < 10; i++) {
    s.Literal(uint8_t(seed[i]));
    m.bytes.push_back(uint8_t(seed[i]));
  }
  s.Match(257, 9);
  m.Copy(257, 9);
  while (m.bytes.size() + 257 <= kWindowSize - 16) {
    s.Symbol(258);
    m.Copy(257, 9);
  }
  while (m.bytes.size() < kWindowSize - 16) {
    uint8_t b = uint8_t(m.bytes.size() * 31);
    s.Literal(b);
    m.bytes.push_back(b);
  }
  s.Match(40, 1000);
  m.Copy(40, 1000);
  s.Match(100, 0x300000);
  m.Copy(100, 0x300000);
  s.EndOfEntry(false);
  auto packed = s.Finish();

  auto out = Decode(packed, int64_t(m.bytes.size()));
  ASSERT_EQ(out.size(), m.bytes.size());
  EXPECT_TRUE(out == m.bytes);

  for (int64_t limit : {int64_t(0), int64_t(1), int64_t(5000), int64_t(kWindowSize - 1)}) {
    auto cut = Decode(packed, limit);
    ASSERT_EQ(int64_t(cut.size()), limit);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), m.bytes.begin())) << limit;
  }
}

TEST(LzDecoder, SolidEntriesKeepOrDropTables) {
  MemoryIo io;
  LzDecoder d(&io);

  // One writer for the three entries, which mirrors the decoder's table set.
  HandStream s;
  s.Tables();
  s.Literal('a');
  s.Literal('b');
  s.EndOfEntry(false);  // keep the tables
  io.SetInput(s.Finish());
  d.outputLimit = 2;
  d.DecodeMethod(29, false);
  EXPECT_TRUE(d.tablesPresent);

  // No table set: symbols at once.
  s.Match(4, 2);
  s.EndOfEntry(true);  // the next entry starts with a table set
  io.SetInput(s.Finish());
  d.outputLimit = 4;
  d.DecodeMethod(29, true);
  EXPECT_FALSE(d.tablesPresent);

  s.Tables(true);   // delta against the previous set
  s.Symbol(258);    // latest match from the previous entry: 4 at 2
  s.NewTablesInEntry();
  s.Tables(false);
  s.Literal('!');
  s.EndOfEntry(false);
  io.SetInput(s.Finish());
  d.outputLimit = 5;
  d.DecodeMethod(29, true);

  EXPECT_EQ(std::string(io.output.begin(), io.output.end()), "ab" "abab" "abab!");
}

}  // namespace
}  // namespace vx
