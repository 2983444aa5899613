// Name parts, safe relative paths, name repair, volume numbers and masks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {
namespace {

// Each case gives a path with the name and folder it must split into. Both '/' and '\\' separate,
// and a drive colon also ends the folder, so "C:file" splits into "C:" and "file". A path ending
// in a separator has an empty name, as "dir/" shows.
TEST(PathsTest, NamePartAndFolderPart) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"C:file", "file", "C:"},         {"dir/", "", "dir/"},       {"", "", ""},
      {"a\\b/c.txt", "c.txt", "a\\b/"}, {"plain", "plain", ""},     {"\\\\srv\\sh\\f", "f", "\\\\srv\\sh\\"},
      {"x:", "", "x:"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(NamePart(c.path), c.name) << c.path;
    // FolderPartOf writes into a caller buffer of kNameSize and keeps the trailing separator, so
    // "a\\b/c.txt" gives "a\\b/" and a UNC path keeps "\\\\srv\\sh\\".
    char folder[kNameSize];
    FolderPartOf(c.path, folder);
    EXPECT_STREQ(folder, c.folder) << c.path;
  }
  // The wide form ends the folder at the same separators and drive colon as the narrow one. An
  // empty string yields an empty name rather than failing.
  EXPECT_EQ(std::u16string(NamePartWide(u"C:f")), u"f");
  EXPECT_EQ(std::u16string(NamePartWide(u"a/b\\c")), u"c");
  EXPECT_EQ(std::u16string(NamePartWide(u"")), u"");
}

// StripNamePart works in place and drops the separator before the name, unless that separator is
// the root. So "C:\\dir\\f" becomes "C:\\dir" but "C:\\f" becomes "C:\\". A trailing separator
// counts as an empty name, so "a/b/" becomes "a/b".
TEST(PathsTest, StripNamePart) {
  struct Case {
    const char* path;
    const char* stripped;
  } cases[] = {
      {"C:\\dir\\f", "C:\\dir"}, {"C:\\f", "C:\\"}, {"dir\\f", "dir"}, {"\\f", "\\"},
      {"f", ""},                 {"C:f", "C:"},     {"a/b/", "a/b"},
  };
  for (const Case& c : cases) {
    char path[kNameSize];
    std::strcpy(path, c.path);
    StripNamePart(path);
    EXPECT_STREQ(path, c.stripped) << c.path;
  }
}

// ExtensionOf looks only inside the name part, so "dir.d/file" has none and gives nullptr. A name
// that starts with a dot is all extension. HasExtension takes the extension without its dot,
// ignores case and also looks only at the name.
TEST(PathsTest, Extensions) {
  EXPECT_EQ(ExtensionOf("dir.d/file"), nullptr);
  EXPECT_STREQ(ExtensionOf("dir.d/file.tar.gz"), ".gz");
  EXPECT_STREQ(ExtensionOf(".profile"), ".profile");
  EXPECT_TRUE(HasExtension("a/setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("a/setup.exe", "ex"));
  EXPECT_FALSE(HasExtension("a.exe/setup", "exe"));
  EXPECT_STREQ(LastCharOf("abc"), "c");
  // On an empty string LastCharOf returns the string itself, not a pointer before its start.
  const char empty[] = "";
  EXPECT_EQ(LastCharOf(empty), empty);
}

TEST(PathsTest, WildcardsAndBackslashes) {
  // A non-empty wide name decides alone. An empty wide name falls back to the narrow one, and two
  // null pointers give false.
  EXPECT_TRUE(ContainsWildcards("a*", nullptr));
  EXPECT_TRUE(ContainsWildcards("plain", u"a?"));  // the wide name decides when given
  EXPECT_FALSE(ContainsWildcards("a*", u"plain"));
  EXPECT_TRUE(ContainsWildcards("a*", u""));
  EXPECT_FALSE(ContainsWildcards(nullptr, nullptr));

  char dest[8];
  // dest holds 8 bytes, so "a/b/c" plus its terminator fits. With a size of 7, "a/b/c/d" needs 8
  // bytes and the result is an empty string. A null destination converts the source in place and
  // returns it.
  EXPECT_STREQ(ToBackslashes("a/b/c", dest, sizeof dest), "a\\b\\c");
  EXPECT_STREQ(ToBackslashes("a/b/c/d", dest, 7), "");  // does not fit
  char inPlace[] = "x/y";
  EXPECT_EQ(ToBackslashes(inPlace, nullptr, 0), inPlace);
  EXPECT_STREQ(inPlace, "x\\y");
}

// Strict repair turns every rejected character into '_', including '<', '|', tab and quotes.
// Lenient repair still replaces '?', '*' and a colon anywhere but index 1, and keeps the others.
// An empty name is not acceptable and stays empty.
TEST(PathsTest, AcceptableNamesAndRepair) {
  struct Case {
    const char* name;
    bool acceptable;
    const char* strict;
    const char* lenient;
  } cases[] = {
      {"ab:c", false, "ab_c", "ab_c"},
      {"a:b", true, "a:b", "a:b"},  // a colon at index 1 is a drive colon and stays
      {"C:\\x", true, "C:\\x", "C:\\x"},
      {"a<b|c", false, "a_b_c", "a<b|c"},
      {"q?*", false, "q__", "q__"},
      {"tab\there", false, "tab_here", "tab\there"},
      {"\"x\"", false, "_x_", "\"x\""},
      {"", false, "", ""},
      {"good name.txt", true, "good name.txt", "good name.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAcceptableName(c.name), c.acceptable) << c.name;
    char strict[kNameSize], lenient[kNameSize];
    std::strcpy(strict, c.name);
    std::strcpy(lenient, c.name);
    ReplaceBadChars(strict, true);
    ReplaceBadChars(lenient, false);
    EXPECT_STREQ(strict, c.strict) << c.name;
    EXPECT_STREQ(lenient, c.lenient) << c.name;
  }
}

// A drive is a letter followed by a colon. RootOf gives the drive with its separator, or the UNC
// server and share; the share's trailing separator appears only when the path goes on past it. A
// relative path has an empty root.
TEST(PathsTest, DrivesAndRoots) {
  EXPECT_TRUE(StartsWithDrive("c:\\x"));
  EXPECT_TRUE(StartsWithDrive("Z:"));
  EXPECT_FALSE(StartsWithDrive("1:"));
  EXPECT_FALSE(StartsWithDrive("ab"));
  EXPECT_FALSE(StartsWithDrive(""));
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"d:\\dir\\f", "d:\\"},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"relative\\f", ""},
  };
  for (const Case& c : cases) {
    char root[kNameSize];
    RootOf(c.path, root);
    EXPECT_STREQ(root, c.root) << c.path;
  }
}

