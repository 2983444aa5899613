// SHA-1 compression, update and final with the in-place behaviour described
// in sha1.h. The portable compression keeps the message schedule in 16 words
// (W[i] lives in word i mod 16), so at the end those words are W[64..79]:
// exactly what the in-place transform leaves in the caller's block. The
// hardware form (SHA extensions) keeps the schedule in four registers that
// likewise end with W[64..79], which it stores the same way.
#include "crypto/sha1.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/errors.h"

#ifdef VX_CPU_X86
#include <immintrin.h>
#endif

namespace vx {

namespace {

// The work area of keepInput = true: a transform leaves its schedule words
// here instead of in the caller's block.
uint8_t gWorkArea[64];

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBig(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

using CompressFn = void (*)(uint32_t*, const uint8_t*, uint8_t*);

CompressFn Compressor() {
  static const CompressFn fn = Sha1HasHardware() ? Sha1CompressHardware : Sha1CompressPortable;
  return fn;
}

inline void Transform(uint32_t state[5], uint8_t* block, bool keepInput) {
  Compressor()(state, block, keepInput ? gWorkArea : block);
}

}  // namespace

// ---- portable compression ----

#define VX_SHA1_W(i) \
  (w[(i) & 15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define VX_SHA1_STEP(v, wi, a, b, c, d, e, f, k) \
  e += Rol(a, 5) + (f) + (k) + (wi);             \
  b = Rol(b, 30);
#define VX_SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define VX_SHA1_PAR(b, c, d) (b ^ c ^ d)
#define VX_SHA1_MAJ(b, c, d) (((b | c) & d) | (b & c))
#define VX_SHA1_R0(a, b, c, d, e, i) VX_SHA1_STEP(0, w[i], a, b, c, d, e, VX_SHA1_CH(b, c, d), 0x5A827999u)
#define VX_SHA1_R1(a, b, c, d, e, i) VX_SHA1_STEP(0, VX_SHA1_W(i), a, b, c, d, e, VX_SHA1_CH(b, c, d), 0x5A827999u)
#define VX_SHA1_R2(a, b, c, d, e, i) VX_SHA1_STEP(0, VX_SHA1_W(i), a, b, c, d, e, VX_SHA1_PAR(b, c, d), 0x6ED9EBA1u)
#define VX_SHA1_R3(a, b, c, d, e, i) VX_SHA1_STEP(0, VX_SHA1_W(i), a, b, c, d, e, VX_SHA1_MAJ(b, c, d), 0x8F1BBCDCu)
#define VX_SHA1_R4(a, b, c, d, e, i) VX_SHA1_STEP(0, VX_SHA1_W(i), a, b, c, d, e, VX_SHA1_PAR(b, c, d), 0xCA62C1D6u)
// Five steps with the variables rotated, as the standard's a..e shift does.
#define VX_SHA1_FIVE(R, i)   \
  R(a, b, c, d, e, (i) + 0); \
  R(e, a, b, c, d, (i) + 1); \
  R(d, e, a, b, c, (i) + 2); \
  R(c, d, e, a, b, (i) + 3); \
  R(b, c, d, e, a, (i) + 4);

void Sha1CompressPortable(uint32_t state[5], const uint8_t* in, uint8_t* schedule) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBig(in + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  VX_SHA1_FIVE(VX_SHA1_R0, 0)
  VX_SHA1_FIVE(VX_SHA1_R0, 5)
  VX_SHA1_FIVE(VX_SHA1_R0, 10)
  VX_SHA1_R0(a, b, c, d, e, 15);
  VX_SHA1_R1(e, a, b, c, d, 16);
  VX_SHA1_R1(d, e, a, b, c, 17);
  VX_SHA1_R1(c, d, e, a, b, 18);
  VX_SHA1_R1(b, c, d, e, a, 19);
  VX_SHA1_FIVE(VX_SHA1_R2, 20)
  VX_SHA1_FIVE(VX_SHA1_R2, 25)
  VX_SHA1_FIVE(VX_SHA1_R2, 30)
  VX_SHA1_FIVE(VX_SHA1_R2, 35)
  VX_SHA1_FIVE(VX_SHA1_R3, 40)
  VX_SHA1_FIVE(VX_SHA1_R3, 45)
  VX_SHA1_FIVE(VX_SHA1_R3, 50)
  VX_SHA1_FIVE(VX_SHA1_R3, 55)
  VX_SHA1_FIVE(VX_SHA1_R4, 60)
  VX_SHA1_FIVE(VX_SHA1_R4, 65)
  VX_SHA1_FIVE(VX_SHA1_R4, 70)
  VX_SHA1_FIVE(VX_SHA1_R4, 75)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  std::memcpy(schedule, w, 64);  // W[64..79], machine order
}

#undef VX_SHA1_W
#undef VX_SHA1_STEP
#undef VX_SHA1_CH
#undef VX_SHA1_PAR
#undef VX_SHA1_MAJ
#undef VX_SHA1_R0
#undef VX_SHA1_R1
#undef VX_SHA1_R2
#undef VX_SHA1_R3
#undef VX_SHA1_R4
#undef VX_SHA1_FIVE

// ---- hardware compression ----

bool Sha1HasHardware() {
#ifdef VX_CPU_X86
  return Cpu().sha;
#else
  return false;
#endif
}

#ifdef VX_CPU_X86
// Registers hold four schedule words each, the earliest in the top lane
// (the big-endian reading of 16 bytes). Group g (rounds 4g..4g+3) uses
// M[g] = W[4g..4g+3], kept in m[g mod 4]; from g = 4 on it is computed from
// the four groups before it. E of a group is rol30(A of the group before),
// which sha1nexte adds into the top lane of the group's words.
#define VX_SHA1_GROUP(g, f)                                                                         \
  do {                                                                                              \
    if ((g) >= 4)                                                                                   \
      m[(g) & 3] = _mm_sha1msg2_epu32(                                                              \
          _mm_xor_si128(_mm_sha1msg1_epu32(m[(g) & 3], m[((g) + 1) & 3]), m[((g) + 2) & 3]),        \
          m[((g) + 3) & 3]);                                                                        \
    __m128i ew = (g) == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(previous, m[(g) & 3]);    \
    previous = abcd;                                                                                \
    abcd = _mm_sha1rnds4_epu32(abcd, ew, f);                                                        \
  } while (0)

__attribute__((target("sha,ssse3,sse4.1"))) void Sha1CompressHardware(uint32_t state[5],
                                                                      const uint8_t* in,
                                                                      uint8_t* schedule) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  const __m128i abcdStart = abcd, eStart = e;
  __m128i m[4];
  for (int i = 0; i < 4; i++)
    m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), reverse);
  __m128i previous = abcd;
  VX_SHA1_GROUP(0, 0);
  VX_SHA1_GROUP(1, 0);
  VX_SHA1_GROUP(2, 0);
  VX_SHA1_GROUP(3, 0);
  VX_SHA1_GROUP(4, 0);
  VX_SHA1_GROUP(5, 1);
  VX_SHA1_GROUP(6, 1);
  VX_SHA1_GROUP(7, 1);
  VX_SHA1_GROUP(8, 1);
  VX_SHA1_GROUP(9, 1);
  VX_SHA1_GROUP(10, 2);
  VX_SHA1_GROUP(11, 2);
  VX_SHA1_GROUP(12, 2);
  VX_SHA1_GROUP(13, 2);
  VX_SHA1_GROUP(14, 2);
  VX_SHA1_GROUP(15, 3);
  VX_SHA1_GROUP(16, 3);
  VX_SHA1_GROUP(17, 3);
  VX_SHA1_GROUP(18, 3);
  VX_SHA1_GROUP(19, 3);
  e = _mm_sha1nexte_epu32(previous, eStart);
  abcd = _mm_add_epi32(abcd, abcdStart);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
  // m[k] = W[64 + 4k .. 67 + 4k], earliest word in the top lane.
  for (int k = 0; k < 4; k++)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 16 * k), _mm_shuffle_epi32(m[k], 0x1B));
}
#undef VX_SHA1_GROUP
#else
void Sha1CompressHardware(uint32_t state[5], const uint8_t* in, uint8_t* schedule) {
  Sha1CompressPortable(state, in, schedule);
}
#endif

