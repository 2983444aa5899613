// The script's actions: program command splitting, TempMode, Delete,
// Shortcut and the stored destinations.
#include "app/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/script.h"
#include "app/start_dialog.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/nodes.h"
#include "platform/strings.h"
#include "tests/app/app_fakes.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::FakeFrontEnd;
using test::FakeSystem;
using test::TempDir;
using test::TempFolderOverride;

struct Plan {
  std::string file, parameters;
  bool hasParameters, installVerb;
};

Plan PlanOf(const char* command, const char* switches) {
  char buffer[kLineSize];
  CopyString(buffer, command, sizeof(buffer));
  LaunchPlan plan;
  PlanLaunch(buffer, switches, plan);
  return {plan.file, plan.parameters ? plan.parameters : "", plan.parameters != nullptr,
          plan.installVerb};
}

TEST(PlanLaunch, Table) {
  struct Case {
    const char* command;
    const char* switches;
    Plan plan;
  } cases[] = {
      {"setup.exe /s", " /d", {"setup.exe", "/s /d", true, false}},
      {"setup.exe", " /s /d", {"setup.exe", "/s /d", true, false}},
      {"setup.exe", "", {"setup.exe", "", false, false}},
      {"setup.exe", "/x", {"setup.exe", "/x", true, false}},  // a space is put first
      {"\"C:\\Program Files\\app.exe\" -a b", "", {"C:\\Program Files\\app.exe", " -a b", true, false}},
      {"\"never closed x", "", {"never closed x", "", false, false}},
      {"drivers.INF", "", {"drivers.INF", "", false, true}},
      {"dir.inf\\setup.exe", "", {"dir.inf\\setup.exe", "", false, false}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (kPathSeparator == '/') {
    // '/' separates folders: it never starts the parameters.
    all.push_back({"/opt/app/setup /x", "", {"/opt/app/setup", "/x", true, false}});
    all.push_back({"bin/tool/q", "", {"bin/tool/q", "", false, false}});
  } else {
    // The file keeps its '/' part; the text from the '/' is given as parameters too.
    all.push_back({"tool.exe/q", "", {"tool.exe/q", "/q", true, false}});
    all.push_back({"http://host/x", "", {"http://host/x", "//host/x", true, false}});
  }
  for (const Case& c : all) {
    Plan p = PlanOf(c.command, c.switches);
    EXPECT_EQ(p.file, c.plan.file) << c.command;
    EXPECT_EQ(p.parameters, c.plan.parameters) << c.command;
    EXPECT_EQ(p.hasParameters, c.plan.hasParameters) << c.command;
    EXPECT_EQ(p.installVerb, c.plan.installVerb) << c.command;
  }
}

TEST(PlanLaunch, SwitchesNeverOverrunTheBuffer) {
  std::string command(kLineSize - 3, 'c');
  char buffer[kLineSize];
  CopyString(buffer, command.c_str(), sizeof(buffer));
  LaunchPlan plan;
  PlanLaunch(buffer, " /s /d /verylong", plan);
  EXPECT_LT(std::strlen(plan.file), static_cast<size_t>(kLineSize));
}

TEST(LaunchGrace, Rules) {
  EXPECT_EQ(LaunchGraceMs(true, true, true), 0);
  EXPECT_EQ(LaunchGraceMs(false, false, true), 200);
  EXPECT_EQ(LaunchGraceMs(false, true, false), 7000);
  EXPECT_EQ(LaunchGraceMs(false, false, false), 1000);
}

TEST(SplitParameters, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* parameters;
    V args;
  } cases[] = {
      {"/s /d", {"/s", "/d"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"fix mid\"post", {"prefix midpost"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"", {}},
      {"; rm -rf / $(x) `y`", {";", "rm", "-rf", "/", "$(x)", "`y`"}},  // no shell meaning
  };
  for (const Case& c : cases) {
    char storage[256];
    const char* args[16];
    int n = SplitParameters(c.parameters, storage, sizeof(storage), args, 16);
    EXPECT_EQ(V(args, args + n), c.args) << c.parameters;
  }
  char tiny[6];
  const char* args[4];
  int n = SplitParameters("abcdefgh ij", tiny, sizeof(tiny), args, 4);
  ASSERT_GE(n, 1);
  EXPECT_STREQ(args[0], "abcde");
}

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseFakes(ui, system); }
  void TearDown() override { ResetAppState(); }
  FakeFrontEnd ui;
  FakeSystem system;
};

TEST_F(ActionTest, LaunchSetupGetsSwitchesAndFullPath) {
  TempDir dir;
  dir.Write("setup.exe");
  NoteAnnounced("setup.exe", false);  // extracted by this run
  CopyString(App().switches, " /d", kNameSize);
  char command[kLineSize] = "setup.exe /s";
  LaunchProgram(command, false);
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(fs::path(system.started[0].file), fs::path(dir.path()) / "setup.exe");
  EXPECT_EQ(system.started[0].parameters, "/s /d");
  EXPECT_EQ(system.waits, 0);         // Setup outside TempMode is not waited for
  EXPECT_TRUE(system.sleeps.empty());  // a direct program needs no grace time
}

// The destination as the current folder below a test folder, with a
// program outside it, as an installation has them.
struct Destination {
  TempDir dir;
  std::string path = (fs::path(dir.path()) / "dest").string();
  std::string tool = (fs::path(dir.path()) / "tools" / "tool.exe").string();
  Destination() {
    dir.Write("tools/tool.exe");
    fs::create_directories(path);
    fs::current_path(path);
  }
  void Write(const std::string& name) { dir.Write("dest/" + name); }
};

TEST_F(ActionTest, LaunchWaitsForPresetupAndTempModeSetup) {
  Destination dest;
  char command[kLineSize];
  CopyString(command, ("\"" + dest.tool + "\"").c_str(), kLineSize);
  LaunchProgram(command, true);
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(system.waits, 1);
  App().tempMode = true;
  dest.Write("readme.txt");
  NoteAnnounced("readme.txt", false);
  char document[kLineSize] = "readme.txt";
  LaunchProgram(document, false);
  EXPECT_EQ(system.waits, 2);
  EXPECT_EQ(system.sleeps, std::vector<int>{7000});
}

TEST_F(ActionTest, MissingPresetupRunsNothingAndOneInTheDestinationIsRefused) {
  Destination dest;
  char command[kLineSize] = "absent /x";
  LaunchProgram(command, true);
  EXPECT_TRUE(system.started.empty());
  EXPECT_TRUE(ui.log.empty());  // a missing Presetup is skipped silently
  EXPECT_FALSE(App().programRefused);
  // There with ".exe" appended, but nothing is extracted before a Presetup:
  // what is in the destination then was there before, or put there.
  dest.Write("there.exe");
  char withExe[kLineSize] = "there";
  LaunchProgram(withExe, true);
  EXPECT_TRUE(system.started.empty());
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_TRUE(ui.log[0].first);
  EXPECT_EQ(ui.log[0].second,
            "there is not started: it is neither a file of this installation nor a program on the system path");
  EXPECT_TRUE(App().programRefused);
  EXPECT_EQ(App().errorLines, 1);
}

TEST_F(ActionTest, FailedStartIsRetriedWithErrorsShown) {
  Destination dest;
  dest.Write("my tool");
  NoteAnnounced("my tool", false);
  system.startFailures = 1;
  char command[kLineSize] = "\"my tool\" -x";
  LaunchProgram(command, false);
  ASSERT_EQ(system.started.size(), 2u);
  const fs::path full = fs::path(dest.path) / "my tool";
  EXPECT_EQ(fs::path(system.started[0].file), full);
  EXPECT_FALSE(system.started[0].showErrors);
  // The file as found again, never a name the system would look up itself.
  EXPECT_EQ(fs::path(system.started[1].file), full);
  EXPECT_EQ(system.started[1].parameters, " -x");  // after the quote, now a space
  EXPECT_TRUE(system.started[1].showErrors);
  EXPECT_EQ(system.sleeps, std::vector<int>{1000});
}

// What a Setup, Presetup or shortcut target may be: in the destination only
// an entry this run wrote; outside it a program found along the system's
// path, or an absolute path.
TEST_F(ActionTest, OnlyWhatThisRunWroteRunsFromTheDestination) {
  Destination dest;
  for (const char* name : {"new.exe", "sub/deep.exe", "kept.exe", "declined.exe", "renamed.exe", "replaced.exe"})
    dest.Write(name);
  const std::string s(1, kPathSeparator);
  NoteAnnounced("new.exe", false);
  NoteAnnounced(("sub" + s + "deep.exe").c_str(), false);
  NoteAnnounced("skipped.exe", true);  // decoded in a solid archive, not written
  NoteAnnounced("declined.exe", false);
  NoteReplaceAnswer('N');  // kept at the replace question
  NoteAnnounced("renamed.exe", false);
  NoteReplaceAnswer('R');  // the new file went under another name
  NoteAnnounced("replaced.exe", false);
  NoteReplaceAnswer('Y');
  NoteReplaceAnswer('N');  // an answer for no announced entry changes nothing
  std::error_code linked;
  fs::create_symlink(dest.tool, fs::path(dest.path) / "link.exe", linked);
  system.commands["syscmd"] = (fs::path(dest.dir.path()) / "tools" / "syscmd").string();
  system.commands["incmd"] = (fs::path(dest.path) / "incmd").string();  // PATH leads into the destination

  struct Case {
    std::string written;
    bool presetup;
    Runnable want;
    std::string resolved;  // relative to the test folder, "" when none
  };
  const std::vector<Case> cases = {
      {"new.exe", false, Runnable::kFile, "dest/new.exe"},
      {"sub" + s + "deep.exe", false, Runnable::kFile, "dest/sub/deep.exe"},
      {"." + s + "new.exe", false, Runnable::kFile, "dest/new.exe"},
      {"replaced.exe", false, Runnable::kFile, "dest/replaced.exe"},
      {"kept.exe", false, Runnable::kRefused, "dest/kept.exe"},
      {"declined.exe", false, Runnable::kRefused, "dest/declined.exe"},
      {"renamed.exe", false, Runnable::kRefused, "dest/renamed.exe"},
      {"kept", true, Runnable::kRefused, "dest/kept.exe"},
      {"new.exe", true, Runnable::kFile, "dest/new.exe"},
      {dest.path + s + "kept.exe", false, Runnable::kRefused, "dest/kept.exe"},
      {dest.tool, false, Runnable::kFile, "tools/tool.exe"},
      {dest.tool, true, Runnable::kFile, "tools/tool.exe"},
      {".." + s + "tools" + s + "tool.exe", false, Runnable::kRefused, "tools/tool.exe"},
      {"syscmd", false, Runnable::kFile, "tools/syscmd"},
      {"incmd", false, Runnable::kRefused, ""},
      {"missing", false, Runnable::kRefused, ""},
      {"missing", true, Runnable::kMissing, ""},
      {"sub" + s + "missing", false, Runnable::kRefused, ""},
      {"", false, Runnable::kRefused, ""},
  };
  std::vector<Case> all = cases;
  if (!linked) all.push_back({"link.exe", false, Runnable::kRefused, "dest/link.exe"});
  for (const Case& c : all) {
    char resolved[kNameSize];
    EXPECT_EQ(ResolveRunnable(c.written.c_str(), c.presetup, resolved), c.want) << c.written;
    fs::path expected = c.resolved.empty() ? fs::path() : fs::path(dest.dir.path()) / fs::path(c.resolved);
    EXPECT_EQ(fs::path(resolved), expected.make_preferred()) << c.written;
  }
}

TEST(TempQuestion, QuestionAndCaption) {
  struct Case {
    const char* value;
    const char* arg1;
    const char* arg2;
    const char* question;
    const char* caption;
  } cases[] = {
      {"Install now?@Setup", "Install now?@Setup", "", "Install now?", "Setup"},
      {"Go on?,Caption", "Go on?", "Caption", "Go on?", "Caption"},
      {"a@b,c", "a@b", "c", "a@b", "c"},       // a comma: no '@' split
      {"Line\\none@T", "Line\\none@T", "", "Line\none", "T"},
      {"Only", "Only", "", "Only", ""},
      {"q@", "q@", "", "q@", ""},              // empty caption: the arguments decide
  };
  for (const Case& c : cases) {
    char question[kLineSize], caption[kLineSize];
    TempQuestion(c.value, c.arg1, c.arg2, question, caption);
    EXPECT_STREQ(question, c.question) << c.value;
    EXPECT_STREQ(caption, c.caption) << c.value;
  }
}

bool IsPrivateFolder(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(p, ec))) return false;
#ifdef _WIN32
  return true;
