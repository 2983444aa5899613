// The context model of PPMd blocks (PPM variant H): the 12-byte-unit
// sub-allocator that holds every model object, the model state, and the
// steps shared by the decoder (decode/ppm_model.cpp) and the packer's
// encoder (pack/ppm_encoder.cpp). Each direction supplies only its own
// coding of one symbol; every update of the model is here, so both sides
// always hold the same model.
//
// Heap layout (offsets from `base`; offset 0 stands for "none"):
//
//   0 ........ pText ......... unitsStart ... loUnit ..... hiUnit ...... size
//   | text area: symbols of     | blocks of 1..128 units  |  single-unit  |
//   | raw successor chains ->   | taken upward from here  |  contexts <-  |
//
// The unit area is 7/8 of the heap in whole units; the text area below it
// grows upward. When the free lists and the gap between loUnit and hiUnit
// cannot serve a request, units are taken downward from unitsStart as long
// as the text area does not reach them. Every object is addressed by a
// 32-bit offset on every build, so a 64-bit build allocates exactly as a
// 32-bit one and restarts the model at the same symbol.
//
// Objects (all fields little-endian, byte-addressed so that any offset works):
//   context (12 bytes): +0 numStats u16, +2 summFreq u16, +4 stats u32,
//                       +8 suffix u32; a context with one symbol keeps that
//                       symbol's state at +2 (symbol, freq, successor).
//   state (6 bytes):    +0 symbol u8, +1 freq u8, +2 successor u32.
//   free block:         +0 next u32 (free-list link); while free blocks are
//                       merged: +0 stamp u16 (0xFFFF), +2 units u16,
//                       +4 next u32, +8 prev u32.
//
// Points this implementation had to settle (the algorithm's published form
// works with raw pointers and leaves them open):
// - "Above the text area" means above pText, the current end of the text:
//   successors that point into the text (at or below pText) are raw text
//   positions, not contexts. Every context, state list and suffix the model
//   follows must lie in (pText, heapEnd]; heapEnd is the start of the
//   allocation's last unit, so a 12-byte read there stays inside.
// - Offset 0 is "none". The text starts at offset 0, so the first raw
//   successor is 1 and never looks like "none".
// - The allocation is the heap size rounded down to whole units plus one
//   unit, plus a tail of our own: a unit used as the list head while free
//   blocks are merged, and a margin of 256 states. The merge reads a stamp
//   just past the unit area; those bytes lie in the spare unit, which was
//   cleared and is never written, so they never read as a free block.
// - The memory is cleared once when it is allocated, never on a restart
//   (as the algorithm does), so nothing depends on earlier heap contents.
// - Fields are stored little-endian byte by byte on every host. A
//   one-symbol context read as a list's frequency sum gives symbol |
//   freq << 8, as the algorithm's memory layout does.
// - After a restart because memory ran out, the found state is the root's
//   first state (not "none"), so that every later step has a previous
//   symbol for its high-bits flag.
// - Scans that a consistent model always ends (a symbol missing from a
//   suffix, a suffix chain longer than the order) end with an error
//   instead of running on; so do a zero frequency sum and a zero range.
// - The tables of size classes, SEE rows, binary columns and high-bits
//   flags are computed at compile time; their values are those of a model
//   start.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace vx {

constexpr int kPpmMaxOrder = 64;
constexpr int kPpmUnitSize = 12;
constexpr int kPpmIndexCount = 38;
constexpr int kPpmPeriodBits = 7;
constexpr int kPpmTotalBits = 14;
constexpr uint32_t kPpmBinScale = 1u << kPpmTotalBits;
constexpr int kPpmInterval = 1 << 7;
constexpr int kPpmMaxFreq = 124;

// ---- fixed and computed tables ----

struct PpmTables {
  uint8_t indexToUnits[kPpmIndexCount];
  uint8_t unitsToIndex[128];
  uint8_t symbolCountToSee[256];     // SEE row by the number of symbols left
  uint8_t symbolCountToBinary[256];  // binary column part by the suffix's symbol count
  uint8_t highBitsFlag[256];         // 0x08 for symbols from 0x40 on
};

