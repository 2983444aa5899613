// SHA-1: standard digests with both input behaviours, the in-place rewrite of
// the caller's blocks, the work area, and the two compression forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/sha1.h"

namespace vx {
namespace {

struct Digest {
  uint32_t w[5];
  bool operator==(const Digest& o) const { return std::memcmp(w, o.w, sizeof(w)) == 0; }
};

std::ostream& operator<<(std::ostream& os, const Digest& d) {
  char text[48];
  std::snprintf(text, sizeof(text), "%08x %08x %08x %08x %08x", d.w[0], d.w[1], d.w[2], d.w[3],
                d.w[4]);
  return os << text;
}

// Hashes a copy of data in the given pieces.
Digest HashPieces(std::vector<uint8_t> data, const std::vector<size_t>& pieces, bool keepInput) {
  Sha1Context ctx;
  Sha1Init(ctx);
  size_t at = 0;
  for (size_t piece : pieces) {
    Sha1Update(ctx, data.data() + at, piece, keepInput);
    at += piece;
  }
  Sha1Update(ctx, data.data() + at, data.size() - at, keepInput);
  Digest d;
  Sha1Final(ctx, d.w, keepInput);
  return d;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Seeded(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// W[64..79] of one block in machine order, written out plainly from the
// standard's schedule.
std::vector<uint8_t> ScheduleTail(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 80; i++) {
    uint32_t x = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    w[i] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> out(64);
  std::memcpy(out.data(), w + 64, 64);
  return out;
}

struct StandardVector {
  std::string message;
  Digest digest;
};

const StandardVector kStandard[] = {
    {"abc", {{0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}}},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     {{0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}}},
    {std::string(1000000, 'a'), {{0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}}},
    {"", {{0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}}},
};

TEST(Sha1, StandardVectorsWithBothInputBehaviours) {
  for (const StandardVector& v : kStandard) {
    for (bool keepInput : {true, false}) {
      EXPECT_EQ(HashPieces(Bytes(v.message), {}, keepInput), v.digest)
          << v.message.size() << " bytes, keepInput " << keepInput;
    }
  }
}

// The first use of a buffer gives the same digest in any pieces (each test
// case works on a fresh copy), including pieces that leave bytes buffered
// before whole blocks are taken from the data.
TEST(Sha1, PiecesGiveTheOneShotDigest) {
  const std::vector<uint8_t> data = Seeded(1000, 7);
  const Digest whole = HashPieces(data, {}, true);
  const std::vector<std::vector<size_t>> splits = {
      {1}, {63}, {64}, {65}, {10, 200}, {3, 3, 3, 500}, {127, 1, 128}, {999}, {0, 64, 0, 64}};
  for (const auto& pieces : splits)
    for (bool keepInput : {true, false})
      EXPECT_EQ(HashPieces(data, pieces, keepInput), whole)
          << "first piece " << pieces[0] << " keepInput " << keepInput;
}

// 128 bytes in one update with nothing buffered: the first 64 are copied into
// the context, the second 64 are transformed where they lie.
TEST(Sha1, WholeBlockOfCallerDataIsRewritten) {
  const std::vector<uint8_t> original = Seeded(128, 11);
  std::vector<uint8_t> buffer = original;
  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, buffer.data(), buffer.size(), false);
  EXPECT_EQ(0, std::memcmp(buffer.data(), original.data(), 64));
  std::vector<uint8_t> tail(buffer.begin() + 64, buffer.end());
  EXPECT_EQ(tail, ScheduleTail(original.data() + 64));
  EXPECT_NE(0, std::memcmp(buffer.data() + 64, original.data() + 64, 64));

  // keepInput leaves the buffer alone; the schedule goes to the work area.
  buffer = original;
  Sha1Init(ctx);
  Sha1Update(ctx, buffer.data(), buffer.size(), true);
  EXPECT_EQ(buffer, original);
  EXPECT_EQ(std::vector<uint8_t>(Sha1WorkArea(), Sha1WorkArea() + 64),
            ScheduleTail(original.data() + 64));
}

// 10 bytes buffered, 60 added: only the context's own block is transformed
// (10 + 54), so the caller's bytes stay as they were.
TEST(Sha1, BufferedStartLeavesCallerDataAlone) {
  std::vector<uint8_t> first = Seeded(10, 12);
  const std::vector<uint8_t> original = Seeded(60, 13);
  std::vector<uint8_t> buffer = original;
  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, first.data(), first.size(), false);
  Sha1Update(ctx, buffer.data(), buffer.size(), false);
  EXPECT_EQ(buffer, original);
}

// A rewritten buffer passed again is hashed in its changed form: the result
// is the digest of the original bytes followed by the rewritten ones.
TEST(Sha1, LaterUpdateHashesRewrittenBytes) {
  const std::vector<uint8_t> original = Seeded(150, 14);
  std::vector<uint8_t> buffer = original;
  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, buffer.data(), buffer.size(), false);
  const std::vector<uint8_t> changed = buffer;
  ASSERT_NE(changed, original);
  Sha1Update(ctx, buffer.data(), buffer.size(), false);
  Digest got;
  Sha1Final(ctx, got.w, false);

