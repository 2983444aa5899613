/*
 * Finds the ranges of one entry that a standard filter would make more compressible, applies each
 * filter's forward transform to a copy of the entry, and builds the records that the LZ encoder
 * places in front of the transformed blocks. DetectFilterBlocks tries x86 executables first, then
 * 24-bit bitmaps, then wave files, then fixed-width records, and Split cuts the chosen range into
 * blocks below each filter's size limit. PrepareBlocks transforms the blocks and passes those that
 * succeed to MakeRecord. The numbering state of FilterEncoder carries over between the entries of
 * a solid stream and is cleared by Reset for entries that are not solid.
 */
#include "pack/filter_encoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decode/audio_predictor.h"
#include "decode/rgb_predictor.h"
#include "pack/bit_writer.h"
#include "pack/filter_programs.h"
#include "pack/vm_assembler.h"
#include "platform/byte_order.h"

namespace vx {

namespace {

constexpr uint32_t kCodeLimit = 0x3C000;  // filters 1..3 take blocks below this
constexpr uint32_t kDataLimit = 0x1E000;  // filters 4..7
// Smaller than kCodeLimit, so every block that Split cuts from an executable passes ForwardX86's
// length check.
constexpr uint32_t kX86Block = 0x38000;   // block size for executables


// What the decoder's x86 filter makes of a stored value at output position p.
uint32_t X86Decode(uint32_t a, uint32_t p) {
  // A negative value whose sum with p is not negative gains 2^24. For example, a = 0xFFFFFFF0 at p
  // = 0x20 gives 0x00FFFFF0.
  if (int32_t(a) < 0 && int32_t(a + p) >= 0) return a + 0x1000000;
  // A value in [0, 2^24) loses p. For example, a = 0x120 at p = 0x20 gives 0x100.
  if (int32_t(a) >= 0 && a < 0x1000000) return a - p;
  return a;
}

}  // namespace

// Works on a copy and writes it back only after the whole scan succeeds, so a false result leaves
// the block untouched.
bool ForwardX86(uint8_t* block, uint32_t length, uint32_t offset, bool jumpsToo) {
  // The decoder's program leaves blocks of this size as they are, so such a block cannot be
  // filtered.
  if (length >= kCodeLimit) return false;
  // Fewer than five bytes cannot hold an opcode with a full address, so nothing changes and the
  // block still counts as filtered.
  if (length < 5) return true;
  std::vector<uint8_t> out(block, block + length);
  // After a match the four address bytes are skipped, as the decoder skips them, so an E8 byte
  // inside an address is never taken for an opcode.
  for (uint32_t i = 0; i < length - 4;) {
    const uint8_t c = out[i];
    if (c != 0xE8 && !(jumpsToo && c == 0xE9)) {
      i++;
      continue;
    }
    const uint32_t x = LoadLe32(&out[i + 1]);
    const uint32_t p = i + 1 + offset;
    // The value the decoder turns back into x: absolute for targets near
    // the block, wrapped below zero for the last 2^24 - p, else as it is.
    const uint32_t candidates[3] = {x + p, x - 0x1000000, x};
    bool found = false;
    for (uint32_t a : candidates) {
      if (X86Decode(a, p) == x) {
        StoreLe32(&out[i + 1], a);
        found = true;
        break;
      }
    }
    // No candidate maps back to x, so the block cannot be represented and stays unfiltered.
    if (!found) return false;
    i += 5;
  }
  std::memcpy(block, out.data(), length);
  return true;
}

bool ForwardRgb(uint8_t* block, uint32_t length, uint32_t r0, uint32_t r1) {
  if (length >= kDataLimit) return false;
  // The decoder predicts from the row above in the same channel, which it
  // has then already written: the row width must be whole pixels.
  const uint32_t width = r0 - 3;
  // r0 below 6 would leave a width under one pixel. width % 3 keeps the row above in the same
  // channel.
  if (r0 < 6 || width % 3 != 0) return false;
  std::vector<uint8_t> d(block, block + length);
  // Removes the green correction first, because the decoder adds it back after its prediction:
  // green at i + 1 is subtracted from the bytes at i and i + 2, starting at r1.
  if (length > 2)
    for (uint32_t i = r1; i < length - 2; i += 3) {
      d[i] = uint8_t(d[i] - d[i + 1]);
      d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
    }
  uint32_t q = 0;
  // The output holds channel planes: every byte of channel 0, then of channel 1, then of channel
  // 2. prev and the row above are read from the original bytes d, which the decoder has already
  // rebuilt at that point.
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < length; i += 3) {
      const int32_t u = int32_t(i - width);
      const uint32_t predicted = u >= 3 ? PredictRgb(prev, d[uint32_t(u)], d[uint32_t(u) - 3]) : prev;
      // The decoder takes predicted minus the stored byte, so the stored byte is predicted - d[i].
      block[q++] = uint8_t(predicted - d[i]);
      prev = d[i];
    }
  }
  return true;
}

