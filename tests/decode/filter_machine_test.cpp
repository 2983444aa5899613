// The filter machine: numbers, bytecode decoding, instruction semantics,
// control flow, the step budget and the memory layout of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_machine.h"
#include "platform/crc32.h"

namespace vx {
namespace {

// Bits most significant first, as the machine's readers take them.
struct Bits {
  // Bytes filled so far; the last one may be only partly used.
  std::vector<uint8_t> bytes;
  // Number of bits written, so count % 8 is the bit position in the last byte.
  uint32_t count = 0;
  // Appends the low n bits of value, most significant first, so a field can start at any bit and
  // cross byte boundaries.
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
      // A new zero byte is added only when a write starts on a byte boundary.
      if (count % 8 == 0) bytes.push_back(0);
      // Bit k of a byte is 0x80 >> k, so bit 0 is the top bit, which is the order the machine's
      // readers take.
      if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> (count % 8));
      count++;
    }
  }
  // Sets byte 0 to the XOR of the others (the bytecode's check byte).
  std::vector<uint8_t> WithCheck() const {
    // Works on a copy, so the Bits can still be extended; callers must reserve byte 0 first, as
    // Program does with its leading 8 zero bits.
    std::vector<uint8_t> v = bytes;
    uint8_t x = 0;
    for (size_t i = 1; i < v.size(); i++) x ^= v[i];
    v[0] = x;
    return v;
  }
};

TEST(FilterNumbers, EveryFormReadsItsValueAndLength) {
  // Each form lists the fields written after a 3-bit lead-in, the value ReadNumber must return,
  // and how many bits it must consume.
  struct Form {
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // (value, bits)
    uint32_t value;
    // The rows show the selector's forms: 0 takes 4 bits, 2 takes 16 and 3 takes 32. Selector 1
    // takes 8 bits, but when their top nibble is zero it reads a further byte and returns
    // 0xFFFFFF00 or'd with it. For example, 0000 then 0xFE gives 0xFFFFFFFE in 14 bits.
    int32_t bits;
  } forms[] = {
      {{{0, 2}, {10, 4}}, 10, 6},
      {{{1, 2}, {0, 4}, {0x00, 8}}, 0xFFFFFF00u, 14},
      {{{1, 2}, {0, 4}, {0xFE, 8}}, 0xFFFFFFFEu, 14},
      {{{1, 2}, {0x5A, 8}}, 0x5A, 10},
      {{{2, 2}, {0x1234, 16}}, 0x1234, 18},
      {{{3, 2}, {0xDEAD, 16}, {0xBEEF, 16}}, 0xDEADBEEF, 34},
  };
  // A single reader is reused for every form, so its buffer and positions are reset for each one.
  BitReader r;
  for (const Form& f : forms) {
    Bits b;
    b.Put(0, 3);  // start inside a byte
    for (auto [v, n] : f.fields) b.Put(v, n);
    // Trailing bits are set, so a reader that runs past its field would read ones and return a
    // wrong value.
    b.Put(0x5555, 16);
    std::memset(r.buffer, 0, 64);
    std::memcpy(r.buffer, b.bytes.data(), b.bytes.size());
    r.ResetBits();
    // Skipping the 3 lead-in bits lands the reader where the fields begin.
    r.SkipBits(3);
    EXPECT_EQ(ReadNumber(r), f.value);
    // bytePos * 8 + bitPos is the absolute bit position; minus the 3 skipped bits, it is what
    // ReadNumber consumed.
    EXPECT_EQ(r.bytePos * 8 + r.bitPos - 3, f.bits) << std::hex << f.value;
  }
}

