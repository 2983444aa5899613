#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/match_finder.h"

namespace vx {

namespace {

constexpr uint32_t kMaxPlainCoded = 258;  // LengthBase[27] + 3 + 31
constexpr uint32_t kMaxRepLength = 257;   // LengthBase[27] + 2 + 31
constexpr uint32_t kMaxMatch = 260;       // a plain match with both length bonuses
constexpr uint32_t kSegmentItems = 16384; // unit of the block splitting

inline uint32_t LengthBonus(uint32_t distance) { return (distance >= 0x2000) + (distance >= 0x40000); }

// Length slot of a length offset (length - 3 for plain, - 2 for repeats).
struct LengthSlots {
  uint8_t slot[256];
};
constexpr LengthSlots ComputeLengthSlots() {
  LengthSlots t{};
  for (uint32_t s = 0; s < 28; s++)
    for (uint32_t v = kLengthBase[s]; v < kLengthBase[s] + (1u << kLengthBits[s]) && v < 256; v++) t.slot[v] = uint8_t(s);
  return t;
}
constexpr LengthSlots kLengthSlots = ComputeLengthSlots();

inline uint32_t DistanceSlot(uint32_t d0) {  // d0 = distance - 1
  if (d0 < 4) return d0;
  if (d0 < 0x20000) {
    uint32_t k = 31 - uint32_t(__builtin_clz(d0));
    return 2 * k + ((d0 >> (k - 1)) & 1);
  }
  if (d0 < 0x100000) return 34 + ((d0 - 0x20000) >> 16);
  return 48 + ((d0 - 0x100000) >> 18);
}

inline uint32_t ShortSlot(uint32_t d0) {
  uint32_t k = 7;
  while (kShortDistBase[k] > d0) k--;
  return k;
}

// The recent-distance state the decoder keeps, mirrored.
struct History {
  uint32_t recent[4] = {};
  uint32_t latestDistance = 0;
  uint32_t latestLength = 0;

  // The form the encoder codes a match with (kAuto picks), or kAuto when
  // the requested form cannot code it.
  LzForm Choose(uint32_t length, uint32_t distance, LzForm wanted) const {
    bool latest = latestLength != 0 && length == latestLength && distance == latestDistance;
    int recentIndex = -1;
    for (int k = 0; k < 4; k++)
      if (recent[k] == distance && distance != 0) {
        recentIndex = k;
        break;
      }
    bool repOk = recentIndex >= 0 && length >= 2 && length <= kMaxRepLength;
    bool shortOk = length == 2 && distance >= 1 && distance <= 256;
    uint32_t bonus = LengthBonus(distance);
    bool plainOk = distance >= 1 && distance <= MatchFinder::kMaxDistance + 1 && length >= 3 + bonus &&
                   length <= kMaxPlainCoded + bonus;
    switch (wanted) {
      case LzForm::kAuto:
        if (latest) return LzForm::kLatest;
        if (repOk) return LzForm(uint8_t(LzForm::kRecent0) + recentIndex);
        if (shortOk) return LzForm::kShort;
        if (plainOk) return LzForm::kPlain;
        return LzForm::kAuto;
      case LzForm::kLatest:
        return (latest || (length == 0 && latestLength == 0)) ? wanted : LzForm::kAuto;
      case LzForm::kRecent0:
      case LzForm::kRecent1:
      case LzForm::kRecent2:
      case LzForm::kRecent3: {
        int k = int(wanted) - int(LzForm::kRecent0);
        return (recent[k] == distance && length >= 2 && length <= kMaxRepLength) ? wanted : LzForm::kAuto;
      }
      case LzForm::kShort:
        return shortOk ? wanted : LzForm::kAuto;
      case LzForm::kPlain:
        return plainOk ? wanted : LzForm::kAuto;
    }
    return LzForm::kAuto;
  }

  void Apply(uint32_t length, uint32_t distance, LzForm form) {
    switch (form) {
      case LzForm::kLatest:
        return;
      case LzForm::kRecent0:
      case LzForm::kRecent1:
      case LzForm::kRecent2:
      case LzForm::kRecent3: {
        int k = int(form) - int(LzForm::kRecent0);
        for (; k > 0; k--) recent[k] = recent[k - 1];
        recent[0] = distance;
        break;
      }
      default:
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = distance;
        break;
    }
    latestDistance = distance;
    latestLength = length;
  }
};

// One coded symbol of the main table with what follows it.
struct Item {
  uint16_t sym;        // main symbol; 257: filter record (extra = index)
  uint8_t aux;         // plain: distance slot; repeat: repeat-length symbol
  uint8_t low;         // plain with slot > 9: low 4 bits | lowMode << 4
  uint32_t lenExtra;   // extra bits of the length / of the short distance
  uint32_t distExtra;  // plain: all distance bits (slot <= 9) or the high ones
};
// Low-distance coding of an item, in bits 4..5 of Item::low: the low value
// as a symbol, symbol 16 (this and the next 15 reuse the last value), or
// nothing (covered by an earlier 16).
enum : uint8_t { kLowSymbol = 0, kLowRepeatCode = 1, kLowImplied = 2 };

struct Histogram {
  uint32_t main[kMainSymbols] = {};
  uint32_t dist[kDistSymbols] = {};
  uint32_t low[kLowDistSymbols] = {};
  uint32_t rep[kRepLenSymbols] = {};

