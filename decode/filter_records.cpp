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
  heldQuiet = false;
  pendingFilters.clear();
  pendingStart = 0;
  pendingCount = 0;
  programCache.clear();
  lastLengths.clear();
  lastFilterNumber = 0;
}

const FilterEntry* FilterState::Pending(size_t n) const {
  for (size_t i = pendingStart; i < pendingFilters.size(); i++)
    if (pendingFilters[i].filter && n-- == 0) return pendingFilters[i].filter.get();
  return nullptr;
}

void FilterState::EmptySlot(size_t i) {
  pendingFilters[i].filter.reset();
  pendingFilters[i].emptiedAfter = recordsAdded;
  pendingCount--;
}

void FilterState::ClosePendingList() {
  size_t used = 0;
  bool afterFilter = false;  // an empty slot kept here would follow a filter
  for (size_t i = pendingStart; i < pendingFilters.size(); i++) {
    slotSteps++;
    PendingSlot& slot = pendingFilters[i];
    if (slot.filter) {
      pendingFilters[used++] = std::move(slot);
      afterFilter = true;
    } else if (afterFilter && slot.emptiedAfter == recordsAdded) {
      pendingFilters[used++] = std::move(slot);
      afterFilter = false;  // one empty slot stops a chain as well as many
    }
  }
  // An empty slot at the end stops nothing.
  if (used > 0 && !pendingFilters[used - 1].filter) used--;
  pendingFilters.resize(used);
  pendingStart = 0;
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

  // The new filter goes behind every pending one. With this record every
  // empty slot is taken as gone; the list is closed up for real once they
  // outnumber the filters twice, which keeps the cost per record constant.
  recordsAdded++;
  if (PendingHoles() > 2 * pendingCount + 16) ClosePendingList();
  pendingFilters.emplace_back();
  pendingFilters.back().filter = std::make_unique<FilterEntry>();
  pendingCount++;
  FilterEntry& p = *pendingFilters.back().filter;
  p.useCount = cached.useCount;
  p.recordNumber = recordsAdded;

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
  if (statics > 0 && statics < kStaticDataLimit) p.program.sharedStatic = &cached.program.staticData;

  std::vector<uint8_t>& g = p.program.globalData;
  g.assign(kVmFixedGlobalSize, 0);
  for (int k = 0; k < 7; k++) StoreLe32(&g[4 * k], regs[k]);
  StoreLe32(&g[0x1C], p.blockLength);
  StoreLe32(&g[0x2C], p.useCount);

  if (first & kRecordGlobals) {
    const uint32_t size = number();
    if (size >= kMaxDataSize) return false;
    // The machine takes the global area's worth of it, and what lies
    // beyond the body's bytes reads as zeros: those are counted, not held.
    const uint32_t used = size < kVmGlobalSize - kVmFixedGlobalSize ? size : kVmGlobalSize - kVmFixedGlobalSize;
    const int64_t bitsLeft = int64_t(kept) * 8 - (int64_t(r.bytePos) * 8 + r.bitPos);
    const uint32_t available = bitsLeft > 0 ? uint32_t((bitsLeft + 7) / 8) : 0;
    const uint32_t held = used < available ? used : available;
    g.resize(kVmFixedGlobalSize + held);
    for (uint32_t i = 0; i < held; i++) g[kVmFixedGlobalSize + i] = uint8_t(bits(8));
    p.program.globalZeros = used - held;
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
  // Every filter there is ends this flush with its skip flag clear.
  const uint64_t recordedBefore = recordsAdded + 1;
  // A flush while the decoder reads records in front of an incomplete
  // block: the walk would end at that block as before, so only the flags
  // of the filters recorded since go (a stream of records there once cost
  // a walk over every filter before the block for each).
  if (heldQuiet && stream.decodePos == heldDecodePos && stream.flushPos == heldFlushPos) {
    skipsClearedBefore = recordedBefore;
    return;
  }
  heldQuiet = false;
  bool quiet = true;  // nothing has run and no skip flag gone
  machine.EnsureFilterMemory();
  uint32_t border = stream.flushPos;
  uint32_t free = (stream.decodePos - border) & kWindowMask;
  while (pendingStart < pendingFilters.size() && !pendingFilters[pendingStart].filter) {
    slotSteps++;
    pendingStart++;
  }
  for (size_t i = pendingStart; i < pendingFilters.size(); i++) {
    slotSteps++;
    FilterEntry* f = pendingFilters[i].filter.get();
    if (!f) continue;
    if (SkipsOnePass(*f)) {
      f->skipOnePass = false;
      quiet = false;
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
      skipsClearedBefore = recordedBefore;
      stream.flushPos = border;
      heldQuiet = quiet;
      heldDecodePos = stream.decodePos;
      heldFlushPos = border;
      return;
    }
    quiet = false;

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
    EmptySlot(i);

    // Further filters on the same block work on this one's result. The
    // next slot counts as the list closed up at the last record has it.
    for (;;) {
      size_t j = i + 1;
      while (j < pendingFilters.size() && !pendingFilters[j].filter &&
             pendingFilters[j].emptiedAfter < recordsAdded) {
        slotSteps++;
        j++;
      }
      FilterEntry* next = j < pendingFilters.size() ? pendingFilters[j].filter.get() : nullptr;
      if (!next || next->blockStart != blockStart || next->blockLength != resultSize || SkipsOnePass(*next))
        break;
      machine.SetFilterMemory(0, result, resultSize);
      RunPending(machine, *next, stream.writtenSize);
      result = next->program.resultData;
      resultSize = next->program.resultSize;
      i = j;
      EmptySlot(i);
    }

    stream.WriteFilterResult(result, resultSize);
    border = (blockStart + blockLength) & kWindowMask;
    free = (stream.decodePos - border) & kWindowMask;
  }
  skipsClearedBefore = recordedBefore;
  if (PendingHoles() > 2 * pendingCount + 16) ClosePendingList();
  stream.WriteWindowArea(border, stream.decodePos);
  stream.flushPos = stream.decodePos;
}

}  // namespace vx
