// PPMd variant H blocks of the packed stream: block headers, the carry-less
// range decoder and the context model with its 12-byte-unit sub-allocator.
// The model itself is shared with the packer's encoder.
#pragma once
#include <cstdint>

namespace vx {

class LzDecoder;

class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block header from the decoder's input (byte aligned); true when
  // decoding can go on. May change decoder.ppmEscapeByte.
  bool StartPpmBlock(LzDecoder& decoder);
  // Next byte, or -1 when the data is found corrupt.
  int DecodePpmByte();
  void FreePpmMemory();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vx