  void Add(const Item& it) {
    main[it.sym]++;
    if (it.sym >= 271) {
      dist[it.aux]++;
      if (it.aux > 9) {
        uint32_t mode = it.low >> 4;
        if (mode == kLowSymbol) low[it.low & 15]++;
        else if (mode == kLowRepeatCode) low[16]++;
      }
    } else if (it.sym >= 259 && it.sym <= 262) {
      rep[it.aux]++;
    }
  }
  void Add(const Histogram& h) {
    for (uint32_t i = 0; i < kMainSymbols; i++) main[i] += h.main[i];
    for (uint32_t i = 0; i < kDistSymbols; i++) dist[i] += h.dist[i];
    for (uint32_t i = 0; i < kLowDistSymbols; i++) low[i] += h.low[i];
    for (uint32_t i = 0; i < kRepLenSymbols; i++) rep[i] += h.rep[i];
  }
  // Fills the 404 lengths of a table set for these counts.
  void Lengths(uint8_t* t) const {
    uint32_t m[kMainSymbols];
    std::memcpy(m, main, sizeof m);
    if (m[256] == 0) m[256] = 1;  // every LZ block ends with symbol 256
    BuildCodeLengths(m, kMainSymbols, 15, t);
    BuildCodeLengths(dist, kDistSymbols, 15, t + kMainSymbols);
    BuildCodeLengths(low, kLowDistSymbols, 15, t + kMainSymbols + kDistSymbols);
    BuildCodeLengths(rep, kRepLenSymbols, 15, t + kMainSymbols + kDistSymbols + kLowDistSymbols);
  }
  // Bits of the symbols with the lengths (extra bits left out); ~0 when a
  // used symbol has no code.
  uint64_t Bits(const uint8_t* t) const {
    uint64_t bits = 0;
    auto add = [&](const uint32_t* f, const uint8_t* l, uint32_t n) {
      for (uint32_t i = 0; i < n; i++) {
        if (f[i] == 0) continue;
        if (l[i] == 0) bits = ~uint64_t(0) >> 2;
        bits += uint64_t(f[i]) * l[i];
      }
    };
    add(main, t, kMainSymbols);
    add(dist, t + kMainSymbols, kDistSymbols);
    add(low, t + kMainSymbols + kDistSymbols, kLowDistSymbols);
    add(rep, t + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols);
    return bits;
  }
};

// A table set's code-length coding: symbols 0..19 with their extra bits.
struct TableCoding {
  struct Code {
    uint8_t sym;
    uint8_t extraBits;
    uint8_t extra;
  };
  Code codes[kTableSetSize];
  uint32_t count = 0;
  uint8_t clLengths[kCodeLenSymbols] = {};
  uint32_t clCodes[kCodeLenSymbols] = {};
  uint64_t bits = 0;
  bool delta = false;

  void Build(const uint8_t* t, const uint8_t* prev, bool useDelta) {
    delta = useDelta;
    count = 0;
    uint32_t i = 0;
    while (i < kTableSetSize) {
      if (t[i] == 0) {
        uint32_t n = 1;
        while (i + n < kTableSetSize && t[i + n] == 0 && n < 138) n++;
        if (n >= 3) {
          codes[count++] = n <= 10 ? Code{18, 3, uint8_t(n - 3)} : Code{19, 7, uint8_t(n - 11)};
          i += n;
          continue;
        }
      } else if (i > 0 && t[i] == t[i - 1]) {
        uint32_t n = 1;
        while (i + n < kTableSetSize && t[i + n] == t[i - 1] && n < 138) n++;
        if (n >= 3) {
          codes[count++] = n <= 10 ? Code{16, 3, uint8_t(n - 3)} : Code{17, 7, uint8_t(n - 11)};
          i += n;
          continue;
        }
      }
      uint8_t base = useDelta ? prev[i] : 0;
      codes[count++] = Code{uint8_t((t[i] - base) & 15), 0, 0};
      i++;
    }
    uint32_t freq[kCodeLenSymbols] = {};
    for (uint32_t k = 0; k < count; k++) freq[codes[k].sym]++;
    BuildCodeLengths(freq, kCodeLenSymbols, 15, clLengths);
    BuildCanonicalCodes(clLengths, kCodeLenSymbols, clCodes);
    bits = 2;
    for (uint32_t k = 0; k < kCodeLenSymbols;) {
      if (clLengths[k] == 0) {
        uint32_t n = 1;
        while (k + n < kCodeLenSymbols && clLengths[k + n] == 0 && n < 17) n++;
        if (n >= 3) {
          bits += 8;
          k += n;
          continue;
        }
      }
      bits += clLengths[k] == 15 ? 8 : 4;
      k++;
    }
    for (uint32_t k = 0; k < count; k++) bits += clLengths[codes[k].sym] + codes[k].extraBits;
  }

