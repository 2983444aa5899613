// The seven standard filters, run natively when a program's bytecode is
// recognised (filter_machine.cpp). Each works on the block placed at memory
// position 0, takes its parameters from the registers set by the filter
// record, and leaves its result in place (1..3) or behind the block (4..7).
//
// Signed quantities follow 32-bit two's complement wrapping, as a program of
// the machine would compute them; every memory index is masked, so even
// parameters that no packer writes stay inside the machine's memory.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "decode/audio_predictor.h"
#include "decode/rgb_predictor.h"
#include "decode/filter_machine.h"

namespace vx {

namespace {

constexpr uint32_t kCodeLimit = 0x3C000;   // filters 1..3
constexpr uint32_t kDataLimit = 0x1E000;   // filters 4..7 (input and output both fit)

inline uint64_t ByteSwap64(uint64_t v) {
  uint64_t r = 0;
  for (int k = 0; k < 8; k++) r = r << 8 | ((v >> (8 * k)) & 0xFF);
  return r;
}

// Next position from i on (below end) holding E8, or E8/E9 when the mask is
// 0xFE; end when there is none. Eight bytes are tested at a time: a byte of
// (w & mask) ^ E8.. is zero exactly where the opcode is, and the lowest set
// bit of the zero-byte test marks the first such byte (the test is exact
// for the lowest zero byte whatever the byte order of the load).
uint32_t NextOpcode(const uint8_t* block, uint32_t i, uint32_t end, uint8_t mask) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t wideMask = kOnes * mask, wideOpcode = kOnes * 0xE8;
  while (i + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, block + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = ByteSwap64(w);
    const uint64_t y = (w & wideMask) ^ wideOpcode;
    const uint64_t zero = (y - kOnes) & ~y & kHigh;
    if (zero) return i + uint32_t(std::countr_zero(zero)) / 8;
    i += 8;
  }
  while (i < end && (block[i] & mask) != 0xE8) i++;
  return i;
}

void X86Filter(FilterMachine& m, bool jumpsToo) {
  uint8_t* block = m.memory;
  const uint32_t length = m.regs[4];
  const uint32_t offset = m.regs[6];
  if (length >= kCodeLimit || length < 5) return;
  const uint8_t mask = jumpsToo ? 0xFE : 0xFF;
  for (uint32_t i = 0; i < length - 4;) {
    i = NextOpcode(block, i, length - 4, mask);
    if (i >= length - 4) break;
    const int32_t a = int32_t(LoadLe32(block + i + 1));
    const uint32_t p = i + 1 + offset;
    if (a < 0 && int32_t(uint32_t(a) + p) >= 0)
      StoreLe32(block + i + 1, uint32_t(a) + 0x1000000);
    else if (a >= 0 && a < 0x1000000)
      StoreLe32(block + i + 1, uint32_t(a) - p);
    i += 5;
  }
}

uint32_t GetBits(const uint8_t* bundle, uint32_t pos, uint32_t count) {
  return (LoadLe32(bundle + pos / 8) >> (pos & 7)) & ((1u << count) - 1);
}

void PutBits(uint8_t* bundle, uint32_t pos, uint32_t count, uint32_t value) {
  uint8_t* p = bundle + pos / 8;
  const uint32_t shift = pos & 7;
  const uint32_t mask = ((1u << count) - 1) << shift;
  StoreLe32(p, (LoadLe32(p) & ~mask) | ((value << shift) & mask));
}

void ItaniumFilter(FilterMachine& m) {
  // Slots that hold a branch, by bundle template 16..31.
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint8_t* block = m.memory;
  const uint32_t length = m.regs[4];
  if (length >= kCodeLimit || length < 22) return;
  uint32_t bundleNumber = m.regs[6] >> 4;
  for (uint32_t i = 0; i < length - 21; i += 16, bundleNumber++) {
    const uint32_t t = block[i] & 0x1F;
    const uint32_t mask = t >= 16 ? kSlotMasks[t - 16] : 0;
    for (uint32_t s = 0; s < 3; s++) {
      if (!(mask & (1u << s))) continue;
      const uint32_t b = 41 * s + 5;
      if (GetBits(block + i, b + 37, 4) != 5) continue;
      const uint32_t target = GetBits(block + i, b + 13, 20);
      PutBits(block + i, b + 13, 20, (target - bundleNumber) & 0xFFFFF);
    }
  }
}

// Channels that can receive a byte: at most one per byte of the block, so a
// huge channel count costs no empty loop turns.
uint32_t ChannelCount(uint32_t r0, uint32_t length) {
  if (int32_t(r0) <= 0) return 0;
  return r0 < length ? r0 : length;
}

void RgbFilter(FilterMachine& m) {
  uint8_t* mem = m.memory;
  const uint32_t length = m.regs[4];
  StoreLe32(mem + kVmResultPosition, length);
  if (length >= kDataLimit) return;
  const uint32_t width = m.regs[0] - 3;
  const uint8_t* src = mem;
  auto out = [&](uint32_t i) -> uint8_t& { return mem[(length + i) & kVmMemoryMask]; };
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      const int32_t u = int32_t(i - width);
      const uint32_t predicted = u >= 3 ? PredictRgb(prev, out(uint32_t(u)), out(uint32_t(u) - 3)) : prev;
      prev = (predicted - *src++) & 0xFF;
      out(i) = uint8_t(prev);
    }
  }
  if (length > 2) {
    for (uint32_t i = m.regs[1]; i < length - 2; i += 3) {
      const uint8_t g = out(i + 1);
      out(i) = uint8_t(out(i) + g);
      out(i + 2) = uint8_t(out(i + 2) + g);
    }
  }
}