#else
  return (fs::status(p).permissions() & fs::perms::all) == fs::perms::owner_all;
#endif
}

// Random numbers from a script: 0, 1, 2, ... (or a failure).
uint32_t scriptedNumber = 0;
bool ScriptedRandom(void* dest, size_t size) {
  EXPECT_EQ(size, sizeof(uint32_t));
  std::memcpy(dest, &scriptedNumber, sizeof scriptedNumber);
  scriptedNumber++;
  return true;
}
bool FailingRandom(void*, size_t) { return false; }

TEST(MakeTempFolder, MakesAFreshNameItselfAndNeverTakesOneOver) {
  TempDir dir;
  std::string base = dir.path() + std::string(1, kPathSeparator);
  // Whatever already has a name is passed over: someone else's open folder,
  // a link to a folder elsewhere, and a link that points nowhere.
  fs::create_directory(base + "TukSFX0");
  fs::permissions(base + "TukSFX0", fs::perms::all);
  fs::create_directory(base + "elsewhere");
  std::error_code linked;
  fs::create_directory_symlink(base + "elsewhere", base + "TukSFX1", linked);
  fs::create_symlink(base + "nowhere", base + "TukSFX2", linked);
  const std::string expected = linked ? "TukSFX1" : "TukSFX3";
  char out[kNameSize];
  scriptedNumber = 0;
  const intptr_t held = MakeTempFolder(base.c_str(), "TukSFX", out, ScriptedRandom);
  ASSERT_NE(held, -1);
  EXPECT_EQ(std::string(out), base + expected);
  EXPECT_TRUE(IsPrivateFolder(out));
  EXPECT_TRUE(fs::is_empty(base + "elsewhere"));
  ReleasePrivateFolder(held);

  // Without random numbers no name is made up.
  EXPECT_EQ(MakeTempFolder(base.c_str(), "TukSFX", out, FailingRandom), -1);
  EXPECT_STREQ(out, "");

  // A temporary "folder" that takes no folders: no name is tried forever.
  dir.Write("file", "x");
  const std::string inFile = base + "file" + kPathSeparator;
  EXPECT_EQ(MakeTempFolder(inFile.c_str(), "TukSFX", out), -1);
  EXPECT_STREQ(out, "");
}

