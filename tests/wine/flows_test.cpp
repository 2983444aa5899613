// The installer's flows under Wine, as a user goes through them: silent
// installs, Cancel in the middle of a file, the licence, damaged archives.
// Each case is one installer made by tuk.exe of this build and one run of it.
#include <shlobj.h>
#include <gtest/gtest.h>

#include <string>

#include "resources/dialogs.h"
#include "tests/wine/driver.h"
#include "tests/wine/installer.h"

namespace vx::winetest {
namespace {

constexpr const char* kSummaryCorrupt =
    "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation";
constexpr const char* kSummaryCreate =
    "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation";
constexpr const char* kSummaryOther =
    "Errors encountered while performing the operation\nLook at the information window for more details";

constexpr const char* kRememberedKey = "Software\\Vexlor SFX";

// The destinations remembered under the installer's registry key.
std::vector<std::string> RememberedDestinations() {
  std::vector<std::string> values;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRememberedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
  char name[1024], data[1024];
  for (DWORD i = 0;; i++) {
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
        ERROR_SUCCESS)
      break;
    data[dataSize] = 0;
    if (type == REG_SZ) values.push_back(data);
  }
  RegCloseKey(key);
  return values;
}

// The setup program ran once, in the destination, after the payload was there.
void ExpectSetupRanIn(const Installer& installer, const std::string& destination) {
  const std::vector<std::string> lines = SetupRecord(installer);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find('|')), destination) << lines[0];
  EXPECT_NE(lines[0].find("readme.txt;"), std::string::npos) << lines[0];
}

// ---- silent modes ----

// /s and Silent=1 install without showing any window; /s wins over the
// script's Silent.
TEST(Flows, SilentInstalls) {
  struct Case {
    const char* name;
    const char* switches;
    const char* script;
  };
  const Case cases[] = {
      {"switch", "/s", ""},
      // With an Overwrite line: tuk warns about Silent=1 without one.
      {"silent-1", "", "Silent=1\r\nOverwrite=2\r\n"},
      {"switch-over-silent-2", "/s", "Silent\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installer installer = MakeInstaller(std::string("silent-") + c.name,
                                              std::string(c.script) + "Setup=@SETUP@\r\n", SmallPayload());
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer, c.switches));
    DWORD exitCode = 0;
    SeenDialogs seen;
    ASSERT_TRUE(WaitWatching(setup, exitCode, seen));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(seen.dialogs.empty()) << "a silent install showed a window";
    ExpectPayload(installer, installer.run);
    ExpectSetupRanIn(installer, installer.run);
  }
}

// A bare Silent (2) shows the start dialog with the destination fixed and
// starts by itself: an existing file stops it at the replace question, where
// the dialog can be looked at.
TEST(Flows, SilentTwoShowsDialogAndStarts) {
  const Installer installer = MakeInstaller("silent-2", "Silent\r\nSetup=@SETUP@\r\n", SmallPayload());
  ASSERT_TRUE(WriteFileText(installer.run + "\\readme.txt", "old"));
  Child setup;
  ASSERT_TRUE(StartInstaller(setup, installer));
  HWND replace = WaitDialog(setup, DialogKind::Replace);
  ASSERT_TRUE(replace);
  HWND dialog = GetWindow(replace, GW_OWNER);
  ASSERT_EQ(KindOf(dialog), DialogKind::Start);
  EXPECT_TRUE(IsWindowVisible(dialog)) << "the start dialog is not shown while it works";
  EXPECT_FALSE(IsControlEnabled(dialog, VX_ID_DESTINATION));
  EXPECT_FALSE(IsControlEnabled(dialog, IDOK));  // working
  ASSERT_TRUE(Click(replace, VX_ID_YES));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  ExpectPayload(installer, installer.run);
  ExpectSetupRanIn(installer, installer.run);
}

// ---- the sample of the README ----