void AudioFilter(FilterMachine& m) {
  uint8_t* mem = m.memory;
  const uint32_t length = m.regs[4];
  StoreLe32(mem + kVmResultPosition, length);
  if (length >= kDataLimit) return;
  const uint32_t channels = ChannelCount(m.regs[0], length);
  const uint8_t* src = mem;
  uint8_t* dst = mem + length;
  for (uint32_t c = 0; c < channels; c++) {
    AudioPredictor predictor;
    for (uint32_t i = c; i < length; i += channels) {
      const uint32_t predicted = predictor.Predict();
      const uint32_t x = *src++;
      const uint32_t r = (predicted - x) & 0xFF;
      dst[i] = uint8_t(r);
      predictor.Update(x, r);
    }
  }
}

void DeltaFilter(FilterMachine& m) {
  uint8_t* mem = m.memory;
  const uint32_t length = m.regs[4];
  StoreLe32(mem + kVmResultPosition, length);
  if (length >= kDataLimit) return;
  const uint32_t channels = ChannelCount(m.regs[0], length);
  uint32_t q = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = length + c; i < 2 * length; i += channels) {
      prev = uint8_t(prev - mem[q++]);
      mem[i] = prev;
    }
  }
}

void TextFilter(FilterMachine& m) {
  uint8_t* mem = m.memory;
  const uint32_t length = m.regs[4];
  if (length >= kDataLimit) return;
  uint32_t read = 0, written = 0;
  while (read < length) {
    uint8_t b = mem[read++];
    if (b == 2) {
      const uint8_t b2 = mem[read++];
      b = b2 != 2 ? uint8_t(b2 - 32) : 2;
    }
    mem[length + written++] = b;
  }
  StoreLe32(mem + kVmResultLength, written);
  StoreLe32(mem + kVmResultPosition, length);
}

}  // namespace

void RunStandardFilter(FilterMachine& machine, uint32_t number) {
  switch (number) {
    case 1: X86Filter(machine, false); break;
    case 2: X86Filter(machine, true); break;
    case 3: ItaniumFilter(machine); break;
    case 4: RgbFilter(machine); break;
    case 5: AudioFilter(machine); break;
    case 6: DeltaFilter(machine); break;
    case 7: TextFilter(machine); break;
    default: break;
  }
}

}  // namespace vx
