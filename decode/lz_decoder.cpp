#include "decode/lz_decoder.h"

#include <algorithm>
#include <cstring>

#include "decode/filter_records.h"

namespace vx {

namespace {

// Free window bytes the main loop keeps ahead of decodePos before an LZ
// step (the longest LZ match is 224 + 3 + 31 + 2 = 260 bytes) and before a
// PPMd step (its long copy reaches 255 + 32 = 287 bytes).
constexpr uint32_t kLzStepRoom = 260;
constexpr uint32_t kPpmStepRoom = 288;
static_assert(kLengthBase[27] + 3 + (1u << kLengthBits[27]) - 1 + 2 == kLzStepRoom, "longest LZ match");
static_assert(255 + 32 < kPpmStepRoom, "longest PPMd copy");

// Refill distance: one LZ step reads at most 15 + 5 + 15 + 14 + 15 bits
// (main symbol, length bits, distance slot, high distance bits, low
// distance), i.e. 8 bytes, plus a 4-byte look-ahead; the input buffer's
// margin absorbs a step that starts just before the end of the data.
static_assert(8 + 4 < kRefillDistance, "one step stays within the refill distance");
static_assert(kRefillDistance + 8 + 4 <= BitReader::kMargin, "the margin covers a step that starts at the end of the data");

// Copies a match inside the window when neither range reaches the window
// end, with the result of the byte-by-byte copy. Nothing is written beyond
// the match: the bytes ahead of it are still needed by matches of distance
// close to the window size.
[[gnu::always_inline]] inline void CopyInside(uint8_t* window, uint32_t dst, uint32_t src, uint32_t length, uint32_t distance) {
  uint8_t* d = window + dst;
  const uint8_t* s = window + src;
  if (distance >= length && distance <= kWindowSize - length) {
    // No overlap (the source lies wholly behind, or for distances close to
    // the window size wholly ahead of the destination): whole words, the last one placed to end exactly at the
    // match end (it rewrites a few bytes of the word before with the same
    // values).
    if (length >= 8) {
      uint64_t w;
      uint32_t k = 0;
      for (; k + 8 < length; k += 8) {
        std::memcpy(&w, s + k, 8);
        std::memcpy(d + k, &w, 8);
      }
      std::memcpy(&w, s + length - 8, 8);
      std::memcpy(d + length - 8, &w, 8);
    } else if (length >= 4) {
      uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + length - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + length - 4, &b, 4);
    } else {
      for (uint32_t k = 0; k < length; k++) d[k] = s[k];
    }
  } else if (distance >= 8) {
    // Overlapping, but each 8-byte word's source is complete before it is
    // read: the same bytes as the byte-by-byte copy.
    while (length >= 8) {
      uint64_t w;
      std::memcpy(&w, s, 8);
      std::memcpy(d, &w, 8);
      d += 8;
      s += 8;
      length -= 8;
    }
    while (length-- > 0) *d++ = *s++;
  } else if (distance == 1) {
    std::memset(d, s[0], length);
  } else {
    while (length-- > 0) *d++ = *s++;
  }
}

inline void CopyWrapping(uint8_t* window, uint32_t dst, uint32_t distance, uint32_t length) {
  uint32_t src = dst - distance;
  for (uint32_t k = 0; k < length; k++) window[(dst + k) & kWindowMask] = window[(src + k) & kWindowMask];
}

// Distances are taken modulo the window size: a PPMd copy may reach up to
// 2^24 + 1 bytes back, which lands where the distance's remainder does, and
// the word copies below must see that remainder (0x400003 overlaps like 3).
//
// Returns whether the source starts at or after the destination. An entry
// that is not solid starts at window position 0, so while it has not gone
// round the window that is exactly a copy of bytes it has not written:
// bytes from before its start (a distance of 0, or one the size of the
// window, leaves the destination's own old bytes). The test costs a
// compare per copy, which the caller ORs into a flag.
[[gnu::always_inline]] inline bool CopyAt(uint8_t* window, uint32_t dst, uint32_t length, uint32_t distance) {
  distance &= kWindowMask;
  uint32_t src = (dst - distance) & kWindowMask;
  if (dst + length <= kWindowSize && src + length <= kWindowSize) [[likely]]
    CopyInside(window, dst, src, length, distance);
  else
    CopyWrapping(window, dst, distance, length);
  return src >= dst;
}

}  // namespace

