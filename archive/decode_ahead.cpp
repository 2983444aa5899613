#include "archive/decode_ahead.h"

#include <atomic>
#include <cstring>

#include "decode/entry_decoder.h"
#include "decode/filter_machine.h"
#include "decode/lz_format.h"
#include "decode/ppm_model.h"
#include "platform/crc32.h"
#include "platform/errors.h"

namespace vx {

EntryKey EntryKey::Of(const ArchiveReader& reader) {
  const FileEntry& e = reader.fileEntry;
  EntryKey key;
  key.dataOffset = reader.nextBlockOffset - static_cast<int64_t>(e.packedSize);
  key.packedSize = e.packedSize;
  key.unpackedSize = e.unpackedSize;
  key.dataCrc = e.dataCrc;
  key.flags = e.flags;
  key.unpackVersion = e.unpackVersion;
  key.method = e.method;
  return key;
}

namespace {

// Whether the worker decodes the entry (its header read and checked).
bool Handles(const FileEntry& e) {
  return e.method != kMethodStored && IsLzUnpackVersion(e.unpackVersion) &&
         !(e.flags & (kFileEncrypted | kFileSolid)) && e.unpackedSize <= DecodeAhead::kMaxEntry;
}

// The worker's DecoderIo: packed bytes straight from its own file, output
// into the place reserved for it, with its CRC; no progress, no break check
// and nothing reported. Whatever goes wrong marks the entry failed.
class AheadIo final : public DecoderIo {
 public:
  AheadIo(DiskFile& file, const std::atomic<bool>& stop) : file_(file), stop_(stop) {}

  void Begin(uint8_t* output, uint64_t size, uint64_t packedSize) {
    output_ = output;
    room_ = size;
    written_ = 0;
    crc_ = 0xFFFFFFFFu;
    packedLeft_ = packedSize;
    failed_ = false;
  }
  // The entry decoded to exactly its size and CRC.
  bool Clean(const FileEntry& e) const { return !failed_ && written_ == e.unpackedSize && ~crc_ == e.dataCrc; }
  size_t Written() const { return static_cast<size_t>(written_); }
  uint32_t Crc() const { return crc_; }

  int ReadPacked(uint8_t* buffer, int count) override {
    if (stop_.load(std::memory_order_relaxed)) failed_ = true;
    if (failed_) return -1;
    const int n = uint64_t(count) > packedLeft_ ? static_cast<int>(packedLeft_) : count;
    const int got = n > 0 ? file_.Read(buffer, n) : 0;
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    packedLeft_ -= uint64_t(got);
    return got;
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    if (failed_ || count > room_ - written_) {
      failed_ = true;
      return;
    }
    std::memcpy(output_ + written_, data, count);
    crc_ = CrcUpdate(crc_, data, count);
    written_ += count;
  }
  void OutOfMemory() override { failed_ = true; }

 private:
  DiskFile& file_;
  const std::atomic<bool>& stop_;
  uint8_t* output_ = nullptr;
  uint64_t room_ = 0;
  uint64_t written_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  uint64_t packedLeft_ = 0;
  bool failed_ = false;
};

// Packed bytes of an entry decoded once more for the state it leaves (see
// DecodeAhead::Redecode): read from its archive, the output only checked
// against the entry's size and CRC.
class AgainIo final : public DecoderIo {
 public:
  AgainIo(DiskFile& file, uint64_t packedSize) : file_(file), packedLeft_(packedSize) {}

  bool Clean(const EntryKey& key) const { return !failed_ && written_ == key.unpackedSize && ~crc_ == key.dataCrc; }

  int ReadPacked(uint8_t* buffer, int count) override {
    if (failed_) return -1;
    const int n = uint64_t(count) > packedLeft_ ? static_cast<int>(packedLeft_) : count;
    const int got = n > 0 ? file_.Read(buffer, n) : 0;
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    packedLeft_ -= uint64_t(got);
    return got;
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    crc_ = CrcUpdate(crc_, data, count);
    written_ += count;
  }
  void OutOfMemory() override { failed_ = true; }

 private:
  DiskFile& file_;
  uint64_t packedLeft_;
  uint64_t written_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
  bool failed_ = false;
};

}  // namespace

// The results between the two threads: their data in a ring of bytes, their
// records in a queue in archive order. The worker reserves room for an
// entry, decodes into it without the lock and then publishes the record; the
// driver takes records from the front. Everything below `lock` is guarded
// by it, except the bytes of a reservation (the worker's until published,
// then the driver's until freed) and `stop`.
struct DecodeAhead::Shared {
  static constexpr uint32_t kRecords = 1024;