constexpr PpmTables ComputePpmTables() {
  PpmTables t{};
  // Size classes: 1..4 units in steps of 1, then steps of 2, 3 and 4 up to 128.
  int i = 0, k = 1;
  for (; i < 4; i++, k += 1) t.indexToUnits[i] = uint8_t(k);
  for (k++; i < 8; i++, k += 2) t.indexToUnits[i] = uint8_t(k);
  for (k++; i < 12; i++, k += 3) t.indexToUnits[i] = uint8_t(k);
  for (k++; i < kPpmIndexCount; i++, k += 4) t.indexToUnits[i] = uint8_t(k);
  for (int u = 0, c = 0; u < 128; u++) {
    c += t.indexToUnits[c] < u + 1;
    t.unitsToIndex[u] = uint8_t(c);
  }
  for (int n = 0; n < 3; n++) t.symbolCountToSee[n] = uint8_t(n);
  for (int n = 3, m = 3, left = 1, step = 1; n < 256; n++) {
    t.symbolCountToSee[n] = uint8_t(m);
    if (--left == 0) {
      left = ++step;
      m++;
    }
  }
  t.symbolCountToBinary[0] = 0;
  t.symbolCountToBinary[1] = 2;
  for (int n = 2; n < 11; n++) t.symbolCountToBinary[n] = 4;
  for (int n = 11; n < 256; n++) t.symbolCountToBinary[n] = 6;
  for (int s = 0; s < 256; s++) t.highBitsFlag[s] = s < 0x40 ? 0 : 0x08;
  return t;
}

inline constexpr PpmTables kPpmTables = ComputePpmTables();
static_assert(kPpmTables.indexToUnits[4] == 6 && kPpmTables.indexToUnits[8] == 15 &&
                  kPpmTables.indexToUnits[12] == 28 && kPpmTables.indexToUnits[37] == 128,
              "size classes 1, 2, 3, 4, 6, ..., 12, 15, ..., 24, 28, ..., 128");
static_assert(kPpmTables.unitsToIndex[4] == 4 && kPpmTables.unitsToIndex[5] == 4 && kPpmTables.unitsToIndex[6] == 5 && kPpmTables.unitsToIndex[127] == 37,
              "a unit count maps to the smallest class that holds it");
static_assert(kPpmTables.symbolCountToSee[255] == 24, "25 SEE rows");

inline constexpr uint16_t kPpmInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
inline constexpr uint8_t kPpmExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// ---- objects inside the heap ----

struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint8_t successor[4];

  uint32_t Successor() const { return LoadLe32(successor); }
  void SetSuccessor(uint32_t v) { StoreLe32(successor, v); }
};
static_assert(sizeof(PpmState) == 6 && alignof(PpmState) == 1, "states are packed 6-byte records");

struct PpmContext {
  uint8_t bytes[12];

  uint32_t NumStats() const { return LoadLe16(bytes); }
  void SetNumStats(uint32_t v) { StoreLe16(bytes, v); }
  // For a one-symbol context these two bytes are its state's symbol and freq.
  uint32_t SummFreq() const { return LoadLe16(bytes + 2); }
  void SetSummFreq(uint32_t v) { StoreLe16(bytes + 2, v); }
  uint32_t Stats() const { return LoadLe32(bytes + 4); }
  void SetStats(uint32_t v) { StoreLe32(bytes + 4, v); }
  uint32_t Suffix() const { return LoadLe32(bytes + 8); }
  void SetSuffix(uint32_t v) { StoreLe32(bytes + 8, v); }
  PpmState& OneState() { return *reinterpret_cast<PpmState*>(bytes + 2); }
};
static_assert(sizeof(PpmContext) == kPpmUnitSize && alignof(PpmContext) == 1, "a context is one unit");

// Secondary escape estimation: an adaptive escape frequency.
struct PpmSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  void Init(int value) {
    shift = kPpmPeriodBits - 4;
    summ = uint16_t(value << shift);
    count = 4;
  }
  uint32_t Mean() {
    uint32_t r = uint32_t(summ >> shift);
    summ = uint16_t(summ - r);
    return r + (r == 0);
  }
  void Update() {
    if (shift < kPpmPeriodBits && --count == 0) {
      summ = uint16_t(summ + summ);
      count = uint8_t(3 << shift++);
    }
  }
};

// ---- the sub-allocator ----

class PpmHeap {
 public:
  PpmHeap() = default;
  ~PpmHeap();
  PpmHeap(const PpmHeap&) = delete;
  PpmHeap& operator=(const PpmHeap&) = delete;

  // Holds `size` bytes of model memory, allocating anew only when the size
  // differs. False when the memory cannot be had.
  bool Reserve(uint32_t size);
  void Release();
  bool Held() const { return base != nullptr; }
  // Splits the heap into text and unit areas and empties the free lists.
  void Init();

