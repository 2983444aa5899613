// The option table's reader: every syntax of the table against command
// lines that use it, misuse it, and mix options with names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "term/options.h"

namespace vx::term {
namespace {

enum { kFlag, kDigit, kLevel, kSize, kModule, kPassword, kYes };

constexpr OptionRow kRows[] = {
    {kFlag, nullptr, "solid", OptionArg::kNone, nullptr},
    {kDigit, "0123456789", nullptr, OptionArg::kNone, nullptr},
    {kLevel, nullptr, "level", OptionArg::kRequired, "a level"},
    {kSize, "v", "volume", OptionArg::kRequired, "a size"},
    {kModule, nullptr, "sfx", OptionArg::kAttached, nullptr},
    {kPassword, "p", nullptr, OptionArg::kOptional, nullptr},
    {kYes, "y", "yes", OptionArg::kNone, nullptr},
};

// What the sink saw, one word per event: "id", "id=value", "id@letter" for
// a short spelling, or "name:TEXT".
std::string Parse(std::vector<std::string> args, std::string* error = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::string seen;
  OptionError problem;
  auto onOption = [&](const OptionHit& hit, OptionError&) {
    seen += " " + std::to_string(hit.row->id);
    if (hit.letter) seen += std::string("@") + hit.letter;
    if (hit.value) seen += std::string("=") + hit.value;
    return true;
  };
  auto onName = [&](char* name, OptionError&) {
    seen += std::string(" name:") + name;
    return true;
  };
  const bool ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), 0, kRows, onOption, onName, problem);
  if (error) *error = ok ? "" : problem.text;
  return ok ? seen : "refused";
}

TEST(OptionParser, Syntax) {
  const std::string d = std::to_string(kDigit), l = std::to_string(kLevel), s = std::to_string(kSize),
                    m = std::to_string(kModule), p = std::to_string(kPassword), f = std::to_string(kFlag),
                    y = std::to_string(kYes);
  struct Case {
    std::vector<std::string> args;
    std::string seen;
  } cases[] = {
      {{"--solid", "a", "b"}, " " + f + " name:a name:b"},
      {{"a", "--solid", "b"}, " name:a " + f + " name:b"},  // options after names too
      {{"-3", "-0"}, " " + d + "@3 " + d + "@0"},
      {{"--level=4"}, " " + l + "=4"},
      {{"--level", "4", "x"}, " " + l + "=4 name:x"},
      {{"--level", "-x"}, " " + l + "=-x"},          // a required value is the next argument, whatever it is
      {{"-v", "10m"}, " " + s + "@v=10m"},
      {{"-v10m"}, " " + s + "@v=10m"},
      {{"--volume=1k"}, " " + s + "=1k"},
      {{"--volume="}, " " + s + "="},                 // an empty value is the caller's to judge
      {{"--sfx"}, " " + m},
      {{"--sfx", "name"}, " " + m + " name:name"},    // attached only: the next argument is a name
      {{"--sfx=linux"}, " " + m + "=linux"},
      {{"-p", "secret", "a"}, " " + p + "@p=secret name:a"},
      {{"-psecret"}, " " + p + "@p=secret"},
      {{"-p", "-y"}, " " + p + "@p " + y + "@y"},     // optional: not an option as the value
      {{"-p"}, " " + p + "@p"},
      {{"-p", "-"}, " " + p + "@p=-"},                // "-" is a name, so a value
      {{"-", "-y"}, " name:- " + y + "@y"},
      {{"--yes"}, " " + y},
      {{"--", "-y", "--solid", "--"}, " name:-y name:--solid name:--"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(c.seen, Parse(c.args)) << joined;
  }
}

TEST(OptionParser, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-z"}, "unknown option -z"},
      {{"a", "--nothing=3"}, "unknown option --nothing"},
      {{"--sol"}, "unknown option --sol"},  // no abbreviations
      {{"-yn"}, "unknown option -yn"},      // no bundles
      {{"-33"}, "unknown option -33"},
      {{"--solid=1"}, "--solid takes no value"},
      {{"--yes=no"}, "--yes takes no value"},
      {{"-v"}, "-v needs a size"},
      {{"x", "--level"}, "--level needs a level"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ("refused", Parse(c.args, &error)) << c.error;
    EXPECT_EQ(c.error, error);
  }
}

// A sink that refuses stops the walk there; a value can be wiped in place.
TEST(OptionParser, SinkRefusesAndWipes) {
  std::string a0 = "-psecret", a1 = "name", a2 = "--solid=1";
  char* argv[] = {a0.data(), a1.data(), a2.data()};
  int names = 0;
  OptionError problem;
  auto onOption = [&](const OptionHit& hit, OptionError&) {
    std::memset(hit.value, '*', std::strlen(hit.value));
    return true;
  };
  auto onName = [&](char*, OptionError& error) {
    ++names;
    error.Set("no names here: %d", names);
    return false;
  };
  EXPECT_FALSE(ParseOptions(3, argv, 0, kRows, onOption, onName, problem));
  EXPECT_STREQ("no names here: 1", problem.text);
  EXPECT_EQ("-p******", a0);
  EXPECT_EQ(1, names);
}

TEST(OptionParser, Decimal) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  } cases[] = {
      {"0", true, 0},   {"64", true, 64},   {"65", false, 0}, {"1", true, 1},   {"", false, 0},
      {"-1", false, 0}, {"+3", false, 0},   {" 3", false, 0}, {"3 ", false, 0}, {"3k", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    long long value = -7;
    EXPECT_EQ(c.ok, ParseDecimal(c.text, 0, 64, value)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.value, value) << c.text;
    }
  }
}

}  // namespace
}  // namespace vx::term
