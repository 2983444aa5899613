// Extraction never leaves the destination through what is already in it:
// links (and reparse points) on the way or at the end of a name, hard links,
// the destination itself named by an entry, and the archive being read.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/extract.h"
#include "platform/errors.h"
#include "platform/nodes.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

constexpr uint32_t kUnixDir = 0040000;

class DestinationTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("dest");
    fs::create_directories("outside/dir");
    WriteFile("outside/file.txt", "outside");
    fs::current_path("dest");
  }
  // Links are made as the test needs them; where the system (or Wine)
  // cannot make one the test has nothing to show.
  bool Link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    if (fs::is_directory(target)) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
    return !ec;
  }
  void AnswerReplace(char letter, int times) {
    for (int i = 0; i < times; ++i) vx::test::Hooks().replaceAnswers.push_back({letter, ""});
  }
  static EntryHeader Folder(const std::string& name, uint32_t unixMode) {
    EntryHeader d = ArchiveBytes::StoredFile(name, "");
    d.flags = kFileDirMask;
    d.hostSystem = kHostUnix;
    d.attributes = kUnixDir | unixMode;
    return d;
  }
  fs::path outside() const { return root / "outside"; }
};

TEST_F(DestinationTest, NothingIsWrittenThroughALinkToAFolder) {
  if (!Link(outside() / "dir", "link")) GTEST_SKIP() << "no symbolic links here";
  ArchiveBytes a;
  a.AddFile("link\\fileA.txt", "payload");
  a.AddFile("after.txt", "after");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  AnswerReplace('Y', 4);
  EXPECT_EQ(Extract("../../a.tuk"), kExitCreate);
  EXPECT_TRUE(fs::is_empty(outside() / "dir"));
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_TRUE(Logged("Cannot create link" + std::string(1, sys::kPathSeparator) + "fileA.txt"));
  EXPECT_EQ(ReadFile("after.txt"), "after");  // the walk goes on
}

TEST_F(DestinationTest, AFolderEntryNeverChangesWhatALinkPointsTo) {
  if (!Link(outside() / "dir", "d")) GTEST_SKIP() << "no symbolic links here";
  const auto before = fs::status(outside() / "dir").permissions();
  const auto time = fs::last_write_time(outside() / "dir");
  ArchiveBytes a;
  a.AppendEntry(Folder("d", 0), "");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  // Not allowed to replace: the link stays and the folder cannot be made.
  EXPECT_EQ(Extract("../../a.tuk"), kExitCreate);
  EXPECT_TRUE(Logged("Cannot create folder d"));
  EXPECT_TRUE(fs::is_symlink("d"));
  // Allowed: the link goes, a folder of our own takes its name.
  AnswerReplace('Y', 1);
  EXPECT_EQ(Extract("../../a.tuk"), kExitSuccess);
  EXPECT_FALSE(fs::is_symlink("d"));
  EXPECT_TRUE(fs::is_directory("d"));
  EXPECT_EQ(fs::status(outside() / "dir").permissions(), before);
  EXPECT_EQ(fs::last_write_time(outside() / "dir"), time);
  fs::permissions("d", fs::perms::owner_all);
}

