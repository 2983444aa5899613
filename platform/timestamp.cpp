// Time stamps: DOS date-time packing, file times (100-ns ticks since 1601
// UTC) and comparisons. The calendar arithmetic is done here; only the
// UTC/local shift comes from the backend.
#include "platform/timestamp.h"

namespace vx {

namespace {

constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The Gregorian rule: 1900 is not a leap year, but 2000 is.
bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFrom1601(int64_t y, int64_t m, int64_t d) {
  // Shift the year to start in March so that the leap day comes last.
  y -= m <= 2;
  // Floor division, so negative years fall into the right 400-year era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Day of a year that starts in March: March 1 gives 0 and January 1 gives (153*10+2)/5 = 306.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years.
  int64_t daysFrom0000 = era * 146097 + doe;  // from 0000-03-01
  // 1601-01-01 is day 584694 counted from 0000-03-01.
  return daysFrom0000 - 584694;
}

void CivilFromDays(int64_t days1601, int64_t* y, int* m, int* d) {
  int64_t z = days1601 + 584694;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Subtracting the leap days within the era turns doe into the year of the era, from 0 to 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Rounds toward negative infinity: FloorDiv(-1, 10) is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void FromDosTime(TimeStamp& stamp, uint32_t dos) {
  // DOS packing: seconds/2 in bits 0–4, minute in 5–10, hour in 11–15, day in 16–20, month in
  // 21–24 and year-1980 in 25–31. Odd seconds are lost, and weekday and dayOfYear are left unset.
  stamp.second = static_cast<int32_t>((dos & 0x1F) * 2);
  stamp.minute = static_cast<int32_t>((dos >> 5) & 0x3F);
  stamp.hour = static_cast<int32_t>((dos >> 11) & 0x1F);
  stamp.day = static_cast<int32_t>((dos >> 16) & 0x1F);
  stamp.month = static_cast<int32_t>((dos >> 21) & 0x0F);
  stamp.year = static_cast<int32_t>((dos >> 25) + 1980);
  stamp.remainder = 0;
}

uint32_t ToDosTime(const TimeStamp& stamp) {
  // Expects every field within its DOS range, since each one is shifted into place without
  // masking.
  return static_cast<uint32_t>(stamp.second / 2) | (static_cast<uint32_t>(stamp.minute) << 5) |
         (static_cast<uint32_t>(stamp.hour) << 11) | (static_cast<uint32_t>(stamp.day) << 16) |
         (static_cast<uint32_t>(stamp.month) << 21) |
         (static_cast<uint32_t>(stamp.year - 1980) << 25);
}

void FromFileTime(TimeStamp& stamp, uint64_t fileTimeUtc) { FromWallClockTime(stamp, UtcToLocalFileTime(fileTimeUtc)); }

void FromWallClockTime(TimeStamp& stamp, uint64_t wallClock) {
  const int64_t local = static_cast<int64_t>(wallClock);
  // Floor division keeps secondOfDay between 0 and 86399 even when the ticks, read as signed, are
  // negative.
  int64_t seconds = FloorDiv(local, kTicksPerSecond);
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t secondOfDay = seconds - days * kSecondsPerDay;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  stamp.year = static_cast<int32_t>(year);
  stamp.month = month;
  stamp.day = day;
  stamp.hour = static_cast<int32_t>(secondOfDay / 3600);
  stamp.minute = static_cast<int32_t>(secondOfDay / 60 % 60);
  stamp.second = static_cast<int32_t>(secondOfDay % 60);
  // 1601-01-01 was a Monday.
  stamp.weekday = static_cast<int32_t>(((days % 7) + 7 + 1) % 7);
  int dayOfYear = day - 1;
  // Zero-based: March 1 of a leap year gives 0 + 31 + 28 + 1 = 60.
  for (int m = 1; m < month; ++m) dayOfYear += kMonthDays[m - 1];
  if (month > 2 && IsLeap(year)) ++dayOfYear;
  stamp.dayOfYear = dayOfYear;
  stamp.remainder = static_cast<int32_t>(local - seconds * kTicksPerSecond);
}

uint64_t ToFileTime(const TimeStamp& stamp) {
  int64_t days = DaysFrom1601(stamp.year, stamp.month, stamp.day);
  // Walks FromWallClockTime backwards from local fields, then shifts the result from local time to
  // UTC.
  int64_t seconds = days * kSecondsPerDay + stamp.hour * 3600LL + stamp.minute * 60LL + stamp.second;
  int64_t local = seconds * kTicksPerSecond + stamp.remainder;
  return LocalToUtcFileTime(static_cast<uint64_t>(local));
}

// A year of 0 marks a stamp with no time, which maps to file time 0.
uint64_t ToFileTime64(const TimeStamp& stamp) { return stamp.year == 0 ? 0 : ToFileTime(stamp); }

bool SameTime(const TimeStamp& a, const TimeStamp& b) {
  // Weekday and dayOfYear are left out, so stamps filled by FromDosTime compare correctly.
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.remainder == b.remainder;
}

bool IsLater(const TimeStamp& a, const TimeStamp& b) {
  // Compares the converted file times as signed values, so a stamp with year 0 is earlier than any
  // time after 1601.
  return static_cast<int64_t>(ToFileTime64(a)) > static_cast<int64_t>(ToFileTime64(b));
}

bool IsLaterOrSame(const TimeStamp& a, const TimeStamp& b) { return IsLater(a, b) || SameTime(a, b); }

}  // namespace vx
