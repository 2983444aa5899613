// Key derivation against vectors from an independent implementation
// (tools/gen_key_vectors.py), the key cache, and the set-up of both
// directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/keys.h"
#include "crypto/sha1.h"
#include "platform/strings.h"

namespace vx {
namespace {

struct KeyVector {
  const char16_t* password;
  const char* salt;  // hex; empty: none
  bool keepInput;
  const char* key;
  const char* iv;
};

const KeyVector kKeyVectors[] = {
#include "tests/crypto/key_vectors.inc"
};

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(two, sizeof(two), "%02x", p[i]);
    s += two;
  }
  return s;
}

std::u16string Utf16(const char16_t* s) { return std::u16string(s); }

TEST(KeyDerivation, WideVectors) {
  for (const KeyVector& v : kKeyVectors) {
    std::vector<uint8_t> salt = Hex(v.salt);
    uint8_t key[16], iv[16];
    DeriveKeyWide(v.password, salt.empty() ? nullptr : salt.data(), v.keepInput, key, iv);
    EXPECT_EQ(ToHex(key, 16), v.key) << "password length " << Utf16(v.password).size()
                                     << " salt '" << v.salt << "' keepInput " << v.keepInput;
    EXPECT_EQ(ToHex(iv, 16), v.iv) << "password length " << Utf16(v.password).size()
                                   << " salt '" << v.salt << "' keepInput " << v.keepInput;
  }
}

// The same vectors through the ANSI code page, for every password that the
// code page can represent (all ASCII ones everywhere; others depend on it).
TEST(KeyDerivation, AnsiVectors) {
  int tried = 0;
  for (const KeyVector& v : kKeyVectors) {
    char ansi[1024];
    wchar back[1024];
    if (!WideToAnsi(v.password, ansi, sizeof(ansi)) || !AnsiToWide(ansi, back, 1024) ||
        Utf16(back) != Utf16(v.password))
      continue;
    tried++;
    std::vector<uint8_t> salt = Hex(v.salt);
    uint8_t key[16], iv[16];
    DeriveKey(ansi, salt.empty() ? nullptr : salt.data(), v.keepInput, key, iv);
    EXPECT_EQ(ToHex(key, 16), v.key) << ansi;
    EXPECT_EQ(ToHex(iv, 16), v.iv) << ansi;
  }
  EXPECT_GE(tried, 10);
}

// Up to 64 bytes of hash input the two input behaviours agree; beyond, the
// rewritten buffer makes them differ (the vectors hold both cases).
TEST(KeyDerivation, InputBehavioursSplitAboveOneBlock) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t k1[16], v1[16], k2[16], v2[16];
  DeriveKey(std::string(28, 'x').c_str(), salt, true, k1, v1);  // 64 bytes of input
  DeriveKey(std::string(28, 'x').c_str(), salt, false, k2, v2);
  EXPECT_EQ(ToHex(k1, 16), ToHex(k2, 16));
  EXPECT_EQ(ToHex(v1, 16), ToHex(v2, 16));
  DeriveKey(std::string(29, 'x').c_str(), salt, true, k1, v1);  // 66 bytes
  DeriveKey(std::string(29, 'x').c_str(), salt, false, k2, v2);
  EXPECT_NE(ToHex(k1, 16), ToHex(k2, 16));
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }

  static bool Same(const KeyCacheEntry& e, const char* password, const uint8_t* salt, bool keepInput) {
    return std::strcmp(e.password, password) == 0 && e.hasSalt == (salt != nullptr) &&
           (!salt || std::memcmp(e.salt, salt, 8) == 0) && e.keepInput == keepInput;
  }
};

TEST_F(KeyCacheTest, EachDistinctRequestTakesTheNextSlot) {
  const uint8_t saltA[8] = {1, 1, 1, 1, 1, 1, 1, 1}, saltB[8] = {1, 1, 1, 1, 1, 1, 1, 2};
  struct Request {
    const char* password;
    const uint8_t* salt;
    bool keepInput;
  };
  const Request requests[] = {
      {"secret", saltA, true},    // slot 0
      {"secret", saltB, true},    // other salt: slot 1
      {"secret", nullptr, true},  // no salt: slot 2
      {"secret", saltA, false},   // other input behaviour: slot 3
      {"Secret", saltA, true},    // fifth distinct request: slot 0 again
  };
  KeyCache& cache = TheKeyCache();
  AesDecryptor d;
  for (int i = 0; i < 5; i++) {
    const Request& r = requests[i];
    ASSERT_TRUE(SetDecryptKey(d, r.salt, r.password, r.keepInput));
    EXPECT_TRUE(Same(cache.entries[i % 4], r.password, r.salt, r.keepInput)) << "request " << i;
    EXPECT_EQ(cache.nextSlot, (i + 1) % 4) << "request " << i;
  }
  // Requests still cached are answered without a new slot; the overwritten
  // first one is derived anew into slot 1.
  for (int i = 1; i < 5; i++) {
    ASSERT_TRUE(SetDecryptKey(d, requests[i].salt, requests[i].password, requests[i].keepInput));
    EXPECT_EQ(cache.nextSlot, 1) << "request " << i;
  }
  ASSERT_TRUE(SetDecryptKey(d, requests[0].salt, requests[0].password, requests[0].keepInput));
  EXPECT_EQ(cache.nextSlot, 2);
  EXPECT_TRUE(Same(cache.entries[1], "secret", saltA, true));
}

