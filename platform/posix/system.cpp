// POSIX backend: process exit, memory, ticks, error codes, the string table
// as data, the module path and the (single-byte) code-page table.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx {

void ExitProcessNow(int code) { std::_Exit(code); }

void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* MemAllocZeroed(size_t size) { return std::calloc(1, size ? size : 1); }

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