bool ForwardAudio(uint8_t* block, uint32_t length, uint32_t channels) {
  if (length >= kDataLimit || channels == 0 || int32_t(channels) < 0) return false;
  const std::vector<uint8_t> out(block, block + length);
  uint32_t q = 0;
  // A fresh predictor for each channel, and the output is written plane by plane. The check c <
  // length stops at the block's end when there are more channels than bytes.
  for (uint32_t c = 0; c < channels && c < length; c++) {
    AudioPredictor predictor;
    for (uint32_t i = c; i < length; i += channels) {
      const uint32_t predicted = predictor.Predict();
      const uint32_t r = out[i];
      const uint32_t x = (predicted - r) & 0xFF;
      block[q++] = uint8_t(x);
      predictor.Update(x, r);
    }
  }
  return true;
}

bool ForwardDelta(uint8_t* block, uint32_t length, uint32_t channels) {
  if (length >= kDataLimit || channels == 0 || int32_t(channels) < 0) return false;
  const std::vector<uint8_t> out(block, block + length);
  uint32_t q = 0;
  for (uint32_t c = 0; c < channels && c < length; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < length; i += channels) {
      // Stores prev - byte in each channel plane. For channel bytes 10 and 13 it stores 246 (0 -
      // 10) and 253 (10 - 13).
      block[q++] = uint8_t(prev - out[i]);
      prev = out[i];
    }
  }
  return true;
}

namespace {

// Splits [start, start + size) into blocks of at most `step` bytes.
void Split(std::vector<FilterBlock>& blocks, int filter, size_t start, size_t size, uint32_t step,
           uint32_t r0, uint32_t r1) {
  // For example, a size of 0x50000 with a step of 0x38000 gives blocks of 0x38000 and 0x18000
  // bytes.
  for (size_t pos = 0; pos < size; pos += step) {
    FilterBlock b;
    b.filter = filter;
    b.start = start + pos;
    b.length = uint32_t(size - pos < step ? size - pos : step);
    b.r0 = r0;
    b.r1 = r1;
    blocks.push_back(b);
  }
}

bool IsX86Executable(const uint8_t* d, size_t size) {
  // ELF with data byte 1 (little-endian); the machine field is at offset 18.
  if (size >= 20 && d[0] == 0x7F && d[1] == 'E' && d[2] == 'L' && d[3] == 'F' && d[5] == 1) {
    const uint32_t machine = LoadLe16(d + 18);
    return machine == 3 || machine == 62;  // i386, x86-64
  }
  // For PE, the offset of the "PE\0\0" signature is read at 0x3C, and the machine field follows
  // that signature.
  if (size >= 0x40 && d[0] == 'M' && d[1] == 'Z') {
    const uint32_t pe = LoadLe32(d + 0x3C);
    if (pe > size - 6 || size < 6) return false;
    if (d[pe] != 'P' || d[pe + 1] != 'E' || d[pe + 2] || d[pe + 3]) return false;
    const uint32_t machine = LoadLe16(d + pe + 4);
    return machine == 0x14C || machine == 0x8664;
  }
  return false;
}

// Calls and jumps whose 32-bit displacement looks near (top byte 00/FF).
bool NearJumpsCommon(const uint8_t* d, size_t size) {
  size_t calls = 0, jumps = 0;
  for (size_t i = 0; i + 5 <= size; i++) {
    if ((d[i] == 0xE8 || d[i] == 0xE9) && (d[i + 4] == 0 || d[i + 4] == 0xFF)) {
      (d[i] == 0xE8 ? calls : jumps)++;
    }
  }
  // Picks E8E9 when jumps are frequent relative to calls. For example, 100 calls and 40 jumps give
  // 120 > 100.
  return jumps * 3 > calls;
}

bool DetectBitmap(const uint8_t* d, size_t size, std::vector<FilterBlock>& blocks) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t pixels = LoadLe32(d + 10);
  const int32_t width = int32_t(LoadLe32(d + 18));
  int32_t height = int32_t(LoadLe32(d + 22));
  // Accepts one plane, 24 bits per pixel and no compression. A negative height (top-down rows)
  // counts by its size.
  if (LoadLe16(d + 26) != 1 || LoadLe16(d + 28) != 24 || LoadLe32(d + 30) != 0) return false;
  if (height < 0) height = -height;
  // Rows of 24-bit pixels carry no padding only when width * 3 is a multiple of 4, that is when
  // the width is a multiple of 4.
  if (width < 2 || width > 0x8000 || height < 1 || width % 4 != 0) return false;  // rows of whole pixels
  const uint32_t rowBytes = uint32_t(width) * 3;
  // Whole rows per block keep each block below kDataLimit. A width of 1024 gives 3072-byte rows
  // and 39 rows per block (119808 bytes).
  const uint32_t rowsPerBlock = (kDataLimit - 1) / rowBytes;
  if (rowsPerBlock < 2 || pixels >= size) return false;
  size_t rows = size_t(height);
  // Clamps the height to the rows actually present behind the pixel offset.
  if (rows > (size - pixels) / rowBytes) rows = (size - pixels) / rowBytes;
  if (rows < 2) return false;
  // r0 = rowBytes + 3, so ForwardRgb's width r0 - 3 is one row. r1 = 0 starts the green correction
  // at the first byte.
  Split(blocks, kFilterRgb, pixels, rows * rowBytes, rowsPerBlock * rowBytes, rowBytes + 3, 0);
  return true;
}

