#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "decode/lz_format.h"
#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/match_finder.h"
#include "pack/table_set_coding.h"

namespace vx {

namespace {

constexpr uint32_t kMaxPlainCoded = 258;  // LengthBase[27] + 3 + 31
constexpr uint32_t kMaxRepLength = 257;   // LengthBase[27] + 2 + 31
constexpr uint32_t kMaxMatch = 260;       // a plain match with both length bonuses

// Rounds that refine a table set's coding before it is written.
constexpr int kTableSetRefinements = 3;

// Items per segment of the block splitting (FlushItems): finer segments
// follow the changes of statistics more closely, and each costs Huffman
// builds while the blocks are weighed. The fast levels keep coarse ones:
// 4,096 items made -1 about a fifth slower for 0.6 % of size.
inline uint32_t SegmentItemsForLevel(int level) { return level >= 5 ? 384 : level == 4 ? 1024 : 16384; }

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
  uint16_t sym;        // main symbol; kSymbolFilter: filter record (extra = index)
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
    if (it.sym >= kSymbolMatch) {
      dist[it.aux]++;
      if (it.aux > 9) {
        uint32_t mode = it.low >> 4;
        if (mode == kLowSymbol) low[it.low & 15]++;
        else if (mode == kLowRepeatCode) low[16]++;
      }
    } else if (it.sym >= kSymbolRecent && it.sym < kSymbolShort) {
      rep[it.aux]++;
    }
  }
  void Add(const Histogram& h) {
    for (uint32_t i = 0; i < kMainSymbols; i++) main[i] += h.main[i];
    for (uint32_t i = 0; i < kDistSymbols; i++) dist[i] += h.dist[i];
    for (uint32_t i = 0; i < kLowDistSymbols; i++) low[i] += h.low[i];
    for (uint32_t i = 0; i < kRepLenSymbols; i++) rep[i] += h.rep[i];
  }
  // Takes away counts that Add put in.
  void Remove(const Histogram& h) {
    for (uint32_t i = 0; i < kMainSymbols; i++) main[i] -= h.main[i];
    for (uint32_t i = 0; i < kDistSymbols; i++) dist[i] -= h.dist[i];
    for (uint32_t i = 0; i < kLowDistSymbols; i++) low[i] -= h.low[i];
    for (uint32_t i = 0; i < kRepLenSymbols; i++) rep[i] -= h.rep[i];
  }
  // Fills the kTableSetSize lengths of a table set for these counts.
  void Lengths(uint8_t* t) const {
    uint32_t m[kMainSymbols];
    std::memcpy(m, main, sizeof m);
    if (m[kSymbolEndOfBlock] == 0) m[kSymbolEndOfBlock] = 1;  // every LZ block ends with it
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

// Bits of every symbol under a table set, for the priced parse. A symbol
// the set leaves without a code is priced a little above the longest codes
// in use, so that the parse can still pick it where it pays (the block's
// own table set then gives it a code).
struct Prices {
  uint32_t main[kMainSymbols];
  uint32_t dist[kDistSymbols];
  uint32_t low[kLowDistSymbols];
  uint32_t rep[kRepLenSymbols];

  void Set(const uint8_t* t) {
    auto fill = [](uint32_t* out, const uint8_t* l, uint32_t n, uint32_t unused) {
      for (uint32_t i = 0; i < n; i++) out[i] = l[i] != 0 ? l[i] : unused;
    };
    fill(main, t, kMainSymbols, 14);
    fill(dist, t + kMainSymbols, kDistSymbols, 10);
    fill(low, t + kMainSymbols + kDistSymbols, kLowDistSymbols, 6);
    fill(rep, t + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols, 8);
  }
  uint32_t Repeat(uint32_t k, uint32_t length) const {
    const uint32_t slot = kLengthSlots.slot[length - 2];
    return main[kSymbolRecent + k] + rep[slot] + kLengthBits[slot];
  }
  uint32_t Short(uint32_t distance) const {
    const uint32_t k = ShortSlot(distance - 1);
    return main[kSymbolShort + k] + kShortDistBits[k];
  }
  // A plain match without its length (PlainLength adds that).
  uint32_t PlainDistance(uint32_t distance) const {
    const uint32_t d0 = distance - 1;
    const uint32_t ds = DistanceSlot(d0);
    const uint32_t b = kDistSlots.bits[ds];
    if (ds <= 9) return dist[ds] + b;
    return dist[ds] + (b > 4 ? b - 4 : 0) + low[(d0 - kDistSlots.base[ds]) & 15];
  }
  uint32_t PlainLength(uint32_t coded) const {
    const uint32_t slot = kLengthSlots.slot[coded - 3];
    return main[kSymbolMatch + slot] + kLengthBits[slot];
  }
};

// Extra bits an item carries after its symbols (the low-distance symbol
// counts as a symbol).
inline uint32_t ExtraBits(const Item& it) {
  if (it.sym >= kSymbolMatch) {
    const uint32_t b = kDistSlots.bits[it.aux];
    return kLengthBits[it.sym - kSymbolMatch] + (it.aux > 9 ? (b > 4 ? b - 4 : 0) : b);
  }
  if (it.sym >= kSymbolShort) return kShortDistBits[it.sym - kSymbolShort];
  if (it.sym >= kSymbolRecent) return kLengthBits[it.aux];
  return 0;
}

// The bits of items coded with a table set made for them alone; `lengths`
// receives that set.
uint64_t OwnTableBits(const Item* first, size_t n, uint8_t* lengths) {
  Histogram h;
  uint64_t extra = 0;
  for (size_t i = 0; i < n; i++) {
    h.Add(first[i]);
    extra += ExtraBits(first[i]);
  }
  h.Lengths(lengths);
  return h.Bits(lengths) + extra;
}

// A candidate of the lazy parse, with a rough score in bits saved.
struct LazyChoice {
  uint32_t len = 0, dist = 0;
  int score = 0;
};

enum class Expect : uint8_t { kTableSet, kLzSymbols, kNothing };

}  // namespace

struct LzEncoder::State {
  explicit State(const LzOptions& o)
      : options(o),
        params(MatchParamsForLevel(std::clamp(o.level, kLzMinLevel, kLzMaxLevel))),
        segmentItems(SegmentItemsForLevel(o.level)),
        finder(params, kFirstBuffer) {
    buf.resize(kFirstBuffer + 16);
  }

