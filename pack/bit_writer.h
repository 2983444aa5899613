// Bit writer of the packed stream: bits are appended most significant first,
// the order in which the decoder's BitReader takes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(&out) {}

  // Appends the low n bits of value (n <= 32), most significant first.
  void PutBits(uint32_t value, uint32_t n) {
    if (n == 0) return;
    if (n > 24) {
      PutBits(value >> 16, n - 16);
      n = 16;
    }
    value &= (n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1);
    acc_ = (acc_ << n) | value;
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_->push_back(uint8_t(acc_ >> count_));
    }
  }
  void PutByte(uint8_t b) { PutBits(b, 8); }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count_ & 7) PutBits(0, 8 - (count_ & 7));
  }
  // Appends whole bytes; the writer must be byte aligned.
  void PutBytes(const uint8_t* data, size_t n) {
    AlignToByte();
    out_->insert(out_->end(), data, data + n);
  }
  bool Aligned() const { return count_ == 0; }
  // Bits written so far into the output vector (including the pending ones).
  uint64_t BitCount() const { return uint64_t(out_->size()) * 8 + count_; }
  // Writes the pending bits, padded with zeros; call at the end of a stream.
  void Finish() { AlignToByte(); }

  std::vector<uint8_t>& Output() { return *out_; }
  void SetOutput(std::vector<uint8_t>& out) { out_ = &out; }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  uint32_t count_ = 0;  // pending bits in acc_ (0..7 between calls)
};

}  // namespace vx