// examples/hello packed with its Windows script: silently and through its
// licence and start dialog it installs into the programs folder, remembers
// the destination and puts its shortcut into the programs menu.
TEST(Flows, HelloExample) {
  const char* const cases[] = {"silent", "interactive"};
  const std::string sample = WinPath(VX_WINE_SOURCE_DIR "/examples/hello");
  const std::string folder = ScratchFolder("hello");
  const std::string exe = folder + "\\hello-setup.exe";
  ASSERT_EQ(RunProgram("\"" + BuildFile("tuk.exe") + "\" a --sfx=windows --script=setup-script-windows.txt \"" + exe +
                           "\" hello.cmd readme.txt docs",
                       sample),
            0);
  char programFiles[MAX_PATH] = "";
  ExpandEnvironmentStringsA("%ProgramFiles%", programFiles, MAX_PATH);
  const std::string destination = std::string(programFiles) + "\\Hello";
  const std::string link = SpecialFolder(CSIDL_PROGRAMS) + "\\Hello.lnk";
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    const bool silent = std::string(name) == "silent";
    RemoveTree(destination);
    DeleteFileA(link.c_str());
    DeleteUserKey(kRememberedKey);
    Child setup;
    ASSERT_TRUE(setup.Start("\"" + exe + "\"" + (silent ? " /s" : ""), folder));
    if (!silent) {
      HWND licence = WaitDialog(setup, DialogKind::License);
      ASSERT_TRUE(licence);
      EXPECT_EQ(WindowText(licence), "Hello sample licence");
      Screenshot(setup, "hello-licence");
      ASSERT_TRUE(Click(licence, IDOK));
      HWND dialog = WaitDialog(setup, DialogKind::Start);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(WindowText(dialog), "Hello sample installer");
      EXPECT_EQ(ControlText(dialog, VX_ID_DESTINATION), destination);
      const std::string text = ControlText(dialog, VX_ID_INFO);
      EXPECT_NE(text.find("This installs the Hello sample"), std::string::npos) << text;
      Screenshot(setup, "hello-start-dialog");
      ASSERT_TRUE(Click(dialog, IDOK));
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, 0u);
    for (const char* file : {"hello.cmd", "readme.txt"}) {
      std::string original;
      ASSERT_TRUE(ReadFileText(sample + "\\" + file, original));
      ExpectFile(destination + "\\" + file, original);
    }
    EXPECT_EQ(RememberedDestinations(), std::vector<std::string>{destination});
    Shortcut shortcut;
    ASSERT_TRUE(ReadShortcut(link, shortcut)) << link;
    EXPECT_EQ(shortcut.target, destination + "\\hello.cmd");
    EXPECT_EQ(shortcut.description, "Greets whoever runs it");
  }
}

// ---- Cancel during extraction ----

// Cancel pressed while a large file is being written: the process ends with
// 255, the partly written file is removed, the file extracted before it is
// kept, and the setup program does not run.
TEST(Flows, CancelDuringLargeFile) {
  std::vector<PayloadFile> files = {{"a-first.txt", "extracted before the large file\r\n"},
                                    {"b-large.txt", FillerText(96 << 20)}};
  const Installer installer = MakeInstaller("cancel", "Setup=@SETUP@\r\n", files, "-1");
  Child setup;
  ASSERT_TRUE(StartInstaller(setup, installer));
  HWND dialog = WaitDialog(setup, DialogKind::Start);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Click(dialog, IDOK));
  ASSERT_TRUE(WaitFor([&] {
    const int position = ProgressPosition(dialog, VX_ID_PROGRESS);
    return (position > 0 && position < 90) || !setup.Running();
  }));
  Screenshot(setup, "start-dialog-extracting");
  ASSERT_TRUE(Click(dialog, IDCANCEL));
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 255u);
  ExpectFile(installer.run + "\\a-first.txt", files[0].data);
  EXPECT_FALSE(PathExists(installer.run + "\\b-large.txt")) << "the cancelled file is left behind";
  EXPECT_TRUE(SetupNeverRan(installer));
}

// ---- licence ----

