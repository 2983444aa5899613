// The file object and the registry of open files; the system calls are in
// the backend (sys::).
#include "platform/diskfile.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"
#include "platform/thread.h"
#include "platform/timestamp.h"

namespace vx {

namespace {

constexpr int kRegistrySlots = 256;
constexpr int kStreamRetryBytes = 20000;

// Files are opened on the main thread and may be closed by the output
// writer's thread: the slots are taken and given back under a lock.
struct OpenFileRegistry {
  DiskFile* slots[kRegistrySlots] = {};
  int closingAll = 0;  // non-zero while CloseAllOpenFiles runs
  Mutex lock;
  // Work other threads do on registered files; settled before the files
  // are closed (see SetFileWorker).
  struct Worker {
    void (*settle)(void*) = nullptr;
    void* worker = nullptr;
  };
  Worker workers[2];
};

OpenFileRegistry& Registry() {
  static OpenFileRegistry registry;
  return registry;
}

void Register(DiskFile* file) {
  MutexLock hold(Registry().lock);
  for (DiskFile*& slot : Registry().slots)
    if (!slot) {
      slot = file;
      return;
    }
  // All slots taken: the file works, but the fatal path will not see it.
}

void Unregister(DiskFile* file) {
  MutexLock hold(Registry().lock);
  for (DiskFile*& slot : Registry().slots)
    if (slot == file) {
      slot = nullptr;
      return;
    }
}

#if VX_WRITE_FAULTS
// The write-fault injector (sys::SetWriteFaultForTests), in the copy of
// this file that the test programs link; shipped programs write directly.
// Remaining bytes before the injected write failure; negative = none.
int64_t writeFaultBudget = -1;

bool WriteOnce(DiskFile::Handle h, const void* buffer, int count, int* written) {
  if (writeFaultBudget < 0) return sys::WriteFile(h, buffer, count, written);
  int allowed = writeFaultBudget < count ? static_cast<int>(writeFaultBudget) : count;
  int done = 0;
  bool ok = allowed == 0 || sys::WriteFile(h, buffer, allowed, &done);
  writeFaultBudget -= done;
  *written = done;
  if (ok && allowed == count) return true;
  writeFaultBudget = -1;  // one failure, as a disk that got some room back
  return false;
}
#else
inline bool WriteOnce(DiskFile::Handle h, const void* buffer, int count, int* written) {
  return sys::WriteFile(h, buffer, count, written);
}
#endif

}  // namespace

#if VX_WRITE_FAULTS
namespace sys {
void SetWriteFaultForTests(int64_t bytesBeforeFault) { writeFaultBudget = bytesBeforeFault; }
}  // namespace sys
#endif

DiskFile::DiskFile() = default;

DiskFile::~DiskFile() {
  if (IsOpen()) {
    if (created) DeleteCreated();
    else Close();
  }
  // A created file whose deletion was refused stays open no longer.
  if (IsOpen()) Close();
  MemFree(aheadBuffer_);
}

// Forgets the buffered bytes, leaving the system's position where the
// reader stands.
void DiskFile::DropReadAhead() {
  if (aheadValid_ && aheadUsed_ < aheadFilled_ && IsOpen()) SeekSystem(aheadBase_ + aheadUsed_, kFileBegin);
  aheadValid_ = false;
  aheadFilled_ = aheadUsed_ = 0;
}

bool DiskFile::SeekSystem(int64_t offset, int origin) {
  if (!positional_) return sys::SeekFile(handle, offset, origin);
  int64_t base = origin == kFileCurrent ? position_ : origin == kFileEnd ? sys::FileSize(handle) : 0;
  if (base < 0 || base + offset < 0) return false;
  position_ = base + offset;
  return true;
}

int64_t DiskFile::TellSystem() { return positional_ ? position_ : sys::TellFile(handle); }

void DiskFile::StoreNames(const char* ansi, const wchar* wide) {
  // Every open comes here: the file starts with nothing read ahead, and
  // only a duplicate reads at a position of its own.
  knownRegular = false;
  positional_ = false;
  position_ = 0;
  aheadValid_ = false;
  aheadFilled_ = aheadUsed_ = 0;
  if (wide) {
    WideCopyN(wideName, wide, kNameSize);
    wideName[kNameSize - 1] = 0;
  } else {
    wideName[0] = 0;
  }
  if (ansi) CopyString(name, ansi, kNameSize);
  else if (!wide || !WideToAnsi(wide, name, kNameSize)) name[0] = 0;
}

bool DiskFile::OpenExisting(const char* ansi, const wchar* wide, bool forWriting, bool sharedWrite) {
  created = false;
  Handle h = sys::OpenFile(ansi, wide, forWriting, sharedWrite);
  if (h == kInvalidHandle) return false;
  handle = h;
  StoreNames(ansi, wide);
  Register(this);
  return true;
}

bool DiskFile::OpenDuplicate(DiskFile& other) {
  created = false;
  if (!other.IsOpen()) return false;
  const int64_t at = other.GetPosition();
  Handle h = sys::DuplicateFile(other.handle);
  if (h == kInvalidHandle || at < 0) {
    if (h != kInvalidHandle) sys::CloseFile(h);
    return false;
  }
  handle = h;
  StoreNames(other.name, other.wideName[0] ? other.wideName : nullptr);
  positional_ = true;
  position_ = at;
  Register(this);
  return true;
}

bool DiskFile::OpenOrReport(const char* ansi, const wchar* wide) {
  if (OpenExisting(ansi, wide, false, false)) return true;
  char shown[kNameSize];
  if (ansi) CopyString(shown, ansi, kNameSize);
  else if (!wide || !WideToAnsi(wide, shown, kNameSize)) shown[0] = 0;
  ReportOpenError(shown);
  return false;
}

bool DiskFile::CreateAlways(const char* ansi, const wchar* wide) {
  Handle h = sys::CreateFile(ansi, wide);
  handle = h;
  created = true;
  StoreNames(ansi, wide);
  if (h == kInvalidHandle) return false;
  Register(this);
  return true;
}

bool DiskFile::CreateNew(const char* ansi, const wchar* wide) {
  Handle h = sys::CreateNewFile(ansi, wide);
  if (h == kInvalidHandle) return false;
  handle = h;
  created = true;
  StoreNames(ansi, wide);
  Register(this);
  return true;
}

void DiskFile::AdoptCreated(Handle h, const char* ansi, const wchar* wide) {
  handle = h;
  created = true;
  StoreNames(ansi, wide);
  Register(this);
}

bool DiskFile::CreateOrReport(const char* ansi, const wchar* wide) {
  if (CreateAlways(ansi, wide)) return true;
  SetExitCode(kExitCreate);
  ReportCreateError(name);
  return false;
}

int DiskFile::ReadRaw(void* buffer, int count) {
  if (positional_) {
    const int n = sys::ReadFileAt(handle, buffer, count, position_);
    if (n > 0) position_ += n;
    return n;
  }
  int n = sys::ReadFile(handle, buffer, count);
  if (n < 0 && count > kStreamRetryBytes && IsStreamDevice())
    n = sys::ReadFile(handle, buffer, kStreamRetryBytes);
  return n;
}

int DiskFile::Read(void* buffer, int count) {
  if (!readAhead || count <= 0) {
    int n = ReadRaw(buffer, count);
    if (n < 0 && reportErrors) ReportReadError(name);
    return n;
  }
  if (!aheadValid_) {
    const int64_t at = TellSystem();
    if (at >= 0) {
      aheadBase_ = at;
      aheadFilled_ = aheadUsed_ = 0;
      aheadValid_ = true;
    }
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int total = aheadFilled_ - aheadUsed_ < count ? aheadFilled_ - aheadUsed_ : count;
  if (total > 0) {
    std::memcpy(out, aheadBuffer_ + aheadUsed_, size_t(total));
    aheadUsed_ += total;
  }
  const int rest = count - total;
  if (rest == 0) return total;
  // A large rest goes straight to the caller; a small one fills the buffer
  // first, with what follows it.
  int n;
  if (rest >= kReadAheadSize / 4 || !aheadValid_) {
    n = ReadRaw(out + total, rest);
    if (aheadValid_ && n > 0) {
      aheadBase_ += aheadFilled_ + n;
      aheadFilled_ = aheadUsed_ = 0;
    }
  } else {
    if (!aheadBuffer_) aheadBuffer_ = static_cast<uint8_t*>(MemAllocOrFail(kReadAheadSize));
    aheadBase_ += aheadFilled_;
    aheadFilled_ = aheadUsed_ = 0;
    n = ReadRaw(aheadBuffer_, kReadAheadSize);
    if (n > 0) {
      aheadFilled_ = n;
      n = n < rest ? n : rest;
      std::memcpy(out + total, aheadBuffer_, size_t(n));
      aheadUsed_ = n;
    }
  }
  if (n < 0) {
    aheadValid_ = false;
    aheadFilled_ = aheadUsed_ = 0;
    if (reportErrors) ReportReadError(name);
    return -1;
  }
  return total + n;
}

uint8_t DiskFile::ReadByte() {
  uint8_t b = 0;
  Read(&b, 1);
  return b;
}

void DiskFile::Write(const void* buffer, int count) {
  while (!TryWrite(buffer, count)) {
    if (!reportErrors) return;
    if (!AskRetryWrite(name)) ReportWriteError(name);
  }
}

bool DiskFile::TryWrite(const void* buffer, int count) {
  if (count == 0) return true;
  DropReadAhead();
  int written = 0;
  if (WriteOnce(handle, buffer, count, &written)) return true;
  // A partial write is undone so that a retry lands the whole buffer once.
  if (written > 0 && written < count) {
    const uint32_t error = sys::LastErrorCode();
    SeekSystem(-int64_t(written), kFileCurrent);
    sys::RestoreLastErrorCode(error);
  }
  return false;
}

bool DiskFile::SeekQuiet(int64_t offset, int origin) {
  if (!IsOpen()) return true;
  if (offset < 0 && origin != kFileBegin) {
    if (origin == kFileCurrent) offset += GetPosition();
    else offset += GetSize();
    origin = kFileBegin;
  }
  if (aheadValid_) {
    if (origin == kFileCurrent) {
      offset += aheadBase_ + aheadUsed_;
      origin = kFileBegin;
    }
    // A place within the buffered bytes (or right behind them) needs no
    // system call.
    if (origin == kFileBegin && offset >= aheadBase_ && offset <= aheadBase_ + aheadFilled_) {
      aheadUsed_ = static_cast<int>(offset - aheadBase_);
      return true;
    }
    aheadValid_ = false;
    aheadFilled_ = aheadUsed_ = 0;
  }
  return SeekSystem(offset, origin);
}

void DiskFile::Seek(int64_t offset, int origin) {
  if (!SeekQuiet(offset, origin) && reportErrors) ReportSeekError(name);
}

int64_t DiskFile::GetPosition() {
  if (aheadValid_) return aheadBase_ + aheadUsed_;
  int64_t position = TellSystem();
  if (position < 0 && reportErrors) ReportSeekError(name);
  return position;
}

int64_t DiskFile::GetSize() {
  PositionGuard guard(*this);
  Seek(0, kFileEnd);
  return GetPosition();
}

bool DiskFile::TruncateHere() {
  DropReadAhead();
  return sys::TruncateFile(handle);
}

void DiskFile::ReserveSize(int64_t size) {
  if (SeekQuiet(size, kFileBegin)) {
    TruncateHere();
    Seek(0, kFileBegin);
  }
}

bool DiskFile::ReserveAhead(int64_t size) { return IsOpen() && sys::ReserveFile(handle, size); }

bool DiskFile::SetTimes(const TimeStamp* modified, const TimeStamp* createdTime,
                        const TimeStamp* accessed) {
  uint64_t m = 0, c = 0, a = 0;
  bool hasM = modified && modified->year != 0;
  bool hasC = createdTime && createdTime->year != 0;
  bool hasA = accessed && accessed->year != 0;
  if (hasM) m = ToFileTime(*modified);
  if (hasC) c = ToFileTime(*createdTime);
  if (hasA) a = ToFileTime(*accessed);
  return sys::SetFileTimes(handle, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
}

bool DiskFile::SetAttributesByName(uint32_t attributes) {
  return SetAttributes(name, wideName, attributes);
}

bool DiskFile::SetUnixMode(uint32_t mode) { return IsOpen() && sys::SetFileUnixMode(handle, mode); }

bool DiskFile::SetOpenAttributes(uint32_t attributes) {
  return IsOpen() && sys::SetFileAttributesOpen(handle, attributes);
}

bool DiskFile::IsStreamDevice() { return IsOpen() && !knownRegular && sys::IsCharOrPipe(handle); }

bool DiskFile::Close() {
  bool ok = true;
  aheadValid_ = false;
  aheadFilled_ = aheadUsed_ = 0;
  if (IsOpen()) {
    ok = sys::CloseFile(handle);
    if (ok || Registry().closingAll == 0) Unregister(this);
    handle = kInvalidHandle;
    if (!ok && reportErrors) ReportCloseError(name);
  }
  ++closeCount;
  return ok;
}

bool DiskFile::DeleteCreated() {
  if (!allowDelete) return false;
  if (IsOpen()) Close();
  return DeleteByName(name, wideName);
}

void SetFileWorker(void (*settle)(void* worker), void* worker) {
  OpenFileRegistry& r = Registry();
  MutexLock hold(r.lock);
  for (OpenFileRegistry::Worker& w : r.workers)
    if (w.worker == worker) w = {};
  if (!settle) return;
  for (OpenFileRegistry::Worker& w : r.workers)
    if (!w.settle) {
      w = {settle, worker};
      return;
    }
}

bool CloseAllOpenFiles() {
  OpenFileRegistry& r = Registry();
  // The other threads' work ends first: each finishes what it was given
  // and leaves the files it has not finished open, which are then deleted
  // here like every other unfinished output.
  for (OpenFileRegistry::Worker& w : r.workers) {
    const OpenFileRegistry::Worker settling = w;
    w = {};
    if (settling.settle) settling.settle(settling.worker);
  }
  ++r.closingAll;
  bool result = true;
  for (DiskFile*& slot : r.slots) {
    DiskFile* file = slot;
    if (!file) continue;
    file->reportErrors = false;
    bool done = file->created ? file->DeleteCreated() : file->Close();
    if (done) slot = nullptr;
    else result = false;
  }
  --r.closingAll;
  return result;
}

PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.GetPosition()), closeCount_(file.closeCount) {}

PositionGuard::~PositionGuard() {
  if (file_.closeCount == closeCount_) file_.Seek(position_, kFileBegin);
}

}  // namespace vx
