// Writes packed LZ streams token by token, with table sets whose code
// lengths the test chooses outright: any shape a writer may send (flat,
// skewed to 15-bit codes, one symbol, unused symbols, incomplete codes),
// coded plainly or against the previous set, with or without runs.
//
// The writer mirrors what the decoder keeps between tokens (recent
// distances, latest match, low-distance repeats, the previous table set)
// and models the output in a window of the decoder's size, so a test knows
// what a stream must decode to. Copies go byte by byte through the zeroed
// window, as the format defines them. A stream may span several entries:
// TakeEntry hands out one entry's bytes and keeps all state for the next,
// solid one.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/bit_writer.h"

namespace vx {

// Canonical codes for code lengths (taken modulo 16, 0: no code), as the
// decoder's tables assign them: shorter codes first, by symbol within a length.
inline void CanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
  uint32_t perLength[16] = {};
  for (uint32_t i = 0; i < count; i++) perLength[lengths[i] & 15]++;
  perLength[0] = 0;
  uint32_t next[16] = {};
  for (uint32_t len = 1, code = 0; len < 16; len++) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (uint32_t i = 0; i < count; i++)
    codes[i] = (lengths[i] & 15) ? next[lengths[i] & 15]++ : 0;
}

// Whether the lengths form a prefix code (complete or not).
inline bool IsPrefixCode(const uint8_t* lengths, uint32_t count) {
  uint64_t space = 0;
  for (uint32_t i = 0; i < count; i++)
    if (lengths[i] & 15) space += uint64_t(1) << (15 - (lengths[i] & 15));
  return space <= (uint64_t(1) << 15);
}

// Offsets of the four alphabets inside a table set.
constexpr uint32_t kMainAt = 0;
constexpr uint32_t kDistAt = kMainSymbols;
constexpr uint32_t kLowAt = kDistAt + kDistSymbols;
constexpr uint32_t kRepAt = kLowAt + kLowDistSymbols;

class LzStreamWriter {
 public:
  LzStreamWriter() : window_(kWindowSize, 0) {}

  // One code of the table-set coding: code-length symbol 0..19 and its extra bits.
  struct LengthCode {
    uint8_t symbol;
    uint8_t extraBits;
    uint8_t extra;
  };
  // The coding of `lengths` against the previous set (delta) or plainly.
  // Runs of three or more equal lengths use symbols 16..19; with `rng` each
  // run is taken or not, and cut short, at random.
  std::vector<LengthCode> CodeTableSet(const uint8_t* lengths, bool delta, std::mt19937* rng = nullptr) const {
    std::vector<LengthCode> codes;
    for (uint32_t i = 0; i < kTableSetSize;) {
      uint32_t n = 1;
      const bool zero = lengths[i] == 0;
      const bool repeat = i > 0 && lengths[i] == lengths[i - 1];
      if (zero || repeat) {
        const uint8_t ref = zero ? 0 : lengths[i - 1];
        while (i + n < kTableSetSize && lengths[i + n] == ref && n < 138) n++;
        if (rng && n >= 3 && (*rng)() % 4 == 0) n = 3 + (*rng)() % (n - 2);
      }
      if (n >= 3 && (!rng || (*rng)() % 8 != 0)) {
        const uint8_t base = zero ? 18 : 16;
        codes.push_back(n <= 10 ? LengthCode{base, 3, uint8_t(n - 3)} : LengthCode{uint8_t(base + 1), 7, uint8_t(n - 11)});
        i += n;
        continue;
      }
      codes.push_back(LengthCode{uint8_t((lengths[i] - (delta ? prev_[i] : 0)) & 15), 0, 0});
      i++;
    }
    return codes;
  }

