// Filter records and the window flush with pending filters, driven through
// the decoder's filter state with record bodies and programs built here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "pack/vm_assembler.h"
#include "tests/decode/lz_stream_writer.h"
#include "tests/support/memory_io.h"

namespace vx {
namespace {

// Adds R0 to every byte of the block, in place.
std::vector<uint8_t> AddProgram() {
  VmAssembler a;
  const int loop = a.NewLabel(), done = a.ExitLabel();
  a.Op(kOpXor, VmReg(1), VmReg(1));
  a.Bind(loop);
  a.Op(kOpCmp, VmReg(1), VmReg(4));
  a.Jump(kOpJae, done);
  a.OpB(kOpAdd, VmMem(1), VmReg(0));
  a.Op(kOpInc, VmReg(1));
  a.Jump(kOpJmp, loop);
  return a.Finish();
}

// Writes R0, R1, R2, R5, R6 as words at 0..19 and the first global data
// byte at 20, in place.
std::vector<uint8_t> DumpProgram() {
  VmAssembler a;
  a.Op(kOpMov, VmMemAt(0), VmReg(0));
  a.Op(kOpMov, VmMemAt(4), VmReg(1));
  a.Op(kOpMov, VmMemAt(8), VmReg(2));
  a.Op(kOpMov, VmMemAt(12), VmReg(5));
  a.Op(kOpMov, VmMemAt(16), VmReg(6));
  a.OpB(kOpMov, VmMemAt(20), VmMemAt(kVmGlobalAddress + kVmFixedGlobalSize));
  return a.Finish();
}

// A record: first byte and body, written field by field.
struct Record {
  uint8_t first = 0;
  std::vector<uint8_t> body;
  BitWriter w{body};
  Record() = default;
  Record(const Record&) = delete;
  Record& Number(uint32_t n) { first |= 0x80; VmPutNumber(w, n); return *this; }
  Record& Start(uint32_t s, bool plus258 = false) {
    if (plus258) first |= 0x40;
    VmPutNumber(w, s);
    return *this;
  }
  Record& Length(uint32_t n) { first |= 0x20; VmPutNumber(w, n); return *this; }
  Record& Registers(uint32_t mask, std::vector<uint32_t> values) {
    first |= 0x10;
    w.PutBits(mask, 7);
    for (uint32_t v : values) VmPutNumber(w, v);
    return *this;
  }
  Record& Code(const std::vector<uint8_t>& code) {
    VmPutNumber(w, uint32_t(code.size()));
    for (uint8_t b : code) w.PutBits(b, 8);
    return *this;
  }
  Record& Globals(const std::vector<uint8_t>& data) {
    first |= 0x08;
    VmPutNumber(w, uint32_t(data.size()));
    for (uint8_t b : data) w.PutBits(b, 8);
    return *this;
  }
  bool AddTo(LzDecoder& d) {
    w.Finish();
    return d.filters->AddFilterRecord(d, first, body.data(), uint32_t(body.size()));
  }
};

class FilterRecords : public ::testing::Test {
 protected:
  FilterRecords() : d(&io) {
    std::memset(d.window, 0, kWindowSize);
    d.outputLimit = int64_t(1) << 40;
  }
  void Put(uint32_t pos, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) d.window[(pos + i) & kWindowMask] = bytes[i];
  }
  void DecodeTo(uint32_t pos) { d.decodePos = pos & kWindowMask; }
  void Flush() { d.filters->FlushWithFilters(d); }
  static uint32_t Word(const std::vector<uint8_t>& v, size_t at) { return LoadLe32(&v[at]); }

