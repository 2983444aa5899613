// The message table in a module file: finding it, decoding it, keys,
// translations, size records and the right-to-left decision.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/diskfile.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/sfx_image.h"
#include "tests/platform/temp_dir.h"

namespace vx {
namespace {

// Both markers are put together at run time so that this program holds
// neither as one run of bytes (a test below looks for them in it).
std::string TableMarker() { return std::string(2, '*') + "*messages" + std::string(3, '*'); }
std::string ArchiveMarker() {
  std::string m = "Tuk";
  m += '!';
  m += '\x1A';
  m += '\x07';
  m += '\0';
  return m;
}

std::string Key(const char* text, const char* context, char kind) {
  char key[16];
  MessageKey(key, text, context, kind);
  return key;
}

std::string Record(const char* text, const char* context, char kind, const std::string& translation) {
  return Key(text, context, kind) + "=\"" + translation + "\"\r\n";
}

class MessageTableTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeMessageTable(); }
  std::string Module(const std::string& name, size_t blockAt, const std::string& records,
                     bool archiveFirst = false) {
    std::string image = "MZ";
    while (image.size() < blockAt) image += static_cast<char>('a' + image.size() % 23);
    std::string archive = ArchiveMarker() + std::string(100, '\x01');
    if (archiveFirst) image += archive;
    image += TableMarker() + "\r\n" + records;
    image += '\0';
    image += "after the block";
    if (!archiveFirst) image += archive;
    std::string path = dir / name;
    EXPECT_TRUE(test::WriteWholeFile(path, image));
    return path;
  }
  test::TempDir dir;
};

TEST(MessageKeyTest, CrcOverKindContextAndText) {
  // The CRC-32 check value of the bytes "123456789", split three ways.
  EXPECT_EQ(Key("23456789", nullptr, '1'), "cbf43926");
  EXPECT_EQ(Key("6789", "2345", '1'), "cbf43926");
  EXPECT_EQ(Key("", "23456789", '1'), "cbf43926");
}

