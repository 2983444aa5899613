// Bytecode of the standard filters as the packer sends it. The decoder
// recognises a standard filter only by the length and CRC-32 of its
// bytecode, and then runs the filter natively; so every bytecode built here
// has exactly that length and CRC-32 (see VmAssembler::FinishFixed).
//
// Where a working program for the filter fits into the length, the bytecode
// is that program, written in the machine's own instructions: a decoder that
// interpreted it would compute what the native filter computes. The x86
// filters (1, 2), the Itanium filter (3) and the RGB predictor (4) are such
// programs. The audio predictor (5), the byte delta (6) and the text filter
// (7) do not fit their lengths in this form; their bytecode is an empty
// program (the block passes through unchanged when interpreted) whose static
// data makes the CRC match.
#pragma once
#include <cstdint>
#include <vector>

namespace vx {

enum StandardFilterId : int {
  kFilterE8 = 1,
  kFilterE8E9 = 2,
  kFilterItanium = 3,
  kFilterRgb = 4,
  kFilterAudio = 5,
  kFilterDelta = 6,
  kFilterText = 7,
};

// Fills `out` with the bytecode for standard filter 1..7; false for other
// numbers.
bool BuildStandardFilterBytecode(int number, std::vector<uint8_t>& out);

// True when the bytecode of `number` is a working program of the filter.
bool StandardFilterIsGenuine(int number);

}  // namespace vx
