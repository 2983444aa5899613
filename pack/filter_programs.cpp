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

// Itanium branch addresses. On entry R4 = block length L, R6 = bytes of the
// entry written before the block. For each 16-byte bundle i < L - 21 (bundle
// number n = R6 / 16 + i / 16) with template t = byte & 0x1F >= 16, the slot
// mask comes from a 3-bit table indexed by (t - 16) / 2, packed in one
// constant (masks 4 6 0 7 4 0 4 0). Slot s has its 20-bit target at bit
// 41 s + 18 (byte 2 + 5 s, shift 2 + s) and its 4-bit opcode 24 bits higher;
// where the opcode is 5 the target becomes target - n, changing only those
// 20 bits: w ^ ((w ^ (w - (n << shift))) & field mask).
// Registers: R0 bundle, R1 scratch / field mask, R2 slot mask, R3 address
// of the slot's target word, R4 L - 21, R5 shift, R6 n, R7 scratch (no
// stack is used).
void ItaniumProgram(VmAssembler& a) {
  const int bundle = a.NewLabel(), slot = a.NewLabel(), nextSlot = a.NewLabel(), next = a.NewLabel();
  const int done = a.ExitLabel();
  a.Op(kOpCmp, VmReg(4), VmImm(0x3C000));
  a.Jump(kOpJae, done);
  a.Op(kOpSub, VmReg(4), VmImm(21));
  a.Jump(kOpJbe, done);  // L < 22: no bundle
  a.Op(kOpShr, VmReg(6), VmImm(4));
  a.Op(kOpXor, VmReg(0), VmReg(0));
  a.Bind(bundle);
  a.Op(kOpMovzx, VmReg(1), VmMem(0));
  a.OpB(kOpTest, VmReg(1), VmImm(0x10));
  a.Jump(kOpJz, next);  // template below 16
  a.Op(kOpShr, VmReg(1), VmImm(1));
  a.Op(kOpAnd, VmReg(1), VmImm(7));
  a.Op(kOpMov, VmReg(2), VmReg(1));
  a.Op(kOpAdd, VmReg(1), VmReg(1));
  a.Op(kOpAdd, VmReg(1), VmReg(2));  // 3 * table index
  a.Op(kOpMov, VmReg(2), VmImm(4 | 6 << 3 | 0 << 6 | 7 << 9 | 4 << 12 | 0 << 15 | 4 << 18 | 0 << 21));
  a.Op(kOpShr, VmReg(2), VmReg(1));
  a.Op(kOpAnd, VmReg(2), VmImm(7));  // slot mask
  a.Op(kOpMov, VmReg(3), VmReg(0));
  a.Op(kOpAdd, VmReg(3), VmImm(2));
  a.Op(kOpMov, VmReg(5), VmImm(2));
  a.Bind(slot);
  a.Op(kOpTest, VmReg(2), VmImm(1));
  a.Jump(kOpJz, nextSlot);
  a.Op(kOpMov, VmReg(1), VmMem(3, 3));
  a.Op(kOpShr, VmReg(1), VmReg(5));
  a.Op(kOpAnd, VmReg(1), VmImm(15));
  a.Op(kOpCmp, VmReg(1), VmImm(5));
  a.Jump(kOpJnz, nextSlot);
  a.Op(kOpMov, VmReg(1), VmImm(0xFFFFF));
  a.Op(kOpShl, VmReg(1), VmReg(5));  // field mask
  a.Op(kOpMov, VmReg(7), VmReg(6));
  a.Op(kOpShl, VmReg(7), VmReg(5));
  a.Op(kOpNeg, VmReg(7));
  a.Op(kOpAdd, VmReg(7), VmMem(3));  // w - (n << shift)
  a.Op(kOpXor, VmReg(7), VmMem(3));
  a.Op(kOpAnd, VmReg(7), VmReg(1));
  a.Op(kOpXor, VmMem(3), VmReg(7));
  a.Bind(nextSlot);
  a.Op(kOpShr, VmReg(2), VmImm(1));
  a.Op(kOpAdd, VmReg(3), VmImm(5));
  a.Op(kOpInc, VmReg(5));
  a.Op(kOpCmp, VmReg(5), VmImm(5));
  a.Jump(kOpJb, slot);
  a.Bind(next);
  a.Op(kOpAdd, VmReg(0), VmImm(16));
  a.Op(kOpInc, VmReg(6));
  a.Op(kOpCmp, VmReg(0), VmReg(4));
  a.Jump(kOpJb, bundle);
  a.Jump(kOpJmp, done);  // the final return would take R7 as a stack pointer
}

// |r|, in place.
void Abs(VmAssembler& a, int r) {
  const int positive = a.NewLabel();
  a.Op(kOpTest, VmReg(r), VmReg(r));
  a.Jump(kOpJns, positive);
  a.Op(kOpNeg, VmReg(r));
  a.Bind(positive);
}