  void Write(BitWriter& w) const {
    w.PutBits(0, 1);
    w.PutBits(delta ? 1 : 0, 1);
    for (uint32_t k = 0; k < kCodeLenSymbols;) {
      if (clLengths[k] == 0) {
        uint32_t n = 1;
        while (k + n < kCodeLenSymbols && clLengths[k + n] == 0 && n < 17) n++;
        if (n >= 3) {
          w.PutBits(15, 4);
          w.PutBits(n - 2, 4);
          k += n;
          continue;
        }
      }
      if (clLengths[k] == 15) {
        w.PutBits(15, 4);
        w.PutBits(0, 4);
      } else {
        w.PutBits(clLengths[k], 4);
      }
      k++;
    }
    for (uint32_t k = 0; k < count; k++) {
      w.PutBits(clCodes[codes[k].sym], clLengths[codes[k].sym]);
      w.PutBits(codes[k].extra, codes[k].extraBits);
    }
  }
};

enum class Expect : uint8_t { kTableSet, kLzSymbols, kNothing };

}  // namespace

struct LzEncoder::State {
  explicit State(const LzOptions& o)
      : options(o), params(MatchParamsForLevel(std::clamp(o.level, kLzMinLevel, kLzMaxLevel))), finder(params) {
    buf.resize(kBufferCapacity + 16);
  }

  // The buffer holds at least one window of history before the bytes being
  // coded; it slides by whole windows, which the chain slots require.
  static constexpr uint32_t kBufferCapacity = 3 * MatchFinder::kChainSize;
  static constexpr uint32_t kChunk = MatchFinder::kChainSize;
  static constexpr size_t kMaxBlockSegments = 64;

  LzOptions options;
  MatchParams params;
  MatchFinder finder;
  std::vector<uint8_t> buf;
  uint32_t bufEnd = 0;    // valid bytes in buf
  uint32_t inserted = 0;  // positions below this are in the finder
  uint64_t entryBytes = 0;  // input taken since BeginEntry, for progress

  History parseHistory;  // the decoder's distances after the parsed items
  std::vector<Item> items;
  std::vector<LzFilterRecord> records;

  // What the decoder holds: its table set and what it expects next.
  uint8_t prevLengths[kTableSetSize] = {};
  uint8_t curLengths[kTableSetSize] = {};
  uint32_t curCodes[kTableSetSize] = {};
  bool tablesPresent = false;
  uint32_t lastLowDistance = 0;
  Expect expect = Expect::kTableSet;
  uint32_t blocksWritten = 0;
  LzSymbolCounts counts;

  std::vector<uint8_t> noOutput;
  BitWriter writer{noOutput};
  TableCoding plainCoding, deltaCoding;

  // What the decoder held and the output's length when the entry began,
  // for RestartEntry.
  struct EntryStart {
    History parseHistory;
    uint8_t prevLengths[kTableSetSize];
    uint8_t curLengths[kTableSetSize];
    uint32_t curCodes[kTableSetSize];
    bool tablesPresent;
    uint32_t lastLowDistance;
    Expect expect;
    uint32_t blocksWritten;
    LzSymbolCounts counts;
    size_t outSize;
  } entryStart{};

