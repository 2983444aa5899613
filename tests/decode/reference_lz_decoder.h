// A plain decoder of methods 29 and 36, kept as the oracle of LzDecoder's
// fast paths. It follows the format's definition step by step and nothing
// more: tables are the canonical limits, starts and symbols, DecodeSymbol
// searches the limits and keeps its quirks (the cleared low bit, the
// fallback to length 15, index 0 for a slot past the alphabet), every field
// is PeekBits16 from three stream bytes and SkipBits, the input is checked
// before every symbol, nothing is read ahead or reused, and copies go byte
// by byte through the wrapping window. Its constant tables are written out
// again here, so that a wrong value in the fast decoder's tables shows too.
//
// Filter records and PPMd blocks are not fast paths of the LZ loop: this
// decoder hands them to the real components, driving them through an
// LzDecoder object that it owns for its window, input buffer and refill,
// filters, PPMd model and output. Only the fields those components share
// live there; the LZ state is this decoder's own, under the same names as
// in LzDecoder so that tests can compare the two field by field.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "decode/filter_records.h"
#include "decode/lz_decoder.h"

namespace vx {

struct ReferenceHuffTable {
  uint32_t symbolCount = 0;
  uint32_t limits[16] = {};
  uint32_t starts[16] = {};
  uint16_t symbols[299] = {};

  // BuildHuffTable.
  void Build(const uint8_t* lengths, uint32_t count) {
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; i++) {
      symbols[i] = 0;
      lengthCount[lengths[i] % 16]++;
    }
    lengthCount[0] = 0;
    limits[0] = 0;
    starts[0] = 0;
    uint32_t n = 0;
    for (uint32_t len = 1; len <= 15; len++) {
      n = 2 * (n + lengthCount[len]);
      limits[len] = n << (15 - len) < 0xFFFF ? n << (15 - len) : 0xFFFF;
      starts[len] = starts[len - 1] + lengthCount[len - 1];
    }
    uint32_t next[16];
    std::memcpy(next, starts, sizeof next);
    for (uint32_t s = 0; s < count; s++) {
      uint32_t len = lengths[s] % 16;
      if (len != 0) symbols[next[len]++] = uint16_t(s);
    }
    symbolCount = count;
  }

  // Steps 1, 2, 4 and 5 of DecodeSymbol for a 16-bit look-ahead; `length`
  // receives the bits to skip.
  uint32_t Decode(uint32_t peek16, uint32_t& length) const {
    const uint32_t b = peek16 & 0xFFFE;
    uint32_t len = 15;
    for (uint32_t l = 1; l <= 14; l++) {
      if (b < limits[l]) {
        len = l;
        break;
      }
    }
    length = len;
    uint32_t n = starts[len] + ((b - limits[len - 1]) >> (16 - len));
    if (n >= symbolCount) n = 0;
    return symbols[n];
  }
};

class ReferenceLzDecoder {
 public:
  explicit ReferenceLzDecoder(DecoderIo* io) : d(io) { InitDecodeState(false); }

  void DecodeMethod(int method, bool solid) {
    if (method == 29 || method == 36) DecodeEntry(solid);
  }

  // Window, input, filters, PPMd model, output and the fields they share.
  LzDecoder d;

  uint32_t recentDistances[4] = {};
  uint32_t latestDistance = 0;
  uint32_t latestLength = 0;
  bool tablesPresent = false;
  uint8_t prevLengths[404] = {};
  ReferenceHuffTable mainTable, distTable, lowDistTable, repLenTable, codeLenTable;
  int32_t lowDistanceRepeats = 0;
  uint32_t lastLowDistance = 0;