bool DetectWave(const uint8_t* d, size_t size, std::vector<FilterBlock>& blocks) {
  if (size < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return false;
  uint32_t frame = 0;
  size_t pos = 12;
  while (pos + 8 <= size) {
    const uint32_t chunk = LoadLe32(d + pos + 4);
    const size_t body = pos + 8;
    if (std::memcmp(d + pos, "fmt ", 4) == 0 && chunk >= 16 && body + 16 <= size) {
      const uint32_t format = LoadLe16(d + body), channels = LoadLe16(d + body + 2);
      const uint32_t bits = LoadLe16(d + body + 14);
      if (format != 1 || (bits != 8 && bits != 16) || channels == 0 || channels > 8) return false;
      // For example, 2 channels at 16 bits give a frame of 4 bytes, and each byte of a frame
      // becomes its own channel in ForwardAudio.
      frame = channels * bits / 8;
    } else if (std::memcmp(d + pos, "data", 4) == 0) {
      if (frame == 0) return false;
      size_t n = size - body < chunk ? size - body : chunk;
      // Trims the data to whole frames. Data below 4096 bytes is not filtered.
      n -= n % frame;
      if (n < 4096) return false;
      // The step is the largest multiple of the frame below kDataLimit, so every block starts on a
      // frame boundary.
      const uint32_t step = (kDataLimit - 1) / frame * frame;
      Split(blocks, kFilterAudio, body, n, step, frame, 0);
      return true;
    }
    if (chunk > size) return false;
    // Chunks of odd size are followed by a pad byte.
    pos = body + chunk + (chunk & 1);
  }
  return false;
}

// Order-0 entropy in bits per byte of a histogram over `total` bytes.
double Entropy(const uint32_t* counts, size_t total) {
  double h = 0;
  for (int i = 0; i < 256; i++)
    if (counts[i]) {
      const double p = double(counts[i]) / double(total);
      h -= p * std::log2(p);
    }
  return h;
}

// Fixed-width records: a column-wise byte delta that lowers the order-0
// entropy of a sample by a wide margin (LZ alone already handles repeats).
bool DetectRecords(const uint8_t* d, size_t size, std::vector<FilterBlock>& blocks) {
  if (size < 8192) return false;
  const size_t sample = size < 0x10000 ? size : 0x10000;
  uint32_t raw[256] = {};
  for (size_t i = 0; i < sample; i++) raw[d[i]]++;
  const double h0 = Entropy(raw, sample);
  double best = h0;
  uint32_t bestWidth = 0;
  for (uint32_t w : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
    uint32_t counts[256] = {};
    for (size_t i = w; i < sample; i++) counts[uint8_t(d[i] - d[i - w])]++;
    const double h = Entropy(counts, sample - w);
    if (h < best) {
      best = h;
      bestWidth = w;
    }
  }
  // The delta must cut the entropy to at most 60% and by at least 1.5 bits. With h0 = 6, best must
  // be 3.6 or less.
  if (bestWidth == 0 || best > 0.6 * h0 || h0 - best < 1.5) return false;
  // The step is a multiple of the width, so every block starts on column 0.
  Split(blocks, kFilterDelta, 0, size, (kDataLimit - 1) / bestWidth * bestWidth, bestWidth, 0);
  return true;
}

}  // namespace

std::vector<FilterBlock> DetectFilterBlocks(const uint8_t* data, size_t size) {
  std::vector<FilterBlock> blocks;
  if (IsX86Executable(data, size)) {
    const int filter = NearJumpsCommon(data, size) ? kFilterE8E9 : kFilterE8;
    Split(blocks, filter, 0, size, kX86Block, 0, 0);
  } else if (!DetectBitmap(data, size, blocks) && !DetectWave(data, size, blocks)) {
    DetectRecords(data, size, blocks);
  }
  return blocks;
}

void FilterEncoder::Reset() {
  // -1 marks a filter whose program has not been sent in this stream.
  for (int& n : numbers_) n = -1;
  lastLengths_.clear();
  defined_ = 0;
  lastNumber_ = 0;
}