  void SaveEntryStart() {
    EntryStart& e = entryStart;
    e.parseHistory = parseHistory;
    std::memcpy(e.prevLengths, prevLengths, sizeof prevLengths);
    std::memcpy(e.curLengths, curLengths, sizeof curLengths);
    std::memcpy(e.curCodes, curCodes, sizeof curCodes);
    e.tablesPresent = tablesPresent;
    e.lastLowDistance = lastLowDistance;
    e.expect = expect;
    e.blocksWritten = blocksWritten;
    e.counts = counts;
    e.outSize = writer.Output().size();
  }
  void RestoreEntryStart() {
    const EntryStart& e = entryStart;
    parseHistory = e.parseHistory;
    std::memcpy(prevLengths, e.prevLengths, sizeof prevLengths);
    std::memcpy(curLengths, e.curLengths, sizeof curLengths);
    std::memcpy(curCodes, e.curCodes, sizeof curCodes);
    tablesPresent = e.tablesPresent;
    lastLowDistance = e.lastLowDistance;
    expect = e.expect;
    blocksWritten = e.blocksWritten;
    counts = e.counts;
    std::vector<uint8_t>& out = writer.Output();
    out.resize(e.outSize);
    writer = BitWriter(out);
    items.clear();
    records.clear();
  }

  void ResetStream() {
    parseHistory = History{};
    std::memset(prevLengths, 0, sizeof prevLengths);
    tablesPresent = false;
    lastLowDistance = 0;
    bufEnd = 0;
    inserted = 0;
    finder.Reset();
  }

  // Makes room for n (<= kChunk) more bytes at bufEnd.
  void Reserve(uint32_t n) {
    if (bufEnd + n <= kBufferCapacity) return;
    uint32_t shift = ((bufEnd - MatchFinder::kChainSize) / MatchFinder::kChainSize) * MatchFinder::kChainSize;
    std::memmove(buf.data(), buf.data() + shift, bufEnd - shift);
    bufEnd -= shift;
    inserted = inserted > shift ? inserted - shift : 0;
    finder.Slide(shift);
  }
  void InsertUpTo(uint32_t end) {
    uint32_t last = bufEnd >= 3 ? bufEnd - 3 : 0;
    if (end > last) end = last;
    for (; inserted < end; inserted++) finder.Insert(buf.data(), inserted);
  }

  void AddLiteral(uint8_t b) { items.push_back(Item{b, 0, 0, 0, 0}); }
  void AddRecord(const LzFilterRecord& r) {
    items.push_back(Item{257, 0, 0, uint32_t(records.size()), 0});
    records.push_back(r);
  }
  bool AddMatch(uint32_t length, uint32_t distance, LzForm wanted);
  void Parse(uint32_t start, uint32_t end, const LzFilterRecord* recs, size_t recCount, size_t& nextRec,
             size_t dataOffset);

