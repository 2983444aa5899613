// The LZ encoder against the decoder: round trips over varied data, solid
// streams beyond the window size, a parse that forces every symbol kind,
// and damaged streams that must end cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "decode/lz_decoder.h"
#include "pack/lz_encoder.h"
#include "tests/support/memory_io.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"the",    "archive", "window", "of",     "decoder", "table",  "and",
                                "a",      "match",   "length", "symbol", "entry",   "stream", "solid",
                                "module", "file",    "is",     "with",   "to",      "bytes"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 20];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

Bytes ReadFile(const std::string& path, size_t maxSize = size_t(-1)) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() > maxSize) b.resize(maxSize);
  return b;
}

// Files of this machine when present (binaries, headers); otherwise data of
// a similar make-up, so that the test means the same everywhere.
Bytes Binaries(size_t want) {
  Bytes all;
  for (const char* p : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/perl", "/usr/bin/ls", "/usr/bin/bash"}) {
    Bytes b = ReadFile(p, want - all.size());
    all.insert(all.end(), b.begin(), b.end());
    if (all.size() >= want) break;
  }
  if (all.empty()) {
    // Code-like: small instruction patterns with varying immediates.
    std::mt19937 rng(7);
    while (all.size() < want) {
      uint8_t op[] = {0x48, 0x8B, uint8_t(0x40 + rng() % 8), uint8_t(rng() % 64), 0xE8, 0, 0, 0, 0};
      uint32_t target = rng() % 4096;
      std::memcpy(op + 5, &target, 4);
      all.insert(all.end(), op, op + 9);
    }
  }
  return all;
}

Bytes Sources() {
  Bytes all;
  for (const char* p : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h",
                        "/usr/include/unistd.h", "/usr/include/fcntl.h", "/usr/include/signal.h"}) {
    Bytes b = ReadFile(p);
    all.insert(all.end(), b.begin(), b.end());
  }
  if (all.empty()) all = Text(60000, 3);
  return all;
}

// Encodes the entries as one stream (solid from the second on when asked)
// and decodes them with one decoder.
struct RoundTrip {
  std::vector<Bytes> packed;
  std::vector<Bytes> unpacked;
};
RoundTrip RunEntries(const std::vector<Bytes>& entries, bool solid, const LzOptions& options = {}) {
  RoundTrip r;
  LzEncoder enc(options);
  for (size_t i = 0; i < entries.size(); i++) {
    Bytes out;
    EXPECT_TRUE(enc.EncodeEntry(entries[i].data(), entries[i].size(), solid && i > 0, out));
    r.packed.push_back(std::move(out));
  }
  MemoryIo io;
  LzDecoder dec(&io);
  for (size_t i = 0; i < entries.size(); i++) {
    io.SetInput(r.packed[i]);
    io.output.clear();
    dec.outputLimit = int64_t(entries[i].size());
    dec.DecodeMethod(29, solid && i > 0);
    r.unpacked.push_back(io.output);
  }
  return r;
}

TEST(LzRoundTrip, VariedDataAtEveryLevel) {
  struct Data {
    const char* name;
    Bytes bytes;
  };
  Bytes runs;
  for (int i = 0; i < 40; i++) runs.insert(runs.end(), size_t(1000 + i * 997), uint8_t(i % 3));
  Bytes mixed = Text(50000, 9);
  Bytes rnd = RandomBytes(30000, 11);
  mixed.insert(mixed.end(), rnd.begin(), rnd.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 40000);
  std::vector<Data> data = {
      {"text", Text(300000, 1)}, {"source", Sources()},       {"binary", Binaries(600000)},
      {"random", RandomBytes(100000, 5)}, {"runs", runs},     {"mixed", mixed},
      {"tiny", Bytes{'a'}},      {"two", Bytes{'a', 'b'}},    {"empty", Bytes{}},
  };
  for (int level = kLzMinLevel; level <= kLzMaxLevel; level++) {
    for (const Data& d : data) {
      LzOptions o;
      o.level = level;
      RoundTrip r = RunEntries({d.bytes}, false, o);
      ASSERT_TRUE(r.unpacked[0] == d.bytes) << d.name << " at level " << level;
      if (std::string(d.name) == "text" || std::string(d.name) == "runs") {
        EXPECT_LT(r.packed[0].size(), d.bytes.size() / 3) << d.name << " at level " << level;
      }
      if (std::string(d.name) == "random") {
        EXPECT_LT(r.packed[0].size(), d.bytes.size() + d.bytes.size() / 50);
      }
    }
  }
}

