// The x86 filters on ELF executables of this machine, against the same LZ
// coder without filters as the peer (one run, level 3):
//   size:          with filters / without            (target <= 0.92, i.e. >= 8% smaller)
//   decode speed:  with filters / without, in MB/s   (target >= 0.9)
// Speeds are the best of several passes per file (processor time, so that
// other work on the machine counts less), summed over the files.
// Usage: bench_filters [file...]   (default: ELF files of /usr/bin, up to 48 MB)
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "tests/support/memory_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool IsElf(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  char head[4] = {};
  f.read(head, 4);
  return f && std::memcmp(head, "\x7F" "ELF", 4) == 0;
}

double DecodeSeconds(const Bytes& packed, const Bytes& original, int passes) {
  double best = 1e9;
  vx::MemoryIo io;
  io.output.assign(original.size(), 0);  // the output's pages are touched before any timing
  for (int i = 0; i < passes; i++) {
    io.SetInputView(packed.data(), packed.size());
    io.output.clear();
    vx::LzDecoder d(&io);
    d.outputLimit = int64_t(original.size());
    const std::clock_t t0 = std::clock();
    d.DecodeMethod(29, false);
    best = std::min(best, double(std::clock() - t0) / CLOCKS_PER_SEC);
    if (io.output != original) {
      std::printf("decoded data differ from the input!\n");
      std::exit(1);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) files.push_back(argv[i]);
  if (files.empty()) {
    std::vector<std::string> all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/bin", ec))
      if (e.is_regular_file(ec) && !e.is_symlink(ec) && IsElf(e.path().string())) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    size_t total = 0;
    for (const auto& f : all) {
      const size_t size = size_t(std::filesystem::file_size(f, ec));
      if (ec || size < 4096 || total + size > (48u << 20)) continue;
      files.push_back(f);
      total += size;
    }
  }
  size_t raw = 0, plain = 0, filtered = 0, detected = 0;
  double plainSeconds = 0, filteredSeconds = 0;
  for (const auto& name : files) {
    const Bytes data = ReadFile(name);
    if (data.empty()) continue;
    Bytes packed[2];
    for (int useFilters = 0; useFilters < 2; useFilters++) {
      vx::LzEncoder lz;
      vx::FilterEncoder fe;
      vx::EncodeEntryWithFilters(lz, fe, data.data(), data.size(), false, useFilters != 0, packed[useFilters]);
    }
    if (!vx::DetectFilterBlocks(data.data(), data.size()).empty()) detected++;
    raw += data.size();
    plain += packed[0].size();
    filtered += packed[1].size();
    plainSeconds += DecodeSeconds(packed[0], data, 5);
    filteredSeconds += DecodeSeconds(packed[1], data, 5);
  }
  if (raw == 0) {
    std::printf("no input files\n");
    return 1;
  }
  const double sizeRatio = double(filtered) / double(plain);
  const double plainSpeed = double(raw) / 1e6 / plainSeconds, filteredSpeed = double(raw) / 1e6 / filteredSeconds;
  std::printf("%zu files (%zu with x86 filters), %.1f MB\n", files.size(), detected, double(raw) / 1e6);
  std::printf("packed without filters: %zu bytes (%.3f of the input)\n", plain, double(plain) / double(raw));
  std::printf("packed with filters:    %zu bytes (%.3f of the input)\n", filtered, double(filtered) / double(raw));
  std::printf("size ratio with/without: %.3f (%.1f%% smaller; target >= 8%%)\n", sizeRatio,
              100.0 * (1.0 - sizeRatio));
  std::printf("decode without filters: %.1f MB/s\n", plainSpeed);
  std::printf("decode with filters:    %.1f MB/s\n", filteredSpeed);
  std::printf("decode speed ratio with/without: %.3f (target >= 0.9)\n", filteredSpeed / plainSpeed);
  return 0;
}