// With the strip flag false the number is only returned; with true both names are cut at their
// ';'. When the narrow name has digits they decide, so 12 is returned although the wide name ends
// in 34.
TEST(PathsTest, VersionSuffix) {
  char name[kNameSize];
  wchar wide[kNameSize];
  std::strcpy(name, "file.txt;12");
  WideCopy(wide, u"file.txt;34");
  EXPECT_EQ(SplitVersionSuffix(name, wide, false), 12u);
  EXPECT_STREQ(name, "file.txt;12");
  EXPECT_EQ(SplitVersionSuffix(name, wide, true), 12u);
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(std::u16string(wide), u"file.txt");

  std::strcpy(name, "a;b;");
  WideCopy(wide, u"a;7");
  EXPECT_EQ(SplitVersionSuffix(name, wide, true), 7u);  // no ANSI digits: the wide ones count
  EXPECT_STREQ(name, "a;b");
  std::strcpy(name, "plain");
  EXPECT_EQ(SplitVersionSuffix(name, nullptr, true), 0u);
  EXPECT_STREQ(name, "plain");
}

// The result must point into the input itself, which the range checks enforce, and dest receives a
// copy. Drives, UNC server and share, leading separators and whole ".." components are dropped, so
// "a/../b" gives "b". "a..b" survives because its dots are not a whole component.
TEST(PathsTest, SafeRelativePathExamples) {
  struct Case {
    const char* path;
    const char* safe;
  } cases[] = {
      {"C:/dir/f", "dir/f"},
      {"../../x", "x"},
      {"a/../b", "b"},
      {"./f", "f"},
      {".hidden", ".hidden"},
      {"\\\\server\\share\\a\\b", "a\\b"},
      {"..", ""},
      {"../..", ""},
      {"/etc/passwd", "etc/passwd"},
      {"C:C:\\x", "x"},
      {"\\..\\..\\win", "win"},
      {"dir/sub/f", "dir/sub/f"},
      {"a..b/c", "a..b/c"},
      {"...\\x", "x"},
  };
  for (const Case& c : cases) {
    char dest[kNameSize];
    const char* result = SafeRelativePath(c.path, dest);
    EXPECT_STREQ(result, c.safe) << c.path;
    EXPECT_STREQ(dest, c.safe) << c.path;
    EXPECT_GE(result, c.path);
    EXPECT_LE(result, c.path + std::strlen(c.path));
  }
  // The wide form follows the same rules, and a null destination is accepted.
  wchar wideDest[kNameSize];
  EXPECT_EQ(std::u16string(SafeRelativePathWide(u"C:\\..\\a\\..\\b", wideDest)), u"b");
  EXPECT_EQ(std::u16string(wideDest), u"b");
  // A wide character whose low byte is a separator is not one.
  EXPECT_EQ(std::u16string(SafeRelativePathWide(u"\u015C..\u015Cx", nullptr)), u"\u015C..\u015Cx");
}

