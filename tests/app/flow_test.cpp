// The installer's flow over a real module file: an archive with a script
// comment written by our own writer, read and extracted by the engine, with
// the recording front-end and system.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/app_state.h"
#include "app/script.h"
#include "app/start_dialog.h"
#include "pack/archive_writer.h"
#include "platform/errors.h"
#include "platform/strings.h"
#include "tests/app/app_fakes.h"
#include "tests/support/test_hooks.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::FakeFrontEnd;
using test::FakeSystem;

// Writes an archive with the script as comment and the files (name, text).
void WriteModule(const std::string& path, const std::string& script,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Open(path, WriterOptions())) << writer.error();
  if (!script.empty()) {
    ASSERT_TRUE(writer.AddComment(script));
  }
  for (const auto& [name, text] : files) {
    EntryHeader h;
    SetEntryName(h, name.c_str());
    h.unpackedSize = h.packedSize = text.size();
    h.attributes = 0x20;
    MemorySource source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(writer.AddEntry(h, &source)) << writer.error();
  }
  ASSERT_TRUE(writer.Finish());
}

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseFakes(ui, system);
    // The extraction's hooks tell the installer what it wrote, as the
    // module's hooks do.
    test::ResetHooks();
    test::Hooks().onAnnounce = NoteAnnounced;
    test::Hooks().onReplaceAnswer = NoteReplaceAnswer;
    ui.events = system.events = &events;
    module = dir.path() + "/module.tuk";
    dest = (fs::path(dir.path()) / "dest").string();
    fs::create_directories(dest);
    CopyString(App().modulePath, module.c_str(), kNameSize);
  }
  void TearDown() override {
    fs::current_path(dir.path());
    ResetAppState();
    test::ResetHooks();
  }
  // The error lines the installer logged itself.
  std::vector<std::string> ErrorLog() const {
    std::vector<std::string> lines;
    for (const auto& [error, text] : ui.log)
      if (error) lines.push_back(text);
    return lines;
  }
  test::TempDir dir;
  FakeFrontEnd ui;
  FakeSystem system;
  test::EventLog events;
  std::string module, dest;
};

TEST_F(FlowTest, SilentInstallRunsThePassesInOrder) {
  const std::string pre = (fs::path(dir.path()) / "pre.exe").string();  // outside the destination
  std::ofstream(pre) << "p";
  std::ofstream(dest + "/stale.old") << "s";
  WriteModule(module,
              "Title=T\nSilent=1\nPath=" + dest + "\nPresetup=" + pre +
                  " /p\nDelete=*.old\nShortcut=D, a.txt\nSetup=a.txt\n",
              {{"a.txt", "hello"}});
  system.probe = "a.txt";  // relative to the destination, current during Install
  EXPECT_EQ(StartDialogInit(), StartNext::kDone);  // silent 1: installed inside
  EXPECT_EQ(ui.title, "T");
  EXPECT_TRUE(ui.infoTexts.empty());  // silent: no text shown
  EXPECT_TRUE(ui.licenses.empty());
  std::string s(1, kPathSeparator);
  EXPECT_EQ(events, (test::EventLog{"start:" + pre + " /p -",
                                    "shortcut:/special" + s + "16" + s + "a.txt.lnk +"}));
  EXPECT_EQ(fs::path(fs::current_path()), fs::path(dest));
  EXPECT_FALSE(fs::exists(dest + "/stale.old"));
  EXPECT_TRUE(fs::exists(dest + "/a.txt"));
  EXPECT_EQ(ui.endedWith, 1);
  EXPECT_EQ(App().errorLines, 0);
}

TEST_F(FlowTest, DeclinedLicenceEndsBeforeAnything) {
  WriteModule(module, "License=Terms\n{\nAgree?\n}\nPath=" + dest + "\n", {{"a.txt", "x"}});
  ui.acceptLicense = false;
  EXPECT_EQ(StartDialogInit(), StartNext::kDone);
  EXPECT_EQ(ui.licenseTitle, "Terms");
  EXPECT_EQ(ui.licenses, std::vector<std::string>{"Agree?\r\n"});
  EXPECT_EQ(App().runState, 1);
  EXPECT_EQ(ui.endedWith, 1);
  EXPECT_FALSE(fs::exists(dest + "/a.txt"));
}

TEST_F(FlowTest, EmptyLicenceBlockStillAsksButSilentNeverDoes) {
  WriteModule(module, "License\n{\n}\nPath=" + dest + "\n", {{"a.txt", "x"}});
  EXPECT_EQ(StartDialogInit(), StartNext::kWait);
  EXPECT_EQ(ui.licenses, std::vector<std::string>{""});

  ui = FakeFrontEnd();
  App().silent = 1;
  App().silentFromCommandLine = true;
  EXPECT_EQ(StartDialogInit(), StartNext::kDone);
  EXPECT_TRUE(ui.licenses.empty());
  EXPECT_TRUE(fs::exists(dest + "/a.txt"));
}

