#include "pack/filter_programs.h"

#include "pack/vm_assembler.h"

namespace vx {

namespace {

struct Target {
  uint32_t length;
  uint32_t crc;
};

// Length and CRC-32 by which the decoder knows each standard filter.
constexpr Target kTargets[8] = {
    {0, 0},           {53, 0xAD576887},  {57, 0x3CD7E57E},  {120, 0x3769893F},
    {149, 0x1C2C5DC8}, {216, 0xBC85E701}, {29, 0x0E06077D},  {40, 0x46B9C560},
};

// x86 call (and jump) addresses. On entry R4 = block length L, R6 = bytes
// of the entry written before the block, R3 = 0x3C000 (the global area, as
// every filter record sets it). Positions i < L - 4 are scanned; after an
// opcode E8 (or E9) the 32-bit value a at i + 1, with p = i + 1 + R6:
//   a < 0 and a + p >= 0   ->  a + 0x1000000  (top byte + 1)
//   0 <= a < 0x1000000     ->  a - p
// and the scan goes on behind the four address bytes. Blocks of 0x3C000
// bytes or more stay as they are.
void X86Program(VmAssembler& a, bool jumpsToo) {
  const int body = a.NewLabel(), large = a.NewLabel(), skip = a.NewLabel(), test = a.NewLabel();
  const int done = a.ExitLabel();
  a.Op(kOpCmp, VmReg(4), VmReg(3));
  a.Jump(kOpJae, done);
  a.Op(kOpSub, VmReg(4), VmImm(4));  // r4 = L - 4; nothing to do for L <= 4
  a.Jump(kOpJbe, done);
  a.Op(kOpXor, VmReg(0), VmReg(0));  // r0 = scan position
  a.Bind(body);
  a.Op(kOpMovzx, VmReg(1), VmMem(0));
  a.Op(kOpInc, VmReg(0));
  if (jumpsToo) a.OpB(kOpAnd, VmReg(1), VmImm(0xFE));  // E9 -> E8
  a.OpB(kOpCmp, VmReg(1), VmImm(0xE8));
  a.Jump(kOpJnz, test);
  a.Op(kOpMov, VmReg(1), VmMem(0));   // a, at r0 = i + 1
  a.Op(kOpSar, VmReg(1), VmImm(24));  // its top byte, sign-extended
  a.Jump(kOpJnz, large);
  a.Op(kOpSub, VmMem(0), VmReg(0));
  a.Op(kOpSub, VmMem(0), VmReg(6));   // 0 <= a < 0x1000000: a - p
  a.Jump(kOpJmp, skip);
  a.Bind(large);
  a.Jump(kOpJns, skip);               // 0x1000000 <= a: stays
  a.Op(kOpMov, VmReg(2), VmReg(0));
  a.Op(kOpAdd, VmReg(2), VmReg(6));
  a.Op(kOpAdd, VmReg(2), VmMem(0));   // a + p
  a.Jump(kOpJs, skip);
  a.OpB(kOpInc, VmMem(0, 3));         // a < 0 <= a + p: a + 0x1000000
  a.Bind(skip);
  a.Op(kOpAdd, VmReg(0), VmImm(4));
  a.Bind(test);
  a.Op(kOpCmp, VmReg(0), VmReg(4));
  a.Jump(kOpJb, body);
}

}  // namespace

bool StandardFilterIsGenuine(int number) { return number == kFilterE8 || number == kFilterE8E9; }

bool BuildStandardFilterBytecode(int number, std::vector<uint8_t>& out) {
  if (number < 1 || number > 7) return false;
  VmAssembler a;
  if (number == kFilterE8 || number == kFilterE8E9) X86Program(a, number == kFilterE8E9);
  return a.FinishFixed(kTargets[number].length, kTargets[number].crc, out);
}

}  // namespace vx