class Machine : public ::testing::Test {
 protected:
  // TEST_F runs this once before each test body, so the loops below call it again to reset state
  // between cases.
  void SetUp() override {
    m.EnsureFilterMemory();
    // The extra 4 bytes past kVmMemorySize are cleared too, because a 32-bit access near the end
    // spills into them.
    std::memset(m.memory, 0, kVmMemorySize + 4);
    for (auto& r : m.regs) r = 0;
    // R7 is the stack pointer: pushes go down from the end of memory, and the tests check it
    // returns here.
    m.regs[7] = kVmMemorySize;
    m.flags = 0;
  }
  static FilterOperand Reg(uint32_t n) { return {OperandKind::kRegister, n, 0}; }
  static FilterOperand Imm(uint32_t v) { return {OperandKind::kImmediate, v, 0}; }
  // The address is the register's value plus base, masked to the memory range.
  static FilterOperand Mem(uint32_t reg, uint32_t base) { return {OperandKind::kMemory, reg, base}; }
  static FilterCommand Cmd(uint8_t op, FilterOperand a = {}, FilterOperand b = {}, bool byteMode = false) {
    FilterCommand c;
    c.opcode = op;
    c.byteMode = byteMode;
    c.op1 = a;
    c.op2 = b;
    return c;
  }
  // A ret is always appended, so each program ends; the commands are kept in the member `code` so
  // they outlive the call.
  bool Run(std::vector<FilterCommand> program) {
    program.push_back(Cmd(kOpRet));
    code = program;
    // Interpret returns false when the step budget runs out, as the endless-loop test shows.
    return m.Interpret(code.data(), uint32_t(code.size()));
  }
  FilterMachine m;
  std::vector<FilterCommand> code;
};

// Carry is bit 0, zero is bit 1 and sign is bit 31 of the flags word.
constexpr uint32_t kC = 1, kZ = 2, kS = 0x80000000u;

TEST_F(Machine, InstructionSemantics) {
  struct Case {
    const char* what;
    uint8_t op;
    bool byteMode;
    // x goes to R0 and y to R1, flagsIn is preset, and result is R0 afterwards. For example, cmp
    // 5,7 borrows, which sets C, and is negative, which sets S, while R0 keeps 5.
    uint32_t x, y, flagsIn;
    uint32_t result, flags;
  } cases[] = {
      {"mov", kOpMov, false, 1, 0x12345678, 0x77, 0x12345678, 0x77},
      {"mov byte keeps the upper bits", kOpMov, true, 0xAABBCCDD, 0x11, 0, 0xAABBCC11, 0},
      {"cmp 5,7", kOpCmp, false, 5, 7, 0, 5, kC | kS},
      {"cmp 7,7", kOpCmp, false, 7, 7, kC | kS, 7, kZ},
      {"cmp 7,5", kOpCmp, false, 7, 5, kZ, 7, 0},
      {"add", kOpAdd, false, 0xFFFFFFFF, 2, 0, 1, kC},
      {"add to zero", kOpAdd, false, 0xFFFFFFFF, 1, 0, 0, kZ},
      {"add byte 0xFF,1", kOpAdd, true, 0xFF, 1, kZ, 0, 0},
      {"sub", kOpSub, false, 3, 5, 0, 0xFFFFFFFE, kC | kS},
      {"inc", kOpInc, false, 0x7FFFFFFF, 0, kC, 0x80000000, kS},
      {"inc to zero", kOpInc, false, 0xFFFFFFFF, 0, 0, 0, kZ},
      {"dec", kOpDec, false, 0, 0, kC, 0xFFFFFFFF, kS},
      {"xor", kOpXor, false, 0xF0F0, 0xFF00, kC, 0x0FF0, 0},
      {"xor to zero", kOpXor, false, 9, 9, 0, 0, kZ},
      {"and", kOpAnd, false, 0x80000001, 0x80000003, kC, 0x80000001, kS},
      {"or", kOpOr, false, 1, 2, kC, 3, 0},
      {"test", kOpTest, false, 6, 1, kC, 6, kZ},
      {"not keeps flags", kOpNot, false, 0x0F, 0, kC, 0xFFFFFFF0, kC},
      {"not byte", kOpNot, true, 0x1234, 0, 0, 0x12CB, 0},
      {"shl", kOpShl, false, 0x80000001, 1, 0, 2, kC},
      {"shl count mod 32", kOpShl, false, 3, 33, 0, 6, 0},
      {"shr", kOpShr, false, 3, 1, 0, 1, kC},
      {"shr to zero", kOpShr, false, 1, 1, 0, 0, kZ},
      {"sar", kOpSar, false, 0x80000000, 4, 0, 0xF8000000, kS},
      {"neg 0", kOpNeg, false, 0, 0, kC | kS, 0, kZ},
      {"neg 5", kOpNeg, false, 5, 0, 0, 0xFFFFFFFB, kC | kS},
      {"mul keeps flags", kOpMul, false, 0x10001, 0x10001, kZ, 0x20001, kZ},
      {"div", kOpDiv, false, 7, 2, 0, 3, 0},
      {"div by 0", kOpDiv, false, 7, 0, kC, 7, kC},
      {"adc with carry", kOpAdc, false, 1, 1, kC, 3, 0},
      {"adc wraps to x", kOpAdc, false, 5, 0xFFFFFFFF, kC, 5, kC},
      {"adc to zero", kOpAdc, false, 0xFFFFFFFF, 0, kC, 0, kZ},
      {"sbb with carry", kOpSbb, false, 0, 0, kC, 0xFFFFFFFF, kC | kS},
      {"sbb result equals x", kOpSbb, false, 5, 0xFFFFFFFF, kC, 5, kC},
      {"sbb no carry", kOpSbb, false, 5, 5, 0, 0, kZ},
  };
  for (const Case& c : cases) {
    SetUp();
    m.regs[0] = c.x;
    m.regs[1] = c.y;
    m.flags = c.flagsIn;
    // The low two bits of the opcode's info give its operand count, so R1 is passed only to
    // two-operand commands.
    const uint8_t ops = kVmOpInfo[c.op] & 3;
    EXPECT_TRUE(Run({Cmd(c.op, Reg(0), ops == 2 ? Reg(1) : FilterOperand{}, c.byteMode)}));
    EXPECT_EQ(m.regs[0], c.result) << c.what;
    EXPECT_EQ(m.flags, c.flags) << c.what;
  }
}