TEST_F(FlowTest, NoCommentShowsTheDefaultHelpInTheCurrentFolder) {
  WriteModule(module, "", {{"a.txt", "x"}});
  fs::current_path(dest);
  EXPECT_EQ(StartDialogInit(), StartNext::kWait);
  ASSERT_EQ(ui.infoTexts.size(), 1u);
  char help[kLineSize];
  BuildDefaultHelp(help, sizeof(help));
  EXPECT_EQ(ui.infoTexts[0], help);
  EXPECT_EQ(fs::path(ui.destination), fs::current_path());
}

TEST_F(FlowTest, TempModeStartsByItselfWithTheFieldsDisabled) {
  test::TempFolderOverride temp(dir.path());
  WriteModule(module, "TempMode\nText=Welcome</b>\n", {{"a.txt", "x"}});
  EXPECT_EQ(StartDialogInit(), StartNext::kAutoInstall);
  EXPECT_EQ(App().silent, 2);
  EXPECT_TRUE(ui.destinationDisabled);
  EXPECT_TRUE(ui.browseDisabled);
  EXPECT_NE(ui.destination.find("TukSFX"), std::string::npos);
  // TempMode makes the mode 2, which shows neither the help nor the script's text.
  EXPECT_TRUE(ui.infoTexts.empty());
  RemoveTempFolder();
}

