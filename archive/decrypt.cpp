#include "archive/decrypt.h"

#include "crypto/keys.h"

namespace vx {

bool PipeDecryptor::SetKey(const char* password, const uint8_t* salt, bool version36) {
  Clear();
  ready_ = SetDecryptKey(aes_, salt, password, version36);
  return ready_;
}

void PipeDecryptor::Decrypt(uint8_t* data, size_t size) {
  if (ready_) AesCbcDecrypt(aes_, data, static_cast<int64_t>(size & ~size_t(15)));
}

void PipeDecryptor::Clear() {
  AesWipe(aes_);
  ready_ = false;
}

}  // namespace vx
