#include "archive/output_writer.h"

#include <cstring>
#include <new>

#include "platform/errors.h"

namespace vx {

bool FinishOutput(DiskFile& file, const OutputFinish& finish) {
  if (finish.truncate) file.TruncateHere();
  if (finish.hasModTime) sys::SetFileTimes(file.handle, nullptr, nullptr, &finish.modTime);
  // Where the permission bits of a Unix entry can be restored they say
  // everything the attributes would. Both are set through the open file
  // where the system can (never through a name, which a link could send
  // elsewhere); otherwise the attributes go by name after closing.
  const bool attributesSet =
      finish.unixMode ? file.SetUnixMode(finish.mode) : file.SetOpenAttributes(finish.attributes);
  if (!file.Close()) return false;
  if (!attributesSet) file.SetAttributesByName(finish.attributes);
  return true;
}

// The queue between the two threads: data blocks in a ring of bytes, and
// commands that say which file each block belongs to or that a file is
// complete. The main thread adds at the end, the writer takes from the
// front; everything below `lock` is guarded by it, except the ring's bytes,
// which belong to the main thread from their reservation until their command
// is queued, and to the writer from then until it frees them.
struct OutputWriter::Shared {
  // 2 MB in flight: enough to keep the writer busy across a run of small
  // files while the decoder fills the next ones, small enough to stay in
  // the processor's caches between the copy in and the write out.
  static constexpr size_t kRingSize = 2 << 20;
  static constexpr size_t kMaxBlock = kRingSize / 4;
  static constexpr uint32_t kCommands = 1024;
  static constexpr int kFiles = 64;
  // An idle writer is woken once this much work waits (or when the main
  // thread itself has to wait): work taken in batches costs a wake-up per
  // batch instead of one per small file, each of them a pair of system
  // calls and a trip through the scheduler.
  static constexpr uint32_t kWakeCommands = 32;
  static constexpr size_t kWakeBytes = kRingSize / 8;

  struct Command {
    DiskFile* file;
    size_t offset;  // of the data in the ring
    size_t size;    // of the data
    size_t span;    // ring bytes freed with it (the data and a gap before it)
    bool finish;
    OutputFinish info;
  };

  // With the lock held: work was queued; a writer that waits for it is
  // woken when the batch is full, or when the main thread must wait itself
  // (urgent).
  void Queued(bool urgent) {
    if (idle && count > 0 && (urgent || count >= kWakeCommands || used >= kWakeBytes)) {
      idle = false;
      work.Signal();
    }
  }
  // With the lock held: the main thread waits for the writer.
  void WaitForWriter() {
    Queued(true);
    mainWaiting = true;
    room.Wait(lock);
    mainWaiting = false;
  }

  Shared() {
    ring = static_cast<uint8_t*>(MemAllocOrFail(kRingSize));
    for (int i = 0; i < kFiles; ++i) freeFiles[i] = &files[i];
  }
  ~Shared() { MemFree(ring); }

