// The driver against a program of its own (the probe): every way the flow
// tests look at and act on a program must work, on every system the flows
// run on, before a failing flow can be blamed on the self-extractor.
#include <shlobj.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/wine/driver.h"

namespace vx::winetest {
namespace {

constexpr const char* kProbeKey = "Software\\Vexlor SFX Tests";

// Runs the probe with a file name and the answer Yes; the dialog is handed
// to `look` while it shows its log (and the answered question is gone).
void RunProbeWritingFile(const std::string& folder, const std::string& file, const char* shot,
                         const std::function<void(const Child&, HWND)>& look) {
  Child probe;
  ASSERT_TRUE(probe.Start(BuildFile("tests/wine/vx_wine_probe.exe"), folder));
  HWND dialog = WaitDialog(probe, DialogKind::Start);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(TypeText(dialog, 101, file));
  ASSERT_TRUE(Click(dialog, 1));
  HWND box = WaitDialog(probe, DialogKind::MessageBox, dialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(ControlText(box, kUnnamedId), "Write " + file + "?");
  if (shot) Screenshot(probe, shot);
  ASSERT_TRUE(Click(box, IDYES));
  ASSERT_TRUE(WaitFor([&] { return ControlText(dialog, 1) == "Close"; }));
  look(probe, dialog);
  ASSERT_TRUE(Click(dialog, 1));
  DWORD exitCode = 0;
  ASSERT_TRUE(probe.Wait(exitCode));
  EXPECT_EQ(exitCode, 3u);
}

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
      // The name typed in the field, or chosen in the file-open dialog.
      if (c.answer == IDYES) {
        ASSERT_TRUE(TypeText(dialog, 101, file));
      } else {
        ASSERT_TRUE(WriteFileText(file, "old"));
        ASSERT_TRUE(Click(dialog, 102));
        ASSERT_TRUE(PickFile(probe, dialog, file));
      }
      ASSERT_TRUE(WaitFor([&] { return ControlText(dialog, 101) == file; })) << ControlText(dialog, 101);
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
    EXPECT_EQ(ReadFileText(file, text), c.answer != 0);
    EXPECT_EQ(ReadUserValue(kProbeKey, "probe", value), wrote);
    EXPECT_EQ(ReadShortcut(link, shortcut), wrote);
    EXPECT_EQ(text, wrote ? "probe" : c.answer == IDNO ? "old" : "");
    if (wrote) {
      EXPECT_EQ(value, file);
      EXPECT_EQ(shortcut.arguments, "/again");
      EXPECT_EQ(shortcut.description, "Probe");
      EXPECT_NE(shortcut.target.find("vx_wine_probe.exe"), std::string::npos) << shortcut.target;
    }
  }
  DeleteUserKey(kProbeKey);
  DeleteFileA(link.c_str());
}

// Without the rich edit library the log is the plain edit control: its
// lines arrive, without bold or colour.
TEST(PlainEdit, LogWithoutRichEdit) {
  if (!EnvironmentHas("VX_WINE_DLLOVERRIDES", "riched32=")) GTEST_SKIP() << "needs riched32 disabled";
  ASSERT_EQ(LoadLibraryA("riched32.dll"), nullptr);
  const std::string folder = ScratchFolder("harness-plain");
  const std::string file = folder + "\\plain.txt";
  RunProbeWritingFile(folder, file, "harness-probe-plain-edit", [&](const Child& probe, HWND dialog) {
    EXPECT_EQ(ClassOf(GetDlgItem(dialog, 103)), "Edit");
    const std::vector<LogLine> log = ReadLog(probe, dialog, 103);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].text, "Trouble with " + file);
    EXPECT_FALSE(log[1].bold);
  });
}

// In a double-byte code page a trail byte may be '\\' (0x5C, as in the
// first character of the folder name here): names must survive a field, a
// message box and file creation whole.
TEST(DoubleByte, NamesWithBackslashTrailBytes) {
  if (!std::getenv("VX_WINE_LOCALE")) GTEST_SKIP() << "needs VX_WINE_LOCALE=ja_JP.UTF-8";
  ASSERT_EQ(GetACP(), 932u) << "the session did not make the locale (package locales)";
  const std::string folder = ScratchFolder("harness-dbcs");
  const std::string name = "\x95\x5C\x8E\xA6";  // two kanji, "display", in code page 932
  ASSERT_TRUE(CreateDirectoryA((folder + "\\" + name).c_str(), nullptr));
  const std::string file = folder + "\\" + name + "\\" + name + ".txt";
  RunProbeWritingFile(folder, file, "harness-probe-japanese", [&](const Child&, HWND dialog) {
    EXPECT_EQ(ControlText(dialog, 101), file);
  });
  // The same file through the wide API: U+8868 U+793A.
  const std::wstring wide = L"D:\\harness-dbcs\\\u8868\u793a\\\u8868\u793a.txt";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

// With large fonts (120 dpi) dialogs grow with their font; the flows take
// their screenshots this way too. The setting belongs to the whole prefix,
// so these tests run alone and put 96 dpi back.
TEST(LargeFonts, DialogsGrowWithTheFont) {
  if (!EnvironmentHas("VX_WINE_DPI", "120")) GTEST_SKIP() << "needs VX_WINE_DPI=120 (runs alone)";
  auto clientSize = [](const char* shot) {
    SIZE size{};
    Child probe;
    if (!probe.Start(BuildFile("tests/wine/vx_wine_probe.exe"), "")) return size;
    if (HWND dialog = WaitDialog(probe, DialogKind::Start)) {
      RECT r;
      GetClientRect(dialog, &r);
      size = {r.right, r.bottom};
      if (shot) Screenshot(probe, shot);
    }
    return size;
  };
  const SIZE normal = clientSize(nullptr);
  {
    DpiSetting large(120);
    const SIZE big = clientSize("harness-probe-120dpi");
    EXPECT_GE(big.cx * 100, normal.cx * 120) << normal.cx << " -> " << big.cx;
    EXPECT_GE(big.cy * 100, normal.cy * 115) << normal.cy << " -> " << big.cy;
  }
  EXPECT_EQ(clientSize(nullptr).cx, normal.cx) << "96 dpi is back";
}

}  // namespace
}  // namespace vx::winetest