  struct Record {
    EntryKey key;
    size_t offset = 0;  // of the data in the ring
    size_t size = 0;
    size_t span = 0;  // ring bytes freed with it (the data and a gap before it)
    size_t headBefore = 0;  // where the ring's head stood before it was reserved
    uint32_t crc = 0;
    // What the entry left besides its data, for the driver's decoder to
    // adopt, behind one another from extraOffset: the window's bytes (when
    // they are not the data), and the filter memory written.
    size_t extraOffset = 0;
    size_t windowBytes = 0;
    bool windowIsData = true;
    uint32_t filterWork = 0;
    uint32_t filterGlobals = 0;
    bool usedModel = false;
  };

  // With the lock held: frees the front record's room.
  void DropFirst() {
    used -= records[first].span;
    first = (first + 1) % kRecords;
    --count;
    forWorker.Signal();
  }
  // Waits for room for `size` bytes and a record behind the published ones
  // (with `more`, `size` bytes more for the reservation `r` holds, from
  // r.extraOffset). False when the walk is to stop, or when there is no
  // room and no published result whose taking would make some (then
  // `stop` is not set, and the entry is left to the driver).
  bool Reserve(size_t size, Record& r, bool more = false) {
    MutexLock hold(lock);
    for (;;) {
      if (stop) return false;
      if (used == 0) head = 0;
      // Data that does not fit before the end of the ring starts at its
      // beginning; the bytes skipped are freed with it.
      const bool wraps = head + size > kRingSize;
      const size_t gap = wraps ? kRingSize - head : 0;
      if (used + gap + size <= kRingSize && (more || count < kRecords)) {
        const size_t offset = wraps ? 0 : head;
        if (more) {
          r.extraOffset = offset;
          r.span += gap + size;
        } else {
          r.headBefore = head;
          r.offset = offset;
          r.size = size;
          r.span = gap + size;
        }
        head = offset + size;
        used += gap + size;
        return true;
      }
      if (count == 0) return false;
      forWorker.Wait(lock);
    }
  }
  // Gives back the latest reservation, whose data will not be published.
  void Unreserve(const Record& r) {
    MutexLock hold(lock);
    head = r.headBefore;
    used -= r.span;
  }
  // With the lock held: no result will come for data below `offset`.
  void Pass(int64_t offset) {
    if (offset > settledBelow) settledBelow = offset;
    forMain.Signal();
  }
  void Publish(const Record& r) {
    MutexLock hold(lock);
    records[(first + count) % kRecords] = r;
    ++count;
    Pass(r.key.dataOffset + 1);
  }
  void Passed(int64_t offset) {
    MutexLock hold(lock);
    Pass(offset);
  }
  // The walk is at an entry it could decode, at `offset`: false when it is
  // to leave that one to the driver instead.
  bool Claim(int64_t offset) {
    MutexLock hold(lock);
    Pass(offset);
    if (!handOver) return true;
    handOver = false;
    return false;
  }
  void Walk();
  // Keeps what a result's entry left besides its data (Record); false when
  // there is no room for it.
  bool KeepState(const EntryDecoder& decoder, Record& r);

  ArchiveReader reader;  // its file a duplicate of the driver's
  int64_t start = 0;
  uint8_t* ring = nullptr;

