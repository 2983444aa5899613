// POSIX backend: process exit, memory, ticks, error codes, the string table
// as data, the module path and the (single-byte) code-page table.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx {

void ExitProcessNow(int code) { std::_Exit(code); }

void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* MemAllocZeroed(size_t size) { return std::calloc(1, size ? size : 1); }

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the checked heap, whose bounds they watch.
void* MemAllocLarge(size_t size) { return MemAllocZeroed(size); }
void MemFreeLarge(void* block, size_t) { MemFree(block); }
#else
namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

// Fresh anonymous pages (zeros), placed on a large-page boundary and
// marked for large pages; the slack around the aligned block goes back.
void* MemAllocLarge(size_t size) {
  if (size < kLargePage) return MemAllocZeroed(size);
  size_t length = size + kLargePage;
  void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1);
  size_t head = start - reinterpret_cast<uintptr_t>(raw);
  if (head != 0) ::munmap(raw, head);
  if (length - head > size) ::munmap(reinterpret_cast<void*>(start + size), length - head - size);
  void* block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  ::madvise(block, size, MADV_HUGEPAGE);  // a hint: without it the block still works
#endif
  return block;
}

void MemFreeLarge(void* block, size_t size) {
  if (size < kLargePage) {
    MemFree(block);
  } else if (block) {
    ::munmap(block, size);
  }
}
#endif

void* MemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void MemFree(void* block) { std::free(block); }

bool ModulePath(char* dest, int size) {
  if (size <= 1) return false;
  // A result that fills the buffer may have been cut short: not a path.
  ssize_t n = ::readlink("/proc/self/exe", dest, static_cast<size_t>(size - 1));
  if (n <= 0 || n >= size - 1) {
    dest[0] = 0;
    return false;
  }
  dest[n] = 0;
  return true;
}

namespace sys {

uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

void RestoreLastErrorCode(uint32_t code) { errno = static_cast<int>(code); }

uint32_t NameTooLongErrorCode() { return ENAMETOOLONG; }

void ErrorText(uint32_t code, char* dest, int size) {
  if (size > 0) CopyString(dest, std::strerror(static_cast<int>(code)), size);
}

namespace {
struct StringEntry {
  int id;
  const char* text;
};
#define VX_TEXT(name, id, text) {id, text},
constexpr StringEntry kStrings[] = {
#include "resources/strings.inc"
};
#undef VX_TEXT
}  // namespace

int LoadStringResource(int id, char* dest, int size) {
  if (size <= 0) return 0;
  dest[0] = 0;
  for (const StringEntry& e : kStrings)
    if (e.id == id) {
      CopyString(dest, e.text, static_cast<size_t>(size));
      return static_cast<int>(std::strlen(dest));
    }
  return 0;
}

// The ANSI stand-in is UTF-8: multi-byte, but without lead bytes in the
// double-byte sense (no trail byte can be taken for a separator).
void FillDbcsTable(DbcsTable& table) {
  table.isDbcs = false;
  std::memset(table.lead, 0, sizeof table.lead);
}

}  // namespace sys
}  // namespace vx
