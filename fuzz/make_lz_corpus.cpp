// Writes the seed corpus of the LZ decoder fuzz target: small streams made
// by our encoder at several levels, with forced table-set changes and with
// each entry end, so the fuzzer starts from every kind of valid structure.
// Usage: make_lz_corpus <folder>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"

namespace {

std::vector<uint8_t> Sample(int kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b;
  const char* text = "the decoder reads a table set, then literals and matches of the window; ";
  while (b.size() < n) {
    switch (kind) {
      case 0: b.insert(b.end(), text, text + 72); b.push_back(uint8_t('a' + rng() % 26)); break;
      case 1: b.push_back(uint8_t(rng())); break;
      case 2: b.insert(b.end(), 1 + rng() % 300, uint8_t(rng() % 4)); break;
      default: {  // records of 16 bytes with a counter: distances with equal low bits
        uint32_t v = uint32_t(b.size() / 16);
        uint8_t rec[16] = {1, 2, 3, 4, uint8_t(v), uint8_t(v >> 8), 0, 0, 9, 9, 9, 9, uint8_t(rng() % 3), 0, 0, 0};
        b.insert(b.end(), rec, rec + 16);
      }
    }
  }
  b.resize(n);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  int written = 0;
  for (int level = 1; level <= 5; level += 2) {
    for (int kind = 0; kind < 4; kind++) {
      for (uint32_t blockSteps : {0u, 200u}) {
        vx::LzOptions o;
        o.level = level;
        o.forceBlockSteps = blockSteps;
        vx::LzEncoder enc(o);
        std::vector<uint8_t> data = Sample(kind, 1500 + 700 * kind, uint32_t(level * 10 + kind));
        std::vector<uint8_t> packed;
        enc.BeginEntry(false, packed);
        enc.EncodeLz(data.data(), data.size());
        enc.EndEntry(blockSteps != 0);
        // The last byte sets the fuzz target's output limit (byte << 12).
        packed.push_back(uint8_t(data.size() >> 12) + 1);
        std::string name = dir + "/seed_l" + std::to_string(level) + "_k" + std::to_string(kind) + "_b" +
                           std::to_string(blockSteps);
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(packed.data(), 1, packed.size(), f);
        std::fclose(f);
        written++;
      }
    }
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
