// The browser host under Wine, which has no browser engine: without the
// control the plain text shows at once; with the control but no document
// it shows when the wait has run out, the wait sleeping rather than
// spinning; an NT 4 system never creates the control. Each case runs a copy
// of the probe under its own name, so that Wine's per-program settings
// (DLL overrides, reported version) apply to that case alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/wine/driver.h"

namespace vx::winetest {
namespace {

const char kPlainText[] =
    "Welcome to the probe.\r\nThis line follows.\r\n\r\nA new paragraph with  two spaces.\r\n\r\n\r\n"
    "After two blank lines.";
// What a browser makes of it, and so the fallback: a single line break is
// a space, a blank line a line break, a run of spaces one space.
const char kPlainShown[] =
    "Welcome to the probe. This line follows.\r\nA new paragraph with two spaces.\r\n\r\n"
    "After two blank lines.";
// The default help text of the start dialog, a list.
const char kListText[] =
    " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br> <li>Use <b>Browse</b> button "
    "to select the destination folder from the folders tree. It can be also entered manually.</lI><br><br>"
    " <lI>If the destination folder does not exist, it will be created automatically before "
    "extraction.</lI></ul>";
// Laid out: an item to a line, marked, with the text's empty lines between.
const char kListShown[] =
    "- Press Install button to start extraction.\r\n\r\n- Use Browse button to select the destination folder "
    "from the folders tree. It can be also entered manually.\r\n\r\n- If the destination folder does not "
    "exist, it will be created automatically before extraction.";

constexpr DWORD kDocumentWaitMs = 10000;

void SetProgramSetting(const std::string& program, const std::string& subKey, const char* name,
                       const char* value) {
  std::string path = "Software\\Wine\\AppDefaults\\" + program;
  if (!subKey.empty()) path += "\\" + subKey;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
}

struct Shown {
  std::string text;          // what the placeholder shows
  bool placeholderVisible = false;
  bool hostWindow = false;   // a host window is still there
  long showMs = -1;          // the time ShowText took, as the probe measured it
  long cpuMs = -1;           // processor time the probe used during it
};

// Runs the probe as `program` on a text and reads what it shows.
Shown ShowWith(const std::string& program, const std::string& text, const std::string& screenshot) {
  Shown shown;
  const std::string folder = ScratchFolder("browser-host-" + program);
  const std::string exe = folder + "\\" + program;
  EXPECT_TRUE(CopyFileA(BuildFile("tests/wine/vx_html_probe.exe").c_str(), exe.c_str(), FALSE));
  EXPECT_TRUE(WriteFileText(folder + "\\text.txt", text));
  Child probe;
  if (!probe.Start("\"" + exe + "\" text.txt", folder)) return shown;
  // The dialog appears once ShowText has returned (it runs at WM_INITDIALOG).
  HWND dialog = WaitWindow(
      probe, [](HWND w) { return GetDlgItem(w, 101) != nullptr; }, "probe dialog", 60000);
  if (!dialog) return shown;
  shown.text = ControlText(dialog, 101);
  shown.placeholderVisible = IsControlVisible(dialog, 101);
  shown.hostWindow = FindWindowExA(dialog, nullptr, "TukHtmlClassName", nullptr) != nullptr;
  const std::string title = WindowText(dialog);
  std::sscanf(title.c_str(), "Browser host probe: %ld ms, %ld ms CPU", &shown.showMs, &shown.cpuMs);
  Screenshot(probe, screenshot);
  EXPECT_TRUE(Click(dialog, 1));
  DWORD exitCode = 1;
  EXPECT_TRUE(probe.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  return shown;
}

TEST(BrowserHost, WithoutTheControlThePlainTextShowsAtOnce) {
  const std::string program = "htmlhost-none.exe";
  SetProgramSetting(program, "DllOverrides", "ieframe", "");
  struct Case {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {{"plain", kPlainText, kPlainShown}, {"list", kListText, kListShown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = ShowWith(program, c.text, std::string("browser-host-fallback-") + c.name);
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_TRUE(shown.placeholderVisible);
    EXPECT_FALSE(shown.hostWindow);
    ASSERT_GE(shown.showMs, 0);
    EXPECT_LT(shown.showMs, static_cast<long>(kDocumentWaitMs)) << "the fallback waited for a document";
  }
}

TEST(BrowserHost, ANeverLoadingControlIsWaitedForWithoutSpinning) {
  // The control is created (its engine is a stub) and never has a document.
  const Shown shown = ShowWith("htmlhost-stub.exe", kListText, "browser-host-fallback-after-wait");
  EXPECT_EQ(shown.text, kListShown);
  EXPECT_TRUE(shown.placeholderVisible);
  EXPECT_FALSE(shown.hostWindow);
  ASSERT_GE(shown.showMs, 0);
  EXPECT_GE(shown.showMs, static_cast<long>(kDocumentWaitMs));
  EXPECT_LT(shown.showMs, static_cast<long>(kDocumentWaitMs) + 20000);
  // A wait that spun would have used about all of its ten seconds.
  ASSERT_GE(shown.cpuMs, 0);
  EXPECT_LT(shown.cpuMs, 3000);
}

TEST(BrowserHost, NtFourGetsThePlainTextWithoutAControl) {
  const std::string program = "htmlhost-nt4.exe";
  SetProgramSetting(program, "", "Version", "nt40");
  const Shown shown = ShowWith(program, kPlainText, "browser-host-nt4");
  EXPECT_EQ(shown.text, kPlainShown);
  EXPECT_FALSE(shown.hostWindow);
  // No control was made, so none was waited for (the stub engine here
  // would have cost the whole wait).
  ASSERT_GE(shown.showMs, 0);
  EXPECT_LT(shown.showMs, static_cast<long>(kDocumentWaitMs));
}

// ---- the host in the start and licence dialogs of tuksfx.exe ----

// An installer of one file with a script, D:\<name>\<program>, made by
// tuk.exe of this build.
std::string MakeInstaller(const std::string& name, const std::string& program, const std::string& script) {
  const std::string folder = ScratchFolder(name);
  EXPECT_TRUE(WriteFileText(folder + "\\readme.txt", "Read me.\r\n"));
  EXPECT_TRUE(WriteFileText(folder + "\\script.txt", script));
  EXPECT_EQ(RunProgram("\"" + BuildFile("tuk.exe") + "\" a --sfx=windows \"--script=" + folder + "\\script.txt\" \"" +
                           folder + "\\" + program + "\" readme.txt",
                       folder),
            0);
  return folder;
}

const char kScriptText[] =
    "Title=Browser host test\r\n"
    "Text\r\n{\r\n"
    "<p>This installs the <b>probe</b> files &amp; notes.</p>\r\n"
    "<ul><li>readme.txt</li><li>docs</li></ul>\r\n"
    "}\r\n";
const char kScriptTextShown[] = "This installs the probe files & notes.\r\n\r\n- readme.txt\r\n- docs";

// Processor time a process has used so far.
long CpuMsOf(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return -1;
  auto value = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<long>((value(kernel) + value(user)) / 10000);
}

// The licence first (it runs inside the start dialog's set-up), then the
// start dialog: both show their texts' plain renderings at once when the
// control cannot be made.
TEST(BrowserHost, ModuleDialogsShowTheirTextsAtOnceWithoutTheControl) {
  const std::string program = "htmltext-none.exe";
  SetProgramSetting(program, "DllOverrides", "ieframe", "");
  const std::string script = std::string(kScriptText) +
                             "License=Probe licence\r\n{\r\n<p>Use it &amp; share it.</p><p>No warranty.</p>\r\n}\r\n";
  const std::string folder = MakeInstaller("browser-host-module", program, script);
  Child setup;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(setup.Start("\"" + folder + "\\" + program + "\"", folder));
  HWND license = WaitDialog(setup, DialogKind::License);
  ASSERT_TRUE(license);
  EXPECT_LT(GetTickCount() - start, kDocumentWaitMs) << "a text waited for a document";
  EXPECT_EQ(WindowText(license), "Probe licence");
  EXPECT_EQ(ControlText(license, 101), "Use it & share it.\r\n\r\nNo warranty.");
  EXPECT_TRUE(IsControlVisible(license, 101));
  EXPECT_EQ(FindWindowExA(license, nullptr, "TukHtmlClassName", nullptr), nullptr);
  Screenshot(setup, "browser-host-module-license");
  ASSERT_TRUE(Click(license, 1));

  HWND dialog = WaitDialog(setup, DialogKind::Start);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ControlText(dialog, 103), kScriptTextShown);
  EXPECT_TRUE(IsControlVisible(dialog, 103));
  EXPECT_EQ(FindWindowExA(dialog, nullptr, "TukHtmlClassName", nullptr), nullptr);
  Screenshot(setup, "browser-host-module-text");
  ASSERT_TRUE(Click(dialog, 2));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 255u);
}

// With the stub control the start dialog waits for the default help text and
// again for the script's Text, sleeping, then shows the Text's plain form.
TEST(BrowserHost, ModuleStartDialogFallsBackAfterTheWaits) {
  const std::string program = "htmltext-stub.exe";
  const std::string folder = MakeInstaller("browser-host-module-stub", program, kScriptText);
  Child setup;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(setup.Start("\"" + folder + "\\" + program + "\"", folder));
  HWND dialog = WaitDialog(setup, DialogKind::Start, nullptr, 4 * kDocumentWaitMs);
  ASSERT_TRUE(dialog);
  EXPECT_GE(GetTickCount() - start, 2 * kDocumentWaitMs);
  EXPECT_EQ(ControlText(dialog, 103), kScriptTextShown);
  EXPECT_TRUE(IsControlVisible(dialog, 103));
  EXPECT_EQ(FindWindowExA(dialog, nullptr, "TukHtmlClassName", nullptr), nullptr);
  // Twenty seconds of spinning would have used most of them.
  const long cpuMs = CpuMsOf(setup.Handle());
  ASSERT_GE(cpuMs, 0);
  EXPECT_LT(cpuMs, 5000);
  Screenshot(setup, "browser-host-module-fallback");
  ASSERT_TRUE(Click(dialog, 2));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 255u);
}

}  // namespace
}  // namespace vx::winetest