TEST(Flows, LicenceAcceptOrDecline) {
  struct Case {
    const char* name;
    int button;
    DWORD exitCode;
    bool installs;
  };
  const Case cases[] = {{"accept", IDOK, 0, true}, {"decline", IDCANCEL, 255, false}};
  const char* script =
      "Title=Licence test\r\nLicense=Terms of use\r\n{\r\nThese are the terms.\r\nRead them all.\r\n}\r\n"
      "Setup=@SETUP@\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installer installer = MakeInstaller(std::string("licence-") + c.name, script, SmallPayload());
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND licence = WaitDialog(setup, DialogKind::License);
    ASSERT_TRUE(licence);
    EXPECT_EQ(WindowText(licence), "Terms of use");
    const std::string text = ControlText(licence, VX_ID_LICENSE_TEXT);
    EXPECT_NE(text.find("These are the terms."), std::string::npos) << text;
    EXPECT_NE(text.find("Read them all."), std::string::npos) << text;
    EXPECT_EQ(ControlText(licence, IDOK), VX_LICENSE_ACCEPT);
    EXPECT_EQ(ControlText(licence, IDCANCEL), VX_LICENSE_DECLINE);
    if (c.installs) Screenshot(setup, "licence-dialog");
    ASSERT_TRUE(Click(licence, c.button));
    if (c.installs) {
      HWND dialog = WaitDialog(setup, DialogKind::Start);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(WindowText(dialog), "Licence test");
      ASSERT_TRUE(Click(dialog, IDOK));
    }
    DWORD exitCode = 0;
    SeenDialogs seen;
    ASSERT_TRUE(WaitWatching(setup, exitCode, seen));
    EXPECT_EQ(exitCode, c.exitCode);
    if (c.installs) {
      ExpectPayload(installer, installer.run);
      ExpectSetupRanIn(installer, installer.run);
    } else {
      EXPECT_EQ(seen.Count(DialogKind::Start), 0) << "the start dialog showed after Decline";
      ExpectNoPayload(installer, installer.run);
      EXPECT_TRUE(SetupNeverRan(installer));
    }
  }
}

// ---- damaged archives and failed files ----

// Overwrites the first occurrence of `from` in the file with `to` (same size).
void Patch(const std::string& path, const std::string& from, const std::string& to) {
  std::string data;
  ASSERT_TRUE(ReadFileText(path, data));
  const size_t at = data.find(from);
  ASSERT_NE(at, std::string::npos) << "no \"" << from << "\" in " << path;
  data.replace(at, to.size(), to);
  ASSERT_TRUE(WriteFileText(path, data));
}

