// The installation script: lines, arguments, blocks and the keywords.
#include "app/script.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/errors.h"
#include "platform/strings.h"
#include "tests/app/app_fakes.h"

namespace vx {
namespace {

using test::FakeFrontEnd;
using test::FakeSystem;

// One parsed line; hadEquals is what separates a bare "Silent" from "Silent=".
struct Line {
  std::string keyword, value;
  bool hadEquals;
};

// Calls ReadScriptLine until it returns null, each call handing back the position after the line
// just read; the two buffers are reused, so each record copies their text.
std::vector<Line> Lines(const char* text) {
  std::vector<Line> lines;
  std::vector<char> keyword(kLineSize), value(kLineSize);
  bool equals = false;
  const char* p = text;
  while ((p = ReadScriptLine(p, keyword.data(), value.data(), &equals)) != nullptr)
    lines.push_back({keyword.data(), value.data(), equals});
  return lines;
}

TEST(ReadScriptLine, SplitsAtFirstEqualsAndTrimsNothing) {
  // The split happens at the first '=' only, so "/x=1" stays in the value, and the spaces around
  // '=' in "Path = x" are kept on both sides.
  auto lines = Lines("path=C:\\App\r\nPath = x\nSilent\nSetup=a.exe /x=1\r\n=v\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].keyword, "path");
  EXPECT_EQ(lines[0].value, "C:\\App");
  EXPECT_EQ(lines[1].keyword, "Path ");
  EXPECT_EQ(lines[1].value, " x");
  EXPECT_EQ(lines[2].keyword, "Silent");
  EXPECT_FALSE(lines[2].hadEquals);
  EXPECT_EQ(lines[3].value, "a.exe /x=1");
  EXPECT_EQ(lines[4].keyword, "");
  EXPECT_TRUE(lines[4].hadEquals);
}

TEST(ReadScriptLine, LoneCarriageReturnSwallowsTheNextByte) {
  // Trace: after "Title=a" the lone CR also consumes the next byte 'T', so the second line reads
  // "itle=b"; the final CR simply ends the text.
  auto lines = Lines("Title=a\rTitle=b\r\nlast\r");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].keyword, "Title");
  EXPECT_EQ(lines[1].keyword, "itle");  // its 'T' went with the CR
  EXPECT_EQ(lines[1].value, "b");
  EXPECT_EQ(lines[2].keyword, "last");  // a CR at the very end ends the text
}

TEST(ReadScriptLine, EmptyLinesAndEnd) {
  // Two empty lines come back as empty keywords before "x"; empty input and a null pointer both
  // give null at once.
  auto lines = Lines("\n\nx");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].keyword, "");
  EXPECT_EQ(lines[2].keyword, "x");
  char keyword[kLineSize];
  EXPECT_EQ(ReadScriptLine("", keyword), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, keyword), nullptr);
}

TEST(ReadScriptLine, LongLinesAreCutNotOverrun) {
  std::string text = "Text=" + std::string(10000, 'a') + "\nTitle=t";
  auto lines = Lines(text.c_str());
  ASSERT_EQ(lines.size(), 2u);
  // The 10000-byte line is cut to kLineSize - 1 bytes, minus the five of "Text=", and the rest of
  // it is skipped, so the following line still parses as Title.
  EXPECT_EQ(lines[0].value.size(), static_cast<size_t>(kLineSize - 1 - 5));
  EXPECT_EQ(lines[1].keyword, "Title");
}

