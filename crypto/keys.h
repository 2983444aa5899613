// Keys of encrypted entries and headers: AES-128 key and CBC vector derived
// from a password and an optional 8-byte salt by 262,144 rounds of SHA-1,
// with the last four results kept in the process-wide KeyCache.
//
// Derivation: the password is converted from the ANSI code page to UTF-16
// and cut to 126 code units; the hash input is those units as little-endian
// byte pairs followed by the salt. Each round hashes the input and the round
// number as three little-endian bytes; after rounds 0, 0x4000, 0x8000, ...
// the low byte of digest word 4 of an intermediate final becomes the next
// vector byte; the key is digest words 0..3 of the last final, each least
// significant byte first. keepInput (entries and headers of encryption
// version 36 and later) selects how SHA-1 treats the input buffer, see sha1.h:
// with keepInput false an input longer than 64 bytes is partly rewritten by
// the rounds and the changed bytes are hashed from then on.
//
// Long passwords: the cache holds a password of up to 127 bytes of text,
// compared in full. A longer password is derived every time and never cached,
// so a lookup can only ever match the very same password.
#pragma once
#include <cstdint>

#include "crypto/aes.h"
#include "platform/base.h"

namespace vx {

constexpr int kSaltSize = 8;
constexpr int kKeyRounds = 0x40000;
constexpr int kKeyPasswordUnits = 126;  // UTF-16 units of the password that count

struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[kPasswordSize];  // up to 127 bytes and a terminating zero
  bool hasSalt;
  uint8_t salt[kSaltSize];
  bool keepInput;
};

struct KeyCache {
  KeyCacheEntry entries[4];
  int nextSlot;  // the slot the next new result overwrites
};

// The one process-wide cache (initially all zero).
KeyCache& TheKeyCache();
// Overwrites every cached key, vector and password; the cache starts afresh.
void WipeKeyCache();

// Sets the decryptor up for an entry or header: salt may be null. An empty
// (or null) password does nothing and returns false; otherwise true.
bool SetDecryptKey(AesDecryptor& decryptor, const uint8_t* salt, const char* password,
                   bool keepInput);
// The packer's direction, same derivation and cache.
bool SetEncryptKey(AesEncryptor& encryptor, const uint8_t* salt, const char* password,
                   bool keepInput);

// The derivation itself, without the cache: from ANSI text, or from UTF-16
// text (cut to kKeyPasswordUnits units). A null password counts as empty.
void DeriveKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
               uint8_t iv[16]);
void DeriveKeyWide(const wchar* password, const uint8_t* salt, bool keepInput, uint8_t key[16],
                   uint8_t iv[16]);

}  // namespace vx