TEST_F(Machine, MemoryOperandsWrapAndByteForms) {
  m.regs[2] = 0x7FFFF;  // masked to 0x3FFFF
  m.regs[0] = 0xA1B2C3D4;
  // The 32-bit store at 0x3FFFF keeps its low byte at the end of memory and puts the next bytes
  // past it rather than wrapping to 0.
  EXPECT_TRUE(Run({Cmd(kOpMov, Mem(2, 0), Reg(0))}));
  EXPECT_EQ(m.memory[0x3FFFF], 0xD4);
  EXPECT_EQ(m.memory[0x40000], 0xC3);  // the four spare bytes behind the memory
  SetUp();
  m.memory[0x10] = 0x80;
  m.regs[3] = 0x0C;
  // Both reads reach 0x10: 0x0C + 4 directly, and 0x0C + 0x40004 after masking. movzx gives 0x80
  // and movsx sign-extends it to 0xFFFFFF80.
  EXPECT_TRUE(Run({Cmd(kOpMovzx, Reg(0), Mem(3, 4)), Cmd(kOpMovsx, Reg(1), Mem(3, 0x40004))}));
  EXPECT_EQ(m.regs[0], 0x80u);
  EXPECT_EQ(m.regs[1], 0xFFFFFF80u);
  SetUp();
  m.memory[5] = 0x11;
  m.regs[0] = 0x2233;
  EXPECT_TRUE(Run({Cmd(kOpXchg, Reg(0), Mem(4, 5), true)}));  // R4 = 0: address 5
  EXPECT_EQ(m.regs[0], 0x2211u);
  EXPECT_EQ(m.memory[5], 0x33);
  // Byte 6 staying zero shows that the byte-mode exchange wrote one byte only.
  EXPECT_EQ(m.memory[6], 0x00);
}

