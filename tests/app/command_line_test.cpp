// The module's command line: the silent switch and the tail for programs.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vx {
namespace {

TEST(CommandLine, SilentSwitchAndTail) {
  struct Case {
    const char* line;
    bool silent;
    const char* switches;
  } cases[] = {
      {"\"C:\\my dir\\setup.exe\" /s", true, " /s"},
      {"setup.exe /S", true, " /S"},
      {"setup.exe -s", false, ""},                 // no " /": no tail at all
      {"setup.exe /d -s", true, " /d -s"},
      {"setup.exe /x \"/s\"", false, " /x \"/s\""},  // inside quotes
      {"setup.exe /sx", false, " /sx"},
      {"setup.exe /s /d", true, " /s /d"},
      {"setup.exe /d/s", true, " /d/s"},           // a '/' starts a switch anywhere
      {"setup.exe /d x-s", false, " /d x-s"},      // '-' only after a space
      {"\"never closed /s", false, ""},
      {"\"a b\" other /s", true, " /s"},
      {"setup.exe /s\"", false, " /s\""},          // 's' followed by a quote
  };
  for (const Case& c : cases) {
    CommandLine result;
    ParseCommandLine(c.line, result);
    EXPECT_EQ(result.silent, c.silent) << c.line;
    EXPECT_STREQ(result.switches, c.switches) << c.line;
  }
}

// /u is silent and never waits for a person; it is found as /s is, and
// stays in the tail for the programs.
TEST(CommandLine, UnattendedSwitch) {
  struct Case {
    const char* line;
    bool silent;
    bool unattended;
  } cases[] = {
      {"setup.exe /u", true, true},
      {"setup.exe /U /x", true, true},
      {"setup.exe /s /u", true, true},   // found after /s too
      {"setup.exe /u /s", true, true},
      {"setup.exe /d -u", true, true},
      {"setup.exe /ux", false, false},
      {"setup.exe /x \"/u\"", false, false},  // inside quotes
      {"setup.exe /s", true, false},
  };
  for (const Case& c : cases) {
    CommandLine result;
    ParseCommandLine(c.line, result);
    EXPECT_EQ(result.silent, c.silent) << c.line;
    EXPECT_EQ(result.unattended, c.unattended) << c.line;
    EXPECT_EQ(std::string(result.switches), std::string(std::strstr(c.line, " /"))) << c.line;
  }
}

TEST(CommandLine, JoinArgumentsQuotesProgramAndBlanks) {
  const char* argv[] = {"/opt/my app/installer", "/s", "two words", "-x"};
  char out[1024];
  JoinArguments(4, argv, out, sizeof(out));
  EXPECT_STREQ(out, "\"/opt/my app/installer\" /s \"two words\" -x");
  CommandLine parsed;
  ParseCommandLine(out, parsed);
  EXPECT_TRUE(parsed.silent);
  EXPECT_STREQ(parsed.switches, " /s \"two words\" -x");

  const char* quoted[] = {"./installer", "/x", "\"/s\""};
  JoinArguments(3, quoted, out, sizeof(out));
  ParseCommandLine(out, parsed);
  EXPECT_FALSE(parsed.silent);

  char small[8];
  JoinArguments(4, argv, small, sizeof(small));
  EXPECT_STREQ(small, "\"/opt/m");
}

}  // namespace
}  // namespace vx