TEST_F(MessageTableTest, NoTableLeavesTextsAlone) {
  EXPECT_FALSE(LoadMessageTable((dir / "absent.exe").c_str()));
  EXPECT_EQ(Messages().text, nullptr);
  char out[32];
  TranslateText(out, sizeof out, "Close", nullptr, kKindString);
  EXPECT_STREQ(out, "Close");
  int x = 0, y = 0;
  EXPECT_FALSE(DialogScale("STARTDLG", &x, &y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  EXPECT_FALSE(DecideRightToLeft(false));
  EXPECT_TRUE(DecideRightToLeft(true));  // a module resource decides alone
  EXPECT_EQ(Messages().rtl, 1);
}

TEST_F(MessageTableTest, TranslationsAndRecords) {
  std::string records = Record("Extracting %s", nullptr, kKindString, "Entpacke %s") +
                        Record("", "STARTDLG", kKindDialog, "120*110") +
                        Record("", "LICENSEDLG", kKindDialog, "150") +
                        Record("LTR", "LTR", kKindDialog, "RTL") +
                        Record("Install", "STARTDLG", kKindDialog, "A\\nB \\\"q\\\" c\\\\d\\te") +
                        Key("Close", nullptr, kKindString) + "=\"Schlie\xC3\x9F" + "en\r\n\r\n" +
                        Record("Error", nullptr, kKindString, "Fehler");
  std::string path = Module("module.exe", 3000, records);
  ASSERT_TRUE(LoadMessageTable(path.c_str()));
  ASSERT_NE(Messages().text, nullptr);
  EXPECT_EQ(Messages().length, static_cast<int32_t>(std::strlen(Messages().text)));

  EXPECT_STREQ(LoadText(101), "Entpacke %s");
  EXPECT_STREQ(LoadText(126), "Fehler");
  EXPECT_STREQ(LoadText(100), "Select destination folder");  // no record
  // No closing quote: the text keeps the form feed that ends its record.
  EXPECT_STREQ(LoadText(125), "Schlie\xC3\x9F" "en\f");

  char out[64];
  TranslateText(out, sizeof out, "Install", "STARTDLG", kKindDialog);
  EXPECT_STREQ(out, "A\nB \"q\" c\\d\te");
  TranslateText(out, sizeof out, "Install", "LICENSEDLG", kKindDialog);  // other context
  EXPECT_STREQ(out, "Install");
  std::strcpy(out, "Error");
  TranslateText(out, sizeof out, out, nullptr, kKindString);  // same buffer
  EXPECT_STREQ(out, "Fehler");
  TranslateText(out, 4, "Error", nullptr, kKindString);  // cut to the buffer
  EXPECT_STREQ(out, "Feh");

  int x = 0, y = 0;
  EXPECT_TRUE(DialogScale("STARTDLG", &x, &y));
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 110);
  EXPECT_FALSE(DialogScale("LICENSEDLG", &x, &y));  // no '*': no scaling
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  EXPECT_TRUE(DecideRightToLeft(false));
  EXPECT_EQ(Messages().rtl, 1);
}

TEST_F(MessageTableTest, TranslationsThatWouldReadOtherArgumentsAreIgnored) {
  struct Case {
    int id;
    const char* translation;
    bool used;
  } cases[] = {
      {101, "Entpacke %s", true},
      {101, "%s: 100%% entpackt", true},       // a literal percent sign is no conversion
      {101, "Entpacke %s %s", false},          // one argument more
      {101, "Entpacke", false},                // one fewer
      {101, "Entpacke %S", false},             // another kind of argument
      {101, "Entpacke %n%s", false},
      {101, "Entpacke %s %", false},           // a conversion cut off at the end
      {126, "Fehler %s", false},               // a text without arguments
      {126, "100%% Fehler", true},
  };
  for (const Case& c : cases) {
    const char* text = c.id == 101 ? "Extracting %s" : "Error";
    std::string path = Module("module.exe", 100, Record(text, nullptr, kKindString, c.translation));
    ASSERT_TRUE(LoadMessageTable(path.c_str()));
    EXPECT_STREQ(LoadText(c.id), c.used ? c.translation : text) << c.translation;
    FreeMessageTable();
  }
}

TEST_F(MessageTableTest, LongTranslationIsCutForLoadText) {
  std::string text(400, 'x');
  std::string path = Module("long.exe", 100, Record("Error", nullptr, kKindString, text));
  ASSERT_TRUE(LoadMessageTable(path.c_str()));
  EXPECT_EQ(std::string(LoadText(126)), std::string(255, 'x'));
}

TEST_F(MessageTableTest, MarkerSplitAcrossTwoReadsIsFound) {
  for (size_t at : {8192 - 5, 8192 - 13, 8192 - 16, 8192 - 17, 8192 * 3 - 7}) {
    std::string path = Module("split.exe", at, Record("Error", nullptr, kKindString, "E!"));
    ASSERT_TRUE(LoadMessageTable(path.c_str())) << at;
    EXPECT_STREQ(LoadText(126), "E!") << at;
    FreeMessageTable();
  }
}

TEST_F(MessageTableTest, MarkerAfterTheArchiveIsNotFound) {
  std::string path = Module("late.exe", 500, Record("Error", nullptr, kKindString, "E!"), true);
  EXPECT_FALSE(LoadMessageTable(path.c_str()));
  EXPECT_EQ(Messages().text, nullptr);
  EXPECT_STREQ(LoadText(126), "Error");
}

TEST_F(MessageTableTest, SearchEndsWithTheArchiveSearchWindow) {
  // Behind the largest module the block is found; where even the archive
  // would no longer be looked for, it is not.
  std::string near = Module("near.exe", size_t(image::kLargestModule), Record("Error", nullptr, kKindString, "E!"));
  EXPECT_TRUE(LoadMessageTable(near.c_str()));
  FreeMessageTable();
  std::string far = Module("far.exe", image::kSearchWindow, Record("Error", nullptr, kKindString, "E!"));
  EXPECT_FALSE(LoadMessageTable(far.c_str()));
}

TEST(MessageTableImageTest, ProgramHoldsNeitherMarker) {
  char path[kNameSize];
  ASSERT_TRUE(ModulePath(path, sizeof path));
  std::string image = test::ReadWholeFile(path);
  ASSERT_GT(image.size(), 10000u);
  EXPECT_EQ(image.find(TableMarker().substr(0, 13)), std::string::npos);
  EXPECT_EQ(image.find(ArchiveMarker()), std::string::npos);
}

}  // namespace
}  // namespace vx
