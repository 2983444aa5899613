// The filter machine: a 32-bit virtual processor with 8 registers and 256 KB
// of memory (addresses wrap at 0x40000) that runs the filter programs of the
// packed stream. Standard programs are recognised by length and CRC-32 and
// run natively (standard_filters.cpp).
//
// Bytecode layout: a check byte (XOR of all following bytes), one bit that
// announces static data (then ReadNumber + 1 bytes of it), then commands
// until the end of the bytecode. Only the first 32,768 bytes of a bytecode
// are kept by the code reader; decoding stops at the end of those bytes even
// when the stated length is longer, and the reader's zeroed margin absorbs
// the look-ahead of the last command.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/bit_reader.h"
#include "platform/byte_order.h"

namespace vx {

constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
constexpr uint32_t kVmGlobalAddress = 0x3C000;
constexpr uint32_t kVmGlobalSize = 0x2000;
constexpr uint32_t kVmFixedGlobalSize = 0x40;      // R0..R6, lengths, counters
constexpr uint32_t kVmResultLength = 0x3C01C;      // word: length of the result
constexpr uint32_t kVmResultPosition = 0x3C020;    // word: position of the result
constexpr uint32_t kVmBudget = 25000000;           // steps before a program is stopped
constexpr uint32_t kVmCodeLimit = 0x8000;          // bytecode bytes the code reader keeps

enum VmOpcode : uint8_t {
  kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec,
  kOpJmp, kOpXor, kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb,
  kOpJbe, kOpJa, kOpJae, kOpPush, kOpPop, kOpCall, kOpRet, kOpNot,
  kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa, kOpPushf, kOpPopf,
  kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpNop,
  kOpStandard,
};
constexpr int kVmOpcodeCount = 40;  // opcodes that bytecode can hold (0..39)

// Properties of each bytecode opcode: bits 0..1 operand count, then flags.
constexpr uint8_t kVmOpByteMode = 0x04;  // a byte-mode bit follows the opcode
constexpr uint8_t kVmOpJump = 0x08;      // the single operand is a jump target
extern const uint8_t kVmOpInfo[kVmOpcodeCount];

// kMemoryAbsolute is the memory form without a register (the address is
// the displacement alone).
enum class OperandKind : uint8_t { kNone, kRegister, kImmediate, kMemory, kMemoryAbsolute };

struct FilterOperand {
  OperandKind kind = OperandKind::kNone;
  uint32_t data = 0;  // register number or immediate value (a command index for jumps)
  uint32_t base = 0;  // displacement of memory operands
};

struct FilterCommand {
  uint8_t opcode = 0;
  bool byteMode = false;
  FilterOperand op1, op2;
};

struct FilterProgram {
  std::vector<FilterCommand> commands;
  // The cached program's commands when this is a pending copy. Not const:
  // an immediate operand is its own storage, so a program that writes to one
  // changes it for later runs, and a run that exhausts its budget disables
  // the cached program by turning its first command into a return.
  std::vector<FilterCommand>* sharedCommands = nullptr;
  uint32_t commandCount = 0;
  std::vector<uint8_t> globalData;
  // Zero bytes that follow globalData in the machine's global area: a
  // record's data field beyond the bytes its body holds.
  uint32_t globalZeros = 0;
  std::vector<uint8_t> staticData;
  // The cached program's static data when this is a pending copy (used
  // instead of staticData).
  const std::vector<uint8_t>* sharedStatic = nullptr;
  uint32_t startRegisters[7] = {};
  uint8_t* resultData = nullptr;
  uint32_t resultSize = 0;
};

class FilterMachine {
 public:
  FilterMachine();
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  void EnsureFilterMemory();
  // recognizeStandard = false decodes a standard program's bytecode as
  // ordinary commands (used to compare a program with its native form).
  void PrepareProgram(const uint8_t* bytecode, uint32_t length, FilterProgram& program,
                      bool recognizeStandard = true);
  void RunProgram(FilterProgram& program);
  void SetFilterMemory(uint32_t position, const uint8_t* data, uint32_t length);
  // The instruction loop; true when the program ended by itself, false when
  // it ran out of its step budget.
  bool Interpret(FilterCommand* commands, uint32_t count);

  // What the runs since StartTrace did with the memory, for a decoder that
  // must know whether an entry's filters depended on what the memory held
  // before the entry (see EntryTrace). A run reads only what it wrote when
  // its program does nothing or is a standard filter whose parameters keep
  // it inside the block placed for it and its own output, and its result
  // lies there too; any other run (every interpreted program) counts as
  // reading older memory. The memory the runs wrote is [0, workWritten)
  // and the global area's first globalsWritten bytes.
  void StartTrace();
  bool readOlder = false;
  uint32_t workWritten = 0;
  uint32_t globalsWritten = 0;

  BitReader codeReader;
  uint8_t* memory = nullptr;  // kVmMemorySize + 4 bytes
  uint32_t regs[8] = {};
  uint32_t flags = 0;

 private:
  // Whether the run about to start reads only the placed block and its own
  // output (the standard filters' bounds, checked before the run); outEnd
  // receives the end of the output it writes behind the block.
  bool ReadsOwnData(const FilterCommand* commands, uint32_t count, uint32_t& outEnd) const;

  uint32_t placed_ = 0;  // bytes placed from 0 on for the next run
};

// Variable-length number of filter records and bytecode.
uint32_t ReadNumber(BitReader& reader);

// The standard filter (1..7) a bytecode is recognised as, or 0.
int StandardFilterNumber(const uint8_t* bytecode, uint32_t length);

// Runs standard filter 1..7 on the machine's memory; other numbers do nothing.
void RunStandardFilter(FilterMachine& machine, uint32_t number);

}  // namespace vx