TEST(LzRoundTrip, ExactRepeatCostsLittle) {
  // The second copy is one match and then repeats of its distance: a few
  // bits per 257 bytes, for near and far copies. The text is made of few
  // words, so its 4-byte strings recur all over the first copy. Level 1
  // looks at only four earlier places per string and may miss the copy.
  for (size_t size : {size_t(3000), size_t(20000), size_t(300000)}) {
    Bytes once = Text(size, uint32_t(size));
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    for (int level = 2; level <= kLzMaxLevel; level++) {
      LzOptions o;
      o.level = level;
      RoundTrip single = RunEntries({once}, false, o);
      RoundTrip r = RunEntries({twice}, false, o);
      ASSERT_TRUE(r.unpacked[0] == twice) << size << " at level " << level;
      EXPECT_LT(r.packed[0].size(), single.packed[0].size() + 64 + size / 200) << size << " at level " << level;
    }
  }
}

TEST(LzRoundTrip, HigherLevelsPackTighter) {
  Bytes data = Binaries(800000);
  Bytes text = Sources();
  data.insert(data.end(), text.begin(), text.end());
  size_t sizes[6] = {};
  for (int level : {1, 3, 5}) {
    LzOptions o;
    o.level = level;
    RoundTrip r = RunEntries({data}, false, o);
    ASSERT_TRUE(r.unpacked[0] == data);
    sizes[level] = r.packed[0].size();
  }
  EXPECT_LT(sizes[3], sizes[1]);
  EXPECT_LE(sizes[5], sizes[3]);
}

TEST(LzRoundTrip, TableSetsFollowTheData) {
  // Stretches of different make-up in one entry: each is coded about as
  // tightly as on its own, which takes a table set for each. Data of one
  // make-up needs few sets: the priced parse of the high levels may settle
  // on somewhat different symbols region by region, no more.
  const std::vector<Bytes> stretches = {Text(120000, 31), RandomBytes(60000, 32), Binaries(150000),
                                        Bytes(40000, 'z'), Sources()};
  Bytes mixed;
  for (const Bytes& s : stretches) mixed.insert(mixed.end(), s.begin(), s.end());
  const Bytes uniform = Text(1000000, 33);
  for (int level = kLzMinLevel; level <= kLzMaxLevel; level++) {
    LzOptions o;
    o.level = level;
    size_t apart = 0;
    for (const Bytes& s : stretches) apart += RunEntries({s}, false, o).packed[0].size();
    LzEncoder enc(o);
    Bytes packed;
    ASSERT_TRUE(enc.EncodeEntry(mixed.data(), mixed.size(), false, packed));
    const uint64_t sets = enc.Counts().tableSets[0] + enc.Counts().tableSets[1];
    EXPECT_GE(sets, stretches.size() - 1) << "level " << level;
    EXPECT_LT(packed.size(), apart + apart / 100) << "level " << level;
    RoundTrip r = RunEntries({mixed}, false, o);
    EXPECT_TRUE(r.unpacked[0] == mixed) << "level " << level;

    LzEncoder one(o);
    ASSERT_TRUE(one.EncodeEntry(uniform.data(), uniform.size(), false, packed));
    EXPECT_LE(one.Counts().tableSets[0] + one.Counts().tableSets[1], uniform.size() / 65536) << "level " << level;
  }
}

