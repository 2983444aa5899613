// Round trips of PPMd blocks: the packer's encoder against the decoder's
// model, through the LZ decoder's main loop as an archive entry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/filter_encoder.h"
#include "pack/filter_programs.h"
#include "pack/bit_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/vm_assembler.h"
#include "tests/support/memory_io.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic text-like data: words from a small vocabulary with
// punctuation and line breaks, plus a few bytes above 0x7F.
Bytes MakeText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",    "model",  "context", "escape", "symbol", "order",   "memory", "range",  "coder",
      "archive", "entry", "block",   "window", "filter", "decoder", "of",     "and",    "a",
      "to",     "in",     "is",      "that",   "for",    "with",    "byte",   "table",  "stream",
      "\xc3\xa9t\xc3\xa9", "na\xc3\xafve", "int",  "return", "{",      "}",       "();",    "0x3F",
  };
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  Bytes out;
  out.reserve(size + 16);
  uint32_t x = seed * 2654435761u + 1;
  size_t column = 0;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % kCount];
    out.insert(out.end(), w, w + std::strlen(w));
    column += std::strlen(w);
    uint32_t r = (x >> 8) & 31;
    if (r < 6) {
      // An identifier or a number: many contexts for the low orders too.
      out.push_back('_');
      for (int k = 0; k < 5; k++) {
        x = x * 1103515245u + 12345u;
        out.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36]);
      }
    } else if (r == 6) {
      out.push_back('.');
    } else if (r == 7) {
      out.push_back(',');
    }
    if (column > 60 + (x & 15)) {
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(' ');
      column++;
    }
  }
  out.resize(size);
  return out;
}

// Text with a stretch of noise in the middle: the noise fills a small
// model's memory at every order.
Bytes MakeTextWithNoise(size_t size, uint32_t seed) {
  Bytes out = MakeText(size, seed);
  uint32_t x = seed;
  for (size_t i = size / 3; i < size / 2; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t(x >> 23);
  }
  return out;
}

Bytes Decode(LzDecoder& decoder, MemoryIo& io, const Bytes& packed, int64_t size, bool solid) {
  io.SetInput(packed);
  io.output.clear();
  decoder.outputLimit = size;
  decoder.DecodeMethod(29, solid);
  return io.output;
}

TEST(PpmRoundTrip, OrdersAndSmallMemory) {
  const Bytes text = MakeTextWithNoise(1 << 20, 7);
  for (int order : {2, 3, 6, 8, 16, 32, 64}) {
    SCOPED_TRACE(order);
    PpmEncoder encoder;
    Bytes packed;
    ASSERT_TRUE(EncodePpmEntry(encoder, text.data(), text.size(), {order, 1}, packed));
    EXPECT_LT(packed.size(), text.size() * 3 / 4);
    EXPECT_GT(encoder.MemoryRestarts(), 0u);
    MemoryIo io;
    auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
    LzDecoder& decoder = *decoderOwner;
    Bytes out = Decode(decoder, io, packed, int64_t(text.size()), false);
    EXPECT_EQ(decoder.ppm.Order(), PpmCodableOrder(order));
    EXPECT_EQ(decoder.ppm.MemoryRestarts(), encoder.MemoryRestarts());
    ASSERT_EQ(out.size(), text.size());
    EXPECT_TRUE(out == text);
  }
}

// The decoder writes runs of plain bytes straight into the window: beyond
// the window's size, so that runs meet its end and its flushes, with the
// escape byte as data and input in odd short reads, so that runs stop at
// every kind of point.
TEST(PpmRoundTrip, RunsMeetTheWindowEndEscapesAndShortReads) {
  Bytes text = MakeText((4 << 20) + (1 << 19), 11);
  for (size_t i = 0; i < text.size(); i += 997 + i % 13) text[i] = 2;  // the escape byte
  PpmEncoder encoder;
  Bytes packed;
  ASSERT_TRUE(EncodePpmEntry(encoder, text.data(), text.size(), {6, 16}, packed));
  MemoryIo io({}, 777);
  auto decoderOwner = std::make_unique<LzDecoder>(&io);
  Bytes out = Decode(*decoderOwner, io, packed, int64_t(text.size()), false);
  ASSERT_EQ(out.size(), text.size());
  EXPECT_TRUE(out == text);
}