TEST_F(Machine, StackCommands) {
  m.regs[0] = 10;
  m.regs[1] = 11;
  m.flags = kC;
  // Each pop undoes the push in reverse order, so R0 and R1 are restored by popa despite being
  // zeroed in between.
  EXPECT_TRUE(Run({Cmd(kOpPush, Reg(0)), Cmd(kOpPushf), Cmd(kOpPusha), Cmd(kOpMov, Reg(0), Imm(0)),
                   Cmd(kOpMov, Reg(1), Imm(0)), Cmd(kOpPopa), Cmd(kOpPopf), Cmd(kOpPop, Reg(2))}));
  EXPECT_EQ(m.regs[0], 10u);
  EXPECT_EQ(m.regs[1], 11u);
  EXPECT_EQ(m.regs[2], 10u);
  EXPECT_EQ(m.flags, kC);
  EXPECT_EQ(m.regs[7], kVmMemorySize);  // popa took back the R7 that pusha saved
  // pusha layout: R0 at R7-4 down to the old R7 at R7-32.
  EXPECT_EQ(LoadLe32(m.memory + kVmMemorySize - 8 - 4), 10u);
  EXPECT_EQ(LoadLe32(m.memory + kVmMemorySize - 8 - 32), kVmMemorySize - 8);
}

TEST_F(Machine, CallAndReturn) {
  // 0: call 3; 1: inc r1; 2: jmp 5; 3: inc r0; 4: ret; (5: final ret)
  EXPECT_TRUE(Run({Cmd(kOpCall, Imm(3)), Cmd(kOpInc, Reg(1)), Cmd(kOpJmp, Imm(5)), Cmd(kOpInc, Reg(0)),
                   Cmd(kOpRet)}));
  // Each inc ran once: the call went to 3, ret came back to 1, and the jmp skipped the subroutine.
  EXPECT_EQ(m.regs[0], 1u);
  EXPECT_EQ(m.regs[1], 1u);
  // Stack balance: call's pushed return index was taken back by ret.
  EXPECT_EQ(m.regs[7], kVmMemorySize);
}

