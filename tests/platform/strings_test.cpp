// UTF-8 and UTF-16 conversions, code pages, double-byte walks, NameList.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/strings.h"

namespace vx {
namespace {

std::u16string Utf8ToWideString(const std::string& bytes, int size) {
  wchar out[64];
  // Filling the buffer with 0xAA bytes makes every unused unit 0xAAAA, never zero, so the returned
  // string ends only where Utf8ToWide put its own terminator; `size` is the room Utf8ToWide may
  // use, counted in units, while the buffer always holds 64.
  std::memset(out, 0xAA, sizeof out);
  Utf8ToWide(bytes.c_str(), out, size);
  return std::u16string(out);
}

// A failure cuts the output at the bad byte and keeps what came before it. For example, U+1F600
// ("\xF0\x9F\x98\x80") becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, high 0xD800 + (0xF600
// >> 10) = 0xD83D, low 0xDC00 + (0xF600 & 0x3FF) = 0xDE00. With size 3 both units and the
// terminator fit; with size 2 the pair is dropped whole.
TEST(Utf8ToWideTest, Cases) {
  struct Case {
    std::string input;
    int size;
    std::u16string expected;
  } cases[] = {
      {"\xE2\x82\xAC", 64, u"\u20AC"},
      {"\xF0\x9F\x98\x80", 64, {0xD83D, 0xDE00}},
      {"\x41\x80\x42", 64, u"A"},            // stray continuation byte ends the name
      {"abc", 2, u"a"},                      // room for one character and the terminator
      {"\xF0\x9F\x98\x80", 2, u""},          // a pair needs two units besides the terminator
      {"\xF0\x9F\x98\x80", 3, {0xD83D, 0xDE00}},
      {"x\xF0\x9F\x98\x80", 3, u"x"},
      {"\xC3\xA9t\xC3\xA9", 64, u"\u00E9t\u00E9"},
      {"a\xC3", 64, u"a"},                   // cut sequence at the end
      {"a\xE2\x82z", 64, u"a"},              // continuation byte missing
      {"a\xF8\x80\x80\x80\x80", 64, u"a"},   // 0xF8 and above
      {"\xF4\x90\x80\x80", 64, u""},         // above U+10FFFF
      {"\xC0\xAF", 64, u"/"},                // overlong forms are taken as they come
      {"", 64, u""},
  };
  // Printing the input marks which case failed, since the table is run in one loop.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWideString(c.input, c.size), c.expected) << c.input;
}

TEST(Utf8ToWideTest, WideToUtf8RoundTrip) {
  const std::u16string text = u"plain \u00FC\u20AC \U0001F600 end";
  char utf8[128];
  WideToUtf8(text.c_str(), utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "plain \xC3\xBC\xE2\x82\xAC \xF0\x9F\x98\x80 end");
  EXPECT_EQ(Utf8ToWideString(utf8, 64), text);
  // A character that does not fit is left out whole.
  WideToUtf8(u"ab\u20AC", utf8, 5);
  // "ab" takes 2 bytes, and the euro sign needs 3 more plus the terminator, so 6 bytes are needed
  // and only 5 are given; the output keeps "ab" and no partial sequence.
  EXPECT_STREQ(utf8, "ab");
}

// Each unit is written low byte first: 'A' 0x0041 gives 41 00, 0x20AC gives AC 20, then the zero
// unit gives 00 00. The 0xEE bytes after that stay untouched, although the count of 5 units would
// allow 10 bytes.
TEST(LeBytesTest, RoundTripStopsAfterTerminator) {
  const wchar text[] = u"A\u20AC";
  uint8_t bytes[10];
  std::memset(bytes, 0xEE, sizeof bytes);
  WideToLeBytes(text, bytes, 5);
  const uint8_t expected[] = {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
  wchar back[5] = {9, 9, 9, 9, 9};
  LeBytesToWide(bytes, back, 5);
  EXPECT_EQ(std::u16string(back), u"A\u20AC");
  // The sentinel 9 in back[3] shows that LeBytesToWide stops after the zero unit instead of
  // filling all 5 units.
  EXPECT_EQ(back[3], 9);  // stops after the zero unit
}

// This depends on the system's ANSI code page holding é, ü and ß, as the comment below states.
TEST(CodePageTest, AnsiWideRoundTrip) {
  // Characters that every usual ANSI code page holds.
  const wchar wide[] = u"Caf\u00E9 \u00FC\u00DF";
  char ansi[64];
  ASSERT_TRUE(WideToAnsi(wide, ansi, sizeof ansi));
  wchar back[64];
  ASSERT_TRUE(AnsiToWide(ansi, back, 64));
  EXPECT_EQ(std::u16string(back), std::u16string(wide));
  char tiny[3];
  EXPECT_FALSE(WideToAnsi(wide, tiny, sizeof tiny));  // the whole name must fit
  wchar tinyWide[3];
  // "abcdef" needs 7 units with its terminator, and only 3 are given.
  EXPECT_FALSE(AnsiToWide("abcdef", tinyWide, 3));
}

TEST(CodePageTest, OemNameTurnsIntoTheRightCharacters) {
  // CP437 bytes: u-umlaut, e-acute, cent, sharp s, n-tilde, pound.
  const char oem[] = "\x81" "ber \x82t\x9B \xE1\xA4\x9C.txt";
  // The name goes OEM, then ANSI, then wide, then UTF-8, so the expected text names characters
  // rather than ANSI bytes.
  char ansi[kNameSize];
  ConvertOemToAnsi(oem, ansi);
  wchar wide[kNameSize];
  ASSERT_TRUE(AnsiToWide(ansi, wide, kNameSize));
  char utf8[kNameSize];
  WideToUtf8(wide, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "\xC3\xBC" "ber \xC3\xA9t\xC2\xA2 \xC3\x9F\xC3\xB1\xC2\xA3.txt");
  EXPECT_STREQ(OemToAnsiShared(oem), ansi);
  // In place, and back again.
  char buffer[kNameSize];
  // Passing the same buffer as source and destination checks in-place conversion, and the trip
  // back to OEM must give the original six bytes again.
  std::strcpy(buffer, oem);
  ConvertOemToAnsi(buffer, buffer);
  EXPECT_STREQ(buffer, ansi);
  ConvertAnsiToOem(buffer, buffer);
  EXPECT_STREQ(buffer, oem);
}

TEST(CodePageTest, UpperCase) {
  EXPECT_EQ(OemUpperChar('c'), 'C');
  EXPECT_EQ(OemUpperChar('Z'), 'Z');
  EXPECT_EQ(OemUpperChar('1'), '1');
  EXPECT_EQ(AnsiUpperChar('q'), 'Q');
  EXPECT_EQ(AnsiUpperChar('_'), '_');
}

// The fixture marks 0x81..0x9F and 0xE0..0xFC as lead bytes. TearDown rebuilds the table with
// InitDbcsTable so that later tests, such as DbcsDefaultTest, do not step with this one.
class DbcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbcsTable table;
    table.isDbcs = true;
    for (int c = 0x81; c <= 0x9F; ++c) table.lead[c] = true;
    for (int c = 0xE0; c <= 0xFC; ++c) table.lead[c] = true;
    OverrideDbcsTable(table);
  }
  void TearDown() override { InitDbcsTable(); }
};

TEST_F(DbcsTest, TrailByteIsNotASeparator) {
  // The last character is the two-byte character 0x95 0x5C.
  const char name[] = "dir\\\x95\x5C";
  const char* last = FindLastCharDbcs(name, '\\');
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, name + 3);
  EXPECT_EQ(FindCharDbcs("\x95\x5C", '\\'), nullptr);
  EXPECT_EQ(NextChar(name + 4), name + 6);
  EXPECT_EQ(NextChar(name), name + 1);
  EXPECT_TRUE(IsLeadByte(0x95));
  EXPECT_FALSE(IsLeadByte('a'));
}

