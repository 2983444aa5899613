// Local file times to UTC on POSIX: the conversion must give what mktime
// gives for the same local time, across changes of offset in zones with
// daylight saving, half-hour saving, a skipped day and leap seconds.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/timestamp.h"

namespace vx {
namespace {

constexpr int64_t kEpochTicks = 116444736000000000LL;
constexpr int64_t kTicks = 10000000LL;

// What mktime says for a local second (tm_isdst unknown), as a file time.
uint64_t ByMktime(int64_t localSeconds, int32_t remainder) {
  time_t t = static_cast<time_t>(localSeconds);
  struct tm fields;
  gmtime_r(&t, &fields);
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  return static_cast<uint64_t>(static_cast<int64_t>(utc) * kTicks + remainder + kEpochTicks);
}

// Runs in a child process (the zone is process-wide): sweeps local times in
// quarter hours over two days around each given UTC moment and counts the
// results that differ from mktime's. Exit code 0: all agree.
void CompareZone(const char* zone, const int64_t* moments, int count) {
  setenv("TZ", zone, 1);
  tzset();
  int differing = 0;
  for (int m = 0; m < count; ++m) {
    for (int64_t s = moments[m] - 86400; s <= moments[m] + 86400; s += 900) {
      const int32_t remainder = static_cast<int32_t>(((s * 7919) % kTicks + kTicks) % kTicks);
      const uint64_t local = static_cast<uint64_t>(s * kTicks + remainder + kEpochTicks);
      // mktime first: where a local time repeats its answer depends on its
      // previous call, and the fallback of the conversion is mktime itself.
      const uint64_t expected = ByMktime(s, remainder);
      const uint64_t got = LocalToUtcFileTime(local);
      if (got != expected && ++differing <= 5)
        std::fprintf(stderr, "%s local %lld: %llu, mktime %llu\n", zone, static_cast<long long>(s),
                     static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected));
    }
  }
  std::exit(differing == 0 ? 0 : 1);
}

struct ZoneCase {
  const char* zone;
  std::vector<int64_t> moments;  // UTC seconds, mostly near changes of offset
};

TEST(LocalTimeTest, AgreesWithMktimeAroundChangesOfOffset) {
  const ZoneCase cases[] = {
      // Summer time starts and ends; 1980 and 2038+ add older and far rules.
      {"Europe/Berlin", {1679792400, 1698541200, 323830800, 2500000000}},
      {"America/New_York", {1678604400, 1699164000, 0, 4102444800}},
      // Half an hour of summer time.
      {"Australia/Lord_Howe", {1680359400, 1696084200, 1000000000}},
      // 2011-12-30 did not happen in Samoa.
      {"Pacific/Apia", {1325239200, 1301752800}},
      // A zone that counts leap seconds, around the one at the end of 2016.
      {"right/UTC", {1483228826}},
      {"UTC", {0, 1700000000, -2208988800}},
  };
  std::string missing;
  int compared = 0;
  for (const ZoneCase& c : cases) {
    char path[128];
    std::snprintf(path, sizeof path, "/usr/share/zoneinfo/%s", c.zone);
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::fclose(f);
    } else {
      missing += std::string(" ") + c.zone;
      continue;
    }
    ++compared;
    SCOPED_TRACE(c.zone);
    EXPECT_EXIT(CompareZone(c.zone, c.moments.data(), static_cast<int>(c.moments.size())),
                ::testing::ExitedWithCode(0), "");
  }
  // Without the zone database nothing was compared: say so rather than pass.
  if (compared == 0) GTEST_SKIP() << "no time zone files under /usr/share/zoneinfo (package tzdata)";
  if (!missing.empty()) std::printf("zones not installed, not compared:%s\n", missing.c_str());
}

}  // namespace
}  // namespace vx
#endif