// The system's numbers: names nobody can tell before the run makes them,
// not the next free one in a row.
TEST(MakeTempFolder, NamesAreDrawnAtRandom) {
  TempDir dir;
  const std::string base = dir.path() + std::string(1, kPathSeparator);
  std::set<std::string> names;
  for (int i = 0; i < 8; i++) {
    char out[kNameSize];
    const intptr_t held = MakeTempFolder(base.c_str(), "TukSFX", out);
    ASSERT_NE(held, -1);
    ReleasePrivateFolder(held);
    const std::string name = fs::path(out).filename().string();
    ASSERT_EQ(name.rfind("TukSFX", 0), 0u) << name;
    EXPECT_TRUE(name.size() > 6 && name.find_first_not_of("0123456789", 6) == std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 8u);
  // Not the first names of a count from 0.
  int counted = 0;
  for (int n = 0; n < 8; n++) counted += names.count("TukSFX" + std::to_string(n)) > 0;
  EXPECT_LT(counted, 8);
}

TEST_F(ActionTest, TempModeMakesItsFolderWhenItChoosesIt) {
  TempDir dir;
  TempFolderOverride temp(dir.path());
  TempModeAction("", "", "");
  // Made and held at once: there is no moment in which someone else could
  // make the folder (with a setup program of their own) before Install.
  ASSERT_NE(App().tempFolderHandle, -1);
  EXPECT_EQ(ui.destination, App().tempFolderMade);
  EXPECT_EQ(fs::path(ui.destination).filename().string().rfind("TukSFX", 0), 0u);
  EXPECT_EQ(fs::path(ui.destination).parent_path(), fs::path(dir.path()));
  EXPECT_TRUE(IsPrivateFolder(ui.destination));

  // Install enters the held folder; the end of the run removes it.
  fs::path outside = fs::current_path();
  StartDialogInstall();
  EXPECT_TRUE(fs::equivalent(fs::current_path(), ui.destination));
  std::ofstream(fs::path(ui.destination) / "extracted.txt") << "data";
  RemoveTempFolder();
  EXPECT_FALSE(fs::exists(ui.destination));
  EXPECT_EQ(App().tempFolderHandle, -1);
  fs::current_path(outside);
}

TEST_F(ActionTest, TempModeDeclinedEndsTheDialogAndLeavesNoFolder) {
  TempDir dir;
  TempFolderOverride temp(dir.path());
  ui.yesNo.push_back(false);
  TempModeAction("Proceed?@Title", "Proceed?@Title", "");
  EXPECT_EQ(ui.questions, std::vector<std::string>{"Proceed?|Title"});
  EXPECT_TRUE(App().tempDeclined);
  EXPECT_EQ(App().runState, 1);
  EXPECT_EQ(ui.endedWith, 1);
  EXPECT_NE(ui.destination.find("TukSFX"), std::string::npos);
  RemoveTempFolder();
  EXPECT_FALSE(fs::exists(ui.destination));

  // Silent from the command line, or an empty value: no question.
  ui.questions.clear();
  App().silentFromCommandLine = true;
  TempModeAction("Proceed?", "Proceed?", "");
  App().silentFromCommandLine = false;
  TempModeAction("", "", "");
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(ActionTest, TempModeWithoutAFreshFolderStopsTheRun) {
  TempDir dir;
  dir.Write("file", "x");
  TempFolderOverride temp(dir.path() + kPathSeparator + "file");
  const std::string before = ui.destination;
  TempModeAction("", "", "");
  EXPECT_EQ(App().tempFolderHandle, -1);
  EXPECT_EQ(App().runState, 1);
  EXPECT_EQ(ui.endedWith, 0);
  EXPECT_EQ(Reporter().exitCode, kExitCreate);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("Cannot create folder"), std::string::npos);
  EXPECT_EQ(ui.destination, before);
}

TEST_F(ActionTest, RemoveTempFolderRemovesOnlyTheFolderThisRunMade) {
  TempDir dir;
  fs::path other = fs::path(dir.path()) / "TukSFX7";
  fs::create_directories(other / "sub");
  fs::current_path(other);
  // Nothing made by this run: a current folder named like one stays.
  RemoveTempFolder();
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(system.removedTrees.empty());
  fs::current_path(dir.path());
}

TEST(ConfinedPath, SafetyAndRoots) {
  struct Case {
    const char* value;
    bool safe;
  } cases[] = {
      {"*.tmp", true},       {"old/x.dll", true},  {"old\\x.dll", true}, {"..", false},
      {"../x", false},       {"a/../../x", false}, {"a\\..\\x", false},  {"/etc/x", false},
      {"\\x", false},        {"C:x", false},       {"", false},          {"..x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsConfinedPath(c.value), c.safe) << c.value;
  EXPECT_TRUE(IsRootFolder("/"));
  EXPECT_TRUE(IsRootFolder("C:\\"));
  EXPECT_FALSE(IsRootFolder("C:\\Apps"));
}

std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(root))
    names.insert(fs::relative(e.path(), root).generic_string());
  return names;
}

TEST_F(ActionTest, DeleteRemovesMatchesInsideTheDestinationOnly) {
  TempDir dir;
  fs::path dest = fs::path(dir.path()) / "dest";
  fs::create_directories(dest / "old" / "deep");
  dir.Write("dest/a.tmp");
  dir.Write("dest/b.tmp");
  dir.Write("dest/keep.txt");
  dir.Write("dest/old/deep/f");
  dir.Write("outside.tmp");
  fs::current_path(dest);
  DeleteFiles("*.tmp");
  DeleteFiles("old");
  DeleteFiles("../outside.tmp");
  EXPECT_EQ(Listing(dest.string()), std::set<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "outside.tmp"));
  fs::current_path(dir.path());
}

