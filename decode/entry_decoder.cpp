#include "decode/entry_decoder.h"

#include <new>

#include "decode/lz_decoder.h"
#include "platform/errors.h"

namespace vx {

EntryDecoder::EntryDecoder(DecoderIo* io)
    : lz_(new (MemAllocOrFail(sizeof(LzDecoder))) LzDecoder(io)) {}

EntryDecoder::~EntryDecoder() {
  lz_->~LzDecoder();
  MemFree(lz_);
}

bool EntryDecoder::Usable() const { return lz_->window != nullptr; }

void EntryDecoder::Decode(int unpackVersion, bool solid, int64_t unpackedSize) {
  lz_->outputLimit = unpackedSize;
  lz_->DecodeMethod(unpackVersion, solid);
}

}  // namespace vx
