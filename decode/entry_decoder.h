// The decoder as the archive layer uses it: one entry's packed data in, its
// bytes out, both through a DecoderIo. In a solid archive the state (window,
// tables, PPMd model, filters) carries on from one entry to the next.
//
// A non-solid entry keeps three things from the entries before it: the
// window's bytes (a copy may reach behind the entry's first byte, into
// what earlier entries left there), the PPMd model (a block that does not
// restart it goes on with it) and the filter machine's memory (a program
// may read what an earlier run left). The decoder records whether an entry
// used any of them (EntryTrace): one that did not decodes to the same bytes
// whatever came before, so another decoder may decode it, and this one can
// take over the state it left (Adopt).
#pragma once
#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"

namespace vx {

class LzDecoder;
class PpmModel;

// What decoding the last entry took from the state the entries before it
// left, and what it left behind.
struct EntryTrace {
  // A copy read window bytes that the entry had not written (from behind
  // its first byte). Exact while the entry stays within one window's
  // length (windowBytes), and then counted from the window's position 0,
  // where every entry that is not solid starts.
  bool copiedOlder = false;
  bool continuedModel = false;   // a PPMd block went on with a model from before the entry
  bool usedModel = false;        // a PPMd block started or went on with a model
  bool filterReadOlder = false;  // a filter run may have read machine memory the entry had not written
  uint64_t windowBytes = 0;      // bytes decoded into the window, from position 0
  // The filter machine's memory the entry's filter runs wrote: [0,
  // filterWork) and the global area's first filterGlobals bytes.
  uint32_t filterWork = 0;
  uint32_t filterGlobals = 0;

  // The entry's bytes, and everything it left for later entries, depend
  // on its packed data alone.
  bool SelfContained() const;
  // The window's [0, windowBytes) holds other bytes than the output.
  bool WindowDiffers(uint64_t outputSize) const {
    return windowBytes != outputSize || filterWork != 0 || filterGlobals != 0;
  }
};

// The state a self-contained entry decoded by another decoder left (see
// EntryTrace): its window bytes, the filter memory it wrote, and whether
// it used a PPMd model (which cannot be handed over: see ModelRestorer).
struct AdoptedEntry {
  const uint8_t* window = nullptr;
  size_t windowBytes = 0;
  const uint8_t* filterWork = nullptr;
  uint32_t filterWorkSize = 0;
  const uint8_t* filterGlobals = nullptr;
  uint32_t filterGlobalsSize = 0;
  bool usedModel = false;
};

// Supplies the PPMd model that an adopted entry left, when a later entry
// decoded here goes on with it: by decoding that entry once more and
// handing its model over (EntryDecoder::ExchangeModel). False when it
// cannot (then the model stays as it is, and the entry fails as damaged
// data would).
class ModelRestorer {
 public:
  virtual bool RestoreModel(PpmModel& model) = 0;

 protected:
  ~ModelRestorer() = default;
};

class EntryDecoder {
 public:
  // The window failing is the io's OutOfMemory (by default the memory
  // error); a decoder left without one is not Usable.
  explicit EntryDecoder(DecoderIo* io);
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // Decodes an entry of `unpackedSize` bytes written with `unpackVersion`;
  // a solid one continues from the state the entry before left.
  void Decode(int unpackVersion, bool solid, int64_t unpackedSize);
  // The same through another io, for once (an entry decoded again only for
  // the state it leaves).
  void DecodeWith(DecoderIo* io, int unpackVersion, bool solid, int64_t unpackedSize);
  bool Usable() const;

  // What the last Decode took from before its entry and left behind.
  const EntryTrace& Trace() const;
  // The window and the filter machine's memory (null before the first
  // filter), as the last entry left them.
  const uint8_t* Window() const;
  const uint8_t* FilterMemory() const;

  // Takes over the state a self-contained entry left when another decoder
  // decoded it, as if this one had: its window bytes from position 0 and
  // the filter memory it wrote. A model it used is restored through the
  // restorer once an entry decoded here goes on with it.
  void Adopt(const AdoptedEntry& entry);
  // Whether the last entry was adopted rather than decoded here (a solid
  // entry cannot go on from an adopted one: it needs that entry decoded).
  bool LastAdopted() const { return lastAdopted_; }
  // Whether the model is not the one the entries so far left.
  bool ModelStale() const;
  void SetModelRestorer(ModelRestorer* restorer);
  // Swaps this decoder's PPMd model with `model`.
  void ExchangeModel(PpmModel& model);

 private:
  LzDecoder* lz_;
  bool lastAdopted_ = false;
};

}  // namespace vx
