// What the LZ decoder shares with the filter records and the PPMd model:
// the window with its decode and flush positions, the input buffer with
// its refill, and the output to the DecoderIo with the entry's size limit.
// The LZ decoder is one (it adds its tables and distances); the filters
// read records from the input and flush the window through it, the PPMd
// model takes its bytes from the input.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"

namespace vx {

struct DecoderStream {
  explicit DecoderStream(DecoderIo* io);  // io->OutOfMemory when the window fails
  ~DecoderStream();
  DecoderStream(const DecoderStream&) = delete;
  DecoderStream& operator=(const DecoderStream&) = delete;

  // Moves the unread input to the buffer's front when it lies far in, and
  // reads more behind it; false on a read error or when the read position
  // has passed the valid bytes.
  bool FillInput();
  // Capped output of window bytes (WriteOutput) and the whole area form.
  void WriteOutput(const uint8_t* data, uint32_t size);
  void WriteWindowArea(uint32_t start, uint32_t end);
  // Uncapped output of a filter result.
  void WriteFilterResult(const uint8_t* data, uint32_t size);

  DecoderIo* io;
  BitReader input;
  int32_t inputEnd = 0;     // valid bytes in input.buffer
  int32_t inputBorder = 0;  // refill once input.bytePos is past it
  uint8_t* window = nullptr;  // kWindowSize bytes, zeroed at first
  uint32_t decodePos = 0;
  uint32_t flushPos = 0;
  int64_t outputLimit = 0;
  int64_t writtenSize = 0;
};

}  // namespace vx