TEST_F(Machine, ConditionalJumps) {
  struct Case {
    uint8_t op;
    uint32_t flags;
    bool taken;
  } cases[] = {
      {kOpJz, kZ, true},   {kOpJz, 0, false},   {kOpJnz, 0, true},      {kOpJnz, kZ, false},
      {kOpJs, kS, true},   {kOpJs, kC, false},  {kOpJns, kC, true},     {kOpJns, kS, false},
      {kOpJb, kC, true},   {kOpJb, kZ, false},  {kOpJbe, kZ, true},     {kOpJbe, kC, true},
      {kOpJbe, kS, false}, {kOpJa, kS, true},   {kOpJa, kC, false},     {kOpJa, kZ, false},
      {kOpJae, kZ, true},  {kOpJae, kC, false}, {kOpJmp, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    m.flags = c.flags;
    // The jump target 2 is the appended ret, so a taken jump skips the inc and leaves R0 at 0.
    EXPECT_TRUE(Run({Cmd(c.op, Imm(2)), Cmd(kOpInc, Reg(0))}));
    EXPECT_EQ(m.regs[0], c.taken ? 0u : 1u) << int(c.op) << " flags " << c.flags;
  }
}

TEST_F(Machine, ReturnAtStartEndsSuccessfully) {
  // With R7 at the stack top, the appended ret alone ends the run with success.
  EXPECT_TRUE(Run({}));
  EXPECT_EQ(m.regs[7], kVmMemorySize);
}

TEST_F(Machine, EndlessLoopRunsOutOfBudget) {
  EXPECT_FALSE(Run({Cmd(kOpInc, Reg(0)), Cmd(kOpJmp, Imm(0))}));
  // One step per command: the loop's jumps used half the budget.
  EXPECT_NEAR(double(m.regs[0]), kVmBudget / 2.0, 2);
}

// Bytecode with the given command bits behind the check byte and a clear
// static-data bit.
std::vector<uint8_t> Program(const Bits& commands) {
  // The 8 zero bits reserve the check byte that WithCheck fills in.
  Bits b;
  b.Put(0, 8);
  // A clear static-data bit means the commands follow directly.
  b.Put(0, 1);
  // Copies bit by bit, so that only `count` bits are taken; copying whole bytes would insert
  // padding bits between the header and the commands.
  for (uint32_t i = 0; i < commands.count; i++) b.Put(commands.bytes[i / 8] >> (7 - i % 8) & 1, 1);
  return b.WithCheck();
}

// Same 6-bit opcode form as PutJump uses for opcodes of 8 and above; no byte-mode bit follows.
void PutNop(Bits& b) { b.Put(39 + 24, 6); }
void PutJump(Bits& b, uint8_t op, uint32_t n) {
  // Opcodes below 8 take 4 bits, and the others take 6 bits holding op + 24.
  if (op < 8)
    b.Put(op, 4);
  else
    b.Put(op + 24u, 6);
  b.Put(0, 2);  // immediate
  // Put(n, 6) writes the selector 00 and then n's 4 bits, which is ReadNumber's short form.
  if (n < 16) {
    b.Put(n, 6);
  } else if (n < 256) {
    b.Put(1, 2);
    b.Put(n, 8);
  } else if (n >= 0xFFFFFF00u) {
    b.Put(1, 2);
    b.Put(0, 4);
    b.Put(n & 0xFF, 8);
  } else {
    b.Put(2, 2);
    b.Put(n, 16);
  }
}

TEST(FilterBytecode, JumpEncodings) {
  struct Case {
    uint32_t n;
    // For example, 16 lands at 28 (20 + 16 - 8) but 136 lands 264 lower and wraps below zero.
    // Values of 256 and above are absolute after subtracting 256 (300 gives 44), and 0xFFFFFFFE
    // counts 2 back to 18.
    uint32_t target;  // of a jump at command 20
  } cases[] = {
      {8, 12}, {15, 19}, {16, 28}, {0, 20}, {7, 27}, {135, 147}, {136, uint32_t(20 + 136 - 264)}, {256, 0},
      {300, 44}, {0xFFFFFFFE, 18},
  };
  for (const Case& c : cases) {
    Bits b;
    for (int i = 0; i < 20; i++) PutNop(b);
    PutJump(b, kOpJmp, c.n);
    std::vector<uint8_t> code = Program(b);
    FilterMachine m;
    FilterProgram p;
    m.PrepareProgram(code.data(), uint32_t(code.size()), p);
    // Twenty nops, the jump, and the appended ret.
    ASSERT_GE(p.commands.size(), 21u);
    EXPECT_EQ(p.commands[20].opcode, kOpJmp);
    EXPECT_EQ(p.commands[20].op1.data, c.target) << "n = " << c.n;
  }
}

TEST(FilterBytecode, OperandFormsDecode) {
  Bits b;
  // mov byte [r3+0x20], 0x7F ; add r5, [0x3C01C] ; xor [r6], r2
  b.Put(0, 4);
  b.Put(1, 1);
  // As written in these operands, 1 plus 3 bits names a register (1101 is R5), and 010 plus 3 bits
  // names a register address without base (010110 is [R6]). 0110 plus 3 bits plus a number is a
  // register with base, and 0111 plus a number is an absolute address.
  b.Put(0b0110011, 7);
  b.Put(1, 2);
  b.Put(0x20, 8);
  b.Put(0, 2);
  // In byte mode the immediate is 8 plain bits; ReadNumber would read only 0111 here.
  b.Put(0x7F, 8);
  b.Put(2, 4);
  b.Put(0, 1);
  b.Put(0b1101, 4);
  b.Put(0b0111, 4);
  b.Put(3, 2);
  b.Put(0x0003, 16);
  b.Put(0xC01C, 16);
  b.Put(9 + 24, 6);
  b.Put(0, 1);
  b.Put(0b010110, 6);
  b.Put(0b1010, 4);
  std::vector<uint8_t> code = Program(b);
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  // Three commands plus the appended ret.
  ASSERT_GE(p.commands.size(), 4u);
  const FilterCommand& c0 = p.commands[0];
  EXPECT_EQ(c0.opcode, kOpMov);
  EXPECT_TRUE(c0.byteMode);
  EXPECT_EQ(c0.op1.kind, OperandKind::kMemory);
  EXPECT_EQ(c0.op1.data, 3u);
  EXPECT_EQ(c0.op1.base, 0x20u);
  EXPECT_EQ(c0.op2.kind, OperandKind::kImmediate);
  EXPECT_EQ(c0.op2.data, 0x7Fu);
  const FilterCommand& c1 = p.commands[1];
  EXPECT_EQ(c1.opcode, kOpAdd);
  EXPECT_EQ(c1.op1.kind, OperandKind::kRegister);
  EXPECT_EQ(c1.op1.data, 5u);
  EXPECT_EQ(c1.op2.kind, OperandKind::kMemoryAbsolute);
  EXPECT_EQ(c1.op2.base, 0x3C01Cu);
  const FilterCommand& c2 = p.commands[2];
  EXPECT_EQ(c2.opcode, kOpXor);
  EXPECT_EQ(c2.op1.kind, OperandKind::kMemory);
  EXPECT_EQ(c2.op1.data, 6u);
  EXPECT_EQ(c2.op1.base, 0u);
  EXPECT_EQ(c2.op2.data, 2u);
  EXPECT_EQ(p.commands.back().opcode, kOpRet);
}

TEST(FilterBytecode, StaticDataIsReadAndPlacedBehindTheGlobals) {
  Bits b;
  b.Put(0, 8);
  b.Put(1, 1);
  // The count read is one less than the number of bytes, so 2 means 3 bytes; no commands follow.
  b.Put(2, 6);  // ReadNumber 2: three bytes
  b.Put(0xAA, 8);
  b.Put(0xBB, 8);
  b.Put(0xCC, 8);
  std::vector<uint8_t> code = b.WithCheck();
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  EXPECT_EQ(p.staticData, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  // Two globals beyond the fixed area, so the static data must start at +2, right behind them.
  p.globalData.assign(kVmFixedGlobalSize + 2, 0x11);
  m.RunProgram(p);
  EXPECT_EQ(m.memory[kVmGlobalAddress + kVmFixedGlobalSize + 1], 0x11);
  EXPECT_EQ(m.memory[kVmGlobalAddress + kVmFixedGlobalSize + 2], 0xAA);
  EXPECT_EQ(m.memory[kVmGlobalAddress + kVmFixedGlobalSize + 4], 0xCC);
}

// Runs a prepared program over `block` with R4 and the global words as a
// filter record would set them.
std::vector<uint8_t> RunBlock(FilterMachine& m, FilterProgram& p, const std::vector<uint8_t>& block) {
  m.EnsureFilterMemory();
  // The block sits at address 0.
  m.SetFilterMemory(0, block.data(), uint32_t(block.size()));
  p.startRegisters[4] = uint32_t(block.size());
  p.globalData.assign(kVmFixedGlobalSize, 0);
  StoreLe32(&p.globalData[0x10], uint32_t(block.size()));
  // Offset 0x1C is the result length word; the position word at 0x20 stays 0, so an untouched
  // result is the whole block at address 0.
  StoreLe32(&p.globalData[0x1C], uint32_t(block.size()));
  m.RunProgram(p);
  return std::vector<uint8_t>(p.resultData, p.resultData + p.resultSize);
}

TEST(FilterBytecode, WrongCheckByteGivesOneReturn) {
  Bits b;
  PutJump(b, kOpJmp, 0);  // an endless loop, were it decoded
  std::vector<uint8_t> code = Program(b);
  // Flipping one bit breaks the XOR check, and the decoder then keeps a single ret.
  code[0] ^= 1;
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].opcode, kOpRet);
  const std::vector<uint8_t> block = {1, 2, 3, 4};
  // The single ret runs and the default result range returns the block unchanged.
  EXPECT_EQ(RunBlock(m, p, block), block);
  EXPECT_EQ(p.resultData, m.memory);
}