TEST(DbcsDefaultTest, SingleByteStepping) {
  // With the table InitDbcsTable sets up, this test expects 0x95 to be an ordinary byte, so the
  // backslash right after it, at index 2, counts.
  const char s[] = "a\x95\\b";
  EXPECT_EQ(FindLastCharDbcs(s, '\\'), s + 2);
  EXPECT_EQ(FindCharDbcs(s, 'x'), nullptr);
}

TEST(PlainStringTest, CopyFormatParse) {
  char dest[6];
  // A size of 6 leaves 5 characters and the terminator. FormatText caps its output at 1023
  // characters and returns that length, even though the buffer holds 1100 and the text would be
  // 2001. ParseDecimal stops at the first non-digit and takes no sign, so "-5" gives 0.
  CopyString(dest, "abcdefgh", sizeof dest);
  EXPECT_STREQ(dest, "abcde");
  std::string longArg(2000, 'x');
  char line[1100];
  EXPECT_EQ(FormatText(line, "%s!", longArg.c_str()), 1023);
  EXPECT_EQ(std::strlen(line), 1023u);
  EXPECT_EQ(ParseDecimal("0123x4"), 123);
  EXPECT_EQ(ParseDecimal("-5"), 0);
  EXPECT_EQ(ParseDecimalWide(u"987;"), 987);
}

