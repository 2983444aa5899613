// The installer in other settings: a message table (translated texts, a
// size record, right-to-left layout), no rich edit library, a double-byte
// code page, large fonts. The systems other than the default one are set up
// by the ctest that runs each suite (tests/wine/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/dialogs.h"
#include "tests/wine/driver.h"
#include "tests/wine/installer.h"

namespace vx::winetest {
namespace {

// Runs an installer through its start dialog: `look` sees the dialog before
// Install and again with the log written (the installer then waits with its
// replace question for an existing readme.txt, answered Yes).
void Install(const Installer& installer, const std::function<void(const Child&, HWND, bool)>& look) {
  ASSERT_TRUE(WriteFileText(installer.run + "\\readme.txt", "old"));
  Child setup;
  ASSERT_TRUE(StartInstaller(setup, installer));
  HWND dialog = WaitDialog(setup, DialogKind::Start);
  ASSERT_TRUE(dialog);
  look(setup, dialog, false);
  ASSERT_TRUE(Click(dialog, IDOK));
  HWND replace = WaitDialog(setup, DialogKind::Replace, dialog);
  ASSERT_TRUE(replace);
  look(setup, dialog, true);
  ASSERT_TRUE(Click(replace, VX_ID_YES));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  ExpectPayload(installer, installer.run);
}

// A message table translates the dialogs' texts and the string table's (the
// log), and mirrors the prompts as well as the start dialog. (The layout of
// the scaled and mirrored start dialog: Module.ScaledDialogMirrorsForRightToLeft.)
TEST(FlowsTranslated, MessageTableTranslatesAndMirrors) {
  const std::string table = MessageRecord('$', "LTR", "LTR", "RTL") + MessageRecord('$', "STARTDLG", "", "120*110") +
                            MessageRecord('$', "STARTDLG", VX_START_CAPTION, "Selbstentpacker") +
                            MessageRecord('$', "STARTDLG", VX_START_INSTALL, "Installieren") +
                            MessageRecord('$', "STARTDLG", VX_TEXT_CANCEL, "Abbrechen") +
                            MessageRecord('$', "REPLACEFILEDLG", VX_REPLACE_YES, "&Ja") +
                            MessageRecord('s', "", "Extracting %s", "Entpacke %s");
  const std::string folder = ScratchFolder("translated-table");
  ASSERT_TRUE(WriteFileText(folder + "\\de.txt", table));
  const Installer translated =
      MakeInstaller("translated", "", SmallPayload(), "\"--messages=" + folder + "\\de.txt\"");
  Install(translated, [&](const Child& setup, HWND dialog, bool working) {
    if (working) {
      const std::string log = ControlText(dialog, VX_ID_INFO);
      EXPECT_EQ(log.rfind("Entpacke readme.txt", 0), 0u) << log;
      HWND replace = WaitDialog(setup, DialogKind::Replace, dialog);
      ASSERT_TRUE(replace);
      EXPECT_EQ(ControlText(replace, VX_ID_YES), "&Ja");
      EXPECT_TRUE(GetWindowLongA(replace, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
      Screenshot(setup, "translated-replace-prompt");
      return;
    }
    EXPECT_EQ(WindowText(dialog), "Selbstentpacker");
    EXPECT_EQ(ControlText(dialog, IDOK), "Installieren");
    EXPECT_EQ(ControlText(dialog, IDCANCEL), "Abbrechen");
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    Screenshot(setup, "translated-start-dialog");
  });
}

// Without the rich edit library the plain edit control shows the log: the
// lines are all there, without formatting.
TEST(FlowsPlainEdit, LogInPlainEdit) {
  if (!EnvironmentHas("VX_WINE_DLLOVERRIDES", "riched32=")) GTEST_SKIP() << "runs with riched32= only";
  const Installer installer = MakeInstaller("plain-edit", "Title=Plain edit\r\n", SmallPayload());
  Install(installer, [&](const Child& setup, HWND dialog, bool working) {
    EXPECT_EQ(ClassOf(GetDlgItem(dialog, VX_ID_INFO)), "Edit");
    if (!working) {
      EXPECT_NE(ControlText(dialog, VX_ID_INFO).find("Press Install button to start extraction."),
                std::string::npos);
      Screenshot(setup, "plain-edit-start-dialog");
      return;
    }
    EXPECT_EQ(SplitLines(ControlText(dialog, VX_ID_INFO)), std::vector<std::string>{"Extracting readme.txt"});
  });
}

// Under a double-byte code page a name whose second byte is the backslash
// byte (0x95 0x5C, the first character of the folder name here) stays one
// name: the folder is made and the file lands inside it.
TEST(FlowsDoubleByte, NamesWithTrailBackslashByte) {
  if (!std::getenv("VX_WINE_LOCALE")) GTEST_SKIP() << "runs with VX_WINE_LOCALE=ja_JP.UTF-8 only";
  ASSERT_EQ(GetACP(), 932u) << "the session did not make the locale (package locales)";
  const std::string folderName = "\x95\x5C\x8E\xA6";
  std::vector<PayloadFile> files = SmallPayload();
  files.push_back({folderName + "\\note.txt", "A note.\r\n"});
  const Installer installer = MakeInstaller("double-byte", "Title=Double byte\r\n", files);
  Install(installer, [&](const Child& setup, HWND dialog, bool working) {
    if (working) Screenshot(setup, "double-byte-replace");
  });
  EXPECT_TRUE(GetFileAttributesA((installer.run + "\\" + folderName).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// Large fonts (120 dpi): the dialogs grow with the font and still install.
TEST(FlowsLargeFonts, InstallAt120Dpi) {
  if (!EnvironmentHas("VX_WINE_DPI", "120")) GTEST_SKIP() << "runs with VX_WINE_DPI=120 only";
  const Installer installer = MakeInstaller("large-fonts", "Title=Large fonts\r\n", SmallPayload());
  DpiSetting dpi(120);
  Install(installer, [&](const Child& setup, HWND dialog, bool working) {
    if (working) {
      Screenshot(setup, "large-fonts-replace");
      return;
    }
    RECT client;
    GetClientRect(dialog, &client);
    // 347 dialog units at 96 dpi come to about 520 pixels.
    EXPECT_GT(client.right, 600) << "the dialog did not grow with the font";
    Screenshot(setup, "large-fonts-start-dialog");
  });
}

}  // namespace
}  // namespace vx::winetest
