// Canonical Huffman codes for the encoder: code lengths limited to a maximum
// from symbol frequencies, and the codes the decoder's tables assign to them
// (shorter codes first, by symbol value within one length).
#pragma once
#include <cstdint>

namespace vx {

// Fills lengths[0..count) for the frequencies; unused symbols get 0. One used
// symbol gets length 1. No length exceeds maxLength (<= 15); count <= 512.
void BuildCodeLengths(const uint32_t* freqs, uint32_t count, uint32_t maxLength, uint8_t* lengths);

// Canonical codes for the lengths (right-aligned in `codes`).
void BuildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes);

// Bits needed to code the frequencies with the lengths.
uint64_t CodedBits(const uint32_t* freqs, const uint8_t* lengths, uint32_t count);

}  // namespace vx