LzFilterRecord FilterEncoder::MakeRecord(const FilterBlock& block) {
  LzFilterRecord r;
  BitWriter w(r.body);
  uint8_t flags = 0;
  int number = numbers_[block.filter];
  // The first use of a filter in the stream takes the next number and sends the filter's bytecode
  // with the record.
  const bool isNew = number < 0;
  if (isNew) {
    number = defined_++;
    numbers_[block.filter] = number;
    lastLengths_.push_back(0);
  }
  if (isNew || number != lastNumber_) {
    flags |= 0x80;
    // Flag 0x80 carries the number whenever it differs from the previous record's number.
    VmPutNumber(w, uint32_t(number) + 1);  // 0 would reset the decoder's filters
  }
  lastNumber_ = number;
  VmPutNumber(w, 0);  // the block starts at the record
  // Flag 0x20 sends the length only when it differs from the last length kept for this number. A
  // new number starts at 0, and blocks are never empty, so a new number always sends its length.
  if (block.length != lastLengths_[size_t(number)]) {
    flags |= 0x20;
    VmPutNumber(w, block.length);
    lastLengths_[size_t(number)] = block.length;
  }
  uint32_t mask = 0;
  // Flag 0x10 and a 7-bit register mask: RGB sets r0 and r1, while audio and delta set only r0.
  if (block.filter == kFilterRgb) mask = 3;
  if (block.filter == kFilterAudio || block.filter == kFilterDelta) mask = 1;
  if (mask) {
    flags |= 0x10;
    w.PutBits(mask, 7);
    if (mask & 1) VmPutNumber(w, block.r0);
    if (mask & 2) VmPutNumber(w, block.r1);
  }
  if (isNew) {
    std::vector<uint8_t> code;
    BuildStandardFilterBytecode(block.filter, code);
    VmPutNumber(w, uint32_t(code.size()));
    for (uint8_t b : code) w.PutBits(b, 8);
  }
  w.Finish();
  r.flags = flags;
  return r;
}

void FilterEncoder::PrepareBlocks(const uint8_t* data, size_t size, bool solid,
                                  const std::vector<FilterBlock>& blocks, std::vector<uint8_t>& transformed,
                                  std::vector<LzFilterRecord>& records) {
  // A non-solid entry starts with the decoder's programs forgotten.
  if (!solid) Reset();
  transformed.assign(data, data + size);
  records.clear();
  size_t covered = 0;
  for (const FilterBlock& b : blocks) {
    // Skips blocks that overlap an accepted block or come before one, blocks with an invalid
    // filter, empty blocks and blocks past the data's end.
    if (b.filter < 1 || b.filter > 7 || b.start < covered || b.length == 0 || b.start + b.length > size)
      continue;
    uint8_t* p = transformed.data() + b.start;
    bool ok = false;
    switch (b.filter) {
      case kFilterE8: ok = ForwardX86(p, b.length, uint32_t(b.start), false); break;
      case kFilterE8E9: ok = ForwardX86(p, b.length, uint32_t(b.start), true); break;
      case kFilterRgb: ok = ForwardRgb(p, b.length, b.r0, b.r1); break;
      case kFilterAudio: ok = ForwardAudio(p, b.length, b.r0); break;
      case kFilterDelta: ok = ForwardDelta(p, b.length, b.r0); break;
      default: break;  // no forward transform for 3 and 7 here
    }
    // Filter numbers with no case, and failed transforms, leave the bytes unfiltered and emit no
    // record.
    if (!ok) continue;
    LzFilterRecord r = MakeRecord(b);
    r.position = b.start;
    records.push_back(std::move(r));
    // Only accepted blocks advance `covered`.
    covered = b.start + b.length;
  }
}

void FilterEncoder::Prepare(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& transformed,
                            std::vector<LzFilterRecord>& records) {
  PrepareBlocks(data, size, solid, DetectFilterBlocks(data, size), transformed, records);
}

bool EncodeEntryWithFilters(LzEncoder& lz, FilterEncoder& filters, const uint8_t* data, size_t size,
                            bool solid, bool useFilters, std::vector<uint8_t>& out) {
  lz.BeginEntry(solid, out);
  bool ok;
  if (useFilters) {
    std::vector<uint8_t> transformed;
    std::vector<LzFilterRecord> records;
    filters.Prepare(data, size, solid, transformed, records);
    ok = lz.EncodeLz(transformed.data(), transformed.size(), records.data(), records.size());
  } else {
    // Even unfiltered, a non-solid entry must reset the numbering so that later filtered entries
    // match the decoder's state.
    if (!solid) filters.Reset();
    ok = lz.EncodeLz(data, size);
  }
  lz.EndEntry();
  return ok;
}

}  // namespace vx