  void FlushItems(bool final);
  void WriteNewBlock(Item* first, size_t n, int forceDelta);
  void ContinueBlock(Item* first, size_t n);
  void WriteItems(const Item* first, size_t n);
  void ResolveLowDistances(Item* first, size_t n);
  uint64_t HeaderBits(const uint8_t* lengths) {
    plainCoding.Build(lengths, prevLengths, false);
    deltaCoding.Build(lengths, prevLengths, true);
    return std::min(plainCoding.bits, deltaCoding.bits);
  }
};

bool LzEncoder::State::AddMatch(uint32_t length, uint32_t distance, LzForm wanted) {
  LzForm form = parseHistory.Choose(length, distance, wanted);
  if (form == LzForm::kAuto) return false;
  Item it{};
  switch (form) {
    case LzForm::kLatest:
      it.sym = 258;
      break;
    case LzForm::kRecent0:
    case LzForm::kRecent1:
    case LzForm::kRecent2:
    case LzForm::kRecent3: {
      it.sym = uint16_t(259 + (int(form) - int(LzForm::kRecent0)));
      uint32_t slot = kLengthSlots.slot[length - 2];
      it.aux = uint8_t(slot);
      it.lenExtra = length - 2 - kLengthBase[slot];
      break;
    }
    case LzForm::kShort: {
      uint32_t k = ShortSlot(distance - 1);
      it.sym = uint16_t(263 + k);
      it.lenExtra = distance - 1 - kShortDistBase[k];
      break;
    }
    default: {
      uint32_t coded = length - LengthBonus(distance);
      uint32_t slot = kLengthSlots.slot[coded - 3];
      it.sym = uint16_t(271 + slot);
      it.lenExtra = coded - 3 - kLengthBase[slot];
      uint32_t d0 = distance - 1;
      uint32_t ds = DistanceSlot(d0);
      it.aux = uint8_t(ds);
      uint32_t rest = d0 - kDistSlots.base[ds];
      if (ds > 9) {
        it.distExtra = rest >> 4;
        it.low = uint8_t(rest & 15);
      } else {
        it.distExtra = rest;
      }
      break;
    }
  }
  items.push_back(it);
  parseHistory.Apply(length, distance, form);
  return true;
}

void LzEncoder::State::Parse(uint32_t start, uint32_t end, const LzFilterRecord* recs, size_t recCount,
                             size_t& nextRec, size_t dataOffset) {
  const uint8_t* b = buf.data();
  auto recordAt = [&](size_t k) { return start + uint32_t(recs[k].position - dataOffset); };
  // Rough prices in bits, enough to rank candidates: each byte a match
  // covers saves about a literal; a match costs its symbols and extra bits.
  auto plainScore = MatchScore;
  auto repScore = [](uint32_t len, int k) -> int { return int(len) * 7 - (k == 0 ? 8 : 10); };

  struct Best {
    uint32_t len = 0, dist = 0;
    int score = 0;
  };
  auto find = [&](uint32_t p, uint32_t limit, uint32_t chain) -> Best {
    Best best;
    uint32_t maxLen = std::min(limit - p, kMaxMatch);
    if (maxLen < 2) return best;
    // Two bytes compared in place first: most recent distances miss at once.
    uint32_t here2 = MatchFinder::Load16(b + p);
    for (int k = 0; k < 4; k++) {
      uint32_t d = parseHistory.recent[k];
      if (d == 0 || d > p || d > MatchFinder::kMaxDistance || MatchFinder::Load16(b + p - d) != here2) continue;
      uint32_t len = MatchFinder::MatchLength(b + p, b + p - d, std::min(maxLen, kMaxRepLength));
      int s = repScore(len, k);
      if (s > best.score) best = {len, d, s};
    }
    if (maxLen >= 4 && best.len < params.niceLength) {
      uint32_t d;
      uint32_t len = finder.FindLongest(b, p, maxLen, chain, d);
      if (len) {
        int s = plainScore(len, d);
        if (s > best.score) best = {len, d, s};
      }
    }
    if (best.len == 0 && p + 2 <= bufEnd && p >= 1) {
      uint32_t d2 = finder.Distance2(b, p);
      if (d2 >= 1 && d2 <= 256 && d2 <= p && MatchFinder::Load16(b + p - d2) == here2) {
        int s = 14 - (8 + kShortDistBits[ShortSlot(d2 - 1)]);
        if (s > 0) best = {2, d2, s};
      }
    }
    return best;
  };

  // A look-ahead search that wins is the next position's search: it is kept
  // (literals leave the recent distances alone, and no record lies between).
  Best carried;
  bool haveCarried = false;
  uint32_t misses = 0;  // searches in a row without a match
  uint32_t p = start;
  while (p < end) {
    while (nextRec < recCount && recs[nextRec].position - dataOffset <= size_t(p - start)) AddRecord(recs[nextRec++]);
    uint32_t limit = end;
    if (nextRec < recCount && recs[nextRec].position - dataOffset < size_t(end - start)) limit = recordAt(nextRec);
    InsertUpTo(p);
    Best best = haveCarried ? carried : find(p, limit, params.chainLength);
    haveCarried = false;
    if (best.len == 0) {
      // Fast levels step over data that keeps finding nothing (packed or
      // random parts); the positions stepped over are not inserted either.
      uint32_t step = params.missShift != 0 ? 1 + (misses++ >> params.missShift) : 1;
      step = std::min(step, limit - p);
      for (uint32_t k = 0; k < step; k++) AddLiteral(b[p + k]);
      if (step > 1) {
        InsertUpTo(p + 1);
        inserted = std::max(inserted, p + step);
      }
      p += step;
      continue;
    }
    misses = 0;
    // Lazy evaluation: a better match one or two bytes on wins over this one.
    // Past a good match the look-ahead follows a quarter of the chain.
    uint32_t lazy = best.len < params.niceLength ? params.lazy : 0;
    uint32_t lazyChain = best.len >= params.goodLength ? (params.chainLength >> 2) + 1 : params.chainLength;
    bool deferred = false;
    for (uint32_t ahead = 1; ahead <= lazy && p + ahead < limit; ahead++) {
      InsertUpTo(p + ahead);
      Best next = find(p + ahead, limit, lazyChain);
      if (next.score > best.score + int(ahead - 1) * 7) {
        for (uint32_t k = 0; k < ahead; k++) AddLiteral(b[p + k]);
        p += ahead;
        carried = next;
        haveCarried = true;
        deferred = true;
        break;
      }
    }
    if (deferred) continue;
    if (!AddMatch(best.len, best.dist, LzForm::kAuto)) {
      AddLiteral(b[p]);
      p++;
      continue;
    }
    if (params.insertLimit != 0 && best.len > params.insertLimit) {
      // Fast levels: the inside of a long match is rarely where the next
      // match starts; only its first position goes into the finder.
      InsertUpTo(p + 1);
      inserted = std::max(inserted, p + best.len);
    }
    p += best.len;
  }
  InsertUpTo(end);
}

void LzEncoder::State::ResolveLowDistances(Item* first, size_t n) {
  // Symbol 16 is used when this and the next 15 distances that carry low
  // bits all have the last low value, so the repeats it starts never
  // outlive the items coded with this table set.
  std::vector<uint32_t> idx;
  for (size_t i = 0; i < n; i++) {
    if (first[i].sym >= 271 && first[i].aux > 9) {
      first[i].low &= 15;
      idx.push_back(uint32_t(i));
    }
  }
  std::vector<uint32_t> run(idx.size(), 0);
  for (size_t j = idx.size(); j-- > 0;) {
    uint32_t v = first[idx[j]].low;
    run[j] = (j + 1 < idx.size() && (first[idx[j + 1]].low & 15) == v) ? run[j + 1] + 1 : 1;
  }
  uint32_t repeats = 0;
  for (size_t j = 0; j < idx.size(); j++) {
    Item& it = first[idx[j]];
    uint32_t v = it.low & 15;
    if (repeats > 0) {
      repeats--;
      it.low = uint8_t(v | (kLowImplied << 4));
    } else if (v == lastLowDistance && run[j] >= 16) {
      repeats = 15;
      it.low = uint8_t(v | (kLowRepeatCode << 4));
    } else {
      it.low = uint8_t(v | (kLowSymbol << 4));
      lastLowDistance = v;
    }
  }
}

void LzEncoder::State::WriteItems(const Item* first, size_t n) {
  BitWriter& w = writer;
  const uint32_t* mainCodes = curCodes;
  const uint8_t* mainLens = curLengths;
  const uint32_t* distCodes = curCodes + kMainSymbols;
  const uint8_t* distLens = curLengths + kMainSymbols;
  const uint32_t* lowCodes = distCodes + kDistSymbols;
  const uint8_t* lowLens = distLens + kDistSymbols;
  const uint32_t* repCodes = lowCodes + kLowDistSymbols;
  const uint8_t* repLens = lowLens + kLowDistSymbols;
  for (size_t i = 0; i < n; i++) {
    const Item& it = first[i];
    counts.main[it.sym]++;
    w.PutBits(mainCodes[it.sym], mainLens[it.sym]);
    if (it.sym < 256 || it.sym == 258) continue;
    if (it.sym >= 271) {
      w.PutBits(it.lenExtra, kLengthBits[it.sym - 271]);
      w.PutBits(distCodes[it.aux], distLens[it.aux]);
      uint32_t b = kDistSlots.bits[it.aux];
      if (it.aux > 9) {
        if (b > 4) w.PutBits(it.distExtra, b - 4);
        uint32_t mode = it.low >> 4;
        if (mode == kLowSymbol) w.PutBits(lowCodes[it.low & 15], lowLens[it.low & 15]);
        else if (mode == kLowRepeatCode) {
          w.PutBits(lowCodes[16], lowLens[16]);
          counts.lowRepeats++;
        }
      } else {
        w.PutBits(it.distExtra, b);
      }
    } else if (it.sym >= 263) {
      w.PutBits(it.lenExtra, kShortDistBits[it.sym - 263]);
    } else if (it.sym >= 259) {
      w.PutBits(repCodes[it.aux], repLens[it.aux]);
      w.PutBits(it.lenExtra, kLengthBits[it.aux]);
    } else if (it.sym == 257) {
      const LzFilterRecord& r = records[it.lenExtra];
      uint32_t size = uint32_t(r.body.size());
      uint32_t code = size <= 6 ? size - 1 : (size <= 262 ? 6 : 7);
      w.PutBits((r.flags & 0xF8) | code, 8);
      if (code == 6) w.PutBits(size - 7, 8);
      if (code == 7) w.PutBits(size, 16);
      for (uint8_t byte : r.body) w.PutBits(byte, 8);
    }
  }
}

// A block with a table set of its own: symbol 256 and the new-table bit end
// the current block when the decoder is inside one; the set is coded
// against the previous one when that is shorter (forceDelta: 0 plain,
// 1 delta, -1 the shorter).
void LzEncoder::State::WriteNewBlock(Item* first, size_t n, int forceDelta) {
  lastLowDistance = 0;  // the decoder resets it with the table set
  ResolveLowDistances(first, n);
  Histogram h;
  for (size_t i = 0; i < n; i++) h.Add(first[i]);
  uint8_t lengths[kTableSetSize];
  h.Lengths(lengths);

  if (expect == Expect::kLzSymbols) {
    counts.main[256]++;
    writer.PutBits(curCodes[256], curLengths[256]);
    writer.PutBits(1, 1);
  }
  writer.AlignToByte();
  plainCoding.Build(lengths, prevLengths, false);
  deltaCoding.Build(lengths, prevLengths, true);
  bool delta = forceDelta == 1 || (forceDelta < 0 && deltaCoding.bits < plainCoding.bits);
  (delta ? deltaCoding : plainCoding).Write(writer);
  counts.tableSets[delta ? 1 : 0]++;

  std::memcpy(curLengths, lengths, kTableSetSize);
  std::memcpy(prevLengths, lengths, kTableSetSize);
  uint32_t at = 0;
  for (uint32_t count : {kMainSymbols, kDistSymbols, kLowDistSymbols, kRepLenSymbols}) {
    BuildCanonicalCodes(curLengths + at, count, curCodes + at);
    at += count;
  }
  tablesPresent = true;
  expect = Expect::kLzSymbols;
  blocksWritten++;
  WriteItems(first, n);
}

// Items coded with the decoder's current table set.
void LzEncoder::State::ContinueBlock(Item* first, size_t n) {
  ResolveLowDistances(first, n);
  WriteItems(first, n);
}

// Cuts the pending items into blocks. Segments of kSegmentItems join the
// open block while one table set for both costs less than two; at a change
// of statistics the open block is written and a new one starts. Without a
// block open, a segment that the decoder's current tables code about as
// well as a new set continues with them. Unless `final`, the open block and
// a partial segment stay pending, as later items may still join them.
void LzEncoder::State::FlushItems(bool final) {
  if (options.forceBlockSteps != 0) {
    size_t step = options.forceBlockSteps;
    size_t whole = final ? items.size() : items.size() - items.size() % step;
    size_t done = 0;
    while (done < whole) {
      size_t n = std::min(step, whole - done);
      WriteNewBlock(items.data() + done, n, int(blocksWritten & 1));
      done += n;
    }
    items.erase(items.begin(), items.begin() + ptrdiff_t(done));
    return;
  }

  uint8_t lengths[kTableSetSize];
  auto optimalBits = [&](const Histogram& h) {
    h.Lengths(lengths);
    return h.Bits(lengths);
  };

  size_t total = items.size();
  size_t segEnd = final ? total : total - total % kSegmentItems;
  size_t blockStart = 0, pos = 0, blockSegments = 0;
  bool open = false;
  Histogram block;
  while (pos < segEnd) {
    size_t n = std::min<size_t>(kSegmentItems, segEnd - pos);
    Histogram seg;
    for (size_t i = 0; i < n; i++) seg.Add(items[pos + i]);
    if (!open) {
      if (expect == Expect::kLzSymbols) {
        uint64_t withCurrent = seg.Bits(curLengths);
        uint64_t withNew = optimalBits(seg);
        withNew += HeaderBits(lengths) + 24;
        if (withCurrent <= withNew) {
          ContinueBlock(items.data() + pos, n);
          pos += n;
          blockStart = pos;
          continue;
        }
      }
      open = true;
      blockStart = pos;
      block = seg;
      blockSegments = 1;
      pos += n;
      continue;
    }
    Histogram merged = block;
    merged.Add(seg);
    uint64_t together = optimalBits(merged);
    uint64_t apart = optimalBits(seg);
    apart += HeaderBits(lengths);
    apart += optimalBits(block);
    if (together <= apart && blockSegments < kMaxBlockSegments) {
      block = merged;
      blockSegments++;
    } else {
      WriteNewBlock(items.data() + blockStart, pos - blockStart, -1);
      blockStart = pos;
      block = seg;
      blockSegments = 1;
    }
    pos += n;
  }
  if (final && open) {
    WriteNewBlock(items.data() + blockStart, segEnd - blockStart, -1);
    blockStart = segEnd;
  }
  items.erase(items.begin(), items.begin() + ptrdiff_t(blockStart));
}

// ---- LzEncoder ----

LzEncoder::LzEncoder(const LzOptions& options) : state_(std::make_unique<State>(options)) {}
LzEncoder::~LzEncoder() = default;

bool LzEncoder::EncodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out) {
  BeginEntry(solid, out);
  bool ok = EncodeLz(data, size);
  EndEntry(false);
  return ok;
}