  Mutex lock;
  Condition forWorker;  // room freed, or the stop
  Condition forMain;    // a result published, an entry passed or the walk's end
  size_t head = 0;  // where the next reservation goes
  size_t used = 0;  // ring bytes reserved and not yet freed
  Record records[kRecords];
  uint32_t first = 0;
  uint32_t count = 0;
  int64_t settledBelow = 0;  // the walk has passed every entry whose data starts below
  bool ended = false;       // the walk is over: nothing more will come
  // The driver had to wait for a result: the worker is the slower one, and
  // leaves the next entry it could decode to the driver.
  bool handOver = false;
  std::atomic<bool> stop{false};
};

void DecodeAhead::Shared::Walk() {
  reader.quiet = true;
  reader.file.reportErrors = false;
  if (!reader.file.SeekQuiet(start, kFileBegin)) return;
  AheadIo io(reader.file, stop);
  EntryDecoder decoder(&io);
  if (!decoder.Usable()) return;

  // The entry decoded last waits here until the next file entry shows that
  // it does not continue the decoder's state.
  Record pending;
  bool hasPending = false;
  bool continued = false;  // the next file entry continues the pending one
  while (!stop.load(std::memory_order_relaxed) && reader.ReadNextBlock() != 0 &&
         reader.currentType != kHeadEnd) {
    const FileEntry& e = reader.fileEntry;
    if (reader.currentType != kHeadFile || e.IsDirectory()) {
      reader.SkipToNextBlock();
      continue;
    }
    if (hasPending) {
      continued = (e.flags & kFileSolid) != 0;
      if (continued) break;
      Publish(pending);
      hasPending = false;
    }
    if (reader.headerCrc != e.headChecksum || (e.flags & (kFileSplitBefore | kFileSplitAfter))) break;
    const EntryKey key = EntryKey::Of(reader);
    if (Handles(e) && Claim(key.dataOffset)) {
      Record r;
      r.key = key;
      if (!Reserve(static_cast<size_t>(e.unpackedSize), r)) {
        if (stop) break;
      } else {
        io.Begin(ring + r.offset, e.unpackedSize, e.packedSize);
        if (reader.file.SeekQuiet(key.dataOffset, kFileBegin))
          decoder.Decode(e.unpackVersion, false, static_cast<int64_t>(e.unpackedSize));
        // Only a result that depended on nothing before its entry is the
        // driver's result too.
        if (io.Clean(e) && decoder.Trace().SelfContained() && KeepState(decoder, r)) {
          r.crc = io.Crc();
          pending = r;
          hasPending = true;
        } else {
          Unreserve(r);
        }
      }
    }
    if (!hasPending) Passed(key.dataOffset + 1);
    reader.SkipToNextBlock();
  }
  // A result still waiting at the walk's end has no file entry after it in
  // this volume, unless the walk ended at one that continues it.
  if (hasPending && !continued && !stop.load()) Publish(pending);
}

bool DecodeAhead::Shared::KeepState(const EntryDecoder& decoder, Record& r) {
  const EntryTrace& t = decoder.Trace();
  r.windowBytes = static_cast<size_t>(t.windowBytes);
  r.windowIsData = !t.WindowDiffers(r.size);
  r.filterWork = t.filterWork;
  r.filterGlobals = t.filterGlobals;
  r.usedModel = t.usedModel;
  const size_t image = r.windowIsData ? 0 : r.windowBytes;
  const size_t extra = image + r.filterWork + r.filterGlobals;
  if (extra == 0) return true;
  if (!Reserve(extra, r, true)) return false;
  uint8_t* out = ring + r.extraOffset;
  if (image) std::memcpy(out, decoder.Window(), image);
  const uint8_t* memory = decoder.FilterMemory();
  if (r.filterWork) std::memcpy(out + image, memory, r.filterWork);
  if (r.filterGlobals) std::memcpy(out + image + r.filterWork, memory + kVmGlobalAddress, r.filterGlobals);
  return true;
}

void DecodeAhead::Run(void* shared) {
  Shared& s = *static_cast<Shared*>(shared);
  s.Walk();
  MutexLock hold(s.lock);
  s.ended = true;
  s.forMain.Signal();
}

DecodeAhead::~DecodeAhead() {
  Stop();
  if (decoder_) decoder_->SetModelRestorer(nullptr);
  for (DiskFile*& f : files_) {
    delete f;
    f = nullptr;
  }
}

DiskFile* DecodeAhead::NewFile() {
  DiskFile** free = nullptr;
  for (DiskFile*& f : files_) {
    if (f && f != source_ && f != lastAdopted_.file && f != lastModel_.file) {
      delete f;
      f = nullptr;
    }
    if (!f && !free) free = &f;
  }
  // Only the two adopted entries' handles can be kept here (the caller has
  // let go of source_), so one of the three slots is free.
  if (!free) return nullptr;
  *free = new DiskFile();
  return *free;
}

bool DecodeAhead::Start(ArchiveReader& reader, EntryDecoder& decoder) {
  Stop();
  decoder_ = &decoder;
  decoder.SetModelRestorer(this);
  if (reader.solid || reader.encryptedHeaders || !reader.file.IsOpen()) return false;
  Shared* shared = new Shared();
  shared->ring = static_cast<uint8_t*>(MemAlloc(kRingSize));
  // The file the driver has open, never the one its name leads to now.
  source_ = nullptr;
  DiskFile* source = NewFile();
  if (source) source->reportErrors = false;
  shared->reader.file.reportErrors = false;
  shared->start = reader.file.GetPosition();
  shared->settledBelow = shared->start;
  if (!shared->ring || !source || !source->OpenDuplicate(reader.file) || !shared->reader.file.OpenDuplicate(reader.file) ||
      !thread_.Start(Run, shared)) {
    MemFree(shared->ring);
    delete shared;
    return false;
  }
  shared_ = shared;
  source_ = source;
  volumeCloseCount_ = reader.file.closeCount;
  SetFileWorker(Settle, this);
  return true;
}

void DecodeAhead::Settle(void* self) {
  DecodeAhead& ahead = *static_cast<DecodeAhead*>(self);
  Shared& s = *ahead.shared_;
  {
    MutexLock hold(s.lock);
    s.stop = true;
    s.forWorker.Signal();
  }
  ahead.thread_.Join();
}

void DecodeAhead::Stop() {
  if (!shared_) return;
  SetFileWorker(nullptr, this);
  Settle(this);
  MemFree(shared_->ring);
  delete shared_;
  shared_ = nullptr;
}

bool DecodeAhead::Take(const ArchiveReader& reader, const EntryKey& key, DecodedData* out) {
  if (!shared_) return false;
  // The worker walks one volume only.
  if (reader.file.closeCount != volumeCloseCount_) {
    Stop();
    return false;
  }
  Shared& s = *shared_;
  Shared::Record r;
  {
    MutexLock hold(s.lock);
    for (;;) {
      // Results of entries the driver passed over go.
      while (s.count > 0 && s.records[s.first].key.dataOffset < key.dataOffset) s.DropFirst();
      if (s.count > 0) {
        r = s.records[s.first];
        if (r.key.dataOffset != key.dataOffset) return false;
        if (!(r.key == key)) {
          s.DropFirst();
          return false;
        }
        break;
      }
      if (s.ended || s.settledBelow > key.dataOffset) return false;
      s.handOver = true;
      s.forMain.Wait(s.lock);
    }
  }
  // The record's bytes are the driver's until Release.
  out->data = s.ring + r.offset;
  out->size = r.size;
  out->crc = r.crc;
  const uint8_t* extra = s.ring + r.extraOffset;
  AdoptedEntry adopted;
  adopted.window = r.windowIsData ? out->data : extra;
  adopted.windowBytes = r.windowBytes;
  const size_t image = r.windowIsData ? 0 : r.windowBytes;
  adopted.filterWork = extra + image;
  adopted.filterWorkSize = r.filterWork;
  adopted.filterGlobals = extra + image + r.filterWork;
  adopted.filterGlobalsSize = r.filterGlobals;
  adopted.usedModel = r.usedModel;
  decoder_->Adopt(adopted);
  lastAdopted_ = {source_, key};
  if (r.usedModel) lastModel_ = lastAdopted_;
  ++taken_;
  return true;
}

void DecodeAhead::Release() {
  Shared& s = *shared_;
  MutexLock hold(s.lock);
  s.DropFirst();
}

bool DecodeAhead::Redecode(const Adopted& entry, EntryDecoder& decoder) {
  if (!entry.file || !entry.file->SeekQuiet(entry.key.dataOffset, kFileBegin)) return false;
  AgainIo io(*entry.file, entry.key.packedSize);
  decoder.DecodeWith(&io, entry.key.unpackVersion, false, static_cast<int64_t>(entry.key.unpackedSize));
  return io.Clean(entry.key);
}

bool DecodeAhead::RestoreModel(PpmModel& model) {
  if (!lastModel_.file) return false;
  // The entry's model, made again on a decoder of its own (the entry
  // depends on nothing before it), then handed over. The stale model's
  // heap goes first, so that two are not held at once.
  model.FreePpmMemory();
  AgainIo none(*lastModel_.file, 0);
  EntryDecoder again(&none);
  if (!again.Usable() || !Redecode(lastModel_, again)) return false;
  again.ExchangeModel(model);
  return true;
}

void DecodeAhead::BeforeSolidEntry() {
  if (decoder_ && decoder_->LastAdopted()) Redecode(lastAdopted_, *decoder_);
}

}  // namespace vx