TEST(LzRoundTrip, SolidStreamBeyondTheWindow) {
  // Far repeats: the second half of the stream refers back across more than
  // the window size in total, so the window wraps several times.
  Bytes base = Binaries(1500000);
  Bytes text = Text(700000, 21);
  std::vector<Bytes> entries = {base, text, Bytes{}, RandomBytes(300000, 4), base, text, Bytes(5000, 'x'), base};
  RoundTrip r = RunEntries(entries, true);
  size_t total = 0, packed = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    ASSERT_TRUE(r.unpacked[i] == entries[i]) << "entry " << i;
    total += entries[i].size();
    packed += r.packed[i].size();
  }
  EXPECT_GT(total, size_t(kWindowSize + kWindowSize / 4));
  // The second copy of `base` is found 2.5 MB back.
  EXPECT_LT(r.packed[4].size(), r.packed[0].size() / 20);
}

TEST(LzRoundTrip, EncoderIsDeterministic) {
  Bytes data = Text(200000, 77);
  Bytes a, b;
  LzEncoder e1, e2;
  e1.EncodeEntry(data.data(), data.size(), false, a);
  e2.EncodeEntry(data.data(), data.size(), false, b);
  EXPECT_TRUE(a == b);
}

// A non-solid entry starts afresh: coded after other entries by the same
// encoder (which clears only the finder slots those used, when they were
// few) it gives the bytes a new encoder gives. The entries alternate short
// and long, text and noise, so that stale positions would be found.
TEST(LzRoundTrip, EntryAfterOthersCodesAsAlone) {
  std::vector<Bytes> entries = {Text(3000, 1), Text(90, 2), RandomBytes(5000, 3), Text(40000, 4),
                                Text(3000, 1), Text(120000, 5), Text(20000, 6)};
  Bytes repeated = Text(2000, 7);
  for (int i = 0; i < 3; i++) repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 2000);
  entries.push_back(repeated);
  entries.push_back(Text(3000, 1));
  for (int level = kLzMinLevel; level <= kLzMaxLevel; level++) {
    LzEncoder shared(LzOptions{level});
    for (size_t i = 0; i < entries.size(); i++) {
      Bytes after, alone;
      ASSERT_TRUE(shared.EncodeEntry(entries[i].data(), entries[i].size(), false, after));
      LzEncoder fresh(LzOptions{level});
      ASSERT_TRUE(fresh.EncodeEntry(entries[i].data(), entries[i].size(), false, alone));
      EXPECT_TRUE(after == alone) << "entry " << i << " at -" << level;
    }
  }
}

// Builds data and a parse that uses every symbol kind; tracks the recent
// distances the way the decoder does to ask for the repeat forms.
struct ForcedParse {
  Bytes data;
  std::vector<LzStep> steps;
  uint32_t recent[4] = {};
  std::mt19937 rng{99};

  void Literals(uint32_t n) {
    for (uint32_t k = 0; k < n; k++) data.push_back(uint8_t(rng()));
    steps.push_back(LzStep{n, 0, 0, LzForm::kAuto});
  }
  void Match(uint32_t length, uint32_t distance, LzForm form) {
    for (uint32_t k = 0; k < length; k++) data.push_back(data[data.size() - distance]);
    steps.push_back(LzStep{0, length, distance, form});
    if (form == LzForm::kLatest) return;
    int k = form >= LzForm::kRecent0 && form <= LzForm::kRecent3 ? int(form) - int(LzForm::kRecent0) : 3;
    for (; k > 0; k--) recent[k] = recent[k - 1];
    recent[0] = distance;
  }
};

