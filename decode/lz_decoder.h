// The decoder of methods 29 and 36: LZ blocks with five Huffman tables and
// PPMd blocks, both with optional filter records, into a 4 MB window that is
// flushed to the DecoderIo as it fills. In a solid archive the window, the
// tables, the distances, the filters and the PPMd model survive from entry
// to entry.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/filter_records.h"
#include "decode/huffman.h"
#include "decode/ppm_model.h"

namespace vx {

constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = kWindowSize - 1;

enum class BlockType : uint8_t { kLz, kPpm };

// Alphabet sizes of the five tables and the length of a whole table set.
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLenSymbols = 28;
constexpr uint32_t kCodeLenSymbols = 20;
constexpr uint32_t kTableSetSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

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
static_assert(kDistSlots.base[59] + (1u << kDistSlots.bits[59]) == 0x400000, "distance slots end at the window size");
static_assert(kDistSlots.base[5] == 6 && kDistSlots.base[9] == 24, "distance slot bases");

class LzDecoder {
 public:
  explicit LzDecoder(DecoderIo* io);  // CreateDecoder; memory error when the window fails
  ~LzDecoder();                       // DestroyDecoder
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // method: the entry's unpack version; 29 and 36 decode, others do nothing.
  void DecodeMethod(int method, bool solid);

  // ---- shared with the filter records and the PPMd model ----
  bool FillInput();
  // Capped output of window bytes (WriteOutput) and the whole area form.
  void WriteOutput(const uint8_t* data, uint32_t size);
  void WriteWindowArea(uint32_t start, uint32_t end);
  // Uncapped output of a filter result.
  void WriteFilterResult(const uint8_t* data, uint32_t size);

  DecoderIo* io;
  BitReader input;
  int32_t inputEnd = 0;
  int32_t inputBorder = 0;
  uint8_t* window = nullptr;
  uint32_t decodePos = 0;
  uint32_t flushPos = 0;
  int64_t outputLimit = 0;
  int64_t writtenSize = 0;
  int ppmEscapeByte = 2;
  BlockType blockType = BlockType::kLz;
  FilterState filters;
  PpmModel ppm;

  // ---- LZ state ----
  uint32_t recentDistances[4] = {};
  uint32_t latestDistance = 0;
  uint32_t latestLength = 0;
  bool tablesPresent = false;
  uint8_t prevLengths[404] = {};
  HuffTable mainTable, distTable, lowDistTable, repLenTable, codeLenTable;
  int32_t lowDistanceRepeats = 0;
  uint32_t lastLowDistance = 0;

 private:
  void InitDecodeState(bool solid);
  void DecodeEntry(bool solid);
  bool ReadCodeTables();
  bool ReadBlockEnd();
  void CopyMatch(uint32_t length, uint32_t distance);
  void FlushWindow();
  // Runs LZ symbols with the bit position and window position in locals
  // until a refill, a flush or a rare symbol needs the outer loop; false
  // ends the entry.
  bool DecodeLzRun();
  bool DecodePpmStep();
};

}  // namespace vx