void LzEncoder::BeginEntry(bool solid, std::vector<uint8_t>& out) {
  State& s = *state_;
  s.writer = BitWriter(out);
  if (!solid) s.ResetStream();
  s.items.clear();
  s.records.clear();
  s.entryBytes = 0;
  s.expect = s.tablesPresent ? Expect::kLzSymbols : Expect::kTableSet;
  s.SaveEntryStart();
}

void LzEncoder::RestartEntry() { state_->RestoreEntryStart(); }

bool LzEncoder::EncodeLz(const uint8_t* data, size_t size, const LzFilterRecord* records, size_t recordCount) {
  State& s = *state_;
  for (size_t k = 0; k < recordCount; k++) {
    size_t n = records[k].body.size();
    if (n == 0 || n > 0xFFFF || records[k].position > size || (k > 0 && records[k].position < records[k - 1].position))
      return false;
  }
  if (s.expect == Expect::kNothing) return false;
  size_t done = 0, nextRec = 0;
  do {
    uint32_t n = uint32_t(std::min<size_t>(size - done, State::kChunk));
    s.Reserve(n);
    uint32_t at = s.bufEnd;
    if (n) std::memcpy(s.buf.data() + at, data + done, n);
    s.bufEnd += n;
    s.Parse(at, at + n, records, recordCount, nextRec, done);
    done += n;
    // Records at the very end of this piece go before the next one's bytes.
    while (nextRec < recordCount && records[nextRec].position <= done && (done == size)) s.AddRecord(records[nextRec++]);
    s.FlushItems(false);
    s.entryBytes += n;
    if (s.options.progress) s.options.progress(s.entryBytes, s.options.progressContext);
  } while (done < size);
  return true;
}

