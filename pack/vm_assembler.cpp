/*
 * Lays the recorded commands out in the filter machine's bit format. Emit writes each command's
 * opcode, its byte-mode bit if the opcode has one, and then either a jump number or its operands.
 * Labels are resolved only at Emit time through LabelIndex, so a jump may name a label bound
 * later. Finish puts a check byte and a cleared static-data bit in front of the commands.
 * FinishFixed fills an exact length with static bytes and solves those bytes for a given CRC-32.
 */
#include "pack/vm_assembler.h"

#include "pack/bit_writer.h"
#include "platform/crc32.h"

namespace vx {

// Must follow VmPutNumber branch for branch; for example, 300 takes the 2-bit tag plus 16 bits,
// which is 18.
uint32_t VmNumberBits(uint32_t value) {
  if (value < 16) return 6;
  if (value < 256) return 10;
  if (value >= 0xFFFFFF00u) return 14;
  if (value < 0x10000) return 18;
  return 34;
}

void VmPutNumber(BitWriter& w, uint32_t value) {
  if (value < 16) {
    w.PutBits(value, 6);  // 00 vvvv
  } else if (value < 256) {
    // 0x4000 >> 6 is 0x100, which gives the tag 01 and eight value bits. A value of 16..255 has a
    // non-zero high nibble, and that keeps it apart from the 14-bit form.
    w.PutBits(0x4000 >> 6 | value, 10);  // 01 vvvvvvvv (high nibble non-zero)
  } else if (value >= 0xFFFFFF00u) {
    // For example, 0xFFFFFFFD writes 01 0000 FD; the decoder restores the high bits.
    w.PutBits(0x1000 | (value & 0xFF), 14);  // 01 0000 vvvvvvvv
  } else if (value < 0x10000) {
    w.PutBits(2, 2);
    w.PutBits(value, 16);
  } else {
    w.PutBits(3, 2);
    w.PutBits(value >> 16, 16);
    w.PutBits(value & 0xFFFF, 16);
  }
}

int VmAssembler::NewLabel() {
  // -1 stays until Bind; LabelIndex then treats the label like the exit.
  labels_.push_back(-1);
  return int(labels_.size() - 1);
}

// Binding twice keeps the last index.
void VmAssembler::Bind(int label) { labels_[size_t(label)] = int64_t(commands_.size()); }

int VmAssembler::ExitLabel() {
  labels_.push_back(-2);
  return int(labels_.size() - 1);
}

void VmAssembler::Op(VmOpcode opcode, VmArg a, VmArg b, bool byteMode) {
  // A label of -1 tells Emit to write operands rather than a jump number.
  commands_.push_back({opcode, byteMode, a, b, -1});
}

void VmAssembler::Jump(VmOpcode opcode, int label) {
  commands_.push_back({opcode, false, {}, {}, label});
}

uint32_t VmAssembler::LabelIndex(int label) const {
  const int64_t v = labels_[size_t(label)];
  // Behind the commands, the padding's one possible command and the final
  // return that the machine appends: a jump there ends the program without
  // running that return, whatever the stack holds.
  if (v < 0) return uint32_t(commands_.size() + 2);
  return uint32_t(v);
}

namespace {

void PutOperand(BitWriter& w, const VmArg& a, bool byteMode) {
  switch (a.kind) {
    case OperandKind::kRegister:
      // Register operands take 4 bits: a leading 1 and then rrr.
      w.PutBits(8 | (a.value & 7), 4);
      break;
    case OperandKind::kImmediate:
      w.PutBits(0, 2);
      if (byteMode)
        w.PutBits(a.value & 0xFF, 8);
      else
        VmPutNumber(w, a.value);
      break;
    case OperandKind::kMemory:
      if (a.base == 0) {
        w.PutBits(0x10 | (a.value & 7), 6);  // 01 0 rrr
      } else {
        w.PutBits(0x30 | (a.value & 7), 7);  // 01 1 0 rrr
        VmPutNumber(w, a.base);
      }
      break;
    case OperandKind::kMemoryAbsolute:
      w.PutBits(7, 4);  // 01 1 1
      VmPutNumber(w, a.base);
      break;
    case OperandKind::kNone:
      break;
  }
}

// The relative form of a jump from command `from` to `to`, or the absolute
// form when no relative one is shorter.
uint32_t JumpNumber(uint32_t from, uint32_t to) {
  const int64_t offset = int64_t(to) - int64_t(from);
  // Short forms: offset 3 gives 3, -2 gives 14, 20 gives 28 and -20 gives 244. These fill 0..255
  // without overlap, and the absolute form to + 256 starts above them.
  if (offset >= 0 && offset < 8) return uint32_t(offset);
  if (offset >= -8 && offset < 0) return uint32_t(offset + 16);
  if (offset >= 8 && offset < 128) return uint32_t(offset + 8);
  if (offset >= -128 && offset < -8) return uint32_t(offset + 264);
  // For -256..-129, the plain negative offset takes 14 bits; it is used only when that is fewer
  // bits than the absolute number.
  if (offset >= -256 && offset < 0 && VmNumberBits(uint32_t(int32_t(offset))) < VmNumberBits(to + 256))
    return uint32_t(int32_t(offset));
  return to + 256;
}

}  // namespace

void VmAssembler::Emit(BitWriter& w) const {
  for (size_t i = 0; i < commands_.size(); i++) {
    const Command& c = commands_[i];
    // Opcodes 0..7 take 4 bits starting with 0. Opcode 8 becomes 32, which is 100000, so the two
    // widths cannot be mixed up.
    if (c.opcode < 8)
      w.PutBits(c.opcode, 4);
    else
      w.PutBits(uint32_t(c.opcode) + 24, 6);
    const uint8_t info = kVmOpInfo[c.opcode];
    if (info & kVmOpByteMode) w.PutBits(c.byteMode ? 1 : 0, 1);
    if (c.label >= 0) {
      // A jump target is written as an immediate operand: tag 00 and then the number.
      w.PutBits(0, 2);
      VmPutNumber(w, JumpNumber(uint32_t(i), LabelIndex(c.label)));
      continue;
    }
    // The low two bits of the info give the operand count.
    const int operands = info & 3;
    if (operands >= 1) PutOperand(w, c.a, c.byteMode);
    if (operands == 2) PutOperand(w, c.b, c.byteMode);
  }
}

uint64_t VmAssembler::CodeBits() const {
  // FinishFixed sizes the static room from this count, so it must match what Emit writes.
  std::vector<uint8_t> scratch;
  BitWriter w(scratch);
  Emit(w);
  return w.BitCount();
}

namespace {

void SetCheckByte(std::vector<uint8_t>& code) {
  uint8_t x = 0;
  // The check byte is the XOR of every byte after it.
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

}  // namespace

std::vector<uint8_t> VmAssembler::Finish() const {
  std::vector<uint8_t> out;
  BitWriter w(out);
  w.PutBits(0, 8);  // check byte, set below
  w.PutBits(0, 1);  // no static data
  Emit(w);
  w.Finish();
  SetCheckByte(out);
  return out;
}

bool VmAssembler::FinishFixed(uint32_t length, uint32_t crc, std::vector<uint8_t>& out) const {
  const uint64_t total = uint64_t(length) * 8;
  const uint64_t code = CodeBits();
  // Largest static block that leaves the commands room; the rest (< 8 bits)
  // is zero padding behind the commands.
  uint32_t k = 0;
  // Header: check byte, flag bit, the number k-1, then 8k static bits. For example, length 100 and
  // 200 code bits give k = 72 (9+10+576+200 = 795), while 73 would need 803.
  for (uint32_t n = 1; n <= length; n++)
    if (8 + 1 + VmNumberBits(n - 1) + 8 * uint64_t(n) + code <= total) k = n;
  // With fewer than 32 unknown bits, the 32 CRC bits cannot all be reached.
  if (k < 4) return false;

  auto build = [&](const std::vector<uint8_t>& statics) {
    std::vector<uint8_t> bytes;
    BitWriter w(bytes);
    w.PutBits(0, 8);
    w.PutBits(1, 1);
    VmPutNumber(w, k - 1);
    for (uint8_t b : statics) w.PutBits(b, 8);
    Emit(w);
    w.Finish();
    // The loop above keeps the used bits within the total, so this resize only pads.
    bytes.resize(length, 0);
    SetCheckByte(bytes);
    return bytes;
  };

  std::vector<uint8_t> statics(k, 0);
  const std::vector<uint8_t> base = build(statics);
  const uint32_t baseCrc = Crc32(base.data(), base.size());
  // Column j: the CRC change that flipping static bit j causes.
  const uint32_t bits = 8 * k;
  std::vector<uint32_t> columns(bits);
  for (uint32_t j = 0; j < bits; j++) {
    statics.assign(k, 0);
    statics[j / 8] = uint8_t(0x80 >> (j % 8));
    const std::vector<uint8_t> v = build(statics);
    // Since the CRC is affine, any set of flipped bits changes the CRC by the XOR of their
    // columns.
    columns[j] = Crc32(v.data(), v.size()) ^ baseCrc;
  }
  // Gaussian elimination over GF(2): rows are CRC bits, each pivot records
  // which static bits combine to it.
  std::vector<uint32_t> pivotValue;
  std::vector<std::vector<uint8_t>> pivotCombo;
  std::vector<int> pivotBit;
  for (uint32_t j = 0; j < bits; j++) {
    uint32_t v = columns[j];
    std::vector<uint8_t> combo(bits, 0);
    combo[j] = 1;
    for (size_t p = 0; p < pivotValue.size(); p++) {
      if (v >> pivotBit[p] & 1) {
        v ^= pivotValue[p];
        for (uint32_t t = 0; t < bits; t++) combo[t] ^= pivotCombo[p][t];
      }
    }
    // A column that reduces to zero depends on earlier ones and adds no pivot.
    if (v == 0) continue;
    int top = 31;
    while (!(v >> top & 1)) top--;
    pivotValue.push_back(v);
    pivotCombo.push_back(combo);
    pivotBit.push_back(top);
  }
  // This is the CRC change the chosen bits must make, reduced pivot by pivot.
  uint32_t want = crc ^ baseCrc;
  std::vector<uint8_t> choose(bits, 0);
  for (size_t p = 0; p < pivotValue.size(); p++) {
    if (want >> pivotBit[p] & 1) {
      want ^= pivotValue[p];
      for (uint32_t t = 0; t < bits; t++) choose[t] ^= pivotCombo[p][t];
    }
  }
  // A remainder left over means this difference is outside what the static bits can reach.
  if (want != 0) return false;
  statics.assign(k, 0);
  for (uint32_t j = 0; j < bits; j++)
    if (choose[j]) statics[j / 8] |= uint8_t(0x80 >> (j % 8));
  out = build(statics);
  return Crc32(out.data(), out.size()) == crc;
}

}  // namespace vx
