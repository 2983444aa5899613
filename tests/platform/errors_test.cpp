// Exit-code precedence, the growable array, the fatal path and the
// reports of the error reporter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/test_hooks.h"

namespace vx {
namespace {

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetHooks();
    ResetReporter();
  }
};

TEST_F(ErrorsTest, ExitCodePrecedence) {
  struct Case {
    int before, code, after;
  } cases[] = {
      {0, 1, 1},     {3, 1, 3},   {1, 2, 2},   {3, 2, 3},   {3, 9, 9},   {0, 255, 255},
      {1, 255, 1},   {2, 255, 2}, {9, 255, 9}, {0, 2, 2},   {2, 1, 2},   {255, 1, 255},
      {255, 2, 255}, {9, 3, 3},   {8, 5, 5},   {1, 6, 6},   {0, 0, 0},   {3, 0, 0},
  };
  for (const Case& c : cases) {
    ResetReporter();
    if (c.before) SetExitCode(c.before);
    int countBefore = Reporter().errorCount;
    SetExitCode(c.code);
    EXPECT_EQ(Reporter().exitCode, c.after) << c.before << " then " << c.code;
    EXPECT_EQ(Reporter().errorCount, countBefore + 1);
  }
}

TEST_F(ErrorsTest, ResetClearsCodeAndCount) {
  SetExitCode(3);
  SetExitCode(1);
  ResetReporter();
  EXPECT_EQ(Reporter().exitCode, 0);
  EXPECT_EQ(Reporter().errorCount, 0);
}

TEST_F(ErrorsTest, GrowArrayCapacityRule) {
  struct Case {
    size_t start, add, capacity;
  } cases[] = {{0, 1, 32}, {100, 1, 157}, {0, 50, 50}, {32, 1, 72}, {10, 0, 10}};
  for (const Case& c : cases) {
    GrowArray<uint32_t> a(c.start);
    a.Add(c.add);
    EXPECT_EQ(a.Count(), c.start + c.add);
    EXPECT_EQ(a.Capacity(), c.capacity) << c.start << "+" << c.add;
  }
  GrowArray<char> empty(0);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(test::Hooks().errorLines, 0);
}

TEST_F(ErrorsTest, GrowArrayKeepsContentsWhenGrowing) {
  GrowArray<uint16_t> a;
  for (uint16_t i = 0; i < 1000; ++i) a.Push(i);
  ASSERT_EQ(a.Count(), 1000u);
  for (uint16_t i = 0; i < 1000; ++i) ASSERT_EQ(a[i], i);
}

TEST_F(ErrorsTest, ReportsLogTheirMessages) {
  ReportOpenError("a.txt");
  ReportCreateError("b.txt");
  LogMessage(113, "c.txt");
  LogMessage(122, "ignored");  // no text in the string table: nothing logged
  std::vector<std::string> lines = test::Hooks().ErrorTexts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Cannot open a.txt");
  EXPECT_EQ(lines[1], "Cannot create b.txt");
  EXPECT_EQ(lines[2], "CRC failed in c.txt");
  EXPECT_EQ(Reporter().errorCount, 0);  // reports record no code themselves
}

TEST_F(ErrorsTest, NothingIsLoggedOnceCancelled) {
  test::Hooks().runState = 1;
  ReportOpenError("a.txt");
  LogMessage(113, "b");
  EXPECT_TRUE(test::Hooks().lines.empty());
}

TEST_F(ErrorsTest, AskRetryWriteFormatsTheMessage) {
  test::Hooks().retryAnswers = {true, false};
  EXPECT_TRUE(AskRetryWrite("out.bin"));
  EXPECT_FALSE(AskRetryWrite("out.bin"));
  EXPECT_FALSE(AskRetryWrite("out.bin"));  // empty queue: no retry
  ASSERT_EQ(test::Hooks().retryMessages.size(), 3u);
  EXPECT_EQ(test::Hooks().retryMessages[0], "Write error in the file out.bin. Probably the disk is full");
}

TEST_F(ErrorsTest, SecureWipeClears) {
  char secret[16] = "password";
  SecureWipe(secret, sizeof secret);
  for (char c : secret) EXPECT_EQ(c, 0);
}

TEST(GrowArrayDeathTest, ImpossibleSizeIsTheMemoryError) {
  GrowArray<uint64_t> a;
  a.Add(1);
  EXPECT_EXIT(a.Add(static_cast<size_t>(-1) / 4), ::testing::ExitedWithCode(8), "");
}

// A container that cannot get its memory ends as every other failed
// allocation: the message, the fatal path, exit code 8 (not an exception
// that ends the process through std::terminate).
void ShutdownAfterMemoryError() {
  if (test::Hooks().ErrorTexts() != std::vector<std::string>{"Not enough memory"}) ExitProcessNow(60);
}

std::vector<uint8_t>* volatile keptBlock = nullptr;  // kept, so the allocation is made

void AllocateTheImpossible() {
  test::ResetHooks();
  test::Hooks().onShutdown = ShutdownAfterMemoryError;
  RouteAllocationFailures();
  keptBlock = new std::vector<uint8_t>(static_cast<size_t>(-1) / 2 - 64);
  ExitProcessNow(61);
}

TEST(MemoryDeathTest, AFailedOperatorNewIsTheMemoryError) {
#ifdef VX_SANITIZE
  GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
#endif
  EXPECT_EXIT(AllocateTheImpossible(), ::testing::ExitedWithCode(8), "");
}

// ---- CheckUserBreak, in a fresh process (its start tick is taken once) ----

int breakPhase = 0;

void ShutdownDuringBreak() {
  if (breakPhase != 3 || Reporter().exitCode != kExitUserBreak) ExitProcessNow(40 + breakPhase);
}

void RunBreakSequence() {
  test::Hooks().onShutdown = ShutdownDuringBreak;
  uint32_t start = sys::TickCount();
  breakPhase = 1;  // a pending cancel is not seen during the first 100 ms
  test::Hooks().runState = 1;
  for (int i = 0; i < 1000; ++i) CheckUserBreak();
  breakPhase = 2;  // nor are messages pumped
  test::Hooks().runState = 0;
  for (int i = 0; i < 1000; ++i) CheckUserBreak();
  if (test::Hooks().pumpCalls != 0) ExitProcessNow(50);
  if (sys::TickCount() - start > 100) ExitProcessNow(51);  // too slow to tell anything
  while (sys::TickCount() - start <= 150) {
  }
  CheckUserBreak();
  CheckUserBreak();
  if (test::Hooks().pumpCalls != 2) ExitProcessNow(52);
  breakPhase = 3;
  test::Hooks().runState = 1;
  CheckUserBreak();
  ExitProcessNow(53);
}

TEST(CheckUserBreakDeathTest, QuietStartThenPumpsThenBreaks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunBreakSequence(), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace vx