  // A table set (byte aligned): the 404 lengths, coded as `codes` (from
  // CodeTableSet) with the code-length code `codeLengths` (20 lengths that
  // give a code to every symbol of `codes`; null: all 5 bits). The caller
  // ends the block before, if one is open (NewTables).
  void TableSet(const uint8_t* lengths, bool delta, const std::vector<LengthCode>& codes,
                const uint8_t* codeLengths = nullptr) {
    static constexpr uint8_t kFlat[kCodeLenSymbols] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    if (!codeLengths) codeLengths = kFlat;
    w_.AlignToByte();
    w_.PutBits(0, 1);
    w_.PutBits(delta ? 1 : 0, 1);
    for (uint32_t k = 0; k < kCodeLenSymbols;) {
      uint32_t zeros = 0;
      while (k + zeros < kCodeLenSymbols && codeLengths[k + zeros] == 0 && zeros < 17) zeros++;
      if (zeros >= 3) {
        w_.PutBits(15, 4);
        w_.PutBits(zeros - 2, 4);
        k += zeros;
      } else if (codeLengths[k] == 15) {
        w_.PutBits(15, 4);
        w_.PutBits(0, 4);
        k++;
      } else {
        w_.PutBits(codeLengths[k++], 4);
      }
    }
    uint32_t clCodes[kCodeLenSymbols];
    CanonicalCodes(codeLengths, kCodeLenSymbols, clCodes);
    for (const LengthCode& c : codes) {
      w_.PutBits(clCodes[c.symbol], codeLengths[c.symbol]);
      w_.PutBits(c.extra, c.extraBits);
    }
    std::copy(lengths, lengths + kTableSetSize, prev_);
    std::copy(lengths, lengths + kTableSetSize, lengths_);
    CanonicalCodes(lengths_ + kMainAt, kMainSymbols, codes_ + kMainAt);
    CanonicalCodes(lengths_ + kDistAt, kDistSymbols, codes_ + kDistAt);
    CanonicalCodes(lengths_ + kLowAt, kLowDistSymbols, codes_ + kLowAt);
    CanonicalCodes(lengths_ + kRepAt, kRepLenSymbols, codes_ + kRepAt);
    lowRepeats_ = 0;
    lastLow_ = 0;
  }
  void TableSet(const uint8_t* lengths, bool delta = false) { TableSet(lengths, delta, CodeTableSet(lengths, delta)); }

  const uint8_t* Lengths() const { return lengths_; }
  bool HasCode(uint32_t at) const { return lengths_[at] != 0; }

  // What the decoder forgets at a non-solid entry (the window stays).
  void NonSolidReset() {
    std::fill(prev_, prev_ + kTableSetSize, 0);
    std::fill(recent_, recent_ + 4, 0);
    latestDistance_ = latestLength_ = 0;
    pos_ = 0;
  }

