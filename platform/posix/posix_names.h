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

// The attribute stand-ins of a file's status: a folder is a directory,
// everything else an archive-flagged file; read-only means that no write
// permission bit is set.
inline uint32_t AttributesOf(const struct stat& st) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & 0222) == 0) a |= kAttrReadOnly;
  return a;
}

// The permission bits that give a file or folder these attributes: the
// write bits go for read-only; a file that had none gets back those the
// umask allows, for the classes that may read it. Other bits stay.
inline mode_t ModeForAttributes(mode_t mode, uint32_t attributes) {
  mode &= 07777;
  if (attributes & kAttrReadOnly) return mode & ~static_cast<mode_t>(0222);
  if ((mode & 0222) == 0) mode |= 0222 & ~CurrentUmask() & ((mode & 0444) >> 1);
  return mode;
}

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// A UTC file time as a timespec for utimensat/futimens; null gives
// UTIME_OMIT (the time is left as it is).
inline struct timespec ToTimespec(const uint64_t* fileTime) {
  struct timespec ts;
  if (!fileTime) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  const int64_t ticks = static_cast<int64_t>(*fileTime) - kUnixEpochTicks;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

}  // namespace vx::posix
