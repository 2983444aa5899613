// The Windows module's no-wait switch /u under Wine: whatever the installer
// meets (a cut or damaged archive, damaged data, an existing file, a
// licence, a TempMode question, an encrypted archive), it never shows a
// window that waits for a person and ends by itself with the exit code of
// what happened.
#include <shlobj.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/wine/driver.h"
#include "tests/wine/installer.h"

namespace vx::winetest {
namespace {

// Well below the driver's usual wait: a run that waits for a person would
// sit there until the time-out.
constexpr DWORD kUnattendedTimeoutMs = 30000;

// Runs the installer with the switches: it must end by itself, with the
// exit code, without showing any window.
void RunUnattended(const Installer& installer, const std::string& switches, DWORD expectedExit) {
  Child setup;
  ASSERT_TRUE(StartInstaller(setup, installer, switches));
  DWORD exitCode = 0;
  SeenDialogs seen;
  ASSERT_TRUE(WaitWatching(setup, exitCode, seen, kUnattendedTimeoutMs)) << "the installer waited (for a person?) until the time-out";
  EXPECT_EQ(exitCode, expectedExit);
  for (const auto& [window, kind] : seen.dialogs)
    ADD_FAILURE() << "a window was shown: " << DialogKindName(kind) << " \"" << WindowText(window) << "\"";
}

// Replaces the first `from` in the file by `to` (same length), or cuts the
// file to `cut` bytes (when from is empty).
void Damage(const std::string& path, const std::string& from, const std::string& to, size_t cut = 0) {
  std::string data;
  ASSERT_TRUE(ReadFileText(path, data));
  if (from.empty()) {
    ASSERT_LT(cut, data.size());
    data.resize(cut);
  } else {
    const size_t at = data.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    data.replace(at, to.size(), to);
  }
  ASSERT_TRUE(WriteFileText(path, data));
}

// A cut or header-damaged installer under /u is refused before anything is
// written: exit 3, no file, no setup program; damage that only decoding
// finds extracts the other files and ends with 3 without the summary box.
TEST(Unattended, DamagedInstallersEndByThemselves) {
  struct Case {
    const char* name;
    const char* from;  // patched text, or empty to cut
    const char* to;
    size_t cutFromEnd;
    bool anyExtracted;
  };
  const Case cases[] = {
      {"cut-in-data", "", "", 2000, false},
      {"cut-before-end", "", "", 7, false},
      {"header-name", "readme.txt", "readme.txx", 0, false},
      {"data", "BEGIN-OF-GUIDE", "BEGIN-OF-GUIDX", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PayloadFile> files = SmallPayload();
    files[1].data = "BEGIN-OF-GUIDE " + FillerText(8000);
    const Installer installer =
        MakeInstaller(std::string("unattended-") + c.name, "Setup=@SETUP@\r\n", files, "-0");
    std::string image;
    ASSERT_TRUE(ReadFileText(installer.exe, image));
    Damage(installer.exe, c.from, c.to, image.size() - c.cutFromEnd);
    RunUnattended(installer, "/u", 3);
    if (c.anyExtracted) {
      ExpectFile(installer.run + "\\readme.txt", files[0].data);
      EXPECT_FALSE(PathExists(installer.run + "\\docs\\guide.txt"));
    } else {
      ExpectNoPayload(installer, installer.run);
    }
    EXPECT_TRUE(SetupNeverRan(installer));
  }
}

// An existing file is kept (no replace question) unless the script says
// Overwrite; a licence and a TempMode question take the silent answers.
TEST(Unattended, QuestionsTakeTheSilentAnswer) {
  struct Case {
    const char* name;
    const char* script;
    bool existing;
    const char* readme;  // what readme.txt holds afterwards (null: the payload's)
    bool inTemp;
  };
  const Case cases[] = {
      {"existing", "Setup=@SETUP@\r\n", true, "old", false},
      {"overwrite", "Overwrite=1\r\nSetup=@SETUP@\r\n", true, nullptr, false},
      {"licence", "License=Terms\r\n{\r\nThe terms.\r\n}\r\nSetup=@SETUP@\r\n", false, nullptr, false},
      {"tempmode", "TempMode=Install the demo now?,Demo\r\nSetup=@SETUP@\r\n", false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PayloadFile> files = SmallPayload();
    const Installer installer = MakeInstaller(std::string("unattended-") + c.name, c.script, files);
    if (c.existing) {
      ASSERT_TRUE(WriteFileText(installer.run + "\\readme.txt", "old"));
    }
    RunUnattended(installer, "/u", 0);
    const std::vector<std::string> lines = SetupRecord(installer);
    ASSERT_EQ(lines.size(), 1u);
    const std::string folder = lines[0].substr(0, lines[0].find('|'));
    if (c.inTemp) {
      EXPECT_NE(folder.find("TukSFX"), std::string::npos) << folder;
      continue;
    }
    EXPECT_EQ(folder, installer.run);
    ExpectFile(installer.run + "\\readme.txt", c.readme ? c.readme : files[0].data);
    ExpectFile(installer.run + "\\" + files[1].name, files[1].data);
  }
}

// An encrypted installer takes its password from TUK_PASSWORD; without it
// (or with a wrong one) the run ends with 2 before anything is written.
TEST(Unattended, PasswordFromTheEnvironmentOnly) {
  struct Case {
    const char* name;
    const char* password;  // TUK_PASSWORD, or null
    const char* options;
    DWORD exitCode;
  };
  const Case cases[] = {
      {"env", "secret", "-p secret", 0},
      {"none", nullptr, "-p secret", 2},
      {"wrong", "nope", "-p secret", 2},
      {"headers-none", nullptr, "-p secret --encrypt-headers", 2},
      {"headers-env", "secret", "-p secret --encrypt-headers", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installer installer =
        MakeInstaller(std::string("unattended-pw-") + c.name, "Setup=@SETUP@\r\n", SmallPayload(), c.options);
    SetEnvironmentVariableA("TUK_PASSWORD", c.password);
    RunUnattended(installer, "/u", c.exitCode);
    SetEnvironmentVariableA("TUK_PASSWORD", nullptr);
    if (c.exitCode == 0) {
      ExpectPayload(installer, installer.run);
    } else {
      ExpectNoPayload(installer, installer.run);
      EXPECT_TRUE(SetupNeverRan(installer));
    }
  }
}

// The registry value under which SavePath remembers a destination for the
// script's Path (':' and '\\' become '%'); empty when there is none.
std::string Remembered(const std::string& scriptPath) {
  std::string name = scriptPath;
  for (char& c : name)
    if (c == ':' || c == '\\' || c == '/') c = '%';
  char value[1024] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Vexlor SFX", name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return std::string();
  return value;
}

// A run under /u does not change what a person is offered next time (the
// same installer with /s remembers its destination), and a shortcut marked
// ":terminal" for the Linux module is made as any other.
TEST(Unattended, NothingRememberedTerminalShortcutMade) {
  const std::string folder = ScratchFolder("unattended-remember-probe");
  const std::string destination = folder + "\\dest";
  const Installer installer = MakeInstaller(
      "unattended-remember", "Path=" + destination + "\r\nSavePath\r\nOverwrite=1\r\n" +
          "Shortcut=P:terminal, readme.txt, , Notes, UnattendedNotes\r\n",
      SmallPayload());
  const std::string link = SpecialFolder(CSIDL_PROGRAMS) + "\\UnattendedNotes.lnk";
  DeleteFileA(link.c_str());
  RunUnattended(installer, "/u", 0);
  ExpectPayload(installer, destination);
  EXPECT_EQ(Remembered(destination), "");
  Shortcut shortcut;
  ASSERT_TRUE(ReadShortcut(link, shortcut)) << link;
  EXPECT_EQ(shortcut.target, destination + "\\readme.txt");
  RunUnattended(installer, "/s", 0);
  EXPECT_EQ(Remembered(destination), destination);
  DeleteFileA(link.c_str());
}

// The switch goes on to the setup program like every other.
TEST(Unattended, SwitchIsPassedToSetup) {
  const Installer installer = MakeInstaller("unattended-switches", "Setup=@SETUP@\r\n", SmallPayload());
  RunUnattended(installer, "/u /extra", 0);
  const std::vector<std::string> lines = SetupRecord(installer);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/u /extra"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vx::winetest