// An error during the work: the summary box chosen by the exit code, the
// error lines bold and red in the log, close mode, no setup program; Close
// ends the run with the code.
TEST(Flows, ErrorsShowSummaryAndLog) {
  struct Case {
    const char* name;
    const char* summary;
    DWORD exitCode;
    const char* errorLine;  // the start of the first error line
  };
  const Case cases[] = {
      {"corrupt", kSummaryCorrupt, 3, "CRC failed in docs\\guide.txt"},
      {"cannot-create", kSummaryCreate, 9, "Cannot create "},
      // A refused password records no code of its own, but a run whose log
      // holds errors does not end with 0.
      {"other", kSummaryOther, 1, "Wrong password for readme.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    std::vector<PayloadFile> files = SmallPayload();
    files[1].data = "BEGIN-OF-GUIDE " + FillerText(4000);
    const Installer installer = MakeInstaller("errors-" + name, "Setup=@SETUP@\r\nOverwrite=1\r\n", files,
                                              name == "other" ? "-0 -p secret" : "-0");
    if (name == "corrupt") Patch(installer.exe, "BEGIN-OF-GUIDE", "BEGIN-OF-GUIDX");
    // A folder where the file has to go: the file cannot be created.
    if (name == "cannot-create") {
      ASSERT_TRUE(CreateDirectoryA((installer.run + "\\docs").c_str(), nullptr) &&
                  CreateDirectoryA((installer.run + "\\docs\\guide.txt").c_str(), nullptr));
    }
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND dialog = WaitDialog(setup, DialogKind::Start);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(Click(dialog, IDOK));
    if (name == "other") {
      // An empty password is refused: the file is reported and the
      // extraction ends there, with nothing extracted.
      HWND prompt = WaitDialog(setup, DialogKind::Password, dialog);
      ASSERT_TRUE(prompt);
      ASSERT_TRUE(Click(prompt, IDOK));
    }
    HWND box = WaitDialog(setup, DialogKind::MessageBox, dialog);
    ASSERT_TRUE(box);
    EXPECT_EQ(ControlText(box, kUnnamedId), c.summary);
    EXPECT_EQ(WindowText(box), "Error");
    Screenshot(setup, "summary-" + name);
    ASSERT_TRUE(Click(box, IDOK));
    ASSERT_TRUE(WaitGone(box));
    EXPECT_EQ(ControlText(dialog, IDOK), "Close");
    const std::vector<LogLine> log = ReadLog(setup, dialog, VX_ID_INFO);
    int errors = 0;
    for (const LogLine& line : log) {
      const bool error = line.text.rfind("Extracting ", 0) != 0;
      errors += error;
      EXPECT_EQ(line.bold, error) << line.text;
      EXPECT_EQ(!line.autoColor && line.color == RGB(160, 0, 0), error) << line.text;
    }
    EXPECT_GT(errors, 0);
    const std::string first = [&] {
      for (const LogLine& line : log)
        if (line.bold) return line.text;
      return std::string();
    }();
    EXPECT_EQ(first.rfind(c.errorLine, 0), 0u) << first;
    Screenshot(setup, "start-dialog-errors-" + name);
    ASSERT_TRUE(Click(dialog, IDOK));
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, c.exitCode);
    if (name == "other") {
      ExpectNoPayload(installer, installer.run);
    } else {
      ExpectFile(installer.run + "\\readme.txt", files[0].data);  // extracted before the error
    }
    EXPECT_TRUE(SetupNeverRan(installer));
  }
}

// ---- prompts: password, replace, next volume ----