TEST(PlainStringTest, WideTwins) {
  wchar buffer[16] = {};
  WideCopy(buffer, u"ab");
  WideAppend(buffer, u"cb");
  EXPECT_EQ(std::u16string(buffer), u"abcb");
  EXPECT_EQ(WideLength(buffer), 4u);
  EXPECT_EQ(WideFind(buffer, u'b'), buffer + 1);
  EXPECT_EQ(WideFindLast(buffer, u'b'), buffer + 3);
  EXPECT_EQ(WideFind(buffer, u'z'), nullptr);
  EXPECT_EQ(WideCompare(buffer, u"abcb"), 0);
  EXPECT_EQ(WideCompare(buffer, u"abc"), -1);
  wchar copy[8];
  for (wchar& c : copy) c = u'#';
  // WideCopyN copies "xy" and its terminator and then stops, so it does not pad the rest of the 8
  // units.
  WideCopyN(copy, u"xy", 8);
  EXPECT_EQ(copy[2], 0);
  EXPECT_EQ(copy[3], u'#');  // stops after the terminator
}

TEST(NameListTest, WideFormsStayWithTheirNames) {
  NameList list;
  const char* name;
  const wchar* wide;
  // On an empty list NextName fails and also sets the name to null.
  EXPECT_FALSE(list.NextName(&name, &wide));
  EXPECT_EQ(name, nullptr);

  list.AddName("one", nullptr);
  list.AddName("two", u"TWO");
  // An empty wide form is stored as no wide form, so "three" comes back with a null wide pointer.
  // The two passes show that Rewind starts the walk again from "one".
  list.AddName("three", u"");
  list.AddName("four", u"FOUR");
  EXPECT_EQ(list.Count(), 4u);
  struct Expected {
    const char* name;
    const char16_t* wide;
  } expected[] = {{"one", nullptr}, {"two", u"TWO"}, {"three", nullptr}, {"four", u"FOUR"}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const Expected& e : expected) {
      ASSERT_TRUE(list.NextName(&name, &wide));
      EXPECT_STREQ(name, e.name);
      if (e.wide) {
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide), e.wide);
      } else {
        EXPECT_EQ(wide, nullptr) << e.name;
      }
    }
    EXPECT_FALSE(list.NextName(&name, &wide));
    list.Rewind();
  }
  char dest[4];
  wchar wideDest[4];
  // One size, 4, is passed for both buffers, and "one" and u"TWO" each need exactly four places
  // with their terminators. Without a wide form, the wide buffer gets just a zero unit.
  ASSERT_TRUE(list.NextNameCopy(dest, wideDest, sizeof dest));
  EXPECT_STREQ(dest, "one");
  EXPECT_EQ(wideDest[0], 0);
  ASSERT_TRUE(list.NextNameCopy(dest, wideDest, sizeof dest));
  EXPECT_EQ(std::u16string(wideDest), u"TWO");
  // After Clear the count is 0, and the walk finds nothing even though it had stopped partway
  // through.
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.NextName(&name, &wide));
}

}  // namespace
}  // namespace vx