  MemoryIo io;
  LzDecoder d;
};

TEST_F(FilterRecords, RegistersGlobalDataAndOutputOffset) {
  Record r;
  r.Number(1).Start(4).Length(24).Registers(0b0000101, {7, 0x12345}).Code(DumpProgram()).Globals({0xAB, 0xCD});
  ASSERT_TRUE(r.AddTo(d));
  Put(0, std::vector<uint8_t>(40, 0xEE));
  DecodeTo(40);
  d.writtenSize = 0;
  Flush();
  ASSERT_EQ(io.output.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(io.output.begin(), io.output.begin() + 4), std::vector<uint8_t>(4, 0xEE));
  EXPECT_EQ(Word(io.output, 4 + 0), 7u);        // R0 from the mask (bit 0)
  EXPECT_EQ(Word(io.output, 4 + 4), 0u);        // R1 not in the mask
  EXPECT_EQ(Word(io.output, 4 + 8), 0x12345u);  // R2 (bit 2)
  EXPECT_EQ(Word(io.output, 4 + 12), 0u);       // R5: first use of the program
  EXPECT_EQ(Word(io.output, 4 + 16), 4u);       // R6: bytes written before the block
  EXPECT_EQ(io.output[4 + 20], 0xAB);           // global data behind the fixed 64 bytes
  EXPECT_EQ(io.output[28], 0xEE);
  EXPECT_EQ(d.flushPos, 40u);
  EXPECT_FALSE(d.filters->HasPending());
}

TEST_F(FilterRecords, ReusedNumberLengthAndStartPlus258) {
  Record first;
  first.Number(1).Start(0).Length(24).Code(DumpProgram());
  ASSERT_TRUE(first.AddTo(d));
  DecodeTo(100);
  Record second;  // no number: the last one; no length: the last length of that number
  second.Start(10, true);
  ASSERT_TRUE(second.AddTo(d));
  ASSERT_EQ(d.filters->pendingCount, 2u);
  const FilterEntry& p = *d.filters->Pending(1);
  EXPECT_EQ(p.blockStart, 100u + 10 + 258);
  EXPECT_EQ(p.blockLength, 24u);
  EXPECT_EQ(p.useCount, 1u);
  EXPECT_EQ(d.filters->programCache.size(), 1u);
  DecodeTo(500);
  Flush();
  ASSERT_EQ(io.output.size(), 500u);
  EXPECT_EQ(Word(io.output, 12), 0u);        // first run: R5 = 0
  EXPECT_EQ(Word(io.output, 368 + 12), 1u);  // second: the program ran once before
  EXPECT_EQ(Word(io.output, 368 + 16), 368u);
}

TEST_F(FilterRecords, NumberZeroForgetsEverything) {
  Record a, b, c;
  a.Number(1).Start(0).Length(8).Code(AddProgram());
  b.Number(2).Start(8).Length(8).Code(DumpProgram());
  ASSERT_TRUE(a.AddTo(d));
  ASSERT_TRUE(b.AddTo(d));
  EXPECT_EQ(d.filters->programCache.size(), 2u);
  c.Number(0).Start(0).Length(4).Registers(1, {5}).Code(AddProgram());
  ASSERT_TRUE(c.AddTo(d));
  EXPECT_EQ(d.filters->programCache.size(), 1u);
  EXPECT_EQ(d.filters->lastLengths, std::vector<uint32_t>{4});
  DecodeTo(16);
  Flush();
  EXPECT_EQ(io.output, (std::vector<uint8_t>{5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FilterRecords, BadRecordsFail) {
  Record beyond;  // number 2 while no program exists
  beyond.Number(3).Start(0).Length(4).Code(AddProgram());
  EXPECT_FALSE(beyond.AddTo(d));
  Record noCode;
  noCode.Number(1).Start(0).Length(4).Code({});
  EXPECT_FALSE(noCode.AddTo(d));
  d.filters->ResetFilters();  // the failed record above left its program slot behind
  Record bigData;
  bigData.Number(1).Start(0).Length(4).Code(AddProgram());
  bigData.first |= 0x08;
  VmPutNumber(bigData.w, 0x10000);
  EXPECT_FALSE(bigData.AddTo(d));
}

TEST_F(FilterRecords, ChainedFiltersOnOneBlockWriteOneResult) {
  Record a, b;
  a.Number(1).Start(2).Length(6).Registers(1, {1}).Code(AddProgram());
  b.Start(2).Registers(1, {2});  // same program, same block, length of the first's result
  ASSERT_TRUE(a.AddTo(d));
  ASSERT_TRUE(b.AddTo(d));
  Put(0, {9, 9, 10, 20, 30, 40, 50, 60, 9});
  DecodeTo(9);
  Flush();
  EXPECT_EQ(io.output, (std::vector<uint8_t>{9, 9, 13, 23, 33, 43, 53, 63, 9}));
}

TEST_F(FilterRecords, BlockWrappingTheWindowEnd) {
  const uint32_t start = kWindowSize - 5;
  d.decodePos = d.flushPos = start;
  Record r;
  r.Number(1).Start(0).Length(10).Registers(1, {1}).Code(AddProgram());
  ASSERT_TRUE(r.AddTo(d));
  Put(start, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  DecodeTo(start + 11);
  Flush();
  EXPECT_EQ(io.output, (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
  EXPECT_EQ(d.flushPos, 6u);
}

TEST_F(FilterRecords, IncompleteBlockHoldsTheFlush) {
  Record r;
  r.Number(1).Start(4).Length(100).Registers(1, {1}).Code(AddProgram());
  ASSERT_TRUE(r.AddTo(d));
  Put(0, std::vector<uint8_t>(200, 3));
  DecodeTo(50);
  Flush();
  EXPECT_EQ(io.output, std::vector<uint8_t>(4, 3));
  EXPECT_EQ(d.flushPos, 4u);
  DecodeTo(110);
  Flush();
  ASSERT_EQ(io.output.size(), 110u);
  EXPECT_EQ(io.output[4], 4);
  EXPECT_EQ(io.output[103], 4);
  EXPECT_EQ(io.output[104], 3);
}

TEST_F(FilterRecords, BlockInTheNextPassIsSkippedOnce) {
  // Everything from flushPos on, round the window to decodePos, is still
  // unflushed; the block (decodePos + 60) lies in the old data at 110 and
  // belongs to the next pass.
  d.flushPos = 100;
  d.decodePos = 50;
  Put(100, std::vector<uint8_t>(20, 7));
  Record r;
  r.Number(1).Start(60).Length(8).Registers(1, {1}).Code(AddProgram());
  ASSERT_TRUE(r.AddTo(d));
  EXPECT_TRUE(d.filters->SkipsOnePass(*d.filters->Pending(0)));
  Flush();  // the old pass goes out unfiltered
  ASSERT_EQ(io.output.size(), kWindowSize - 50);
  EXPECT_EQ(io.output[10], 7);
  EXPECT_TRUE(d.filters->HasPending());
  io.output.clear();
  Put(50, std::vector<uint8_t>(70, 9));  // the new pass reaches beyond the block
  DecodeTo(120);
  Flush();
  ASSERT_EQ(io.output.size(), 70u);
  EXPECT_EQ(io.output[59], 9);
  EXPECT_EQ(io.output[60], 10);
  EXPECT_EQ(io.output[67], 10);
  EXPECT_EQ(io.output[68], 9);
}

TEST_F(FilterRecords, AnEmptiedSlotStopsAChainUntilTheNextRecord) {
  // A (block 300) waits while B (block 0) between it and C (A's block
  // again) runs. Until a record closes the list up, B's empty slot stands
  // between A and C, and A's result is not handed on to C.
  for (const bool recordBetween : {false, true}) {
    SCOPED_TRACE(recordBetween);
    d.filters->ResetFilters();
    io.output.clear();
    d.decodePos = d.flushPos = 0;
    d.writtenSize = 0;
    std::memset(d.window, 0, 1000);
    Record a, b, c;
    a.Number(1).Start(300).Length(10).Registers(1, {1}).Code(AddProgram());
    b.Start(0).Registers(1, {0x10});
    c.Start(300).Registers(1, {0x40});
    ASSERT_TRUE(a.AddTo(d));
    ASSERT_TRUE(b.AddTo(d));
    ASSERT_TRUE(c.AddTo(d));
    DecodeTo(50);
    Flush();  // B runs; A and C wait for their block
    ASSERT_EQ(io.output.size(), 50u);
    EXPECT_EQ(io.output[0], 0x10);
    if (recordBetween) {
      Record far;
      far.Start(100000);
      ASSERT_TRUE(far.AddTo(d));
    }
    DecodeTo(400);
    Flush();
    ASSERT_EQ(io.output.size(), 400u);
    EXPECT_EQ(io.output[300], recordBetween ? 0x41 : 0x01);
    EXPECT_EQ(io.output[309], recordBetween ? 0x41 : 0x01);
    EXPECT_EQ(io.output[310], 0);
  }
}

TEST_F(FilterRecords, OverlongBodyReadsZerosBeyondItsKeptBytes) {
  // A data field that begins 60 bytes before the end of the 32,768 body
  // bytes the reader keeps: those 60 are held, the rest of its 1,000 bytes
  // read as zeros and are only counted.
  Record r;
  r.Number(1).Start(0).Length(24).Code(std::vector<uint8_t>(32700, 0));
  r.first |= 0x08;
  VmPutNumber(r.w, 1000);
  for (int i = 0; i < 1000; i++) r.w.PutBits(0x5A, 8);
  ASSERT_TRUE(r.AddTo(d));
  const FilterProgram& near = d.filters->Pending(0)->program;
  const size_t held = near.globalData.size() - kVmFixedGlobalSize;
  EXPECT_GT(held, 50u);
  EXPECT_LT(held, 70u);
  EXPECT_EQ(near.globalData[kVmFixedGlobalSize], 0x5A);
  EXPECT_EQ(held + near.globalZeros, 1000u);

  // Data of 40,000 bytes: the machine's global area takes 8 KB of it, and
  // only that much is kept.
  Record big;
  big.Number(0).Start(0).Length(24).Code(DumpProgram());
  big.first |= 0x08;
  VmPutNumber(big.w, 40000);
  for (int i = 0; i < 40000; i++) big.w.PutBits(0x5A, 8);
  ASSERT_TRUE(big.AddTo(d));
  const FilterProgram& cut = d.filters->Pending(0)->program;
  EXPECT_EQ(cut.globalData.size(), size_t(kVmGlobalSize));
  EXPECT_EQ(cut.globalZeros, 0u);
  EXPECT_EQ(cut.globalData.back(), 0x5A);
}

TEST_F(FilterRecords, WrongCheckByteLetsTheBlockThrough) {
  std::vector<uint8_t> code = AddProgram();
  code[0] ^= 0x40;
  Record r;
  r.Number(1).Start(0).Length(3).Registers(1, {1}).Code(code);
  ASSERT_TRUE(r.AddTo(d));
  Put(0, {1, 2, 3, 4});
  DecodeTo(4);
  Flush();
  EXPECT_EQ(io.output, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The pending list as the record format describes it: closed up at every
// record, every slot looked at by every flush, each filter with its own
// static data and its global data written out in full. It runs the
// filters of its copies on a decoder of its own.
class PlainPendingList {
 public:
  void Add(const FilterEntry& f) {
    size_t used = 0;
    for (size_t i = 0; i < slots_.size(); i++)
      if (slots_[i]) slots_[used++] = std::move(slots_[i]);
    if (used == slots_.size()) slots_.emplace_back();
    auto copy = std::make_unique<FilterEntry>(f);
    FilterProgram& p = copy->program;
    p.globalData.resize(p.globalData.size() + p.globalZeros, 0);
    p.globalZeros = 0;
    if (p.sharedStatic) p.staticData = *p.sharedStatic;
    p.sharedStatic = nullptr;
    slots_[used] = std::move(copy);
  }
  void Reset() { slots_.clear(); }
  bool Empty() const {
    for (const auto& f : slots_)
      if (f) return false;
    return true;
  }

  void Flush(LzDecoder& d) {
    FilterMachine& machine = d.filters->machine;
    machine.EnsureFilterMemory();
    uint32_t border = d.flushPos;
    uint32_t free = (d.decodePos - border) & kWindowMask;
    for (size_t i = 0; i < slots_.size(); i++) {
      FilterEntry* f = slots_[i].get();
      if (!f) continue;
      if (f->skipOnePass) {
        f->skipOnePass = false;
        continue;
      }
      if (((f->blockStart - border) & kWindowMask) >= free) continue;
      if (border != f->blockStart) {
        d.WriteWindowArea(border, f->blockStart);
        border = f->blockStart;
        free = (d.decodePos - border) & kWindowMask;
      }
      if (f->blockLength > free) {
        for (size_t j = i; j < slots_.size(); j++)
          if (slots_[j]) slots_[j]->skipOnePass = false;
        d.flushPos = border;
        return;
      }
      if (f->blockStart + f->blockLength <= kWindowSize) {
        machine.SetFilterMemory(0, d.window + f->blockStart, f->blockLength);
      } else {
        const uint32_t head = kWindowSize - f->blockStart;
        machine.SetFilterMemory(0, d.window + f->blockStart, head);
        machine.SetFilterMemory(head, d.window, f->blockLength - head);
      }
      Run(machine, *f, d.writtenSize);
      const uint8_t* result = f->program.resultData;
      uint32_t resultSize = f->program.resultSize;
      const uint32_t start = f->blockStart, length = f->blockLength;
      slots_[i].reset();
      while (i + 1 < slots_.size()) {
        FilterEntry* next = slots_[i + 1].get();
        if (!next || next->blockStart != start || next->blockLength != resultSize || next->skipOnePass) break;
        machine.SetFilterMemory(0, result, resultSize);
        Run(machine, *next, d.writtenSize);
        result = next->program.resultData;
        resultSize = next->program.resultSize;
        slots_[++i].reset();
      }
      d.WriteFilterResult(result, resultSize);
      border = (start + length) & kWindowMask;
      free = (d.decodePos - border) & kWindowMask;
    }
    d.WriteWindowArea(border, d.decodePos);
    d.flushPos = d.decodePos;
  }

 private:
  static void Run(FilterMachine& machine, FilterEntry& f, int64_t writtenSize) {
    FilterProgram& p = f.program;
    p.resultData = nullptr;
    p.resultSize = 0;
    p.startRegisters[6] = uint32_t(writtenSize);
    StoreLe32(&p.globalData[0x24], uint32_t(writtenSize));
    StoreLe32(&p.globalData[0x28], uint32_t(uint64_t(writtenSize) >> 32));
    machine.RunProgram(p);
  }
  std::vector<std::unique_ptr<FilterEntry>> slots_;
};

// Random records and flushes, given to the decoder's filter list and to the
// plain one: blocks ahead and behind, in the next pass, wrapping the window,
// incomplete, chained on one block, filters emptied between others, records
// that forget everything, data fields cut short by their body. Both must
// write the same bytes and leave the window at the same place.
TEST(FilterRecordList, MatchesThePlainListOnRandomRecordsAndFlushes) {
  const std::vector<uint8_t> code[2] = {AddProgram(), DumpProgram()};
  for (uint32_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto chance = [&](uint32_t percent) { return rng() % 100 < percent; };
    MemoryIo fastIo, plainIo;
    LzDecoder fast(&fastIo), plain(&plainIo);
    PlainPendingList list;
    for (LzDecoder* d : {&fast, &plain}) {
      std::memset(d->window, 0, kWindowSize);
      d->outputLimit = int64_t(1) << 40;
      // Some runs start in the window's last stretch, to wrap it soon.
      if (seed % 3 == 0) d->decodePos = d->flushPos = kWindowSize - 3000;
    }
    uint32_t programs = 0, lastStart = 0;
    int flushes = 0, chained = 0;
    auto flushBoth = [&] {
      ASSERT_EQ(fast.filters->HasPending(), !list.Empty());
      const size_t before = fast.filters->pendingCount;
      if (fast.filters->HasPending()) {
        fast.filters->FlushWithFilters(fast);
        list.Flush(plain);
      } else {
        for (LzDecoder* d : {&fast, &plain}) {
          d->WriteWindowArea(d->flushPos, d->decodePos);
          d->flushPos = d->decodePos;
        }
      }
      flushes++;
      if (before > fast.filters->pendingCount + 1) chained++;
      ASSERT_EQ(fast.flushPos, plain.flushPos);
      ASSERT_EQ(fast.writtenSize, plain.writtenSize);
      ASSERT_TRUE(fastIo.output == plainIo.output);
      fastIo.output.clear();
      plainIo.output.clear();
    };
    for (int step = 0; step < 3000; step++) {
      const uint32_t action = rng() % 100;
      if (action < 50) {
        Record r;
        bool isNew = false;
        if (programs == 0 || chance(1)) {
          r.Number(0);  // forgets every program and pending filter
          list.Reset();
          programs = 0;
          isNew = true;
        } else if (chance(15)) {
          const uint32_t n = 1 + rng() % (programs + 1);
          r.Number(n);
          isNew = n - 1 == programs;
        }
        uint32_t start = rng() % 400;
        if (chance(25)) start = lastStart;  // the block of the record before: a chain
        else if (chance(5)) start = rng() % kWindowSize;
        lastStart = start;
        r.Start(start, chance(10));
        if (isNew || !chance(30)) r.Length(chance(4) ? 3000000 + rng() % 1000000 : 1 + rng() % 500);
        r.Registers(1, {uint32_t(rng() % 256)});
        if (isNew) r.Code(code[rng() % 2]);
        if (chance(10)) {
          // Data of which the body holds only a part.
          r.first |= 0x08;
          VmPutNumber(r.w, 200 + rng() % 9000);
          for (uint32_t k = rng() % 40; k > 0; k--) r.w.PutBits(rng() & 0xFF, 8);
        }
        ASSERT_TRUE(r.AddTo(fast));
        if (isNew) programs++;
        list.Add(*fast.filters->pendingFilters.back().filter);
      } else if (action < 88) {
        // Decoded bytes, mostly within the room the window has.
        const uint32_t room =
            fast.flushPos == fast.decodePos ? kWindowSize : ((fast.flushPos - fast.decodePos) & kWindowMask);
        uint32_t n = chance(5) ? rng() % 700000 : rng() % 2000;
        if (n >= room && !chance(3)) n = room - 1;
        const uint8_t salt = uint8_t(rng());
        for (uint32_t k = 0; k < n; k++) {
          const uint8_t b = uint8_t(k * 131 + salt + (k >> 7));
          fast.window[(fast.decodePos + k) & kWindowMask] = b;
          plain.window[(plain.decodePos + k) & kWindowMask] = b;
        }
        fast.decodePos = (fast.decodePos + n) & kWindowMask;
        plain.decodePos = fast.decodePos;
      } else {
        flushBoth();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    flushBoth();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GT(flushes, 100);
    EXPECT_GT(chained, 0);
  }
}

// A stream of 200,000 filter records, each on the byte that follows it: all
// of them wait until the entry's end. The list's work stays in proportion to
// the records (it once closed the list up at every record: 2 * 10^10 moves
// and many seconds here).
TEST(FilterRecordList, WorkStaysLinearInTheNumberOfRecords) {
  constexpr uint32_t kRecords = 200000;
  LzStreamWriter s;
  uint8_t lengths[kTableSetSize];
  for (uint32_t i = 0; i < kTableSetSize; i++) lengths[i] = i < kDistAt ? 9 : i < kLowAt ? 6 : 5;
  s.TableSet(lengths);
  std::vector<uint8_t> expected;
  for (uint32_t i = 0; i < kRecords; i++) {
    Record r;
    if (i == 0) r.Number(1);
    r.Start(0);
    if (i == 0) r.Length(1);
    const uint8_t add = uint8_t(1 + i % 7);
    r.Registers(1, {add});
    if (i == 0) r.Code(AddProgram());
    r.w.Finish();
    s.FilterRecord(r.first, r.body);
    const uint8_t b = uint8_t(i * 37);
    s.Literal(b);
    expected.push_back(uint8_t(b + add));
  }
  s.EndOfEntry(false);
  MemoryIo io(s.TakeEntry());
  LzDecoder d(&io);
  d.outputLimit = kRecords;
  d.DecodeMethod(29, false);
  ASSERT_TRUE(io.output == expected);
  EXPECT_LE(d.filters->slotSteps, 4ull * kRecords);
}


// Records read while the window waits for an incomplete block: 50,000
// filters ahead, a block as long as the window that never completes, the
// window filled to the flushing point, then 50,000 records, before each of
// which the decoder flushes. Nothing is written (the block holds it all),
// and the work stays in proportion to the records (each flush once walked
// every filter before the block: 2.5 * 10^9 steps).
TEST(FilterRecordList, WorkStaysLinearWhileABlockWaits) {
  constexpr uint32_t kAhead = 50000, kWhileHeld = 50000;
  LzStreamWriter s;
  uint8_t lengths[kTableSetSize];
  for (uint32_t i = 0; i < kTableSetSize; i++) lengths[i] = i < kDistAt ? 9 : i < kLowAt ? 6 : 5;
  s.TableSet(lengths);
  auto record = [&](bool first, uint32_t start, uint32_t length) {
    Record r;
    if (first) r.Number(1);
    r.Start(start);
    if (length) r.Length(length);
    r.Registers(1, {1});
    if (first) r.Code(AddProgram());
    r.w.Finish();
    s.FilterRecord(r.first, r.body);
  };
  for (uint32_t i = 0; i < kAhead; i++) record(i == 0, kWindowSize - 100, i == 0 ? 8 : 0);
  record(false, 0, kWindowSize);  // the block that waits
  // 1 + 20,971 * 200 bytes: the last match ends within one step's room of
  // the window's end, where every step flushes.
  s.Literal('a');
  for (uint32_t i = 0; i < 20971; i++) s.Match(200, 1);
  for (uint32_t i = 0; i < kWhileHeld; i++) record(false, kWindowSize - 100, 0);
  s.EndOfEntry(false);
  MemoryIo io(s.TakeEntry());
  LzDecoder d(&io);
  d.outputLimit = int64_t(1) << 40;
  d.DecodeMethod(29, false);
  EXPECT_TRUE(io.output.empty());
  EXPECT_EQ(d.filters->pendingCount, kAhead + 1 + kWhileHeld);
  EXPECT_LE(d.filters->slotSteps, 4ull * (kAhead + kWhileHeld));
}

}  // namespace
}  // namespace vx