  uint32_t AllocContext();
  uint32_t AllocUnits(int units);
  // Moves a block of `units` units to one of units + 1 (the same block when
  // its class already holds that many); 0 when memory runs out.
  uint32_t ExpandUnits(uint32_t block, int units);
  uint32_t ShrinkUnits(uint32_t block, int oldUnits, int newUnits);
  void FreeUnits(uint32_t block, int units) { InsertNode(block, kPpmTables.unitsToIndex[units - 1]); }
  // For tests: whether the bit of every free list says if it holds a block.
  bool ListBitsAgree() const {
    for (int i = 0; i < kPpmIndexCount; i++)
      if (((listsHeld_ >> i) & 1) != (freeList_[i] != 0)) return false;
    return true;
  }

  uint8_t* base = nullptr;
  uint32_t size = 0;       // requested bytes; 0 while nothing is held
  uint32_t heapEnd = 0;    // highest offset a context may have
  uint32_t pText = 0;      // end of the text area
  uint32_t unitsStart = 0;
  uint32_t loUnit = 0;
  uint32_t hiUnit = 0;

 private:
  uint32_t Next(uint32_t node) const { return LoadLe32(base + node); }
  void InsertNode(uint32_t node, int index) {
    StoreLe32(base + node, freeList_[index]);
    freeList_[index] = node;
    listsHeld_ |= uint64_t(1) << index;
  }
  uint32_t RemoveNode(int index) {
    uint32_t node = freeList_[index];
    freeList_[index] = Next(node);
    if (!freeList_[index]) listsHeld_ &= ~(uint64_t(1) << index);
    return node;
  }
  void SplitBlock(uint32_t block, int oldIndex, int newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(int index);

  uint32_t freeList_[kPpmIndexCount] = {};
  uint64_t listsHeld_ = 0;  // bit i: freeList_[i] holds a block
  static_assert(kPpmIndexCount < 64, "one bit per free list");
  uint32_t glueSentinel_ = 0;  // a spare unit behind the heap: list head while merging
  int glueCount_ = 0;
};

// ---- the model ----

class PpmCore {
 public:
  // Order 2..64; the heap must be held. Starts the model afresh.
  void StartModel(int order);
  // Drops the model: no current context until the next start.
  void Invalidate() { minContext = maxContext = foundState = 0; }

  PpmContext* Ctx(uint32_t offset) { return reinterpret_cast<PpmContext*>(heap.base + offset); }
  PpmState* St(uint32_t offset) { return reinterpret_cast<PpmState*>(heap.base + offset); }
  uint32_t OffsetOf(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - heap.base); }
  // A context or a state list must lie above the text and inside the heap.
  bool Valid(uint32_t offset) const { return offset > heap.pText && offset <= heap.heapEnd; }

  // ---- steps of one symbol, in the order a coder uses them ----

  // The probability cell of a one-symbol context; 0 when its suffix is bad.
  uint16_t* BinaryCell(PpmContext* c) {
    uint32_t suffix = c->Suffix();
    if (!Valid(suffix) || !foundState) return nullptr;
    PpmState& rs = c->OneState();
    hiBitsFlag = kPpmTables.highBitsFlag[St(foundState)->symbol];
    uint32_t column = prevSuccess + kPpmTables.symbolCountToBinary[(Ctx(suffix)->NumStats() - 1) & 0xFF] +
                      hiBitsFlag + 2 * kPpmTables.highBitsFlag[rs.symbol] + ((runLength >> 26) & 0x20);
    return &binSumm[(rs.freq - 1) & 0x7F][column];
  }
  static uint32_t BinaryMean(uint32_t v) { return (v + (1u << (kPpmPeriodBits - 2))) >> kPpmPeriodBits; }
  void BinarySymbol(PpmContext* c, uint16_t* cell) {
    PpmState& rs = c->OneState();
    foundState = OffsetOf(&rs);
    rs.freq = uint8_t(rs.freq + (rs.freq < 128));
    *cell = uint16_t(*cell + kPpmInterval - BinaryMean(*cell));
    prevSuccess = 1;
    runLength++;
  }
  void BinaryEscape(PpmContext* c, uint16_t* cell) {
    *cell = uint16_t(*cell - BinaryMean(*cell));
    initEsc = kPpmExpEscape[*cell >> 10];
    numMasked = 1;
    charMask[c->OneState().symbol] = escCount;
    prevSuccess = 0;
    foundState = 0;
  }

