// AES-128 (128-bit key, 10 rounds) with the tables computed at start-up.
//
// Column words are little-endian: byte r of a column (row r) is bits 8r..8r+7,
// so a block loads as four words in memory order. The round tables combine
// the S-box with MixColumns for one input row: gEnc[0][x] is the column that
// a byte x in row 0 contributes, (2S, S, S, 3S); gEnc[k] is gEnc[0] rotated
// left by 8k bits for row k. gDec likewise holds InvMixColumns of the
// inverse S-box, (14 I, 9 I, 13 I, 11 I). Decryption uses the equivalent
// inverse cipher, whose middle round keys are passed through InvMixColumns.
#include "crypto/aes.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/cpu.h"
#include "platform/errors.h"

#ifdef VX_CPU_X86
#include <immintrin.h>
#endif

namespace vx {

namespace {

uint8_t gExp[256];  // 3^i in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1
uint8_t gLog[256];
uint8_t gSbox[256];
uint8_t gInvSbox[256];
uint8_t gRcon[30];
uint32_t gEnc[4][256];
uint32_t gDec[4][256];

inline uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

inline uint8_t GfMul(uint8_t a, uint8_t b) {
  return (a && b) ? gExp[(gLog[a] + gLog[b]) % 255] : 0;
}

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void EnsureTables() {
  if (gSbox[0] == 0) AesInitTables();  // S(0) = 0x63 once computed
}

// 128-bit key schedule (44 words) into 11 round keys.
void ExpandKey(const uint8_t key[16], uint8_t roundKeys[11][16]) {
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadLe32(key + 4 * i);
  for (int i = 4; i < 44; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      t = (t >> 8) | (t << 24);  // RotWord
      t = uint32_t(gSbox[t & 0xFF]) | uint32_t(gSbox[(t >> 8) & 0xFF]) << 8 |
          uint32_t(gSbox[(t >> 16) & 0xFF]) << 16 | uint32_t(gSbox[t >> 24]) << 24;
      t ^= gRcon[i / 4 - 1];
    }
    w[i] = w[i - 4] ^ t;
  }
  for (int i = 0; i < 44; i++) StoreLe32(roundKeys[i / 4] + 4 * (i % 4), w[i]);
  SecureWipe(w, sizeof(w));
}

// InvMixColumns of one column through the decryption tables: gDec[r][S(b)]
// is InvMixColumns of b in row r alone.
inline uint32_t InvMixColumn(uint32_t c) {
  return gDec[0][gSbox[c & 0xFF]] ^ gDec[1][gSbox[(c >> 8) & 0xFF]] ^
         gDec[2][gSbox[(c >> 16) & 0xFF]] ^ gDec[3][gSbox[c >> 24]];
}

void DecryptBlock(const uint8_t rk[11][16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[10]), s1 = LoadLe32(in + 4) ^ LoadLe32(rk[10] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[10] + 8), s3 = LoadLe32(in + 12) ^ LoadLe32(rk[10] + 12);
  // InvShiftRows moves row r of column c - r into column c.
  for (int r = 9; r >= 1; r--) {
    uint32_t t0 = gDec[0][s0 & 0xFF] ^ gDec[1][(s3 >> 8) & 0xFF] ^ gDec[2][(s2 >> 16) & 0xFF] ^
                  gDec[3][s1 >> 24] ^ LoadLe32(rk[r]);
    uint32_t t1 = gDec[0][s1 & 0xFF] ^ gDec[1][(s0 >> 8) & 0xFF] ^ gDec[2][(s3 >> 16) & 0xFF] ^
                  gDec[3][s2 >> 24] ^ LoadLe32(rk[r] + 4);
    uint32_t t2 = gDec[0][s2 & 0xFF] ^ gDec[1][(s1 >> 8) & 0xFF] ^ gDec[2][(s0 >> 16) & 0xFF] ^
                  gDec[3][s3 >> 24] ^ LoadLe32(rk[r] + 8);
    uint32_t t3 = gDec[0][s3 & 0xFF] ^ gDec[1][(s2 >> 8) & 0xFF] ^ gDec[2][(s1 >> 16) & 0xFF] ^
                  gDec[3][s0 >> 24] ^ LoadLe32(rk[r] + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(gInvSbox[a & 0xFF]) | uint32_t(gInvSbox[(b >> 8) & 0xFF]) << 8 |
           uint32_t(gInvSbox[(c >> 16) & 0xFF]) << 16 | uint32_t(gInvSbox[d >> 24]) << 24;
  };
  StoreLe32(out, last(s0, s3, s2, s1) ^ LoadLe32(rk[0]));
  StoreLe32(out + 4, last(s1, s0, s3, s2) ^ LoadLe32(rk[0] + 4));
  StoreLe32(out + 8, last(s2, s1, s0, s3) ^ LoadLe32(rk[0] + 8));
  StoreLe32(out + 12, last(s3, s2, s1, s0) ^ LoadLe32(rk[0] + 12));
}

void EncryptBlock(const uint8_t rk[11][16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[0]), s1 = LoadLe32(in + 4) ^ LoadLe32(rk[0] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[0] + 8), s3 = LoadLe32(in + 12) ^ LoadLe32(rk[0] + 12);
  // ShiftRows moves row r of column c + r into column c.
  for (int r = 1; r <= 9; r++) {
    uint32_t t0 = gEnc[0][s0 & 0xFF] ^ gEnc[1][(s1 >> 8) & 0xFF] ^ gEnc[2][(s2 >> 16) & 0xFF] ^
                  gEnc[3][s3 >> 24] ^ LoadLe32(rk[r]);
    uint32_t t1 = gEnc[0][s1 & 0xFF] ^ gEnc[1][(s2 >> 8) & 0xFF] ^ gEnc[2][(s3 >> 16) & 0xFF] ^
                  gEnc[3][s0 >> 24] ^ LoadLe32(rk[r] + 4);
    uint32_t t2 = gEnc[0][s2 & 0xFF] ^ gEnc[1][(s3 >> 8) & 0xFF] ^ gEnc[2][(s0 >> 16) & 0xFF] ^
                  gEnc[3][s1 >> 24] ^ LoadLe32(rk[r] + 8);
    uint32_t t3 = gEnc[0][s3 & 0xFF] ^ gEnc[1][(s0 >> 8) & 0xFF] ^ gEnc[2][(s1 >> 16) & 0xFF] ^
                  gEnc[3][s2 >> 24] ^ LoadLe32(rk[r] + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(gSbox[a & 0xFF]) | uint32_t(gSbox[(b >> 8) & 0xFF]) << 8 |
           uint32_t(gSbox[(c >> 16) & 0xFF]) << 16 | uint32_t(gSbox[d >> 24]) << 24;
  };
  StoreLe32(out, last(s0, s1, s2, s3) ^ LoadLe32(rk[10]));
  StoreLe32(out + 4, last(s1, s2, s3, s0) ^ LoadLe32(rk[10] + 4));
  StoreLe32(out + 8, last(s2, s3, s0, s1) ^ LoadLe32(rk[10] + 8));
  StoreLe32(out + 12, last(s3, s0, s1, s2) ^ LoadLe32(rk[10] + 12));
}

inline void Xor16(uint8_t* dest, const uint8_t* a) {
  for (int i = 0; i < 16; i++) dest[i] ^= a[i];
}

}  // namespace

void AesInitTables() {
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    gExp[i] = x;
    gLog[x] = uint8_t(i);
    x ^= XTime(x);  // times the generator 3
  }
  gExp[255] = gExp[0];
  gLog[0] = 0;  // unused: zero has no logarithm
  for (int i = 0; i < 256; i++) {
    uint8_t inv = i ? gExp[(255 - gLog[i]) % 255] : 0;
    uint8_t s = inv;
    for (int k = 1; k <= 4; k++) s ^= uint8_t((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    gInvSbox[s] = uint8_t(i);
    gSbox[i] = s;
  }
  gRcon[0] = 1;
  for (int i = 1; i < 30; i++) gRcon[i] = XTime(gRcon[i - 1]);
  for (int i = 0; i < 256; i++) {
    uint8_t s = gSbox[i], v = gInvSbox[i];
    uint32_t e = uint32_t(GfMul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 |
                 uint32_t(GfMul(s, 3)) << 24;
    uint32_t d = uint32_t(GfMul(v, 14)) | uint32_t(GfMul(v, 9)) << 8 |
                 uint32_t(GfMul(v, 13)) << 16 | uint32_t(GfMul(v, 11)) << 24;
    for (int k = 0; k < 4; k++) {
      gEnc[k][i] = k ? Rotl(e, 8 * k) : e;
      gDec[k][i] = k ? Rotl(d, 8 * k) : d;
    }
  }
}

bool AesHasHardware() {
#ifdef VX_CPU_X86
  return Cpu().aes;
#else
  return false;
#endif
}

void AesSetDecryptKey(AesDecryptor& decryptor, const uint8_t key[16], const uint8_t iv[16]) {
  EnsureTables();
  ExpandKey(key, decryptor.roundKeys);
  for (int r = 1; r <= 9; r++)
    for (int c = 0; c < 4; c++)
      StoreLe32(decryptor.roundKeys[r] + 4 * c, InvMixColumn(LoadLe32(decryptor.roundKeys[r] + 4 * c)));
  std::memcpy(decryptor.iv, iv, 16);
}

void AesSetEncryptKey(AesEncryptor& encryptor, const uint8_t key[16], const uint8_t iv[16]) {
  EnsureTables();
  ExpandKey(key, encryptor.roundKeys);
  std::memcpy(encryptor.iv, iv, 16);
}

void AesWipe(AesDecryptor& decryptor) { SecureWipe(&decryptor, sizeof(decryptor)); }
void AesWipe(AesEncryptor& encryptor) { SecureWipe(&encryptor, sizeof(encryptor)); }

int64_t AesCbcDecryptPortable(AesDecryptor& d, uint8_t* buffer, int64_t length) {
  if (!buffer || length <= 0) return 0;
  EnsureTables();
  int64_t blocks = length / 16;
  uint8_t cipher[16];
  for (int64_t b = 0; b < blocks; b++) {
    uint8_t* p = buffer + 16 * b;
    std::memcpy(cipher, p, 16);
    DecryptBlock(d.roundKeys, cipher, p);
    Xor16(p, d.iv);
    std::memcpy(d.iv, cipher, 16);
  }
  return blocks * 16;
}

int64_t AesCbcEncryptPortable(AesEncryptor& e, uint8_t* buffer, int64_t length) {
  if (!buffer || length <= 0) return 0;
  EnsureTables();
  int64_t blocks = length / 16;
  for (int64_t b = 0; b < blocks; b++) {
    uint8_t* p = buffer + 16 * b;
    Xor16(p, e.iv);
    EncryptBlock(e.roundKeys, p, p);
    std::memcpy(e.iv, p, 16);
  }
  return blocks * 16;
}

#ifdef VX_CPU_X86
#define VX_AES_TARGET __attribute__((target("aes,ssse3,sse4.1")))

VX_AES_TARGET inline __m128i LoadBlock(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VX_AES_TARGET inline void StoreBlock(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// CBC decryption does not chain through the cipher, so eight blocks go
// through the rounds side by side; each is then combined with the ciphertext
// before it (or the chaining value).
VX_AES_TARGET int64_t AesCbcDecryptHardware(AesDecryptor& d, uint8_t* buffer, int64_t length) {
  if (!buffer || length <= 0) return 0;
  int64_t blocks = length / 16;
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = LoadBlock(d.roundKeys[r]);
  __m128i chain = LoadBlock(d.iv);
  uint8_t* p = buffer;
  int64_t left = blocks;
  for (; left >= 8; left -= 8, p += 128) {
    // Eight named lanes so that they stay in registers through the rounds.
    __m128i x0 = _mm_xor_si128(LoadBlock(p), k[10]), x1 = _mm_xor_si128(LoadBlock(p + 16), k[10]);
    __m128i x2 = _mm_xor_si128(LoadBlock(p + 32), k[10]), x3 = _mm_xor_si128(LoadBlock(p + 48), k[10]);
    __m128i x4 = _mm_xor_si128(LoadBlock(p + 64), k[10]), x5 = _mm_xor_si128(LoadBlock(p + 80), k[10]);
    __m128i x6 = _mm_xor_si128(LoadBlock(p + 96), k[10]), x7 = _mm_xor_si128(LoadBlock(p + 112), k[10]);
#define VX_AES_ROUND8(op, key) \
  x0 = op(x0, key);            \
  x1 = op(x1, key);            \
  x2 = op(x2, key);            \
  x3 = op(x3, key);            \
  x4 = op(x4, key);            \
  x5 = op(x5, key);            \
  x6 = op(x6, key);            \
  x7 = op(x7, key);
    VX_AES_ROUND8(_mm_aesdec_si128, k[9])
    VX_AES_ROUND8(_mm_aesdec_si128, k[8])
    VX_AES_ROUND8(_mm_aesdec_si128, k[7])
    VX_AES_ROUND8(_mm_aesdec_si128, k[6])
    VX_AES_ROUND8(_mm_aesdec_si128, k[5])
    VX_AES_ROUND8(_mm_aesdec_si128, k[4])
    VX_AES_ROUND8(_mm_aesdec_si128, k[3])
    VX_AES_ROUND8(_mm_aesdec_si128, k[2])
    VX_AES_ROUND8(_mm_aesdec_si128, k[1])
    VX_AES_ROUND8(_mm_aesdeclast_si128, k[0])
#undef VX_AES_ROUND8
    // Stored from the last block back, so that each ciphertext block is
    // still in place when the block after it needs it.
    __m128i next = LoadBlock(p + 112);
    StoreBlock(p + 112, _mm_xor_si128(x7, LoadBlock(p + 96)));
    StoreBlock(p + 96, _mm_xor_si128(x6, LoadBlock(p + 80)));
    StoreBlock(p + 80, _mm_xor_si128(x5, LoadBlock(p + 64)));
    StoreBlock(p + 64, _mm_xor_si128(x4, LoadBlock(p + 48)));
    StoreBlock(p + 48, _mm_xor_si128(x3, LoadBlock(p + 32)));
    StoreBlock(p + 32, _mm_xor_si128(x2, LoadBlock(p + 16)));
    StoreBlock(p + 16, _mm_xor_si128(x1, LoadBlock(p)));
    StoreBlock(p, _mm_xor_si128(x0, chain));
    chain = next;
  }
  for (; left > 0; left--, p += 16) {
    __m128i c = LoadBlock(p);
    __m128i x = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[0]);
    StoreBlock(p, _mm_xor_si128(x, chain));
    chain = c;
  }
  StoreBlock(d.iv, chain);
  return blocks * 16;
}

VX_AES_TARGET int64_t AesCbcEncryptHardware(AesEncryptor& e, uint8_t* buffer, int64_t length) {
  if (!buffer || length <= 0) return 0;
  int64_t blocks = length / 16;
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = LoadBlock(e.roundKeys[r]);
  __m128i chain = LoadBlock(e.iv);
  for (int64_t b = 0; b < blocks; b++) {
    uint8_t* p = buffer + 16 * b;
    __m128i x = _mm_xor_si128(_mm_xor_si128(LoadBlock(p), chain), k[0]);
    for (int r = 1; r <= 9; r++) x = _mm_aesenc_si128(x, k[r]);
    chain = _mm_aesenclast_si128(x, k[10]);
    StoreBlock(p, chain);
  }
  StoreBlock(e.iv, chain);
  return blocks * 16;
}
#else
int64_t AesCbcDecryptHardware(AesDecryptor& d, uint8_t* buffer, int64_t length) {
  return AesCbcDecryptPortable(d, buffer, length);
}
int64_t AesCbcEncryptHardware(AesEncryptor& e, uint8_t* buffer, int64_t length) {
  return AesCbcEncryptPortable(e, buffer, length);
}
#endif

int64_t AesCbcDecrypt(AesDecryptor& decryptor, uint8_t* buffer, int64_t length) {
  return AesHasHardware() ? AesCbcDecryptHardware(decryptor, buffer, length)
                          : AesCbcDecryptPortable(decryptor, buffer, length);
}

int64_t AesCbcEncrypt(AesEncryptor& encryptor, uint8_t* buffer, int64_t length) {
  return AesHasHardware() ? AesCbcEncryptHardware(encryptor, buffer, length)
                          : AesCbcEncryptPortable(encryptor, buffer, length);
}

}  // namespace vx