// Each round appends every input extended by every piece. The sizes grow as 11, 121, 1331, 14641,
// then 161051. The 120000 cap is checked only after a round is appended, so the fifth round still
// runs.
TEST(PathsTest, SafeRelativePathNeverEscapes) {
  // Every combination of up to five awkward pieces.
  const char* pieces[] = {"..", ".", "/", "\\", "C:", "\\\\", "a", "..\\", "../", ":"};
  const int n = sizeof pieces / sizeof pieces[0];
  std::vector<std::string> inputs = {""};
  for (int depth = 0; depth < 5; ++depth) {
    std::vector<std::string> next;
    for (const std::string& s : inputs)
      for (const char* p : pieces) next.push_back(s + p);
    inputs.insert(inputs.end(), next.begin(), next.end());
    if (inputs.size() > 120000) break;
  }
  for (const std::string& input : inputs) {
    const char* r = SafeRelativePath(input.c_str(), nullptr);
    // No result may start with a separator, a drive letter and colon, or a bare ".." component.
    ASSERT_FALSE(IsSeparator(r[0])) << input;
    ASSERT_FALSE(r[0] && r[1] == ':') << input;
    ASSERT_FALSE(r[0] == '.' && r[1] == '.' && (r[2] == 0 || IsSeparator(r[2]))) << input;
    // Walking the components never climbs above the starting folder.
    int depth = 0;
    std::string component;
    for (const char* p = r;; ++p) {
      if (*p == 0 || IsSeparator(*p)) {
        if (component == "..") --depth;
        else if (!component.empty() && component != ".") ++depth;
        ASSERT_GE(depth, 0) << input;
        component.clear();
        if (*p == 0) break;
      } else {
        component += *p;
      }
    }
  }
  (void)n;
}

// The index is that of the last digit of the chosen number: in "arc.part01.tuk" it is 9, the '1'
// of "01". A name without digits gives index 0.
TEST(PathsTest, VolumeNumberEnd) {
  struct Case {
    const char* name;
    int index;  // of the result
  } cases[] = {
      {"arc.part01.tuk", 9},
      {"arc.t05", 6},
      {"my.arc1x2", 6},     // a digit further left, after the first dot, wins
      {"a1b2.tuk", 3},      // the digit on the left lies before the first dot
      {"name", 0},
      {"7", 0},
      {"dir.v2/arc1", 10},  // the first dot is looked for in the name part only
  };
  for (const Case& c : cases) {
    char name[kNameSize];
    std::strcpy(name, c.name);
    EXPECT_EQ(VolumeNumberEnd(name) - name, c.index) << c.name;
  }
}

