// The header walk that an installer makes before it writes anything
// (archive/header_walk.h), timed on a self-extractor: best and median of
// RUNS walks in this process, after one untimed walk (a warm page cache,
// as the installer's own run has: it has just been started from that file).
// bench/sfx.sh sets the best time against the installer's /s run.
// Usage: bench_header_walk FILE [RUNS]; prints "walk BEST MEDIAN" seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "archive/header_walk.h"
#include "platform/crc32.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  vx::CrcInitTable();
  vx::WalkFacts facts;
  if (vx::WalkHeaders(argv[1], "", facts) != vx::WalkResult::kComplete) {
    std::fprintf(stderr, "%s: the walk does not complete\n", argv[1]);
    return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < (runs > 0 ? runs : 1); i++) {
    const auto start = std::chrono::steady_clock::now();
    vx::WalkHeaders(argv[1], "", facts);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("walk %.6f %.6f\n", times.front(), times[times.size() / 2]);
  return 0;
}
