#include "decode/decoder_stream.h"

#include <cstring>

#include "decode/lz_format.h"
#include "platform/errors.h"

namespace vx {

DecoderStream::DecoderStream(DecoderIo* io) : io(io) {
  // The window starts zeroed, so that a distance reaching before the first
  // decoded byte of a fresh decoder copies zeros.
  window = static_cast<uint8_t*>(MemAllocZeroed(kWindowSize));
  if (!window) io->OutOfMemory();
}

DecoderStream::~DecoderStream() { MemFree(window); }

bool DecoderStream::FillInput() {
  int32_t remaining = inputEnd - input.bytePos;
  if (remaining < 0) return false;
  if (input.bytePos > 0x4000) {
    std::memmove(input.buffer, input.buffer + input.bytePos, size_t(remaining));
    input.bytePos = 0;
    inputEnd = remaining;
  }
  int32_t want = (BitReader::kBufferSize - inputEnd) & ~15;
  int got = want > 0 ? io->ReadPacked(input.buffer + inputEnd, want) : 0;
  if (got > want) got = -1;  // a pipe that overfills the buffer is broken
  if (got > 0) inputEnd += got;
  inputBorder = inputEnd - kRefillDistance;
  // Bytes behind the valid data read as zeros rather than stale input.
  std::memset(input.buffer + inputEnd, 0, BitReader::kMargin);
  return got >= 0;
}

void DecoderStream::WriteOutput(const uint8_t* data, uint32_t size) {
  if (writtenSize < outputLimit && size > 0) {
    int64_t room = outputLimit - writtenSize;
    io->WriteUnpacked(data, size_t(room < int64_t(size) ? room : int64_t(size)));
  }
  writtenSize += size;
}

void DecoderStream::WriteWindowArea(uint32_t start, uint32_t end) {
  if (start <= end) {
    WriteOutput(window + start, end - start);
  } else {
    WriteOutput(window + start, kWindowSize - start);
    WriteOutput(window, end);
  }
}

void DecoderStream::WriteFilterResult(const uint8_t* data, uint32_t size) {
  if (size > 0) io->WriteUnpacked(data, size);
  writtenSize += size;
}

}  // namespace vx