TEST(ReadScriptLine, ValueIsExpanded) {
  FakeFrontEnd ui;
  FakeSystem system;
  test::UseFakes(ui, system);
  // Only names known to the fake environment are replaced; "%unknown%" stays as written.
  system.environment["sfxname"] = "/x/inst";
  auto lines = Lines("Setup=%sfxname% /a %unknown%\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value, "/x/inst /a %unknown%");
  ResetAppState();
}

// Always makes kScriptArguments calls, even after SplitArgument returned null, so missing
// arguments appear as empty strings; the tables below expect six.
std::vector<std::string> Arguments(const char* value) {
  std::vector<std::string> args;
  char out[kLineSize];
  const char* p = value;
  for (int i = 0; i < kScriptArguments; i++) {
    p = SplitArgument(p, out);
    args.push_back(out);
  }
  return args;
}

// Commas split only outside quotes; a doubled quote gives one literal quote; a lone quote in
// unquoted text is an ordinary byte; blanks after a comma are dropped but not those before it; a
// seventh argument is ignored.
TEST(SplitArgument, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* value;
    V args;
  } cases[] = {
      {"a,\"b, c\",d", {"a", "b, c", "d", "", "", ""}},
      {"\"\",x", {"", "x", "", "", "", ""}},
      {"\"\"", {"", "", "", "", "", ""}},
      {"a\"b", {"a\"b", "", "", "", "", ""}},             // lone quote: ordinary byte
      {"say \"\"hi\"\"", {"say \"hi\"", "", "", "", "", ""}},  // doubled quotes: literal
      {"\"in \"\"q\"\" x\"", {"in \"q\" x", "", "", "", "", ""}},
      {" a ,  \tb", {" a ", "b", "", "", "", ""}},       // blanks after a comma dropped
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
      {"", {"", "", "", "", "", ""}},
      {"a,", {"a", "", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Arguments(c.value), c.args) << c.value;
}

TEST(SplitArgument, EndOfTextGivesNull) {
  char out[kLineSize];
  // For "a" the first call returns a pointer to the terminator, not null; only the next call
  // returns null with an empty output, so the end is seen one call later.
  const char* next = SplitArgument("a", out);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(*next, 0);
  EXPECT_EQ(SplitArgument(next, out), nullptr);
  EXPECT_STREQ(out, "");
}

// ReadScriptBlock returns an allocated buffer that the caller releases with MemFree.
std::string Block(const char* text) {
  char* block = ReadScriptBlock(text);
  std::string s = block;
  MemFree(block);
  return s;
}

TEST(ReadScriptBlock, BracesOptionalAndTrailingSpacesRemoved) {
  // The block ends at the '}' line; its lines are rejoined with CRLF, trailing blanks are removed
  // and leading blanks kept.
  EXPECT_EQ(Block("{\r\nline one  \r\n  two\r\n}\r\nafter\r\n"), "line one\r\n  two\r\n");
  EXPECT_EQ(Block("no braces\nto the end"), "no braces\r\nto the end\r\n");
  // A '{' line is skipped only while the block is still empty; an empty first line starts the
  // block, so the later '{' becomes content.
  EXPECT_EQ(Block("\n{\nx\n}"), "\r\n{\r\nx\r\n");  // empty first line keeps the '{' line
  EXPECT_EQ(Block("{\n{\nx\n}"), "x\r\n");           // '{' lines skipped while empty
  EXPECT_EQ(Block("}"), "");
  EXPECT_EQ(Block(""), "");
}

// Each 4000-byte line takes 4002 bytes with its CRLF; only whole lines are added, stopping when
// the next one would not fit below kBlockSize, so the size ends up within one line of the
// capacity.
TEST(ReadScriptBlock, StopsAtItsCapacity) {
  std::string line(4000, 'z');
  std::string text;
  for (int i = 0; i < 40; i++) text += line + "\n";
  std::string block = Block(text.c_str());
  EXPECT_LT(block.size(), static_cast<size_t>(kBlockSize));
  EXPECT_EQ(block.size() % (line.size() + 2), 0u);  // whole lines only
  EXPECT_GT(block.size(), static_cast<size_t>(kBlockSize) - line.size() - 2 - 1);
}

TEST(UnescapeText, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\nb", "a\nb"}, {"a\\\\nb", "a\\nb"}, {"a\\tb", "a\\tb"}, {"end\\", "end\\"}, {"", ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    CopyString(buffer, c.in, sizeof(buffer));
    UnescapeText(buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

// Matching ignores case but covers the whole name, so a trailing space or a leading ';' matches
// nothing and gives -1.
TEST(FindKeyword, TableOrderAndCase) {
  EXPECT_EQ(FindKeyword("delete"), kKeyDelete);
  EXPECT_EQ(FindKeyword("SAVEPATH"), kKeySavePath);
  EXPECT_EQ(FindKeyword("ExtSign"), kKeyExtSign);
  EXPECT_EQ(FindKeyword("Path "), -1);
  EXPECT_EQ(FindKeyword(""), -1);
  EXPECT_EQ(FindKeyword(";Setup"), -1);
}

// The rules of the Path value; sep is this system's separator.
TEST(DestinationFromPathValue, Rules) {
  // The separator is added only when the base does not already end in a backslash; an empty base,
  // a ".\" prefix, an absolute path or a drive gives no base at all; surrounding quotes are
  // stripped, an unclosed one only at the front.
  std::string sep(1, kPathSeparator);
  struct Case {
    const char* value;
    const char* programFiles;
    std::string destination;
  } cases[] = {
      {"MyApp", "C:\\Program Files", "C:\\Program Files" + sep + "MyApp"},
      {"MyApp", "C:\\Program Files\\", "C:\\Program Files\\MyApp"},
      {"MyApp", "", "MyApp"},
      {".\\MyApp", "C:\\PF", "MyApp"},
      {"\\abs\\x", "C:\\PF", "\\abs\\x"},
      {"D:\\x", "C:\\PF", "D:\\x"},
      {"\"C:\\with space\"", "C:\\PF", "C:\\with space"},
      {"\"unclosed", "", "unclosed"},
      {"a\"b", "", "a\"b"},
  };
  for (const Case& c : cases) {
    char destination[kNameSize];
    DestinationFromPathValue(c.value, c.programFiles, destination);
    EXPECT_EQ(destination, c.destination) << c.value;
  }
  // The '/' forms are checked only where the separator is '/'.
  if (kPathSeparator == '/') {
    char destination[kNameSize];
    DestinationFromPathValue("./rel", "/pf", destination);
    EXPECT_STREQ(destination, "rel");
    DestinationFromPathValue("/opt/x", "/pf", destination);
    EXPECT_STREQ(destination, "/opt/x");
  }
}

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseFakes(ui, system); }
  void TearDown() override { ResetAppState(); }
  FakeFrontEnd ui;
  FakeSystem system;
};

// Each row fixes one mapping: no value or a non-number gives 2, "=1" gives 1, and "Silent=0" after
// "Silent=1" leaves 1, while after "Silent=3" it gives 0.
TEST_F(RunScriptTest, SilentRules) {
  struct Case {
    const char* script;
    int start;
    int silent;
  } cases[] = {
      {"Silent\n", 0, 2},       {"Silent=1\n", 0, 1}, {"Silent=abc\n", 0, 2},
      {"Silent=0\n", 2, 0},     {"Silent=2\n", 1, 1}, {"Silent=1\nSilent=0\n", 0, 1},
      {"Silent=3\nSilent=0\n", 0, 0},
  };
  for (const Case& c : cases) {
    App().silent = c.start;
    RunScript(ScriptPass::kSetup, c.script);  // Silent acts in every pass
    EXPECT_EQ(App().silent, c.silent) << c.script;
  }
}

// No value or 1 sets replace, 2 sets skip, 0 clears both, and 3 leaves the sentinel 7 untouched in
// both.
TEST_F(RunScriptTest, OverwriteRules) {
  struct Case {
    const char* script;
    int replace, skip;
  } cases[] = {
      {"Overwrite\n", 1, 0}, {"Overwrite=1\n", 1, 0}, {"Overwrite=2\n", 0, 1},
      {"Overwrite=0\n", 0, 0}, {"Overwrite=3\n", 7, 7},
  };
  for (const Case& c : cases) {
    App().replaceExisting = App().skipExisting = 7;
    RunScript(ScriptPass::kDelete, c.script);
    EXPECT_EQ(App().replaceExisting, c.replace) << c.script;
    EXPECT_EQ(App().skipExisting, c.skip) << c.script;
  }
}

TEST_F(RunScriptTest, TextKeywordsJoinWithBreak) {
  // The one-line Text value and the block are joined with "<br>"; the block keeps its CRLF line
  // ends.
  RunScript(ScriptPass::kMain, "Text=first\nText\n{\nline a\nline b\n}\nTitle=T\n");
  ASSERT_NE(App().htmlText, nullptr);
  // The block lines are read again as commands; none is a keyword here.
  EXPECT_STREQ(App().htmlText, "first<br>line a\r\nline b\r\n");
  EXPECT_EQ(ui.title, "T");
}

TEST_F(RunScriptTest, KeywordsActOnlyInTheirPass) {
  const char* script = "Title=T\nTempMode\nSavePath\nText=x\n";
  // The pre pass acts only on TempMode and SavePath, and TempMode raises silent from 0 to 2; Title
  // and Text wait for the main pass.
  RunScript(ScriptPass::kPre, script);
  EXPECT_TRUE(App().tempMode);
  EXPECT_TRUE(App().savePath);
  EXPECT_EQ(App().silent, 2);  // TempMode with silent 0
  EXPECT_EQ(ui.title, "");
  EXPECT_EQ(App().htmlText, nullptr);
  RunScript(ScriptPass::kMain, script);
  EXPECT_EQ(ui.title, "T");
  ASSERT_NE(App().htmlText, nullptr);
}

TEST_F(RunScriptTest, LicenseBlockLineRunsAsSetup) {
  const char* script = "License=Terms\n{\nSetup=tool.exe /q\n}\n";
  // The license pass stores the block text without running anything; the setup pass reads the same
  // line as a Setup command and starts the resolved file with the rest of the line as parameters.
  RunScript(ScriptPass::kLicense, script);
  EXPECT_EQ(ui.licenseTitle, "Terms");
  ASSERT_NE(App().licenseText, nullptr);
  EXPECT_STREQ(App().licenseText, "Setup=tool.exe /q\r\n");
  EXPECT_TRUE(system.started.empty());
  // The fake system resolves the command name through this map.
  system.commands["tool.exe"] = (std::filesystem::temp_directory_path() / "bin" / "tool.exe").string();
  RunScript(ScriptPass::kSetup, script);
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(system.started[0].file, system.commands["tool.exe"]);
  EXPECT_EQ(system.started[0].parameters, "/q");
}

TEST_F(RunScriptTest, PathWithProgramFilesAndSavedValue) {
  std::string sep(1, kPathSeparator);
  system.programFiles = "/pf";
  // The program-files folder and the value are joined with the separator; the result is also saved
  // as scriptPath and offered as the only choice.
  RunScript(ScriptPass::kMain, "Path=MyApp\n");
  EXPECT_EQ(ui.destination, "/pf" + sep + "MyApp");
  EXPECT_STREQ(App().scriptPath, ("/pf" + sep + "MyApp").c_str());
  EXPECT_EQ(ui.choices, std::vector<std::string>{"/pf" + sep + "MyApp"});

  // With SavePath, a stored value replaces the destination; both are offered.
  ui = FakeFrontEnd();
  App().savePath = true;
  // The stored destination is looked up under this name.
  std::string valueName = "%pf%MyApp";
  system.stored[valueName] = "/home/u/chosen";
  RunScript(ScriptPass::kMain, "Path=MyApp\n");
  EXPECT_EQ(ui.destination, "/home/u/chosen");
  EXPECT_EQ(ui.choices, (std::vector<std::string>{"/pf" + sep + "MyApp", "/home/u/chosen"}));

  // The registry read failing: the bare value.
  ui = FakeFrontEnd();
  // If the program-files folder cannot be read, the destination is the bare value, as with an
  // empty base.
  system.programFilesReadable = false;
  RunScript(ScriptPass::kMain, "Path=MyApp\n");
  EXPECT_EQ(ui.destination, "MyApp");
}

TEST_F(RunScriptTest, LaterLicenseReplacesEarlier) {
  // The second License block replaces the first; with no value given, the title stays empty.
  RunScript(ScriptPass::kLicense, "License\n{\none\n}\nLicense\n{\ntwo\n}\n");
  ASSERT_NE(App().licenseText, nullptr);
  EXPECT_STREQ(App().licenseText, "two\r\n");
  EXPECT_EQ(ui.licenseTitle, "");  // no value: the title stays
}

}  // namespace
}  // namespace vx
