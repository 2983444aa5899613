// The LZ decoder against the plain reference decoder (tests/decode/
// reference_lz_decoder.h) on streams that our encoder would never write:
// random table shapes, every token kind at every bit position and after
// every short run of literals, table switches with and without deltas,
// PPMd blocks and filter records between them, solid entries; then the
// same streams damaged. Both decoders must give the same output and stop
// in the same state, at the same point of the stream.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "decode/lz_decoder.h"
#include "tests/support/memory_io.h"
#include "tests/decode/reference_lz_decoder.h"
#include "tests/pack/lz_stream_generator.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the entries through both decoders, one call per entry (the later
// ones solid), and compares after each call; `expected` (optional) is what
// the entries decode to when nothing cuts or changes them.
void Compare(const std::vector<Bytes>& entries, const std::vector<Bytes>* expected, std::mt19937& rng,
             const std::string& what) {
  // Reads of a random size, so that the two decoders refill at different
  // moments from inputs that deliver differently.
  const int chunk = rng() % 3 == 0 ? 16 * int(1 + rng() % 64) : 1 << 30;
  MemoryIo fastIo({}, chunk), refIo({}, 1 << 30);
  auto fast = std::make_unique<LzDecoder>(&fastIo);
  auto ref = std::make_unique<ReferenceLzDecoder>(&refIo);
  for (size_t e = 0; e < entries.size(); e++) {
    SCOPED_TRACE(what + ", entry " + std::to_string(e));
    int64_t limit = expected ? int64_t((*expected)[e].size()) : int64_t(1) << 40;
    if (rng() % 5 == 0) limit = int64_t(rng() % (uint32_t(limit % 100000) + 1));
    fastIo.SetInput(entries[e]);
    refIo.SetInput(entries[e]);
    fastIo.output.clear();
    refIo.output.clear();
    fast->outputLimit = ref->d.outputLimit = limit;
    fast->DecodeMethod(29, e > 0);
    ref->DecodeMethod(29, e > 0);
    ASSERT_EQ(fastIo.output.size(), refIo.output.size()) << "limit " << limit;
    ASSERT_TRUE(fastIo.output == refIo.output);
    ASSERT_EQ(CompareDecoders(*fast, int64_t(fastIo.BytesRead()), *ref, int64_t(refIo.BytesRead())), "")
        << "limit " << limit << ", written " << fastIo.output.size();
    if (expected && limit == int64_t((*expected)[e].size())) {
      ASSERT_TRUE(refIo.output == (*expected)[e]);
    }
  }
}

TEST(LzDifferential, GeneratedStreamsDecodeAlikeAndAsWritten) {
  LzStreamGenerator gen(2024);
  std::mt19937 rng(7);
  for (int i = 0; i < 240; i++) {
    LzStreamGenerator::Options o;
    o.entries = 1 + i % 3;
    o.ppm = i % 4 != 1;
    o.filters = i % 2 == 0;
    LzStreamGenerator::Stream s = gen.Make(o);
    ASSERT_NO_FATAL_FAILURE(Compare(s.packed, s.filtered ? nullptr : &s.expected, rng, "stream " + std::to_string(i)));
    if (::testing::Test::HasFailure()) return;
  }

  // Every token kind at every bit position and after 0..4 literals; every
  // table shape; both kinds of table set; PPMd blocks of both kinds with
  // copies and records.
  const StreamCoverage& c = gen.coverage;
  const char* names[kTokKinds] = {"literal", "plain near", "plain low", "plain low 16", "plain low reused", "repeat",
                                  "short",   "latest",     "filter",    "new tables",   "entry end"};
  for (int k = 0; k < kTokKinds; k++) {
    for (int b = 0; b < 8; b++) EXPECT_GT(c.atBit[k][b], 0u) << names[k] << " at bit " << b;
    for (int n = 0; n < 5; n++) {
      if (k == kTokLiteral && n == 0) continue;
      EXPECT_GT(c.afterLiterals[k][n], 0u) << names[k] << " after " << n << " literals";
    }
  }
  for (int shape = 0; shape < 5; shape++) EXPECT_GT(c.shapes[shape], 0u) << "shape " << shape;
  EXPECT_GT(c.tableSets[0], 0u);
  EXPECT_GT(c.tableSets[1], 0u);
  EXPECT_GT(c.fifteenBitCodes, 0u);
  EXPECT_GT(c.codeLenFifteen, 0u);
  EXPECT_GT(c.ppmBlocks[0], 0u);
  EXPECT_GT(c.ppmBlocks[1], 0u);
  EXPECT_GT(c.ppmEscapeChanges, 0u);
  EXPECT_GT(c.ppmCopies, 0u);
  EXPECT_GT(c.ppmRecords, 0u);
}

TEST(LzDifferential, DamagedStreamsStopAlike) {
  LzStreamGenerator gen(99);
  std::mt19937 rng(11);
  for (int i = 0; i < 160; i++) {
    LzStreamGenerator::Options o;
    o.entries = 1 + i % 2;
    o.maxTokens = 300;
    LzStreamGenerator::Stream s = gen.Make(o);
    // Flipped bits, a cut, or both, in one entry.
    size_t e = rng() % s.packed.size();
    Bytes& p = s.packed[e];
    if (p.empty()) continue;
    if (i % 3 != 1)
      for (int k = 0; k < 1 + i % 4; k++) p[rng() % p.size()] ^= uint8_t(1u << (rng() % 8));
    if (i % 3 != 0) p.resize(rng() % p.size());
    ASSERT_NO_FATAL_FAILURE(Compare(s.packed, nullptr, rng, "damaged stream " + std::to_string(i)));
  }
}

}  // namespace
}  // namespace vx
