// Key derivation and the key cache; see keys.h.
#include "crypto/keys.h"

#include <cstring>

#include "crypto/sha1.h"
#include "platform/errors.h"
#include "platform/strings.h"

namespace vx {

namespace {

KeyCache gKeyCache;

// Room for the ANSI text handed to the code-page conversion. Any encoding
// needs at most 4 bytes for a UTF-16 unit, so the 126 units that count always
// come from the first 504 bytes, whatever is cut after them.
constexpr int kAnsiCopy = 1024;

bool Cacheable(const char* password) { return std::strlen(password) < sizeof(KeyCacheEntry::password); }

const KeyCacheEntry* Lookup(const char* password, const uint8_t* salt, bool keepInput) {
  if (!Cacheable(password)) return nullptr;
  for (const KeyCacheEntry& e : gKeyCache.entries) {
    // A used entry always has a password: empty ones are never derived.
    if (e.password[0] == 0 || std::strcmp(e.password, password) != 0) continue;
    if (e.hasSalt != (salt != nullptr) || e.keepInput != keepInput) continue;
    if (salt && std::memcmp(e.salt, salt, kSaltSize) != 0) continue;
    return &e;
  }
  return nullptr;
}

// Fills key and iv from the cache or by deriving (and caching) them.
void FindOrDerive(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                  uint8_t iv[16]) {
  if (const KeyCacheEntry* e = Lookup(password, salt, keepInput)) {
    std::memcpy(key, e->key, 16);
    std::memcpy(iv, e->iv, 16);
    return;
  }
  DeriveKey(password, salt, keepInput, key, iv);
  if (!Cacheable(password)) return;
  KeyCacheEntry& e = gKeyCache.entries[gKeyCache.nextSlot];
  SecureWipe(&e, sizeof(e));
  std::strcpy(e.password, password);
  e.hasSalt = salt != nullptr;
  if (salt) std::memcpy(e.salt, salt, kSaltSize);
  e.keepInput = keepInput;
  std::memcpy(e.key, key, 16);
  std::memcpy(e.iv, iv, 16);
  gKeyCache.nextSlot = (gKeyCache.nextSlot + 1) % 4;
}

}  // namespace

KeyCache& TheKeyCache() { return gKeyCache; }

void WipeKeyCache() { SecureWipe(&gKeyCache, sizeof(gKeyCache)); }

void DeriveKeyWide(const wchar* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                   uint8_t iv[16]) {
  // UTF-16 little-endian bytes of at most 126 units, then the salt.
  uint8_t input[2 * kKeyPasswordUnits + kSaltSize];
  size_t units = 0;
  while (password && units < size_t(kKeyPasswordUnits) && password[units] != 0) {
    input[2 * units] = uint8_t(password[units]);
    input[2 * units + 1] = uint8_t(password[units] >> 8);
    units++;
  }
  size_t length = 2 * units;
  if (salt) {
    std::memcpy(input + length, salt, kSaltSize);
    length += kSaltSize;
  }

  Sha1Context ctx;
  Sha1Init(ctx);
  uint32_t digest[5];
  for (uint32_t i = 0; i < uint32_t(kKeyRounds); i++) {
    // With keepInput false this may rewrite whole 64-byte blocks of input,
    // which the following rounds then hash as they are.
    Sha1Update(ctx, input, length, keepInput);
    uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(ctx, round, 3, keepInput);
    if (i % (kKeyRounds / 16) == 0) {
      Sha1Context copy = ctx;
      Sha1Final(copy, digest, keepInput);
      iv[i / (kKeyRounds / 16)] = uint8_t(digest[4]);
    }
  }
  Sha1Final(ctx, digest, keepInput);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  SecureWipe(digest, sizeof(digest));
  SecureWipe(input, sizeof(input));
}

void DeriveKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
               uint8_t iv[16]) {
  char ansi[kAnsiCopy];
  wchar wide[kAnsiCopy];
  CopyString(ansi, password ? password : "", sizeof(ansi));
  wide[0] = 0;
  if (!AnsiToWide(ansi, wide, kAnsiCopy)) wide[0] = 0;
  wide[kKeyPasswordUnits] = 0;  // the last unit of the 127-unit conversion buffer
  DeriveKeyWide(wide, salt, keepInput, key, iv);
  SecureWipe(ansi, sizeof(ansi));
  SecureWipe(wide, sizeof(wide));
}

bool SetDecryptKey(AesDecryptor& decryptor, const uint8_t* salt, const char* password,
                   bool keepInput) {
  if (!password || !password[0]) return false;
  uint8_t key[16], iv[16];
  FindOrDerive(password, salt, keepInput, key, iv);
  AesSetDecryptKey(decryptor, key, iv);
  SecureWipe(key, sizeof(key));
  SecureWipe(iv, sizeof(iv));
  return true;
}

bool SetEncryptKey(AesEncryptor& encryptor, const uint8_t* salt, const char* password,
                   bool keepInput) {
  if (!password || !password[0]) return false;
  uint8_t key[16], iv[16];
  FindOrDerive(password, salt, keepInput, key, iv);
  AesSetEncryptKey(encryptor, key, iv);
  SecureWipe(key, sizeof(key));
  SecureWipe(iv, sizeof(iv));
  return true;
}

}  // namespace vx
