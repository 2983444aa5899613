// The installer's flow over a real module file: an archive with a script
// comment written by our own writer, read and extracted by the engine, with
// the recording front-end and system.
#include <gtest/gtest.h>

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
    ui.events = system.events = &events;
    module = dir.path() + "/module.tuk";
    dest = (fs::path(dir.path()) / "dest").string();
    fs::create_directories(dest);
    CopyString(App().modulePath, module.c_str(), kNameSize);
  }
  void TearDown() override {
    fs::current_path(dir.path());
    ResetAppState();
  }
  test::TempDir dir;
  FakeFrontEnd ui;
  FakeSystem system;
  test::EventLog events;
  std::string module, dest;
};

TEST_F(FlowTest, SilentInstallRunsThePassesInOrder) {
  std::ofstream(dest + "/pre.exe") << "p";
  std::ofstream(dest + "/stale.old") << "s";
  WriteModule(module,
              "Title=T\nSilent=1\nPath=" + dest +
                  "\nPresetup=pre.exe /p\nDelete=*.old\nShortcut=D, a.txt\nSetup=a.txt\n",
              {{"a.txt", "hello"}});
  system.probe = "a.txt";  // relative to the destination, current during Install
  EXPECT_EQ(StartDialogInit(), StartNext::kDone);  // silent 1: installed inside
  EXPECT_EQ(ui.title, "T");
  EXPECT_TRUE(ui.infoTexts.empty());  // silent: no text shown
  EXPECT_TRUE(ui.licenses.empty());
  std::string s(1, kPathSeparator);
  EXPECT_EQ(events, (test::EventLog{"start:" + fs::current_path().string() + s + "pre.exe /p -",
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

}  // namespace
}  // namespace vx
