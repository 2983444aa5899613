// The start dialog's decisions, the log and the prompts.
#include "app/start_dialog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "app/app_state.h"
#include "platform/errors.h"
#include "platform/hooks.h"
#include "resources/text_ids.h"
#include "tests/app/app_fakes.h"

namespace vx {
namespace {

using test::FakeFrontEnd;
using test::FakeSystem;

// A zero total gives 0 and done above total is capped at 100. For large values the test expects
// both to be shifted right by 8 first: 1000001 >> 8 = 3906 and 4000000 >> 8 = 15625, so 390600 /
// 15625 = 24 rather than 25.
TEST(Percent, Table) {
  struct Case {
    uint32_t done, total;
    int percent;
  } cases[] = {
      {1500000, 3000000, 50}, {5, 3, 100},         {0, 0, 0},  {7, 0, 0},
      {1, 3, 33},             {1000000, 1000000, 100}, {1000001, 4000000, 24},  // shifted by 8
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(SummaryMessage, ByExitCode) {
  // Create and damaged each have their own summary; every other code listed shares the errors
  // summary.
  EXPECT_EQ(SummaryMessageId(kExitCreate), kMsgSummaryCreate);
  EXPECT_EQ(SummaryMessageId(kExitDamaged), kMsgSummaryCorrupt);
  for (int code : {kExitWarning, kExitFatal, kExitWrite, kExitOpen, kExitMemory, kExitUserBreak})
    EXPECT_EQ(SummaryMessageId(code), kMsgSummaryErrors) << code;
  // The three summaries are different texts.
  EXPECT_STRNE(LoadText(kMsgSummaryCreate), LoadText(kMsgSummaryCorrupt));
  EXPECT_STRNE(LoadText(kMsgSummaryCreate), LoadText(kMsgSummaryErrors));
}

TEST(DefaultHelp, SixPiecesEachAfterASpace) {
  // Each of the six pieces starts with a space; the mixed-case tags are part of the expected text.
  const std::string first = " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>";
  const std::string whole = first +
                            " <li>Use <b>Browse</b> button to select the destination"
                            " folder from the folders tree. It can be also entered"
                            " manually.</lI><br><br>"
                            " <lI>If the destination folder does not exist, it will be"
                            " created automatically before extraction.</lI></ul>";
  char help[kLineSize];
  BuildDefaultHelp(help, sizeof(help));
  EXPECT_EQ(help, whole);

  // A buffer too small for the next piece ends the text before that piece,
  // never inside it; room for the terminator counts.
  struct Case {
    size_t size;
    std::string text;
  };
  // A size of first.size() leaves no room for the terminator, so nothing is written; one more byte
  // fits the first piece; whole.size() is one byte short, so the whole last piece is dropped.
  const Case cuts[] = {{first.size(), ""},
                       {first.size() + 1, first},
                       {whole.size(), whole.substr(0, whole.rfind(" created"))}};
  for (const Case& c : cuts) {
    // Filled with 'x' so a missing terminator would show up as extra text.
    std::string buffer(c.size, 'x');
    BuildDefaultHelp(buffer.data(), static_cast<int>(c.size));
    EXPECT_EQ(std::string(buffer.c_str()), c.text) << c.size;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseFakes(ui, system); }
  void TearDown() override { ResetAppState(); }
  FakeFrontEnd ui;
  FakeSystem system;
};

// Forwards a variable argument list to the line-logging entry point; ReporterError does the same
// for the reporter's entry point.
void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogErrorLineV(format, args);
  va_end(args);
}

void ReporterError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppLogErrorV(format, args);
  va_end(args);
}

// Two announcements plus one formatted error make three lines and start the log once; a null
// format counts an error without adding a line; an empty one does neither, so errorLines ends at
// 2.
TEST_F(DialogTest, LogLinesStartTheLogOnceAndCountErrors) {
  EXPECT_TRUE(AppAnnounceFile("a.txt", false));
  EXPECT_TRUE(AppAnnounceFile("b.txt", true));
  LogError("bad %s", "x");
  LogError(nullptr);  // counts without a line
  LogError("");       // nothing at all
  EXPECT_EQ(ui.logStarts, 1);
  ASSERT_EQ(ui.log.size(), 3u);
  EXPECT_EQ(ui.log[0].second, "Extracting a.txt");
  EXPECT_EQ(ui.log[1].second, "Skipping b.txt");
  EXPECT_TRUE(ui.log[2].first);
  EXPECT_EQ(ui.log[2].second, "bad x");
  EXPECT_EQ(App().errorLines, 2);
  EXPECT_EQ(ui.pumps, 2);

  // After a cancel request the reporter's messages are not written.
  App().runState = 1;
  ReporterError("late %d", 1);
  EXPECT_EQ(ui.log.size(), 3u);
  EXPECT_FALSE(AppAnnounceFile("c.txt", false));
}

TEST_F(DialogTest, ProgressUsesTheLowHalves) {
  AppShowProgress(3000000, 1500000);
  // Only the low 32 bits reach the percentage: 5 of 10 gives 50, the same as the first call.
  AppShowProgress((int64_t{1} << 32) + 10, (int64_t{1} << 32) + 5);
  EXPECT_EQ(ui.progress, (std::vector<int>{50, 50}));
}

TEST_F(DialogTest, PasswordAskedOncePerRun) {
  ui.passwords.push_back("secret");
  char out[kPasswordSize];
  // The first password is reused for later files, so the dialog opens once.
  EXPECT_TRUE(AppAskPassword(1, "a", out, kPasswordSize));
  EXPECT_STREQ(out, "secret");
  EXPECT_TRUE(AppAskPassword(1, "b", out, kPasswordSize));
  EXPECT_EQ(ui.passwordAsked, 1);
}

TEST_F(DialogTest, EmptyPasswordAsksAgainAndCancelStops) {
  ui.passwords.push_back("");
  char out[kPasswordSize] = "junk";
  // An empty entry fails without cancelling; with the queue empty the fake answers Cancel, which
  // sets runState 1 and leaves out empty.
  EXPECT_FALSE(AppAskPassword(1, "a", out, kPasswordSize));
  EXPECT_EQ(App().runState, 0);
  EXPECT_FALSE(AppAskPassword(1, "b", out, kPasswordSize));  // queue empty: Cancel
  EXPECT_EQ(ui.passwordAsked, 2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(App().runState, 1);
}

// Dialog answers map to the answer letter and the all-flags; a failed dialog leaves '?'; a rename
// with no name queued counts as cancelled and the question is asked again.
TEST_F(DialogTest, ReplaceAnswers) {
  struct Case {
    std::vector<ReplaceAnswer> dialog;
    std::vector<std::string> renames;
    char answer;
    int replaceAll, skipAll, runState, asked;
  } cases[] = {
      {{kReplaceYes}, {}, 'Y', 0, 0, 0, 1},
      {{kReplaceNo}, {}, 'N', 0, 0, 0, 1},
      {{kReplaceYesToAll}, {}, 'Y', 1, 0, 0, 1},
      {{kReplaceNoToAll}, {}, 'N', 0, 1, 0, 1},
      {{kReplaceCancel}, {}, 'C', 0, 0, 1, 1},
      {{kReplaceFailed}, {}, '?', 0, 0, 0, 1},
      {{kReplaceRename}, {"new.txt"}, 'R', 0, 0, 0, 1},
      {{kReplaceRename, kReplaceNo}, {}, 'N', 0, 0, 0, 2},  // rename cancelled: asked again
  };
  for (const Case& c : cases) {
    test::UseFakes(ui, system);
    ui = FakeFrontEnd();
    ui.replaces.assign(c.dialog.begin(), c.dialog.end());
    ui.renames.assign(c.renames.begin(), c.renames.end());
    char answer = '?';
    char name[kNameSize] = "no-such-file.txt";
    AppAskReplace(&answer, name, 10, 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(App().replaceExisting, c.replaceAll);
    EXPECT_EQ(App().skipExisting, c.skipAll);
    EXPECT_EQ(App().runState, c.runState);
    EXPECT_EQ(ui.replaceAsked, c.asked);
    if (c.answer == 'R') {
      EXPECT_STREQ(name, "new.txt");
    }
  }
}

TEST_F(DialogTest, ReplaceAllAnswersSkipTheDialogAndRenameIsCut) {
  // With replaceExisting set the answer is 'Y' without a dialog; with skipExisting set it is 'N'.
  App().replaceExisting = 1;
  char answer = '?';
  char name[kNameSize] = "x";
  AppAskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'Y');
  App().replaceExisting = 0;
  App().skipExisting = 1;
  AppAskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(ui.replaceAsked, 0);

  App().skipExisting = 0;
  ui.replaces.push_back(kReplaceRename);
  // A 100-character new name comes back cut to 79 characters.
  ui.renames.push_back(std::string(100, 'n'));
  AppAskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'R');
  EXPECT_EQ(std::string(name), std::string(79, 'n'));
}

TEST_F(DialogTest, CancelWhileIdleAndWhileWorking) {
  // Idle, a cancel sets runState 2 and ends the dialog with 0; during extraction with errors
  // logged it only requests a stop (1).
  StartDialogCancel();
  EXPECT_EQ(App().runState, 2);
  EXPECT_EQ(ui.endedWith, 0);

  test::UseFakes(ui, system);
  ui = FakeFrontEnd();
  App().extracting = 1;
  App().errorLines = 1;
  StartDialogCancel();  // errors logged: the dialog stays for the summary
  EXPECT_EQ(App().runState, 1);
  EXPECT_EQ(ui.endedWith, -1);
}

TEST_F(DialogTest, InstallIntoAnInaccessibleFolderEndsWithWarning) {
  ui.destination = "";
  // An empty destination produces an error box quoting the folder, a warning exit code, one error
  // line, and the dialog ending with 0.
  StartDialogInstall();
  EXPECT_EQ(Reporter().exitCode, kExitWarning);
  EXPECT_EQ(App().errorLines, 1);
  EXPECT_EQ(ui.endedWith, 0);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Error: \"\"\nfolder is not accessible");
}

TEST_F(DialogTest, ShutdownWithoutScriptClosesAtOnce) {
  // With nothing to show, shutdown switches to close mode with fatalStop set and ends the dialog
  // with 1 without waiting for events.
  AppShutdownLogic();
  EXPECT_EQ(App().runState, 2);
  EXPECT_TRUE(ui.closeMode);
  EXPECT_EQ(App().fatalStop, 1);
  EXPECT_EQ(ui.endedWith, 1);  // Install in close mode with fatalStop
  EXPECT_EQ(ui.shownForClose, 1);
  EXPECT_EQ(ui.waitedEvents, 0);
}

TEST_F(DialogTest, ShutdownAfterALogShowsTheDialogAndWaitsForClose) {
  App().silent = 1;  // never shown so far: the fatal path shows it all the same
  AppendLogLine(true, "CRC failed in a");
  // Static so the capture-less lambda can reach it; reset to 0 because it outlives the test.
  static int events;
  events = 0;
  ui.onWait = [] {
    if (++events == 3) StartDialogInstall();  // the third event is the Close click
  };
  // One logged line makes shutdown show the dialog even when silent and block on events; the third
  // event runs Install, which in close mode ends the dialog.
  AppShutdownLogic();
  EXPECT_EQ(ui.shownForClose, 1);
  EXPECT_EQ(ui.waitedEvents, 3);
  EXPECT_EQ(ui.pumps, 0);  // the wait blocks on events, it does not poll
  EXPECT_EQ(App().runState, 2);
  EXPECT_EQ(ui.endedWith, 1);
}

}  // namespace
}  // namespace vx
