// Shared by the POSIX backend files: choosing the name to pass to the
// system by the wide-name rule (wide names are turned into UTF-8, the
// stand-in for the ANSI code page here).
#pragma once
#include <sys/stat.h>

#include "platform/base.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx::posix {

// Returns the name to use: the wide name as UTF-8 (in buffer) when the
// wide rule picks it, else the ANSI name ("" for null).
inline const char* PickName(const char* ansi, const wchar* wide, char* buffer) {
  if (wide && *wide && UseWideApi()) {
    WideToUtf8(wide, buffer, kNameSize);
    return buffer;
  }
  return ansi ? ansi : "";
}

// The umask can only be read by setting it; nothing in this program changes
// it, so it is read once (two system calls) instead of on every use.
inline mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace vx::posix
