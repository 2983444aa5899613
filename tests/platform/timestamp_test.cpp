// Time stamps: DOS packing, file times and comparisons.
#include <gtest/gtest.h>

#include "platform/timestamp.h"

namespace vx {
namespace {

TimeStamp Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int rem = 0) {
  // Fields not set here, such as weekday and dayOfYear, keep TimeStamp's defaults.
  TimeStamp t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.remainder = rem;
  return t;
}

TEST(TimeStampTest, DosZeroAndBack) {
  TimeStamp t;
  // A DOS time of zero means year 1980, with month and day 0. These are kept as 0, not corrected,
  // so packing them again gives 0.
  FromDosTime(t, 0);
  EXPECT_EQ(t.year, 1980);
  EXPECT_EQ(t.month, 0);
  EXPECT_EQ(t.day, 0);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(ToDosTime(t), 0u);
}

TEST(TimeStampTest, DosFields) {
  // 2023-11-05 17:42:36
  uint32_t dos = (43u << 25) | (11u << 21) | (5u << 16) | (17u << 11) | (42u << 5) | 18u;
  // Year 43 + 1980 = 2023, and seconds are stored halved, so 18 gives 36. 37 / 2 also gives 18,
  // which is why the odd second cannot survive.
  TimeStamp t;
  t.weekday = 77;
  FromDosTime(t, dos);
  EXPECT_TRUE(SameTime(t, Make(2023, 11, 5, 17, 42, 36)));
  EXPECT_EQ(t.weekday, 77);  // left alone
  EXPECT_EQ(ToDosTime(t), dos);
  t.second = 37;  // odd seconds are lost
  EXPECT_EQ(ToDosTime(t), dos);
}

TEST(TimeStampTest, DayOfYearAndWeekday) {
  struct Case {
    TimeStamp stamp;
    int dayOfYear;
    int weekday;
  } cases[] = {
      {Make(2000, 2, 29, 12), 59, 2},   // a Tuesday
      {Make(1900, 3, 1, 12), 59, 4},    // 1900 is no leap year; a Thursday
      {Make(2000, 1, 1, 12), 0, 6},     // a Saturday
      {Make(2001, 12, 31, 12), 364, 1},
      {Make(2004, 12, 31, 12), 365, 5},
      {Make(1601, 1, 2, 12), 1, 2},
  };
  // The trip through a file time fills dayOfYear counted from 0 and weekday with Sunday as 0. Feb
  // 29 2000 is 31 + 28 = 59, and Dec 31 2004, a leap year, is 365. Noon keeps the date fixed under
  // any local offset below twelve hours.
  for (const Case& c : cases) {
    TimeStamp t;
    FromFileTime(t, ToFileTime(c.stamp));
    EXPECT_TRUE(SameTime(t, c.stamp)) << c.stamp.year;
    EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.stamp.year;
    EXPECT_EQ(t.weekday, c.weekday) << c.stamp.year;
  }
}

TEST(TimeStampTest, FileTimeRoundTripKeepsTheSubSecondPart) {
  const uint64_t times[] = {132000000001234567ULL, 116444736000000000ULL + 9999999ULL, 1ULL * 10000000ULL * 86400ULL * 400ULL + 5ULL};
  // `remainder` holds the ticks below one second of the local time, 0..9999999 at 10,000,000 ticks
  // per second. The round trip must return the exact tick count.
  for (uint64_t ft : times) {
    TimeStamp t;
    FromFileTime(t, ft);
    EXPECT_EQ(ToFileTime(t), ft);
    EXPECT_EQ(t.remainder, static_cast<int32_t>(UtcToLocalFileTime(ft) % 10000000ULL));
  }
}

TEST(TimeStampTest, CalendarMatchesTheUnixEpoch) {
  // 1970-01-01 00:00 local time, shifted back to local, is the epoch in ticks.
  EXPECT_EQ(UtcToLocalFileTime(ToFileTime(Make(1970, 1, 1))), 116444736000000000ULL);
  // 1601-01-01 is tick 0 of the file-time count, so the calendar and the tick count share the same
  // start.
  EXPECT_EQ(UtcToLocalFileTime(ToFileTime(Make(1601, 1, 1))), 0ULL);
}

TEST(TimeStampTest, AbsentAndComparisons) {
  TimeStamp absent;
  EXPECT_EQ(ToFileTime64(absent), 0u);
  // A default TimeStamp is absent and gives 0 ticks, so any set time is later than it. A remainder
  // of one tick is enough to order two otherwise equal times.
  TimeStamp early = Make(1985, 6, 1, 8, 0, 0), late = Make(1985, 6, 1, 8, 0, 0, 1);
  EXPECT_TRUE(IsLater(early, absent));
  EXPECT_FALSE(IsLater(absent, early));
  EXPECT_TRUE(IsLater(late, early));
  EXPECT_FALSE(IsLater(early, late));
  EXPECT_FALSE(IsLater(early, early));
  EXPECT_TRUE(IsLaterOrSame(early, early));
  EXPECT_FALSE(IsLaterOrSame(early, late));
  EXPECT_FALSE(SameTime(early, late));
}

TEST(TimeStampTest, NowIsAfterThisCodeWasWritten) {
  TimeStamp now;
  // This is a plain check that the clock and the conversion give a plausible year.
  FromFileTime(now, NowFileTime());
  EXPECT_GE(now.year, 2024);
}

}  // namespace
}  // namespace vx
