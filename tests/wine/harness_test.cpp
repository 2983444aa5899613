// The driver against a program of its own (the probe): every way the flow
// tests look at and act on a program must work before a failing flow can be
// blamed on the self-extractor.
#include <shlobj.h>
#include <gtest/gtest.h>

#include "tests/wine/driver.h"

namespace vx::winetest {
namespace {

constexpr const char* kProbeKey = "Software\\Vexlor SFX Tests";

TEST(Harness, DrivesAndReadsAProgram) {
  struct Case {
    const char* name;
    int answer;  // IDYES, IDNO, or 0 for Cancel before Run
    DWORD exitCode;
  };
  const Case cases[] = {{"yes", IDYES, 3}, {"no", IDNO, 4}, {"cancel", 0, 255}};
  const std::string desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
  const std::string link = desktop + "\\Probe.lnk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = ScratchFolder(std::string("harness-") + c.name);
    const std::string file = folder + "\\written.txt";
    DeleteUserKey(kProbeKey);
    DeleteFileA(link.c_str());

    Child probe;
    ASSERT_TRUE(probe.Start(BuildFile("tests/wine/vx_wine_probe.exe"), folder));
    HWND dialog = WaitDialog(probe, DialogKind::Start);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(WindowText(dialog), "Probe");
    EXPECT_EQ(ClassOf(GetDlgItem(dialog, 103)), "RICHEDIT");
    EXPECT_FALSE(IsControlEnabled(dialog, 1)) << "Run waits for a file name";
    if (c.answer == 0) {
      ASSERT_TRUE(Click(dialog, 2));
    } else {
      ASSERT_TRUE(TypeText(dialog, 101, file));
      EXPECT_EQ(ControlText(dialog, 101), file);
      ASSERT_TRUE(Click(dialog, 1));
      HWND box = WaitDialog(probe, DialogKind::MessageBox, dialog);
      ASSERT_TRUE(box);
      EXPECT_EQ(ControlText(box, kUnnamedId), "Write " + file + "?");
      EXPECT_EQ(ProgressPosition(dialog, 104), 60);
      if (c.answer == IDYES) Screenshot(probe, "harness-probe-question");
      ASSERT_TRUE(Click(box, c.answer));
      ASSERT_TRUE(WaitGone(box));
      ASSERT_TRUE(WaitFor([&] { return ControlText(dialog, 1) == "Close"; }));

      const std::vector<LogLine> log = ReadLog(probe, dialog, 103);
      ASSERT_EQ(log.size(), 2u) << ControlText(dialog, 103) << "|" << DescribeWindows(probe.Pid());
      EXPECT_EQ(log[0].text, "Working on " + file);
      EXPECT_FALSE(log[0].bold);
      EXPECT_TRUE(log[0].autoColor);
      EXPECT_EQ(log[1].text, "Trouble with " + file);
      EXPECT_TRUE(log[1].bold);
      EXPECT_FALSE(log[1].autoColor);
      EXPECT_EQ(log[1].color, RGB(0xA0, 0, 0));
      ASSERT_TRUE(Click(dialog, 1));
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(probe.Wait(exitCode));
    EXPECT_EQ(exitCode, c.exitCode);

    std::string text, value;
    Shortcut shortcut;
    const bool wrote = c.answer == IDYES;
    EXPECT_EQ(ReadFileText(file, text), wrote);
    EXPECT_EQ(ReadUserValue(kProbeKey, "probe", value), wrote);
    EXPECT_EQ(ReadShortcut(link, shortcut), wrote);
    if (wrote) {
      EXPECT_EQ(text, "probe");
      EXPECT_EQ(value, file);
      EXPECT_EQ(shortcut.arguments, "/again");
      EXPECT_EQ(shortcut.description, "Probe");
      EXPECT_NE(shortcut.target.find("vx_wine_probe.exe"), std::string::npos) << shortcut.target;
    }
  }
  DeleteUserKey(kProbeKey);
  DeleteFileA(link.c_str());
}

}  // namespace
}  // namespace vx::winetest
