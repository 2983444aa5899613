// AES-128 in CBC mode: decryption for encrypted entries and headers, and the
// encryption direction for the packer. Keys come from keys.h (SetDecryptKey,
// SetEncryptKey); the functions here take a ready 16-byte key and vector.
//
// The lookup tables are computed from GF(2^8) exponent and logarithm tables
// before the first key set-up; nothing is stored as a constant table. With
// AES instructions available (checked once at run time) the same round keys
// drive those instead of the tables, with identical results.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

struct AesDecryptor {
  uint8_t iv[16];             // CBC chaining value: the last ciphertext block
  uint8_t roundKeys[11][16];  // round keys 1..9 converted with InvMixColumns
};

struct AesEncryptor {
  uint8_t iv[16];             // CBC chaining value: the last ciphertext block
  uint8_t roundKeys[11][16];  // the plain key schedule
};

// Computes the tables; done by the key set-up when still needed.
void AesInitTables();

void AesSetDecryptKey(AesDecryptor& decryptor, const uint8_t key[16], const uint8_t iv[16]);
void AesSetEncryptKey(AesEncryptor& encryptor, const uint8_t key[16], const uint8_t iv[16]);

// Decrypts (encrypts) length / 16 whole blocks in place, chaining across
// calls, and returns the number of bytes processed. A null buffer or a
// length <= 0 returns 0; bytes after the last whole block are not touched.
int64_t AesCbcDecrypt(AesDecryptor& decryptor, uint8_t* buffer, int64_t length);
int64_t AesCbcEncrypt(AesEncryptor& encryptor, uint8_t* buffer, int64_t length);

// Overwrites key material and chaining value.
void AesWipe(AesDecryptor& decryptor);
void AesWipe(AesEncryptor& encryptor);

// ---- the forms behind the CBC calls, for tests and benchmarks ----
// The hardware forms need AesHasHardware(); results are identical.
bool AesHasHardware();
int64_t AesCbcDecryptPortable(AesDecryptor& decryptor, uint8_t* buffer, int64_t length);
int64_t AesCbcDecryptHardware(AesDecryptor& decryptor, uint8_t* buffer, int64_t length);
int64_t AesCbcEncryptPortable(AesEncryptor& encryptor, uint8_t* buffer, int64_t length);
int64_t AesCbcEncryptHardware(AesEncryptor& encryptor, uint8_t* buffer, int64_t length);

}  // namespace vx