TEST(LzRoundTrip, ForcedParseUsesEverySymbolKind) {
  ForcedParse p;
  p.steps.push_back(LzStep{0, 0, 0, LzForm::kLatest});  // 258 before any match
  p.Literals(70000);
  // Fill past the window size with long plain matches.
  while (p.data.size() < kWindowSize + 100000) p.Match(258, 65537 + uint32_t(p.data.size() % 7), LzForm::kPlain);
  // Every length slot of the main table.
  for (uint32_t s = 0; s < 28; s++) {
    p.Literals(3);
    p.Match(kLengthBase[s] + 3 + ((1u << kLengthBits[s]) - 1), 100 + s, LzForm::kPlain);
  }
  // Every distance slot, with its largest distance; the lengths cover the
  // bonuses at 0x2000 and 0x40000.
  for (uint32_t slot = 0; slot < 60; slot++) {
    uint32_t distance = kDistSlots.base[slot] + (1u << kDistSlots.bits[slot]);
    p.Literals(2);
    uint32_t minLength = 3 + (distance >= 0x2000) + (distance >= 0x40000);
    p.Match(minLength + slot % 3, distance, LzForm::kPlain);
  }
  // Low-distance repeats: 20 distances above slot 9 with the same low bits.
  for (uint32_t k = 0; k < 20; k++) {
    p.Literals(1);
    p.Match(3, 0x100 + 16 * (k % 5) + 7, LzForm::kPlain);
  }
  // The recent distances in each position, every repeat length slot.
  for (uint32_t s = 0; s < 28; s++) {
    p.Literals(1);
    LzForm form = LzForm(int(LzForm::kRecent0) + int(s % 4));
    uint32_t distance = p.recent[s % 4];
    p.Match(kLengthBase[s] + 2 + (s & 1 ? (1u << kLengthBits[s]) - 1 : 0), distance, form);
  }
  // Latest match again, and each short distance slot.
  p.Literals(1);
  p.Match(7, 1234, LzForm::kPlain);
  p.Match(7, 1234, LzForm::kLatest);
  for (uint32_t k = 0; k < 8; k++) {
    p.Literals(1);
    p.Match(2, kShortDistBase[k] + 1 + ((1u << kShortDistBits[k]) - 1), LzForm::kShort);
  }
  p.Literals(5);

  LzOptions o;
  o.forceBlockSteps = 3000;  // several table sets in the entry, plain and delta
  LzEncoder enc(o);
  std::vector<Bytes> packed(3);
  Bytes second = Text(5000, 3), third = Text(5000, 4);
  enc.BeginEntry(false, packed[0]);
  ASSERT_TRUE(enc.EncodeStepsForTest(p.data.data(), p.data.size(), p.steps));
  enc.EndEntry(false);  // keeps the tables
  enc.BeginEntry(true, packed[1]);
  ASSERT_TRUE(enc.EncodeLz(second.data(), second.size()));
  enc.EndEntry(true);  // drops them
  enc.BeginEntry(true, packed[2]);
  ASSERT_TRUE(enc.EncodeLz(third.data(), third.size()));
  enc.EndEntry(false);

  const LzSymbolCounts& c = enc.Counts();
  for (uint32_t s = 256; s < 299; s++) {
    if (s == 257) continue;  // filter records come from the filter coder
    EXPECT_GT(c.main[s], 0u) << "main symbol " << s;
  }
  EXPECT_GT(c.lowRepeats, 0u);
  EXPECT_GT(c.tableSets[0], 0u);
  EXPECT_GT(c.tableSets[1], 0u);
  EXPECT_GT(c.entryEnds[0], 0u);
  EXPECT_GT(c.entryEnds[1], 0u);

  MemoryIo io;
  LzDecoder dec(&io);
  const Bytes* expected[3] = {&p.data, &second, &third};
  for (int i = 0; i < 3; i++) {
    io.SetInput(packed[i]);
    io.output.clear();
    dec.outputLimit = int64_t(expected[i]->size());
    dec.DecodeMethod(29, i > 0);
    ASSERT_TRUE(io.output == *expected[i]) << "entry " << i;
  }
}

TEST(LzRoundTrip, ImpossibleForcedStepsAreRefused) {
  Bytes data = {1, 2, 3, 1, 2, 3, 1, 2};
  struct Case {
    LzStep step;
  };
  for (LzStep bad : {LzStep{3, 5, 3, LzForm::kShort},     // short form needs length 2
                     LzStep{3, 5, 3, LzForm::kRecent1},   // distance not among the recent ones
                     LzStep{3, 5, 3, LzForm::kLatest},    // no such latest match
                     LzStep{3, 5, 4, LzForm::kPlain},     // the bytes do not match
                     LzStep{3, 2, 3, LzForm::kPlain}}) {  // plain needs length 3
    LzEncoder enc;
    Bytes out;
    enc.BeginEntry(false, out);
    std::vector<LzStep> steps = {bad};
    if (bad.length == 2) steps.push_back(LzStep{3, 0, 0, LzForm::kAuto});
    EXPECT_FALSE(enc.EncodeStepsForTest(data.data(), data.size(), steps));
  }
}

