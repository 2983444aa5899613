// What the filter machine records about a run's memory (the trace that
// tells whether an entry's filters depended on what earlier entries left):
// a run counted as reading only its own data gives the same result and
// leaves the same bytes in the memory it says it wrote, whatever the rest
// of the memory held before; every other run is counted as reading older
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_machine.h"

namespace vx {
namespace {

struct TraceCase {
  const char* name;
  int program;  // 1..7 a standard filter, 0 an interpreted program, -1 one that returns at once
  uint32_t placed;   // block bytes placed from 0 on
  uint32_t length;   // R4
  uint32_t r0;
  bool own;          // counted as reading only its own data
  uint8_t fill = 0;  // the block's bytes (0: a ramp)
};

FilterProgram MakeProgram(const TraceCase& c) {
  FilterProgram p;
  if (c.program > 0) {
    FilterCommand standard;
    standard.opcode = kOpStandard;
    standard.op1.data = uint32_t(c.program);
    p.commands.push_back(standard);
  } else if (c.program == 0) {
    // mov r0, [r1 + 0x1000]: reads memory outside the block.
    FilterCommand mov;
    mov.opcode = kOpMov;
    mov.op1.kind = OperandKind::kRegister;
    mov.op1.data = 0;
    mov.op2.kind = OperandKind::kMemory;
    mov.op2.data = 1;
    mov.op2.base = 0x1000;
    p.commands.push_back(mov);
  }
  FilterCommand ret;
  ret.opcode = kOpRet;
  p.commands.push_back(ret);
  p.commandCount = uint32_t(p.commands.size());
  p.startRegisters[0] = c.r0;
  p.startRegisters[3] = kVmGlobalAddress;
  p.startRegisters[4] = c.length;
  p.globalData.assign(kVmFixedGlobalSize, 0);
  for (int k = 0; k < 7; k++) StoreLe32(&p.globalData[4 * k], p.startRegisters[k]);
  StoreLe32(&p.globalData[0x1C], c.placed);  // the record's block length
  return p;
}

TEST(FilterTrace, OwnDataRunsDoNotDependOnOlderMemory) {
  const TraceCase cases[] = {
      {"x86 calls", 1, 5000, 5000, 0, true, 0xE8},
      {"x86 calls and jumps", 2, 5000, 5000, 0, true, 0xE9},
      {"itanium", 3, 4096, 4096, 0, true},
      {"x86 over the block placed", 1, 100, 5000, 0, false, 0xE8},
      {"delta", 6, 3000, 3000, 2, true},
      {"delta without channels", 6, 3000, 3000, 0, false},
      {"delta reading past the block", 6, 100, 3000, 1, false},
      {"delta at its size limit", 6, 0x1F000, 0x1F000, 1, false},
      {"audio", 5, 4000, 4000, 2, true},
      {"audio without channels", 5, 4000, 4000, uint32_t(-1), false},
      {"rgb rows", 4, 3000, 3000, 3 + 30, true},
      {"rgb width across channels", 4, 3000, 3000, 3 + 31, false},
      {"rgb width 0", 4, 3000, 3000, 3, false},
      {"text", 7, 3000, 3000, 0, true, 2},
      {"text of one escape byte", 7, 1, 1, 0, false, 2},
      {"returns at once", -1, 2000, 2000, 0, true},
      {"result beyond the block", -1, 10, 10, 0, false},
      {"interpreted", 0, 2000, 2000, 0, false},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block(c.placed);
    for (size_t i = 0; i < block.size(); i++) block[i] = c.fill ? (i % 7 == 0 ? c.fill : uint8_t(i * 13)) : uint8_t(i * 7 + i / 251);
    FilterMachine m[2];
    uint32_t result[2][2];
    for (int k = 0; k < 2; k++) {
      m[k].EnsureFilterMemory();
      // What earlier runs left: zeros in one, other bytes in the other.
      std::memset(m[k].memory, k ? 0xA5 : 0, kVmMemorySize);
      m[k].StartTrace();
      m[k].SetFilterMemory(0, block.data(), uint32_t(block.size()));
      FilterProgram p = MakeProgram(c);
      if (std::string(c.name) == "result beyond the block") p.globalData[0x1C] = 40;
      m[k].RunProgram(p);
      result[k][0] = uint32_t(p.resultData - m[k].memory);
      result[k][1] = p.resultSize;
      EXPECT_EQ(m[k].readOlder, !c.own);
    }
    if (!c.own) continue;
    EXPECT_EQ(result[0][0], result[1][0]);
    ASSERT_EQ(result[0][1], result[1][1]);
    EXPECT_EQ(0, std::memcmp(m[0].memory + result[0][0], m[1].memory + result[1][0], result[0][1]));
    // The memory said to be written is the same in both, and covers the result.
    EXPECT_EQ(m[0].workWritten, m[1].workWritten);
    EXPECT_EQ(0, std::memcmp(m[0].memory, m[1].memory, m[0].workWritten));
    EXPECT_EQ(0, std::memcmp(m[0].memory + kVmGlobalAddress, m[1].memory + kVmGlobalAddress, m[0].globalsWritten));
    EXPECT_LE(result[0][0] + result[0][1], m[0].workWritten);
    EXPECT_GE(m[0].globalsWritten, kVmFixedGlobalSize);
  }
}

}  // namespace
}  // namespace vx
