// POSIX backend of the UTC/local shift, through the C library's time zone
// rules (which, unlike the Windows calls, know past daylight-saving rules).
#include <time.h>

#include "platform/posix/posix_names.h"
#include "platform/timestamp.h"

namespace vx {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Local time minus UTC at a UTC second, by the zone rules the C library has
// loaded (localtime_r loads them once and does not look at the zone file
// again, unlike mktime, which checks it on every call).
bool LocalOffsetAt(int64_t utcSeconds, int64_t* offset) {
  time_t t = static_cast<time_t>(utcSeconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return false;
  *offset = static_cast<int64_t>(timegm(&local)) - utcSeconds;
  return true;
}

// The UTC second of a local second when the answer is the only one: the
// offset found is the same 30 hours before and after. No zone is more than
// 26 hours from another, so no other UTC second can show the same local
// time. Near a change of offset (a local time that repeats or is skipped)
// this gives up and the caller asks mktime.
bool UniqueUtcOf(int64_t localSeconds, int64_t* utcSeconds) {
  constexpr int64_t kWindow = 30 * 3600;
  int64_t offset = 0;
  if (!LocalOffsetAt(localSeconds, &offset)) return false;
  for (int step = 0; step < 3; ++step) {
    const int64_t guess = localSeconds - offset;
    int64_t found = 0;
    if (!LocalOffsetAt(guess, &found)) return false;
    if (found == offset) {
      int64_t before = 0, after = 0;
      if (!LocalOffsetAt(guess - kWindow, &before) || !LocalOffsetAt(guess + kWindow, &after) ||
          before != offset || after != offset)
        return false;
      *utcSeconds = guess;
      return true;
    }
    offset = found;
  }
  return false;
}

}  // namespace

uint64_t UtcToLocalFileTime(uint64_t utc) {
  int64_t ticks = static_cast<int64_t>(utc) - posix::kUnixEpochTicks;
  int64_t seconds = FloorDiv(ticks, posix::kTicksPerSecond);
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return utc;
  int64_t shift = static_cast<int64_t>(timegm(&local)) - seconds;
  return static_cast<uint64_t>(static_cast<int64_t>(utc) + shift * posix::kTicksPerSecond);
}

uint64_t LocalToUtcFileTime(uint64_t localTime) {
  int64_t ticks = static_cast<int64_t>(localTime) - posix::kUnixEpochTicks;
  int64_t seconds = FloorDiv(ticks, posix::kTicksPerSecond);
  int64_t unique = 0;
  if (UniqueUtcOf(seconds, &unique))
    return static_cast<uint64_t>(static_cast<int64_t>(localTime) + (unique - seconds) * posix::kTicksPerSecond);
  time_t t = static_cast<time_t>(seconds);
  struct tm fields;
  if (!gmtime_r(&t, &fields)) return localTime;
  fields.tm_isdst = -1;
  time_t utc = mktime(&fields);
  if (utc == static_cast<time_t>(-1)) return localTime;
  int64_t shift = static_cast<int64_t>(utc) - seconds;
  return static_cast<uint64_t>(static_cast<int64_t>(localTime) + shift * posix::kTicksPerSecond);
}

uint64_t NowFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * posix::kTicksPerSecond +
                               ts.tv_nsec / 100 + posix::kUnixEpochTicks);
}

}  // namespace vx
