// Writes PPMd seeds into the LZ decoder's fuzz corpus: streams made by our
// encoders with PPMd blocks that start a model at small and large orders,
// continue it in a second block, change the escape byte, switch between LZ
// and PPMd, use the match and filter-record commands, and run out of model
// memory. Each seed ends with the byte that sets the fuzz target's output
// limit (byte << 12).
// Usage: make_ppm_corpus <folder>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/filter_encoder.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t n, uint32_t seed) {
  static const char* const words[] = {"model ", "context ", "escape ", "the ", "of ", "order ", "byte\n", "int x = 0;\n"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 8];
    b.insert(b.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) b.push_back(uint8_t('A' + rng() % 26));
  }
  b.resize(n);
  return b;
}

bool Write(const std::string& dir, const char* name, Bytes packed, size_t unpacked) {
  packed.push_back(uint8_t(unpacked >> 12) + 1);
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  int written = 0;
  const Bytes text = Text(3000, 1);

  for (int order : {2, 6, 64}) {
    vx::PpmEncoder ppm;
    Bytes packed;
    vx::EncodePpmEntry(ppm, text.data(), text.size(), {order, 1}, packed);
    written += Write(dir, ("ppm_order" + std::to_string(order)).c_str(), packed, text.size());
  }
  {
    // Two blocks, the second continuing the model with another escape byte.
    vx::PpmEncoder ppm;
    Bytes packed;
    ppm.BeginBlock(packed, true, {4, 1});
    ppm.PutBytes(text.data(), 1500);
    ppm.EndBlock(false);
    ppm.BeginBlock(packed, false, {}, 'e');
    ppm.PutBytes(text.data() + 1500, 1500);
    ppm.EndBlock(true);
    written += Write(dir, "ppm_continue_escape", packed, text.size());
  }
  {
    // LZ, PPMd, LZ in one entry.
    vx::LzEncoder lz;
    vx::PpmEncoder ppm;
    Bytes packed, block;
    lz.BeginEntry(false, packed);
    lz.EncodeLz(text.data(), 1000);
    ppm.BeginBlock(block, true, {5, 1});
    ppm.PutBytes(text.data() + 1000, 1000);
    ppm.EndBlock(false);
    lz.AppendPpmBlock(block.data(), block.size(), text.data() + 1000, 1000, false);
    lz.EncodeLz(text.data() + 2000, 1000);
    lz.EndEntry();
    written += Write(dir, "ppm_lz_switch", packed, text.size());
  }
  {
    // The match commands (escape + 5 and escape + 4).
    vx::PpmEncoder ppm;
    Bytes packed;
    ppm.BeginBlock(packed, true, {6, 1});
    ppm.PutBytes(text.data(), 500);
    ppm.PutMatch(100, 1);
    ppm.PutMatch(200, 400);
    ppm.EndBlock(true);
    written += Write(dir, "ppm_matches", packed, 800);
  }
  {
    // A filter record (delta over three channels) inside the block.
    Bytes data = text;
    for (size_t i = 1000; i < 2200; i++) data[i] = uint8_t(i / 3 * (i % 3 + 1));
    vx::FilterEncoder filters;
    Bytes transformed;
    std::vector<vx::LzFilterRecord> records;
    filters.PrepareBlocks(data.data(), data.size(), false, {{vx::kFilterDelta, 1000, 1200, 3, 0}}, transformed,
                          records);
    vx::PpmEncoder ppm;
    Bytes packed;
    ppm.BeginBlock(packed, true, {6, 1});
    size_t at = 0;
    for (const vx::LzFilterRecord& r : records) {
      ppm.PutBytes(transformed.data() + at, r.position - at);
      at = r.position;
      ppm.PutFilterRecord(r.flags, r.body.data(), r.body.size());
    }
    ppm.PutBytes(transformed.data() + at, transformed.size() - at);
    ppm.EndBlock(true);
    written += Write(dir, "ppm_filter", packed, data.size());
  }
  {
    // Noise that fills a 1 MB model several times.
    std::mt19937 rng(3);
    Bytes noise(70000);
    for (auto& b : noise) b = uint8_t(rng());
    vx::PpmEncoder ppm;
    Bytes packed;
    vx::EncodePpmEntry(ppm, noise.data(), noise.size(), {3, 1}, packed);
    written += Write(dir, "ppm_restarts", packed, noise.size());
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