  Mutex lock;
  Condition work;  // the writer waits for commands, a retry or the end
  Condition room;  // the main thread waits for room, a file, an idle writer or a failure
  uint8_t* ring = nullptr;
  size_t head = 0;  // where the next block goes
  size_t used = 0;  // ring bytes reserved and not yet freed
  Command commands[kCommands];
  uint32_t first = 0;
  uint32_t count = 0;
  bool busy = false;      // the writer is carrying out commands[first]
  bool idle = false;      // the writer waits for work
  bool mainWaiting = false;  // the main thread waits for the writer
  bool stopping = false;  // end once the queue is empty
  bool aborting = false;  // end now
  bool settling = false;  // the fatal path waits: a failure ends the writer
  // The writer stopped at commands[first]: a failed write or close.
  bool failed = false;
  bool retry = false;
  uint32_t error = 0;
  DiskFile files[kFiles];
  DiskFile* freeFiles[kFiles];
  int freeCount = kFiles;
};

OutputWriter::~OutputWriter() { Stop(); }

bool OutputWriter::Start() {
  if (shared_) return true;
  Shared* shared = new Shared();
  if (!thread_.Start(Run, shared)) {
    delete shared;
    return false;
  }
  shared_ = shared;
  SetFileWorker(Settle, this);
  return true;
}

void OutputWriter::Stop() {
  if (!shared_) return;
  Sync();
  Shared& s = *shared_;
  s.lock.Lock();
  s.stopping = true;
  s.work.Signal();
  s.lock.Unlock();
  thread_.Join();
  SetFileWorker(nullptr, this);
  delete shared_;
  shared_ = nullptr;
}

void OutputWriter::Settle(void* writer) {
  OutputWriter& self = *static_cast<OutputWriter*>(writer);
  Shared& s = *self.shared_;
  s.lock.Lock();
  s.settling = true;
  s.stopping = true;
  if (s.failed) s.aborting = true;
  s.work.Signal();
  s.lock.Unlock();
  self.thread_.Join();
}

void OutputWriter::Run(void* shared) {
  Shared& s = *static_cast<Shared*>(shared);
  s.lock.Lock();
  for (;;) {
    while (s.count == 0 && !s.stopping && !s.aborting) {
      s.idle = true;
      s.work.Wait(s.lock);
    }
    s.idle = false;
    if (s.aborting || s.count == 0) break;
    // The commands queued now are carried out without the lock (the main
    // thread only adds behind them) and given back in groups.
    const uint32_t batch = s.count;
    s.busy = true;
    s.lock.Unlock();
    uint32_t done = 0;
    uint32_t given = 0;
    size_t span = 0;
    bool failed = false;
    uint32_t error = 0;
    auto giveBack = [&] {
      s.used -= span;
      for (; given < done; ++given) {
        const Shared::Command& c = s.commands[s.first];
        if (c.finish) s.freeFiles[s.freeCount++] = c.file;
        s.first = (s.first + 1) % Shared::kCommands;
        --s.count;
      }
      span = 0;
      if (s.mainWaiting) s.room.Signal();
    };
    while (done < batch) {
      const Shared::Command& c = s.commands[(s.first + done - given) % Shared::kCommands];
      const bool ok = c.finish ? FinishOutput(*c.file, c.info)
                               : c.file->TryWrite(s.ring + c.offset, static_cast<int>(c.size));
      if (!ok) {
        failed = true;
        error = sys::LastErrorCode();
        break;
      }
      span += c.span;
      ++done;
      if (done - given >= Shared::kWakeCommands || span >= Shared::kWakeBytes) {
        s.lock.Lock();
        giveBack();
        s.lock.Unlock();
      }
    }
    s.lock.Lock();
    giveBack();
    s.busy = false;
    if (failed) {
      // The failed command stays first in the queue.
      if (s.settling) break;
      s.failed = true;
      s.error = error;
      s.room.Signal();
      while (!s.retry && !s.aborting) s.work.Wait(s.lock);
      if (s.aborting) break;
      s.retry = false;
    }
  }
  s.lock.Unlock();
}

void OutputWriter::ReportFailure() {
  Shared& s = *shared_;
  const Shared::Command& c = s.commands[s.first];
  const uint32_t error = s.error;
  DiskFile* file = c.file;
  const bool closing = c.finish;
  s.lock.Unlock();
  // The message and the question of the one-thread path, with the reason
  // the system gave the writer.
  sys::RestoreLastErrorCode(error);
  if (closing) ReportCloseError(file->name);
  if (!AskRetryWrite(file->name)) ReportWriteError(file->name);
  s.lock.Lock();
  s.failed = false;
  s.retry = true;
  s.work.Signal();
}

DiskFile* OutputWriter::TakeFile() {
  Shared& s = *shared_;
  MutexLock hold(s.lock);
  while (s.freeCount == 0) {
    if (s.failed) ReportFailure();
    else s.WaitForWriter();
  }
  DiskFile* file = s.freeFiles[--s.freeCount];
  file->reportErrors = true;
  file->allowDelete = true;
  return file;
}

void OutputWriter::Write(DiskFile* file, const uint8_t* data, size_t count) {
  Shared& s = *shared_;
  // Failures of the writer's work come back through ReportFailure.
  file->reportErrors = false;
  while (count > 0) {
    const size_t n = count < Shared::kMaxBlock ? count : Shared::kMaxBlock;
    MutexLock hold(s.lock);
    if (s.used == 0) s.head = 0;
    // A block that does not fit before the end of the ring starts at its
    // beginning; the bytes skipped are freed with it.
    bool wraps;
    size_t gap;
    for (;;) {
      wraps = s.head + n > Shared::kRingSize;
      gap = wraps ? Shared::kRingSize - s.head : 0;
      if (s.failed) ReportFailure();
      else if (s.used + gap + n <= Shared::kRingSize && s.count < Shared::kCommands) break;
      else s.WaitForWriter();
    }
    // The copy is made under the lock: the writer takes it only once per
    // group of commands.
    const size_t offset = wraps ? 0 : s.head;
    std::memcpy(s.ring + offset, data, n);
    s.head = offset + n;
    s.used += gap + n;
    s.commands[(s.first + s.count) % Shared::kCommands] = {file, offset, n, gap + n, false, {}};
    ++s.count;
    s.Queued(false);
    data += n;
    count -= n;
  }
}

void OutputWriter::Finish(DiskFile* file, const OutputFinish& finish) {
  Shared& s = *shared_;
  file->reportErrors = false;
  MutexLock hold(s.lock);
  for (;;) {
    if (s.failed) ReportFailure();
    else if (s.count < Shared::kCommands) break;
    else s.WaitForWriter();
  }
  s.commands[(s.first + s.count) % Shared::kCommands] = {file, 0, 0, 0, true, finish};
  ++s.count;
  s.Queued(false);
}

void OutputWriter::Release(DiskFile* file) {
  Sync();
  // As a file object going out of use does: a created file is deleted.
  file->reportErrors = true;
  if (file->IsOpen()) {
    if (file->created) file->DeleteCreated();
    if (file->IsOpen()) file->Close();
  }
  Shared& s = *shared_;
  MutexLock hold(s.lock);
  s.freeFiles[s.freeCount++] = file;
}

void OutputWriter::Sync() {
  if (!shared_) return;
  Shared& s = *shared_;
  MutexLock hold(s.lock);
  while (s.count > 0 || s.busy) {
    if (s.failed) ReportFailure();
    else s.WaitForWriter();
  }
}

}  // namespace vx
