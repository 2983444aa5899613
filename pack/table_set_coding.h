// The coding of an LZ block's table set: the kTableSetSize code lengths as
// symbols of the 20-symbol code-length code, after that code's own lengths.
// Symbols 0..15 give one length (plainly, or as its difference modulo 16
// from the previous set's length at that place), 16/17 repeat the length
// before 3..10 / 11..138 times, 18/19 give 3..10 / 11..138 zeros. A run may
// reach past the end of the set; the decoder stops at the end.
#pragma once
#include <cstdint>

#include "decode/lz_format.h"
#include "pack/bit_writer.h"

namespace vx {

struct TableSetCoding {
  struct Code {
    uint8_t sym;
    uint8_t extraBits;
    uint8_t extra;
  };
  Code codes[kTableSetSize];
  uint32_t count = 0;
  uint8_t clLengths[kCodeLenSymbols] = {};
  uint64_t bits = 0;  // what Write puts out
  bool delta = false;

  // Chooses the codes of the lengths `t`, coded against `prev` when
  // `useDelta`: first every run of 3 or more as a run code; then each of
  // `refinements` rounds takes the shortest coding under the code-length
  // code of the round before and builds that code anew from its counts.
  // The shortest of these is kept.
  void Build(const uint8_t* t, const uint8_t* prev, bool useDelta, int refinements);
  // The two flag bits (LZ block, delta), the code-length code and the codes.
  void Write(BitWriter& w) const;
};

}  // namespace vx
