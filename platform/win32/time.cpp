// Win32 backend of the UTC/local shift (the system's current bias).
#include "platform/win32/win32_names.h"
#include "platform/timestamp.h"

namespace vx {

namespace {
// Splits the 64-bit count into the two 32-bit halves of a FILETIME: the cast keeps the low half
// and the shift by 32 gives the high one. FromFt joins them back.
FILETIME ToFt(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}
uint64_t FromFt(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
}  // namespace

uint64_t UtcToLocalFileTime(uint64_t utc) {
  FILETIME in = ToFt(utc), out;
  // When the system refuses the conversion, the time comes back unshifted.
  if (!::FileTimeToLocalFileTime(&in, &out)) return utc;
  return FromFt(out);
}

uint64_t LocalToUtcFileTime(uint64_t localTime) {
  FILETIME in = ToFt(localTime), out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return localTime;
  return FromFt(out);
}

uint64_t NowFileTime() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return FromFt(ft);
}

}  // namespace vx
