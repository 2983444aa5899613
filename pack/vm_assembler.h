// Assembler for the filter machine's bytecode: commands are added through a
// small builder API with labels for jump targets, and Finish lays them out
// in the bit format the machine decodes (filter_machine.h), choosing the
// shortest form of every number and relative jump.
//
//   VmAssembler a;
//   int loop = a.NewLabel();
//   a.Bind(loop);
//   a.Op(kOpDec, VmReg(0));
//   a.Jump(kOpJnz, loop);
//   std::vector<uint8_t> code = a.Finish();
//
// FinishFixed builds bytecode of an exact length and CRC-32: the spare room
// becomes static data in front of the commands, and the static bytes are
// solved for the CRC (the CRC is affine in the data bits over GF(2), and the
// check byte is their XOR, hence linear too). Programs never read the static
// data, so the solved bytes change nothing in what they do.
#pragma once
#include <cstdint>
#include <vector>

#include "decode/filter_machine.h"

namespace vx {

struct VmArg {
  OperandKind kind = OperandKind::kNone;
  uint32_t value = 0;  // register number or immediate
  uint32_t base = 0;   // displacement of memory operands
};

inline VmArg VmReg(int n) { return {OperandKind::kRegister, uint32_t(n), 0}; }
inline VmArg VmImm(uint32_t v) { return {OperandKind::kImmediate, v, 0}; }
inline VmArg VmMem(int reg, uint32_t displacement = 0) {
  return {OperandKind::kMemory, uint32_t(reg), displacement};
}
inline VmArg VmMemAt(uint32_t address) { return {OperandKind::kMemoryAbsolute, 0, address}; }

class VmAssembler {
 public:
  // A label for jumps; Bind sets it to the index of the next command.
  int NewLabel();
  void Bind(int label);
  // A label behind every command the program can hold: a jump to it ends
  // the program successfully, whatever padding follows the code. A program
  // that runs off its last command reaches the machine's final return
  // instead, which ends it only while R7 is back at the top of memory.
  int ExitLabel();

  // Any command but jumps and calls to labels. byteMode only for opcodes
  // that carry the bit.
  void Op(VmOpcode opcode, VmArg a = {}, VmArg b = {}, bool byteMode = false);
  void OpB(VmOpcode opcode, VmArg a, VmArg b = {}) { Op(opcode, a, b, true); }
  // Jump or call to a label.
  void Jump(VmOpcode opcode, int label);

  uint32_t CommandCount() const { return uint32_t(commands_.size()); }
  // Bits the commands take (without the check byte and the static-data bit).
  uint64_t CodeBits() const;

  // Bytecode: check byte, no static data, the commands, zero padding.
  std::vector<uint8_t> Finish() const;
  // Bytecode of exactly `length` bytes whose CRC-32 is `crc`; false when the
  // commands do not leave room for the at least 4 solvable static bytes.
  bool FinishFixed(uint32_t length, uint32_t crc, std::vector<uint8_t>& out) const;

 private:
  struct Command {
    VmOpcode opcode;
    bool byteMode;
    VmArg a, b;
    int label;  // jump target label, -1 for none
  };
  void Emit(class BitWriter& w) const;
  uint32_t LabelIndex(int label) const;

  std::vector<Command> commands_;
  std::vector<int64_t> labels_;  // command index, -1 unbound, -2 exit
};

// Bits a number takes in the machine's variable-length form, and its writer.
uint32_t VmNumberBits(uint32_t value);
void VmPutNumber(class BitWriter& w, uint32_t value);

}  // namespace vx
