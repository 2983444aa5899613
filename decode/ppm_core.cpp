#include "decode/ppm_core.h"

#include "platform/errors.h"

namespace vx {

namespace {

constexpr uint32_t U2B(int units) { return uint32_t(units) * kPpmUnitSize; }

// Bytes behind the heap proper: one unit that the allocation always has
// (the heap is `size` rounded down to whole units, plus one unit), one unit
// serving as the list head while free blocks are merged, and a margin so
// that a state list read at the highest valid offset stays inside the
// allocation even if it were as long as 256 states.
constexpr uint32_t kTailBytes = 2 * kPpmUnitSize + 256 * sizeof(PpmState);

size_t AllocationBytes(uint32_t heapBytes) {
  return size_t(heapBytes / kPpmUnitSize) * kPpmUnitSize + kTailBytes;
}

// Merge bookkeeping of a free block (see the layout in the header).
uint32_t Stamp(const uint8_t* base, uint32_t b) { return LoadLe16(base + b); }
uint32_t BlockUnits(const uint8_t* base, uint32_t b) { return LoadLe16(base + b + 2); }
uint32_t BlockNext(const uint8_t* base, uint32_t b) { return LoadLe32(base + b + 4); }
uint32_t BlockPrev(const uint8_t* base, uint32_t b) { return LoadLe32(base + b + 8); }
void SetStamp(uint8_t* base, uint32_t b, uint32_t v) { StoreLe16(base + b, v); }
void SetBlockUnits(uint8_t* base, uint32_t b, uint32_t v) { StoreLe16(base + b + 2, v); }
void SetBlockNext(uint8_t* base, uint32_t b, uint32_t v) { StoreLe32(base + b + 4, v); }
void SetBlockPrev(uint8_t* base, uint32_t b, uint32_t v) { StoreLe32(base + b + 8, v); }

// Doubly linked list of blocks while merging; `at` is the list head.
void InsertBlockAfter(uint8_t* base, uint32_t block, uint32_t at) {
  uint32_t next = BlockNext(base, at);
  SetBlockPrev(base, block, at);
  SetBlockNext(base, block, next);
  SetBlockNext(base, at, block);
  SetBlockPrev(base, next, block);
}
void RemoveBlock(uint8_t* base, uint32_t block) {
  uint32_t prev = BlockPrev(base, block), next = BlockNext(base, block);
  SetBlockNext(base, prev, next);
  SetBlockPrev(base, next, prev);
}

}  // namespace

// ================= sub-allocator =================

PpmHeap::~PpmHeap() { Release(); }

bool PpmHeap::Reserve(uint32_t bytes) {
  if (base && size == bytes) return true;
  Release();
  size_t total = AllocationBytes(bytes);
  // Cleared once, so that nothing the model reads depends on what the
  // process heap held before; a large heap comes as untouched zero pages,
  // so a model that uses little of it costs little, and on large pages,
  // since the model reads it all over.
  base = static_cast<uint8_t*>(MemAllocLarge(total));
  if (!base) return false;
  size = bytes;
  heapEnd = bytes / kPpmUnitSize * kPpmUnitSize;  // the allocation's last unit starts here
  glueSentinel_ = heapEnd + kPpmUnitSize;
  return true;
}

void PpmHeap::Release() {
  MemFreeLarge(base, AllocationBytes(size));
  base = nullptr;
  size = 0;
  heapEnd = pText = unitsStart = loUnit = hiUnit = 0;
}

void PpmHeap::Init() {
  std::memset(freeList_, 0, sizeof freeList_);
  listsHeld_ = 0;
  uint32_t unitBytes = kPpmUnitSize * 7 * (size / 8 / kPpmUnitSize);
  pText = 0;
  unitsStart = loUnit = size - unitBytes;
  hiUnit = loUnit + unitBytes;  // == size
  glueCount_ = 0;
  // The bytes at `size` end the last block for the merge of free blocks:
  // they lie in the allocation's spare unit, which the model never writes
  // and which was cleared, so they never read as a free block's stamp.
}

void PpmHeap::SplitBlock(uint32_t block, int oldIndex, int newIndex) {
  int diff = kPpmTables.indexToUnits[oldIndex] - kPpmTables.indexToUnits[newIndex];
  uint32_t p = block + U2B(kPpmTables.indexToUnits[newIndex]);
  int i = kPpmTables.unitsToIndex[diff - 1];
  if (kPpmTables.indexToUnits[i] != diff) {
    InsertNode(p, --i);
    p += U2B(kPpmTables.indexToUnits[i]);
    diff -= kPpmTables.indexToUnits[i];
  }
  InsertNode(p, kPpmTables.unitsToIndex[diff - 1]);
}

// Joins neighbouring free blocks and sorts them into the free lists again.
// Runs when the counter of rare allocations has come down to 0.
void PpmHeap::GlueFreeBlocks() {
  const uint32_t head = glueSentinel_;
  SetBlockNext(base, head, head);
  SetBlockPrev(base, head, head);
  // The first byte of the unused gap ends any merge that reaches it.
  if (loUnit != hiUnit) base[loUnit] = 0;
  for (int i = 0; i < kPpmIndexCount; i++) {
    while (freeList_[i]) {
      uint32_t p = RemoveNode(i);
      InsertBlockAfter(base, p, head);
      SetStamp(base, p, 0xFFFF);
      SetBlockUnits(base, p, kPpmTables.indexToUnits[i]);
    }
  }
  for (uint32_t p = BlockNext(base, head); p != head; p = BlockNext(base, p)) {
    for (;;) {
      uint32_t p1 = p + U2B(int(BlockUnits(base, p)));
      if (Stamp(base, p1) != 0xFFFF || BlockUnits(base, p) + BlockUnits(base, p1) >= 0x10000) break;
      RemoveBlock(base, p1);
      SetBlockUnits(base, p, BlockUnits(base, p) + BlockUnits(base, p1));
    }
  }
  for (uint32_t p; (p = BlockNext(base, head)) != head;) {
    RemoveBlock(base, p);
    int units = int(BlockUnits(base, p));
    for (; units > 128; units -= 128, p += U2B(128)) InsertNode(p, kPpmIndexCount - 1);
    int i = kPpmTables.unitsToIndex[units - 1];
    if (kPpmTables.indexToUnits[i] != units) {
      // The remainder is below the next smaller class, at most 4 units:
      // its class index is its unit count - 1.
      int rest = units - kPpmTables.indexToUnits[--i];
      InsertNode(p + U2B(units - rest), rest - 1);
    }
    InsertNode(p, i);
  }
}

uint32_t PpmHeap::AllocUnitsRare(int index) {
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[index]) return RemoveNode(index);
  }
  // The smallest larger class that holds a block, split; else units from
  // below the unit area.
  const uint64_t larger = listsHeld_ >> (index + 1);
  if (!larger) {
    glueCount_--;
    uint32_t bytes = U2B(kPpmTables.indexToUnits[index]);
    if (unitsStart - pText > bytes) {
      unitsStart -= bytes;
      return unitsStart;
    }
    return 0;
  }
  const int i = index + 1 + __builtin_ctzll(larger);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t PpmHeap::AllocContext() {
  if (hiUnit != loUnit) return hiUnit -= kPpmUnitSize;
  if (freeList_[0]) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t PpmHeap::AllocUnits(int units) {
  int index = kPpmTables.unitsToIndex[units - 1];
  if (freeList_[index]) return RemoveNode(index);
  uint32_t block = loUnit;
  uint32_t bytes = U2B(kPpmTables.indexToUnits[index]);
  if (hiUnit - loUnit >= bytes) {
    loUnit += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t PpmHeap::ExpandUnits(uint32_t block, int units) {
  if (units < 1 || units >= 128) return 0;
  int i0 = kPpmTables.unitsToIndex[units - 1], i1 = kPpmTables.unitsToIndex[units];
  if (i0 == i1) return block;
  uint32_t moved = AllocUnits(units + 1);
  if (moved) {
    std::memcpy(base + moved, base + block, U2B(units));
    InsertNode(block, i0);
  }
  return moved;
}

uint32_t PpmHeap::ShrinkUnits(uint32_t block, int oldUnits, int newUnits) {
  int i0 = kPpmTables.unitsToIndex[oldUnits - 1], i1 = kPpmTables.unitsToIndex[newUnits - 1];
  if (i0 == i1) return block;
  if (freeList_[i1]) {
    uint32_t moved = RemoveNode(i1);
    std::memcpy(base + moved, base + block, U2B(newUnits));
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}

// ================= model =================

void PpmCore::StartModel(int order) {
  escCount = 1;
  maxOrder = order;
  RestartModel();
  // The escape frequency of a context holding all 256 symbols is fixed;
  // its SEE context never adapts.
  dummySee.shift = kPpmPeriodBits;
  dummySee.summ = 0;
  dummySee.count = 64;
}

// The whole model anew, in the same memory with the same order: used when
// a block starts a model and when the memory runs out.
void PpmCore::RestartModel() {
  std::memset(charMask, 0, sizeof charMask);
  heap.Init();
  initRL = -(maxOrder < 12 ? maxOrder : 12) - 1;
  uint32_t root = heap.AllocContext();
  uint32_t stats = heap.AllocUnits(256 / 2);
  minContext = maxContext = root;
  PpmContext* c = Ctx(root);
  c->SetSuffix(0);
  orderFall = maxOrder;
  c->SetNumStats(256);
  c->SetSummFreq(256 + 1);
  c->SetStats(stats);
  foundState = stats;
  PpmState* s = St(stats);
  for (int i = 0; i < 256; i++) {
    s[i].symbol = uint8_t(i);
    s[i].freq = 1;
    s[i].SetSuccessor(0);
  }
  runLength = initRL;
  prevSuccess = 0;
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) binSumm[i][k + m] = uint16_t(kPpmBinScale - kPpmInitBinEscape[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) see2[i][k].Init(5 * i + 10);
}

void PpmCore::Rescale(PpmContext* c) {
  int oldNs = int(c->NumStats()), i = oldNs - 1;
  PpmState* stats = St(c->Stats());
  PpmState* p = St(foundState);
  // The found symbol goes to the front.
  for (; p != stats; p--) {
    PpmState t = p[0];
    p[0] = p[-1];
    p[-1] = t;
  }
  stats->freq = uint8_t(stats->freq + 4);
  c->SetSummFreq(c->SummFreq() + 4);
  int escFreq = int(c->SummFreq()) - p->freq;
  int adder = orderFall != 0;
  p->freq = uint8_t((p->freq + adder) >> 1);
  int summ = p->freq;
  do {
    escFreq -= (++p)->freq;
    p->freq = uint8_t((p->freq + adder) >> 1);
    summ += p->freq;
    if (p[0].freq > p[-1].freq) {
      // Insertion: keep the list sorted by falling frequency.
      PpmState t = *p;
      PpmState* q = p;
      do {
        q[0] = q[-1];
      } while (--q != stats && t.freq > q[-1].freq);
      *q = t;
    }
  } while (--i);
  if (p->freq == 0) {
    do {
      i++;
    } while ((--p)->freq == 0);
    escFreq += i;
    int ns = oldNs - i;
    c->SetNumStats(uint32_t(ns));
    if (ns == 1) {
      PpmState t = *stats;
      do {
        t.freq = uint8_t(t.freq - (t.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      heap.FreeUnits(c->Stats(), (oldNs + 1) >> 1);
      c->OneState() = t;
      foundState = OffsetOf(&c->OneState());
      return;
    }
  }
  escFreq -= escFreq >> 1;
  c->SetSummFreq(uint32_t(summ + escFreq));
  int n0 = (oldNs + 1) >> 1, n1 = (int(c->NumStats()) + 1) >> 1;
  if (n0 != n1) c->SetStats(heap.ShrinkUnits(c->Stats(), n0, n1));
  foundState = c->Stats();
}

// Out of memory is not an error: the model starts over in the same memory
// with the same order. The escape counter becomes 0, which makes the caller
// clear the symbol mask before the next symbol.
void PpmCore::RestartAfterMemoryRanOut() {
  RestartModel();
  escCount = 0;
  memoryRestarts++;
}

uint32_t PpmCore::CreateChild(uint32_t parent, PpmState* from, const PpmState& first) {
  uint32_t child = heap.AllocContext();
  if (!child) return 0;
  PpmContext* c = Ctx(child);
  c->SetNumStats(1);
  c->OneState() = first;
  c->SetSuffix(parent);
  from->SetSuccessor(child);
  return child;
}

// Finds `symbol` among the n states of a list; null when it is missing,
// which a consistent model never shows.
static PpmState* FindSymbol(PpmState* p, uint32_t n, uint8_t symbol) {
  for (uint32_t i = 0; i < n; i++, p++)
    if (p->symbol == symbol) return p;
  return nullptr;
}

// Makes the contexts that follow the found symbol in every context from
// the current one down to the first whose successor for that symbol is a
// context already; returns the successor of the current context, 0 when
// memory runs out, or kBrokenModel.
uint32_t PpmCore::CreateSuccessors(bool skip, PpmState* p1) {
  uint32_t pc = minContext;
  PpmState* fs = St(foundState);
  const uint32_t upBranch = fs->Successor();
  const uint8_t symbol = fs->symbol;
  PpmState* ps[kPpmMaxOrder];
  int n = 0;
  PpmState* p = nullptr;
  bool walk = true;
  if (!skip) {
    ps[n++] = fs;
    if (!Ctx(pc)->Suffix()) walk = false;
  }
  if (walk) {
    bool entered = p1 != nullptr;  // the suffix's state is known already
    if (entered) {
      p = p1;
      pc = Ctx(pc)->Suffix();
    }
    for (;;) {
      if (!entered) {
        pc = Ctx(pc)->Suffix();
        if (!Valid(pc)) {
          return kBrokenModel;
        }
        PpmContext* c = Ctx(pc);
        if (c->NumStats() != 1) {
          if (!Valid(c->Stats()) || !(p = FindSymbol(St(c->Stats()), c->NumStats(), symbol))) {
            return kBrokenModel;
          }
        } else {
          p = &c->OneState();
        }
      }
      entered = false;
      if (p->Successor() != upBranch) {
        pc = p->Successor();
        break;
      }
      if (n >= kPpmMaxOrder) {
        return kBrokenModel;
      }
      ps[n++] = p;
      if (!Ctx(pc)->Suffix()) break;
    }
  }
  if (n == 0) return pc;
  if (!Valid(pc) || upBranch >= heap.unitsStart) {
    return kBrokenModel;
  }
  // The new contexts hold one symbol: the one that followed in the text.
  PpmState up;
  up.symbol = heap.base[upBranch];
  up.SetSuccessor(upBranch + 1);
  PpmContext* c = Ctx(pc);
  if (c->NumStats() != 1) {
    PpmState* q = Valid(c->Stats()) ? FindSymbol(St(c->Stats()), c->NumStats(), up.symbol) : nullptr;
    if (!q) {
      return kBrokenModel;
    }
    uint32_t cf = q->freq - 1u;
    uint32_t s0 = c->SummFreq() - c->NumStats() - cf;
    if (2 * cf > s0 && s0 == 0) {
      return kBrokenModel;
    }
    up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    up.freq = c->OneState().freq;
  }
  do {
    pc = CreateChild(pc, ps[--n], up);
    if (!pc) return 0;
  } while (n);
  return pc;
}

// The model after symbol fs was found in minContext; see the header for
// the roles of minContext, maxContext and orderFall. Memory running out
// restarts the model; false only for a broken model.
bool PpmCore::UpdateModel() {
  const PpmState fs = *St(foundState);
  PpmState* p = nullptr;
  uint32_t suffix = Ctx(minContext)->Suffix();
  if (fs.freq < kPpmMaxFreq / 4 && suffix) {
    if (!Valid(suffix)) return false;
    PpmContext* pc = Ctx(suffix);
    if (pc->NumStats() != 1) {
      if (!Valid(pc->Stats())) return false;
      PpmState* stats = St(pc->Stats());
      p = stats;
      if (p->symbol != fs.symbol) {
        p = FindSymbol(stats, pc->NumStats(), fs.symbol);
        if (!p) return false;
        if (p[0].freq >= p[-1].freq) {
          PpmState t = p[0];
          p[0] = p[-1];
          p[-1] = t;
          p--;
        }
      }
      if (p->freq < kPpmMaxFreq - 9) {
        p->freq = uint8_t(p->freq + 2);
        pc->SetSummFreq(pc->SummFreq() + 2);
      }
    } else {
      p = &pc->OneState();
      p->freq = uint8_t(p->freq + (p->freq < 32));
    }
  }

  if (!orderFall) {
    uint32_t s = CreateSuccessors(true, p);
    if (s == kBrokenModel) return false;
    St(foundState)->SetSuccessor(s);
    minContext = maxContext = s;
    if (!s) {
      RestartAfterMemoryRanOut();
    }
    return true;
  }

  heap.base[heap.pText++] = fs.symbol;
  uint32_t successor = heap.pText;
  if (heap.pText >= heap.unitsStart) {
    RestartAfterMemoryRanOut();
    return true;
  }
  uint32_t fsSuccessor = fs.Successor();
  if (fsSuccessor) {
    if (fsSuccessor <= heap.pText) {
      fsSuccessor = CreateSuccessors(false, p);
      if (fsSuccessor == kBrokenModel) return false;
      if (!fsSuccessor) {
        RestartAfterMemoryRanOut();
        return true;
      }
    }
    if (!--orderFall) {
      successor = fsSuccessor;
      heap.pText -= (maxContext != minContext);
    }
  } else {
    St(foundState)->SetSuccessor(successor);
    fsSuccessor = minContext;
  }

  const uint32_t ns = Ctx(minContext)->NumStats();
  const uint32_t s0 = Ctx(minContext)->SummFreq() - ns - (fs.freq - 1u);
  int depth = 0;
  for (uint32_t pcOffset = maxContext; pcOffset != minContext; pcOffset = Ctx(pcOffset)->Suffix()) {
    if (!Valid(pcOffset) || ++depth > kPpmMaxOrder + 1) return false;
    PpmContext* pc = Ctx(pcOffset);
    uint32_t ns1 = pc->NumStats();
    if (ns1 != 1) {
      if (ns1 >= 256) return false;
      if ((ns1 & 1) == 0) {
        uint32_t stats = heap.ExpandUnits(pc->Stats(), int(ns1 >> 1));
        if (!stats) {
          RestartAfterMemoryRanOut();
          return true;
        }
        pc->SetStats(stats);
      }
      uint32_t summ = pc->SummFreq();
      summ += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1));
      pc->SetSummFreq(summ);
    } else {
      uint32_t stats = heap.AllocUnits(1);
      if (!stats) {
        RestartAfterMemoryRanOut();
        return true;
      }
      PpmState* q = St(stats);
      *q = pc->OneState();
      pc->SetStats(stats);
      if (q->freq < kPpmMaxFreq / 4 - 1)
        q->freq = uint8_t(q->freq + q->freq);
      else
        q->freq = kPpmMaxFreq - 4;
      pc->SetSummFreq(q->freq + initEsc + (ns > 3));
    }
    uint32_t summ = pc->SummFreq();
    uint32_t cf = 2 * uint32_t(fs.freq) * (summ + 6);
    uint32_t sf = s0 + summ;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      pc->SetSummFreq(summ + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      pc->SetSummFreq(summ + cf);
    }
    PpmState* q = St(pc->Stats()) + ns1;
    q->SetSuccessor(successor);
    q->symbol = fs.symbol;
    q->freq = uint8_t(cf);
    pc->SetNumStats(ns1 + 1);
  }
  maxContext = minContext = fsSuccessor;
  return true;
}

}  // namespace vx
