// Round trips of PPMd blocks: the packer's encoder against the decoder's
// model, through the LZ decoder's main loop as an archive entry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/ppm_encoder.h"
#include "tests/decode/lz_memory_io.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic text-like data: words from a small vocabulary with
// punctuation and line breaks, plus a few bytes above 0x7F.
Bytes MakeText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",    "model",  "context", "escape", "symbol", "order",   "memory", "range",  "coder",
      "archive", "entry", "block",   "window", "filter", "decoder", "of",     "and",    "a",
      "to",     "in",     "is",      "that",   "for",    "with",    "byte",   "table",  "stream",
      "\xc3\xa9t\xc3\xa9", "na\xc3\xafve", "int",  "return", "{",      "}",       "();",    "0x3F",
  };
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  Bytes out;
  out.reserve(size + 16);
  uint32_t x = seed * 2654435761u + 1;
  size_t column = 0;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % kCount];
    out.insert(out.end(), w, w + std::strlen(w));
    column += std::strlen(w);
    uint32_t r = (x >> 8) & 31;
    if (r < 6) {
      // An identifier or a number: many contexts for the low orders too.
      out.push_back('_');
      for (int k = 0; k < 5; k++) {
        x = x * 1103515245u + 12345u;
        out.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36]);
      }
    } else if (r == 6) {
      out.push_back('.');
    } else if (r == 7) {
      out.push_back(',');
    }
    if (column > 60 + (x & 15)) {
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(' ');
      column++;
    }
  }
  out.resize(size);
  return out;
}

// Text with a stretch of noise in the middle: the noise fills a small
// model's memory at every order.
Bytes MakeTextWithNoise(size_t size, uint32_t seed) {
  Bytes out = MakeText(size, seed);
  uint32_t x = seed;
  for (size_t i = size / 3; i < size / 2; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t(x >> 23);
  }
  return out;
}

Bytes Decode(LzDecoder& decoder, MemoryIo& io, const Bytes& packed, int64_t size, bool solid) {
  io.SetInput(packed);
  io.output.clear();
  decoder.outputLimit = size;
  decoder.DecodeMethod(29, solid);
  return io.output;
}

TEST(PpmRoundTrip, OrdersAndSmallMemory) {
  const Bytes text = MakeTextWithNoise(3 << 19, 7);
  for (int order : {2, 3, 6, 8, 16, 32, 64}) {
    SCOPED_TRACE(order);
    PpmEncoder encoder;
    Bytes packed;
    ASSERT_TRUE(EncodePpmEntry(encoder, text.data(), text.size(), {order, 1}, packed));
    EXPECT_LT(packed.size(), text.size() * 3 / 4);
    EXPECT_GT(encoder.MemoryRestarts(), 0u);
    MemoryIo io;
    LzDecoder decoder(&io);
    Bytes out = Decode(decoder, io, packed, int64_t(text.size()), false);
    EXPECT_EQ(decoder.ppm.Order(), PpmCodableOrder(order));
    EXPECT_EQ(decoder.ppm.MemoryRestarts(), encoder.MemoryRestarts());
    ASSERT_EQ(out.size(), text.size());
    EXPECT_TRUE(out == text);
  }
}

}  // namespace
}  // namespace vx
