// Canonical Huffman tables of the packed stream (codes of at most 15 bits).
//
// A table keeps the canonical description (limits, starts, symbols) and a
// direct lookup for the first kFastBits bits of the look-ahead, so that the
// common short codes decode with one load. Codes longer than kFastBits, and
// every corner of a corrupt code (over-subscribed lengths capped at 0xFFFF,
// unfilled slots, indices past the alphabet), go through the canonical walk,
// whose results the lookup reproduces exactly for the short codes.
#pragma once
#include <cstdint>

#include "decode/bit_reader.h"

namespace vx {

class HuffTable {
 public:
  static constexpr int kMaxSymbols = 299;
  static constexpr int kFastBits = 10;

  // Fills the table from `count` code lengths (each taken modulo 16; 0 means
  // the symbol does not occur). count <= kMaxSymbols.
  void Build(const uint8_t* lengths, uint32_t count);

  // Decodes from a 16-bit look-ahead; returns the symbol and sets `length`
  // to the number of bits the code takes.
  uint32_t Decode(uint32_t peek16, uint32_t& length) const {
    const uint32_t b = peek16 & 0xFFFE;
    const uint16_t e = fast[b >> (16 - kFastBits)];
    if (e >> 12) [[likely]] {
      length = e >> 12;
      return e & 0x0FFF;
    }
    return DecodeLong(b, length);
  }

  // DecodeSymbol: consumes one code from the reader.
  uint32_t DecodeSymbol(BitReader& reader) const {
    uint32_t length;
    uint32_t s = Decode(reader.PeekBits16(), length);
    reader.SkipBits(int(length));
    return s;
  }

  uint32_t symbolCount = 0;
  uint32_t limits[16] = {};
  uint32_t starts[16] = {};
  uint16_t symbols[kMaxSymbols] = {};

 private:
  // The canonical walk for codes longer than kFastBits.
  uint32_t DecodeLong(uint32_t b, uint32_t& length) const;

  // Lookup by the top kFastBits bits of the look-ahead. Each entry packs
  //   bits 0..11  the decoded symbol,
  //   bits 12..15 the code length 1..kFastBits,
  // or is 0 when the code is longer and the canonical walk decides.
  uint16_t fast[1 << kFastBits] = {};
};

static_assert(HuffTable::kMaxSymbols < (1 << 12), "symbols must fit the 12 symbol bits of a lookup entry");
static_assert(HuffTable::kFastBits < 16, "code lengths must fit the 4 length bits of a lookup entry");

}  // namespace vx
