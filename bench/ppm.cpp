// PPMd blocks on text against xz -6 and bzip2 -9 (run as commands) on the
// same text: compressed size and decode speed, printed as ratios from one
// run. Times are processor time: this process's for our coder, the child's
// user + system time for a command, each the best of three passes. Our
// decoding goes through the LZ decoder's main loop, as an archive entry is
// decoded.
//   decode time:  ours / bzip2 -dc of bzip2 -9   (target <= 3.6)
//
// The text payload (32 MB) is assembled deterministically from this
// machine: documentation files (10 MB), man pages inflated with zlib
// (10 MB), then C headers, each folder taken in name order, keeping the
// files that look like text.
// Usage: bench_ppm [order] [memoryMb] [payloadMb]   (defaults 8, 64, 32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/ppm_encoder.h"
#include "tests/support/memory_io.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Processor time of this process.
double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
// User + system time of the children waited for so far.
double ChildrenTime() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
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

Bytes TextPayload(size_t size) {
  Bytes all;
  struct Source {
    const char* root;
    size_t budget;
    bool gz;
  };
  const Source sources[] = {{"/usr/share/doc", size * 5 / 16, false},
                            {"/usr/share/man", size * 5 / 16, true},
                            {"/usr/include", size, false}};
  for (const Source& s : sources) {
    size_t start = all.size();
    for (const fs::path& p : Files(s.root)) {
      if (all.size() >= size || all.size() - start >= s.budget) break;
      const bool gz = p.extension() == ".gz";
      if (gz != s.gz) continue;
      Bytes b = ReadFile(p);
      if (gz) b = Inflate(b);
      if (b.empty() || !vx::LooksLikeText(b.data(), b.size())) continue;
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  if (all.size() > size) all.resize(size);
  return all;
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
    const double t0 = Now();
    d.DecodeMethod(29, false);
    best = std::min(best, Now() - t0);
    if (io.output != original) {
      std::printf("ours: decoded data differ from the payload!\n");
      std::exit(1);
    }
  }
  return best;
}

// Runs `argv` with stdin and stdout on the given files; false unless it
// ends with 0. `seconds` receives its processor time.
bool Run(const std::vector<std::string>& argv, const std::string& in, const std::string& out, double& seconds) {
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double t0 = ChildrenTime();
  pid_t pid;
  int status = -1;
  const bool started = posix_spawnp(&pid, args[0], &io, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&io);
  if (started) waitpid(pid, &status, 0);
  seconds = ChildrenTime() - t0;
  return started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PeerResult {
  size_t size = 0;  // 0 when the command failed
  double pack = 0, unpack = 1e9;
};

// A peer as commands: packs `path` into a temporary file, then unpacks it
// to /dev/null (best of three).
PeerResult Peer(const std::string& path, std::vector<std::string> pack, std::vector<std::string> unpack) {
  PeerResult r;
  const std::string tmp = path + ".peer";
  if (Run(pack, path, tmp, r.pack)) r.size = size_t(fs::file_size(tmp));
  for (int i = 0; i < 3 && r.size; i++) {
    double t;
    if (Run(unpack, tmp, "/dev/null", t)) r.unpack = std::min(r.unpack, t);
  }
  std::remove(tmp.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  vx::PpmOptions options;
  options.order = argc > 1 ? std::atoi(argv[1]) : 8;
  options.memoryMb = argc > 2 ? std::atoi(argv[2]) : 64;
  const size_t payloadMb = argc > 3 ? size_t(std::atoi(argv[3])) : 32;

  const Bytes data = TextPayload(payloadMb << 20);
  fs::create_directories("build/bench-payload");
  const std::string path = "build/bench-payload/ppm-text.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("text payload: %zu bytes (written to %s); load average %.2f %.2f %.2f\n\n", data.size(),
              path.c_str(), load[0], load[1], load[2]);

  vx::PpmEncoder encoder;
  Bytes packed;
  const double t0 = Now();
  if (!vx::EncodePpmEntry(encoder, data.data(), data.size(), options, packed)) {
    std::printf("ours: options refused\n");
    return 1;
  }
  const double tEncode = Now() - t0;
  const double tDecode = DecodeOurs(packed, data, 3);

  const PeerResult xz = Peer(path, {"xz", "-T1", "-6", "-c"}, {"xz", "-T1", "-d", "-c"});
  const PeerResult bz = Peer(path, {"bzip2", "-9", "-c"}, {"bzip2", "-d", "-c"});

  std::printf("%-30s %12s %10s %10s\n", "coder", "bytes", "enc MB/s", "dec MB/s");
  std::printf("%-30s %12zu %10.1f %10.1f   (%u restarts)\n",
              ("ours PPMd order " + std::to_string(encoder.Order()) + ", " + std::to_string(options.memoryMb) + " MB")
                  .c_str(),
              packed.size(), Mbps(data.size(), tEncode), Mbps(data.size(), tDecode), encoder.MemoryRestarts());
  std::printf("%-30s %12zu %10.1f %10.1f   (command)\n", "xz -6 -T1", xz.size, Mbps(data.size(), xz.pack),
              Mbps(data.size(), xz.unpack));
  std::printf("%-30s %12zu %10.1f %10.1f   (command)\n", "bzip2 -9", bz.size, Mbps(data.size(), bz.pack),
              Mbps(data.size(), bz.unpack));

  std::printf("\nratios\n");
  std::printf("size          ours / xz -6        %.3f\n", xz.size ? double(packed.size()) / double(xz.size) : 0.0);
  std::printf("size          ours / bzip2 -9     %.3f\n", bz.size ? double(packed.size()) / double(bz.size) : 0.0);
  std::printf("decode time   ours / xz -dc       %.3f\n", tDecode / xz.unpack);
  std::printf("decode time   ours / bzip2 -dc    %.3f   (target <= 3.6)\n", tDecode / bz.unpack);
  std::printf("encode time   ours / xz -6        %.3f\n", tEncode / xz.pack);
  std::printf("encode time   ours / bzip2 -9     %.3f\n", tEncode / bz.pack);
  std::remove(path.c_str());
  return 0;
}
