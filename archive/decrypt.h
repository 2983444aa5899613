// The one place where the archive layer meets the block cipher: a key made
// from a password and an optional salt, then CBC decryption in place across
// calls. Headers and entry data both use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

namespace vx {

class PipeDecryptor {
 public:
  PipeDecryptor() = default;
  ~PipeDecryptor() { Clear(); }
  PipeDecryptor(const PipeDecryptor&) = delete;
  PipeDecryptor& operator=(const PipeDecryptor&) = delete;

  // Derives the key (the version-36 variant keeps the hash input intact).
  // False for an empty password; the state is then cleared and Decrypt
  // leaves data as it is.
  bool SetKey(const char* password, const uint8_t* salt, bool version36);
  // Decrypts `size` bytes (whole 16-byte blocks) in place, chaining from the
  // previous call.
  void Decrypt(uint8_t* data, size_t size);
  // Wipes the key material: a defined, empty state.
  void Clear();
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  AesDecryptor aes_{};
};

}  // namespace vx
