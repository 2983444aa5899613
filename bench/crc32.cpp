// CRC-32 throughput on a 256 MB buffer: CrcUpdate (as chosen at run time),
// its slicing-by-eight fallback, and zlib's crc32 as the peer. Prints the
// best MB/s of each and the ratios against zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace {

// 256 MB is 2^28 bytes, a multiple of 8, so the filling loop below never writes past the end of
// the buffer.
constexpr size_t kSize = size_t(256) << 20;

// The buffer is built once, on first use, as a function-local static. Its filling is therefore
// outside every timed loop, and the fixed seed gives the same bytes on each run. Each 64-bit draw
// is spread over 8 bytes, lowest byte first.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kSize);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < v.size(); i += 8) {
      uint64_t x = rng();
      for (int k = 0; k < 8; k++) v[i + k] = uint8_t(x >> (8 * k));
    }
    return v;
  }();
  return data;
}

void BM_CrcUpdate(benchmark::State& state) {
  const auto& data = Buffer();
  // CrcUpdate takes the preset register 0xFFFFFFFF and returns it without the final inversion, as
  // the check in main shows. Only speed matters here, so the result is not inverted.
  for (auto _ : state) benchmark::DoNotOptimize(vx::CrcUpdate(0xFFFFFFFFu, data.data(), data.size()));
  // Setting the bytes processed makes the library add the "bytes_per_second" counter that
  // BestRateReporter reads.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CrcPortable(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(vx::CrcUpdatePortable(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) {
    // zlib's interface takes at most 4 GB per call; 256 MB fit in one.
    benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

BENCHMARK(BM_CrcUpdate)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_CrcPortable)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

// Keeps the best bytes-per-second of every benchmark while printing as usual.
class BestRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Only per-repetition rows count. The aggregate rows (mean, median, stddev) of
      // Repetitions(3) are skipped, so the best is the fastest single repetition.
      if (r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // The key is the function name alone, so all three repetitions of one benchmark share one
      // entry, and the highest rate wins.
      double& best = best_[r.run_name.function_name];
      if (it->second.value > best) best = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Mbps(const std::string& name) const {
    auto it = best_.find(name);
    // Gives 0 for a benchmark that was not run, for example one excluded by a filter flag. The
    // ratio lines guard against this with z > 0.
    return it == best_.end() ? 0 : it->second / 1e6;
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto& data = Buffer();
  // Correctness comes before speed. Inverting CrcUpdate's result must give zlib's crc32 started
  // from 0. On a mismatch the program returns 1 and runs no benchmark.
  uint32_t ours = ~vx::CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  uint32_t peer = uint32_t(crc32(0, data.data(), uInt(data.size())));
  if (ours != peer) {
    std::printf("checksums differ: %08x vs zlib %08x\n", ours, peer);
    return 1;
  }
  // Initialize takes the library's own flags, such as a filter, out of argc and argv.
  benchmark::Initialize(&argc, argv);
  BestRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double z = reporter.Mbps("BM_ZlibCrc32");
  double u = reporter.Mbps("BM_CrcUpdate"), p = reporter.Mbps("BM_CrcPortable");
  std::printf("\nCRC-32 over 256 MB, best of 3 (MB/s = 10^6 bytes/s); carry-less folding %s\n",
              vx::CrcHasFolding() ? "available" : "not available");
  std::printf("  CrcUpdate          %9.0f MB/s   ratio to zlib %.2f\n", u, z > 0 ? u / z : 0);
  std::printf("  slicing by eight   %9.0f MB/s   ratio to zlib %.2f\n", p, z > 0 ? p / z : 0);
  std::printf("  zlib crc32         %9.0f MB/s\n", z);
  benchmark::Shutdown();
  return 0;
}
