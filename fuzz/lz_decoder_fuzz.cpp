// Fuzz target of the LZ decoder: the input is a packed stream, decoded as a
// fresh entry and then once more as the solid continuation of that entry,
// so that damaged state carried between entries is exercised too. The
// decoder must end by itself, stay inside its buffers and never write more
// than the limit it was given — unless the stream carries filter records,
// whose results are written uncapped by design.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/lz_decoder.h"

namespace {

class FuzzIo : public vx::DecoderIo {
 public:
  FuzzIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void Rewind() { pos_ = 0; }
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = size_ - pos_ < size_t(count) ? size_ - pos_ : size_t(count);
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    written += count;
    if (count) checksum += data[0] + data[count - 1];
  }
  size_t written = 0;
  uint32_t checksum = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzIo io(data, size);
  vx::LzDecoder decoder(&io);
  // The limit varies with the input so that both cut and complete outputs occur.
  const int64_t limit = size > 0 ? int64_t(data[size - 1]) << 12 : 0;
  for (int pass = 0; pass < 2; pass++) {
    io.Rewind();
    io.written = 0;
    decoder.outputLimit = limit;
    decoder.DecodeMethod(29, pass == 1);
    const bool filtered = !decoder.filters.programCache.empty();
    if (int64_t(io.written) > limit && !filtered) std::abort();
  }
  return 0;
}
