// Translated texts from a message table in the module file, and the dialog
// scaling of a size record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/dialog_layout.h"
#include "platform/crc32.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "tests/app/app_fakes.h"

namespace vx {
namespace {

// The key of a text, computed here from its recipe: CRC-32 of the kind
// byte, the context and the text, as eight lowercase hex digits.
std::string KeyOf(char kind, const std::string& context, const std::string& text) {
  std::string bytes = std::string(1, kind) + context + text;
  char key[16];
  std::snprintf(key, sizeof(key), "%08x", Crc32(bytes.data(), bytes.size()));
  return key;
}

class MessageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CrcInitTable();
    // A module image: some bytes, the block, then the archive's marker.
    std::string block = std::string("**") + "*messages***\r\n" +
                        KeyOf('s', "", "Extracting %s") + "=\"Auspacken %s\"\r\n" +
                        KeyOf('$', "STARTDLG", "") + "=\"120*110\"\r\n" +
                        KeyOf('$', "STARTDLG", "Install") + "=\"Install\\\"ieren\\\"\"\r\n" +
                        KeyOf('$', "LICENSEDLG", "") + "=\"150\"\r\n";
    std::string image = std::string(5000, 'M') + block + std::string("Tuk!") + "\x1a\x07" +
                        std::string(1, '\0') + "rest";
    path_ = dir_.path() + "/module.bin";
    std::ofstream(path_, std::ios::binary) << image;
  }
  void TearDown() override { FreeMessageTable(); }
  test::TempDir dir_;
  std::string path_;
};

TEST_F(MessageTableTest, StringsAndDialogTextsAreTranslated) {
  ASSERT_TRUE(LoadMessageTable(path_.c_str()));
  EXPECT_STREQ(LoadText(101), "Auspacken %s");
  EXPECT_STREQ(LoadText(102), "Skipping %s");  // no record: unchanged
  char out[256];
  TranslateText(out, sizeof(out), "Install", "STARTDLG", kKindDialog);
  EXPECT_STREQ(out, "Install\"ieren\"");
  TranslateText(out, sizeof(out), "Install", "LICENSEDLG", kKindDialog);  // other context
  EXPECT_STREQ(out, "Install");
}

TEST_F(MessageTableTest, SizeRecordScalesTheStartDialog) {
  ASSERT_TRUE(LoadMessageTable(path_.c_str()));
  int x = 0, y = 0;
  ASSERT_TRUE(DialogScale("STARTDLG", &x, &y));
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 110);
  EXPECT_FALSE(DialogScale("LICENSEDLG", &x, &y));  // a record without '*'
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);

  // A dialog at (100, 50) whose window is 700 x 470 pixels with a client
  // area of 694 x 441, and a button at (520, 440)-(640, 468).
  LayoutRect window{100, 50, 799, 519}, client{0, 0, 694, 441};
  int32_t f = 0, g = 0;
  DialogFrames(window, client, &f, &g);
  EXPECT_EQ(f, 6);
  EXPECT_EQ(g, 29);
  LayoutBox size = ScaledDialogSize(client, f, g, 120, 110);
  EXPECT_EQ(size.width, 694 * 120 / 100 + 6);
  EXPECT_EQ(size.height, 441 * 110 / 100 + 29);
  LayoutRect button{520, 440, 640, 468};
  LayoutBox box = ScaledChildBox(button, window, f, g - 3, 120, 110);
  EXPECT_EQ(box.left, (520 - 100 - 3) * 120 / 100);
  EXPECT_EQ(box.top, (440 - 50 - 26) * 110 / 100);
  EXPECT_EQ(box.width, 121 * 120 / 100);
  EXPECT_EQ(box.height, 29 * 110 / 100);
}

TEST(DialogLayout, NegativeOffsetsTruncateTowardZero) {
  LayoutRect window{10, 10, 109, 109};
  LayoutRect child{5, 8, 14, 17};  // left of and above the dialog
  LayoutBox box = ScaledChildBox(child, window, 3, 0, 150, 150);
  EXPECT_EQ(box.left, (5 - 10 - 1) * 150 / 100);  // -9
  EXPECT_EQ(box.top, -3);                          // -2 * 1.5
  // A huge percentage wraps like 32-bit arithmetic instead of trapping.
  LayoutBox wide = ScaledChildBox(child, window, 0, 0, 2000000000, 100);
  EXPECT_EQ(wide.width, static_cast<int32_t>(static_cast<int32_t>(int64_t{10} * 2000000000) / 100));
}

}  // namespace
}  // namespace vx