TEST(LzRoundTrip, OutputLimitCutsTheEntry) {
  Bytes data = Text(100000, 5);
  LzEncoder enc;
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), false, packed);
  for (int64_t limit : {int64_t(0), int64_t(1), int64_t(259), int64_t(4097), int64_t(99999)}) {
    MemoryIo io(packed);
    LzDecoder dec(&io);
    dec.outputLimit = limit;
    dec.DecodeMethod(29, false);
    ASSERT_EQ(int64_t(io.output.size()), limit);
    EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), data.begin()));
    EXPECT_GT(dec.writtenSize, limit - 1);
  }
}

TEST(LzRoundTrip, SmallReadsOfThePipe) {
  Bytes data = Binaries(200000);
  LzEncoder enc;
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), false, packed);
  for (int chunk : {16, 100, 4096}) {
    MemoryIo io(packed, chunk);
    LzDecoder dec(&io);
    dec.outputLimit = int64_t(data.size());
    dec.DecodeMethod(29, false);
    EXPECT_TRUE(io.output == data) << chunk;
  }
}

// Damaged streams end the entry without a crash or a hang and without
// writing more than the limit; under the sanitizers also without a stray
// access. Their output is whatever the damage gives (a CRC would fail).
TEST(LzRoundTrip, TruncatedAndFlippedStreamsEndCleanly) {
  Bytes data = Text(3000, 8);
  Bytes more = Binaries(3000);
  data.insert(data.end(), more.begin(), more.end());
  LzOptions o;
  o.forceBlockSteps = 500;
  LzEncoder enc(o);
  Bytes packed;
  enc.EncodeEntry(data.data(), data.size(), false, packed);

  MemoryIo io;
  LzDecoder dec(&io);
  size_t longest = 0;
  for (size_t cut = 0; cut < packed.size(); cut++) {
    io.SetInput(Bytes(packed.begin(), packed.begin() + ptrdiff_t(cut)));
    io.output.clear();
    dec.outputLimit = int64_t(data.size());
    dec.DecodeMethod(29, false);
    ASSERT_LE(io.output.size(), data.size());
    longest = std::max(longest, io.output.size());
  }
  EXPECT_GT(longest, data.size() / 2);

  std::mt19937 rng(5);
  for (int round = 0; round < 1000; round++) {
    Bytes bad = packed;
    int flips = 1 + round % 4;
    for (int k = 0; k < flips; k++) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
    io.SetInput(bad);
    io.output.clear();
    dec.outputLimit = int64_t(data.size());
    dec.DecodeMethod(29, round % 2 == 1);  // solid calls continue from damaged state
    ASSERT_LE(io.output.size(), data.size());
  }
  // The decoder still works after all that.
  io.SetInput(packed);
  io.output.clear();
  dec.DecodeMethod(29, false);
  EXPECT_TRUE(io.output == data);
}

TEST(LzRoundTrip, FilterRecordIsCodedAtItsPosition) {
  // A filter record goes out as symbol 257 before its byte, with no match
  // across it; whatever the filter layer makes of this made-up record, the
  // bytes before it decode intact.
  Bytes data = Text(20000, 12);
  LzFilterRecord rec;
  rec.position = 12345;
  rec.flags = 0x80;
  rec.body = {0x05, 0x00};
  LzEncoder enc;
  Bytes packed;
  enc.BeginEntry(false, packed);
  ASSERT_TRUE(enc.EncodeLz(data.data(), data.size(), &rec, 1));
  enc.EndEntry(false);
  EXPECT_EQ(enc.Counts().main[257], 1u);
  MemoryIo io(packed);
  LzDecoder dec(&io);
  dec.outputLimit = int64_t(data.size());
  dec.DecodeMethod(29, false);
  ASSERT_GE(io.output.size(), 12345u);
  EXPECT_TRUE(std::equal(io.output.begin(), io.output.end(), data.begin()));
}

}  // namespace
}  // namespace vx
