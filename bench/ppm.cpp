// PPMd blocks on text against xz -6 and bzip2 -9 (run as commands) on the
// same text: compressed size and decode speed, printed as ratios from one
// run. Our decode speed is the best of three passes through the LZ
// decoder's main loop, as an archive entry is decoded.
//
// The text payload (about 64 MB) is assembled deterministically from this
// machine: documentation files, C headers and man pages (inflated with
// zlib), taken in name order while they look like text.
// Usage: bench_ppm [order] [memoryMb]   (defaults 8 and 64)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/ppm_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kPayloadSize = size_t(64) << 20;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double Mbps(size_t bytes, double s) { return double(bytes) / 1e6 / s; }

Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes Inflate(const Bytes& gz) {
  Bytes out;
  z_stream s{};
  if (inflateInit2(&s, 15 + 32) != Z_OK) return out;
  s.next_in = const_cast<Bytef*>(gz.data());
  s.avail_in = uInt(gz.size());
  uint8_t buf[65536];
  int rc;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&s);
  if (rc != Z_STREAM_END) out.clear();
  return out;
}

// Regular files below `root` in name order.
std::vector<fs::path> Files(const char* root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Bytes TextPayload() {
  Bytes all;
  struct Source {
    const char* root;
    size_t budget;
    bool gz;
  };
  const Source sources[] = {{"/usr/share/doc", 20u << 20, false},
                            {"/usr/share/man", 20u << 20, true},
                            {"/usr/include", kPayloadSize, false}};
  for (const Source& s : sources) {
    size_t start = all.size();
    for (const fs::path& p : Files(s.root)) {
      if (all.size() >= kPayloadSize || all.size() - start >= s.budget) break;
      const bool gz = p.extension() == ".gz";
      if (gz != s.gz) continue;
      Bytes b = ReadFile(p);
      if (gz) b = Inflate(b);
      if (b.empty() || !vx::LooksLikeText(b.data(), b.size())) continue;
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  if (all.size() > kPayloadSize) all.resize(kPayloadSize);
  return all;
}

class SinkIo : public vx::DecoderIo {
 public:
  SinkIo(const Bytes& packed, Bytes& out) : packed_(packed), out_(out) {}
  int ReadPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(size_t(count), packed_.size() - pos_);
    std::memcpy(buffer, packed_.data() + pos_, n);
    pos_ += n;
    return int(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    std::memcpy(out_.data() + written_, data, count);
    written_ += count;
  }
  size_t written_ = 0;

 private:
  const Bytes& packed_;
  Bytes& out_;
  size_t pos_ = 0;
};

double DecodeOurs(const Bytes& packed, const Bytes& original, int passes) {
  Bytes out(original.size());
  double best = 1e9;
  for (int i = 0; i < passes; i++) {
    SinkIo io(packed, out);
    vx::LzDecoder d(&io);
    d.outputLimit = int64_t(original.size());
    auto t0 = Clock::now();
    d.DecodeMethod(29, false);
    best = std::min(best, Seconds(t0, Clock::now()));
    if (io.written_ != original.size() || out != original) {
      std::printf("ours: decoded data differ from the payload!\n");
      std::exit(1);
    }
  }
  return best;
}

// A peer as commands: packs `path` into a temporary file, then unpacks it
// to /dev/null (best of three). Returns the packed size (0 on failure).
size_t Peer(const std::string& path, const std::string& pack, const std::string& unpack, double& packSeconds,
            double& unpackSeconds) {
  const std::string tmp = path + ".peer";
  auto t0 = Clock::now();
  int rc = std::system((pack + " < '" + path + "' > '" + tmp + "'").c_str());
  packSeconds = Seconds(t0, Clock::now());
  std::ifstream f(tmp, std::ios::binary | std::ios::ate);
  size_t size = rc == 0 && f ? size_t(f.tellg()) : 0;
  unpackSeconds = 1e9;
  for (int i = 0; i < 3 && size; i++) {
    t0 = Clock::now();
    rc = std::system((unpack + " < '" + tmp + "' > /dev/null").c_str());
    if (rc == 0) unpackSeconds = std::min(unpackSeconds, Seconds(t0, Clock::now()));
  }
  std::remove(tmp.c_str());
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  vx::PpmOptions options;
  options.order = argc > 1 ? std::atoi(argv[1]) : 8;
  options.memoryMb = argc > 2 ? std::atoi(argv[2]) : 64;

  const Bytes data = TextPayload();
  fs::create_directories("build/bench-payload");
  const std::string path = "build/bench-payload/ppm-text.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  std::printf("text payload: %zu bytes (written to %s)\n\n", data.size(), path.c_str());

  vx::PpmEncoder encoder;
  Bytes packed;
  auto t0 = Clock::now();
  if (!vx::EncodePpmEntry(encoder, data.data(), data.size(), options, packed)) {
    std::printf("ours: options refused\n");
    return 1;
  }
  const double tEncode = Seconds(t0, Clock::now());
  const double tDecode = DecodeOurs(packed, data, 3);

  double xzPack, xzUnpack, bzPack, bzUnpack;
  const size_t xz = Peer(path, "xz -T1 -6 -c", "xz -T1 -d -c", xzPack, xzUnpack);
  const size_t bz = Peer(path, "bzip2 -9 -c", "bzip2 -d -c", bzPack, bzUnpack);

  std::printf("%-30s %12s %10s %10s\n", "coder", "bytes", "enc MB/s", "dec MB/s");
  std::printf("%-30s %12zu %10.1f %10.1f   (%u restarts)\n",
              ("ours PPMd order " + std::to_string(encoder.Order()) + ", " + std::to_string(options.memoryMb) + " MB")
                  .c_str(),
              packed.size(), Mbps(data.size(), tEncode), Mbps(data.size(), tDecode), encoder.MemoryRestarts());
  std::printf("%-30s %12zu %10.1f %10.1f   (command)\n", "xz -6 -T1", xz, Mbps(data.size(), xzPack),
              Mbps(data.size(), xzUnpack));
  std::printf("%-30s %12zu %10.1f %10.1f   (command)\n", "bzip2 -9", bz, Mbps(data.size(), bzPack),
              Mbps(data.size(), bzUnpack));

  std::printf("\nratios\n");
  std::printf("size          ours / xz -6      %.3f\n", xz ? double(packed.size()) / double(xz) : 0.0);
  std::printf("size          ours / bzip2 -9   %.3f\n", bz ? double(packed.size()) / double(bz) : 0.0);
  std::printf("decode speed  ours / xz -6      %.3f\n", xzUnpack / tDecode);
  std::printf("decode speed  ours / bzip2 -9   %.3f\n", bzUnpack / tDecode);
  std::printf("encode speed  ours / xz -6      %.3f\n", xzPack / tEncode);
  std::printf("encode speed  ours / bzip2 -9   %.3f\n", bzPack / tEncode);
  std::remove(path.c_str());
  return 0;
}
