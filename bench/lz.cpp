// LZ coder against zlib (gzip format) and xz on the benchmark payload
// (bench/make-payload.sh). Prints sizes, speeds and their ratios from one
// run; speeds are the best of several passes. Times are processor time
// (this process for our coder and zlib, the child's user + system time for
// the xz command), so that other work on the machine does not skew the
// ratios.
//   decode speed:  ours -3  vs  zlib inflate of gzip -9     (target >= 1.0)
//   size:          ours -3  vs  gzip -9                     (target <= 0.85)
//   size:          ours -5 (one solid stream) vs xz -6      (target <= 1.05)
//   encode speed:  ours -1  vs  gzip -6;  ours -3  vs  xz -1;
//                  ours -5  vs  xz -6                       (target >= 0.5)
//   levels:        each level's stream no larger than any lower level's
// Usage: bench_lz [payload.tar]   (default build/bench-payload/payload.tar)
//        bench_lz FILE LEVEL...     one line per level: size against gzip -9,
//                                   encode speed against gzip -6 and xz -1
//                                   (best of 3), decode speed (for tuning)
#include <zlib.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/lz_encoder.h"
#include "tests/support/memory_io.h"

namespace {

// Processor time of this process; a Clock with now() like the std clocks.
struct Clock {
  using time_point = double;
  static double now() { return double(std::clock()) / CLOCKS_PER_SEC; }
};
using Bytes = std::vector<uint8_t>;

double Seconds(double a, double b) { return b - a; }
double Mbps(size_t bytes, double s) { return double(bytes) / 1e6 / s; }

Bytes EncodeOurs(const Bytes& data, int level, double& seconds) {
  vx::LzOptions o;
  o.level = level;
  vx::LzEncoder enc(o);
  Bytes packed;
  auto t0 = Clock::now();
  enc.EncodeEntry(data.data(), data.size(), false, packed);
  seconds = Seconds(t0, Clock::now());
  return packed;
}

double DecodeOurs(const Bytes& packed, const Bytes& original, int passes) {
  double best = 1e9;
  vx::MemoryIo io;
  io.output.assign(original.size(), 0);  // the output's pages are touched before any timing
  for (int i = 0; i < passes; i++) {
    io.SetInputView(packed.data(), packed.size());
    io.output.clear();
    vx::LzDecoder d(&io);
    d.outputLimit = int64_t(original.size());
    auto t0 = Clock::now();
    d.DecodeMethod(29, false);
    best = std::min(best, Seconds(t0, Clock::now()));
    if (io.output != original) {
      std::printf("ours: decoded data differ from the payload!\n");
      std::exit(1);
    }
  }
  return best;
}

Bytes Gzip(const Bytes& data, int level, double& seconds) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, uLong(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  auto t0 = Clock::now();
  deflate(&s, Z_FINISH);
  seconds = Seconds(t0, Clock::now());
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

double Gunzip(const Bytes& packed, const Bytes& original, int passes) {
  Bytes out(original.size());
  double best = 1e9;
  for (int i = 0; i < passes; i++) {
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    s.next_in = const_cast<Bytef*>(packed.data());
    s.avail_in = uInt(packed.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    auto t0 = Clock::now();
    inflate(&s, Z_FINISH);
    best = std::min(best, Seconds(t0, Clock::now()));
    inflateEnd(&s);
    if (out != original) {
      std::printf("zlib: inflated data differ from the payload!\n");
      std::exit(1);
    }
  }
  return best;
}

// Runs xz as a command (single-threaded) and returns the packed size.
size_t Xz(const std::string& path, int level, double& seconds) {
  std::string tmp = path + ".bench.xz", timeFile = path + ".bench.time";
  std::string cmd = "bash -c \"TIMEFORMAT='%3U %3S'; { time xz -T1 -" + std::to_string(level) + " -c -k '" + path +
                    "' > '" + tmp + "'; } 2> '" + timeFile + "'\"";
  int rc = std::system(cmd.c_str());
  double user = 0, sys = 0;
  std::ifstream t(timeFile);
  t >> user >> sys;
  seconds = user + sys;
  std::ifstream f(tmp, std::ios::binary | std::ios::ate);
  size_t size = rc == 0 && f ? size_t(f.tellg()) : 0;
  std::remove(tmp.c_str());
  std::remove(timeFile.c_str());
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "build/bench-payload/payload.tar";
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::printf("no payload at %s: run bench/make-payload.sh first\n", path.c_str());
    return 1;
  }
  Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::printf("payload %s: %zu bytes\n\n", path.c_str(), data.size());

  if (argc > 2) {
    double tGz, tGz6, tXz1;
    Bytes gzBytes = Gzip(data, 9, tGz);
    size_t gz = gzBytes.size();
    double tInflate = Gunzip(gzBytes, data, 3);
    Gzip(data, 6, tGz6);
    Xz(path, 1, tXz1);
    for (int pass = 1; pass < 3; pass++) {
      double t;
      Gzip(data, 6, t);
      tGz6 = std::min(tGz6, t);
      Xz(path, 1, t);
      tXz1 = std::min(tXz1, t);
    }
    std::printf("gzip -6 encode %.1f MB/s, xz -1 encode %.1f MB/s\n", Mbps(data.size(), tGz6), Mbps(data.size(), tXz1));
    for (int i = 2; i < argc; i++) {
      int level = std::atoi(argv[i]);
      double tEnc, t;
      Bytes packed = EncodeOurs(data, level, tEnc);
      for (int pass = 1; pass < 3; pass++) {
        EncodeOurs(data, level, t);
        tEnc = std::min(tEnc, t);
      }
      double tDec = DecodeOurs(packed, data, 3);
      std::printf("level %d: %zu bytes (%.4f of gzip -9), encode %.1f MB/s (%.3f of gzip -6, %.3f of xz -1), "
                  "decode %.1f MB/s (%.3f of inflate)\n",
                  level, packed.size(), double(packed.size()) / double(gz), Mbps(data.size(), tEnc), tGz6 / tEnc,
                  tXz1 / tEnc, Mbps(data.size(), tDec), tInflate / tDec);
      std::fflush(stdout);
    }
    return 0;
  }

  double tOurs[6] = {}, tGz9, tGz6, tXz6, tXz1;
  Bytes ours[6];
  for (int level = 1; level <= 5; level++) {
    ours[level] = EncodeOurs(data, level, tOurs[level]);
    std::printf("ours -%d: %zu bytes, %.1f s\n", level, ours[level].size(), tOurs[level]);
    std::fflush(stdout);
  }
  Bytes gz9 = Gzip(data, 9, tGz9);
  Bytes gz6 = Gzip(data, 6, tGz6);
  double dOurs = DecodeOurs(ours[3], data, 3);
  double dGz = Gunzip(gz9, data, 3);
  size_t xz1 = Xz(path, 1, tXz1);
  size_t xz6 = Xz(path, 6, tXz6);
  for (int level : {1, 2, 4, 5}) DecodeOurs(ours[level], data, 1);

  std::printf("\n%-28s %12s %10s\n", "stream", "bytes", "MB/s");
  for (int level = 1; level <= 5; level++)
    std::printf("ours -%-22d %12zu %10.1f (encode)\n", level, ours[level].size(), Mbps(data.size(), tOurs[level]));
  std::printf("%-28s %12zu %10.1f (encode)\n", "gzip -6 (zlib)", gz6.size(), Mbps(data.size(), tGz6));
  std::printf("%-28s %12zu %10.1f (encode)\n", "gzip -9 (zlib)", gz9.size(), Mbps(data.size(), tGz9));
  std::printf("%-28s %12zu %10.1f (encode, command)\n", "xz -1 -T1", xz1, Mbps(data.size(), tXz1));
  std::printf("%-28s %12zu %10.1f (encode, command)\n", "xz -6 -T1", xz6, Mbps(data.size(), tXz6));
  std::printf("%-28s %12s %10.1f (decode, best of 3)\n", "ours -3", "", Mbps(data.size(), dOurs));
  std::printf("%-28s %12s %10.1f (decode, best of 3)\n", "zlib inflate of gzip -9", "", Mbps(data.size(), dGz));

  std::string worse;
  for (int level = 2; level <= 5; level++)
    for (int lower = 1; lower < level; lower++)
      if (ours[level].size() > ours[lower].size())
        worse += " -" + std::to_string(level) + " > -" + std::to_string(lower) + ";";
  std::printf("\nlevels        every level <= the lower ones: %s\n", worse.empty() ? "yes" : ("NO:" + worse).c_str());
  std::printf("\nratios\n");
  std::printf("decode speed  ours -3 / inflate gzip -9   %.3f  (target >= 1.0)\n", dGz / dOurs);
  std::printf("size          ours -3 / gzip -9           %.3f  (target <= 0.85)\n", double(ours[3].size()) / double(gz9.size()));
  std::printf("size          ours -5 / xz -6             %.3f  (target <= 1.05)\n",
              xz6 ? double(ours[5].size()) / double(xz6) : 0.0);
  std::printf("encode speed  ours -1 / gzip -6           %.3f\n", tGz6 / tOurs[1]);
  std::printf("encode speed  ours -3 / xz -1             %.3f\n", tXz1 / tOurs[3]);
  std::printf("encode speed  ours -5 / xz -6             %.3f  (target >= 0.5)\n", tXz6 / tOurs[5]);
  return 0;
}
