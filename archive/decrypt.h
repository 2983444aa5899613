// The one place where the archive layer meets the block cipher: a key made
// from a password and an optional salt, then CBC decryption in place across
// calls. Headers and entry data both use it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

class PipeDecryptor {
 public:
  PipeDecryptor();
  ~PipeDecryptor();
  PipeDecryptor(const PipeDecryptor&) = delete;
  PipeDecryptor& operator=(const PipeDecryptor&) = delete;

  // Derives the key (version-36 variant when asked). False when this build
  // cannot decrypt; the state is then cleared and Decrypt leaves data as is.
  bool SetKey(const char* password, const uint8_t* salt, bool version36);
  // Decrypts `size` bytes (a multiple of 16) in place, chaining from the
  // previous call.
  void Decrypt(uint8_t* data, size_t size);
  void Clear();
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  void* state_ = nullptr;
};

}  // namespace vx
