// Writes the seed corpus of the differential LZ fuzz target: single-entry
// streams from the test generator of random make-up (table shapes, every
// token kind, PPMd blocks, filter records), each followed by the target's
// two control bytes: the fast decoder's read size and the output limit.
// Usage: make_lz_differential_corpus <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pack/lz_stream_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  vx::LzStreamGenerator gen(31337);
  int written = 0;
  for (int i = 0; i < 48; i++) {
    vx::LzStreamGenerator::Options o;
    o.entries = 1;
    o.ppm = i % 3 != 0;
    o.filters = i % 2 == 0;
    o.maxTokens = 200;
    vx::LzStreamGenerator::Stream s = gen.Make(o);
    std::vector<uint8_t> seed = s.packed[0];
    // A stream that starts a large PPMd model is skipped by the target.
    if (seed.size() >= 2 && (seed[0] & 0xA0) == 0xA0 && seed[1] > 7) continue;
    if (seed.size() > 20000) continue;
    seed.push_back(uint8_t(i % 4 == 0 ? 0x80 | i : 0));
    seed.push_back(uint8_t((s.expected[0].size() >> 12) + 1));
    FILE* f = std::fopen((dir + "/gen_" + std::to_string(i)).c_str(), "wb");
    if (!f) return 1;
    std::fwrite(seed.data(), 1, seed.size(), f);
    std::fclose(f);
    written++;
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