TEST_F(ActionTest, DeleteNeverFollowsLinksOutOfTheDestination) {
  TempDir dir;
  fs::path dest = fs::path(dir.path()) / "dest";
  fs::path outside = fs::path(dir.path()) / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  dir.Write("outside/precious");
  std::error_code ec;
  fs::create_directory_symlink(outside, dest / "link", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  fs::current_path(dest);
  DeleteFiles("link/precious");  // through a link: outside the destination
  DeleteFiles("link");            // the link itself goes, its target stays
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link")));
  fs::current_path(dir.path());
}

bool ExistsIn(const char* path) {
  static const std::set<std::string> present = {"app.exe", "My Tool", "bin/run", "dir"};
  return present.count(path) > 0;
}

TEST(SplitShortcutTarget, Table) {
  struct Case {
    const char* text;
    const char* target;
    const char* arguments;
  } cases[] = {
      {"\"C:\\A B\\x.exe\" -a \"q\"", "C:\\A B\\x.exe", " -a \"q\""},
      {"\"unclosed x", "unclosed x", ""},
      {"\"", "", ""},
      {"app.exe", "app.exe", ""},
      {"app.exe -x y", "app.exe", "-x y"},
      {"app.exe   -x", "app.exe", "-x"},
      {"My Tool --go", "My Tool", "--go"},    // last existing prefix wins
      {"bin/run fast", "bin/run", "fast"},
      {"missing -x", "missing -x", ""},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  if (kPathSeparator == '/') all.push_back({"app.exe/q", "app.exe/q", ""});  // '/' separates
  else all.push_back({"app.exe/q", "app.exe", "/q"});
  for (const Case& c : all) {
    ShortcutTarget out;
    SplitShortcutTarget(c.text, ExistsIn, out);
    EXPECT_STREQ(out.target, c.target) << c.text;
    EXPECT_STREQ(out.arguments, c.arguments) << c.text;
  }
}

TEST(ShortcutLinkPath, NameRules) {
  std::string s(1, kPathSeparator);
  struct Case {
    const char* subFolder;
    const char* name;
    const char* targetText;
    std::string link;
  } cases[] = {
      {"Tools", "", "app.exe", "F" + s + "Tools" + s + "app.exe.lnk"},
      {"", "My App", "app.exe", "F" + s + "My App.lnk"},
      {"", "Name.LNK", "app.exe", "F" + s + "Name.LNK"},
      {"", "", "bin\\app.exe -x", "F" + s + "app.exe -x.lnk"},
      {"A", "x\\y\\z", "t", "F" + s + "A" + s + "z.lnk"},
      // Control characters of the script become '_', in the sub-folder too.
      {"T\tools", "a\x1b[31mb\rc", "t", "F" + s + "T_ools" + s + "a_[31mb_c.lnk"},
      {"", "", "run\x7f me\n", "F" + s + "run_ me_.lnk"},
  };
  for (const Case& c : cases) {
    char link[kNameSize];
    ShortcutLinkPath("F", c.subFolder, c.name, c.targetText, ".lnk", link);
    EXPECT_EQ(link, c.link) << c.name;
  }
  // Where names are UTF-8, the C1 controls are control characters too (one
  // '_' each); elsewhere those bytes are letters of the code page.
  char link[kNameSize];
  ShortcutLinkPath("F", "", "x\xc2\x9b" "1m\xc2\xa0y", "t", ".lnk", link);
  EXPECT_EQ(std::string(link), "F" + s + (kUnixFiles ? "x_1m\xc2\xa0y.lnk" : "x\xc2\x9b" "1m\xc2\xa0y.lnk"));
}

TEST_F(ActionTest, ShortcutInProgramsMenu) {
  TempDir dir;
  dir.Write("app.exe");
  NoteAnnounced("app.exe", false);
  system.specialFolder = dir.path() + std::string(1, kPathSeparator) + "menu";
  const char* args[] = {"P", "app.exe -v", "Tools", "The app", "", "app.ico"};
  ShortcutAction(args);
  ASSERT_EQ(system.shortcutStrings.size(), 1u);
  std::string s(1, kPathSeparator);
  fs::path target = fs::path(dir.path()) / "app.exe";
  std::string link = system.specialFolder + s + "2" + s + "Tools" + s + "app.exe -v.lnk";
  EXPECT_EQ(system.shortcutStrings[0], target.string() + "|The app|" + link + "|-v|app.ico");
  EXPECT_TRUE(fs::is_directory(system.specialFolder + s + "2" + s + "Tools"));
}

TEST_F(ActionTest, ShortcutSubFolderStaysInsideTheSpecialFolder) {
  TempDir dir;
  dir.Write("x");
  NoteAnnounced("x", false);
  system.specialFolder = dir.path() + std::string(1, kPathSeparator) + "menu";
  for (const char* sub : {"../../elsewhere/menu", "..\\up", "/abs", "a/../../b"}) {
    const char* args[] = {"P", "x", sub, "", "", ""};
    ShortcutAction(args);
    EXPECT_TRUE(system.shortcutStrings.empty()) << sub;
  }
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "elsewhere"));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "up"));
}