void LzEncoder::AppendPpmBlock(const uint8_t* block, size_t blockSize, const uint8_t* data, size_t dataSize,
                               bool endsEntry) {
  State& s = *state_;
  s.FlushItems(true);
  if (s.expect == Expect::kLzSymbols) {
    s.writer.PutBits(s.curCodes[256], s.curLengths[256]);
    s.writer.PutBits(1, 1);
    s.tablesPresent = false;
  }
  s.writer.PutBytes(block, blockSize);
  s.expect = endsEntry ? Expect::kNothing : Expect::kTableSet;
  size_t done = 0;
  while (done < dataSize) {
    uint32_t n = uint32_t(std::min<size_t>(dataSize - done, State::kChunk));
    s.Reserve(n);
    std::memcpy(s.buf.data() + s.bufEnd, data + done, n);
    s.bufEnd += n;
    s.InsertUpTo(s.bufEnd);
    done += n;
  }
}

void LzEncoder::EndEntry(bool dropTables) {
  State& s = *state_;
  s.FlushItems(true);
  if (s.expect == Expect::kTableSet) s.WriteNewBlock(nullptr, 0, -1);  // a set that codes symbol 256
  if (s.expect == Expect::kLzSymbols) {
    s.counts.main[256]++;
    s.counts.entryEnds[dropTables ? 1 : 0]++;
    s.writer.PutBits(s.curCodes[256], s.curLengths[256]);
    s.writer.PutBits(0, 1);
    s.writer.PutBits(dropTables ? 1 : 0, 1);
    s.tablesPresent = !dropTables;
  }
  s.writer.Finish();
  s.expect = Expect::kNothing;
}