LzDecoder::LzDecoder(DecoderIo* io) : DecoderStream(io), filters(std::make_unique<FilterState>()) {
  InitDecodeState(false);
}

LzDecoder::~LzDecoder() {
  filters->ResetFilters();
  ppm.FreePpmMemory();
}

void LzDecoder::DecodeMethod(int unpackVersion, bool solid) {
  if (IsLzUnpackVersion(unpackVersion)) DecodeEntry(solid);
}

void LzDecoder::InitDecodeState(bool solid) {
  if (!solid) {
    tablesPresent = false;
    for (uint32_t& d : recentDistances) d = 0;
    latestDistance = latestLength = 0;
    std::memset(prevLengths, 0, sizeof prevLengths);
    decodePos = flushPos = 0;
    ppmEscapeByte = 2;
    filters->ResetFilters();
  }
  input.ResetBits();
  writtenSize = 0;
  inputEnd = 0;
  inputBorder = 0;
  trace = EntryTrace();
  modelStartedInEntry = false;
  filters->machine.StartTrace();
}

void LzDecoder::FlushWindow() {
  if (filters->HasPending()) {
    filters->FlushWithFilters(*this);
    return;
  }
  WriteWindowArea(flushPos, decodePos);
  flushPos = decodePos;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  decodePos &= kWindowMask;
  trace.copiedOlder |= CopyAt(window, decodePos, length, distance);
  trace.windowBytes += length;
  decodePos = (decodePos + length) & kWindowMask;
}

void LzDecoder::DecodeEntry(bool solid) {
  InitDecodeState(solid);
  if (!FillInput()) return;
  if ((!solid || !tablesPresent) && !ReadCodeTables()) return;

  for (;;) {
    decodePos &= kWindowMask;
    if (input.bytePos > inputBorder && !FillInput()) break;
    uint32_t room = blockType == BlockType::kPpm ? kPpmStepRoom : kLzStepRoom;
    if (flushPos != decodePos && ((flushPos - decodePos) & kWindowMask) < room) {
      FlushWindow();
      if (writtenSize > outputLimit) return;
    }
    bool goOn = blockType == BlockType::kPpm ? DecodePpmStep() : DecodeLzRun();
    if (!goOn) break;
  }
  // The position may stand at the window end after the last step.
  decodePos &= kWindowMask;
  FlushWindow();
  const FilterMachine& machine = filters->machine;
  trace.filterReadOlder = machine.readOlder;
  trace.filterWork = machine.workWritten;
  trace.filterGlobals = machine.globalsWritten;
}

bool LzDecoder::DecodePpmStep() {
  // Plain bytes go straight into the window, as many as fit before its end
  // while a step's room stays free behind them (flushPos == decodePos means
  // the whole window is free): an escape may follow in the same step.
  const int64_t room = flushPos == decodePos ? kWindowSize : ((flushPos - decodePos) & kWindowMask);
  const int64_t limit = std::min<int64_t>(kWindowSize - decodePos, room - kPpmStepRoom);
  int c;
  if (limit > 0) {
    const int n = ppm.DecodePpmRun(window + decodePos, int(limit), ppmEscapeByte, c);
    decodePos += uint32_t(n);
    trace.windowBytes += uint32_t(n);
    if (c == PpmModel::kRunGoesOn) return true;
    decodePos &= kWindowMask;
  } else {
    c = ppm.DecodePpmByte();
  }
  if (c < 0) return false;
  if (c == ppmEscapeByte) {
    int d = ppm.DecodePpmByte();
    switch (d) {
      case 0:
        return ReadCodeTables();
      case 2:
      case -1:
        return false;
      case 3:
        return filters->ReadFilterRecordPpm(*this, ppm);
      case 4: {
        uint32_t v[4];
        for (uint32_t& x : v) {
          int b = ppm.DecodePpmByte();
          if (b < 0) return false;
          x = uint32_t(b);
        }
        CopyMatch(v[3] + 32, ((v[0] << 16) | (v[1] << 8) | v[2]) + 2);
        return true;
      }
      case 5: {
        int n = ppm.DecodePpmByte();
        if (n < 0) return false;
        CopyMatch(uint32_t(n) + 4, 1);
        return true;
      }
      default:
        break;  // the escape byte itself
    }
  }
  window[decodePos] = uint8_t(c);
  decodePos = (decodePos + 1) & kWindowMask;
  trace.windowBytes++;
  return true;
}