// With n of 5 only "DOCS/" is compared, so the later letters do not matter. With n of 4, "doc"
// ends at its fourth byte where "docs" has 's', so the two differ.
TEST(PathsTest, CompareNoCase) {
  EXPECT_EQ(CompareNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_NE(CompareNoCase("a", "ab"), 0);
  EXPECT_LT(CompareNoCase("a", "b"), 0);
  EXPECT_GT(CompareNoCase("B", "a"), 0);
  EXPECT_EQ(CompareNoCaseN("DOCS/x", "docs/y", 5), 0);
  EXPECT_NE(CompareNoCaseN("doc", "docs", 4), 0);
}

// "abc.*" matches "abc" because a mask dot may match the end of the name. "a**" fails on "a"
// because a star followed by more mask only tries starting places inside the name.
TEST(PathsTest, WildcardMatch) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "noext", true},
      {"*.", "noext", true},
      {"*.", "ends.", true},
      {"*.", "a.b", false},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.TXT", "readme.txt", true},
      {"a**", "a", false},
      {"a**", "ab", true},
      {"*", "", true},
      {"?", "", false},
      {"?", "x", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"abc.*", "abc", true},
      {"*.b.txt", "a.b.txt", true},
      {"*b*", "abc", true},
      {"*z*", "abc", false},
      {"x*.c", "xy.c", true},
      {"x*.c", "y.c", false},
      {"*.tar.gz", "pkg.tar.gz", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// The matcher without its memory of failed places: every star tries every
// place the rest may start. Exponential on masks with many stars, so only
// used on short ones.
bool PlainMatch(const char* mask, const char* name) {
  // Both characters are uppercased, so case never matters here.
  char m = AnsiUpperChar(*mask), c = AnsiUpperChar(*name);
  if (!m) return !c;
  // NextChar steps over a whole character, which may be more than one byte, so '?' consumes
  // exactly one character.
  if (m == '?') return c && PlainMatch(mask + 1, NextChar(name));
  if (m == '*') {
    const char* rest = mask + 1;
    // A trailing star, or a trailing "*.*", accepts whatever is left, including nothing.
    if (!*rest) return true;
    if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;
    const char* dot = FindCharDbcs(name, '.');
    // A trailing "*." accepts a rest with no dot or with a dot as its last character: "ends."
    // matches and "a.b" does not.
    if (rest[0] == '.' && rest[1] == 0) return !dot || dot[1] == 0;
    // "*.ext" without wildcards compares the extension directly, but only when the rest holds
    // exactly one dot. "*.txt" against "a.b.txt" therefore falls through to the loop.
    if (rest[0] == '.' && !std::strpbrk(rest + 1, "*?") && dot && !FindCharDbcs(dot + 1, '.'))
      return CompareNoCase(rest + 1, dot + 1) == 0;
    // When the rest of the mask starts with a dot, no place before the first dot in the name can
    // match, so trying starts there.
    for (const char* q = (rest[0] == '.' && dot) ? dot : name; *q; q = NextChar(q))
      if (PlainMatch(rest, q)) return true;
    return false;
  }
  if (m == c) return PlainMatch(mask + 1, name + 1);
  // A mask dot with the name already ended matches nothing, which is how "abc.*" matches "abc".
  return m == '.' && !c && PlainMatch(mask + 1, name);
}

TEST(PathsTest, WildcardMatchAgreesWithThePlainMatcher) {
  uint32_t seed = 12345;
  // A linear congruential step whose high bits pick values: next(9) yields 0 to 8. Each mask is at
  // most eight characters from "ab.*?" and each name at most eight from "aAb.".
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 50000; ++i) {
    std::string mask, name;
    for (uint32_t n = next(9); n > 0; --n) mask += "ab.*?"[next(5)];
    for (uint32_t n = next(9); n > 0; --n) name += "aAb."[next(4)];
    ASSERT_EQ(WildcardMatch(mask.c_str(), name.c_str()), PlainMatch(mask.c_str(), name.c_str()))
        << mask << " vs " << name;
  }
}

TEST(PathsTest, WildcardMatchOfManyStarsEndsAtOnce) {
  // Tried naively, each star multiplies the places to try: 40 stars over
  // 500 letters would not finish.
  std::string mask;
  for (int i = 0; i < 40; ++i) mask += "*a";
  std::string name(500, 'a');
  EXPECT_FALSE(WildcardMatch((mask + "*b").c_str(), name.c_str()));
  EXPECT_TRUE(WildcardMatch((mask + "*b").c_str(), (name + "b").c_str()));
  EXPECT_FALSE(WildcardMatch((mask + "*b?").c_str(), (name + "b").c_str()));
  // The mask's final ".*" matches at the end of a name without a dot, as the dot-at-end rule
  // allows.
  EXPECT_TRUE(WildcardMatch((mask + ".*").c_str(), name.c_str()));
}

// A mask without wildcards matches itself or a path below it, on a component boundary only, so
// "docs" misses "docsx". A wildcard only in the name part matches that name in any subfolder. "*"
// refuses names with a component starting with "__tuk" in any case.
TEST(PathsTest, MaskMatchesName) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"docs", "docs/a/b.txt", true},
      {"docs", "docsx/a.txt", false},
      {"docs/*.txt", "docs/sub/x.txt", true},
      {"docs/x.txt", "docs/sub/x.txt", false},
      {"docs/x.txt", "docs/x.txt", true},
      {"DOCS/X.TXT", "docs/x.txt", true},
      {"*", "__TUK_setup.exe", false},
      {"*", "dir/__tuk_x", false},
      {"*", "__tu_x", true},
      {"*", "dir/file", true},
      {"*.txt", "a/b.txt", true},
      {"d?cs/*.txt", "docs/b.txt", true},  // wildcard in the folder: the whole mask decides
      {"d?cs/*.txt", "docs/b.doc", false},
      {"docs/", "docs/a.txt", true},       // the mask is the name's folder
      {"other/*", "docs/a.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskMatchesName(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

}  // namespace
}  // namespace vx
