// Filter records inside whole packed streams: a record in a PPMd block, and
// a filter recorded at the end of one solid entry for a block of the next.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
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

// A new filter (number 1) adding `add` over `length` bytes from `start`,
// with `padding` bytes of global data to make the body as long as wanted.
LzFilterRecord AddRecord(uint32_t start, uint32_t length, uint32_t add, uint32_t padding = 0) {
  LzFilterRecord r;
  BitWriter w(r.body);
  r.flags = 0x80 | 0x20 | 0x10;
  VmPutNumber(w, 1);
  VmPutNumber(w, start);
  VmPutNumber(w, length);
  w.PutBits(1, 7);
  VmPutNumber(w, add);
  const std::vector<uint8_t> code = AddProgram();
  VmPutNumber(w, uint32_t(code.size()));
  for (uint8_t b : code) w.PutBits(b, 8);
  if (padding) {
    r.flags |= 0x08;
    VmPutNumber(w, padding);
    for (uint32_t i = 0; i < padding; i++) w.PutBits(i, 8);
  }
  w.Finish();
  return r;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t((i * 7 + seed) % 61);
  return v;
}

TEST(FilterStreams, RecordInsideAPpmBlock) {
  // Short and long bodies: the long one takes the 16-bit length form.
  for (uint32_t padding : {0u, 400u}) {
    const std::vector<uint8_t> data = Pattern(3000, 1);
    std::vector<uint8_t> want = data;
    for (size_t i = 1100; i < 1100 + 500; i++) want[i] = uint8_t(want[i] + 3);

    PpmEncoder ppm;
    std::vector<uint8_t> block;
    ASSERT_TRUE(ppm.BeginBlock(block, true, PpmOptions{}));
    ppm.PutBytes(data.data(), 1000);
    const LzFilterRecord r = AddRecord(100, 500, 3, padding);
    ASSERT_TRUE(ppm.PutFilterRecord(r.flags, r.body.data(), r.body.size()));
    ppm.PutBytes(data.data() + 1000, data.size() - 1000);
    ppm.EndBlock(true);

    LzEncoder lz;
    std::vector<uint8_t> packed;
    lz.BeginEntry(false, packed);
    lz.AppendPpmBlock(block.data(), block.size(), data.data(), data.size(), true);
    lz.EndEntry();

    MemoryIo io;
    io.SetInputView(packed.data(), packed.size());
    LzDecoder d(&io);
    d.outputLimit = int64_t(data.size());
    d.DecodeMethod(29, false);
    EXPECT_EQ(io.output, want) << "padding " << padding;
  }
}

TEST(FilterStreams, FilterPendingIntoTheNextSolidEntry) {
  // The record near the end of the first entry names a block that starts
  // 10 bytes into the second one.
  const std::vector<uint8_t> first = Pattern(100, 2), second = Pattern(50, 3);
  const LzFilterRecord r = [] {
    LzFilterRecord x = AddRecord(30, 8, 1);
    x.position = 80;
    return x;
  }();
  LzEncoder lz;
  std::vector<uint8_t> packed1, packed2;
  lz.BeginEntry(false, packed1);
  ASSERT_TRUE(lz.EncodeLz(first.data(), first.size(), &r, 1));
  lz.EndEntry();
  lz.BeginEntry(true, packed2);
  ASSERT_TRUE(lz.EncodeLz(second.data(), second.size()));
  lz.EndEntry();

  MemoryIo io;
  io.SetInputView(packed1.data(), packed1.size());
  LzDecoder d(&io);
  d.outputLimit = int64_t(first.size());
  d.DecodeMethod(29, false);
  EXPECT_EQ(io.output, first);
  EXPECT_TRUE(d.filters->HasPending());
  io.output.clear();
  io.SetInputView(packed2.data(), packed2.size());
  d.outputLimit = int64_t(second.size());
  d.DecodeMethod(29, true);
  std::vector<uint8_t> want = second;
  for (size_t i = 10; i < 18; i++) want[i] = uint8_t(want[i] + 1);
  EXPECT_EQ(io.output, want);
  EXPECT_FALSE(d.filters->HasPending());
}

}  // namespace
}  // namespace vx
