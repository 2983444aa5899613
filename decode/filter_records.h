// Filter records of the packed stream: the cache of programs that records
// refer to by number, the pending filters waiting for their block, and the
// flush of the window that interleaves filtered blocks with plain output.
//
// A pending filter refers to the commands of its cached program; both lists
// are dropped together (ResetFilters), so the reference never outlives them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/decoder_stream.h"
#include "decode/filter_machine.h"

namespace vx {

class PpmModel;

struct FilterEntry {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  uint32_t useCount = 0;
  bool skipOnePass = false;
  FilterProgram program;
};

class FilterState {
 public:
  FilterState();
  ~FilterState();

  // Symbol 257 of an LZ block (the record from the stream's input) /
  // escape command 3 of a PPMd block (the record decoded by the model).
  bool ReadFilterRecordLz(DecoderStream& stream);
  bool ReadFilterRecordPpm(DecoderStream& stream, PpmModel& ppm);
  bool AddFilterRecord(DecoderStream& stream, uint8_t first, const uint8_t* body, uint32_t length);
  void ResetFilters();
  bool HasPending() const;
  // FlushWindow of the decoder while filters are pending.
  void FlushWithFilters(DecoderStream& stream);

  std::vector<std::unique_ptr<FilterEntry>> programCache;
  std::vector<std::unique_ptr<FilterEntry>> pendingFilters;  // null = empty slot
  std::vector<uint32_t> lastLengths;
  uint32_t lastFilterNumber = 0;
  FilterMachine machine;
  // Reads record bodies: at most their first 32,768 bytes are kept; fields
  // that lie beyond them read as zero bits.
  BitReader bodyReader;
};

}  // namespace vx
