// The decoder as the archive layer uses it: one entry's packed data in, its
// bytes out, both through a DecoderIo. In a solid archive the state (window,
// tables, PPMd model, filters) carries on from one entry to the next.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"

namespace vx {

class LzDecoder;

class EntryDecoder {
 public:
  // The window failing is the io's OutOfMemory (by default the memory
  // error); a decoder left without one is not Usable.
  explicit EntryDecoder(DecoderIo* io);
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // Decodes an entry of `unpackedSize` bytes written with `unpackVersion`;
  // a solid one continues from the state the entry before left.
  void Decode(int unpackVersion, bool solid, int64_t unpackedSize);
  bool Usable() const;

 private:
  LzDecoder* lz_;
};

}  // namespace vx