  // Frequency list: the first symbol (p = stats, scale = summFreq before).
  void FirstSymbol(PpmContext* c, PpmState* p, uint32_t scale) {
    uint32_t f = p->freq;
    prevSuccess = 2 * f > scale;
    runLength += prevSuccess;
    foundState = OffsetOf(p);
    p->freq = uint8_t(f + 4);
    c->SetSummFreq(c->SummFreq() + 4);
    if (f + 4 > kPpmMaxFreq) Rescale(c);
  }
  // Frequency list: a later symbol; it may move one place up.
  void LaterSymbol(PpmContext* c, PpmState* p) {
    prevSuccess = 0;
    foundState = OffsetOf(p);
    p->freq = uint8_t(p->freq + 4);
    c->SetSummFreq(c->SummFreq() + 4);
    if (p[0].freq > p[-1].freq) {
      PpmState t = p[0];
      p[0] = p[-1];
      p[-1] = t;
      foundState = OffsetOf(p - 1);
      if (p[-1].freq > kPpmMaxFreq) Rescale(c);
    }
  }
  // Frequency list: no symbol matched; every symbol of the list is masked.
  void ListEscape(PpmContext* c, PpmState* stats, uint32_t n) {
    prevSuccess = 0;
    hiBitsFlag = kPpmTables.highBitsFlag[St(foundState)->symbol];
    for (uint32_t i = 0; i < n; i++) charMask[stats[i].symbol] = escCount;
    numMasked = int(n);
    foundState = 0;
  }

  // Masked context: the SEE context and the escape frequency for `left`
  // unmasked symbols; null when the suffix is bad.
  PpmSee* SeeContext(PpmContext* c, int left, uint32_t& escFreq) {
    uint32_t n = c->NumStats();
    if (n == 256) {
      escFreq = 1;
      return &dummySee;
    }
    uint32_t suffix = c->Suffix();
    if (!Valid(suffix)) return nullptr;
    int row = kPpmTables.symbolCountToSee[(left - 1) & 0xFF];
    int column = (left < int(Ctx(suffix)->NumStats()) - int(n)) + 2 * (c->SummFreq() < 11 * n) +
                 4 * (numMasked > left) + hiBitsFlag;
    PpmSee* see = &see2[row][column];
    escFreq = see->Mean();
    return see;
  }
  void MaskedSymbol(PpmContext* c, PpmSee* see, PpmState* p) {
    see->Update();
    foundState = OffsetOf(p);
    p->freq = uint8_t(p->freq + 4);
    c->SetSummFreq(c->SummFreq() + 4);
    if (p->freq > kPpmMaxFreq) Rescale(c);
    escCount++;
    runLength = initRL;
  }
  void MaskedEscape(PpmContext* c, PpmSee* see, PpmState* const* unmasked, int left, uint32_t total) {
    for (int i = 0; i < left; i++) charMask[unmasked[i]->symbol] = escCount;
    see->summ = uint16_t(see->summ + total);
    numMasked = int(c->NumStats());
  }

  // After a symbol was found: follow its successor or update the model.
  // False when the model memory is found inconsistent.
  bool AfterSymbol() {
    const uint32_t successor = St(foundState)->Successor();
    // The next symbol is read in this context most of the time: its first
    // line is on its way while the model is updated. A successor in the
    // text is the symbol that followed there, which the update reads.
    __builtin_prefetch(heap.base + successor);
    if (!orderFall && successor > heap.pText) {
      minContext = maxContext = successor;
      return true;
    }
    if (!UpdateModel()) return false;
    if (escCount == 0) {
      escCount = 1;
      std::memset(charMask, 0, sizeof charMask);
    }
    return true;
  }

  PpmHeap heap;
  uint32_t minContext = 0, maxContext = 0, foundState = 0;
  int maxOrder = 0;
  int orderFall = 0;
  int runLength = 0, initRL = 0;
  int numMasked = 0;
  int hiBitsFlag = 0;
  int initEsc = 0;
  uint8_t escCount = 0;
  uint8_t prevSuccess = 0;
  uint8_t charMask[256] = {};
  uint16_t binSumm[128][64] = {};
  PpmSee see2[25][16] = {};
  PpmSee dummySee = {};
  uint32_t memoryRestarts = 0;  // for tests and statistics only

 private:
  void RestartModel();
  void RestartAfterMemoryRanOut();
  void Rescale(PpmContext* c);
  bool UpdateModel();
  // Returned by CreateSuccessors instead of a context when its scan of the
  // model's memory finds what a consistent model never holds: the current
  // symbol then fails, where running out of memory (0) restarts the model.
  // Model offsets stay below the largest heap (256 MB), far from it.
  static constexpr uint32_t kBrokenModel = 0xFFFFFFFF;
  uint32_t CreateSuccessors(bool skip, PpmState* p1);
  uint32_t CreateChild(uint32_t parent, PpmState* from, const PpmState& first);
};

}  // namespace vx