// A key taken from the cache sets the decryptor up exactly as a fresh
// derivation does.
TEST_F(KeyCacheTest, CachedKeyEqualsDerivedKey) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  AesDecryptor first, second, direct;
  ASSERT_TRUE(SetDecryptKey(first, salt, "pass word", true));
  ASSERT_TRUE(SetDecryptKey(second, salt, "pass word", true));
  uint8_t key[16], iv[16];
  DeriveKey("pass word", salt, true, key, iv);
  AesSetDecryptKey(direct, key, iv);
  EXPECT_EQ(0, std::memcmp(&first, &direct, sizeof(direct)));
  EXPECT_EQ(0, std::memcmp(&second, &direct, sizeof(direct)));
  EXPECT_EQ(0, std::memcmp(TheKeyCache().entries[0].key, key, 16));
  EXPECT_EQ(0, std::memcmp(TheKeyCache().entries[0].iv, iv, 16));
}

TEST_F(KeyCacheTest, EmptyPasswordDoesNothing) {
  AesDecryptor d;
  std::memset(&d, 0x5C, sizeof(d));
  const AesDecryptor before = d;
  EXPECT_FALSE(SetDecryptKey(d, nullptr, "", true));
  EXPECT_FALSE(SetDecryptKey(d, nullptr, nullptr, false));
  EXPECT_EQ(0, std::memcmp(&d, &before, sizeof(d)));
  AesEncryptor e;
  EXPECT_FALSE(SetEncryptKey(e, nullptr, "", true));
  EXPECT_EQ(TheKeyCache().nextSlot, 0);
  EXPECT_EQ(TheKeyCache().entries[0].password[0], 0);
}

// Only 126 characters count, but the cache compares whole passwords: one of
// 127 bytes is cached as itself, a longer one is never cached, and neither
// is answered with the entry of a different password.
TEST_F(KeyCacheTest, LongPasswordsNeverMatchOthers) {
  const uint8_t salt[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  const std::string p126(126, 'q');
  const std::string p127 = p126 + "r";
  const std::string p200 = p126 + std::string(74, 's');
  KeyCache& cache = TheKeyCache();
  AesDecryptor d126, d127, d200;
  ASSERT_TRUE(SetDecryptKey(d126, salt, p126.c_str(), true));
  ASSERT_TRUE(SetDecryptKey(d127, salt, p127.c_str(), true));
  EXPECT_EQ(cache.nextSlot, 2);  // a separate entry, not a hit on p126
  EXPECT_STREQ(cache.entries[1].password, p127.c_str());
  ASSERT_TRUE(SetDecryptKey(d200, salt, p200.c_str(), true));
  ASSERT_TRUE(SetDecryptKey(d200, salt, p200.c_str(), true));
  EXPECT_EQ(cache.nextSlot, 2);  // never cached
  // All three use the same 126 characters, so the keys agree.
  EXPECT_EQ(0, std::memcmp(&d126, &d127, sizeof(d126)));
  EXPECT_EQ(0, std::memcmp(&d126, &d200, sizeof(d126)));
}

TEST_F(KeyCacheTest, EncryptedWithPasswordDecryptsOnlyWithIt) {
  const uint8_t salt[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  std::vector<uint8_t> plain(16 * 9);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 31 + 7);
  std::vector<uint8_t> buffer = plain;
  AesEncryptor e;
  ASSERT_TRUE(SetEncryptKey(e, salt, "open sesame", true));
  AesCbcEncrypt(e, buffer.data(), int64_t(buffer.size()));
  ASSERT_NE(buffer, plain);
  std::vector<uint8_t> wrong = buffer;

  AesDecryptor d;
  ASSERT_TRUE(SetDecryptKey(d, salt, "open sesame", true));
  AesCbcDecrypt(d, buffer.data(), int64_t(buffer.size()));
  EXPECT_EQ(buffer, plain);
  ASSERT_TRUE(SetDecryptKey(d, salt, "open sesamE", true));
  AesCbcDecrypt(d, wrong.data(), int64_t(wrong.size()));
  EXPECT_NE(wrong, plain);
}

TEST_F(KeyCacheTest, WipeClearsEverything) {
  AesDecryptor d;
  ASSERT_TRUE(SetDecryptKey(d, nullptr, "wipe me", false));
  ASSERT_STREQ(TheKeyCache().entries[0].password, "wipe me");
  WipeKeyCache();
  const std::vector<uint8_t> zero(sizeof(KeyCache));
  EXPECT_EQ(0, std::memcmp(&TheKeyCache(), zero.data(), sizeof(KeyCache)));
}

}  // namespace
}  // namespace vx