  // The buffer holds at least one window of history before the bytes being
  // coded; it slides by whole windows, which the chain slots require.
  static constexpr uint32_t kBufferCapacity = 3 * MatchFinder::kChainSize;
  // The buffer (and the finder's tables per position) grow from this as
  // the data needs: short entries never pay for the whole window.
  static constexpr uint32_t kFirstBuffer = 1 << 16;
  static constexpr uint32_t kChunk = MatchFinder::kChainSize;
  static constexpr size_t kMaxBlockItems = size_t(1) << 20;

  LzOptions options;
  MatchParams params;
  uint32_t segmentItems;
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
  TableSetCoding plainCoding, deltaCoding;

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
    haveRegionLengths = false;
    finder.Reset(buf.data(), inserted);
    bufEnd = 0;
    inserted = 0;
  }

  // Makes room for n (<= kChunk) more bytes at bufEnd.
  void Reserve(uint32_t n) {
    if (bufEnd + n > kBufferCapacity) {
      uint32_t shift = ((bufEnd - MatchFinder::kChainSize) / MatchFinder::kChainSize) * MatchFinder::kChainSize;
      std::memmove(buf.data(), buf.data() + shift, bufEnd - shift);
      bufEnd -= shift;
      inserted = inserted > shift ? inserted - shift : 0;
      finder.Slide(shift);
    }
    if (size_t(bufEnd) + n + 16 > buf.size()) {
      const size_t grown = std::min<size_t>(kBufferCapacity, std::max<size_t>(2 * (size_t(bufEnd) + n), buf.size()));
      buf.resize(grown + 16);
      finder.Grow(uint32_t(grown));
    }
  }
  void InsertUpTo(uint32_t end) {
    uint32_t last = bufEnd >= 3 ? bufEnd - 3 : 0;
    if (end > last) end = last;
    for (; inserted < end; inserted++) finder.Insert(buf.data(), inserted);
    if (params.binaryTree) finder.GrowTree(buf.data(), end, bufEnd);
  }

  void AddLiteral(uint8_t b) { items.push_back(Item{b, 0, 0, 0, 0}); }
  void AddRecord(const LzFilterRecord& r) {
    items.push_back(Item{kSymbolFilter, 0, 0, uint32_t(records.size()), 0});
    records.push_back(r);
  }
  bool AddMatch(uint32_t length, uint32_t distance, LzForm wanted);
  void Parse(uint32_t start, uint32_t end, const LzFilterRecord* recs, size_t recCount, size_t& nextRec,
             size_t dataOffset);
  template <class Search>
  void ParseLazy(uint32_t start, uint32_t end, Search search);
  void RepeatSearch(uint32_t p, uint32_t maxLen, LazyChoice& best) const;
  void FinderSearch(uint32_t p, uint32_t maxLen, uint32_t chain, LazyChoice& best) const;
  uint32_t lazyMisses = 0;  // searches in a row without a match

  // The priced parse (levels with pricedPasses), by regions of at most
  // kPricedRegion bytes.
  static constexpr uint32_t kPricedRegion = 1 << 17;
  static constexpr uint32_t kNoCeiling = ~0u;
  // An arrival is kept in three arrays, by how often it is reached: what a
  // priced step compares (every step to the position), the step that made
  // it (when the step wins) and the distances it leaves (once, when the
  // position is visited).
  struct Arrival {
    uint32_t cost;   // bits from the region's start
    uint64_t state;  // the distances and latest length the step leaves, hashed
  };
  struct ArrivalStep {
    uint32_t from;  // the position the step comes from
    uint32_t distance;
    uint16_t length;    // 0 a literal, else a match
    uint8_t fromWay;    // which arrival at `from` it continues
    LzForm form;
    bool literalFirst;  // a literal, then the match (both with the distances of `from`)
  };
  Prices prices;
  uint8_t regionLengths[kTableSetSize] = {};  // own table set of the parse kept for the last region
  bool haveRegionLengths = false;
  std::vector<Arrival> arrivals;  // params.arrivals per position
  std::vector<ArrivalStep> arrivalSteps;
  std::vector<History> arrivalHistories;
  std::vector<uint8_t> arrivalCount;
  std::vector<uint32_t> arrivalCeiling;  // a full position's dearest arrival, else no limit
  std::vector<MatchFinder::Candidate> candidates;
  std::vector<uint32_t> candidateStart;
  std::vector<uint32_t> path;
  std::vector<Item> bestItems;
  void ParseRegion(uint32_t start, uint32_t end);
  void CollectCandidates(uint32_t start, uint32_t end);
  template <uint32_t kWays>
  void ParsePriced(uint32_t start, uint32_t end);