TEST(FilterBytecode, LoopingProgramIsDisabledAfterItsBudget) {
  Bits b;
  // not byte [r0] ; jmp 0 - the block's first byte flips on every turn
  b.Put(kOpNot + 24u, 6);
  b.Put(1, 1);
  b.Put(0b010000, 6);
  // 256 encodes absolute target 0, so the program loops forever.
  PutJump(b, kOpJmp, 256);
  std::vector<uint8_t> code = Program(b);
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  ASSERT_EQ(p.commands.size(), 3u);
  const std::vector<uint8_t> block = {0x0F, 2, 3};
  // The first run stops on its budget, yet still returns a result of block length.
  std::vector<uint8_t> first = RunBlock(m, p, block);
  // After the budget failure, RunProgram replaced the first command so the program does nothing on
  // later runs.
  EXPECT_EQ(p.commands[0].opcode, kOpRet);  // disabled for later runs
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(RunBlock(m, p, block), block);  // now passes through untouched
}

TEST(FilterBytecode, ResultOutsideMemoryIsEmpty) {
  Bits b;
  // mov [0x3C020], 0x3FFF0 (position), block length 0x20 stays
  b.Put(0, 4);
  b.Put(0, 1);
  b.Put(0b0111, 4);
  b.Put(3, 2);
  b.Put(0x0003, 16);
  b.Put(0xC020, 16);
  // Not in byte mode, this immediate goes through ReadNumber's 32-bit form.
  b.Put(0, 2);
  b.Put(3, 2);
  b.Put(0x0003, 16);
  b.Put(0xFFF0, 16);
  std::vector<uint8_t> code = Program(b);
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  // 0x3FFF0 + 0x20 runs past the end of memory, so RunProgram gives an empty result.
  EXPECT_EQ(RunBlock(m, p, std::vector<uint8_t>(0x20, 7)).size(), 0u);
  EXPECT_EQ(RunBlock(m, p, std::vector<uint8_t>(0x0F, 7)).size(), 0x0Fu);  // 0x3FFF0 + 0x0F fits
}