bool LzDecoder::DecodeLzRun() {
  // Locals the compiler can keep in registers: window stores through a byte
  // pointer would otherwise force every member to be reloaded.
  uint8_t* const win = window;
  const uint8_t* const buf = input.buffer;
  int32_t pos = input.bytePos;
  uint32_t bit = uint32_t(input.bitPos);
  uint32_t dp = decodePos;
  const int32_t border = inputBorder;
  // Bytes this run may write before the free window ahead of decodePos
  // drops below one step's room: the flush test of the main loop as a
  // count (flushPos == decodePos means the whole window is free).
  const int64_t room = flushPos == decodePos ? kWindowSize : ((flushPos - decodePos) & kWindowMask);
  const int64_t budget = room - kLzStepRoom;
  int64_t spent = 0;
  bool older = false;  // a copy from before the entry's start (CopyAt)
  uint32_t r0 = recentDistances[0], r1 = recentDistances[1], r2 = recentDistances[2], r3 = recentDistances[3];
  uint32_t latestDist = latestDistance, latestLen = latestLength;
  int32_t lowRepeats = lowDistanceRepeats;
  uint32_t lastLow = lastLowDistance;

  // The look-ahead: 64 stream bits from (pos, bit), of which at least 57
  // are valid. Fields are taken from its top and counted in `used`; advance
  // moves (pos, bit) past them and loads the next word. Every token is read
  // in pieces that fit one word:
  //   head   main symbol plus the bits that follow it directly: 15 + 5 for
  //          a match (length bits), 15 + 6 for a short distance, 15 alone
  //          for a literal, a repeat (which reloads before its length
  //          symbol), 258, 256 and 257;
  //   tail   after a reload, 15 + 14 + 15 for a match's distance (slot, high
  //          bits, low distance) or 15 + 5 for a repeat's length.
  // After a literal the word serves the next head while at most kReuseBits
  // are used, so that the longest head still ends inside the valid bits.
  // (pos then lags the stream by less than 8 bytes, which the refill
  // distance of kRefillDistance bytes absorbs.)
  uint64_t look;
  uint32_t used;
  auto load = [&]() {
    uint64_t v;
    std::memcpy(&v, buf + pos, 8);
    look = __builtin_bswap64(v) << bit;
    used = 0;
  };
  auto advance = [&]() {
    bit += used;
    pos += int32_t(bit >> 3);
    bit &= 7;
    load();
  };
  auto peek16 = [&]() -> uint32_t { return uint32_t(look >> 48); };
  auto skip = [&](uint32_t n) {
    look <<= n;
    used += n;
  };
  auto bits = [&](uint32_t n) -> uint32_t {  // 1 <= n <= 16
    uint32_t v = uint32_t(look >> (64 - n));
    skip(n);
    return v;
  };
  auto decode = [&](const HuffTable& table) -> uint32_t {
    uint32_t length;
    uint32_t s = table.Decode(peek16(), length);
    skip(length);
    return s;
  };
  auto sync = [&]() {
    bit += used;
    pos += int32_t(bit >> 3);
    bit &= 7;
    used = 0;
    input.bytePos = pos;
    input.bitPos = int32_t(bit);
    decodePos = dp;
    recentDistances[0] = r0;
    recentDistances[1] = r1;
    recentDistances[2] = r2;
    recentDistances[3] = r3;
    latestDistance = latestDist;
    latestLength = latestLen;
    lowDistanceRepeats = lowRepeats;
    lastLowDistance = lastLow;
    trace.copiedOlder |= older;
    trace.windowBytes += uint64_t(spent);
  };
  static_assert(BitReader::kMargin >= kRefillDistance + 8 + 8, "the 8-byte look-ahead stays inside the margin");
  constexpr uint32_t kValidBits = 57;
  constexpr uint32_t kCodeBits = 15;  // longest Huffman code
  constexpr uint32_t kPeekBits = 16;  // a symbol lookup reads 16 bits
  constexpr uint32_t kLongestHead = kCodeBits + std::max(kLengthBits[27], kShortDistBits[7]);
  constexpr uint32_t kReuseBits = kValidBits - kLongestHead;
  static_assert(kReuseBits + kPeekBits <= kValidBits, "the next symbol's lookup after a literal stays valid");
  static_assert(kCodeBits + 14 + kPeekBits <= kValidBits, "a match's distance tail fits one word");
  static_assert(kCodeBits + kLengthBits[27] <= kValidBits, "a repeat's length tail fits one word");

  load();
  do {
    uint32_t s = decode(mainTable);
    if (s < kSymbolEndOfBlock) {
      win[dp++] = uint8_t(s);
      spent++;
      dp &= kWindowMask;
      if (used > kReuseBits) advance();
      continue;
    }
    if (s >= kSymbolMatch) {
      uint32_t i = s - kSymbolMatch;
      uint32_t length = kLengthBase[i] + 3u;
      if (kLengthBits[i]) length += bits(kLengthBits[i]);
      advance();
      uint32_t slot = decode(distTable);
      uint32_t distance = kDistSlots.base[slot] + 1;
      uint32_t b = kDistSlots.bits[slot];
      if (slot > 9) {
        if (b > 4) distance += bits(b - 4) << 4;
        if (lowRepeats > 0) {
          lowRepeats--;
          distance += lastLow;
        } else {
          uint32_t low = decode(lowDistTable);
          if (low == 16) {
            lowRepeats = 15;
            distance += lastLow;
          } else {
            distance += low;
            lastLow = low;
          }
        }
      } else if (b > 0) {
        distance += bits(b);
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      r3 = r2;
      r2 = r1;
      r1 = r0;
      r0 = distance;
      latestDist = distance;
      latestLen = length;
      older |= CopyAt(win, dp, length, distance);
      dp += length;
      spent += length;
    } else if (s >= kSymbolShort) {
      uint32_t k = s - kSymbolShort;
      uint32_t distance = kShortDistBase[k] + 1u + bits(kShortDistBits[k]);
      r3 = r2;
      r2 = r1;
      r1 = r0;
      r0 = distance;
      latestDist = distance;
      latestLen = 2;
      older |= CopyAt(win, dp, 2, distance);
      dp += 2;
      spent += 2;
    } else if (s >= kSymbolRecent) {
      uint32_t distance;
      switch (s - kSymbolRecent) {
        case 0: distance = r0; break;
        case 1: distance = r1; r1 = r0; break;
        case 2: distance = r2; r2 = r1; r1 = r0; break;
        default: distance = r3; r3 = r2; r2 = r1; r1 = r0; break;
      }
      r0 = distance;
      advance();
      uint32_t r = decode(repLenTable);
      uint32_t length = kLengthBase[r] + 2u;
      if (kLengthBits[r]) length += bits(kLengthBits[r]);
      latestDist = distance;
      latestLen = length;
      older |= CopyAt(win, dp, length, distance);
      dp += length;
      spent += length;
    } else if (s == kSymbolLatestMatch) {
      if (latestLen != 0) {
        older |= CopyAt(win, dp, latestLen, latestDist);
        dp += latestLen;
        spent += latestLen;
      }
    } else {
      dp &= kWindowMask;
      sync();
      return s == kSymbolEndOfBlock ? ReadBlockEnd() : filters->ReadFilterRecordLz(*this);
    }
    dp &= kWindowMask;
    advance();
  } while (pos <= border && spent <= budget);
  sync();
  return true;
}

bool LzDecoder::ReadCodeTables() {
  if (input.bytePos > inputEnd - 25 && !FillInput()) return false;
  input.AlignToByte();
  uint32_t b = input.PeekBits16();
  if (b & 0x8000) {
    blockType = BlockType::kPpm;
    // The header's flags byte: 0x20 starts a new model.
    const bool restart = (b & 0x2000) != 0;
    if (!restart && !modelStartedInEntry) trace.continuedModel = true;
    trace.usedModel = true;
    if (restart) {
      modelStartedInEntry = true;
      modelStale = false;
    } else if (modelStale) {
      // Without the model the entries before left, the block cannot go on:
      // with none at all it fails as damaged data does.
      if (!modelRestorer || !modelRestorer->RestoreModel(ppm)) ppm.FreePpmMemory();
      modelStale = false;
    }
    return ppm.StartPpmBlock(*this, ppmEscapeByte);
  }
  blockType = BlockType::kLz;
  lastLowDistance = 0;
  lowDistanceRepeats = 0;
  if (!(b & 0x4000)) std::memset(prevLengths, 0, sizeof prevLengths);
  input.SkipBits(2);

  uint8_t codeLengths[kCodeLenSymbols];
  for (uint32_t i = 0; i < kCodeLenSymbols;) {
    uint32_t v = input.ReadBits(4);
    if (v == 15) {
      uint32_t zeros = input.ReadBits(4);
      if (zeros == 0) {
        codeLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kCodeLenSymbols; zeros--) codeLengths[i++] = 0;
      }
    } else {
      codeLengths[i++] = uint8_t(v);
    }
  }
  codeLenTable.Build(codeLengths, kCodeLenSymbols);

  uint8_t table[kTableSetSize];
  for (uint32_t i = 0; i < kTableSetSize;) {
    if (input.bytePos > inputEnd - 5 && !FillInput()) return false;
    uint32_t c = codeLenTable.DecodeSymbol(input);
    if (c < 16) {
      table[i] = uint8_t((c + prevLengths[i]) & 15);
      i++;
    } else if (c < 18) {
      uint32_t n = c == 16 ? 3 + input.ReadBits(3) : 11 + input.ReadBits(7);
      // A repeat with nothing before it: the table set is corrupt.
      if (i == 0) return false;
      for (; n > 0 && i < kTableSetSize; n--, i++) table[i] = table[i - 1];
    } else {
      uint32_t n = c == 18 ? 3 + input.ReadBits(3) : 11 + input.ReadBits(7);
      for (; n > 0 && i < kTableSetSize; n--) table[i++] = 0;
    }
  }
  tablesPresent = true;
  if (input.bytePos > inputEnd) return false;
  mainTable.Build(table, kMainSymbols);
  distTable.Build(table + kMainSymbols, kDistSymbols);
  lowDistTable.Build(table + kMainSymbols + kDistSymbols, kLowDistSymbols);
  repLenTable.Build(table + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols);
  std::memcpy(prevLengths, table, kTableSetSize);
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  uint32_t b = input.PeekBits16();
  bool endOfEntry, newTable;
  if (b & 0x8000) {
    endOfEntry = false;
    newTable = true;
    input.SkipBits(1);
  } else {
    endOfEntry = true;
    newTable = (b & 0x4000) != 0;
    input.SkipBits(2);
  }
  tablesPresent = !newTable;
  if (endOfEntry) return false;
  return ReadCodeTables();
}

}  // namespace vx