  void FlushItems(bool final);
  void WriteNewBlock(Item* first, size_t n, int forceDelta);
  void ContinueBlock(Item* first, size_t n);
  void WriteItems(const Item* first, size_t n);
  void ResolveLowDistances(Item* first, size_t n);
  // The table set's bits with its first coding, which the set written
  // improves on by a percent or so: refining it for each of the many
  // blocks weighed would cost more time than the better splits save.
  uint64_t HeaderBits(const uint8_t* lengths) {
    plainCoding.Build(lengths, prevLengths, false, 0);
    deltaCoding.Build(lengths, prevLengths, true, 0);
    return std::min(plainCoding.bits, deltaCoding.bits);
  }
};

bool LzEncoder::State::AddMatch(uint32_t length, uint32_t distance, LzForm wanted) {
  LzForm form = parseHistory.Choose(length, distance, wanted);
  if (form == LzForm::kAuto) return false;
  Item it{};
  switch (form) {
    case LzForm::kLatest:
      it.sym = kSymbolLatestMatch;
      break;
    case LzForm::kRecent0:
    case LzForm::kRecent1:
    case LzForm::kRecent2:
    case LzForm::kRecent3: {
      it.sym = uint16_t(kSymbolRecent + (int(form) - int(LzForm::kRecent0)));
      uint32_t slot = kLengthSlots.slot[length - 2];
      it.aux = uint8_t(slot);
      it.lenExtra = length - 2 - kLengthBase[slot];
      break;
    }
    case LzForm::kShort: {
      uint32_t k = ShortSlot(distance - 1);
      it.sym = uint16_t(kSymbolShort + k);
      it.lenExtra = distance - 1 - kShortDistBase[k];
      break;
    }
    default: {
      uint32_t coded = length - LengthBonus(distance);
      uint32_t slot = kLengthSlots.slot[coded - 3];
      it.sym = uint16_t(kSymbolMatch + slot);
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
  // Stretches end at the records, which no match may cross.
  lazyMisses = 0;
  for (uint32_t p = start; p < end;) {
    while (nextRec < recCount && recs[nextRec].position - dataOffset <= size_t(p - start)) AddRecord(recs[nextRec++]);
    uint32_t limit = end;
    if (nextRec < recCount && recs[nextRec].position - dataOffset < size_t(end - start))
      limit = start + uint32_t(recs[nextRec].position - dataOffset);
    if (params.pricedPasses == 0) {
      ParseLazy(p, limit, [&](uint32_t q, uint32_t maxLen, uint32_t chain, LazyChoice& best) {
        FinderSearch(q, maxLen, chain, best);
      });
    } else {
      for (uint32_t r = p; r < limit; r += std::min(limit - r, kPricedRegion))
        ParseRegion(r, r + std::min(limit - r, kPricedRegion));
    }
    p = limit;
  }
  InsertUpTo(end);
}

// Rough prices in bits, enough to rank candidates: each byte a match covers
// saves about a literal; a match costs its symbols and extra bits.
void LzEncoder::State::RepeatSearch(uint32_t p, uint32_t maxLen, LazyChoice& best) const {
  const uint8_t* b = buf.data();
  // Two bytes compared in place first: most recent distances miss at once.
  const uint32_t here2 = MatchFinder::Load16(b + p);
  for (int k = 0; k < 4; k++) {
    const uint32_t d = parseHistory.recent[k];
    if (d == 0 || d > p || d > MatchFinder::kMaxDistance || MatchFinder::Load16(b + p - d) != here2) continue;
    const uint32_t len = MatchFinder::MatchLength(b + p, b + p - d, std::min(maxLen, kMaxRepLength));
    const int score = int(len) * 7 - (k == 0 ? 8 : 10);
    if (score > best.score) best = {len, d, score};
  }
}

// A two-byte match is worth it only when close.
static inline int ShortScore(uint32_t distance) { return 14 - (8 + kShortDistBits[ShortSlot(distance - 1)]); }

void LzEncoder::State::FinderSearch(uint32_t p, uint32_t maxLen, uint32_t chain, LazyChoice& best) const {
  const uint8_t* b = buf.data();
  if (maxLen >= 4 && best.len < params.niceLength) {
    uint32_t d;
    const uint32_t len = finder.FindLongest(b, p, maxLen, chain, d);
    if (len) {
      const int score = MatchScore(len, d);
      if (score > best.score) best = {len, d, score};
    }
  }
  if (best.len == 0 && p + 2 <= bufEnd && p >= 1) {
    const uint32_t d2 = finder.Distance2(b, p);
    if (d2 >= 1 && d2 <= 256 && d2 <= p && MatchFinder::Load16(b + p - d2) == MatchFinder::Load16(b + p)) {
      const int score = ShortScore(d2);
      if (score > 0) best = {2, d2, score};
    }
  }
}

// The greedy parse with a look-ahead of params.lazy positions; `search`
// adds the plain and short matches at a position to the best repeat.
template <class Search>
void LzEncoder::State::ParseLazy(uint32_t start, uint32_t end, Search search) {
  const uint8_t* b = buf.data();
  auto find = [&](uint32_t p, uint32_t chain) {
    LazyChoice best;
    const uint32_t maxLen = std::min(end - p, kMaxMatch);
    if (maxLen < 2) return best;
    RepeatSearch(p, maxLen, best);
    search(p, maxLen, chain, best);
    return best;
  };

  // A look-ahead search that wins is the next position's search: it is kept
  // (literals leave the recent distances alone).
  LazyChoice carried;
  bool haveCarried = false;
  uint32_t p = start;
  while (p < end) {
    InsertUpTo(p);
    LazyChoice best = haveCarried ? carried : find(p, params.chainLength);
    haveCarried = false;
    if (best.len == 0) {
      // Fast levels step over data that keeps finding nothing (packed or
      // random parts); the positions stepped over are not inserted either.
      uint32_t step = params.missShift != 0 ? 1 + (lazyMisses++ >> params.missShift) : 1;
      step = std::min(step, end - p);
      for (uint32_t k = 0; k < step; k++) AddLiteral(b[p + k]);
      if (step > 1) {
        InsertUpTo(p + 1);
        inserted = std::max(inserted, p + step);
      }
      p += step;
      continue;
    }
    lazyMisses = 0;
    // Lazy evaluation: a better match one or two bytes on wins over this one.
    // Past a good match the look-ahead follows a quarter of the chain.
    const uint32_t lazy = best.len < params.niceLength ? params.lazy : 0;
    const uint32_t lazyChain = best.len >= params.goodLength ? (params.chainLength >> 2) + 1 : params.chainLength;
    bool deferred = false;
    for (uint32_t ahead = 1; ahead <= lazy && p + ahead < end; ahead++) {
      InsertUpTo(p + ahead);
      const LazyChoice next = find(p + ahead, lazyChain);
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
}

// High levels parse a region at a time. The matches of every position are
// found once; the lazy parse and the priced passes then choose among them:
// the first pass under the table set of the parse kept for the region
// before (of the lazy parse for a stream's first region), the second
// (level 5) under the set the first one's parse gets. The parse that codes
// the region in the fewest bits (with a table set of its own) is kept, so a
// priced pass that prices badly never makes the region larger than the lazy
// parse does.
void LzEncoder::State::ParseRegion(uint32_t start, uint32_t end) {
  CollectCandidates(start, end);
  const size_t base = items.size();
  const History historyBefore = parseHistory;
  ParseLazy(start, end, [&](uint32_t p, uint32_t maxLen, uint32_t, LazyChoice& best) {
    // The finder's choice among the same candidates: the best score, the
    // nearest of equals.
    const uint32_t i = p - start;
    for (uint32_t c = candidateStart[i]; c < candidateStart[i + 1]; c++) {
      const MatchFinder::Candidate m = candidates[c];
      if (m.length > maxLen) break;
      const int score = m.length == 2 ? 0 : MatchScore(m.length, m.distance);
      if (m.length >= 3 && score > best.score) best = {m.length, m.distance, score};
    }
    if (best.len == 0 && candidateStart[i] != candidateStart[i + 1] && candidates[candidateStart[i]].length == 2) {
      const uint32_t d2 = candidates[candidateStart[i]].distance;
      if (ShortScore(d2) > 0) best = {2, d2, ShortScore(d2)};
    }
  });
  uint8_t lengths[kTableSetSize];
  uint64_t bestBits = OwnTableBits(items.data() + base, items.size() - base, lengths);
  bestItems.assign(items.begin() + ptrdiff_t(base), items.end());
  History bestHistory = parseHistory;
  for (uint32_t pass = 0; pass < params.pricedPasses; pass++) {
    // A priced parse of the region before is nearer to where the passes
    // settle than the lazy parse of this one.
    prices.Set(pass == 0 && haveRegionLengths ? regionLengths : lengths);
    items.resize(base);
    parseHistory = historyBefore;
    if (params.arrivals == 1) ParsePriced<1>(start, end);
    else ParsePriced<2>(start, end);
    const uint64_t bits = OwnTableBits(items.data() + base, items.size() - base, lengths);
    if (bits < bestBits) {
      bestBits = bits;
      bestItems.assign(items.begin() + ptrdiff_t(base), items.end());
      bestHistory = parseHistory;
    }
  }
  items.resize(base);
  items.insert(items.end(), bestItems.begin(), bestItems.end());
  parseHistory = bestHistory;
  OwnTableBits(bestItems.data(), bestItems.size(), regionLengths);
  haveRegionLengths = true;
}

// Every position of the region gets its matches, by increasing length (a
// two-byte one first when there is one close enough for symbols 263..270).
// Positions inside a match of at least niceLength are not searched: what
// follows such a match is rarely better found inside it.
void LzEncoder::State::CollectCandidates(uint32_t start, uint32_t end) {
  const uint8_t* b = buf.data();
  const uint32_t n = end - start;
  candidates.clear();
  candidateStart.resize(size_t(n) + 1);
  MatchFinder::Candidate found[MatchFinder::kMaxCandidates];
  uint32_t searchFrom = start;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t p = start + i;
    candidateStart[i] = uint32_t(candidates.size());
    InsertUpTo(p);
    const uint32_t maxLen = std::min(end - p, kMaxMatch);
    if (maxLen >= 2 && p >= 1) {
      const uint32_t d2 = finder.Distance2(b, p);
      if (d2 >= 1 && d2 <= 256 && d2 <= p && MatchFinder::Load16(b + p - d2) == MatchFinder::Load16(b + p))
        candidates.push_back({2, d2});
    }
    if (p < searchFrom || maxLen < 4) continue;
    const uint32_t count = params.binaryTree ? finder.FindAllInTree(b, p, bufEnd, maxLen, found)
                                             : finder.FindAll(b, p, maxLen, params.chainLength, found);
    candidates.insert(candidates.end(), found, found + count);
    if (count != 0 && found[count - 1].length >= params.niceLength) searchFrom = p + found[count - 1].length;
  }
  candidateStart[n] = uint32_t(candidates.size());
  InsertUpTo(end);
}

// One priced pass: the cheapest path through the region under `prices`.
// What a step costs depends on the recent distances the path has left
// (repeats, and symbol 258 for the latest match repeated whole), so each
// position keeps its cheapest arrivals with different distance states, up
// to params.arrivals of them: on records that differ in a digit the path
// that pays once for the right latest match wins on every record after,
// which one arrival per position cannot see. From each arrival the steps
// priced are a literal, repeats of the four recent distances, a literal
// followed by a repeat (which keeps the distances the arrival has), the
// two-byte match and the plain matches found at the position.
template <uint32_t kWays>
void LzEncoder::State::ParsePriced(uint32_t start, uint32_t end) {
  const uint8_t* b = buf.data();
  const uint32_t n = end - start;
  constexpr uint32_t ways = kWays;
  const uint32_t nice = params.niceLength;
  arrivals.resize((size_t(n) + 1) * ways);
  arrivalSteps.resize((size_t(n) + 1) * ways);
  arrivalHistories.resize((size_t(n) + 1) * ways);
  arrivalCount.assign(size_t(n) + 1, 0);
  arrivalCeiling.assign(size_t(n) + 1, kNoCeiling);
  // Arrivals are told apart by the distance state they leave, hashed: the
  // four recent distances and the latest length.
  auto key = [](uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3) {
    return (uint64_t(d0) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(d1) * 0xC2B2AE3D27D4EB4Full) ^
           (uint64_t(d2) * 0x165667B19E3779F9ull) ^ (uint64_t(d3) * 0xD6E8FEB86659FD93ull);
  };
  auto withLength = [](uint64_t k, uint32_t length) { return k ^ (uint64_t(length) << 40) ^ length; };
  auto relax = [&](uint32_t to, uint32_t cost, uint32_t from, uint32_t fromWay, uint32_t length, uint32_t distance,
                   LzForm form, bool literalFirst, uint64_t state) {
    // Most steps are turned away here: they cost at least as much as every
    // arrival of a full position.
    if (cost >= arrivalCeiling[to]) return;
    const size_t first = size_t(to) * ways;
    Arrival* a = &arrivals[first];
    uint8_t& used = arrivalCount[to];
    uint32_t slot = ways;
    for (uint32_t j = 0; j < used; j++) {
      if (a[j].state == state) {
        if (cost >= a[j].cost) return;
        slot = j;
        break;
      }
    }
    if (slot == ways) {
      if (used < ways) {
        slot = used++;
      } else {
        slot = 0;
        for (uint32_t j = 1; j < ways; j++)
          if (a[j].cost > a[slot].cost) slot = j;
        if (cost >= a[slot].cost) return;
      }
    }
    a[slot] = {cost, state};
    arrivalSteps[first + slot] = {from, distance, uint16_t(length), uint8_t(fromWay), form, literalFirst};
    if (used == ways) {
      uint32_t dearest = a[0].cost;
      for (uint32_t j = 1; j < ways; j++) dearest = std::max(dearest, a[j].cost);
      arrivalCeiling[to] = dearest;
    }
  };

  // The path is settled in stretches: a match of at least `nice` bytes is
  // taken where the cheapest arrival reaches it (the positions it covers
  // are not worth weighing), which settles the path up to there.
  uint32_t settled = 0;  // where the open stretch begins, with parseHistory
  auto open = [&](uint32_t i) {
    settled = i;
    arrivalCount[i] = 1;
    arrivalCeiling[i] = ways == 1 ? 0 : kNoCeiling;  // one way: full
    arrivals[size_t(i) * ways] = {0, 0};
    arrivalHistories[size_t(i) * ways] = parseHistory;
  };
  // Codes the path that ends in arrival `way` at i, from `settled` on.
  auto emit = [&](uint32_t i, uint32_t way) {
    path.clear();
    while (i != settled) {
      path.push_back(uint32_t(size_t(i) * ways + way));
      const ArrivalStep& a = arrivalSteps[size_t(i) * ways + way];
      i = a.from;
      way = a.fromWay;
    }
    for (size_t k = path.size(); k-- > 0;) {
      const ArrivalStep& step = arrivalSteps[path[k]];
      uint32_t p = start + step.from;
      if (step.literalFirst) AddLiteral(b[p++]);
      if (step.length == 0) {
        AddLiteral(b[p]);
      } else if (!AddMatch(step.length, step.distance, step.form)) {
        for (uint32_t j = 0; j < step.length; j++) AddLiteral(b[p + j]);
      }
    }
  };
  auto cheapest = [&](uint32_t i) {
    uint32_t way = 0;
    for (uint32_t j = 1; j < arrivalCount[i]; j++)
      if (arrivals[size_t(i) * ways + j].cost < arrivals[size_t(i) * ways + way].cost) way = j;
    return way;
  };

  open(0);
  for (uint32_t i = 0; i < n; i++) {
    if (arrivalCount[i] == 0) continue;
    const uint32_t p = start + i;
    const uint32_t maxLen = std::min(end - p, kMaxMatch);
    const uint32_t here2 = maxLen >= 2 ? MatchFinder::Load16(b + p) : 0;
    // The distances each arrival leaves (the settled position's own were
    // set when it was opened).
    for (uint32_t w = 0; i != settled && w < arrivalCount[i]; w++) {
      const ArrivalStep& step = arrivalSteps[size_t(i) * ways + w];
      History& h = arrivalHistories[size_t(i) * ways + w];
      h = arrivalHistories[size_t(step.from) * ways + step.fromWay];
      if (step.length != 0) h.Apply(step.length, step.distance, step.form);
    }
    const uint32_t best = cheapest(i);

    // A long match from the cheapest arrival is taken at once.
    if (maxLen >= nice) {
      const History& h = arrivalHistories[size_t(i) * ways + best];
      uint32_t longLen = 0, longDist = 0;
      if (candidateStart[i + 1] != candidateStart[i]) {
        const MatchFinder::Candidate m = candidates[candidateStart[i + 1] - 1];
        longLen = m.length;
        longDist = m.distance;
      }
      for (uint32_t k = 0; k < 4; k++) {
        const uint32_t d = h.recent[k];
        if (d == 0 || d > p || d > MatchFinder::kMaxDistance || MatchFinder::Load16(b + p - d) != here2) continue;
        const uint32_t len = MatchFinder::MatchLength(b + p, b + p - d, std::min(maxLen, kMaxRepLength));
        if (len + 1 >= longLen && len >= 2) {
          longLen = len;
          longDist = d;
        }
      }
      if (longLen >= nice) {
        emit(i, best);
        if (!AddMatch(longLen, longDist, LzForm::kAuto))
          for (uint32_t j = 0; j < longLen; j++) AddLiteral(b[p + j]);
        const uint32_t last = std::min(n, i + kMaxMatch + 1);
        std::fill(arrivalCount.begin() + i + 1, arrivalCount.begin() + last + 1, 0);
        std::fill(arrivalCeiling.begin() + i + 1, arrivalCeiling.begin() + last + 1, kNoCeiling);
        open(i + longLen);
        i += longLen - 1;
        continue;
      }
    }

    for (uint32_t w = 0; w < arrivalCount[i]; w++) {
      const History& h = arrivalHistories[size_t(i) * ways + w];
      const uint32_t cost = arrivals[size_t(i) * ways + w].cost;
      const uint64_t same = withLength(key(h.recent[0], h.recent[1], h.recent[2], h.recent[3]), h.latestLength);
      relax(i + 1, cost + prices.main[b[p]], i, w, 0, 0, LzForm::kAuto, false, same);
      if (maxLen < 2) continue;
      // The distances after a repeat of recent[k], and after a new distance d.
      auto repeatKey = [&](uint32_t k) {
        const uint32_t* r = h.recent;
        switch (k) {
          case 0: return key(r[0], r[1], r[2], r[3]);
          case 1: return key(r[1], r[0], r[2], r[3]);
          case 2: return key(r[2], r[0], r[1], r[3]);
          default: return key(r[3], r[0], r[1], r[2]);
        }
      };
      auto newKey = [&](uint32_t d) { return key(d, h.recent[0], h.recent[1], h.recent[2]); };

      for (uint32_t k = 0; k < 4; k++) {
        const uint32_t d = h.recent[k];
        if (d == 0 || d > p || d > MatchFinder::kMaxDistance) continue;
        if ((k > 0 && d == h.recent[0]) || (k > 1 && d == h.recent[1]) || (k > 2 && d == h.recent[2])) continue;
        if (MatchFinder::Load16(b + p - d) != here2) continue;
        const uint32_t len = MatchFinder::MatchLength(b + p, b + p - d, std::min(maxLen, kMaxRepLength));
        const uint64_t after = repeatKey(k);
        for (uint32_t l = len >= nice ? len : 2; l <= len; l++) {
          const bool latest = h.latestLength == l && h.latestDistance == d;
          relax(i + l, cost + (latest ? prices.main[kSymbolLatestMatch] : prices.Repeat(k, l)), i, w, l, d,
                latest ? LzForm::kLatest : LzForm(uint8_t(LzForm::kRecent0) + k), false,
                latest ? same : withLength(after, l));
        }
      }
      // Symbol 258 also repeats the longest plain matches, beyond the
      // repeat symbols' lengths.
      if (h.latestLength > kMaxRepLength && h.latestLength <= maxLen && h.latestDistance <= p &&
          MatchFinder::MatchLength(b + p, b + p - h.latestDistance, h.latestLength) == h.latestLength)
        relax(i + h.latestLength, cost + prices.main[kSymbolLatestMatch], i, w, h.latestLength, h.latestDistance, LzForm::kLatest,
              false, same);

      if (maxLen >= 3) {
        const uint32_t q = p + 1;
        const uint32_t literal = cost + prices.main[b[p]];
        const uint32_t next2 = MatchFinder::Load16(b + q);
        for (uint32_t k = 0; k < 4; k++) {
          const uint32_t d = h.recent[k];
          if (d == 0 || d > q || d > MatchFinder::kMaxDistance || MatchFinder::Load16(b + q - d) != next2) continue;
          const uint32_t len = MatchFinder::MatchLength(b + q, b + q - d, std::min(maxLen - 1, kMaxRepLength));
          if (h.latestDistance == d && h.latestLength >= 2 && h.latestLength <= len)
            relax(i + 1 + h.latestLength, literal + prices.main[kSymbolLatestMatch], i, w, h.latestLength, d, LzForm::kLatest, true,
                  same);
          if (h.latestDistance != d || h.latestLength != len)
            relax(i + 1 + len, literal + prices.Repeat(k, len), i, w, len, d, LzForm(uint8_t(LzForm::kRecent0) + k),
                  true, withLength(repeatKey(k), len));
        }
      }

      // New distances cost the same from every arrival: they are priced
      // from the cheapest one only.
      if (w != best) continue;
      uint32_t shorter = 2;
      for (uint32_t c = candidateStart[i]; c < candidateStart[i + 1]; c++) {
        const MatchFinder::Candidate m = candidates[c];
        const bool recent = m.distance == h.recent[0] || m.distance == h.recent[1] || m.distance == h.recent[2] ||
                            m.distance == h.recent[3];
        if (m.length == 2) {
          if (!recent)
            relax(i + 2, cost + prices.Short(m.distance), i, w, 2, m.distance, LzForm::kShort, false,
                  withLength(newKey(m.distance), 2));
          continue;
        }
        // Each length from past the previous candidate's up to this one's:
        // the shorter lengths have a nearer distance.
        const uint32_t bonus = LengthBonus(m.distance);
        uint32_t from = std::max(shorter + 1, 3 + bonus);
        if (m.length >= nice) from = m.length;
        shorter = m.length;
        if (recent || from > m.length) continue;
        const uint32_t distancePrice = cost + prices.PlainDistance(m.distance);
        const uint64_t after = newKey(m.distance);
        for (uint32_t l = from; l <= m.length; l++)
          relax(i + l, distancePrice + prices.PlainLength(l - bonus), i, w, l, m.distance, LzForm::kPlain, false,
                withLength(after, l));
      }
    }
  }
  if (settled < n) emit(n, cheapest(n));
}

void LzEncoder::State::ResolveLowDistances(Item* first, size_t n) {
  // Symbol 16 is used when this and the next 15 distances that carry low
  // bits all have the last low value, so the repeats it starts never
  // outlive the items coded with this table set.
  std::vector<uint32_t> idx;
  for (size_t i = 0; i < n; i++) {
    if (first[i].sym >= kSymbolMatch && first[i].aux > 9) {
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
    if (it.sym < kSymbolEndOfBlock || it.sym == kSymbolLatestMatch) continue;
    if (it.sym >= kSymbolMatch) {
      w.PutBits(it.lenExtra, kLengthBits[it.sym - kSymbolMatch]);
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
    } else if (it.sym >= kSymbolShort) {
      w.PutBits(it.lenExtra, kShortDistBits[it.sym - kSymbolShort]);
    } else if (it.sym >= kSymbolRecent) {
      w.PutBits(repCodes[it.aux], repLens[it.aux]);
      w.PutBits(it.lenExtra, kLengthBits[it.aux]);
    } else if (it.sym == kSymbolFilter) {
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
    counts.main[kSymbolEndOfBlock]++;
    writer.PutBits(curCodes[kSymbolEndOfBlock], curLengths[kSymbolEndOfBlock]);
    writer.PutBits(1, 1);
  }
  writer.AlignToByte();
  plainCoding.Build(lengths, prevLengths, false, kTableSetRefinements);
  deltaCoding.Build(lengths, prevLengths, true, kTableSetRefinements);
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

// Cuts the pending items into blocks, each coded with the table set made
// for it. The items are cut into segments of segmentItems, each a block at
// first; then the two neighbouring blocks whose merging saves the most bits
// are merged, as long as a merge saves any: one table set fewer against the
// symbol bits two different stretches lose under one set. Merging the
// cheapest pair first finds the changes of statistics that matter, where
// growing one block from the left stops at the first passing change. When
// the decoder is inside a block, the first blocks may instead continue it
// with its table set, which costs no header (a block whose set is fixed).
// Unless `final`, the last block and a partial segment stay pending, as
// later items may still join them.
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

  struct Block {
    size_t start, end;
    bool current;  // coded with the decoder's table set
    Histogram histogram;
    uint64_t bits;  // its symbols (extra bits left out) and its table set
  };
  uint8_t lengths[kTableSetSize];
  auto bitsOf = [&](const Histogram& h, bool current) {
    if (current) return h.Bits(curLengths);
    h.Lengths(lengths);
    return h.Bits(lengths) + HeaderBits(lengths);
  };

  const size_t total = items.size();
  const size_t segEnd = final ? total : total - total % segmentItems;
  std::vector<Block> blocks;
  blocks.reserve(segEnd / segmentItems + 2);
  if (expect == Expect::kLzSymbols) blocks.push_back(Block{0, 0, true, Histogram{}, 0});
  for (size_t pos = 0; pos < segEnd; pos += segmentItems) {
    Block& b = blocks.emplace_back(Block{pos, std::min(pos + segmentItems, segEnd), false, Histogram{}, 0});
    for (size_t i = b.start; i < b.end; i++) b.histogram.Add(items[i]);
    b.bits = bitsOf(b.histogram, false);
  }

  // Blocks merge into their left neighbour; next[i] is the block after i
  // (blocks.size(): none), gain[i] the bits merging i and next[i] saves
  // (0: none, or the block would be too long).
  const size_t count = blocks.size();
  std::vector<size_t> next(count), prev(count);
  std::vector<uint64_t> gain(count, 0);
  for (size_t i = 0; i < count; i++) {
    next[i] = i + 1;
    prev[i] = i - 1;  // wraps for the first, which has none
  }
  auto weigh = [&](size_t i) {
    gain[i] = 0;
    const size_t j = next[i];
    if (j == count || blocks[j].end - blocks[i].start > kMaxBlockItems) return;
    Histogram merged = blocks[i].histogram;
    merged.Add(blocks[j].histogram);
    const uint64_t apart = blocks[i].bits + blocks[j].bits, together = bitsOf(merged, blocks[i].current);
    if (together < apart) gain[i] = apart - together;
  };
  for (size_t i = 0; i < count; i++) weigh(i);
  for (;;) {
    const size_t i = size_t(std::max_element(gain.begin(), gain.end()) - gain.begin());
    if (i == count || gain[i] == 0) break;
    const size_t j = next[i];
    Block& b = blocks[i];
    b.histogram.Add(blocks[j].histogram);
    b.end = blocks[j].end;
    b.bits = b.bits + blocks[j].bits - gain[i];
    gain[j] = 0;
    next[i] = next[j];
    if (next[j] != count) prev[next[j]] = i;
    weigh(i);
    if (i != 0) weigh(prev[i]);
  }

  // Each boundary then moves by eighths of a segment while that saves bits,
  // then by 32nds, which finds a change of statistics about as closely as
  // segments that small would, for a few Huffman builds per boundary.
  for (const size_t step : {std::max<size_t>(segmentItems / 8, 1), std::max<size_t>(segmentItems / 32, 1)}) {
    for (size_t k = 0; k < count && next[k] != count; k = next[k]) {
      Block& a = blocks[k];
      Block& b = blocks[next[k]];
      for (const bool left : {true, false}) {
        for (;;) {
          // left: a's last items go to b; else b's first items go to a.
          if ((left ? a.end - a.start : b.end - b.start) <= step) break;
          const size_t from = left ? a.end - step : b.start;
          Histogram moved;
          for (size_t i = from; i < from + step; i++) moved.Add(items[i]);
          Histogram na = a.histogram, nb = b.histogram;
          (left ? na : nb).Remove(moved);
          (left ? nb : na).Add(moved);
          const uint64_t aBits = bitsOf(na, a.current), bBits = bitsOf(nb, b.current);
          if (aBits + bBits >= a.bits + b.bits) break;
          a.histogram = na;
          b.histogram = nb;
          a.bits = aBits;
          b.bits = bBits;
          a.end = b.start = left ? from : from + step;
        }
      }
    }
  }

  size_t written = 0;
  for (size_t k = 0; k < count; k = next[k]) {
    const Block& b = blocks[k];
    if (!final && next[k] == count) break;
    if (b.current) ContinueBlock(items.data() + b.start, b.end - b.start);
    else WriteNewBlock(items.data() + b.start, b.end - b.start, -1);
    written = b.end;
  }
  items.erase(items.begin(), items.begin() + ptrdiff_t(written));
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

void LzEncoder::ReleaseWindow() {
  State& s = *state_;
  s.ResetStream();
  s.finder.ResetAndShrink(State::kFirstBuffer);
  s.buf.resize(State::kFirstBuffer + 16);
  s.buf.shrink_to_fit();
  // The parse's arrays grew with the entry too; they are made again as needed.
  auto drop = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
  drop(s.items);
  drop(s.bestItems);
  drop(s.arrivals);
  drop(s.arrivalSteps);
  drop(s.arrivalHistories);
  drop(s.arrivalCount);
  drop(s.arrivalCeiling);
  drop(s.candidates);
  drop(s.candidateStart);
  drop(s.path);
}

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
    s.writer.PutBits(s.curCodes[kSymbolEndOfBlock], s.curLengths[kSymbolEndOfBlock]);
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
  if (s.expect == Expect::kTableSet) s.WriteNewBlock(nullptr, 0, -1);  // a set that codes the block end
  if (s.expect == Expect::kLzSymbols) {
    s.counts.main[kSymbolEndOfBlock]++;
    s.counts.entryEnds[dropTables ? 1 : 0]++;
    s.writer.PutBits(s.curCodes[kSymbolEndOfBlock], s.curLengths[kSymbolEndOfBlock]);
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
