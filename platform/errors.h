// Error reporting, exit codes and memory: one error policy for the system.
// Problems are logged through the hooks and leave an exit code behind; fatal
// ones close and clean every open file and end the process (Fail).
#pragma once
#include <cstring>
#include <new>

#include "platform/base.h"

namespace vx {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitWarning = 1,
  kExitFatal = 2,
  kExitDamaged = 3,
  kExitWrite = 5,
  kExitOpen = 6,
  kExitMemory = 8,
  kExitCreate = 9,
  kExitUserBreak = 255,
};

struct ErrorReporter {
  int exitCode = 0;
  int errorCount = 0;
};

// The one process-wide reporter.
ErrorReporter& Reporter();

// Records a code by precedence: 1 and 255 only replace 0; 2 only replaces 0
// and 1; any other code always replaces. Counts every call.
void SetExitCode(int code);
void ResetReporter();

// Records the code, closes all registered files (deleting created ones),
// lets the front-end finish (AppShutdown) and ends the process with `code`.
[[noreturn]] void Fail(int code);

[[noreturn]] void ReportMemoryError();
// Makes a failed operator new (the standard containers') the memory error
// too, for programs that keep the C++ library's allocation (the modules
// replace operator new instead).
void RouteAllocationFailures();
[[noreturn]] void ReportCloseError(const char* name);
[[noreturn]] void ReportReadError(const char* name);
[[noreturn]] void ReportWriteError(const char* name);
[[noreturn]] void ReportSeekError(const char* name);
void ReportOpenError(const char* name);
void ReportCreateError(const char* name);

// Formats "Write error in the file %s..." and asks the front-end
// (PromptRetryWrite); true = retry.
bool AskRetryWrite(const char* name);

// Called often by long work: after the first 100 ms, a non-zero run state
// ends the process with 255; otherwise one window message is dispatched.
void CheckUserBreak();

// Logs a message of the string table with printf-style arguments through
// LogError (nothing when the text is empty or a cancel is pending).
void LogMessage(int id, ...);

// Ends the process at once with the code (no cleanup); the platform's exit.
[[noreturn]] void ExitProcessNow(int code);

// Memory on the process heap. Failures return null; callers that allocate
// input-dependent or large blocks test and call ReportMemoryError.
void* MemAlloc(size_t size);
// A block that reads as zeros; large ones come as fresh pages from the
// system, which are not touched until used.
void* MemAllocZeroed(size_t size);
void* MemRealloc(void* block, size_t size);
void MemFree(void* block);
// A large zeroed block that is read all over at random (a model's memory):
// where the system offers large pages for it, it gets them, which saves
// most of the address translation misses such reads otherwise cost. Freed
// with MemFreeLarge and the same size.
void* MemAllocLarge(size_t size);
void MemFreeLarge(void* block, size_t size);

// Allocates or ends the process with the memory error.
inline void* MemAllocOrFail(size_t size) {
  void* p = MemAlloc(size ? size : 1);
  if (!p) ReportMemoryError();
  return p;
}

// The growable array: items, count, capacity on the process heap. Elements
// are trivially copyable (bytes, wide characters, integers, plain records).
template <typename T>
class GrowArray {
 public:
  GrowArray() = default;
  explicit GrowArray(size_t n) {
    if (n > 0) {
      if (n > kMaxItems) ReportMemoryError();
      items_ = static_cast<T*>(MemAlloc(n * sizeof(T)));
      if (!items_) ReportMemoryError();
    }
    count_ = capacity_ = n;
  }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  GrowArray(GrowArray&& o) noexcept : items_(o.items_), count_(o.count_), capacity_(o.capacity_) {
    o.items_ = nullptr;
    o.count_ = o.capacity_ = 0;
  }
  GrowArray& operator=(GrowArray&& o) noexcept {
    if (this != &o) {
      Reset();
      items_ = o.items_;
      count_ = o.count_;
      capacity_ = o.capacity_;
      o.items_ = nullptr;
      o.count_ = o.capacity_ = 0;
    }
    return *this;
  }
  ~GrowArray() { MemFree(items_); }

  // Grows count by n; capacity grows to capacity + capacity/4 + 32, at least count.
  void Add(size_t n) {
    // A size that cannot be allocated at all is the memory error, not a
    // wrapped-around small block.
    if (n > kMaxItems - count_) ReportMemoryError();
    count_ += n;
    if (capacity_ < count_) {
      size_t grown = capacity_ + capacity_ / 4 + 32;
      if (grown < count_) grown = count_;
      if (grown > kMaxItems) grown = count_;
      T* p = static_cast<T*>(MemRealloc(items_, grown * sizeof(T)));
      if (!p) ReportMemoryError();
      items_ = p;
      capacity_ = grown;
    }
  }
  void Push(const T& v) {
    Add(1);
    items_[count_ - 1] = v;
  }
  void Append(const T* v, size_t n) {
    size_t at = count_;
    Add(n);
    if (n) std::memcpy(items_ + at, v, n * sizeof(T));
  }
  // Sets count to n (growing as Add does, never shrinking the block).
  void Resize(size_t n) {
    if (n > count_) Add(n - count_);
    else count_ = n;
  }
  void Reset() {
    MemFree(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

  T* Data() { return items_; }
  const T* Data() const { return items_; }
  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  static constexpr size_t kMaxItems = static_cast<size_t>(-1) / 2 / sizeof(T);
  T* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Overwrites a secret in a way the optimiser does not remove.
void SecureWipe(void* data, size_t size);

// Backend primitives used by the error reporter.
namespace sys {
uint32_t TickCount();                   // milliseconds, wraps around
uint32_t LastErrorCode();               // GetLastError / errno
void RestoreLastErrorCode(uint32_t code);
// The code of a name too long for the system (ENAMETOOLONG,
// ERROR_FILENAME_EXCED_RANGE).
uint32_t NameTooLongErrorCode();
// The system's text for a LastErrorCode value (strerror, FormatMessage),
// without a final period or line break.
void ErrorText(uint32_t code, char* dest, int size);
}  // namespace sys

}  // namespace vx
