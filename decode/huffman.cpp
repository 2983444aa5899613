#include "decode/huffman.h"

namespace vx {

void HuffTable::Build(const uint8_t* lengths, uint32_t count) {
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; i++) {
    symbols[i] = 0;
    lengthCount[lengths[i] & 15]++;
  }
  lengthCount[0] = 0;

  limits[0] = 0;
  starts[0] = 0;
  uint32_t n = 0;
  for (int len = 1; len <= 15; len++) {
    n = 2 * (n + lengthCount[len]);
    uint32_t limit = n << (15 - len);
    limits[len] = limit > 0xFFFF ? 0xFFFF : limit;
    starts[len] = starts[len - 1] + lengthCount[len - 1];
  }

  uint32_t next[16];
  for (int len = 0; len < 16; len++) next[len] = starts[len];
  for (uint32_t s = 0; s < count; s++) {
    uint32_t len = lengths[s] & 15;
    if (len != 0) symbols[next[len]++] = uint16_t(s);
  }
  symbolCount = count;

  // The lookup: for every kFastBits prefix, the smallest look-ahead with
  // that prefix decides the code length. When that length is at most
  // kFastBits, every look-ahead with the prefix has the same length and
  // index: limits[len] is then a multiple of 2^(16-len) or the 0xFFFF cap
  // (which no look-ahead with its low bit cleared reaches), and the index
  // drops the bits below the prefix.
  constexpr uint32_t shift = 16 - kFastBits;
  uint32_t len = 1;
  for (uint32_t p = 0; p < (1u << kFastBits); p++) {
    uint32_t b = p << shift;
    while (len < 15 && b >= limits[len]) len++;
    if (len > uint32_t(kFastBits)) {
      for (; p < (1u << kFastBits); p++) fast[p] = 0;
      break;
    }
    uint32_t index = starts[len] + ((b - limits[len - 1]) >> (16 - len));
    uint32_t symbol = index >= symbolCount ? symbols[0] : symbols[index];
    fast[p] = uint16_t(symbol | (len << 12));
  }
}

uint32_t HuffTable::DecodeLong(uint32_t b, uint32_t& length) const {
  uint32_t len = kFastBits + 1;
  while (len < 15 && b >= limits[len]) len++;
  length = len;
  uint32_t index = starts[len] + ((b - limits[len - 1]) >> (16 - len));
  return index >= symbolCount ? symbols[0] : symbols[index];
}

}  // namespace vx
