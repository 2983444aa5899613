// The decoder of methods 29 and 36: LZ blocks with five Huffman tables and
// PPMd blocks, both with optional filter records, into a 4 MB window that is
// flushed to the DecoderIo as it fills. In a solid archive the window, the
// tables, the distances, the filters and the PPMd model survive from entry
// to entry.
#pragma once
#include <cstdint>
#include <memory>

#include "decode/decoder_stream.h"
#include "decode/entry_decoder.h"
#include "decode/huffman.h"
#include "decode/lz_format.h"
#include "decode/ppm_model.h"

namespace vx {

class FilterState;

enum class BlockType : uint8_t { kLz, kPpm };

// The stream part (window, input, output; decode/decoder_stream.h) is all
// that the filter records and the PPMd model see of the decoder.
class LzDecoder : public DecoderStream {
 public:
  explicit LzDecoder(DecoderIo* io);  // CreateDecoder; io->OutOfMemory when the window fails
  ~LzDecoder();                       // DestroyDecoder
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes an entry of the given unpack version; versions other than 29
  // and 36 decode nothing.
  void DecodeMethod(int unpackVersion, bool solid);

  // ---- the block kind, the filter records and the PPMd model ----
  int ppmEscapeByte = 2;
  BlockType blockType = BlockType::kLz;
  std::unique_ptr<FilterState> filters;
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

  // ---- what the entry took from before it (decode/entry_decoder.h) ----
  EntryTrace trace;
  bool modelStartedInEntry = false;  // a PPMd block of this entry started a model
  // The model is not the one the entries decoded so far left (an entry
  // decoded elsewhere used one): a block that goes on with it asks the
  // restorer for that one first.
  bool modelStale = false;
  ModelRestorer* modelRestorer = nullptr;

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
