// Filter records of the packed stream: the cache of programs that records
// refer to by number, the pending filters waiting for their block, and the
// flush of the window that interleaves filtered blocks with plain output.
//
// A pending filter refers to the commands and the static data of its cached
// program; both lists are dropped together (ResetFilters), so the references
// never outlive them.
//
// The pending list costs constant time per record however long it grows: a
// record appends its filter, an emptied slot stays where it is, and the list
// is closed up only once its empty slots outnumber its filters twice (see
// PendingSlot for why an empty slot may still count): each slot a flush
// looks at, and each one moved, is paid for by a record or a filter run. A pending filter holds
// no more than the machine reads of it: its global data is cut at the
// machine's global area, and the zero bytes of a data field that reaches
// beyond the record's body are counted, not stored.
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
  // Read through FilterState::SkipsOnePass: a flush clears the flag of
  // every filter there is, which is done by moving skipsClearedBefore.
  bool skipOnePass = false;
  uint64_t recordNumber = 0;  // FilterState::recordsAdded when it was recorded
  FilterProgram program;
};

// A slot of the pending list. The list's order and its empty slots are as if
// it were closed up at every record: a filter that runs chains to the next
// slot only when that holds a filter, so an empty slot between two filters
// matters until the next record closes the list up. Here a slot emptied
// before the last record (emptiedAfter < recordsAdded) is taken as gone.
struct PendingSlot {
  std::unique_ptr<FilterEntry> filter;  // null: empty
  uint64_t emptiedAfter = 0;            // recordsAdded when it was emptied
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
  bool HasPending() const { return pendingCount != 0; }
  // FlushWindow of the decoder while filters are pending.
  void FlushWithFilters(DecoderStream& stream);
  bool SkipsOnePass(const FilterEntry& f) const {
    return f.skipOnePass && f.recordNumber >= skipsClearedBefore;
  }
  // The n-th pending filter in list order (null beyond the last).
  const FilterEntry* Pending(size_t n) const;

  std::vector<std::unique_ptr<FilterEntry>> programCache;
  std::vector<PendingSlot> pendingFilters;
  size_t pendingStart = 0;  // the slots before it are empty
  size_t pendingCount = 0;  // filters in the list
  uint64_t recordsAdded = 0;
  uint64_t skipsClearedBefore = 0;  // filters recorded before it skip no pass
  // Slots looked at by flushes and moved when the list is closed up: the
  // work the list costs, which stays in proportion to the records.
  uint64_t slotSteps = 0;
  // The last flush stopped at an incomplete block before anything ran or a
  // skip flag went: while the window stands still, another flush would do
  // the same (the records since lie behind that block).
  bool heldQuiet = false;
  uint32_t heldDecodePos = 0, heldFlushPos = 0;
  std::vector<uint32_t> lastLengths;
  uint32_t lastFilterNumber = 0;
  FilterMachine machine;
  // Reads record bodies: at most their first 32,768 bytes are kept; fields
  // that lie beyond them read as zero bits.
  BitReader bodyReader;

 private:
  // Closes up the list: drops the slots that are taken as gone and keeps
  // one empty slot for each run of those that still count.
  void ClosePendingList();
  size_t PendingHoles() const { return pendingFilters.size() - pendingStart - pendingCount; }
  void EmptySlot(size_t i);
};

}  // namespace vx