// Every encrypted file is tried with the password typed once; a wrong one is
// not asked again; Cancel stops. With encrypted headers the question comes
// before the start dialog, which then shows what the script says.
TEST(Flows, PasswordAskedOnce) {
  struct Case {
    const char* name;
    const char* typed;  // null: Cancel
    bool headers;
    DWORD exitCode;
    bool installs;
  };
  const Case cases[] = {
      {"right", "secret", false, 0, true},
      {"headers", "secret", true, 0, true},
      {"wrong", "guess", false, 3, false},
      {"cancel", nullptr, false, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installer installer =
        MakeInstaller(std::string("password-") + c.name, "Title=Encrypted\r\nSetup=@SETUP@\r\n", SmallPayload(),
                      c.headers ? "-p secret --encrypt-headers" : "-p secret");
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND dialog = nullptr;
    if (!c.headers) {
      ASSERT_TRUE(dialog = WaitDialog(setup, DialogKind::Start));
      ASSERT_TRUE(Click(dialog, IDOK));
    }
    HWND prompt = WaitDialog(setup, DialogKind::Password, dialog);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(WindowText(prompt), VX_PASSWORD_CAPTION);
    if (!c.headers) {
      EXPECT_EQ(ControlText(prompt, VX_ID_PASSWORD_NAME), "readme.txt");
    }
    if (c.typed && !c.headers) Screenshot(setup, "password-prompt");
    if (c.typed) {
      ASSERT_TRUE(TypeText(prompt, VX_ID_PASSWORD, c.typed));
    }
    ASSERT_TRUE(Click(prompt, c.typed ? IDOK : IDCANCEL));
    ASSERT_TRUE(WaitGone(prompt));
    if (c.headers) {
      ASSERT_TRUE(dialog = WaitDialog(setup, DialogKind::Start));
      EXPECT_EQ(WindowText(dialog), "Encrypted");
      ASSERT_TRUE(Click(dialog, IDOK));
    }
    // The run ends by itself, or shows its summary; no second question.
    SeenDialogs seen;
    ASSERT_TRUE(WaitFor([&] {
      for (HWND w : WindowsOf(setup.Pid())) {
        const DialogKind kind = KindOf(w);
        if (kind == DialogKind::Password || kind == DialogKind::MessageBox) return seen.dialogs.emplace_back(w, kind), true;
      }
      return !setup.Running();
    }));
    EXPECT_EQ(seen.Count(DialogKind::Password), 0) << "the password was asked again";
    if (seen.Count(DialogKind::MessageBox)) {
      ASSERT_TRUE(Click(seen.dialogs[0].first, IDOK));
      ASSERT_TRUE(Click(dialog, IDOK));  // Close
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, c.exitCode);
    if (c.installs) {
      ExpectPayload(installer, installer.run);
      ExpectSetupRanIn(installer, installer.run);
    } else {
      EXPECT_TRUE(SetupNeverRan(installer));
    }
  }
}

// The replace question for files that exist: each answer, Rename with its own
// dialog (and Cancel there, which asks again), Cancel ending the run.
TEST(Flows, ReplaceAnswers) {
  struct Step {
    int button;                // of the replace prompt
    const char* newName = "";  // for Rename: typed, or null for Cancel in RENAMEDLG
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool readmeReplaced, guideReplaced;
    const char* renamed;  // where the new readme went, if renamed
    DWORD exitCode;
  };
  const Case cases[] = {
      {"yes-no", {{VX_ID_YES}, {VX_ID_NO}}, true, false, nullptr, 0},
      {"yes-to-all", {{VX_ID_YES_ALL}}, true, true, nullptr, 0},
      {"no-to-all", {{VX_ID_NO_ALL}}, false, false, nullptr, 0},
      {"rename", {{VX_ID_RENAME, "renamed.txt"}, {VX_ID_NO}}, false, false, "renamed.txt", 0},
      {"rename-cancelled", {{VX_ID_RENAME, nullptr}, {VX_ID_YES}, {VX_ID_NO}}, true, false, nullptr, 0},
      {"cancel", {{VX_ID_REPLACE_CANCEL}}, false, false, nullptr, 255},
  };
  const std::string old = "old";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const Installer installer = MakeInstaller("replace-" + name, "Title=Replace\r\n", SmallPayload());
    ASSERT_TRUE(CreateDirectoryA((installer.run + "\\docs").c_str(), nullptr));
    for (const PayloadFile& file : installer.files) ASSERT_TRUE(WriteFileText(installer.run + "\\" + file.name, old));
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND dialog = WaitDialog(setup, DialogKind::Start);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(Click(dialog, IDOK));
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step& step = c.steps[i];
      HWND prompt = WaitDialog(setup, DialogKind::Replace, dialog);
      ASSERT_TRUE(prompt);
      const std::string shown = ControlText(prompt, VX_ID_REPLACE_NAME);
      if (i == 0 || (c.steps[i - 1].button == VX_ID_RENAME && !c.steps[i - 1].newName)) {
        EXPECT_EQ(shown, "readme.txt");
        EXPECT_EQ(ControlText(prompt, VX_ID_OLD_SIZE), "3 bytes");
        EXPECT_EQ(ControlText(prompt, VX_ID_NEW_SIZE), "16 bytes");
        EXPECT_EQ(ControlText(prompt, VX_ID_OLD_TIME).rfind("modified on ", 0), 0u);
        EXPECT_EQ(ControlText(prompt, VX_ID_NEW_TIME).rfind("modified on ", 0), 0u);
      } else {
        EXPECT_EQ(shown, "docs\\guide.txt");
      }
      if (name == "yes-no" && i == 0) Screenshot(setup, "replace-prompt");
      ASSERT_TRUE(Click(prompt, step.button));
      ASSERT_TRUE(WaitGone(prompt));
      if (step.button != VX_ID_RENAME) continue;
      HWND rename = WaitDialog(setup, DialogKind::Rename, dialog);
      ASSERT_TRUE(rename);
      EXPECT_EQ(ControlText(rename, VX_ID_OLD_NAME), "readme.txt");
      EXPECT_EQ(ControlText(rename, VX_ID_NEW_NAME), "readme.txt");
      if (step.newName) {
        Screenshot(setup, "rename-prompt");
        ASSERT_TRUE(TypeText(rename, VX_ID_NEW_NAME, step.newName));
      }
      ASSERT_TRUE(Click(rename, step.newName ? IDOK : IDCANCEL));
      ASSERT_TRUE(WaitGone(rename));
    }
    if (name == "cancel") {
      // The run ends as cancelled; the dialog stays in close mode with the
      // log until it is closed.
      ASSERT_TRUE(WaitFor([&] { return ControlText(dialog, IDOK) == "Close"; }));
      ASSERT_TRUE(Click(dialog, IDOK));
    }
    SeenDialogs seen;
    DWORD exitCode = 0;
    ASSERT_TRUE(WaitWatching(setup, exitCode, seen));
    EXPECT_EQ(seen.Count(DialogKind::Replace), 0) << "asked more than expected";
    EXPECT_EQ(exitCode, c.exitCode);
    ExpectFile(installer.run + "\\readme.txt", c.readmeReplaced ? installer.files[0].data : old);
    ExpectFile(installer.run + "\\docs\\guide.txt", c.guideReplaced ? installer.files[1].data : old);
    if (c.renamed) ExpectFile(installer.run + "\\" + c.renamed, installer.files[0].data);
  }
}

