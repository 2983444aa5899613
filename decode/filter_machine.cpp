#include "decode/filter_machine.h"

#include <cstring>

#include "platform/crc32.h"
#include "platform/errors.h"

namespace vx {

namespace {

constexpr uint8_t B = kVmOpByteMode;
constexpr uint8_t J = kVmOpJump;

// Longest command: 6 opcode bits, the byte-mode bit and two memory operands
// of 7 + 34 bits, plus the three bytes of look-ahead: well inside the margin
// that the code reader keeps zeroed behind the copied bytecode.
static_assert((6 + 1 + 2 * (7 + 34)) / 8 + 3 < BitReader::kMargin);

struct StandardProgram {
  uint32_t length;
  uint32_t crc;
  int number;
};

// Searched in this order.
constexpr StandardProgram kStandardPrograms[] = {
    {53, 0xAD576887, 1},  {57, 0x3CD7E57E, 2},  {120, 0x3769893F, 3}, {29, 0x0E06077D, 6},
    {149, 0x1C2C5DC8, 4}, {216, 0xBC85E701, 5}, {40, 0x46B9C560, 7},
};

}  // namespace

const uint8_t kVmOpInfo[kVmOpcodeCount] = {
    2 | B, 2 | B, 2 | B, 2 | B, 1 | J, 1 | J, 1 | B, 1 | B,  // mov cmp add sub jz jnz inc dec
    1 | J, 2 | B, 2 | B, 2 | B, 2 | B, 1 | J, 1 | J, 1 | J,  // jmp xor and or test js jns jb
    1 | J, 1 | J, 1 | J, 1,     1,     1 | J, 0,     1 | B,  // jbe ja jae push pop call ret not
    2 | B, 2 | B, 2 | B, 1 | B, 0,     0,     0,     0,      // shl shr sar neg pusha popa pushf popf
    2,     2,     2 | B, 2 | B, 2 | B, 2 | B, 2 | B, 0,      // movzx movsx xchg mul div adc sbb nop
};

uint32_t ReadNumber(BitReader& reader) {
  const uint32_t d = reader.PeekBits16();
  switch (d & 0xC000) {
    case 0x0000:
      reader.SkipBits(6);
      return (d >> 10) & 0xF;
    case 0x4000:
      if ((d & 0x3C00) == 0) {
        reader.SkipBits(14);
        return 0xFFFFFF00u | ((d >> 2) & 0xFF);
      }
      reader.SkipBits(10);
      return (d >> 6) & 0xFF;
    case 0x8000:
      reader.SkipBits(2);
      return reader.ReadBits(16);
    default: {
      reader.SkipBits(2);
      const uint32_t high = reader.ReadBits(16);
      return high << 16 | reader.ReadBits(16);
    }
  }
}

int StandardFilterNumber(const uint8_t* bytecode, uint32_t length) {
  const uint32_t crc = Crc32(bytecode, length);
  for (const StandardProgram& p : kStandardPrograms)
    if (p.length == length && p.crc == crc) return p.number;
  return 0;
}

FilterMachine::FilterMachine() = default;

FilterMachine::~FilterMachine() { MemFree(memory); }

void FilterMachine::EnsureFilterMemory() {
  if (memory) return;
  memory = static_cast<uint8_t*>(MemAllocOrFail(kVmMemorySize + 4));
  std::memset(memory, 0, kVmMemorySize + 4);
}

void FilterMachine::SetFilterMemory(uint32_t position, const uint8_t* data, uint32_t length) {
  if (position >= kVmMemorySize) return;
  const uint32_t n = length < kVmMemorySize - position ? length : kVmMemorySize - position;
  // The block of the next run is placed from 0 on, in one piece or two
  // (a block that wraps around the window's end).
  if (position == 0) placed_ = n;
  else if (position == placed_) placed_ += n;
  if (position + n > workWritten) workWritten = position + n;
  if (data == memory + position) return;
  if (n) std::memmove(memory + position, data, n);
}

void FilterMachine::StartTrace() {
  readOlder = false;
  workWritten = 0;
  globalsWritten = 0;
}

// The standard filters' sizes (standard_filters.cpp): at or above them a
// filter leaves the block as it is.
namespace {
constexpr uint32_t kStandardCodeLimit = 0x3C000;  // filters 1..3
constexpr uint32_t kStandardDataLimit = 0x1E000;  // filters 4..7
}  // namespace

bool FilterMachine::ReadsOwnData(const FilterCommand* commands, uint32_t count, uint32_t& outEnd) const {
  outEnd = 0;
  // A program that returns at once (a wrong check byte, a disabled one).
  if (count == 0 || commands[0].opcode == kOpRet) return true;
  if (commands[0].opcode != kOpStandard) return false;
  const uint32_t length = regs[4];
  const uint32_t number = commands[0].op1.data;
  if (number >= 1 && number <= 3) return length >= kStandardCodeLimit || length <= placed_;
  // At their limit 4..7 write nothing (4..6 only the result's position):
  // what their result then covers is checked after the run.
  if (length >= kStandardDataLimit) return true;
  if (length > placed_) return false;
  switch (number) {
    case 4: {
      // Each byte is predicted from bytes of its own channel in the row
      // above (already written) or from none.
      const int32_t width = int32_t(regs[0] - 3);
      if (!(width > 0 && (width % 3 == 0 || width > int32_t(length) - 4))) return false;
      outEnd = 2 * length;
      return true;
    }
    case 5:
    case 6:
      // Without a channel nothing is written behind the block.
      if (length > 0 && int32_t(regs[0]) <= 0) return false;
      outEnd = 2 * length;
      return true;
    case 7:
      // A block of one escape byte reads the byte behind it; the output's
      // end is known after the run.
      if (length == 1 && memory[0] == 2) return false;
      outEnd = length;
      return true;
    default:
      return true;  // does nothing
  }
}

namespace {

void DecodeOperand(BitReader& r, FilterOperand& op, bool byteMode) {
  const uint32_t d = r.PeekBits16();
  if (d & 0x8000) {
    op.kind = OperandKind::kRegister;
    op.data = (d >> 12) & 7;
    r.SkipBits(4);
  } else if ((d & 0xC000) == 0) {
    op.kind = OperandKind::kImmediate;
    if (byteMode) {
      op.data = (d >> 6) & 0xFF;
      r.SkipBits(10);
    } else {
      r.SkipBits(2);
      op.data = ReadNumber(r);
    }
  } else {
    op.kind = OperandKind::kMemory;
    if ((d & 0x2000) == 0) {
      op.data = (d >> 10) & 7;
      op.base = 0;
      r.SkipBits(6);
    } else {
      if (d & 0x1000) {
        op.kind = OperandKind::kMemoryAbsolute;
        op.data = 0;
        r.SkipBits(4);
      } else {
        op.data = (d >> 9) & 7;
        r.SkipBits(7);
      }
      op.base = ReadNumber(r);
    }
  }
}

}  // namespace

void FilterMachine::PrepareProgram(const uint8_t* bytecode, uint32_t length, FilterProgram& program,
                                   bool recognizeStandard) {
  // Only the first kVmCodeLimit bytes are available to the reader; the
  // margin behind them is cleared so that the look-ahead of the last
  // command reads zeros rather than an earlier program.
  uint32_t end = length < kVmCodeLimit ? length : kVmCodeLimit;
  if (end) std::memcpy(codeReader.buffer, bytecode, end);
  std::memset(codeReader.buffer + end, 0, BitReader::kMargin);
  codeReader.ResetBits();
  program.commands.clear();

  uint8_t check = 0;
  for (uint32_t i = 1; i < length; i++) check ^= bytecode[i];
  codeReader.SkipBits(8);

  if (length > 0 && check == bytecode[0]) {
    const int standard = recognizeStandard ? StandardFilterNumber(bytecode, length) : 0;
    if (standard) {
      FilterCommand cmd;
      cmd.opcode = kOpStandard;
      cmd.op1.data = uint32_t(standard);
      program.commands.push_back(cmd);
      end = 0;
    }
    if (codeReader.ReadBits(1)) {
      const uint32_t n = ReadNumber(codeReader) + 1;
      for (uint32_t i = 0; i < n && uint32_t(codeReader.bytePos) < end; i++)
        program.staticData.push_back(uint8_t(codeReader.ReadBits(8)));
    }
    while (uint32_t(codeReader.bytePos) < end) {
      FilterCommand cmd;
      const uint32_t d = codeReader.PeekBits16();
      if (d & 0x8000) {
        cmd.opcode = uint8_t((d >> 10) - 24);
        codeReader.SkipBits(6);
      } else {
        cmd.opcode = uint8_t(d >> 12);
        codeReader.SkipBits(4);
      }
      const uint8_t info = kVmOpInfo[cmd.opcode];
      if (info & kVmOpByteMode) cmd.byteMode = codeReader.ReadBits(1) != 0;
      const int operands = info & 3;
      if (operands >= 1) DecodeOperand(codeReader, cmd.op1, cmd.byteMode);
      if (operands == 2) DecodeOperand(codeReader, cmd.op2, cmd.byteMode);
      if (operands == 1 && (info & kVmOpJump) && cmd.op1.kind == OperandKind::kImmediate) {
        const int32_t n = int32_t(cmd.op1.data);
        const int32_t index = int32_t(program.commands.size());
        int32_t target;
        if (n >= 256)
          target = n - 256;
        else if (n >= 136)
          target = index + n - 264;
        else if (n >= 16)
          target = index + n - 8;
        else if (n >= 8)
          target = index + n - 16;
        else
          target = index + n;
        cmd.op1.data = uint32_t(target);
      }
      program.commands.push_back(cmd);
    }
  }
  FilterCommand ret;
  ret.opcode = kOpRet;
  program.commands.push_back(ret);
  program.commandCount = uint32_t(program.commands.size());
}

namespace {

// Where an operand lives: a 32-bit cell (register or the operand's own
// value) or a byte of the machine's memory.
struct Loc {
  uint32_t* word;
  uint8_t* mem;
};

inline uint32_t Get(const Loc& l, bool byteMode) {
  if (l.mem) return byteMode ? l.mem[0] : LoadLe32(l.mem);
  return byteMode ? (*l.word & 0xFF) : *l.word;
}

inline void Set(const Loc& l, bool byteMode, uint32_t v) {
  if (l.mem) {
    if (byteMode)
      l.mem[0] = uint8_t(v);
    else
      StoreLe32(l.mem, v);
  } else {
    *l.word = byteMode ? (*l.word & ~0xFFu) | (v & 0xFF) : v;
  }
}

// Zero gives exactly the zero flag; otherwise sign and the given carry.
inline uint32_t Flags(uint32_t result, uint32_t carry) {
  return result == 0 ? 2u : (result & 0x80000000u) | carry;
}

}  // namespace

bool FilterMachine::Interpret(FilterCommand* commands, uint32_t count) {
  int64_t budget = kVmBudget;
  uint32_t ip = 0;
  uint8_t* const mem = memory;

  auto resolve = [&](FilterOperand& op) -> Loc {
    switch (op.kind) {
      case OperandKind::kRegister:
        return {&regs[op.data & 7], nullptr};
      case OperandKind::kMemory:
        return {nullptr, mem + ((regs[op.data & 7] + op.base) & kVmMemoryMask)};
      case OperandKind::kMemoryAbsolute:
        return {nullptr, mem + (op.base & kVmMemoryMask)};
      default:
        return {&op.data, nullptr};
    }
  };
  // A taken transfer of control; false ends the loop (see `result`).
  bool result = true;
  auto jump = [&](uint32_t target) -> bool {
    if (target >= count) return false;  // ran off the program: success
    if (--budget <= 0) {
      result = false;
      return false;
    }
    ip = target;
    return true;
  };

  while (ip < count) {
    FilterCommand& c = commands[ip];
    const bool bm = c.byteMode;
    const Loc a = resolve(c.op1);
    const Loc b = resolve(c.op2);
    switch (c.opcode) {
      case kOpMov:
        Set(a, bm, Get(b, bm));
        break;
      case kOpCmp: {
        const uint32_t x = Get(a, bm), r = x - Get(b, bm);
        flags = Flags(r, r > x);
        break;
      }
      case kOpAdd: {
        const uint32_t x = Get(a, bm), r = x + Get(b, bm);
        flags = Flags(r, r < x);
        Set(a, bm, r);
        break;
      }
      case kOpSub: {
        const uint32_t x = Get(a, bm), r = x - Get(b, bm);
        flags = Flags(r, r > x);
        Set(a, bm, r);
        break;
      }
      case kOpJz:
        if (flags & 2) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJnz:
        if (!(flags & 2)) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpInc: {
        const uint32_t r = Get(a, bm) + 1;
        flags = Flags(r, 0);
        Set(a, bm, r);
        break;
      }
      case kOpDec: {
        const uint32_t r = Get(a, bm) - 1;
        flags = Flags(r, 0);
        Set(a, bm, r);
        break;
      }
      case kOpJmp:
        if (!jump(Get(a, false))) return result;
        continue;
      case kOpXor: {
        const uint32_t r = Get(a, bm) ^ Get(b, bm);
        flags = Flags(r, 0);
        Set(a, bm, r);
        break;
      }
      case kOpAnd: {
        const uint32_t r = Get(a, bm) & Get(b, bm);
        flags = Flags(r, 0);
        Set(a, bm, r);
        break;
      }
      case kOpOr: {
        const uint32_t r = Get(a, bm) | Get(b, bm);
        flags = Flags(r, 0);
        Set(a, bm, r);
        break;
      }
      case kOpTest:
        flags = Flags(Get(a, bm) & Get(b, bm), 0);
        break;
      case kOpJs:
        if (flags & 0x80000000u) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJns:
        if (!(flags & 0x80000000u)) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJb:
        if (flags & 1) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJbe:
        if (flags & 3) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJa:
        if (!(flags & 3)) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpJae:
        if (!(flags & 1)) {
          if (!jump(Get(a, false))) return result;
          continue;
        }
        break;
      case kOpPush:
        regs[7] -= 4;
        StoreLe32(mem + (regs[7] & kVmMemoryMask), Get(a, false));
        break;
      case kOpPop:
        Set(a, false, LoadLe32(mem + (regs[7] & kVmMemoryMask)));
        regs[7] += 4;
        break;
      case kOpCall: {
        const uint32_t target = Get(a, false);
        regs[7] -= 4;
        StoreLe32(mem + (regs[7] & kVmMemoryMask), ip + 1);
        if (!jump(target)) return result;
        continue;
      }
      case kOpRet: {
        if (regs[7] >= kVmMemorySize) return true;
        const uint32_t target = LoadLe32(mem + (regs[7] & kVmMemoryMask));
        if (!jump(target)) return result;
        regs[7] += 4;
        continue;
      }
      case kOpNot:
        Set(a, bm, ~Get(a, bm));
        break;
      case kOpShl: {
        const uint32_t x = Get(a, bm), y = Get(b, bm);
        const uint32_t r = x << (y & 31);
        flags = Flags(r, (x << ((y - 1) & 31)) >> 31);
        Set(a, bm, r);
        break;
      }
      case kOpShr: {
        const uint32_t x = Get(a, bm), y = Get(b, bm);
        const uint32_t r = x >> (y & 31);
        flags = Flags(r, (x >> ((y - 1) & 31)) & 1);
        Set(a, bm, r);
        break;
      }
      case kOpSar: {
        const uint32_t x = Get(a, bm), y = Get(b, bm);
        const uint32_t r = uint32_t(int32_t(x) >> (y & 31));
        flags = Flags(r, (x >> ((y - 1) & 31)) & 1);
        Set(a, bm, r);
        break;
      }
      case kOpNeg: {
        const uint32_t r = 0u - Get(a, bm);
        flags = Flags(r, 1);
        Set(a, bm, r);
        break;
      }
      case kOpPusha: {
        const uint32_t sp = regs[7];
        for (int k = 0; k < 8; k++) StoreLe32(mem + ((sp - 4 - 4 * k) & kVmMemoryMask), regs[k]);
        regs[7] = sp - 32;
        break;
      }
      case kOpPopa: {
        const uint32_t sp = regs[7];
        for (int k = 0; k < 8; k++) regs[7 - k] = LoadLe32(mem + ((sp + 4 * k) & kVmMemoryMask));
        break;
      }
      case kOpPushf:
        regs[7] -= 4;
        StoreLe32(mem + (regs[7] & kVmMemoryMask), flags);
        break;
      case kOpPopf:
        flags = LoadLe32(mem + (regs[7] & kVmMemoryMask));
        regs[7] += 4;
        break;
      case kOpMovzx:
        Set(a, false, Get(b, true));
        break;
      case kOpMovsx:
        Set(a, false, uint32_t(int32_t(int8_t(Get(b, true)))));
        break;
      case kOpXchg: {
        const uint32_t x = Get(a, bm);
        Set(a, bm, Get(b, bm));
        Set(b, bm, x);
        break;
      }
      case kOpMul:
        Set(a, bm, Get(a, bm) * Get(b, bm));
        break;
      case kOpDiv: {
        const uint32_t y = Get(b, bm);
        if (y != 0) Set(a, bm, Get(a, bm) / y);
        break;
      }
      case kOpAdc: {
        const uint32_t carry = flags & 1;
        const uint32_t x = Get(a, bm), r = x + Get(b, bm) + carry;
        flags = Flags(r, r < x || (r == x && carry));
        Set(a, bm, r);
        break;
      }
      case kOpSbb: {
        const uint32_t carry = flags & 1;
        const uint32_t x = Get(a, bm), r = x - Get(b, bm) - carry;
        flags = Flags(r, r > x || (r == x && carry));
        Set(a, bm, r);
        break;
      }
      case kOpStandard:
        RunStandardFilter(*this, c.op1.data);
        break;
      default:  // nop
        break;
    }
    ip++;
    --budget;
  }
  return true;
}

void FilterMachine::RunProgram(FilterProgram& program) {
  EnsureFilterMemory();
  for (int k = 0; k < 7; k++) regs[k] = program.startRegisters[k];
  // The global data and its zero tail, then the static data, as far as the
  // global area reaches.
  const uint64_t globalSize = uint64_t(program.globalData.size()) + program.globalZeros;
  const uint32_t copied = uint32_t(globalSize < kVmGlobalSize ? globalSize : kVmGlobalSize);
  const uint32_t held = uint32_t(program.globalData.size() < copied ? program.globalData.size() : copied);
  if (held) std::memcpy(memory + kVmGlobalAddress, program.globalData.data(), held);
  if (copied > held) std::memset(memory + kVmGlobalAddress + held, 0, copied - held);
  const std::vector<uint8_t>& staticData = program.sharedStatic ? *program.sharedStatic : program.staticData;
  const uint32_t room = kVmGlobalSize - copied;
  const uint32_t statics = uint32_t(staticData.size() < room ? staticData.size() : room);
  if (statics) std::memcpy(memory + kVmGlobalAddress + copied, staticData.data(), statics);
  regs[7] = kVmMemorySize;
  flags = 0;
  if (copied + statics > globalsWritten) globalsWritten = copied + statics;

  std::vector<FilterCommand>& commands =
      program.sharedCommands ? *program.sharedCommands : program.commands;
  uint32_t count = program.commandCount;
  if (count > commands.size()) count = uint32_t(commands.size());
  // The result's place and length are read from the fixed globals, which
  // this run must have written.
  uint32_t outEnd = 0;
  const uint32_t placedBefore = placed_;
  bool own = copied >= kVmFixedGlobalSize && ReadsOwnData(commands.data(), count, outEnd);
  const bool text = own && count && commands[0].opcode == kOpStandard && commands[0].op1.data == 7;
  placed_ = 0;
  if (count && !Interpret(commands.data(), count)) {
    // A program that ran out of steps would do so again: it is disabled for
    // the rest of the stream.
    commands[0] = FilterCommand();
    commands[0].opcode = kOpRet;
  }

  uint32_t position = LoadLe32(memory + kVmResultPosition) & kVmMemoryMask;
  uint32_t size = LoadLe32(memory + kVmResultLength) & kVmMemoryMask;
  if (position + size >= kVmMemorySize) position = size = 0;
  program.resultData = memory + position;
  program.resultSize = size;

  if (text && outEnd) outEnd += LoadLe32(memory + kVmResultLength) & kVmMemoryMask;
  const uint32_t ownEnd = placedBefore > outEnd ? placedBefore : outEnd;
  if (own && size > 0 && position + size > ownEnd) own = false;
  if (!own) readOlder = true;
  else if (outEnd > workWritten) workWritten = outEnd;
}

}  // namespace vx
