// Filter records and the window flush with pending filters, driven through
// the decoder's filter state with record bodies and programs built here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "pack/vm_assembler.h"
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
  ASSERT_EQ(d.filters->pendingFilters.size(), 2u);
  const FilterEntry& p = *d.filters->pendingFilters[1];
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
  EXPECT_TRUE(d.filters->pendingFilters[0]->skipOnePass);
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

TEST_F(FilterRecords, OverlongBodyReadsZerosBeyondItsKeptBytes) {
  // Global data that claims 40,000 bytes: the body reader keeps 32,768
  // bytes of the body, so the tail of the data reads as zeros.
  Record r;
  r.Number(1).Start(0).Length(24).Code(DumpProgram());
  r.first |= 0x08;
  VmPutNumber(r.w, 40000);
  for (int i = 0; i < 40000; i++) r.w.PutBits(0x5A, 8);
  ASSERT_TRUE(r.AddTo(d));
  const std::vector<uint8_t>& g = d.filters->pendingFilters[0]->program.globalData;
  ASSERT_EQ(g.size(), 64u + 40000);
  EXPECT_EQ(g[64], 0x5A);
  EXPECT_EQ(g.back(), 0);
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

}  // namespace
}  // namespace vx