// A volume that is not where the first one is: the prompt names the missing
// volume; Browse picks it in the file-open dialog. Cancel ends the
// extraction inside the file that needs the volume: that file is removed, the
// error is logged and summed up, the files before it stay.
TEST(Flows, NextVolumeWithBrowse) {
  struct Case {
    const char* name;
    bool browse;
    DWORD exitCode;
  };
  const Case cases[] = {{"browse", true, 0}, {"cancel", false, 1}};  // 1: a file left unfinished
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PayloadFile> files = SmallPayload();
    files.push_back({"large.bin", FillerText(150000)});
    Installer installer =
        MakeInstaller(std::string("volumes-") + c.name, "Title=Volumes\r\n", files, "-0 -v 100k");
    installer.exe = installer.folder + "\\setup.part1.exe";
    const std::string disk = installer.folder + "\\disk2";
    ASSERT_TRUE(CreateDirectoryA(disk.c_str(), nullptr));
    for (const char* part : {"setup.part2.tuk", "setup.part3.tuk"}) {
      const std::string from = installer.folder + "\\" + part;
      if (PathExists(from)) {
        ASSERT_TRUE(MoveFileA(from.c_str(), (disk + "\\" + part).c_str()));
      }
    }
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND dialog = WaitDialog(setup, DialogKind::Start);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(Click(dialog, IDOK));
    HWND prompt = WaitDialog(setup, DialogKind::NextVolume, dialog);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(WindowText(prompt), VX_VOLUME_CAPTION);
    EXPECT_EQ(ControlText(prompt, VX_ID_VOLUME_NAME), installer.folder + "\\setup.part2.tuk");
    if (c.browse) {
      Screenshot(setup, "next-volume-prompt");
      ASSERT_TRUE(Click(prompt, VX_ID_VOLUME_BROWSE));
      ASSERT_TRUE(PickFile(setup, prompt, disk + "\\setup.part2.tuk"));
      EXPECT_EQ(ControlText(prompt, VX_ID_VOLUME_NAME), disk + "\\setup.part2.tuk");
    }
    ASSERT_TRUE(Click(prompt, c.browse ? IDOK : IDCANCEL));
    ASSERT_TRUE(WaitGone(prompt));
    if (!c.browse) {
      HWND box = WaitDialog(setup, DialogKind::MessageBox, dialog);
      ASSERT_TRUE(box);
      EXPECT_EQ(ControlText(box, kUnnamedId), kSummaryOther);
      ASSERT_TRUE(Click(box, IDOK));
      const std::vector<std::string> log = SplitLines(ControlText(dialog, VX_ID_INFO));
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "The required volume is absent");
      ASSERT_TRUE(Click(dialog, IDOK));  // Close
    }
    SeenDialogs seen;
    DWORD exitCode = 0;
    ASSERT_TRUE(WaitWatching(setup, exitCode, seen));
    EXPECT_EQ(seen.Count(DialogKind::NextVolume), 0) << "the later volume beside the picked one was asked for";
    EXPECT_EQ(exitCode, c.exitCode);
    if (c.browse) {
      ExpectPayload(installer, installer.run);
    } else {
      ExpectFile(installer.run + "\\readme.txt", installer.files[0].data);
      EXPECT_FALSE(PathExists(installer.run + "\\large.bin")) << "the unfinished file is left behind";
    }
  }
}

