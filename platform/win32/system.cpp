// Win32 backend: process exit, process heap, ticks, last error, the string
// table resource, the module path and the double-byte table.
#include "platform/win32/win32_names.h"
#include "platform/errors.h"
#include "platform/strings.h"

namespace vx {

void ExitProcessNow(int code) { ::ExitProcess(static_cast<UINT>(code)); }

// A request for 0 bytes asks for 1, so an empty request still returns a block; null on failure.
void* MemAlloc(size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1); }

void* MemAllocZeroed(size_t size) { return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1); }

void* MemRealloc(void* block, size_t size) {
  // A null block turns into a fresh allocation, as with realloc.
  if (!block) return MemAlloc(size);
  return ::HeapReAlloc(::GetProcessHeap(), 0, block, size ? size : 1);
}

void MemFree(void* block) {
  if (block) ::HeapFree(::GetProcessHeap(), 0, block);
}

// Large pages need a privilege an installer does not hold: the heap it is.
void* MemAllocLarge(size_t size) { return MemAllocZeroed(size); }

// The size is not needed; the block came from the process heap.
void MemFreeLarge(void* block, size_t) { MemFree(block); }

bool ModulePath(char* dest, int size) {
  if (size <= 0) return false;
  DWORD n = ::GetModuleFileNameA(nullptr, dest, static_cast<DWORD>(size));
  // A result equal to size means the path was cut short, so the buffer is emptied.
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    dest[0] = 0;
    return false;
  }
  return true;
}

namespace sys {

uint32_t TickCount() { return ::GetTickCount(); }

uint32_t LastErrorCode() { return ::GetLastError(); }

void RestoreLastErrorCode(uint32_t code) { ::SetLastError(code); }

uint32_t NameTooLongErrorCode() { return ERROR_FILENAME_EXCED_RANGE; }

void ErrorText(uint32_t code, char* dest, int size) {
  if (size <= 0) return;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, dest,
                             static_cast<DWORD>(size), nullptr);
  while (n > 0 && (dest[n - 1] == '\r' || dest[n - 1] == '\n' || dest[n - 1] == '.' || dest[n - 1] == ' ')) n--;
  dest[n] = 0;
}

int LoadStringResource(int id, char* dest, int size) {
  if (size <= 0) return 0;
  dest[0] = 0;
  // The count does not include the terminator; a missing string gives 0 and an empty buffer.
  int n = ::LoadStringA(::GetModuleHandleA(nullptr), static_cast<UINT>(id), dest, size);
  if (n <= 0) {
    dest[0] = 0;
    return 0;
  }
  return n;
}

void FillDbcsTable(DbcsTable& table) {
  CPINFO info;
  // isDbcs is set when the ANSI code page has characters longer than one byte; the lead-byte table
  // is filled for all 256 byte values either way.
  table.isDbcs = ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int c = 0; c < 256; ++c) table.lead[c] = ::IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
}

}  // namespace sys
}  // namespace vx
