// Name-based file system operations: folders, attributes, times by name and
// searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/diskfile.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "tests/platform/temp_dir.h"

namespace vx {
namespace {

class FileSysTest : public ::testing::Test {
 protected:
  // Joins a relative path written with '/' onto the temp folder and turns each '/' into the
  // platform separator, so nested names are written once for every platform.
  std::string Sub(const std::string& relative) const {
    std::string s = dir / relative;
    for (char& c : s)
      if (c == '/') c = test::Separator();
    return s;
  }
  test::TempDir dir;
};

TEST_F(FileSysTest, WideApiIsInUse) {
  EXPECT_GT(NtMajorVersion(), 0);
  EXPECT_TRUE(UseWideApi());
}

TEST_F(FileSysTest, CreateFolderResults) {
  std::string folder = Sub("made");
  EXPECT_EQ(CreateFolder(folder.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(folder.c_str(), nullptr)));
  // CreateFolder returns 0 when it made the folder, 1 when the name exists and 2 when the parent
  // is missing.
  EXPECT_EQ(CreateFolder(folder.c_str(), nullptr, 0), 1);  // exists
  EXPECT_EQ(CreateFolder(Sub("missing/child").c_str(), nullptr, 0), 2);
  EXPECT_TRUE(RemoveFolder(folder.c_str(), nullptr));
  EXPECT_FALSE(Exists(folder.c_str(), nullptr));
  // A missing name gives kInvalidAttributes, which IsDirectoryAttr must not take for a folder.
  EXPECT_EQ(GetAttributes(folder.c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));
}

TEST_F(FileSysTest, CreateFolderChainMakesTheMissingFolders) {
  ASSERT_EQ(CreateFolder(Sub("a").c_str(), nullptr, 0), 0);
  // With the flag true the last part is a file name: a/b/c is made, file.txt is not. With it
  // false, the last part is made as a folder, with or without a trailing separator.
  CreateFolderChain(Sub("a/b/c/file.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(Sub("a/b/c").c_str(), nullptr)));
  EXPECT_FALSE(Exists(Sub("a/b/c/file.txt").c_str(), nullptr));
  CreateFolderChain(Sub("a/b/d/").c_str(), nullptr, false);
  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(Sub("a/b/d").c_str(), nullptr)));
  CreateFolderChain(Sub("x/y").c_str(), nullptr, false);
  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(Sub("x/y").c_str(), nullptr)));

  // Led by the wide name, with characters outside ASCII.
  std::u16string wide;
  // Each byte of the path becomes one UTF-16 unit, then two non-ASCII folder names follow, so only
  // the wide name can lead the chain.
  for (char c : dir.Path()) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  wide += u"w\u00E9";
  wide += static_cast<char16_t>(test::Separator());
  wide += u"\u00FCber";
  CreateFolderChain(nullptr, wide.c_str(), false);
  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(nullptr, wide.c_str())));
}

