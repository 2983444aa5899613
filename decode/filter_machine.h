// The filter machine: a 32-bit virtual processor with 8 registers and 256 KB
// of memory (addresses wrap at 0x40000) that runs the filter programs of the
// packed stream. Standard programs are recognised by length and CRC-32 and
// run natively.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/bit_reader.h"

namespace vx {

constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
constexpr uint32_t kVmGlobalAddress = 0x3C000;
constexpr uint32_t kVmGlobalSize = 0x2000;

enum class OperandKind : uint8_t { kNone, kRegister, kImmediate, kMemory };

struct FilterOperand {
  OperandKind kind = OperandKind::kNone;
  uint32_t data = 0;  // register number or immediate value
  uint32_t base = 0;  // displacement of memory operands
};

struct FilterCommand {
  uint8_t opcode = 0;
  bool byteMode = false;
  FilterOperand op1, op2;
};

struct FilterProgram {
  std::vector<FilterCommand> commands;
  const std::vector<FilterCommand>* sharedCommands = nullptr;
  uint32_t commandCount = 0;
  std::vector<uint8_t> globalData;
  std::vector<uint8_t> staticData;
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
  void PrepareProgram(const uint8_t* bytecode, uint32_t length, FilterProgram& program);
  void RunProgram(FilterProgram& program);
  void SetFilterMemory(uint32_t position, const uint8_t* data, uint32_t length);

  BitReader codeReader;
  uint8_t* memory = nullptr;  // kVmMemorySize + 4 bytes
  uint32_t regs[8] = {};
  uint32_t flags = 0;
};

// Variable-length number of filter records and bytecode.
uint32_t ReadNumber(BitReader& reader);

// Runs standard filter 1..7 on the machine's memory; other numbers do nothing.
void RunStandardFilter(FilterMachine& machine, uint32_t number);

}  // namespace vx
