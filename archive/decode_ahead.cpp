#include "archive/decode_ahead.h"

#include <atomic>
#include <cstring>

#include "decode/entry_decoder.h"
#include "decode/lz_format.h"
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
  };

  // With the lock held: frees the front record's room.
  void DropFirst() {
    used -= records[first].span;
    first = (first + 1) % kRecords;
    --count;
    forWorker.Signal();
  }
  // Waits for room for `size` bytes and a record behind the published ones;
  // false when the walk is to stop.
  bool Reserve(size_t size, Record& r) {
    MutexLock hold(lock);
    for (;;) {
      if (stop) return false;
      if (used == 0) head = 0;
      // Data that does not fit before the end of the ring starts at its
      // beginning; the bytes skipped are freed with it.
      const bool wraps = head + size > kRingSize;
      const size_t gap = wraps ? kRingSize - head : 0;
      if (used + gap + size <= kRingSize && count < kRecords) {
        r.headBefore = head;
        r.offset = wraps ? 0 : head;
        r.size = size;
        r.span = gap + size;
        head = r.offset + size;
        used += r.span;
        return true;
      }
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

  char name[kNameSize] = {};
  wchar wideName[kNameSize] = {};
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
  ArchiveReader reader;
  reader.quiet = true;
  reader.file.reportErrors = false;
  if (!reader.file.OpenExisting(name, wideName[0] ? wideName : nullptr) ||
      !reader.file.SeekQuiet(start, kFileBegin))
    return;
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
      if (!Reserve(static_cast<size_t>(e.unpackedSize), r)) break;
      io.Begin(ring + r.offset, e.unpackedSize, e.packedSize);
      if (reader.file.SeekQuiet(key.dataOffset, kFileBegin))
        decoder.Decode(e.unpackVersion, false, static_cast<int64_t>(e.unpackedSize));
      if (io.Clean(e)) {
        r.crc = io.Crc();
        pending = r;
        hasPending = true;
      } else {
        Unreserve(r);
      }
    }
    if (!hasPending) Passed(key.dataOffset + 1);
    reader.SkipToNextBlock();
  }
  // A result still waiting at the walk's end has no file entry after it in
  // this volume, unless the walk ended at one that continues it.
  if (hasPending && !continued && !stop.load()) Publish(pending);
}

void DecodeAhead::Run(void* shared) {
  Shared& s = *static_cast<Shared*>(shared);
  s.Walk();
  MutexLock hold(s.lock);
  s.ended = true;
  s.forMain.Signal();
}

DecodeAhead::~DecodeAhead() { Stop(); }

bool DecodeAhead::Start(ArchiveReader& reader) {
  Stop();
  if (reader.solid || reader.encryptedHeaders || !reader.file.IsOpen()) return false;
  Shared* shared = new Shared();
  shared->ring = static_cast<uint8_t*>(MemAlloc(kRingSize));
  // The file by the name it was opened with.
  CopyString(shared->name, reader.file.name, kNameSize);
  WideCopy(shared->wideName, reader.file.wideName);
  shared->start = reader.file.GetPosition();
  shared->settledBelow = shared->start;
  if (!shared->ring || !thread_.Start(Run, shared)) {
    MemFree(shared->ring);
    delete shared;
    return false;
  }
  shared_ = shared;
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
  MutexLock hold(s.lock);
  for (;;) {
    // Results of entries the driver passed over go.
    while (s.count > 0 && s.records[s.first].key.dataOffset < key.dataOffset) s.DropFirst();
    if (s.count > 0) {
      const Shared::Record& r = s.records[s.first];
      if (r.key.dataOffset != key.dataOffset) return false;
      if (!(r.key == key)) {
        s.DropFirst();
        return false;
      }
      out->data = s.ring + r.offset;
      out->size = r.size;
      out->crc = r.crc;
      ++taken_;
      return true;
    }
    if (s.ended || s.settledBelow > key.dataOffset) return false;
    s.handOver = true;
    s.forMain.Wait(s.lock);
  }
}

void DecodeAhead::Release() {
  Shared& s = *shared_;
  MutexLock hold(s.lock);
  s.DropFirst();
}

}  // namespace vx
