// The terminal questions against scripted answers: which answers each
// question takes, what it shows again after one it does not, and what the
// end of the input means.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/base.h"
#include "term/prompts.h"

namespace vx::term {
namespace {

// Answers from a queue (the end of the input when it is empty), questions
// recorded.
class ScriptedIo final : public PromptIo {
 public:
  explicit ScriptedIo(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}
  void Write(const char* text) override { shown += text; }
  bool ReadLine(char* buffer, int size, bool hidden) override {
    hiddenReads += hidden ? 1 : 0;
    if (answers_.empty()) return false;
    std::snprintf(buffer, size, "%s", answers_.front().c_str());
    answers_.pop_front();
    return true;
  }
  size_t Left() const { return answers_.size(); }
  // How often `text` was shown.
  int Count(const std::string& text) const {
    int n = 0;
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
    return n;
  }

  std::string shown;
  int hiddenReads = 0;

 private:
  std::deque<std::string> answers_;
};

TEST(Prompts, ReplaceKeys) {
  using C = ReplaceChoice;
  struct Case {
    std::vector<std::string> answers;
    C choice;
    int keysShown;  // the keys are shown again after an answer that is none
  } cases[] = {
      {{"y"}, C::kYes, 1},        {{"Y"}, C::kYes, 1},         {{"yes"}, C::kYes, 1},
      {{"n"}, C::kNo, 1},         {{"No"}, C::kNo, 1},         {{"a"}, C::kAll, 1},
      {{"ALL"}, C::kAll, 1},      {{"v"}, C::kNever, 1},       {{"never"}, C::kNever, 1},
      {{"r"}, C::kRename, 1},     {{"rename"}, C::kRename, 1}, {{"c"}, C::kCancel, 1},
      {{" y "}, C::kYes, 1},      {{"", "x", "ye", "n"}, C::kNo, 4},
      // "e" was the other program's key for "never": it is no answer now.
      {{"e", "v"}, C::kNever, 2}, {{"yess", "nn"}, C::kCancel, 3},
      {{}, C::kCancel, 1},        // the end of the input cancels
  };
  for (const Case& c : cases) {
    ScriptedIo io(c.answers);
    EXPECT_EQ(c.choice, AskReplace(io, "a.txt exists. Replace? ")) << c.answers.size();
    EXPECT_EQ(c.keysShown, io.Count(kReplaceKeys));
    EXPECT_EQ(1, io.Count("a.txt exists. Replace? "));  // the question once, then the keys
    EXPECT_EQ(0u, io.Left());
    EXPECT_EQ(0, io.hiddenReads);
  }
}

TEST(Prompts, Retry) {
  struct Case {
    std::vector<std::string> answers;
    bool retry;
  } cases[] = {
      {{"y"}, true}, {{"Y"}, true}, {{"yes"}, true}, {{""}, false}, {{"n"}, false},
      {{"x"}, false}, {{}, false},  // no: the default, the end of the input too
  };
  for (const Case& c : cases) {
    ScriptedIo io(c.answers);
    EXPECT_EQ(c.retry, AskRetry(io));
    EXPECT_EQ("Retry? [y/N]: ", io.shown);
  }
}

TEST(Prompts, NextVolume) {
  struct Case {
    std::vector<std::string> answers;
    VolumeChoice choice;
    std::string name;
  } cases[] = {
      {{""}, VolumeChoice::kRetry, "v.part2.tuk"},
      {{"/mnt/v.part2.tuk"}, VolumeChoice::kOtherName, "/mnt/v.part2.tuk"},
      {{}, VolumeChoice::kGiveUp, "v.part2.tuk"},
  };
  for (const Case& c : cases) {
    ScriptedIo io(c.answers);
    char name[kNameSize] = "v.part2.tuk";
    EXPECT_EQ(c.choice, AskNextVolume(io, "Next volume not found:", name, kNameSize));
    EXPECT_EQ(c.name, name);
    EXPECT_EQ("Next volume not found:\nv.part2.tuk\n"
              "(Enter: try again, another name: use it, end of input: give up)\n> ",
              io.shown);
  }
}

TEST(Prompts, Password) {
  const std::string longest(kPasswordSize - 1, 'p');
  struct Case {
    std::vector<std::string> answers;
    bool ok;
    std::string password;
  } cases[] = {
      {{"secret"}, true, "secret"},
      {{""}, true, ""},  // an empty answer is one; the program decides what it means
      {{longest}, true, longest},
      {{longest + "p"}, false, "unchanged"},  // too long for the field: refused, not cut
      {{}, false, "unchanged"},
  };
  for (const Case& c : cases) {
    ScriptedIo io(c.answers);
    char password[kPasswordSize] = "unchanged";
    EXPECT_EQ(c.ok, AskPassword(io, "Password for a.tuk: ", password, kPasswordSize));
    EXPECT_EQ(c.password, password);
    EXPECT_EQ(1, io.hiddenReads);
  }
}

TEST(Prompts, NewPassword) {
  struct Case {
    std::vector<std::string> answers;
    const char* problem;  // nullptr: taken
  } cases[] = {
      {{"secret", "secret"}, nullptr},
      {{"secret", "Secret"}, "the two passwords differ"},
      {{"", ""}, "no password entered"},
      {{"secret"}, "no password entered"},  // the end of the input before the second
      {{std::string(kPasswordSize, 'p'), std::string(kPasswordSize, 'p')},
       "the password is longer than 127 bytes"},
  };
  for (const Case& c : cases) {
    ScriptedIo io(c.answers);
    char password[kPasswordSize] = {};
    const char* problem = "not set";
    EXPECT_EQ(c.problem == nullptr, AskNewPassword(io, password, kPasswordSize, problem));
    if (c.problem) {
      EXPECT_STREQ(c.problem, problem);
      EXPECT_STREQ("", password);
    } else {
      EXPECT_EQ(nullptr, problem);
      EXPECT_STREQ("secret", password);
    }
    EXPECT_EQ(static_cast<int>(c.answers.size() < 2 ? 2 : c.answers.size()), io.hiddenReads);
  }
}

TEST(Prompts, LineIsEmptyOrEnded) {
  for (const auto& [answers, ok] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"b.txt"}, true}, {{""}, false}, {{}, false}}) {
    ScriptedIo io(answers);
    char name[kNameSize] = "a.txt";
    EXPECT_EQ(ok, AskLine(io, kNewNamePrompt, name, kNameSize));
    EXPECT_EQ(ok ? "b.txt" : "", std::string(name));
    EXPECT_EQ(kNewNamePrompt, io.shown);
  }
}

}  // namespace
}  // namespace vx::term