TEST_F(FileSysTest, AttributesAndDeletion) {
  std::string file = Sub("f.txt");
  ASSERT_TRUE(test::WriteWholeFile(file, "x"));
  uint32_t a = GetAttributes(file.c_str(), nullptr);
  EXPECT_FALSE(IsDirectoryAttr(a));
  EXPECT_EQ(a & kAttrReadOnly, 0u);
  EXPECT_TRUE(SetAttributes(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(GetAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(DeleteByName(file.c_str(), nullptr));
  EXPECT_FALSE(Exists(file.c_str(), nullptr));
  // A second delete of the same name fails, since the file is gone.
  EXPECT_FALSE(DeleteByName(file.c_str(), nullptr));
}

TEST_F(FileSysTest, RenameDoesNotReplace) {
  std::string a = Sub("a.txt"), b = Sub("b.txt"), c = Sub("c.txt");
  ASSERT_TRUE(test::WriteWholeFile(a, "A"));
  ASSERT_TRUE(test::WriteWholeFile(b, "B"));
  // Renaming onto an existing name fails and leaves b's content; renaming to a free name succeeds.
  EXPECT_FALSE(RenameByName(a.c_str(), b.c_str()));
  EXPECT_EQ(test::ReadWholeFile(b), "B");
  EXPECT_TRUE(RenameByName(a.c_str(), c.c_str()));
  EXPECT_EQ(test::ReadWholeFile(c), "A");
}

TEST_F(FileSysTest, SetTimesOnAReadOnlyFolderKeepsItReadOnly) {
  std::string folder = Sub("ro");
  ASSERT_EQ(CreateFolder(folder.c_str(), nullptr, 0), 0);
  // The folder is made read-only so the time change must get past the flag, and the flag must
  // still be set afterwards.
  ASSERT_TRUE(SetAttributes(folder.c_str(), nullptr, kAttrReadOnly | kAttrDirectory));
  // Some file systems (Wine's) keep no read-only flag on folders; the times
  // are still checked there.
  bool flagKept = (GetAttributes(folder.c_str(), nullptr) & kAttrReadOnly) != 0;
  TimeStamp modified;
  modified.year = 2004;
  modified.month = 2;
  modified.day = 29;
  modified.hour = 23;
  modified.minute = 59;
  modified.second = 58;
  SetTimesByName(folder.c_str(), &modified, nullptr, nullptr);
  uint32_t a = GetAttributes(folder.c_str(), nullptr);
  EXPECT_TRUE(IsDirectoryAttr(a));
  if (flagKept) {
    EXPECT_NE(a & kAttrReadOnly, 0u);
  }
  FoundFile found;
  ASSERT_TRUE(FindOne(folder.c_str(), found, nullptr));
  EXPECT_TRUE(found.isDirectory);
  EXPECT_TRUE(SameTime(found.modified, modified));
  // The flag is taken off again so the folder is no longer read-only when the test ends.
  ClearAttributes(folder.c_str(), nullptr);
}

TEST_F(FileSysTest, FindOne) {
  std::string file = Sub("one.dat");
  ASSERT_TRUE(test::WriteWholeFile(file, "12345"));
  FoundFile found;
  // failed is set beforehand to show that a successful FindOne clears it.
  found.failed = true;
  ASSERT_TRUE(FindOne(file.c_str(), found, nullptr));
  EXPECT_FALSE(found.failed);
  EXPECT_STREQ(found.name, file.c_str());
  EXPECT_EQ(found.wideName[0], 0);  // plain ASCII: no wide form
  EXPECT_EQ(found.size, 5u);
  EXPECT_FALSE(found.isDirectory);
  // dosTime must be the DOS form of the modified stamp.
  EXPECT_EQ(found.dosTime, ToDosTime(found.modified));

  EXPECT_FALSE(FindOne(Sub("one.da?").c_str(), found, nullptr));  // wildcards: no search
  EXPECT_FALSE(FindOne(Sub("none.dat").c_str(), found, nullptr));
  EXPECT_FALSE(found.failed);  // nothing found is no failure
  // A missing folder in the path also finds nothing without counting as a failure.
  EXPECT_FALSE(FindOne(Sub("nodir/none.dat").c_str(), found, nullptr));
  EXPECT_FALSE(found.failed);
}

TEST_F(FileSysTest, ScannerSkipsDotEntriesAndGivesFullNames) {
  ASSERT_TRUE(test::WriteWholeFile(Sub("a.txt"), "a"));
  ASSERT_TRUE(test::WriteWholeFile(Sub("b.txt"), "bb"));
  ASSERT_TRUE(test::WriteWholeFile(Sub("c.doc"), "c"));
  ASSERT_EQ(CreateFolder(Sub("sub").c_str(), nullptr, 0), 0);
  std::u16string wideFile;
  for (char c : dir.Path()) wideFile += static_cast<char16_t>(static_cast<unsigned char>(c));
  wideFile += u"\u00E9t\u00E9.txt";
  {
    DiskFile f;
    // The wide-named file is created through the wide name only, so the scanner must report its
    // wide form.
    ASSERT_TRUE(f.CreateAlways(nullptr, wideFile.c_str()));
    f.Close();
  }

  struct Case {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"*", {"a.txt", "b.txt", "c.doc", "sub", "\xC3\xA9t\xC3\xA9.txt"}},
      {"*.txt", {"a.txt", "b.txt", "\xC3\xA9t\xC3\xA9.txt"}},
      {"?.doc", {"c.doc"}},
      {"*.none", {}},
  };
  for (const Case& c : cases) {
    DirScanner scanner;
    scanner.SetMask((dir / c.mask).c_str());
    FoundFile found;
    std::vector<std::string> names;
    while (scanner.Next(found)) {
      const char* part = NamePart(found.name);
      ASSERT_NE(std::string(part), ".");
      ASSERT_NE(std::string(part), "..");
      // The text before the name part must equal the folder path, so each result carries the full
      // name.
      EXPECT_EQ(std::string(static_cast<const char*>(found.name), part), dir.Path());
      EXPECT_EQ(found.isDirectory, std::string(part) == "sub");
      // Plain ASCII names come without a wide form; the one non-ASCII name must carry the exact
      // wide name it was created with.
      if (IsPlainAsciiName(part)) {
        EXPECT_EQ(found.wideName[0], 0) << part;
      } else {
        EXPECT_EQ(std::u16string(found.wideName), wideFile);
        // The name is reported in the ANSI code page; compare in UTF-8.
        wchar w[kNameSize];
        ASSERT_TRUE(AnsiToWide(part, w, kNameSize));
        char utf8[kNameSize];
        WideToUtf8(w, utf8, kNameSize);
        part = nullptr;
        names.push_back(utf8);
        continue;
      }
      names.push_back(part);
    }
    // A scan that ends by running out of entries leaves failed false.
    EXPECT_FALSE(found.failed);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.mask;
  }
  DirScanner empty;
  FoundFile found;
  EXPECT_FALSE(empty.Next(found));  // no mask
}

TEST_F(FileSysTest, PlainAsciiTests) {
  EXPECT_TRUE(IsPlainAsciiName("Setup 1.0~.exe"));
  EXPECT_FALSE(IsPlainAsciiName("caf\xC3\xA9"));
  // A control character such as a tab makes a name not plain.
  EXPECT_FALSE(IsPlainAsciiName("tab\t"));
  EXPECT_TRUE(IsPlainAsciiNameWide(u"abc"));
  EXPECT_FALSE(IsPlainAsciiNameWide(u"\u00E9"));
  // WideOrEmpty turns a null pointer into an empty string and passes any other pointer through
  // unchanged.
  EXPECT_EQ(WideOrEmpty(nullptr)[0], 0);
  const wchar s[] = u"x";
  EXPECT_EQ(WideOrEmpty(s), s);
}

TEST_F(FileSysTest, FoldersAndFullPaths) {
  char temp[kNameSize];
  GetTempFolder(temp, sizeof temp);
  ASSERT_NE(temp[0], 0);
  // The temp folder comes back ending in a separator.
  EXPECT_TRUE(IsSeparator(*LastCharOf(temp)));

  char saved[kNameSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
  // dir.Path() ends in a separator; it is dropped to give a folder name for SetCurrentFolder.
  std::string here = dir.Path().substr(0, dir.Path().size() - 1);
  ASSERT_TRUE(SetCurrentFolder(here.c_str()));
  char full[kNameSize];
  std::string relative = std::string("x") + test::Separator() + ".." + test::Separator() + "f.txt";
  // x/../f.txt is resolved against the current folder, the temp folder, and must equal the full
  // form of dir/f.txt made by the same call.
  FullPathOf(relative.c_str(), full);
  char expectedFull[kNameSize];
  FullPathOf((dir / "f.txt").c_str(), expectedFull);
  EXPECT_STREQ(full, expectedFull);
  char current[kNameSize];
  ASSERT_TRUE(GetCurrentFolder(current, sizeof current));
  // The saved folder is restored before the comparison, so a failing check cannot leave the
  // process in the temp folder.
  EXPECT_TRUE(SetCurrentFolder(saved));
  char expectedCurrent[kNameSize];
  FullPathOf(here.c_str(), expectedCurrent);
  EXPECT_STREQ(current, expectedCurrent);
  char same[kNameSize] = "abc";
  // Source and target share one buffer; the result must end in a separator and abc, with a folder
  // path in front.
  FullPathOf(same, same);  // in place
  std::string result = same;
  ASSERT_GT(result.size(), 4u);
  EXPECT_EQ(result.substr(result.size() - 4), std::string(1, test::Separator()) + "abc");
}

TEST_F(FileSysTest, ModulePathNamesTheRunningProgram) {
  char path[kNameSize];
  ASSERT_TRUE(ModulePath(path, sizeof path));
  EXPECT_TRUE(Exists(path, nullptr));
  // The running test program's file name contains vx_tests_platform.
  EXPECT_NE(std::string(NamePart(path)).find("vx_tests_platform"), std::string::npos);
}

}  // namespace
}  // namespace vx