TEST_F(FlowTest, AppMainCancelBeforeInstallGives255AndNoSetup) {
  WriteModule(module, "Path=" + dest + "\nSetup=a.txt\n", {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kCancel;
  EXPECT_EQ(AppMain("\"inst\" /d", ui, system), 255);
  EXPECT_TRUE(system.started.empty());
  EXPECT_EQ(system.environment["sfxname"], module);
  EXPECT_FALSE(fs::exists(dest + "/a.txt"));
}

TEST_F(FlowTest, AppMainRunsSetupWithTheSwitchesAfterACleanRun) {
  WriteModule(module, "Path=" + dest + "\nSetup=a.txt /q\n", {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kInstall;
  EXPECT_EQ(AppMain("\"inst\" /d", ui, system), 0);
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(fs::path(system.started[0].file), fs::path(dest) / "a.txt");
  EXPECT_EQ(system.started[0].parameters, "/q /d");
  EXPECT_EQ(App().runState, 2);
  EXPECT_EQ(App().savedPassword[0], 0);
}

TEST_F(FlowTest, AppMainWhoseDialogCannotBeCreatedFailsWithoutSetup) {
  WriteModule(module, "Path=" + dest + "\nSetup=a.txt\n", {{"a.txt", "x"}});
  system.modulePath = module;
  ui.dialogCreated = false;
  EXPECT_EQ(AppMain("inst /s", ui, system), kExitFatal);
  EXPECT_TRUE(system.started.empty());
  EXPECT_FALSE(fs::exists(dest + "/a.txt"));
}

TEST_F(FlowTest, ARelativeDestinationIsRememberedAsItsFullPath) {
  WriteModule(module, "Path=.\\dest\nSavePath\nShortcut=D, a.txt\n", {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kInstall;
  fs::current_path(dir.path());
  EXPECT_EQ(AppMain("inst", ui, system), 0);
  EXPECT_TRUE(fs::exists(dest + "/a.txt"));
  EXPECT_EQ(system.shortcutStrings.size(), 1u);
  ASSERT_EQ(system.stored.size(), 1u);
  EXPECT_EQ(system.stored.begin()->first, "dest");
  EXPECT_EQ(fs::path(system.stored.begin()->second), fs::path(dest));
}

TEST_F(FlowTest, AppMainSkipsSetupWhenTheDestinationIsNotAccessible) {
  // A file where the destination folder should be: it cannot be made current.
  std::ofstream(dir.path() + "/blocked") << "file";
  WriteModule(module, "Path=" + dir.path() + "/blocked\nSetup=a.txt\n", {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kInstall;
  EXPECT_EQ(AppMain("inst", ui, system), kExitWarning);
  EXPECT_EQ(App().errorLines, 1);
  EXPECT_EQ(ui.endedWith, 0);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("folder is not accessible"), std::string::npos);
  EXPECT_TRUE(system.started.empty());
}

// A Setup program that was in the destination before: kept at the replace
// question (the answer of /s, or one a person gave), it is not started, the
// log says why and the run ends with 10. Replaced, it is this run's and runs.
// (The replace answers come from the test's hooks; the module's own, with
// Overwrite, are run end to end.)
TEST_F(FlowTest, AKeptSetupIsNotStarted) {
  struct Case {
    const char* name;
    const char* switches;
    std::deque<test::ReplaceAnswer> answers;
    bool started;
  };
  const Case cases[] = {
      {"kept without a question", "inst /s", {}, false},
      {"No", "inst", {{'N', ""}}, false},
      {"the new one renamed", "inst", {{'R', "new.sh"}}, false},
      {"Yes", "inst", {{'Y', ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui = FakeFrontEnd();
    system = FakeSystem();
    events.clear();
    SetUp();
    std::ofstream(dest + "/setup.sh") << "planted";
    WriteModule(module, "Path=" + dest + "\nSetup=setup.sh /q\n", {{"a.txt", "x"}, {"setup.sh", "ours"}});
    system.modulePath = module;
    ui.button = FakeFrontEnd::Button::kInstall;
    test::Hooks().replaceAnswers = c.answers;
    const int code = AppMain(c.switches, ui, system);
    EXPECT_TRUE(fs::exists(dest + "/a.txt"));
    if (c.started) {
      EXPECT_EQ(code, 0);
      ASSERT_EQ(system.started.size(), 1u);
      EXPECT_EQ(fs::path(system.started[0].file), fs::path(dest) / "setup.sh");
      EXPECT_TRUE(ErrorLog().empty());
    } else {
      EXPECT_EQ(code, kExitProgramFailed);
      EXPECT_TRUE(system.started.empty());
      EXPECT_EQ(ErrorLog(), std::vector<std::string>{"setup.sh is not started: it is neither a file of this "
                                                     "installation nor a program on the system path"});
      EXPECT_TRUE(ui.closeMode);  // the log stays up with the refusal
    }
    TearDown();
    fs::remove_all(dest);
    fs::create_directories(dest);
  }
}

// Before the extraction nothing is this run's: a Presetup found in the
// destination is refused (the installation goes on, without Setup, and
// ends with 10); shortcut targets are checked like Setup programs.
TEST_F(FlowTest, PresetupAndShortcutTargetsInTheDestinationMustBeThisRuns) {
  std::ofstream(dest + "/pre.exe") << "planted";
  std::ofstream(dest + "/other.exe") << "planted";
  WriteModule(module,
              "Path=" + dest + "\nPresetup=pre.exe\nShortcut=D, a.txt\nShortcut=D, other.exe\nSetup=a.txt\n",
              {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kInstall;
  EXPECT_EQ(AppMain("inst", ui, system), kExitProgramFailed);
  EXPECT_TRUE(fs::exists(dest + "/a.txt"));
  EXPECT_TRUE(system.started.empty());
  EXPECT_EQ(ErrorLog(), std::vector<std::string>{
                            "pre.exe is not started: it is neither a file of this installation nor a program on the "
                            "system path"});
  // The refused Presetup is an error line: no shortcut and no Setup follow.
  EXPECT_TRUE(system.shortcutStrings.empty());
}

TEST_F(FlowTest, ARefusedShortcutTargetStopsSetup) {
  std::ofstream(dest + "/other.exe") << "planted";
  WriteModule(module, "Path=" + dest + "\nShortcut=D, a.txt\nShortcut=D, other.exe\nSetup=a.txt\n",
              {{"a.txt", "x"}});
  system.modulePath = module;
  ui.button = FakeFrontEnd::Button::kInstall;
  EXPECT_EQ(AppMain("inst", ui, system), kExitProgramFailed);
  ASSERT_EQ(system.shortcutStrings.size(), 1u);
  EXPECT_EQ(system.shortcutStrings[0].substr(0, system.shortcutStrings[0].find('|')),
            (fs::path(dest) / "a.txt").string());
  EXPECT_EQ(ErrorLog(), std::vector<std::string>{"No shortcut to other.exe: it is neither a file of this "
                                                 "installation nor a program on the system path"});
  EXPECT_TRUE(system.started.empty());
}

// TempMode: Setup runs in the temporary folder, which goes afterwards; the
// shortcuts that would lead into it are not made, and the log says so.
TEST_F(FlowTest, TempModeMakesNoShortcuts) {
  test::TempFolderOverride temp(dir.path());
  WriteModule(module, "TempMode\nShortcut=D, a.txt\nShortcut=T, a.txt, Autostart\nSetup=a.txt\n",
              {{"a.txt", "x"}});
  system.modulePath = module;
  EXPECT_EQ(AppMain("inst", ui, system), 0);
  EXPECT_TRUE(system.shortcutStrings.empty());
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(fs::path(system.started[0].file).parent_path().filename().string().rfind("TukSFX", 0), 0u);
  int said = 0;
  for (const auto& [error, text] : ui.log) {
    EXPECT_FALSE(error) << text;
    said += text == "No shortcut to a.txt: the temporary folder is removed after the installation";
  }
  EXPECT_EQ(said, 2);
}

}  // namespace
}  // namespace vx
