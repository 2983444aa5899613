// AES-128: FIPS-197 and CBC reference vectors in both directions and both
// forms, the key schedule, chaining across calls, and the length rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"

namespace vx {
namespace {

// Reads the string two hex digits at a time. A trailing odd digit is dropped, and an empty string
// gives an empty vector.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One implementation's CBC encrypt and decrypt pair. hardware marks the pair that needs AES
// instructions, and Usable skips it when they are absent.
struct Form {
  const char* name;
  int64_t (*decrypt)(AesDecryptor&, uint8_t*, int64_t);
  int64_t (*encrypt)(AesEncryptor&, uint8_t*, int64_t);
  bool hardware;
};
const Form kForms[] = {{"Portable", AesCbcDecryptPortable, AesCbcEncryptPortable, false},
                       {"Hardware", AesCbcDecryptHardware, AesCbcEncryptHardware, true},
                       {"Chosen", AesCbcDecrypt, AesCbcEncrypt, false}};

bool Usable(const Form& f) { return !f.hardware || AesHasHardware(); }

struct CbcVector {
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

const CbcVector kVectors[] = {
    // FIPS-197 appendix C.1 and appendix B: single blocks (a zero vector makes
    // CBC a plain block cipher).
    {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000",
     "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    // NIST SP 800-38A F.2.1/F.2.2: CBC-AES128, four chained blocks.
    {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
};

TEST(Aes, ReferenceVectorsBothDirectionsBothForms) {
  for (const Form& f : kForms) {
    if (!Usable(f)) continue;
    for (const CbcVector& v : kVectors) {
      const std::vector<uint8_t> key = Hex(v.key), iv = Hex(v.iv), plain = Hex(v.plain),
                                 cipher = Hex(v.cipher);
      // The same buffer is encrypted in place, checked against cipher, then decrypted in place and
      // checked against plain.
      std::vector<uint8_t> buffer = plain;
      AesEncryptor e;
      AesSetEncryptKey(e, key.data(), iv.data());
      EXPECT_EQ(f.encrypt(e, buffer.data(), int64_t(buffer.size())), int64_t(buffer.size()));
      EXPECT_EQ(buffer, cipher) << f.name << " encrypt " << v.cipher;
      AesDecryptor d;
      AesSetDecryptKey(d, key.data(), iv.data());
      EXPECT_EQ(f.decrypt(d, buffer.data(), int64_t(buffer.size())), int64_t(buffer.size()));
      EXPECT_EQ(buffer, plain) << f.name << " decrypt " << v.cipher;
      // Both end with the last ciphertext block as chaining value.
      EXPECT_EQ(0, std::memcmp(d.iv, cipher.data() + cipher.size() - 16, 16)) << f.name;
      EXPECT_EQ(0, std::memcmp(e.iv, cipher.data() + cipher.size() - 16, 16)) << f.name;
    }
  }
}

// FIPS-197 appendix A.1: the last round key of the expansion, and the
// decryptor's middle round keys differ from the plain ones (InvMixColumns)
// while the outer ones are the same.
TEST(Aes, KeyScheduleAndEquivalentInverseKeys) {
  const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> last = Hex("d014f9a8c9ee2589e13f0cc8b6630ca6");
  const std::vector<uint8_t> round1 = Hex("a0fafe1788542cb123a339392a6c7605");
  uint8_t iv[16] = {};
  AesEncryptor e;
  AesSetEncryptKey(e, key.data(), iv);
  AesDecryptor d;
  AesSetDecryptKey(d, key.data(), iv);
  // roundKeys holds 11 keys of 16 bytes for AES-128: index 0 is the key itself and index 10 is the
  // last key of the expansion.
  EXPECT_EQ(0, std::memcmp(e.roundKeys[10], last.data(), 16));
  EXPECT_EQ(0, std::memcmp(e.roundKeys[1], round1.data(), 16));
  EXPECT_EQ(0, std::memcmp(d.roundKeys[10], last.data(), 16));
  EXPECT_EQ(0, std::memcmp(d.roundKeys[0], key.data(), 16));
  // Only inner keys 1 to 9 must differ between decryptor and encryptor; keys 0 and 10 are checked
  // as equal above.
  for (int r = 1; r <= 9; r++) EXPECT_NE(0, std::memcmp(d.roundKeys[r], e.roundKeys[r], 16)) << r;
}

// Decrypting in pieces of any multiple of 16 continues the chain.
TEST(Aes, ChainingCarriesAcrossCalls) {
  std::mt19937 rng(21);
  uint8_t key[16], iv[16];
  for (auto& b : key) b = uint8_t(rng());
  for (auto& b : iv) b = uint8_t(rng());
  std::vector<uint8_t> plain(16 * 40);
  for (auto& b : plain) b = uint8_t(rng());
  std::vector<uint8_t> cipher = plain;
  AesEncryptor e;
  AesSetEncryptKey(e, key, iv);
  // Encrypting in two calls, 32 bytes and then the rest, gives the one-call result only if the
  // chain carries across calls. The decryption checks below confirm it.
  ASSERT_EQ(AesCbcEncrypt(e, cipher.data(), 32), 32);  // encryption in pieces too
  ASSERT_EQ(AesCbcEncrypt(e, cipher.data() + 32, int64_t(cipher.size()) - 32), int64_t(cipher.size()) - 32);

  // Piece sizes are in blocks of the 40-block message. The last call takes whatever is left: {1,
  // 1} leaves 38 blocks, and {9, 9, 9, 13} leaves none.
  const std::vector<std::vector<int>> splits = {{40}, {1, 1}, {2}, {1, 8, 3, 9, 19}, {9, 9, 9, 13}};
  for (const Form& f : kForms) {
    if (!Usable(f)) continue;
    for (const auto& pieces : splits) {
      std::vector<uint8_t> buffer = cipher;
      AesDecryptor d;
      AesSetDecryptKey(d, key, iv);
      int done = 0;
      for (int blocks : pieces) {
        ASSERT_EQ(f.decrypt(d, buffer.data() + 16 * done, 16 * blocks), 16 * blocks);
        done += blocks;
      }
      // The return value is not checked because the remainder can be zero bytes, for which 0 is
      // returned.
      f.decrypt(d, buffer.data() + 16 * done, int64_t(buffer.size()) - 16 * done);
      EXPECT_EQ(buffer, plain) << f.name << " first piece " << pieces[0];
    }
  }
}

TEST(Aes, LengthRules) {
  uint8_t key[16] = {1}, iv[16] = {2};
  for (const Form& f : kForms) {
    if (!Usable(f)) continue;
    AesDecryptor d;
    AesSetDecryptKey(d, key, iv);
    AesEncryptor e;
    AesSetEncryptKey(e, key, iv);
    // A null buffer returns 0 for both directions.
    EXPECT_EQ(f.decrypt(d, nullptr, 32), 0) << f.name;
    EXPECT_EQ(f.encrypt(e, nullptr, 32), 0) << f.name;
    uint8_t buffer[48];
    std::memset(buffer, 0xA5, sizeof(buffer));
    EXPECT_EQ(f.decrypt(d, buffer, 0), 0) << f.name;
    EXPECT_EQ(f.decrypt(d, buffer, -16), 0) << f.name;
    EXPECT_EQ(f.decrypt(d, buffer, 15), 0) << f.name;
    EXPECT_EQ(f.encrypt(e, buffer, -1), 0) << f.name;
    // Zero, negative and sub-block lengths return 0 and leave every byte at 0xA5.
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5) << f.name;
    // Only whole blocks are processed; the tail stays as it was.
    EXPECT_EQ(f.decrypt(d, buffer, 37), 32) << f.name;
    for (int i = 32; i < 48; i++) EXPECT_EQ(buffer[i], 0xA5) << f.name << " byte " << i;
    // Encrypting 31 bytes at offset 16 processes one block, bytes 16 to 31, so bytes 32 to 47 are
    // still 0xA5.
    EXPECT_EQ(f.encrypt(e, buffer + 16, 31), 16) << f.name;
    for (int i = 32; i < 48; i++) EXPECT_EQ(buffer[i], 0xA5) << f.name << " byte " << i;
  }
}

TEST(Aes, HardwareMatchesPortable) {
  if (!AesHasHardware()) GTEST_SKIP() << "no AES instructions on this processor";
  std::mt19937 rng(22);
  for (int t = 0; t < 300; t++) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    // Lengths range from 0 to 39 blocks, so empty input is among the 300 cases.
    std::vector<uint8_t> data(16 * (rng() % 40));
    for (auto& b : data) b = uint8_t(rng());
    std::vector<uint8_t> a = data, b = data;
    AesEncryptor ea, eb;
    AesSetEncryptKey(ea, key, iv);
    AesSetEncryptKey(eb, key, iv);
    AesCbcEncryptPortable(ea, a.data(), int64_t(a.size()));
    AesCbcEncryptHardware(eb, b.data(), int64_t(b.size()));
    ASSERT_EQ(a, b) << "encrypt case " << t;
    AesDecryptor da, db;
    AesSetDecryptKey(da, key, iv);
    AesSetDecryptKey(db, key, iv);
    AesCbcDecryptPortable(da, a.data(), int64_t(a.size()));
    AesCbcDecryptHardware(db, b.data(), int64_t(b.size()));
    ASSERT_EQ(a, data) << "decrypt case " << t;
    ASSERT_EQ(b, data) << "decrypt case " << t;
    // Besides identical output, both implementations must leave the same chaining value.
    ASSERT_EQ(0, std::memcmp(da.iv, db.iv, 16)) << "case " << t;
  }
}

TEST(Aes, WipeClearsKeyMaterial) {
  uint8_t key[16] = {9, 9, 9}, iv[16] = {7};
  AesDecryptor d;
  AesSetDecryptKey(d, key, iv);
  AesWipe(d);
  AesEncryptor e;
  AesSetEncryptKey(e, key, iv);
  AesWipe(e);
  const std::vector<uint8_t> zero(sizeof(AesDecryptor));
  // The whole object, round keys and chaining value included, must be all zero bytes after
  // AesWipe.
  EXPECT_EQ(0, std::memcmp(&d, zero.data(), sizeof(d)));
  EXPECT_EQ(0, std::memcmp(&e, zero.data(), sizeof(e)));
}

}  // namespace
}  // namespace vx
