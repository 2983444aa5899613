// The bit reader of the packed stream: bits are read most significant first
// from a 32 KB input buffer. The buffer carries a zeroed margin behind its
// 32,768 bytes, so the three-byte look-ahead and the few bytes a decoder may
// overrun on truncated input before its refill check stops it stay inside
// the allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx {

// Four bytes as a big-endian number (the stream's bit order).
inline uint32_t LoadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

class BitReader {
 public:
  static constexpr int kBufferSize = 0x8000;
  static constexpr int kMargin = 64;  // zeroed slack behind the buffer

  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  void ResetBits() { bytePos = 0; bitPos = 0; }

  // Next 16 bits of the stream, not consumed.
  // One four-byte load instead of three byte loads; the fourth byte lies
  // inside the margin and does not change the result.
  uint32_t PeekBits16() const {
    return (LoadBigEndian32(buffer + bytePos) << bitPos) >> 16;
  }
  void SkipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // A field of n bits (n <= 16).
  uint32_t ReadBits(int n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - bitPos) & 7); }

  int32_t bytePos = 0;
  int32_t bitPos = 0;
  uint8_t* buffer = nullptr;  // kBufferSize + kMargin bytes
};

// Where a decoder takes packed bytes from and sends unpacked bytes to. The
// data pipe implements it for archives; tests and fuzz targets use memory.
class DecoderIo {
 public:
  // Bytes read (0 at the end of the packed data) or -1 on error.
  virtual int ReadPacked(uint8_t* buffer, int count) = 0;
  virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
  // A block the data needs could not be allocated (the window, a PPMd
  // model's heap). By default that is the memory error, which ends the
  // process; an io that returns instead makes the decoder give up: without
  // a window it must not be used, and a model without its heap ends the
  // entry as damaged data does.
  virtual void OutOfMemory();

 protected:
  ~DecoderIo() = default;
};

}  // namespace vx