// ---- the hash ----

const uint8_t* Sha1WorkArea() { return gWorkArea; }

void Sha1Transform(uint32_t state[5], uint8_t* block, bool keepInput) {
  Transform(state, block, keepInput);
}

void Sha1Init(Sha1Context& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xEFCDAB89u;
  ctx.state[2] = 0x98BADCFEu;
  ctx.state[3] = 0x10325476u;
  ctx.state[4] = 0xC3D2E1F0u;
  ctx.countLow = ctx.countHigh = 0;
}

void Sha1Update(Sha1Context& ctx, uint8_t* data, size_t length, bool keepInput) {
  size_t j = (ctx.countLow >> 3) & 63;
  uint32_t low = ctx.countLow + uint32_t(uint64_t(length) << 3);
  ctx.countHigh += uint32_t(uint64_t(length) >> 29) + (low < ctx.countLow ? 1 : 0);
  ctx.countLow = low;
  size_t i = 0;
  if (j + length >= 64) {
    i = 64 - j;
    std::memcpy(ctx.block + j, data, i);
    Transform(ctx.state, ctx.block, keepInput);
    // Whole blocks straight from the caller's data, transformed where they lie.
    for (; i + 64 <= length; i += 64) Transform(ctx.state, data + i, keepInput);
    j = 0;
  }
  if (length > i) std::memcpy(ctx.block + j, data + i, length - i);
}

void Sha1Final(Sha1Context& ctx, uint32_t digest[5], bool keepInput) {
  uint8_t lengthBytes[8];
  for (int i = 0; i < 4; i++) {
    lengthBytes[i] = uint8_t(ctx.countHigh >> (24 - 8 * i));
    lengthBytes[4 + i] = uint8_t(ctx.countLow >> (24 - 8 * i));
  }
  // 0x80, zeros up to 56 bytes modulo 64, then the bit count: what feeding
  // these bytes one at a time through Sha1Update would do. Single bytes only
  // ever go through ctx.block, so the caller's data is not involved.
  size_t j = (ctx.countLow >> 3) & 63;
  ctx.block[j++] = 0x80;
  if (j > 56) {
    std::memset(ctx.block + j, 0, 64 - j);
    Transform(ctx.state, ctx.block, keepInput);
    j = 0;
  }
  std::memset(ctx.block + j, 0, 56 - j);
  std::memcpy(ctx.block + 56, lengthBytes, 8);
  Transform(ctx.state, ctx.block, keepInput);
  for (int i = 0; i < 5; i++) digest[i] = ctx.state[i];

  SecureWipe(ctx.block, sizeof(ctx.block));
  SecureWipe(ctx.state, sizeof(ctx.state));
  ctx.countLow = ctx.countHigh = 0;
  SecureWipe(lengthBytes, sizeof(lengthBytes));
  // One more transform of the zeroed block clears the work area as well.
  if (keepInput) Transform(ctx.state, ctx.block, true);
}

}  // namespace vx