Bytes Concat(std::initializer_list<const Bytes*> parts) {
  Bytes all;
  for (const Bytes* p : parts) all.insert(all.end(), p->begin(), p->end());
  return all;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

TEST(PpmBlocks, ModelContinuesAcrossBlocksAndSolidEntries) {
  const Bytes text = MakeText(400000, 3);
  const Bytes part1 = Slice(text, 0, 200000), part2 = Slice(text, 200000, text.size());

  // One entry of two blocks; the second goes on with the first one's model.
  PpmEncoder encoder;
  Bytes stream;
  ASSERT_TRUE(encoder.BeginBlock(stream, true, {8, 8}));
  encoder.PutBytes(part1.data(), part1.size());
  encoder.EndBlock(false);
  const size_t firstBlock = stream.size();
  ASSERT_TRUE(encoder.BeginBlock(stream, false, {}));
  encoder.PutBytes(part2.data(), part2.size());
  encoder.EndBlock(true);
  // The same bytes with a model of their own cost more: the model was kept.
  PpmEncoder fresh;
  Bytes alone;
  ASSERT_TRUE(fresh.BeginBlock(alone, true, {8, 8}));
  fresh.PutBytes(part2.data(), part2.size());
  fresh.EndBlock(true);
  EXPECT_LT(stream.size() - firstBlock, alone.size());
  {
    MemoryIo io;
    auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
    LzDecoder& decoder = *decoderOwner;
    EXPECT_TRUE(Decode(decoder, io, stream, int64_t(text.size()), false) == text);
  }

  // Two solid entries; the second starts with a block that continues.
  PpmEncoder solidEncoder;
  Bytes entry1, entry2;
  ASSERT_TRUE(solidEncoder.BeginBlock(entry1, true, {8, 8}));
  solidEncoder.PutBytes(part1.data(), part1.size());
  solidEncoder.EndBlock(true);
  ASSERT_TRUE(solidEncoder.BeginBlock(entry2, false, {}));
  solidEncoder.PutBytes(part2.data(), part2.size());
  solidEncoder.EndBlock(true);
  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  EXPECT_TRUE(Decode(decoder, io, entry1, int64_t(part1.size()), false) == part1);
  EXPECT_TRUE(Decode(decoder, io, entry2, int64_t(part2.size()), true) == part2);
  // A non-solid entry does not free the model: a continuation still decodes
  // (into other bytes, since the model has moved on).
  EXPECT_FALSE(Decode(decoder, io, entry2, int64_t(part2.size()), false).empty());

  // Without a model the continuation header fails the block: no output.
  MemoryIo io2;
  auto fresherOwner = std::make_unique<LzDecoder>(&io2);  // too large for the stack
  LzDecoder& fresher = *fresherOwner;
  EXPECT_TRUE(Decode(fresher, io2, entry2, int64_t(part2.size()), true).empty());
  EXPECT_FALSE(fresher.ppm.HasMemory());
}

TEST(PpmBlocks, OrderCodeZeroFreesTheModel) {
  const Bytes text = MakeText(20000, 5);
  PpmEncoder encoder;
  Bytes entry1;
  ASSERT_TRUE(EncodePpmEntry(encoder, text.data(), text.size(), {6, 2}, entry1));
  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  ASSERT_TRUE(Decode(decoder, io, entry1, int64_t(text.size()), false) == text);
  ASSERT_TRUE(decoder.ppm.HasMemory());
  // Restart flag with order code 0: order 1 frees the memory, the block fails.
  const Bytes freeing = {0x80 | 0x20 | 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
  EXPECT_TRUE(Decode(decoder, io, freeing, 1000, true).empty());
  EXPECT_FALSE(decoder.ppm.HasMemory());
  // A continuation after that has no model to continue.
  Bytes continuation;
  ASSERT_TRUE(encoder.BeginBlock(continuation, false, {}));
  encoder.PutBytes(text.data(), 100);
  encoder.EndBlock(true);
  EXPECT_TRUE(Decode(decoder, io, continuation, 100, true).empty());
}

TEST(PpmBlocks, ChangedEscapeByteStaysForLaterBlocks) {
  // Text full of 'e' with some bytes 2: with 'e' as the escape byte every
  // 'e' is sent as escape + 1, and 2 is plain data.
  Bytes a = MakeText(30000, 11), b = MakeText(30000, 12), c = MakeText(30000, 13);
  for (Bytes* p : {&a, &b, &c})
    for (size_t i = 0; i < p->size(); i += 97) (*p)[i] = 2;
  PpmEncoder encoder;
  Bytes entry1;
  ASSERT_TRUE(encoder.BeginBlock(entry1, true, {6, 4}, 'e'));
  encoder.PutBytes(a.data(), a.size());
  encoder.EndBlock(false);
  ASSERT_TRUE(encoder.BeginBlock(entry1, false, {}));  // no 0x40 flag
  encoder.PutBytes(b.data(), b.size());
  encoder.EndBlock(true);
  Bytes entry2;
  ASSERT_TRUE(encoder.BeginBlock(entry2, false, {}));
  encoder.PutBytes(c.data(), c.size());
  encoder.EndBlock(true);

  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  EXPECT_TRUE(Decode(decoder, io, entry1, int64_t(a.size() + b.size()), false) == Concat({&a, &b}));
  EXPECT_EQ(decoder.ppmEscapeByte, 'e');
  EXPECT_TRUE(Decode(decoder, io, entry2, int64_t(c.size()), true) == c);
  EXPECT_EQ(decoder.ppmEscapeByte, 'e');

  // A non-solid entry goes back to escape byte 2.
  encoder.ResetEscapeByte();
  Bytes entry3;
  ASSERT_TRUE(encoder.BeginBlock(entry3, true, {6, 4}));
  encoder.PutBytes(c.data(), c.size());
  encoder.EndBlock(true);
  EXPECT_TRUE(Decode(decoder, io, entry3, int64_t(c.size()), false) == c);
  EXPECT_EQ(decoder.ppmEscapeByte, 2);
}

TEST(PpmBlocks, LzAndPpmBlocksAlternateInOneEntry) {
  std::mt19937 rng(5);
  Bytes part1(50000);
  for (size_t i = 0; i < part1.size(); i++) part1[i] = uint8_t(i % 50 < 40 ? rng() % 8 : rng());
  const Bytes part2 = MakeText(60000, 21);
  const Bytes part3 = MakeText(20000, 23);
  const Bytes part4 = MakeText(30000, 22);

  LzOptions lzOptions;
  lzOptions.level = 3;
  LzEncoder lz(lzOptions);
  PpmEncoder ppm;
  Bytes stream;
  lz.BeginEntry(false, stream);
  ASSERT_TRUE(lz.EncodeLz(part1.data(), part1.size()));
  Bytes block;
  ASSERT_TRUE(ppm.BeginBlock(block, true, {6, 4}));
  ppm.PutBytes(part2.data(), part2.size());
  ppm.EndBlock(false);
  lz.AppendPpmBlock(block.data(), block.size(), part2.data(), part2.size(), false);
  ASSERT_TRUE(lz.EncodeLz(part3.data(), part3.size()));
  // The second PPMd block continues the first one's model across the LZ block.
  block.clear();
  ASSERT_TRUE(ppm.BeginBlock(block, false, {}));
  ppm.PutBytes(part4.data(), part4.size());
  // One window for both kinds: a PPMd copy from bytes of the first LZ block.
  Bytes all = Concat({&part1, &part2, &part3, &part4});
  const uint32_t distance = uint32_t(all.size() - 1000);
  ASSERT_TRUE(ppm.PutMatch(250, distance));
  for (uint32_t k = 0; k < 250; k++) all.push_back(all[all.size() - distance]);
  ppm.EndBlock(true);
  lz.AppendPpmBlock(block.data(), block.size(), all.data() + all.size() - part4.size() - 250, part4.size() + 250, true);
  lz.EndEntry();

  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  EXPECT_TRUE(Decode(decoder, io, stream, int64_t(all.size()), false) == all);
}

TEST(PpmBlocks, MatchCommands) {
  const Bytes text = MakeText(300000, 31);
  struct Match {
    uint32_t length, distance;
  };
  // Escape + 5 (distance 1, length 4..259) and escape + 4 (distance up to
  // 2^24 + 1, length 32..287), at the ends of their ranges. Distances
  // beyond the window wrap around it: 0x400003 reads 3 bytes back, 2^24 + 1
  // one byte back, so these copies overlap themselves.
  const Match matches[] = {{4, 1},      {259, 1},     {32, 2},         {287, 2},          {100, 1000},
                           {287, 150000}, {40, 65538}, {40, 0x400003}, {33, 0x1000001}, {64, 0x40000A}};
  PpmEncoder encoder;
  Bytes stream;
  ASSERT_TRUE(encoder.BeginBlock(stream, true, {8, 4}));
  Bytes expected;
  size_t used = 0;
  for (const Match& m : matches) {
    encoder.PutBytes(text.data() + used, 25000);
    expected.insert(expected.end(), text.begin() + used, text.begin() + used + 25000);
    used += 25000;
    ASSERT_TRUE(encoder.PutMatch(m.length, m.distance));
    for (uint32_t k = 0; k < m.length; k++) expected.push_back(expected[expected.size() - (m.distance & kWindowMask)]);
  }
  encoder.PutBytes(text.data(), 100);
  expected.insert(expected.end(), text.begin(), text.begin() + 100);
  EXPECT_FALSE(encoder.PutMatch(31, 2));
  EXPECT_FALSE(encoder.PutMatch(260, 1));
  encoder.EndBlock(true);

  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  const Bytes out = Decode(decoder, io, stream, int64_t(expected.size()), false);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(PpmBlocks, FilterRecordsInsidePpmBlocks) {
  // Three-byte records whose columns change slowly: the delta filter helps.
  Bytes data = MakeText(40000, 41);
  for (size_t i = 8000; i < 32000; i++) data[i] = uint8_t((i / 3) * (i % 3 + 1));
  FilterEncoder filters;
  Bytes transformed;
  std::vector<LzFilterRecord> records;
  FilterBlock blocks[] = {{kFilterDelta, 8000, 24000, 3, 0}};
  filters.PrepareBlocks(data.data(), data.size(), false, {blocks[0]}, transformed, records);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_FALSE(transformed == data);

  PpmEncoder encoder;
  Bytes stream;
  ASSERT_TRUE(encoder.BeginBlock(stream, true, {6, 4}));
  size_t at = 0;
  for (const LzFilterRecord& r : records) {
    encoder.PutBytes(transformed.data() + at, r.position - at);
    at = r.position;
    ASSERT_TRUE(encoder.PutFilterRecord(r.flags, r.body.data(), r.body.size()));
  }
  encoder.PutBytes(transformed.data() + at, transformed.size() - at);
  encoder.EndBlock(true);

  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  EXPECT_TRUE(Decode(decoder, io, stream, int64_t(data.size()), false) == data);
}

TEST(PpmBlocks, LongRecordFromShortReads) {
  // A record right at the start of the block whose body (with 3,000 bytes
  // of global data) the decoder reads in one step, from a pipe that hands
  // out 16 bytes per read, as one may at a volume boundary: the model must
  // refill as it reads, not only near the end of the input buffer.
  std::mt19937 rng(3);
  Bytes body;
  BitWriter w(body);
  VmPutNumber(w, 1);     // filter number 0, new
  VmPutNumber(w, 0);     // the block starts at the record
  VmPutNumber(w, 3000);  // block length
  w.PutBits(1, 7);       // register mask: R0
  VmPutNumber(w, 3);     // R0: three channels
  Bytes code;
  ASSERT_TRUE(BuildStandardFilterBytecode(kFilterDelta, code));
  VmPutNumber(w, uint32_t(code.size()));
  for (uint8_t b : code) w.PutBits(b, 8);
  VmPutNumber(w, 3000);  // global data
  for (int i = 0; i < 3000; i++) w.PutBits(rng() & 0xFF, 8);
  w.Finish();

  const Bytes data = MakeText(8000, 61);
  Bytes transformed = data;
  ASSERT_TRUE(ForwardDelta(transformed.data(), 3000, 3));
  PpmEncoder encoder;
  Bytes stream;
  ASSERT_TRUE(encoder.BeginBlock(stream, true, {6, 4}));
  ASSERT_TRUE(encoder.PutFilterRecord(0x80 | 0x20 | 0x10 | 0x08, body.data(), body.size()));
  encoder.PutBytes(transformed.data(), transformed.size());
  encoder.EndBlock(true);
  for (int chunk : {1 << 30, 16}) {
    MemoryIo io({}, chunk);
    auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
    EXPECT_TRUE(Decode(*decoderOwner, io, stream, int64_t(data.size()), false) == data) << chunk;
  }
}

TEST(PpmBlocks, LevelsFourAndFiveKeepTheSmallerKind) {
  const Bytes text = MakeText(300000, 51);
  std::mt19937 rng(9);
  Bytes binary(100000);
  for (size_t i = 0; i < binary.size(); i++) binary[i] = uint8_t(i % 64 < 48 ? (i * 7) & 0xF0 : rng());
  struct Case {
    int level;
    bool solid;
  };
  for (Case c : {Case{5, false}, Case{4, true}, Case{3, false}}) {
    SCOPED_TRACE(c.level);
    LzOptions lzOptions;
    lzOptions.level = c.level;
    LzEncoder lz(lzOptions);
    PpmEncoder ppm;
    MemoryIo io;
    auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
    LzDecoder& decoder = *decoderOwner;
    bool first = true;
    int entry = 0;
    for (const Bytes* data : {&text, static_cast<const Bytes*>(&binary), &text}) {
      Bytes packed;
      bool usedPpm = false;
      const bool solid = c.solid && !first;
      ASSERT_TRUE(EncodeEntryBest(lz, ppm, data->data(), data->size(), solid, c.level, {6, 16}, packed, &usedPpm));
      // Text goes to PPMd at levels 4 and 5 (it beats LZ there); other data
      // stays LZ. A solid stream's repeated text is a copy of the first,
      // which LZ codes in a few bytes.
      const bool repeated = c.solid && entry == 2;
      EXPECT_EQ(usedPpm, c.level >= 4 && data == &text && !repeated);
      if (repeated) {
        EXPECT_LT(packed.size(), 2000u);
      }
      EXPECT_TRUE(Decode(decoder, io, packed, int64_t(data->size()), solid) == *data);
      first = false;
      entry++;
    }
  }
}

// A solid stream where a PPMd trial names a new escape byte and loses to
// LZ: the decoder never saw that byte, so a later PPMd block must name it
// again. The trial loses on a text the stream held before (inside binary
// data, which is not tried with PPMd), a new text follows, and an entry
// after it shows whether the decoder found that block's end.
TEST(PpmBlocks, AnEscapeByteOfABlockNotSentIsNamedAgain) {
  const Bytes repeated = MakeText(40000, 52);
  std::mt19937 rng(10);
  Bytes binary(70000);
  for (uint8_t& b : binary) b = uint8_t(rng());
  binary.insert(binary.end(), repeated.begin(), repeated.end());
  const Bytes text = MakeText(60000, 53);
  const Bytes tail(binary.begin(), binary.begin() + 5000);
  for (int level : {4, 5}) {
    SCOPED_TRACE(level);
    LzOptions lzOptions;
    lzOptions.level = level;
    LzEncoder lz(lzOptions);
    PpmEncoder ppm;
    MemoryIo io;
    auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
    LzDecoder& decoder = *decoderOwner;
    const bool expectPpm[] = {false, false, true, false};
    const Bytes* entries[] = {&binary, &repeated, &text, &tail};
    int entry = 0;
    for (const Bytes* data : entries) {
      Bytes packed;
      bool usedPpm = false;
      const bool solid = entry > 0;
      ASSERT_TRUE(EncodeEntryBest(lz, ppm, data->data(), data->size(), solid, level, {6, 16}, packed, &usedPpm));
      EXPECT_EQ(usedPpm, expectPpm[entry]) << entry;
      EXPECT_TRUE(Decode(decoder, io, packed, int64_t(data->size()), solid) == *data) << entry;
      entry++;
    }
  }
}

TEST(PpmDamage, FlippedAndTruncatedStreamsEndCleanly) {
  const Bytes text = MakeText(60000, 61);
  PpmEncoder encoder;
  Bytes packed;
  ASSERT_TRUE(EncodePpmEntry(encoder, text.data(), text.size(), {8, 1}, packed));
  std::mt19937 rng(17);
  MemoryIo io;
  auto decoderOwner = std::make_unique<LzDecoder>(&io);  // too large for the stack
  LzDecoder& decoder = *decoderOwner;
  for (int round = 0; round < 60; round++) {
    Bytes damaged = packed;
    // Header bytes too, but the memory byte stays small to keep the test quick.
    for (int k = 0; k < 1 + round % 3; k++) {
      size_t pos = rng() % damaged.size();
      if (pos == 1) continue;
      damaged[pos] ^= uint8_t(1u << (rng() % 8));
    }
    const Bytes out = Decode(decoder, io, damaged, int64_t(text.size()), false);
    EXPECT_LE(out.size(), text.size());
  }
  for (size_t cut : {size_t(3), size_t(7), packed.size() / 3, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    const Bytes out = Decode(decoder, io, Slice(packed, 0, cut), int64_t(text.size()), false);
    EXPECT_LE(out.size(), text.size());
    // What the bytes before the cut hold comes out unchanged.
    const size_t sure = cut < 16 ? 0 : text.size() * cut / packed.size() / 2;
    ASSERT_GE(out.size(), sure);
    EXPECT_TRUE(std::equal(text.begin(), text.begin() + sure, out.begin()));
  }
  // The decoder is sound again for the next entry.
  EXPECT_TRUE(Decode(decoder, io, packed, int64_t(text.size()), false) == text);
}

}  // namespace
}  // namespace vx
