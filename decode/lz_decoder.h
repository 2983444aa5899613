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
#include "decode/lz_format.h"
#include "decode/ppm_model.h"

namespace vx {

enum class BlockType : uint8_t { kLz, kPpm };

class LzDecoder {
 public:
  explicit LzDecoder(DecoderIo* io);  // CreateDecoder; memory error when the window fails
  ~LzDecoder();                       // DestroyDecoder
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes an entry of the given unpack version; versions other than 29
  // and 36 decode nothing.
  void DecodeMethod(int unpackVersion, bool solid);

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
  uint8_t prevLengths[kTableSetSize] = {};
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
