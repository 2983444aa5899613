// The packer's side of the filters: finds data that a standard filter makes
// more compressible, applies the forward transform (the exact inverse of the
// decoder's native filter), and produces the filter records that the LZ
// encoder places in front of each transformed block.
//
// Detected kinds:
//   - x86 executables and libraries (PE "MZ"/"PE\0\0", ELF for i386/x86-64):
//     call addresses (E8), or calls and jumps (E8 E9) when near jumps are
//     common, in blocks below the filter's 0x3C000-byte limit;
//   - uncompressed 24-bit bitmaps whose rows hold whole pixels: the RGB
//     predictor over whole rows per block;
//   - 8- and 16-bit PCM wave files: the audio predictor, one channel per
//     byte of a sample frame;
//   - other data of fixed-width records where a byte delta per column
//     lowers the byte entropy clearly.
//
// One FilterEncoder follows one packed stream: in a solid stream the
// decoder keeps the filter programs from entry to entry, so records of later
// entries refer to them by number instead of sending the bytecode again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_encoder.h"

namespace vx {

// One filtered block of an entry.
struct FilterBlock {
  int filter = 0;        // standard filter 1..7
  size_t start = 0;      // offset in the entry
  uint32_t length = 0;
  uint32_t r0 = 0, r1 = 0;  // parameters (row width, channels, ...)
};

// Forward transforms of the standard filters, in place. `offset` is the
// block's offset in its entry (the decoder's output offset for filters 1
// and 2). False when the block cannot be represented (it then stays
// unfiltered); on false the block is unchanged.
bool ForwardX86(uint8_t* block, uint32_t length, uint32_t offset, bool jumpsToo);
bool ForwardRgb(uint8_t* block, uint32_t length, uint32_t r0, uint32_t r1);
bool ForwardAudio(uint8_t* block, uint32_t length, uint32_t channels);
bool ForwardDelta(uint8_t* block, uint32_t length, uint32_t channels);

// The blocks a filter would help, found from the content of one entry.
std::vector<FilterBlock> DetectFilterBlocks(const uint8_t* data, size_t size);

class FilterEncoder {
 public:
  // Transforms `data` into `transformed` and fills `records` (positions in
  // `transformed`) for LzEncoder::EncodeLz. solid: the entry continues the
  // stream of the previous one (its programs stay known to the decoder).
  void Prepare(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& transformed,
               std::vector<LzFilterRecord>& records);
  // The same with blocks chosen by the caller (tests, or a packer that
  // knows better).
  void PrepareBlocks(const uint8_t* data, size_t size, bool solid, const std::vector<FilterBlock>& blocks,
                     std::vector<uint8_t>& transformed, std::vector<LzFilterRecord>& records);
  // Forgets the programs sent so far (the decoder's non-solid reset).
  void Reset();

 private:
  LzFilterRecord MakeRecord(const FilterBlock& block);

  int numbers_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // filter -> number in the stream
  std::vector<uint32_t> lastLengths_;                  // per number, as the decoder keeps them
  int defined_ = 0;
  int lastNumber_ = 0;
};

// One entry through the filters and the LZ encoder (BeginEntry, EncodeLz,
// EndEntry). useFilters = false codes the bytes as they are.
bool EncodeEntryWithFilters(LzEncoder& lz, FilterEncoder& filters, const uint8_t* data, size_t size,
                            bool solid, bool useFilters, std::vector<uint8_t>& out);

}  // namespace vx
