// Writes the seed corpus of the LZ decoder fuzz target: small streams made
// by our encoder at several levels, with forced table-set changes and with
// each entry end, so the fuzzer starts from every kind of valid structure;
// and streams with filter records (x86 calls and jumps, RGB rows, audio
// frames, byte deltas, a program reused by number, PPMd and LZ blocks
// around a record).
// Usage: make_lz_corpus <folder>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pack/filter_encoder.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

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

bool WriteSeed(const std::string& dir, const std::string& name, std::vector<uint8_t> packed, size_t unpacked) {
  // The last byte sets the fuzz target's output limit (byte << 12).
  packed.push_back(uint8_t(unpacked >> 12) + 1);
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
  return true;
}

// Data each standard filter is made for, small enough for a quick seed.
std::vector<uint8_t> FilterSample(int filter, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) {
    switch (filter) {
      case vx::kFilterE8:
      case vx::kFilterE8E9:  // calls and jumps to a few targets among code bytes
        if (i % 11 == 0 && i + 5 <= n) {
          const uint32_t target = uint32_t(rng() % 8) * 0x40;
          const uint32_t rel = target - uint32_t(i + 5);
          b[i] = (filter == vx::kFilterE8E9 && rng() % 2) ? 0xE9 : 0xE8;
          for (int k = 0; k < 4; k++) b[i + 1 + k] = uint8_t(rel >> (8 * k));
          i += 4;
        } else {
          b[i] = uint8_t(0x50 + rng() % 8);
        }
        break;
      case vx::kFilterRgb: b[i] = uint8_t((i % 3) * 40 + (i / 96) * 2 + (i % 96) / 3); break;
      case vx::kFilterAudio: b[i] = uint8_t(128 + 60 * ((i / 2) % 40 < 20 ? 1 : -1) + int(rng() % 5)); break;
      default: b[i] = uint8_t(i / 4 * (i % 4 + 1)); break;
    }
  }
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

  // LZ streams with one filter record each, then two records of the same
  // program (the second names it by number), each coded as a fresh entry.
  const struct {
    const char* name;
    int filter;
    uint32_t r0, r1;
  } kFilterSeeds[] = {
      {"filter_e8", vx::kFilterE8, 0, 0},       {"filter_e8e9", vx::kFilterE8E9, 0, 0},
      {"filter_rgb", vx::kFilterRgb, 99, 0},    {"filter_audio", vx::kFilterAudio, 2, 0},
      {"filter_delta", vx::kFilterDelta, 4, 0},
  };
  for (const auto& seed : kFilterSeeds) {
    const std::vector<uint8_t> data = FilterSample(seed.filter, 2400, uint32_t(seed.filter));
    const vx::FilterBlock block{seed.filter, 200, 1920, seed.r0, seed.r1};
    vx::FilterBlock again = block;
    again.start = 2200 - 96;
    again.length = 96;
    vx::FilterEncoder filters;
    std::vector<uint8_t> transformed;
    std::vector<vx::LzFilterRecord> records;
    filters.PrepareBlocks(data.data(), data.size(), false, {block, again}, transformed, records);
    vx::LzEncoder enc;
    std::vector<uint8_t> packed;
    enc.BeginEntry(false, packed);
    enc.EncodeLz(transformed.data(), transformed.size(), records.data(), records.size());
    enc.EndEntry();
    written += WriteSeed(dir, seed.name, packed, data.size());
  }
  {
    // Records found by the detector in an executable image, through the
    // packer's own path.
    std::vector<uint8_t> exe = FilterSample(vx::kFilterE8, 3000, 7);
    exe[0] = 'M';
    exe[1] = 'Z';
    exe[0x3C] = 0x40;
    exe[0x3D] = exe[0x3E] = exe[0x3F] = 0;
    const uint8_t pe[] = {'P', 'E', 0, 0, 0x4C, 0x01};
    std::copy(pe, pe + sizeof pe, exe.begin() + 0x40);
    vx::LzEncoder enc;
    vx::FilterEncoder filters;
    std::vector<uint8_t> packed;
    vx::EncodeEntryWithFilters(enc, filters, exe.data(), exe.size(), false, true, packed);
    written += WriteSeed(dir, "filter_detected_exe", packed, exe.size());
  }
  {
    // A filter record between an LZ block and a PPMd block of one entry.
    const std::vector<uint8_t> text = Sample(0, 1500, 9);
    const std::vector<uint8_t> delta = FilterSample(vx::kFilterDelta, 1200, 3);
    vx::FilterEncoder filters;
    std::vector<uint8_t> transformed;
    std::vector<vx::LzFilterRecord> records;
    filters.PrepareBlocks(delta.data(), delta.size(), false, {{vx::kFilterDelta, 0, 1200, 4, 0}}, transformed,
                          records);
    vx::LzEncoder enc;
    vx::PpmEncoder ppm;
    std::vector<uint8_t> packed, block;
    enc.BeginEntry(false, packed);
    enc.EncodeLz(transformed.data(), transformed.size(), records.data(), records.size());
    ppm.BeginBlock(block, true, {4, 1});
    ppm.PutBytes(text.data(), text.size());
    ppm.EndBlock(true);
    enc.AppendPpmBlock(block.data(), block.size(), text.data(), text.size(), true);
    enc.EndEntry();
    written += WriteSeed(dir, "filter_lz_then_ppm", packed, delta.size() + text.size());
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
