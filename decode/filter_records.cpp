#include "decode/filter_records.h"

#include <cstring>

#include "decode/lz_format.h"
#include "decode/ppm_model.h"

namespace vx {

namespace {

// First byte of a record.
constexpr uint8_t kRecordNumber = 0x80;     // filter number present
constexpr uint8_t kRecordStart258 = 0x40;   // block start + 258
constexpr uint8_t kRecordLength = 0x20;     // block length present
constexpr uint8_t kRecordRegisters = 0x10;  // register values present
constexpr uint8_t kRecordGlobals = 0x08;    // global data present

constexpr uint32_t kMaxCodeSize = 0x10000;
constexpr uint32_t kMaxDataSize = 0x10000;
constexpr uint32_t kStaticDataLimit = 0x2000;

// Body length from the low three bits of the first byte: 1..6 directly,
// 7 = 7 + one more byte, 8 = a 16-bit length.
template <typename ReadByte>
bool ReadBodyLength(uint8_t first, ReadByte readByte, uint32_t& length) {
  length = (first & 7) + 1;
  if (length == 7) {
    int b = readByte();
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int high = readByte();
    if (high < 0) return false;
    int low = readByte();
    if (low < 0) return false;
    length = uint32_t(high) << 8 | uint32_t(low);
  }
  return true;
}

}  // namespace

FilterState::FilterState() = default;
FilterState::~FilterState() = default;

bool FilterState::ReadFilterRecordLz(DecoderStream& stream) {
  BitReader& in = stream.input;
  const uint8_t first = uint8_t(in.ReadBits(8));
  uint32_t length = (first & 7) + 1;
  if (length == 7)
    length = in.ReadBits(8) + 7;
  else if (length == 8)
    length = in.ReadBits(16);
  std::vector<uint8_t> body(length);
  for (uint32_t i = 0; i < length; i++) {
    if (in.bytePos >= stream.inputEnd - 1 && !stream.FillInput() && i + 1 < length) return false;
    body[i] = uint8_t(in.ReadBits(8));
  }
  return AddFilterRecord(stream, first, body.data(), length);
}

bool FilterState::ReadFilterRecordPpm(DecoderStream& stream, PpmModel& ppm) {
  const int first = ppm.DecodePpmByte();
  if (first < 0) return false;
  uint32_t length = 0;
  if (!ReadBodyLength(uint8_t(first), [&] { return ppm.DecodePpmByte(); }, length))
    return false;
  std::vector<uint8_t> body(length);
  for (uint32_t i = 0; i < length; i++) {
    const int b = ppm.DecodePpmByte();
    if (b < 0) return false;
    body[i] = uint8_t(b);
  }
  return AddFilterRecord(stream, uint8_t(first), body.data(), length);
}

void FilterState::ResetFilters() {
  pendingFilters.clear();
  programCache.clear();
  lastLengths.clear();
  lastFilterNumber = 0;
}

bool FilterState::HasPending() const {
  for (const auto& p : pendingFilters)
    if (p) return true;
  return false;
}

bool FilterState::AddFilterRecord(DecoderStream& stream, uint8_t first, const uint8_t* body,
                                  uint32_t length) {
  // The body reader holds at most kBufferSize bytes followed by zeros; a
  // field that would start beyond them is read from the zeros, so a body
  // longer than the reader never makes it read outside its buffer.
  BitReader& r = bodyReader;
  const int32_t kept = int32_t(length < uint32_t(BitReader::kBufferSize) ? length
                                                                       : BitReader::kBufferSize);
  if (kept) std::memcpy(r.buffer, body, size_t(kept));
  std::memset(r.buffer + kept, 0, BitReader::kMargin);
  r.ResetBits();
  auto clamp = [&] {
    if (r.bytePos >= kept) {
      r.bytePos = kept;
      r.bitPos = 0;
    }
  };
  auto number = [&] {
    clamp();
    return ReadNumber(r);
  };
  auto bits = [&](int n) {
    clamp();
    return r.ReadBits(n);
  };

  machine.EnsureFilterMemory();

  uint32_t f = lastFilterNumber;
  if (first & kRecordNumber) {
    f = number();
    if (f == 0)
      ResetFilters();
    else
      f--;
  }
  if (f > programCache.size() || f > lastLengths.size()) return false;
  lastFilterNumber = f;
  const bool isNew = f == programCache.size();
  if (isNew) {
    programCache.push_back(std::make_unique<FilterEntry>());
    lastLengths.push_back(0);
  } else {
    programCache[f]->useCount++;
  }
  FilterEntry& cached = *programCache[f];

  // Close up the list (order kept), then take the first empty slot.
  size_t used = 0;
  for (size_t i = 0; i < pendingFilters.size(); i++)
    if (pendingFilters[i]) pendingFilters[used++] = std::move(pendingFilters[i]);
  if (used == pendingFilters.size()) pendingFilters.emplace_back();
  pendingFilters[used] = std::make_unique<FilterEntry>();
  FilterEntry& p = *pendingFilters[used];
  p.useCount = cached.useCount;

  uint32_t start = number();
  if (first & kRecordStart258) start += 258;
  p.blockStart = (start + stream.decodePos) & kWindowMask;
  p.blockLength = (first & kRecordLength) ? number() : (f < lastLengths.size() ? lastLengths[f] : 0);
  p.skipOnePass = stream.flushPos != stream.decodePos &&
                  ((stream.flushPos - stream.decodePos) & kWindowMask) <= start;
  lastLengths[f] = p.blockLength;

  uint32_t* regs = p.program.startRegisters;
  for (int k = 0; k < 7; k++) regs[k] = 0;
  regs[3] = kVmGlobalAddress;
  regs[4] = p.blockLength;
  regs[5] = p.useCount;
  if (first & kRecordRegisters) {
    const uint32_t mask = bits(7);
    for (int k = 0; k < 7; k++)
      if (mask & (1u << k)) regs[k] = number();
  }

  if (isNew) {
    const uint32_t codeSize = number();
    if (codeSize == 0 || codeSize >= kMaxCodeSize) return false;
    std::vector<uint8_t> code(codeSize);
    for (uint8_t& b : code) b = uint8_t(bits(8));
    machine.PrepareProgram(code.data(), codeSize, cached.program);
  }

  p.program.sharedCommands = &cached.program.commands;
  p.program.commandCount = cached.program.commandCount;
  const size_t statics = cached.program.staticData.size();
  if (statics > 0 && statics < kStaticDataLimit) p.program.staticData = cached.program.staticData;

  std::vector<uint8_t>& g = p.program.globalData;
  g.assign(kVmFixedGlobalSize, 0);
  for (int k = 0; k < 7; k++) StoreLe32(&g[4 * k], regs[k]);
  StoreLe32(&g[0x1C], p.blockLength);
  StoreLe32(&g[0x2C], p.useCount);

  if (first & kRecordGlobals) {
    const uint32_t size = number();
    if (size >= kMaxDataSize) return false;
    g.resize(kVmFixedGlobalSize + size);
    for (uint32_t i = 0; i < size; i++) g[kVmFixedGlobalSize + i] = uint8_t(bits(8));
  }
  return true;
}

namespace {

// Runs one pending filter over the block in the machine's memory.
void RunPending(FilterMachine& machine, FilterEntry& filter, int64_t writtenSize) {
  FilterProgram& program = filter.program;
  program.resultData = nullptr;
  program.resultSize = 0;
  if (program.globalData.empty()) return;
  program.startRegisters[6] = uint32_t(writtenSize);
  StoreLe32(&program.globalData[0x24], uint32_t(writtenSize));
  StoreLe32(&program.globalData[0x28], uint32_t(uint64_t(writtenSize) >> 32));
  machine.RunProgram(program);
}

}  // namespace

void FilterState::FlushWithFilters(DecoderStream& stream) {
  machine.EnsureFilterMemory();
  uint32_t border = stream.flushPos;
  uint32_t free = (stream.decodePos - border) & kWindowMask;
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    FilterEntry* f = pendingFilters[i].get();
    if (!f) continue;
    if (f->skipOnePass) {
      f->skipOnePass = false;
      continue;
    }
    const uint32_t blockStart = f->blockStart;
    const uint32_t blockLength = f->blockLength;
    if (((blockStart - border) & kWindowMask) >= free) continue;
    if (border != blockStart) {
      stream.WriteWindowArea(border, blockStart);
      border = blockStart;
      free = (stream.decodePos - border) & kWindowMask;
    }
    if (blockLength > free) {
      // The block is not complete: nothing behind its start goes out yet.
      for (size_t j = i; j < pendingFilters.size(); j++)
        if (pendingFilters[j]) pendingFilters[j]->skipOnePass = false;
      stream.flushPos = border;
      return;
    }

    if (blockStart + blockLength <= kWindowSize) {
      machine.SetFilterMemory(0, stream.window + blockStart, blockLength);
    } else {
      const uint32_t head = kWindowSize - blockStart;
      machine.SetFilterMemory(0, stream.window + blockStart, head);
      machine.SetFilterMemory(head, stream.window, blockLength - head);
    }
    RunPending(machine, *f, stream.writtenSize);
    const uint8_t* result = f->program.resultData;
    uint32_t resultSize = f->program.resultSize;
    pendingFilters[i].reset();

    // Further filters on the same block work on this one's result.
    while (i + 1 < pendingFilters.size()) {
      FilterEntry* next = pendingFilters[i + 1].get();
      if (!next || next->blockStart != blockStart || next->blockLength != resultSize ||
          next->skipOnePass)
        break;
      machine.SetFilterMemory(0, result, resultSize);
      RunPending(machine, *next, stream.writtenSize);
      result = next->program.resultData;
      resultSize = next->program.resultSize;
      pendingFilters[++i].reset();
    }

    stream.WriteFilterResult(result, resultSize);
    border = (blockStart + blockLength) & kWindowMask;
    free = (stream.decodePos - border) & kWindowMask;
  }
  stream.WriteWindowArea(border, stream.decodePos);
  stream.flushPos = stream.decodePos;
}

}  // namespace vx