 private:
  static constexpr uint32_t kMask = 0x3FFFFF;
  static constexpr uint8_t kLengthBaseRef[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  static constexpr uint8_t kLengthBitsRef[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  static constexpr uint8_t kShortDistBaseRef[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  static constexpr uint8_t kShortDistBitsRef[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  static constexpr uint8_t kDistSlotCountsRef[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

  uint32_t distBase[60] = {};
  uint32_t distBits[60] = {};

  // ---- bit reader ----
  uint32_t PeekBits16() const {
    const uint8_t* b = d.input.buffer + d.input.bytePos;
    uint32_t v = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2]);
    return (v >> (8 - d.input.bitPos)) & 0xFFFF;
  }
  void SkipBits(uint32_t n) {
    d.input.bitPos += int32_t(n);
    d.input.bytePos += d.input.bitPos / 8;
    d.input.bitPos %= 8;
  }
  uint32_t ReadBits(uint32_t n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  uint32_t DecodeSymbol(const ReferenceHuffTable& t) {
    uint32_t length;
    uint32_t s = t.Decode(PeekBits16(), length);
    SkipBits(length);
    return s;
  }

  void InitDecodeState(bool solid) {
    if (!solid) {
      tablesPresent = false;
      for (uint32_t& r : recentDistances) r = 0;
      latestDistance = latestLength = 0;
      std::memset(prevLengths, 0, sizeof prevLengths);
      d.decodePos = d.flushPos = 0;
      d.ppmEscapeByte = 2;
      d.filters->ResetFilters();
    }
    d.input.bytePos = 0;
    d.input.bitPos = 0;
    d.writtenSize = 0;
    d.inputEnd = 0;
    d.inputBorder = 0;
  }

  void DecodeEntry(bool solid) {
    if (distBase[1] == 0) {
      uint32_t slot = 0, sum = 0;
      for (uint32_t b = 0; b < 19; b++) {
        for (uint32_t k = 0; k < kDistSlotCountsRef[b]; k++, slot++) {
          distBits[slot] = b;
          distBase[slot] = sum;
          sum += 1u << b;
        }
      }
    }
    InitDecodeState(solid);
    if (!d.FillInput()) return;
    if ((!solid || !tablesPresent) && !ReadCodeTables()) return;
    for (;;) {
      d.decodePos &= kMask;
      if (d.input.bytePos > d.inputBorder && !d.FillInput()) break;
      // Free window before a step: 260 bytes for the longest LZ match, 288
      // for the longest PPMd copy (255 + 32), the choice both decoders make.
      const uint32_t room = d.blockType == BlockType::kPpm ? 288 : 260;
      if (d.flushPos != d.decodePos && ((d.flushPos - d.decodePos) & kMask) < room) {
        FlushWindow();
        if (d.writtenSize > d.outputLimit) return;
      }
      if (!(d.blockType == BlockType::kPpm ? PpmStep() : LzStep())) break;
    }
    d.decodePos &= kMask;
    FlushWindow();
  }

  bool PpmStep() {
    int c = d.ppm.DecodePpmByte();
    if (c == -1) return false;
    if (c == d.ppmEscapeByte) {
      int e = d.ppm.DecodePpmByte();
      switch (e) {
        case 0:
          return ReadCodeTables();
        case 2:
        case -1:
          return false;
        case 3:
          return d.filters->ReadFilterRecordPpm(d, d.ppm);
        case 4: {
          int v[4];
          for (int& x : v) {
            x = d.ppm.DecodePpmByte();
            if (x == -1) return false;
          }
          uint32_t distance = uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[2]);
          CopyMatch(uint32_t(v[3]) + 32, distance + 2);
          return true;
        }
        case 5: {
          int n = d.ppm.DecodePpmByte();
          if (n == -1) return false;
          CopyMatch(uint32_t(n) + 4, 1);
          return true;
        }
        default:
          break;
      }
    }
    d.window[d.decodePos] = uint8_t(c);
    d.decodePos++;
    return true;
  }

  void Push(uint32_t distance) {
    for (int k = 3; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
    recentDistances[0] = distance;
  }

  bool LzStep() {
    uint32_t s = DecodeSymbol(mainTable);
    if (s < 256) {
      d.window[d.decodePos] = uint8_t(s);
      d.decodePos++;
    } else if (s >= 271) {
      uint32_t i = s - 271;
      uint32_t length = kLengthBaseRef[i] + 3;
      if (kLengthBitsRef[i] > 0) length += ReadBits(kLengthBitsRef[i]);
      uint32_t slot = DecodeSymbol(distTable);
      uint32_t distance = distBase[slot] + 1;
      uint32_t b = distBits[slot];
      if (b > 0) {
        if (slot > 9) {
          if (b > 4) distance += ReadBits(b - 4) << 4;
          if (lowDistanceRepeats > 0) {
            lowDistanceRepeats--;
            distance += lastLowDistance;
          } else {
            uint32_t l = DecodeSymbol(lowDistTable);
            if (l == 16) {
              lowDistanceRepeats = 15;
              distance += lastLowDistance;
            } else {
              distance += l;
              lastLowDistance = l;
            }
          }
        } else {
          distance += ReadBits(b);
        }
      }
      if (distance >= 0x2000) length++;
      if (distance >= 0x40000) length++;
      Push(distance);
      latestDistance = distance;
      latestLength = length;
      CopyMatch(length, distance);
    } else if (s == 256) {
      return ReadBlockEnd();
    } else if (s == 257) {
      return d.filters->ReadFilterRecordLz(d);
    } else if (s == 258) {
      if (latestLength != 0) CopyMatch(latestLength, latestDistance);
    } else if (s <= 262) {
      uint32_t k = s - 259;
      uint32_t distance = recentDistances[k];
      for (; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
      recentDistances[0] = distance;
      uint32_t r = DecodeSymbol(repLenTable);
      uint32_t length = kLengthBaseRef[r] + 2;
      if (kLengthBitsRef[r] > 0) length += ReadBits(kLengthBitsRef[r]);
      latestDistance = distance;
      latestLength = length;
      CopyMatch(length, distance);
    } else {
      uint32_t k = s - 263;
      uint32_t distance = kShortDistBaseRef[k] + 1 + ReadBits(kShortDistBitsRef[k]);
      Push(distance);
      latestDistance = distance;
      latestLength = 2;
      CopyMatch(2, distance);
    }
    return true;
  }

  bool ReadCodeTables() {
    if (d.input.bytePos > d.inputEnd - 25 && !d.FillInput()) return false;
    SkipBits((8 - uint32_t(d.input.bitPos)) % 8);
    uint32_t b = PeekBits16();
    if (b & 0x8000) {
      d.blockType = BlockType::kPpm;
      return d.ppm.StartPpmBlock(d, d.ppmEscapeByte);
    }
    d.blockType = BlockType::kLz;
    lastLowDistance = 0;
    lowDistanceRepeats = 0;
    if (!(b & 0x4000)) std::memset(prevLengths, 0, sizeof prevLengths);
    SkipBits(2);

    uint8_t codeLengths[20];
    for (uint32_t i = 0; i < 20;) {
      uint32_t v = ReadBits(4);
      if (v == 15) {
        uint32_t z = ReadBits(4);
        if (z == 0) {
          codeLengths[i++] = 15;
        } else {
          for (uint32_t n = z + 2; n > 0 && i < 20; n--) codeLengths[i++] = 0;
        }
      } else {
        codeLengths[i++] = uint8_t(v);
      }
    }
    codeLenTable.Build(codeLengths, 20);

    uint8_t table[404];
    for (uint32_t i = 0; i < 404;) {
      if (d.input.bytePos > d.inputEnd - 5 && !d.FillInput()) return false;
      uint32_t c = DecodeSymbol(codeLenTable);
      if (c < 16) {
        table[i] = uint8_t((c + prevLengths[i]) & 15);
        i++;
      } else if (c == 16 || c == 17) {
        uint32_t n = c == 16 ? 3 + ReadBits(3) : 11 + ReadBits(7);
        // Nothing to repeat at the first length: the set is corrupt (the
        // choice both decoders make).
        if (i == 0) return false;
        for (; n > 0 && i < 404; n--, i++) table[i] = table[i - 1];
      } else {
        uint32_t n = c == 18 ? 3 + ReadBits(3) : 11 + ReadBits(7);
        for (; n > 0 && i < 404; n--) table[i++] = 0;
      }
    }
    tablesPresent = true;
    if (d.input.bytePos > d.inputEnd) return false;
    mainTable.Build(table, 299);
    distTable.Build(table + 299, 60);
    lowDistTable.Build(table + 359, 17);
    repLenTable.Build(table + 376, 28);
    std::memcpy(prevLengths, table, 404);
    return true;
  }

  bool ReadBlockEnd() {
    uint32_t b = PeekBits16();
    bool endOfEntry, newTable;
    if (b & 0x8000) {
      endOfEntry = false;
      newTable = true;
      SkipBits(1);
    } else {
      endOfEntry = true;
      newTable = (b & 0x4000) != 0;
      SkipBits(2);
    }
    tablesPresent = !newTable;
    if (endOfEntry) return false;
    return ReadCodeTables();
  }

  void CopyMatch(uint32_t length, uint32_t distance) {
    for (uint32_t k = 0; k < length; k++) {
      d.window[d.decodePos & kMask] = d.window[(d.decodePos - distance) & kMask];
      d.decodePos++;
    }
    d.decodePos &= kMask;
  }

  void FlushWindow() {
    if (d.filters->HasPending()) {
      d.filters->FlushWithFilters(d);
      return;
    }
    d.WriteWindowArea(d.flushPos, d.decodePos);
    d.flushPos = d.decodePos;
  }
};

// Where the two decoders' states differ after the same calls, or "" when
// they agree: output position and flushed state, the stream position,
// every LZ field, the tables and the window. Input positions compare as
// stream positions (`fastRead` and `refRead`: bytes each has taken from its
// input), since refills at other moments move the buffers differently.
inline std::string CompareDecoders(const LzDecoder& fast, int64_t fastRead, const ReferenceLzDecoder& ref,
                                   int64_t refRead) {
  const LzDecoder& d = ref.d;
  auto streamBit = [](const LzDecoder& x, int64_t read) {
    return (read - (x.inputEnd - x.input.bytePos)) * 8 + x.input.bitPos;
  };
  auto tableDiffers = [](const HuffTable& a, const ReferenceHuffTable& b) {
    return a.symbolCount != b.symbolCount || std::memcmp(a.limits, b.limits, sizeof a.limits) != 0 ||
           std::memcmp(a.starts, b.starts, sizeof a.starts) != 0 ||
           std::memcmp(a.symbols, b.symbols, a.symbolCount * sizeof a.symbols[0]) != 0;
  };
  auto differs = [](const char* name, int64_t a, int64_t b) {
    return std::string(name) + " " + std::to_string(a) + " against " + std::to_string(b);
  };
  if (fast.decodePos != d.decodePos) return differs("decodePos", fast.decodePos, d.decodePos);
  if (fast.flushPos != d.flushPos) return differs("flushPos", fast.flushPos, d.flushPos);
  if (fast.writtenSize != d.writtenSize) return differs("writtenSize", fast.writtenSize, d.writtenSize);
  if (streamBit(fast, fastRead) != streamBit(d, refRead))
    return differs("stream bit", streamBit(fast, fastRead), streamBit(d, refRead));
  if (fast.blockType != d.blockType) return "blockType";
  if (fast.ppmEscapeByte != d.ppmEscapeByte) return "ppmEscapeByte";
  if (fast.tablesPresent != ref.tablesPresent) return "tablesPresent";
  if (std::memcmp(fast.recentDistances, ref.recentDistances, sizeof ref.recentDistances) != 0)
    return "recentDistances";
  if (fast.latestDistance != ref.latestDistance || fast.latestLength != ref.latestLength) return "latest match";
  if (fast.lowDistanceRepeats != ref.lowDistanceRepeats || fast.lastLowDistance != ref.lastLowDistance)
    return "low distance";
  if (std::memcmp(fast.prevLengths, ref.prevLengths, sizeof ref.prevLengths) != 0) return "prevLengths";
  if (tableDiffers(fast.mainTable, ref.mainTable) || tableDiffers(fast.distTable, ref.distTable) ||
      tableDiffers(fast.lowDistTable, ref.lowDistTable) || tableDiffers(fast.repLenTable, ref.repLenTable) ||
      tableDiffers(fast.codeLenTable, ref.codeLenTable))
    return "tables";
  if (std::memcmp(fast.window, d.window, kWindowSize) != 0) return "window";
  return "";
}

}  // namespace vx
