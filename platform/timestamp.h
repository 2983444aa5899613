// Broken-down local time with a 100-ns remainder; year 0 means absent.
// A file time is a 64-bit count of 100-ns ticks since 1601-01-01 UTC.
#pragma once
#include <cstdint>

namespace vx {

struct TimeStamp {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t remainder = 0;  // 100-ns units, below 10,000,000
  int32_t weekday = 0;    // 0 = Sunday; set only by FromFileTime
  int32_t dayOfYear = 0;  // 0-based; set only by FromFileTime
};

void FromDosTime(TimeStamp& stamp, uint32_t dos);
uint32_t ToDosTime(const TimeStamp& stamp);
void FromFileTime(TimeStamp& stamp, uint64_t fileTimeUtc);
// The same without the conversion to local time: the file time is taken as
// the wall-clock time itself.
void FromWallClockTime(TimeStamp& stamp, uint64_t wallClock);
uint64_t ToFileTime(const TimeStamp& stamp);
uint64_t ToFileTime64(const TimeStamp& stamp);  // 0 when absent
bool SameTime(const TimeStamp& a, const TimeStamp& b);
bool IsLater(const TimeStamp& a, const TimeStamp& b);
bool IsLaterOrSame(const TimeStamp& a, const TimeStamp& b);

// Platform conversions between UTC and local file times (backend).
uint64_t UtcToLocalFileTime(uint64_t utc);
uint64_t LocalToUtcFileTime(uint64_t local);
// Current time as a UTC file time (backend).
uint64_t NowFileTime();

}  // namespace vx