const LzSymbolCounts& LzEncoder::Counts() const { return state_->counts; }

bool LzEncoder::EncodeStepsForTest(const uint8_t* data, size_t size, const std::vector<LzStep>& steps) {
  State& s = *state_;
  if (s.expect == Expect::kNothing) return false;
  // The bytes go into the window first, so that later entries may refer to them.
  size_t p = 0;
  for (const LzStep& st : steps) {
    if (st.literals > size - p) return false;
    for (uint32_t k = 0; k < st.literals; k++) s.AddLiteral(data[p++]);
    if (st.length == 0) {
      if (st.form == LzForm::kLatest && !s.AddMatch(0, 0, LzForm::kLatest)) return false;
      continue;
    }
    if (st.length > size - p || st.distance == 0 || st.distance > p) return false;
    for (uint32_t k = 0; k < st.length; k++)
      if (data[p + k] != data[p + k - st.distance]) return false;
    if (!s.AddMatch(st.length, st.distance, st.form)) return false;
    p += st.length;
  }
  if (p != size) return false;
  size_t done = 0;
  while (done < size) {
    uint32_t n = uint32_t(std::min<size_t>(size - done, State::kChunk));
    s.Reserve(n);
    std::memcpy(s.buf.data() + s.bufEnd, data + done, n);
    s.bufEnd += n;
    s.InsertUpTo(s.bufEnd);
    done += n;
  }
  s.FlushItems(false);
  return true;
}

}  // namespace vx