// RGB predictor. On entry R0 = row parameter (the row above is R0 - 3
// bytes back), R1 = first byte of the green correction, R4 = block length
// L. The result goes behind the block (at L, L bytes); blocks of 0x1E000
// bytes or more are left alone, but the result position is written first.
// Registers in the prediction loop: R1 output address (L + i), R2 the
// channel's previous byte, R6 the input position, R3/R5 scratch; the stack
// keeps R1's start value, the channel's first output address and, for one
// pixel, the address of the row above and pc. The stack lies beyond every
// byte the prediction can read as long as R0 < 2^31 (the row above is then
// at most three bytes ahead), which holds for every image row; a larger R0
// could make the program read its own stack words where the native filter
// reads older memory contents.
void RgbProgram(VmAssembler& a) {
  const int channel = a.NewLabel(), pixel = a.NewLabel(), notA = a.NewLabel(), useC = a.NewLabel();
  const int keep = a.NewLabel(), store = a.NewLabel(), test = a.NewLabel(), correct = a.NewLabel();
  const int done = a.ExitLabel();
  a.Op(kOpMov, VmMemAt(kVmResultPosition), VmReg(4));
  a.Op(kOpCmp, VmReg(4), VmImm(0x1E000));
  a.Jump(kOpJae, done);
  a.Op(kOpPush, VmReg(1));
  a.Op(kOpXor, VmReg(6), VmReg(6));
  a.Op(kOpMov, VmReg(1), VmReg(4));
  a.Bind(channel);
  a.Op(kOpPush, VmReg(1));
  a.Op(kOpXor, VmReg(2), VmReg(2));
  a.Jump(kOpJmp, test);

  a.Bind(pixel);
  a.Op(kOpMov, VmReg(3), VmReg(1));
  a.Op(kOpSub, VmReg(3), VmReg(0));  // r3 = address of C = d[u - 3], u = i - (R0 - 3)
  a.Op(kOpMov, VmReg(5), VmReg(3));
  a.Op(kOpSub, VmReg(5), VmReg(4));  // u - 3; u >= 3 as a signed number:
  a.Op(kOpCmp, VmReg(5), VmImm(0x7FFFFFFD));
  a.Jump(kOpJae, store);             // no row above: predicted = prev
  a.Op(kOpPush, VmReg(3));
  a.Op(kOpMovzx, VmReg(5), VmMem(3));     // C
  a.Op(kOpMovzx, VmReg(3), VmMem(3, 3));  // B
  a.Op(kOpSub, VmReg(3), VmReg(5));       // B - C: pa = |B - C|
  a.Op(kOpSub, VmReg(5), VmReg(2));       // C - prev: pb = |C - prev|
  a.Op(kOpPush, VmReg(3));
  a.Op(kOpSub, VmReg(3), VmReg(5));       // pc = |B - C - (C - prev)|
  Abs(a, 3);
  a.Op(kOpXchg, VmReg(3), VmMem(7));      // pc on the stack, B - C back
  Abs(a, 3);
  Abs(a, 5);
  a.Op(kOpCmp, VmReg(3), VmReg(5));
  a.Jump(kOpJa, notA);
  a.Op(kOpCmp, VmReg(3), VmMem(7));
  a.Jump(kOpJbe, keep);
  a.Bind(notA);
  a.Op(kOpCmp, VmReg(5), VmMem(7));
  a.Op(kOpPop, VmReg(3));  // pops leave the flags alone
  a.Op(kOpPop, VmReg(3));
  a.Jump(kOpJa, useC);
  a.Op(kOpMovzx, VmReg(2), VmMem(3, 3));
  a.Jump(kOpJmp, store);
  a.Bind(useC);
  a.Op(kOpMovzx, VmReg(2), VmMem(3));
  a.Jump(kOpJmp, store);
  a.Bind(keep);
  a.Op(kOpPop, VmReg(3));
  a.Op(kOpPop, VmReg(3));
  a.Bind(store);
  a.OpB(kOpSub, VmReg(2), VmMem(6));  // prev = predicted - input byte
  a.Op(kOpInc, VmReg(6));
  a.OpB(kOpMov, VmMem(1), VmReg(2));
  a.Op(kOpAdd, VmReg(1), VmImm(3));
  a.Bind(test);
  a.Op(kOpMov, VmReg(3), VmReg(4));
  a.Op(kOpAdd, VmReg(3), VmReg(4));
  a.Op(kOpCmp, VmReg(1), VmReg(3));
  a.Jump(kOpJb, pixel);
  a.Op(kOpPop, VmReg(1));
  a.Op(kOpInc, VmReg(1));
  a.Op(kOpMov, VmReg(3), VmReg(4));
  a.Op(kOpAdd, VmReg(3), VmImm(3));
  a.Op(kOpCmp, VmReg(1), VmReg(3));
  a.Jump(kOpJb, channel);

  // Green correction: for i = R1, R1 + 3, ... below L - 2, the bytes at i
  // and i + 2 get the byte at i + 1 added.
  a.Op(kOpPop, VmReg(1));
  a.Op(kOpMov, VmReg(3), VmReg(4));
  a.Op(kOpSub, VmReg(3), VmImm(2));
  a.Jump(kOpJbe, done);
  a.Bind(correct);
  a.Op(kOpCmp, VmReg(1), VmReg(3));
  a.Jump(kOpJae, done);
  a.Op(kOpMov, VmReg(5), VmReg(1));
  a.Op(kOpAdd, VmReg(5), VmReg(4));
  a.Op(kOpMovzx, VmReg(6), VmMem(5, 1));
  a.OpB(kOpAdd, VmMem(5), VmReg(6));
  a.OpB(kOpAdd, VmMem(5, 2), VmReg(6));
  a.Op(kOpAdd, VmReg(1), VmImm(3));
  a.Jump(kOpJmp, correct);
}

}  // namespace

bool StandardFilterIsGenuine(int number) {
  return number == kFilterE8 || number == kFilterE8E9 || number == kFilterItanium || number == kFilterRgb;
}

bool BuildStandardFilterBytecode(int number, std::vector<uint8_t>& out) {
  if (number < 1 || number > 7) return false;
  VmAssembler a;
  if (number == kFilterE8 || number == kFilterE8E9) X86Program(a, number == kFilterE8E9);
  if (number == kFilterItanium) ItaniumProgram(a);
  if (number == kFilterRgb) RgbProgram(a);
  return a.FinishFixed(kTargets[number].length, kTargets[number].crc, out);
}

}  // namespace vx
