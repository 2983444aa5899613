// Decoding ahead: a worker thread that decodes the packed entries of a
// non-solid archive before the extraction driver reaches them, so that the
// two cores share the decoding of a run of files (the output writer then
// takes the system's file work off the driver too).
//
// The worker reads the archive through a duplicate of the driver's handle
// (its own position, positional reads): the file the driver checked, even
// when its name is given to another file meanwhile. It starts at the block
// where the driver's reader stands once it has checked the archive, and
// walks the blocks with a reader that reports nothing. Each entry it can
// handle it decodes into a bounded ring of finished results, with the
// data's CRC32: a file entry that is packed (not stored), neither encrypted
// nor continuing a solid stream, lies wholly in this volume, has at most
// kMaxEntry bytes and a header whose checksum holds. Other entries it
// passes over; a damaged header, the end of the volume, an entry that goes
// on in the next volume or Stop ends its walk.
//
// The worker is silent: it logs nothing, sets no exit code, asks nothing
// and calls no hook. Any failure (data that does not decode to its size and
// CRC, a window or PPMd heap that cannot be had, a read error, no room in
// the ring) only means that there is no result for that entry; only the
// small blocks of fixed size it needs besides (buffers, filter memory) are
// the memory error as they are everywhere. The driver takes a result when
// it matches the entry at hand exactly (data offset, sizes, flags, version,
// method, CRC) in the same volume; for everything else it decodes by itself
// as it does without the worker, so every message, exit code and CRC
// verdict is the one-thread path's, in the archive's order, and a result
// the driver does not need is dropped.
//
// Exactly the one-thread result: an entry that is not solid still starts
// from what the entries before it left (decode/entry_decoder.h: window
// bytes, a PPMd model, filter memory), and the worker has decoded other
// entries than the driver. So a result is published only when the entry's
// decoding used none of that (EntryTrace::SelfContained); any other entry
// is left to the driver, whose state is the one-thread state. To keep it
// so, a result taken brings along what its entry left: the window bytes
// and the filter memory it wrote are copied into the driver's decoder
// (Adopt). A PPMd model cannot be copied: a model an adopted entry used is
// made again, by decoding that entry once more, only when an entry the
// driver decodes goes on with it (RestoreModel); a solid entry after an
// adopted one has that one decoded again first (BeforeSolidEntry).
//
// The decoding shares itself out: when the driver has to wait for a result,
// the worker is the slower side, and it leaves the next entry it could
// decode to the driver, which decodes that one by itself meanwhile.
//
// One subtlety: an entry marked solid in an archive that is not continues
// the decoder state the entry before left. A result is therefore published
// only once the worker has seen that the next file entry does not continue
// it (or that there is none); otherwise it is thrown away and the walk ends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/reader.h"
#include "decode/entry_decoder.h"
#include "platform/thread.h"

namespace vx {

// What identifies an entry's data.
struct EntryKey {
  int64_t dataOffset = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint32_t dataCrc = 0;
  uint16_t flags = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;

  // The entry the reader has just read, whose data starts where
  // nextBlockOffset - packedSize says.
  static EntryKey Of(const ArchiveReader& reader);
  bool operator==(const EntryKey&) const = default;
};

// An entry's data, decoded and checked against its size and CRC.
struct DecodedData {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t crc = 0;  // the CRC register after the data (its complement is the CRC)
};

class DecodeAhead final : private ModelRestorer {
 public:
  static constexpr uint64_t kMaxEntry = 4 << 20;
  static constexpr size_t kRingSize = 16 << 20;

  DecodeAhead() = default;
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Starts the worker on the archive the reader has open and has checked,
  // from the block it stands at, for the driver that decodes with
  // `decoder`. False (and nothing started) for an archive it does not
  // handle (solid, encrypted headers), where the system runs one thread,
  // or when its memory or a duplicate of the archive's handle cannot be had.
  bool Start(ArchiveReader& reader, EntryDecoder& decoder);
  // Ends the walk and joins the worker; results not taken are dropped.
  void Stop();

  // The result for the entry `key` read by `reader`, waiting while the
  // worker is still on its way to it; false when there is none (then the
  // caller decodes by itself). A result taken is adopted by the driver's
  // decoder at once. The data stays valid until Release.
  bool Take(const ArchiveReader& reader, const EntryKey& key, DecodedData* out);
  void Release();
  // Before the driver decodes an entry marked solid: when the decoder's
  // last entry was adopted, that entry is decoded once more, so that the
  // solid one goes on from the whole state one thread would have.
  void BeforeSolidEntry();

  // Results taken since the object was made (for tests).
  uint64_t TakenCount() const { return taken_; }

 private:
  struct Shared;
  // An entry adopted by the driver's decoder, with the archive to decode
  // it from again (a duplicate handle, kept while it may be needed).
  struct Adopted {
    DiskFile* file = nullptr;  // one of files_
    EntryKey key;
  };
  static void Run(void* shared);
  static void Settle(void* self);
  bool RestoreModel(PpmModel& model) override;
  // Decodes `entry` once more with `decoder`, its output only checked.
  static bool Redecode(const Adopted& entry, EntryDecoder& decoder);

  Shared* shared_ = nullptr;
  Thread thread_;
  uint32_t volumeCloseCount_ = 0;  // the reader's volume the worker walks
  uint64_t taken_ = 0;
  EntryDecoder* decoder_ = nullptr;
  DiskFile* source_ = nullptr;  // the archive the worker walks
  Adopted lastAdopted_;  // the driver's last adopted entry
  Adopted lastModel_;    // and the last one that used a PPMd model
  // The duplicate handles: source_'s and those the two adopted entries still
  // refer to (of earlier volumes); at most three are needed at once.
  DiskFile* files_[3] = {};
  // A new handle in a free slot, after those nothing refers to are closed.
  DiskFile* NewFile();
};

}  // namespace vx