// ---- programs this run did not write ----

// A setup program that is in the destination already (put there by someone
// else) and in the archive: kept, silently (/s with Overwrite=2) or by a
// person's No, it is not started; the log says why, the summary shows, and
// the run ends with 10. Replaced (Yes), it is this run's and runs. The
// replace question is the same as for any file.
TEST(Flows, KeptSetupIsNotStarted) {
  struct Case {
    const char* name;
    const char* switches;
    const char* script;
    int answer;  // of the replace prompt, 0 for none
    bool runs;
  };
  const Case cases[] = {{"silent", "/s", "Overwrite=2\r\n", 0, false},
                        {"no", "", "", VX_ID_NO, false},
                        {"yes", "", "", VX_ID_YES, true}};
  std::string record;
  ASSERT_TRUE(ReadFileText(BuildFile("tests/wine/vx_wine_record.exe"), record));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("kept-setup-") + c.name;
    std::vector<PayloadFile> files = SmallPayload();
    files.push_back({"record.exe", record});
    const Installer installer =
        MakeInstaller(name, std::string(c.script) + "Setup=record.exe D:\\" + name + "\\setup.log\r\n", files);
    ASSERT_TRUE(WriteFileText(installer.run + "\\record.exe", record));  // already there
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer, c.switches));
    HWND dialog = nullptr;  // silent: shown with the summary
    if (c.answer) {
      dialog = WaitDialog(setup, DialogKind::Start);
      ASSERT_TRUE(dialog);
      ASSERT_TRUE(Click(dialog, IDOK));
      HWND prompt = WaitDialog(setup, DialogKind::Replace, dialog);
      ASSERT_TRUE(prompt);
      EXPECT_EQ(ControlText(prompt, VX_ID_REPLACE_NAME), "record.exe");
      ASSERT_TRUE(Click(prompt, c.answer));
      ASSERT_TRUE(WaitGone(prompt));
    }
    if (!c.runs) {
      HWND box = WaitDialog(setup, DialogKind::MessageBox, dialog);
      ASSERT_TRUE(box);
      EXPECT_EQ(ControlText(box, kUnnamedId), kSummaryOther);
      ASSERT_TRUE(Click(box, IDOK));
      ASSERT_TRUE(WaitGone(box));
      if (!dialog) dialog = WaitDialog(setup, DialogKind::Start);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(ControlText(dialog, IDOK), "Close");
      const std::vector<std::string> log = SplitLines(ControlText(dialog, VX_ID_INFO));
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(),
                "record.exe is not started: it is neither a file of this installation nor a program on the system path");
      Screenshot(setup, "kept-setup-" + std::string(c.name));
      ASSERT_TRUE(Click(dialog, IDOK));  // Close
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, c.runs ? 0u : 10u);
    if (c.runs) {
      ExpectSetupRanIn(installer, installer.run);
      ExpectFile(installer.run + "\\record.exe", record);
    } else {
      EXPECT_TRUE(SetupNeverRan(installer));
    }
  }
}

