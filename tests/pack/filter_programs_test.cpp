// The packer's standard filter bytecode: recognised by the decoder as the
// filter it stands for, and, where it is a working program, computing what
// the native filter computes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decode/filter_machine.h"
#include "pack/filter_programs.h"
#include "pack/vm_assembler.h"

namespace vx {
namespace {

TEST(FilterPrograms, EveryBytecodeIsRecognisedAsItsFilter) {
  for (int n = 1; n <= 7; n++) {
    std::vector<uint8_t> code;
    ASSERT_TRUE(BuildStandardFilterBytecode(n, code)) << n;
    EXPECT_EQ(StandardFilterNumber(code.data(), uint32_t(code.size())), n);
    FilterMachine m;
    FilterProgram p;
    m.PrepareProgram(code.data(), uint32_t(code.size()), p);
    ASSERT_EQ(p.commands.size(), 2u) << n;  // the standard command and the final return
    EXPECT_EQ(p.commands[0].opcode, kOpStandard);
    EXPECT_EQ(p.commands[0].op1.data, uint32_t(n));
  }
  std::vector<uint8_t> code;
  EXPECT_FALSE(BuildStandardFilterBytecode(0, code));
  EXPECT_FALSE(BuildStandardFilterBytecode(8, code));
}

// Runs `program` on a block with the registers a filter record sets.
std::vector<uint8_t> RunOn(FilterMachine& m, FilterProgram& program, const std::vector<uint8_t>& block,
                           uint32_t r0, uint32_t r1, uint32_t r6) {
  m.EnsureFilterMemory();
  std::memset(m.memory, 0, kVmMemorySize + 4);
  m.SetFilterMemory(0, block.data(), uint32_t(block.size()));
  const uint32_t length = uint32_t(block.size());
  program.startRegisters[0] = r0;
  program.startRegisters[1] = r1;
  program.startRegisters[2] = 0;
  program.startRegisters[3] = kVmGlobalAddress;
  program.startRegisters[4] = length;
  program.startRegisters[5] = 0;
  program.startRegisters[6] = r6;
  program.globalData.assign(kVmFixedGlobalSize, 0);
  for (int k = 0; k < 7; k++) StoreLe32(&program.globalData[4 * k], program.startRegisters[k]);
  StoreLe32(&program.globalData[0x1C], length);
  m.RunProgram(program);
  return std::vector<uint8_t>(program.resultData, program.resultData + program.resultSize);
}

// Acceptance: interpreted genuine programs and native filters agree on
// 1,000 random blocks each.
TEST(FilterPrograms, GenuineProgramsAgreeWithNativeFilters) {
  std::mt19937 rng(20240607);
  int genuine = 0;
  for (int n = 1; n <= 7; n++) {
    if (!StandardFilterIsGenuine(n)) continue;
    genuine++;
    std::vector<uint8_t> code;
    ASSERT_TRUE(BuildStandardFilterBytecode(n, code));
    FilterMachine m;
    FilterProgram native, interpreted;
    m.PrepareProgram(code.data(), uint32_t(code.size()), native);
    m.PrepareProgram(code.data(), uint32_t(code.size()), interpreted, false);
    ASSERT_GT(interpreted.commands.size(), 2u);
    for (int round = 0; round < 1000; round++) {
      // Mostly short blocks rich in the bytes the filters act on, a few
      // long ones, and the edge lengths.
      uint32_t length = round < 8 ? uint32_t(round) : round == 8 ? 0x1E000 : round == 9 ? 0x3C000
                                 : round % 50 == 0 ? 20000 : rng() % 600;
      std::vector<uint8_t> block(length);
      for (auto& b : block) {
        uint32_t r = rng() % 8;
        b = r < 2 ? uint8_t(0xE8 + r) : r == 2 ? 0xFF : r == 3 ? 0 : uint8_t(rng());
      }
      const uint32_t offset = round % 3 == 0 ? rng() : rng() % 0x100000;
      // Row widths of whole pixels and others, small and absurd ones (the
      // RGB program keeps two words on the stack, which a row parameter of
      // 2^31 or more could make it read as image data).
      const uint32_t choice = rng() % 8;
      const uint32_t r0 = choice < 4 ? (rng() % 40 + 1) * 3 + 3 : choice < 6 ? rng() % 64 : rng() & 0x7FFFFFFF;
      const uint32_t r1 = rng() % 8 < 6 ? rng() % 4 : rng();
      const std::vector<uint8_t> want = RunOn(m, native, block, r0, r1, offset);
      const std::vector<uint8_t> got = RunOn(m, interpreted, block, r0, r1, offset);
      size_t at = 0;
      while (at < want.size() && at < got.size() && want[at] == got[at]) at++;
      EXPECT_TRUE(want == got) << "filter " << n << " round " << round << " length " << length << " r0 "
                               << r0 << " r1 " << r1 << ": sizes " << want.size() << "/" << got.size()
                               << ", first difference at " << at;
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(genuine, 4);
}

}  // namespace
}  // namespace vx