TEST_F(DestinationTest, ReplacingRemovesLinksAndHardLinksInsteadOfWritingThroughThem) {
  const bool linked = Link(outside() / "file.txt", "to-file") && Link(outside() / "made.txt", "dangling");
  std::error_code ec;
  fs::create_hard_link(outside() / "file.txt", "hard", ec);
  if (!linked && ec) GTEST_SKIP() << "no links here";
  ArchiveBytes a;
  a.AddFile("to-file", "new 1");
  a.AddFile("dangling", "new 2");
  a.AddFile("hard", "new 3");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  AnswerReplace('Y', 3);
  EXPECT_EQ(Extract("../../a.tuk"), kExitSuccess);
  EXPECT_EQ(ReadFile(outside() / "file.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside() / "made.txt"));
  if (linked) {
    EXPECT_FALSE(fs::is_symlink("to-file"));
    EXPECT_EQ(ReadFile("to-file"), "new 1");
    EXPECT_EQ(ReadFile("dangling"), "new 2");
  }
  if (!ec) {
    EXPECT_EQ(ReadFile("hard"), "new 3");
  }
}

TEST_F(DestinationTest, EntriesThatNameTheDestinationLeaveItAlone) {
  WriteFile("kept.txt", "kept");
  const auto before = fs::status(".").permissions();
  ArchiveBytes a;
  a.AppendEntry(Folder(".", 0), "");
  a.AppendEntry(Folder("x/..", 0), "");
  a.AppendEntry(Folder("sub\\.\\", 0700), "");
  a.AddFile(".", "a file named like the folder");
  a.AddFile("a/./b/c.txt", "folded");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  EXPECT_EQ(Extract("../../a.tuk"), kExitCreate);  // only the file entry "."
  EXPECT_EQ(fs::status(".").permissions(), before);
  EXPECT_EQ(ReadFile("kept.txt"), "kept");
  EXPECT_TRUE(Logged("Cannot create ."));
  EXPECT_TRUE(fs::is_directory("sub"));
  EXPECT_EQ(ReadFile("a/b/c.txt"), "folded");
  EXPECT_FALSE(fs::exists("x"));
}

TEST_F(DestinationTest, ControlCharactersInNamesBecomeUnderscores) {
  ArchiveBytes a;
  a.AddFile("esc\x1b[2Jname\r.txt", "x");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  EXPECT_EQ(Extract("../../a.tuk"), kExitSuccess);
  EXPECT_EQ(ReadFile("esc_[2Jname_.txt"), "x");
  ASSERT_EQ(vx::test::Hooks().announced.size(), 1u);
  EXPECT_EQ(vx::test::Hooks().announced[0].name, "esc_[2Jname_.txt");
}

TEST_F(DestinationTest, TheArchiveBeingReadIsNeverReplaced) {
  ArchiveBytes a;
  a.AddFile("setup.tuk", "not the archive");
  a.AddFile("after.txt", "after");
  a.AddEnd();
  a.WriteTo("setup.tuk");
  const std::string archive = ReadFile("setup.tuk");
  AnswerReplace('Y', 2);
  EXPECT_EQ(Extract("setup.tuk"), kExitCreate);
  EXPECT_EQ(ReadFile("setup.tuk"), archive);
  EXPECT_TRUE(Logged("Cannot create setup.tuk"));
  EXPECT_EQ(ReadFile("after.txt"), "after");

  // Another name of the same file is the archive too.
  std::error_code ec;
  fs::create_hard_link("setup.tuk", "../copy.tuk", ec);
  if (ec) return;
  fs::remove("after.txt");
  AnswerReplace('Y', 2);
  EXPECT_EQ(Extract("../copy.tuk"), kExitCreate);
  EXPECT_EQ(ReadFile("setup.tuk"), archive);
}

TEST_F(DestinationTest, AVolumeStillToBeReadIsNeverReplaced) {
  // Volumes of 4 KB: a small entry named like the second volume lies in the
  // first, followed by an entry that runs through the others.
  WriterOptions options;
  options.volumeSize = 4096;
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Open("vol.tuk", options)) << writer.error();
  const std::string small = "small", big = Pattern(10000, 3);
  for (const auto& [name, data] : {std::pair<std::string, std::string>{"vol.part2.tuk", small}, {"big.bin", big}}) {
    EntryHeader h;
    SetEntryName(h, name.c_str());
    h.unpackedSize = h.packedSize = data.size();
    h.attributes = kAttrArchive;
    MemorySource source(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ASSERT_TRUE(writer.AddEntry(h, &source)) << writer.error();
  }
  ASSERT_TRUE(writer.Finish());
  ASSERT_GE(writer.volumeNames().size(), 3u);
  const std::string second = ReadFile("vol.part2.tuk");
  AnswerReplace('Y', 1);
  EXPECT_EQ(Extract("vol.part1.tuk"), kExitCreate);
  EXPECT_EQ(ReadFile("vol.part2.tuk"), second);
  EXPECT_EQ(ReadFile("big.bin"), big);
}

// Symbolic links stored as such (host Unix, link type, the text as data).
EntryHeader LinkEntry(const std::string& name, const std::string& text) {
  EntryHeader h = ArchiveBytes::StoredFile(name, text);
  h.hostSystem = kHostUnix;
  h.attributes = kUnixLinkType | 0777;
  return h;
}

std::string Native(std::string name) {
  for (char& c : name)
    if (c == '\\') c = sys::kPathSeparator;
  return name;
}

TEST_F(DestinationTest, LinkEntriesAreMadeOnlyWhereTheyLeadInside) {
  struct Case {
    const char* name;
    const char* text;
    bool made;
  } cases[] = {
      {"to_file", "d/f.txt", true},
      {"d\\up", "../top.txt", true},
      {"d\\here", ".", true},
      {"dangling", "d/none", true},
      {"top", ".", true},
      {"absolute", "/etc/passwd", false},
      {"climbs", "../x", false},
      {"d\\climbs", "../../x", false},
      {"back_out", "d/../..", false},
      {"through_link", "top/..", false},  // top leads to the destination itself
      {"empty", "", false},
  };
  ArchiveBytes a;
  a.AppendEntry(Folder("d", 0755), "");
  for (const Case& c : cases) a.AppendEntry(LinkEntry(c.name, c.text), c.text);
  a.AddFile("d\\f.txt", "f");
  a.AddFile("top.txt", "t");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  WriteFile("to_file", "replaced by the link");
  AnswerReplace('Y', 1);
  const int code = Extract("../../a.tuk");
  EXPECT_EQ(ReadFile("d/f.txt"), "f");
  EXPECT_EQ(ReadFile("top.txt"), "t");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Native(c.name);
    if (!kUnixFiles) {  // no links here: a file holding the text
      EXPECT_EQ(ReadFile(name), c.text);
      continue;
    }
    if (c.made) {
      EXPECT_TRUE(fs::is_symlink(name));
      EXPECT_EQ(fs::read_symlink(name).string(), c.text);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
      EXPECT_TRUE(Logged("Cannot create " + name + " -> " + c.text));
    }
  }
  EXPECT_EQ(code, kUnixFiles ? kExitCreate : kExitSuccess);
  EXPECT_TRUE(fs::is_empty(outside() / "dir"));
}

// A link entry whose Unicode name is another than its ANSI name: the name
// field holds the ANSI name, a zero byte and the Unicode name packed one
// byte a character (high byte 0, every item a plain byte).
EntryHeader TwoNameLink(const std::string& ansi, const std::string& wide, const std::string& text) {
  EntryHeader h = LinkEntry(ansi, text);
  h.flags |= kFileUnicode;
  h.nameField.assign(ansi.begin(), ansi.end());
  h.nameField.push_back(0);
  h.nameField.push_back(0);
  for (size_t i = 0; i < wide.size(); ++i) {
    if (i % 4 == 0) h.nameField.push_back(0);
    h.nameField.push_back(static_cast<uint8_t>(wide[i]));
  }
  return h;
}

TEST_F(DestinationTest, ALinkIsCheckedAgainstTheNameItIsMadeUnder) {
  if (!kUnixFiles) GTEST_SKIP() << "link entries are files here";
  // A Unicode name holding a character the ANSI rules refuse leaves the
  // ANSI name as the entry's name, while the link is made under the
  // Unicode one, with other folders.
  struct Case {
    const char* ansi;
    const char* wide;
    const char* text;
    const char* made;
    bool inside;
  } cases[] = {
      {"a\\b\\c\\l", "esc|", "../outside", "esc|", false},   // three folders deep by its ANSI name
      {"flat", "d\\sub\\in|", "../../top.txt", "d/sub/in|", true},  // two deep by the name it is made under
  };
  ArchiveBytes a;
  for (const Case& c : cases) a.AppendEntry(TwoNameLink(c.ansi, c.wide, c.text), c.text);
  a.AddFile("top.txt", "t");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  EXPECT_EQ(Extract("../../a.tuk"), kExitCreate);
  std::vector<std::string> announced;
  for (const auto& f : vx::test::Hooks().announced) announced.push_back(f.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    const std::string made = Native(c.made);
    EXPECT_NE(std::find(announced.begin(), announced.end(), made), announced.end());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Native(c.ansi))));
    if (c.inside) {
      EXPECT_TRUE(fs::is_symlink(made));
      EXPECT_EQ(ReadFile(made), "t");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
      EXPECT_TRUE(Logged("Cannot create " + made + " -> " + c.text));
    }
  }
}

TEST_F(DestinationTest, NothingIsWrittenThroughALinkTheArchiveMade) {
  if (!kUnixFiles) GTEST_SKIP() << "link entries are files here";
  ArchiveBytes a;
  a.AppendEntry(Folder("sub", 0755), "");
  a.AppendEntry(LinkEntry("lnk", "sub"), "sub");
  a.AddFile("lnk\\f.txt", "through the link");
  a.AddFile("after.txt", "after");
  a.AddEnd();
  a.WriteTo("../../a.tuk");
  AnswerReplace('Y', 4);
  EXPECT_EQ(Extract("../../a.tuk"), kExitCreate);
  EXPECT_TRUE(fs::is_symlink("lnk"));
  EXPECT_TRUE(fs::is_empty("sub"));
  EXPECT_TRUE(Logged("Cannot create " + Native("lnk\\f.txt")));
  EXPECT_EQ(ReadFile("after.txt"), "after");
}

}  // namespace
}  // namespace vx::testing