  // ---- tokens (the symbols must have codes in the current set) ----
  // A main symbol's code alone, for tests that model its effect themselves.
  void Symbol(uint32_t s) { Code(kMainAt + s); }
  void Literal(uint8_t b) {
    Code(kMainAt + b);
    Put(b);
  }
  // Symbols 271..298: length slot, its extra bits, distance slot, the
  // distance bits (all of them for slots up to 9, the high ones above), and
  // for slots above 9 the low-distance symbol (0..16), which is written only
  // when no repeat of symbol 16 is running. Returns the match length.
  uint32_t PlainMatch(uint32_t lengthSlot, uint32_t lengthExtra, uint32_t distSlot, uint32_t distExtra,
                      uint32_t lowSymbol) {
    Code(kMainAt + 271 + lengthSlot);
    w_.PutBits(lengthExtra, kLengthBits[lengthSlot]);
    uint32_t length = kLengthBase[lengthSlot] + 3 + lengthExtra;
    Code(kDistAt + distSlot);
    uint32_t distance = kDistSlots.base[distSlot] + 1;
    const uint32_t b = kDistSlots.bits[distSlot];
    if (distSlot > 9) {
      if (b > 4) {
        w_.PutBits(distExtra, b - 4);
        distance += distExtra << 4;
      }
      if (lowRepeats_ > 0) {
        lowRepeats_--;
        distance += lastLow_;
      } else {
        Code(kLowAt + lowSymbol);
        if (lowSymbol == 16) {
          lowRepeats_ = 15;
          distance += lastLow_;
        } else {
          distance += lowSymbol;
          lastLow_ = lowSymbol;
        }
      }
    } else {
      w_.PutBits(distExtra, b);
      distance += distExtra;
    }
    if (distance >= 0x2000) length++;
    if (distance >= 0x40000) length++;
    Push(distance);
    latestLength_ = length;
    Copy(length, distance);
    return length;
  }
  // A plain match of this length and distance; with low-distance repeats
  // running, the distance's low bits must be the repeated value.
  void Match(uint32_t length, uint32_t distance) {
    uint32_t coded = length - (distance >= 0x2000) - (distance >= 0x40000) - 3;
    uint32_t ls = 0;
    while (ls + 1 < 28 && kLengthBase[ls + 1] <= coded) ls++;
    uint32_t d0 = distance - 1, slot = 0;
    while (slot + 1 < kDistSymbols && kDistSlots.base[slot + 1] <= d0) slot++;
    uint32_t rest = d0 - kDistSlots.base[slot];
    if (slot > 9)
      PlainMatch(ls, coded - kLengthBase[ls], slot, rest >> 4, rest & 15);
    else
      PlainMatch(ls, coded - kLengthBase[ls], slot, rest, 0);
  }
  // Symbols 259..262: recent distance k, repeat-length slot and its extra bits.
  uint32_t Repeat(uint32_t k, uint32_t slot, uint32_t extra) {
    Code(kMainAt + 259 + k);
    Code(kRepAt + slot);
    w_.PutBits(extra, kLengthBits[slot]);
    uint32_t distance = recent_[k];
    for (; k > 0; k--) recent_[k] = recent_[k - 1];
    recent_[0] = distance;
    uint32_t length = kLengthBase[slot] + 2 + extra;
    latestDistance_ = distance;
    latestLength_ = length;
    Copy(length, distance);
    return length;
  }
  // Symbols 263..270: two bytes at a short distance.
  void Short(uint32_t k, uint32_t extra) {
    Code(kMainAt + 263 + k);
    w_.PutBits(extra, kShortDistBits[k]);
    uint32_t distance = kShortDistBase[k] + 1 + extra;
    Push(distance);
    latestLength_ = 2;
    Copy(2, distance);
  }
  // Symbol 258: the latest match again (nothing before any match).
  void Latest() {
    Code(kMainAt + 258);
    if (latestLength_ != 0) Copy(latestLength_, latestDistance_);
  }
  // Symbol 257 and a filter record: its first byte (the length code in
  // bits 0..2 is set here) and body.
  void FilterRecord(uint8_t flags, const std::vector<uint8_t>& body) {
    Code(kMainAt + 257);
    const uint32_t size = uint32_t(body.size());
    const uint32_t code = size <= 6 ? size - 1 : (size <= 262 ? 6 : 7);
    w_.PutBits((flags & 0xF8) | code, 8);
    if (code == 6) w_.PutBits(size - 7, 8);
    if (code == 7) w_.PutBits(size, 16);
    for (uint8_t b : body) w_.PutBits(b, 8);
  }
  // Symbol 256 ending the entry; newTables: the next solid entry starts with a set.
  void EndOfEntry(bool newTables) {
    Code(kMainAt + 256);
    w_.PutBits(0, 1);
    w_.PutBits(newTables ? 1 : 0, 1);
  }
  // Symbol 256 announcing a table set (or a PPMd block) inside the entry.
  void NewTables() {
    Code(kMainAt + 256);
    w_.PutBits(1, 1);
  }
  // A PPMd block, byte aligned, that decodes to `data`: the bytes it codes
  // enter the model's window as well.
  void PpmBlock(const std::vector<uint8_t>& block) {
    w_.AlignToByte();
    out_.insert(out_.end(), block.begin(), block.end());
  }
  void PpmBytes(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; i++) Put(data[i]);
  }
  // A copy as PPMd blocks code them (no change to the recent distances).
  void PpmCopy(uint32_t length, uint32_t distance) { Copy(length, distance); }

  void Bits(uint32_t v, uint32_t n) { w_.PutBits(v, n); }
  // Position of the next bit within its byte (0..7).
  uint32_t BitPosition() const { return uint32_t(w_.BitCount() & 7); }
  // The recent distances as the decoder holds them.
  uint32_t Recent(int k) const { return recent_[k]; }
  uint32_t LowRepeats() const { return lowRepeats_; }
  uint32_t LastLow() const { return lastLow_; }

  // The packed bytes of the entry so far (padded to a byte) and what it
  // decodes to; the writer goes on with the next entry.
  std::vector<uint8_t> TakeEntry(std::vector<uint8_t>* expected = nullptr) {
    w_.Finish();
    std::vector<uint8_t> packed;
    packed.swap(out_);
    if (expected) *expected = std::move(output_);
    output_.clear();
    return packed;
  }

 private:
  void Code(uint32_t at) { w_.PutBits(codes_[at], lengths_[at]); }
  void Put(uint8_t b) {
    window_[pos_] = b;
    pos_ = (pos_ + 1) & kWindowMask;
    output_.push_back(b);
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t k = 0; k < length; k++) Put(window_[(pos_ - distance) & kWindowMask]);
  }
  void Push(uint32_t distance) {
    recent_[3] = recent_[2];
    recent_[2] = recent_[1];
    recent_[1] = recent_[0];
    recent_[0] = distance;
    latestDistance_ = distance;
  }

  std::vector<uint8_t> out_;
  BitWriter w_{out_};
  uint8_t prev_[kTableSetSize] = {};
  uint8_t lengths_[kTableSetSize] = {};
  uint32_t codes_[kTableSetSize] = {};
  uint32_t recent_[4] = {};
  uint32_t latestDistance_ = 0, latestLength_ = 0;
  uint32_t lowRepeats_ = 0, lastLow_ = 0;
  std::vector<uint8_t> window_;
  uint32_t pos_ = 0;
  std::vector<uint8_t> output_;
};

}  // namespace vx
