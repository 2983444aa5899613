// CRC-32: the check value, every form against a bit-at-a-time reference,
// splits and alignments, and the lazy table set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/crc32.h"
#include "platform/crc32_table.h"

namespace vx {
namespace {

// The definition one bit at a time, without any table.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> RandomBytesSeeded(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

using CrcForm = uint32_t (*)(uint32_t, const void*, size_t);
struct NamedForm {
  const char* name;
  CrcForm form;
};
// CrcUpdate is the folding form where the processor has it (CrcHasFolding)
// and Portable otherwise; the lengths below reach the folding path.
const NamedForm kForms[] = {{"CrcUpdate", CrcUpdate},
                            {"Bytewise", CrcUpdateBytewise},
                            {"Portable", CrcUpdatePortable}};

TEST(Crc32, CheckValueOfDigits) {
  for (const NamedForm& f : kForms) {
    EXPECT_EQ(~f.form(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u) << f.name;
  }
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, TableMatchesDefinition) {
  CrcInitTable();
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  for (uint32_t i = 0; i < 256; i++) {
    uint8_t b = uint8_t(i);
    EXPECT_EQ(CrcTable[i], BitwiseCrc(0, &b, 1)) << i;
  }
}

TEST(Crc32, ZeroLengthKeepsRunningValue) {
  uint8_t byte = 0x5A;
  for (uint32_t value : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
    for (const NamedForm& f : kForms) EXPECT_EQ(f.form(value, &byte, 0), value) << f.name;
  }
}

// Every form, every start offset 0..15 and lengths around the boundaries of
// the 8-byte steps, the 64-byte folding lanes and the folding threshold, with
// start values other than the usual one.
TEST(Crc32, FormsAgreeWithDefinitionAtAnyAlignment) {
  const std::vector<uint8_t> data = RandomBytesSeeded(70000, 1);
  const size_t lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129,
                            255, 256, 257, 511, 1000, 4099, 65536 + 5};
  const uint32_t starts[] = {0xFFFFFFFFu, 0u, 0xDEADBEEFu};
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t n : lengths) {
      for (uint32_t start : starts) {
        uint32_t want = BitwiseCrc(start, data.data() + offset, n);
        for (const NamedForm& f : kForms)
          ASSERT_EQ(f.form(start, data.data() + offset, n), want)
              << f.name << " offset " << offset << " length " << n << " start " << start;
      }
    }
  }
}

// Splitting a buffer at any points and passing the running value along
// gives the one-shot result.
TEST(Crc32, SplitUpdatesEqualOneShot) {
  const std::vector<uint8_t> data = RandomBytesSeeded(20000, 2);
  const uint32_t whole = BitwiseCrc(0xFFFFFFFFu, data.data(), data.size());
  const std::vector<std::vector<size_t>> splits = {
      {1},          {7, 1, 9},          {63, 64, 65},        {256, 257},
      {3, 300, 13}, {10000, 1, 1, 1},   {8, 8, 8, 8, 8, 8},  {4095, 4097},
      {0, 0, 500}, {19999}};
  for (const auto& pieces : splits) {
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    for (size_t piece : pieces) {
      crc = CrcUpdate(crc, data.data() + at, piece);
      at += piece;
    }
    crc = CrcUpdate(crc, data.data() + at, data.size() - at);
    EXPECT_EQ(crc, whole) << "first piece " << pieces[0];
  }
  // Random splits as well, with the seed in the message for reproduction.
  for (uint32_t seed = 1; seed <= 20; seed++) {
    std::mt19937 rng(seed);
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < data.size()) {
      size_t piece = std::min<size_t>(data.size() - at, rng() % 3000);
      crc = CrcUpdate(crc, data.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(crc, whole) << "seed " << seed;
  }
}

// An update with the table still empty (entry 1 zero) fills it first. The
// table is read-only to everyone else; the test empties it the way a process
// that never called CrcInitTable would have it.
TEST(Crc32, UpdateFillsEmptyTable) {
  uint32_t* table = const_cast<uint32_t*>(CrcTable);
  std::memset(table, 0, sizeof(CrcTable));
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  std::memset(table, 0, sizeof(CrcTable));
  const std::vector<uint8_t> data = RandomBytesSeeded(5000, 3);
  EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, data.data(), data.size()),
            BitwiseCrc(0xFFFFFFFFu, data.data(), data.size()));
}

}  // namespace
}  // namespace vx
