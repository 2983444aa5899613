// The two header sub-formats decoded without a file: packed Unicode names
// and the extended time field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/format.h"
#include "pack/archive_writer.h"

namespace vx {
namespace {

std::u16string Decode(const std::vector<uint8_t>& e, const char* oem) {
  char name[kNameSize] = {};
  std::strcpy(name, oem);
  wchar out[kNameSize];
  DecodePackedUnicode(e.data(), static_cast<int>(e.size()), name, out);
  return std::u16string(out);
}

TEST(PackedUnicode, EachItemKind) {
  // H = 0x04; flags 00 01 10 11: byte, byte+H, two bytes, run.
  const std::vector<uint8_t> e = {0x04, 0x1B, 'a', 0x10, 0x34, 0x12, 0x00};
  // Run of 0+2 characters copied from the OEM name at j = 3, 4.
  EXPECT_EQ(Decode(e, "xyzQR"), (std::u16string{u'a', 0x0410, 0x1234, u'Q', u'R'}));
}

TEST(PackedUnicode, RunWithAddendUsesHighByte) {
  // Kind 3 with C = 0x85, D = 1: seven characters, OEM byte + 1 with high byte H.
  const std::vector<uint8_t> e = {0x04, 0xC0, 0x85, 0x01};
  const std::u16string got = Decode(e, "abcdefgh");
  ASSERT_EQ(got.size(), 7u);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(got[j], 0x0400 + 'a' + j + 1) << j;
}

TEST(PackedUnicode, TruncatedFieldsStopTheName) {
  // A two-byte item with only one byte left, and a run missing its D.
  EXPECT_EQ(Decode({0x00, 0x80, 0x41}, "A"), u"");
  EXPECT_EQ(Decode({0x00, 0x30, 'x', 0x85}, "ab"), u"x");
  EXPECT_EQ(Decode({}, "ab"), u"");
}

TEST(PackedUnicode, OutputNeverExceedsTheBuffer) {
  // Long runs would produce far more than 1024 characters.
  std::vector<uint8_t> e = {0x00};
  for (int i = 0; i < 200; ++i) {
    e.push_back(0xFF);  // four runs per flag byte
    for (int k = 0; k < 4; ++k) e.push_back(0x7F);
  }
  char name[kNameSize];
  std::memset(name, 'n', sizeof name);
  name[kNameSize - 1] = 0;
  wchar out[kNameSize + 8];
  for (wchar& w : out) w = 0xBEEF;
  DecodePackedUnicode(e.data(), static_cast<int>(e.size()), name, out);
  EXPECT_EQ(out[kNameSize - 1], 0);
  EXPECT_EQ(out[kNameSize], 0xBEEF);
}

struct TimeCase {
  std::vector<uint8_t> field;
  int second, remainder;
  int used;
};

TEST(ExtendedTime, GroupsAndRemainders) {
  const uint32_t dos = (40u << 25) | (3u << 21) | (9u << 16) | (10u << 11) | (20u << 5) | 15u;  // 30 s
  const TimeCase cases[] = {
      {{0x00, 0xC0}, 31, 0, 2},                     // add one second, no bytes
      {{0x00, 0x90, 0x7F}, 30, 0x7F0000, 3},        // one byte: bits 16..23
      {{0x00, 0xA0, 0x34, 0x12}, 30, 0x123400, 4},  // two bytes: bits 8..23
      {{0x00, 0xF0, 0x56, 0x34, 0x12}, 31, 0x123456, 5},
  };
  for (const TimeCase& c : cases) {
    TimeStamp m, cr, ac, ar;
    TimeStamp* times[4] = {&m, &cr, &ac, &ar};
    EXPECT_EQ(ParseExtendedTime(c.field.data(), static_cast<int>(c.field.size()), dos, times), c.used);
    EXPECT_EQ(m.year, 2020);
    EXPECT_EQ(m.second, c.second);
    EXPECT_EQ(m.remainder, c.remainder);
    EXPECT_EQ(cr.year, 0);
  }
}

TEST(ExtendedTime, OtherTimesBringTheirDosTime) {
  // Creation time present with its own DOS value, one remainder byte.
  std::vector<uint8_t> field = {0x90, 0x00};  // X = 0x0090: group of time 2 (access) = 9
  const uint32_t dos2 = (30u << 25) | (1u << 21) | (2u << 16);
  for (int i = 0; i < 4; ++i) field.push_back(static_cast<uint8_t>(dos2 >> (8 * i)));
  field.push_back(0x11);
  TimeStamp m, cr, ac, ar;
  TimeStamp* times[4] = {&m, &cr, &ac, &ar};
  EXPECT_EQ(ParseExtendedTime(field.data(), static_cast<int>(field.size()), 0, times), 7);
  EXPECT_EQ(m.year, 0);
  EXPECT_EQ(ac.year, 2010);
  EXPECT_EQ(ac.remainder, 0x110000);
  // Cut short: the DOS value is incomplete.
  EXPECT_EQ(ParseExtendedTime(field.data(), 4, 0, times), -1);
}

TEST(ExtendedTime, WriterFieldReadsBack) {
  for (int rem : {0, 1, 0x100, 0x10000, 9999999, 0x120000}) {
    for (int second : {10, 11}) {
      TimeStamp t;
      t.year = 2023, t.month = 7, t.day = 14, t.hour = 8, t.minute = 9, t.second = second;
      t.remainder = rem;
      EntryHeader h;
      SetEntryTime(h, t);
      TimeStamp m, cr, ac, ar;
      TimeStamp* times[4] = {&m, &cr, &ac, &ar};
      ASSERT_EQ(ParseExtendedTime(h.extTime.data(), static_cast<int>(h.extTime.size()), h.dosModTime, times),
                static_cast<int>(h.extTime.size()));
      EXPECT_EQ(m.second, second);
      EXPECT_EQ(m.remainder, rem);
      EXPECT_EQ(m.minute, 9);
    }
  }
}

TEST(Marker, NotStoredWholeInThisProgram) {
  uint8_t m[kMarkerSize];
  image::Reveal(image::kArchiveMarker, m);
  EXPECT_EQ(m[0], 'T');
  EXPECT_EQ(m[3], '!');
  EXPECT_EQ(m[6], 0);
  EXPECT_TRUE(image::IsArchiveMarker(m));
  m[5] ^= 1;
  EXPECT_FALSE(image::IsArchiveMarker(m));
}

}  // namespace
}  // namespace vx
