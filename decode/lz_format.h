// Constants of the packed stream that the decoder (decode/lz_decoder.*) and
// the packer's encoder (pack/lz_encoder.cpp) must agree on: the unpack
// versions, the window, the alphabets of the five Huffman tables, the
// meaning of the main symbols, and the length and distance slots.
#pragma once
#include <cstdint>

namespace vx {

// Unpack versions (the entry header's decoder version) of this stream; both
// decode alike.
constexpr int kUnpackVersion29 = 29;
constexpr int kUnpackVersion36 = 36;
constexpr bool IsLzUnpackVersion(int unpackVersion) {
  return unpackVersion == kUnpackVersion29 || unpackVersion == kUnpackVersion36;
}

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// The decoder refills its input buffer once fewer than this many valid
// bytes are left ahead of the read position (more than one step reads).
constexpr int32_t kRefillDistance = 30;

// Alphabet sizes of the five tables and the length of a whole table set.
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLenSymbols = 28;
constexpr uint32_t kCodeLenSymbols = 20;
constexpr uint32_t kTableSetSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

// Main symbols: literals below kSymbolEndOfBlock, then
constexpr uint32_t kSymbolEndOfBlock = 256;   // new tables or the end of the entry
constexpr uint32_t kSymbolFilter = 257;       // a filter record
constexpr uint32_t kSymbolLatestMatch = 258;  // the latest match again
constexpr uint32_t kSymbolRecent = 259;       // 259..262: recent distance 0..3, a length symbol
constexpr uint32_t kSymbolShort = 263;        // 263..270: length 2 at a short distance
constexpr uint32_t kSymbolMatch = 271;        // 271..298: a length slot, then a distance
static_assert(kSymbolRecent + 4 == kSymbolShort && kSymbolShort + 8 == kSymbolMatch &&
                  kSymbolMatch + 28 == kMainSymbols,
              "main symbol ranges");

// Match lengths by length slot (main symbols 271.., repeat-length symbols),
// and the short distances of symbols 263..270.
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: how many slots have 0, 1, ..., 18 extra bits; the bases
// follow by adding 2^bits per slot and end at the window size.
inline constexpr uint8_t kDistSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
struct DistSlots {
  uint32_t base[kDistSymbols];
  uint8_t bits[kDistSymbols];
};
constexpr DistSlots ComputeDistSlots() {
  DistSlots t{};
  uint32_t slot = 0, sum = 0;
  for (uint32_t b = 0; b < 19; b++) {
    for (uint32_t k = 0; k < kDistSlotCounts[b]; k++, slot++) {
      t.base[slot] = sum;
      t.bits[slot] = uint8_t(b);
      sum += 1u << b;
    }
  }
  return t;
}
inline constexpr DistSlots kDistSlots = ComputeDistSlots();
static_assert(kDistSlots.base[59] + (1u << kDistSlots.bits[59]) == kWindowSize, "distance slots end at the window size");
static_assert(kDistSlots.base[5] == 6 && kDistSlots.base[9] == 24, "distance slot bases");

}  // namespace vx