// A setup program named without a folder is looked for along PATH, never in
// the destination (where the shell would look first): a record.exe that is
// already in the destination is not the one that runs.
TEST(Flows, SetupFoundOnThePathNotInTheDestination) {
  std::string record;
  ASSERT_TRUE(ReadFileText(BuildFile("tests/wine/vx_wine_record.exe"), record));
  const std::string name = "setup-on-path";
  // tuk warns: no "record" is in the installer nor on its own PATH.
  const Installer installer =
      MakeInstaller(name, "Setup=record D:\\" + name + "\\setup.log\r\n", SmallPayload(), "", 1);
  const std::string bin = installer.folder + "\\bin";
  ASSERT_TRUE(CreateDirectoryA(bin.c_str(), nullptr));
  ASSERT_TRUE(WriteFileText(bin + "\\record.exe", record));
  ASSERT_TRUE(WriteFileText(installer.run + "\\record.exe", record));  // someone else's
  char path[32768] = "";
  GetEnvironmentVariableA("PATH", path, sizeof path);
  const std::string saved = path;
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (bin + ";" + saved).c_str()));
  Child setup;
  const bool started = StartInstaller(setup, installer, "/s");
  SetEnvironmentVariableA("PATH", saved.c_str());
  ASSERT_TRUE(started);
  DWORD exitCode = 0;
  ASSERT_TRUE(setup.Wait(exitCode));
  EXPECT_EQ(exitCode, 0u);
  const std::vector<std::string> lines = SetupRecord(installer);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find('|')), installer.run) << lines[0];
  EXPECT_NE(lines[0].find(bin + "\\record.exe"), std::string::npos) << lines[0];
}

// ---- TempMode ----

// TempMode asks its question; Yes installs into a fresh temporary folder,
// runs the setup program there, waits for it and removes the folder; No
// extracts nothing.
TEST(Flows, TempModeQuestionAndCleanUp) {
  struct Case {
    const char* name;
    int answer;
    DWORD exitCode;
  };
  const Case cases[] = {{"yes", IDYES, 0}, {"no", IDNO, 255}};
  char temp[MAX_PATH];
  ASSERT_TRUE(GetTempPathA(MAX_PATH, temp));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\TempMode demo.lnk";
    DeleteFileA(link.c_str());
    // tuk warns about the Shortcut (exit 1) and makes the installer.
    const Installer installer =
        MakeInstaller(std::string("tempmode-") + c.name,
                      "TempMode=Install the demo now?,Demo\r\nShortcut=D, readme.txt, , , TempMode demo\r\n"
                      "Setup=@SETUP@\r\n",
                      SmallPayload(), "", 1);
    Child setup;
    ASSERT_TRUE(StartInstaller(setup, installer));
    HWND box = WaitDialog(setup, DialogKind::MessageBox);
    ASSERT_TRUE(box);
    EXPECT_EQ(ControlText(box, kUnnamedId), "Install the demo now?");
    EXPECT_EQ(WindowText(box), "Demo");
    if (c.answer == IDYES) Screenshot(setup, "tempmode-question");
    ASSERT_TRUE(Click(box, c.answer));
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(exitCode));
    EXPECT_EQ(exitCode, c.exitCode);
    ExpectNoPayload(installer, installer.run);
    if (c.answer != IDYES) {
      EXPECT_TRUE(SetupNeverRan(installer));
      continue;
    }
    const std::vector<std::string> lines = SetupRecord(installer);
    ASSERT_EQ(lines.size(), 1u);
    const std::string folder = lines[0].substr(0, lines[0].find('|'));
    EXPECT_EQ(folder.rfind(std::string(temp) + "TukSFX", 0), 0u) << folder;
    EXPECT_NE(lines[0].find("readme.txt;"), std::string::npos) << lines[0];
    EXPECT_FALSE(PathExists(folder)) << "the temporary folder is left behind";
    // The folder goes: no shortcut leads into it.
    EXPECT_FALSE(PathExists(link)) << "a shortcut into the removed temporary folder";
  }
}

}  // namespace
}  // namespace vx::winetest
