#include "archive/decrypt.h"

#include "crypto/keys.h"

namespace vx {

// A new key overwrites the whole state, so the old one needs no wiping
// first; a state without a key has been wiped already. (An extraction sets
// the decryption up for every entry, and a header walk for every block.)
bool PipeDecryptor::SetKey(const char* password, const uint8_t* salt, bool version36) {
  ready_ = SetDecryptKey(aes_, salt, password, version36);
  if (!ready_) AesWipe(aes_);
  return ready_;
}

void PipeDecryptor::Decrypt(uint8_t* data, size_t size) {
  if (ready_) AesCbcDecrypt(aes_, data, static_cast<int64_t>(size & ~size_t(15)));
}

void PipeDecryptor::Clear() {
  if (!ready_) return;
  AesWipe(aes_);
  ready_ = false;
}

}  // namespace vx
