#include "pack/huffman_builder.h"

#include <algorithm>

namespace vx {

namespace {

// Huffman code lengths without a limit (two-queue construction over the
// symbols sorted by frequency). Returns the longest length.
uint32_t HuffmanLengths(const uint32_t* freqs, uint32_t count, uint8_t* lengths) {
  struct Node {
    uint64_t weight;
    int32_t parent;
  };
  // Sorted by frequency, then symbol: one key per used symbol, the symbol
  // in the low bits, so that the sort compares plain integers.
  uint64_t keys[512];
  uint32_t leaves[512];
  uint32_t n = 0;
  for (uint32_t s = 0; s < count; s++) {
    lengths[s] = 0;
    if (freqs[s] != 0) keys[n++] = (uint64_t(freqs[s]) << 9) | s;
  }
  if (n == 0) return 0;
  if (n == 1) {
    lengths[keys[0] & 511] = 1;
    return 1;
  }
  std::sort(keys, keys + n);
  for (uint32_t i = 0; i < n; i++) leaves[i] = uint32_t(keys[i] & 511);
  Node nodes[1024];
  for (uint32_t i = 0; i < n; i++) nodes[i] = {freqs[leaves[i]], -1};
  uint32_t nextLeaf = 0, nextInner = n, end = n;
  auto take = [&]() -> uint32_t {
    if (nextLeaf < n && (nextInner >= end || nodes[nextLeaf].weight <= nodes[nextInner].weight)) return nextLeaf++;
    return nextInner++;
  };
  for (uint32_t k = 0; k < n - 1; k++) {
    uint32_t a = take();
    uint32_t b = take();
    nodes[end] = {nodes[a].weight + nodes[b].weight, -1};
    nodes[a].parent = int32_t(end);
    nodes[b].parent = int32_t(end);
    end++;
  }
  // Depths from the root (the last node) downwards.
  uint32_t depth[1024];
  depth[end - 1] = 0;
  uint32_t longest = 0;
  for (int32_t i = int32_t(end) - 2; i >= 0; i--) {
    depth[i] = depth[nodes[i].parent] + 1;
    if (uint32_t(i) < n) {
      lengths[leaves[i]] = uint8_t(depth[i] > 255 ? 255 : depth[i]);
      longest = std::max(longest, depth[i]);
    }
  }
  return longest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, uint32_t count, uint32_t maxLength, uint8_t* lengths) {
  uint32_t scaled[512];
  std::copy(freqs, freqs + count, scaled);
  // Flattening the frequencies until the tree fits: halving keeps every used
  // symbol used and converges quickly; the loss against an optimal limited
  // code is tiny for the few blocks that need it.
  while (HuffmanLengths(scaled, count, lengths) > maxLength) {
    for (uint32_t s = 0; s < count; s++)
      if (scaled[s] != 0) scaled[s] = (scaled[s] >> 1) | 1;
  }
}

void BuildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
  uint32_t lengthCount[16] = {};
  for (uint32_t s = 0; s < count; s++) lengthCount[lengths[s] & 15]++;
  lengthCount[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (uint32_t len = 1; len < 16; len++) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  for (uint32_t s = 0; s < count; s++) {
    uint32_t len = lengths[s] & 15;
    codes[s] = len ? next[len]++ : 0;
  }
}

uint64_t CodedBits(const uint32_t* freqs, const uint8_t* lengths, uint32_t count) {
  uint64_t bits = 0;
  for (uint32_t s = 0; s < count; s++) bits += uint64_t(freqs[s]) * lengths[s];
  return bits;
}

}  // namespace vx
