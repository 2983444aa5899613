// A DecoderIo over memory for the LZ tests: packed bytes are handed out in
// reads of at most `chunk` bytes, unpacked bytes collected.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/bit_reader.h"

namespace vx {

class MemoryIo : public DecoderIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> packed = {}, int chunk = 1 << 30) : packed_(std::move(packed)), chunk_(chunk) {}

  void SetInput(std::vector<uint8_t> packed) {
    packed_ = std::move(packed);
    readPos_ = 0;
  }
  int ReadPacked(uint8_t* buffer, int count) override {
    if (failRead) return -1;
    requests.push_back(count);
    size_t n = std::min<size_t>({size_t(count), size_t(chunk_), packed_.size() - readPos_});
    if (n) std::memcpy(buffer, packed_.data() + readPos_, n);
    readPos_ += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override { output.insert(output.end(), data, data + count); }
  // Packed bytes handed out so far.
  size_t BytesRead() const { return readPos_; }

  std::vector<uint8_t> output;
  std::vector<int> requests;
  bool failRead = false;

 private:
  std::vector<uint8_t> packed_;
  size_t readPos_ = 0;
  int chunk_;
};

}  // namespace vx
