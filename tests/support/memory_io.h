// A DecoderIo over memory for the tests, fuzz targets and benchmarks:
// packed bytes are handed out in reads of at most `chunk` bytes, from a
// copy the object holds (SetInput) or from the caller's bytes
// (SetInputView); unpacked bytes are collected in `output`.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/bit_reader.h"

namespace vx {

class MemoryIo : public DecoderIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> packed = {}, int chunk = 1 << 30) : chunk_(chunk) {
    SetInput(std::move(packed));
  }
  // Moving keeps the held copy where it is; copying would not.
  MemoryIo(MemoryIo&&) = default;
  MemoryIo& operator=(MemoryIo&&) = default;
  MemoryIo(const MemoryIo&) = delete;
  MemoryIo& operator=(const MemoryIo&) = delete;

  void SetInput(std::vector<uint8_t> packed) {
    owned_ = std::move(packed);
    SetInputView(owned_.data(), owned_.size());
  }
  // Reads `size` bytes at `data`, which must outlive the reads.
  void SetInputView(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    readPos_ = 0;
  }
  int ReadPacked(uint8_t* buffer, int count) override {
    if (failRead) return -1;
    requests.push_back(count);
    size_t n = std::min<size_t>({size_t(count), size_t(chunk_), size_ - readPos_});
    if (n) std::memcpy(buffer, data_ + readPos_, n);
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
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t readPos_ = 0;
  int chunk_;
};

}  // namespace vx
