// Until the cipher of the crypto layer is linked in, no key can be made:
// encrypted headers and entries then fail their checksums, as with a wrong
// password, instead of being misread.
#include "archive/decrypt.h"

namespace vx {

PipeDecryptor::PipeDecryptor() = default;
PipeDecryptor::~PipeDecryptor() { Clear(); }

bool PipeDecryptor::SetKey(const char* password, const uint8_t* salt, bool version36) {
  Clear();
  return false;
}

void PipeDecryptor::Decrypt(uint8_t* data, size_t size) {}

void PipeDecryptor::Clear() {
  ready_ = false;
  state_ = nullptr;
}

}  // namespace vx