  std::vector<uint8_t> stream = original;
  stream.insert(stream.end(), changed.begin(), changed.end());
  EXPECT_EQ(got, HashPieces(stream, {}, true));
  std::vector<uint8_t> twice = original;
  twice.insert(twice.end(), original.begin(), original.end());
  EXPECT_NE(got, HashPieces(twice, {}, true));
}

TEST(Sha1, FinalWipesContextAndWorkArea) {
  for (bool keepInput : {true, false}) {
    std::vector<uint8_t> data = Seeded(100, 15);
    Sha1Context ctx;
    Sha1Init(ctx);
    Sha1Update(ctx, data.data(), data.size(), keepInput);
    if (keepInput) {
      ASSERT_NE(0, std::memcmp(Sha1WorkArea(), std::vector<uint8_t>(64).data(), 64));
    }
    Digest d;
    Sha1Final(ctx, d.w, keepInput);
    EXPECT_EQ(ctx.countLow, 0u);
    EXPECT_EQ(ctx.countHigh, 0u);
    EXPECT_EQ(std::vector<uint8_t>(ctx.block, ctx.block + 64), std::vector<uint8_t>(64));
    if (keepInput) {
      EXPECT_EQ(std::vector<uint8_t>(Sha1WorkArea(), Sha1WorkArea() + 64), std::vector<uint8_t>(64));
    }
  }
}

// The bit count carries into its high half.
TEST(Sha1, BitCountCarriesIntoHighHalf) {
  Sha1Context ctx;
  Sha1Init(ctx);
  ctx.countLow = 0xFFFFFE00u;  // 64 bytes short of the carry, block empty
  std::vector<uint8_t> data = Seeded(72, 16);
  Sha1Update(ctx, data.data(), data.size(), true);
  EXPECT_EQ(ctx.countHigh, 1u);
  EXPECT_EQ(ctx.countLow, 0x40u);
}

TEST(Sha1, HardwareCompressionMatchesPortable) {
  if (!Sha1HasHardware()) GTEST_SKIP() << "no SHA instructions on this processor";
  std::mt19937 rng(17);
  for (int t = 0; t < 2000; t++) {
    uint32_t a[5], b[5];
    for (uint32_t& x : a) x = rng();
    std::memcpy(b, a, sizeof(a));
    uint8_t in[64], outA[64], outB[64];
    for (uint8_t& x : in) x = uint8_t(rng());
    Sha1CompressPortable(a, in, outA);
    Sha1CompressHardware(b, in, outB);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "case " << t;
    ASSERT_EQ(0, std::memcmp(outA, outB, 64)) << "case " << t;
    // In place, as the rewrite of a caller's block does it.
    std::memcpy(outA, in, 64);
    Sha1CompressHardware(b, outA, outA);
    Sha1CompressPortable(a, in, outB);
    ASSERT_EQ(0, std::memcmp(outA, outB, 64)) << "case " << t;
  }
}

}  // namespace
}  // namespace vx
