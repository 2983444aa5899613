/*
 * Allocates and zeroes the reader's buffer with its margin; a DecoderIo's default OutOfMemory
 * reports the memory error.
 */
#include "decode/bit_reader.h"

#include "platform/errors.h"

namespace vx {

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(MemAllocOrFail(kBufferSize + kMargin));
  std::memset(buffer, 0, kBufferSize + kMargin);
}

BitReader::~BitReader() { MemFree(buffer); }

void DecoderIo::OutOfMemory() { ReportMemoryError(); }

}  // namespace vx