TEST_F(ActionTest, ShortcutWithoutSpecialFolderIsSkipped) {
  TempDir dir;
  dir.Write("x");
  NoteAnnounced("x", false);
  system.specialFolder = "";
  const char* args[] = {"D", "x", "", "", "", ""};
  ShortcutAction(args);
  EXPECT_TRUE(system.shortcutStrings.empty());
  EXPECT_TRUE(ui.log.empty());
}

// A shortcut leads to a file this run wrote or to a program of the system;
// one to anything else in the destination is refused, and the log says so.
TEST_F(ActionTest, ShortcutTargetIsThisRunsOrTheSystems) {
  Destination dest;
  dest.Write("app.exe");
  dest.Write("planted.exe");
  NoteAnnounced("app.exe", false);
  system.commands["syscmd"] = dest.tool;
  const char* made[] = {"D", "app.exe", "", "", "", ""};
  const char* onPath[] = {"D", "syscmd --x", "", "", "Sys", ""};
  const char* planted[] = {"D", "planted.exe -y", "", "", "", ""};
  ShortcutAction(made);
  ShortcutAction(onPath);
  EXPECT_FALSE(App().programRefused);
  ShortcutAction(planted);
  ASSERT_EQ(system.shortcutStrings.size(), 2u);
  EXPECT_EQ(system.shortcutStrings[0].substr(0, system.shortcutStrings[0].find('|')),
            (fs::path(dest.path) / "app.exe").string());
  EXPECT_EQ(system.shortcutStrings[1].substr(0, system.shortcutStrings[1].find('|')), dest.tool);
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_TRUE(ui.log[0].first);
  EXPECT_EQ(ui.log[0].second,
            "No shortcut to planted.exe: it is neither a file of this installation nor a program on the system path");
  EXPECT_TRUE(App().programRefused);
}