TEST(FilterBytecode, OverlongBytecodeIsDecodedOverItsKeptBytesOnly) {
  // 40,000 bytes of nops: the reader keeps 32,768, so decoding stops there.
  Bits b;
  while (b.bytes.size() < 40000) PutNop(b);
  std::vector<uint8_t> code = Program(b);
  FilterMachine m;
  FilterProgram p;
  m.PrepareProgram(code.data(), uint32_t(code.size()), p);
  // kVmCodeLimit kept bytes hold at most kVmCodeLimit * 8 / 6 six-bit nops; the margin allows for
  // the appended ret.
  EXPECT_LE(p.commands.size(), (kVmCodeLimit * 8) / 6 + 2);
  // The 16 bits cover the 9 header bits and a partly kept nop.
  EXPECT_GT(p.commands.size(), (kVmCodeLimit * 8 - 16) / 6);
  EXPECT_EQ(p.commands.back().opcode, kOpRet);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Random bytecode: every program decodes, ends (by itself or by its
// budget), and leaves a result range inside the machine's memory.
TEST(FilterBytecode, RandomProgramsStayInsideTheMachine) {
  uint32_t seed = 12345;
  // A fixed linear congruential sequence makes failures reproducible; the shift drops the low
  // bits, which cycle quickly.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  FilterMachine m;
  // One machine serves every round, so each run must also cope with what the previous one left in
  // memory.
  for (int round = 0; round < 40; round++) {
    // 2 to 61 bytes.
    std::vector<uint8_t> code(2 + next() % 60);
    for (auto& b : code) b = uint8_t(next());
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    // The check byte is set correctly so random bytes are actually decoded rather than reduced to
    // a single ret.
    code[0] = x;
    FilterProgram p;
    m.PrepareProgram(code.data(), uint32_t(code.size()), p, false);
    ASSERT_EQ(p.commands.back().opcode, kOpRet);
    for (const FilterCommand& c : p.commands) ASSERT_LT(c.opcode, kVmOpcodeCount);
    // 64 to 319 bytes.
    std::vector<uint8_t> block(64 + next() % 256, uint8_t(round));
    m.EnsureFilterMemory();
    m.SetFilterMemory(0, block.data(), uint32_t(block.size()));
    p.startRegisters[4] = uint32_t(block.size());
    p.globalData.assign(kVmFixedGlobalSize, 0);
    StoreLe32(&p.globalData[0x1C], uint32_t(block.size()));
    m.RunProgram(p);
    // Whatever the program wrote to the global words, the result range must lie within
    // kVmMemorySize.
    ASSERT_GE(p.resultData, m.memory);
    ASSERT_LE(p.resultData + p.resultSize, m.memory + kVmMemorySize);
  }
}

}  // namespace
}  // namespace vx
