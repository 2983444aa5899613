// CRC-32 with the reflected polynomial 0xEDB88320.
//
// Three equivalent forms, all giving the byte-wise result for any alignment
// and any split of the data:
//  - the byte step through CrcTable (the definition, used for short runs),
//  - slicing by eight: eight tables, one lookup per input byte but no
//    dependency between the lookups of one 8-byte step,
//  - carry-less multiplication folding (PCLMULQDQ), chosen at run time for
//    long buffers: four 128-bit lanes are carried 64 bytes forward per step,
//    then folded into one lane whose 16 bytes go through the table.
#include "platform/crc32.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/cpu.h"
#include "platform/crc32_table.h"

#ifdef VX_CPU_X86
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

namespace vx {

namespace {

// The table behind the read-only CrcTable; only CrcInitTable writes it.
uint32_t gTable[256];

// gSlice[k][b]: the CRC update of byte b followed by k zero bytes, starting
// from 0. gSlice[0] mirrors CrcTable.
uint32_t gSlice[8][256];

// Folding multipliers, see FoldConstant.
uint64_t gFold512[2];
uint64_t gFold128[2];

inline uint32_t ByteStep(uint32_t crc, uint8_t b) {
  return gTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

uint32_t UpdateBytes(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) crc = ByteStep(crc, *p++);
  return crc;
}

// x^n mod P in the bit-reflected 64-bit form that the folding multiplies
// with: the coefficient of degree d sits in bit 63 - d. The lane halves are
// reflected the same way, so a carry-less product read as a reflected 128-bit
// value is the polynomial product times x; the constants are therefore taken
// one power lower than the distance they move data over.
uint64_t FoldConstant(int n) {
  uint64_t r = 1;  // normal form: bit d is the coefficient of x^d
  for (int i = 0; i < n; i++) {
    r <<= 1;
    if (r & (uint64_t(1) << 32)) r ^= 0x104C11DB7ull;
  }
  uint64_t out = 0;
  for (int d = 0; d < 32; d++)
    if ((r >> d) & 1) out |= uint64_t(1) << (63 - d);
  return out;
}

uint32_t UpdateSliced(uint32_t crc, const uint8_t* p, size_t n) {
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = ByteStep(crc, *p++);
    n--;
  }
  while (n >= 8) {
    uint32_t one = LoadLe32(p) ^ crc;
    uint32_t two = LoadLe32(p + 4);
    crc = gSlice[7][one & 0xFF] ^ gSlice[6][(one >> 8) & 0xFF] ^ gSlice[5][(one >> 16) & 0xFF] ^
          gSlice[4][one >> 24] ^ gSlice[3][two & 0xFF] ^ gSlice[2][(two >> 8) & 0xFF] ^
          gSlice[1][(two >> 16) & 0xFF] ^ gSlice[0][two >> 24];
    p += 8;
    n -= 8;
  }
  return UpdateBytes(crc, p, n);
}

#ifdef VX_CPU_X86
// The folding starts with four full lanes. Measured on a 64-byte buffer it
// already takes about half the time of slicing, so it is used from there on.
constexpr size_t kFoldMinimum = 64;

// A lane (16 message bytes, reflected) carried D bits forward: its low half
// (the earlier, higher-degree bytes) times x^(64+D-1) plus its high half times
// x^(D-1), both mod P. The sum is congruent to lane * x^D and at most 96 bits
// long, so it can be added into the lane that lies D bits further on.
#define VX_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

VX_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

VX_CLMUL_TARGET inline __m128i LoadLane(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VX_CLMUL_TARGET uint32_t UpdateFolded(uint32_t crc, const uint8_t* p, size_t n) {
  // Starting from crc is the same as starting from 0 with crc added into the
  // first four message bytes; from then on only the message polynomial counts.
  const __m128i k512 = _mm_set_epi64x(int64_t(gFold512[1]), int64_t(gFold512[0]));
  const __m128i k128 = _mm_set_epi64x(int64_t(gFold128[1]), int64_t(gFold128[0]));
  __m128i x0 = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = LoadLane(p + 16), x2 = LoadLane(p + 32), x3 = LoadLane(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), LoadLane(p));
    x1 = _mm_xor_si128(Fold(x1, k512), LoadLane(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), LoadLane(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), LoadLane(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = _mm_xor_si128(Fold(x0, k128), x1);
  x2 = _mm_xor_si128(Fold(x1, k128), x2);
  x3 = _mm_xor_si128(Fold(x2, k128), x3);
  while (n >= 16) {
    x3 = _mm_xor_si128(Fold(x3, k128), LoadLane(p));
    p += 16;
    n -= 16;
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x3);
  uint32_t c = UpdateSliced(0, rest, 16);
  return UpdateBytes(c, p, n);
}
#endif

}  // namespace

const uint32_t (&CrcTable)[256] = gTable;

void CrcInitTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gSlice[0][i] = c;
  }
  for (int k = 1; k < 8; k++)
    for (int i = 0; i < 256; i++)
      gSlice[k][i] = (gSlice[k - 1][i] >> 8) ^ gSlice[0][gSlice[k - 1][i] & 0xFF];
  gFold512[0] = FoldConstant(64 + 512 - 1);
  gFold512[1] = FoldConstant(512 - 1);
  gFold128[0] = FoldConstant(64 + 128 - 1);
  gFold128[1] = FoldConstant(128 - 1);
  // CrcTable last: its entry 1 tells CrcUpdate that everything is ready.
  std::memcpy(gTable, gSlice[0], sizeof(gTable));
}

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length) {
  if (CrcTable[1] == 0) CrcInitTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef VX_CPU_X86
  if (length >= kFoldMinimum && Cpu().pclmul) return UpdateFolded(crc, p, length);
#endif
  return UpdateSliced(crc, p, length);
}

uint32_t CrcUpdateBytewise(uint32_t crc, const void* data, size_t length) {
  if (CrcTable[1] == 0) CrcInitTable();
  return UpdateBytes(crc, static_cast<const uint8_t*>(data), length);
}

uint32_t CrcUpdatePortable(uint32_t crc, const void* data, size_t length) {
  if (CrcTable[1] == 0) CrcInitTable();
  return UpdateSliced(crc, static_cast<const uint8_t*>(data), length);
}

bool CrcHasFolding() {
#ifdef VX_CPU_X86
  return Cpu().pclmul;
#else
  return false;
#endif
}

}  // namespace vx