// A TempMode destination is removed after Setup: no shortcut leads into it.
TEST_F(ActionTest, NoShortcutIntoATemporaryDestination) {
  TempDir dir;
  TempFolderOverride temp(dir.path());
  App().tempMode = true;
  TempModeAction("", "", "");
  StartDialogInstall();  // enters the temporary folder, as Install does
  std::ofstream("app.exe") << "x";
  NoteAnnounced("app.exe", false);
  const char* args[] = {"T", "app.exe", "", "", "", ""};
  ShortcutAction(args);
  EXPECT_TRUE(system.shortcutStrings.empty());
  const auto line = std::find_if(ui.log.begin(), ui.log.end(), [](const auto& l) {
    return l.second == "No shortcut to app.exe: the temporary folder is removed after the installation";
  });
  ASSERT_NE(line, ui.log.end());
  EXPECT_FALSE(line->first);  // a plain line: Setup still runs
  EXPECT_FALSE(App().programRefused);
  RemoveTempFolder();
  fs::current_path(dir.path());
}

TEST(PathToValueName, Separators) {
  char a[kNameSize], b[kNameSize];
  PathToValueName("C:\\Apps/My:App", a);
  EXPECT_STREQ(a, "C%%Apps%My%App");
  PathToValueName("C:/Apps\\My/App", b);
  EXPECT_STREQ(a, b);
}

TEST_F(ActionTest, SaveAndLoadDestination) {
  CopyString(App().scriptPath, "/pf/MyApp", kNameSize);
  SaveDestination("/home/me/app");
  EXPECT_TRUE(system.stored.empty());  // SavePath not in the script
  App().savePath = true;
  SaveDestination("/home/me/app");
  EXPECT_EQ(system.stored["%pf%MyApp"], "/home/me/app");
  char path[kNameSize] = "/pf/MyApp";
  LoadSavedDestination(path);
  EXPECT_STREQ(path, "/home/me/app");
  char other[kNameSize] = "/pf/Other";
  LoadSavedDestination(other);
  EXPECT_STREQ(other, "/pf/Other");
}

}  // namespace
}  // namespace vx
