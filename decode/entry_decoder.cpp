/*
 * Wraps one LzDecoder, built in memory from MemAllocOrFail, and forwards decoding, tracing and
 * state hand-over to it. Decode clears the adopted flag and sets the output limit before decoding.
 * Adopt copies a self-contained entry's window and filter memory in, and marks the model stale
 * when that entry used one.
 */
#include "decode/entry_decoder.h"

#include <cstring>
#include <new>

#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "platform/errors.h"

namespace vx {

bool EntryTrace::SelfContained() const {
  // Past one window's length copiedOlder is no longer exact, so such an entry never counts as
  // self-contained.
  return !copiedOlder && !continuedModel && !filterReadOlder && windowBytes <= kWindowSize;
}

EntryDecoder::EntryDecoder(DecoderIo* io)
    : lz_(new (MemAllocOrFail(sizeof(LzDecoder))) LzDecoder(io)) {}

EntryDecoder::~EntryDecoder() {
  lz_->~LzDecoder();
  MemFree(lz_);
}

bool EntryDecoder::Usable() const { return lz_->window != nullptr; }

void EntryDecoder::Decode(int unpackVersion, bool solid, int64_t unpackedSize) {
  lastAdopted_ = false;
  lz_->outputLimit = unpackedSize;
  lz_->DecodeMethod(unpackVersion, solid);
}

void EntryDecoder::DecodeWith(DecoderIo* io, int unpackVersion, bool solid, int64_t unpackedSize) {
  DecoderIo* own = lz_->io;
  lz_->io = io;
  Decode(unpackVersion, solid, unpackedSize);
  // Restores the decoder's own io, so later Decode calls write through it again.
  lz_->io = own;
}

const EntryTrace& EntryDecoder::Trace() const { return lz_->trace; }
const uint8_t* EntryDecoder::Window() const { return lz_->window; }
const uint8_t* EntryDecoder::FilterMemory() const { return lz_->filters->machine.memory; }

void EntryDecoder::Adopt(const AdoptedEntry& entry) {
  lastAdopted_ = true;
  if (entry.windowBytes) std::memcpy(lz_->window, entry.window, entry.windowBytes);
  if (entry.filterWorkSize || entry.filterGlobalsSize) {
    FilterMachine& machine = lz_->filters->machine;
    // The machine's memory exists only after a first filter, so it is allocated and zeroed before
    // the copy.
    machine.EnsureFilterMemory();
    if (entry.filterWorkSize) std::memcpy(machine.memory, entry.filterWork, entry.filterWorkSize);
    if (entry.filterGlobalsSize)
      std::memcpy(machine.memory + kVmGlobalAddress, entry.filterGlobals, entry.filterGlobalsSize);
  }
  if (entry.usedModel) lz_->modelStale = true;
}

bool EntryDecoder::ModelStale() const { return lz_->modelStale; }
void EntryDecoder::SetModelRestorer(ModelRestorer* restorer) { lz_->modelRestorer = restorer; }
void EntryDecoder::ExchangeModel(PpmModel& model) { lz_->ppm.Swap(model); }

}  // namespace vx
