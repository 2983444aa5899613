// POSIX backend of the UTC/local shift, through the C library's time zone
// rules (which, unlike the Windows calls, know past daylight-saving rules).
#include <time.h>

#include "platform/posix/posix_names.h"
#include "platform/timestamp.h"

namespace vx {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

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
