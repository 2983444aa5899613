// The extraction driver on archives built in code: damage, hostile names,
// masks, replace answers, stop blocks and the failure table.
#include <gtest/gtest.h>

#include <set>

#include "archive/extract.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

// Adds nothing to ScratchTest, so each test below runs with that fixture's setup unchanged.
class ExtractTest : public ScratchTest {};

// Every regular file below `dir`, as generic relative paths.
std::set<std::string> FilesBelow(const fs::path& dir) {
  std::set<std::string> out;
  // Walks the whole tree, folders included, so the sets compared below also show which parent
  // folders the driver created.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).generic_string() + (e.is_directory() ? "/" : ""));
  return out;
}

TEST_F(ExtractTest, StoredFilesAndFolders) {
  ArchiveBytes a;
  // A folder entry is built as a stored file with no data, then marked as a folder by both its
  // flags and its attributes.
  EntryHeader d = ArchiveBytes::StoredFile("sub", "");
  d.flags = kFileDirMask;
  d.attributes = kAttrDirectory;
  a.AppendEntry(d, "");
  a.AddFile("sub\\inner.txt", "inner");
  // No entry exists for sub/deeper, so the driver has to create that folder itself before it
  // writes the file.
  a.AddFile("sub/deeper/x.bin", Pattern(70000, 1));
  a.AddFile("empty", "");
  a.AddEnd();
  a.WriteTo("../a.tuk");
  EXPECT_EQ(Extract("../a.tuk"), 0);
  EXPECT_EQ(ReadFile("sub/inner.txt"), "inner");
  EXPECT_EQ(ReadFile("sub/deeper/x.bin"), Pattern(70000, 1));
  EXPECT_TRUE(fs::exists("empty"));
  EXPECT_EQ(fs::file_size("empty"), 0u);
  // The count is 4, the folder plus three files, so folder entries count as extracted.
  EXPECT_EQ(extractedCount, 4);
  const auto& announced = vx::test::Hooks().announced;
  ASSERT_EQ(announced.size(), 4u);
  // Entry 1 is sub\inner.txt, which is selected and so must not be announced as skipped.
  EXPECT_FALSE(announced[1].skipping);
}

TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  fs::create_directories("dest");
  // Extracting from inside dest means any name that escapes would land in root, and the loop at
  // the end of the test catches that.
  fs::current_path("dest");
  struct Case {
    std::string stored;
    std::string expected;  // where it must land, below dest
  } cases[] = {
      {"..\\..\\x1", "x1"},
      {"../../x2", "x2"},
      {"C:\\dir\\f3", "dir/f3"},
      {"\\\\server\\share\\a\\f4", "a/f4"},
      {"/abs/f5", "abs/f5"},
      {"a/../../f6", "f6"},
      {".\\.\\..\\f7", "f7"},
      {"c:..\\f8", "f8"},
  };
  ArchiveBytes a;
  // Each file's content is its stored name, so a file that lands in the wrong place still shows
  // which case it came from.
  for (const Case& c : cases) a.AddFile(c.stored, c.stored);
  // Unicode names go through the wide sanitiser.
  EntryHeader u = ArchiveBytes::StoredFile("", "wide");
  u.flags = kFileUnicode;
  const std::string utf8 = "..\\..\\\xC3\xA9vasion";
  // StoredFile is given an empty name, and the raw UTF-8 bytes are then put into nameField
  // directly, so the Unicode flag decides how the name is read.
  u.nameField.assign(utf8.begin(), utf8.end());
  a.AppendEntry(u, "wide");
  a.AddEnd();
  a.WriteTo("../a.tuk");
  Extract("../a.tuk");
  for (const Case& c : cases) EXPECT_EQ(ReadFile(c.expected), c.stored) << c.stored;
  // u8path makes the expected name be read as UTF-8 on every platform.
  EXPECT_EQ(ReadFile(fs::u8path("\xC3\xA9vasion")), "wide");
  fs::current_path(root);
  // Nothing but the archive and the destination next to it.
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "dest" || n == "a.tuk") << n;
  }
}

TEST_F(ExtractTest, ControlCharactersNeverEscape) {
  ArchiveBytes a;
  // A control byte inside a name must not cut the name or make it escape dest.
  a.AddFile(std::string("ctl\x01name"), "c");
  a.AddFile(std::string("..\\\x1b[2J"), "e");
  a.AddEnd();
  a.WriteTo("a.tuk");
  fs::create_directories("dest");
  fs::current_path("dest");
  Extract("../a.tuk");
  const auto files = FilesBelow(".");
  // Two entries give exactly two paths, so neither name was split into a folder.
  EXPECT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_EQ(f.find(".."), std::string::npos) << f;
}

TEST_F(ExtractTest, MasksAndReservedPrefix) {
  ArchiveBytes a;
  a.AddFile("docs\\a.txt", "a");
  a.AddFile("docs\\sub\\b.txt", "b");
  a.AddFile("docs\\c.bin", "c");
  a.AddFile("top.txt", "t");
  // Names with this prefix, in any letter case, are never extracted, even by the "*" mask, as the
  // first case shows.
  a.AddFile("__tuk_hidden", "h");
  a.AddFile("docs\\__TUK_Other.txt", "h");
  a.AddEnd();
  a.WriteTo("../m.tuk");
  struct Case {
    std::vector<std::string> masks;
    std::set<std::string> files;
  } cases[] = {
      {{"*"}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "docs/c.bin", "top.txt"}},
      {{"docs\\*.txt"}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}},
      {{"docs\\c.bin", "top.txt"}, {"docs/", "docs/c.bin", "top.txt"}},
      {{"nothing"}, {}},
  };
  for (const Case& c : cases) {
    fs::current_path(root);
    std::error_code ec;
    // The error_code form keeps the first pass, when out does not exist yet, from throwing.
    fs::remove_all("out", ec);
    fs::create_directories("out");
    fs::current_path("out");
    // From out, "../../m.tuk" is the same archive that was written as "../m.tuk" from root.
    const int code = Extract("../../m.tuk", c.masks);
    // The second case shows that "*" in a mask also crosses separators: "docs\*.txt" selects
    // docs\sub\b.txt as well.
    EXPECT_EQ(FilesBelow("."), c.files) << c.masks[0];
    // Only the "nothing" mask extracts no files, and an empty run ends with code 1.
    EXPECT_EQ(code, c.files.empty() ? 1 : 0) << c.masks[0];  // nothing extracted: warning
  }
  fs::current_path(root);
}

TEST_F(ExtractTest, ReplaceAnswers) {
  ArchiveBytes a;
  a.AddFile("f.txt", "new");
  a.AddEnd();
  a.WriteTo("../r.tuk");
  struct Case {
    char letter;
    const char* newName;
    bool useDefault;
    const char* expectF;
    const char* renamed;  // file that must hold "new" after a rename
  } cases[] = {
      {'Y', "", false, "new", ""},
      {'N', "", false, "old", ""},
      {'N', "", true, "old", ""},
      {'R', "g.txt", false, "old", "g.txt"},
  };
  for (const Case& c : cases) {
    vx::test::ResetHooks();
    // Every case starts with f.txt holding "old" and no g.txt, so the outcome of one answer cannot
    // carry over into the next.
    WriteFile("f.txt", "old");
    std::error_code ec;
    fs::remove("g.txt", ec);
    vx::test::ReplaceAnswer answer;
    answer.letter = c.letter;
    answer.newName = c.newName;
    // With no answer queued, the driver falls back to its default answer; the "N", true case
    // expects that default to keep the old file and end with code 1, just as an explicit No does.
    if (!c.useDefault) vx::test::Hooks().replaceAnswers.push_back(answer);
    const int code = Extract("../r.tuk");
    EXPECT_EQ(ReadFile("f.txt"), c.expectF) << c.letter;
    // The question must be asked exactly once, whatever the answer, and always for the name as it
    // is written on disk.
    ASSERT_EQ(vx::test::Hooks().replaceAsked.size(), 1u);
    EXPECT_EQ(vx::test::Hooks().replaceAsked[0], "f.txt");
    // An empty renamed string marks the cases that have no rename to check.
    if (*c.renamed) {
      EXPECT_EQ(ReadFile(c.renamed), "new");
    }
    // An answer of No extracts nothing: the run ends with the warning.
    EXPECT_EQ(code, c.letter == 'N' ? 1 : 0);
  }
}

TEST_F(ExtractTest, RenameWithBareNameStaysInTheEntryFolder) {
  ArchiveBytes a;
  a.AddFile("d\\f.txt", "new");
  a.AddEnd();
  a.WriteTo("../r.tuk");
  fs::create_directories("d");
  WriteFile("d/f.txt", "old");
  // A bare new name is placed in the entry's own folder d, not in the current directory.
  vx::test::Hooks().replaceAnswers.push_back({'R', "other.txt"});
  EXPECT_EQ(Extract("../r.tuk"), 0);
  EXPECT_EQ(ReadFile("d/other.txt"), "new");
  EXPECT_EQ(ReadFile("d/f.txt"), "old");
}

TEST_F(ExtractTest, CancelledReplaceEndsTheProcessWith255) {
  ArchiveBytes a;
  a.AddFile("f.txt", "new");
  a.AddEnd();
  a.WriteTo("../c.tuk");
  WriteFile("f.txt", "old");
  // The answer is queued inside the death-test statement, so it is set in the process that runs
  // Extract, and answering 'C' must end that process with status 255.
  EXPECT_EXIT(
      {
        vx::test::Hooks().replaceAnswers.push_back({'C', ""});
        Extract("../c.tuk");
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ExtractTest, FolderEntryOverAFileAnsweredNo) {
  ArchiveBytes a;
  EntryHeader d = ArchiveBytes::StoredFile("thing", "");
  d.flags = kFileDirMask;
  a.AppendEntry(d, "");
  a.AddEnd();
  a.WriteTo("../d.tuk");
  WriteFile("thing", "a file");
  // No answer is queued, so the default answer keeps the file; the folder cannot be created and
  // the run ends with 9.
  EXPECT_EQ(Extract("../d.tuk"), 9);
  EXPECT_EQ(ReadFile("thing"), "a file");
  EXPECT_EQ(vx::test::Hooks().replaceAsked.size(), 1u);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Cannot create folder thing"});
}

TEST_F(ExtractTest, StopBlocksEndTheWalkAtTheNextFile) {
  // The first two kinds go in as bare blocks, and the third as a service header named AV; after
  // each of them, no file that follows may be written.
  for (int kind : {0x76, 0x79, 0x7A}) {
    vx::test::ResetHooks();
    std::error_code ec;
    // Each pass reuses the same directory, so the file from the last pass is removed before the
    // walk is checked again.
    fs::remove("before", ec);
    ArchiveBytes a;
    a.AddFile("before", "1");
    if (kind == 0x7A) {
      EntryHeader av;
      av.headKind = kHeadService;
      av.nameField = {'A', 'V'};
      a.AppendEntry(av, "");
    } else {
      a.Append(EncodeBlock(static_cast<uint8_t>(kind), 0, {}));
    }
    a.AddFile("after", "2");
    a.AddEnd();
    a.WriteTo("../s.tuk");
    // Stopping early is not an error: "before" was extracted, so the code is 0.
    EXPECT_EQ(Extract("../s.tuk"), 0) << kind;
    EXPECT_TRUE(fs::exists("before")) << kind;
    EXPECT_FALSE(fs::exists("after")) << kind;
  }
}

// The driver's failure table, one archive per row.
struct DriverCase {
  const char* what;
  // Fills the archive for one row; some rows leave out AddEnd on purpose so the archive ends
  // early.
  void (*build)(ArchiveBytes&);
  // These are the exact logged lines, in order.
  std::vector<std::string> errors;
  int exitCode;
  std::vector<std::string> present;  // files that exist afterwards
  std::vector<std::string> absent;
};

void BadHeaderChecksum(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("kept.txt", "data");
  // The stored header checksum is replaced, yet the row expects kept.txt to be written anyway,
  // with code 1.
  h.checksumOverride = 0x4242;
  a.AppendEntry(h, "data");
  a.AddEnd();
}
void DataCrcMismatch(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("broken.txt", "data");
  // Only the recorded CRC changes and the data stays whole, so the data check is the one that
  // fails.
  h.dataCrc ^= 1;
  a.AppendEntry(h, "data");
  a.AddFile("good.txt", "fine");
  a.AddEnd();
}
void HeadLength5(ArchiveBytes& a) {
  a.AddFile("first.txt", "1");
  a.Append(EncodeBlock(0x7C, 0, {}, -1, 5));
  a.AddFile("never.txt", "2");
}
void Truncated(ArchiveBytes& a) {
  a.AddFile("whole.txt", "complete");
  EntryHeader h = ArchiveBytes::StoredFile("cut.txt", Pattern(1000, 3));
  // The header claims 1000 bytes with the CRC of all of them, but only 100 bytes follow and no end
  // block comes, so both a CRC error and an end-of-archive error are logged.
  a.AppendEntry(h, Pattern(1000, 3).substr(0, 100));
}
// Stored entries whose header claims more than their data holds, with the
// CRC of the data there is: the header's data is shorter than the size (3
// GiB against 10 bytes), or the archive ends within the data.
void StoredClaimsMore(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("short.bin", "ten bytes!");
  // 3 << 30 is 3 GiB, set against the 10 bytes that are really stored.
  h.unpackedSize = uint64_t(3) << 30;
  a.AppendEntry(h, "ten bytes!");
  a.AddFile("after.txt", "a");
  a.AddEnd();
}
void TruncatedWithItsCrc(ArchiveBytes& a) {
  a.AddFile("whole.txt", "complete");
  const std::string data = Pattern(1000, 3);
  EntryHeader h = ArchiveBytes::StoredFile("cut.txt", data);
  // The CRC covers just the 100 bytes that are there, so only the early end shows the damage.
  h.dataCrc = Crc32(reinterpret_cast<const uint8_t*>(data.data()), 100);
  a.AppendEntry(h, data.substr(0, 100));
}
void UnknownMethod(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("packed.bin", "zz");
  // A method value the driver does not know; the entry is skipped and plain.txt still follows.
  h.method = 0x33;
  h.unpackVersion = 20;
  a.AppendEntry(h, "zz");
  a.AddFile("plain.txt", "p");
  a.AddEnd();
}
void EncryptedNoPassword(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("secret.txt", "0123456789abcdef");
  // The entry is marked encrypted and no password is supplied; the row expects both files to be
  // absent, so the empty-run rule turns the code of 0 into 1.
  h.flags = kFileEncrypted;
  a.AppendEntry(h, "0123456789abcdef");
  a.AddFile("later.txt", "l");
  a.AddEnd();
}
// Read, the name is cut to its buffer; a mask would select it all the same.
const std::string kLongName(1100, 'n');
void NameTooLong(ArchiveBytes& a) {
  // 1100 bytes, longer than the name buffer, so the file cannot be created under the name that is
  // read.
  a.AddFile(kLongName, "long");
  a.AddFile("short.txt", "s");
  a.AddEnd();
}
void OlderVersionAndLabel(ArchiveBytes& a) {
  EntryHeader old = ArchiveBytes::StoredFile("v.txt", "old version");
  // Neither the old-version entry nor the volume label is written; only the current v.txt lands.
  old.flags = kFileOldVersion;
  a.AppendEntry(old, "old version");
  EntryHeader label = ArchiveBytes::StoredFile("LABEL", "label data");
  label.attributes = kAttrVolume;
  a.AppendEntry(label, "label data");
  a.AddFile("v.txt", "current");
  a.AddEnd();
}

TEST_F(ExtractTest, FailureTable) {
  const DriverCase cases[] = {
      {"header checksum", BadHeaderChecksum, {"The file \"kept.txt\" header is corrupt"}, 1, {"kept.txt"}, {}},
      {"data CRC", DataCrcMismatch, {"CRC failed in broken.txt"}, 3, {"good.txt"}, {"broken.txt"}},
      {"headLength 5", HeadLength5, {"The file \"???\" header is corrupt"}, 3, {"first.txt"}, {"never.txt"}},
      {"truncated", Truncated, {"CRC failed in cut.txt", "Unexpected end of archive"}, 3, {"whole.txt"}, {"cut.txt"}},
      {"stored, claims 3 GiB", StoredClaimsMore, {"Unexpected end of archive"}, 3, {"after.txt"}, {"short.bin"}},
      {"truncated, CRC of what is there", TruncatedWithItsCrc, {"Unexpected end of archive"}, 3, {"whole.txt"},
       {"cut.txt"}},
      {"unknown method", UnknownMethod, {"Unknown method in packed.bin"}, 1, {"plain.txt"}, {"packed.bin"}},
      {"password refused", EncryptedNoPassword, {"Wrong password for secret.txt"}, 0, {}, {"secret.txt", "later.txt"}},
      // A logged line holds at most 1023 characters.
      {"name of 1024 bytes", NameTooLong, {("Cannot create " + kLongName).substr(0, 1023)}, 9, {"short.txt"}, {}},
      {"old version, label", OlderVersionAndLabel, {}, 0, {"v.txt"}, {"LABEL"}},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row left the current directory inside out, so the test returns to root before
    // it removes out.
    fs::current_path(root);
    std::error_code ec;
    fs::remove_all("out", ec);
    fs::create_directories("out");
    fs::current_path("out");
    vx::test::ResetHooks();
    ArchiveBytes a;
    c.build(a);
    a.WriteTo("../t.tuk");
    const int code = Extract("../t.tuk");
    EXPECT_EQ(ErrorLines(), c.errors);
    // A run that extracted nothing ends with at least the warning.
    EXPECT_EQ(code, c.exitCode == 0 && extractedCount == 0 ? 1 : c.exitCode);
    for (const auto& f : c.present) EXPECT_TRUE(fs::exists(f)) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(fs::exists(f)) << f;
  }
  fs::current_path(root);
  // out still holds the last row's output, which shows that the later v.txt was written and not
  // the older version.
  EXPECT_EQ(ReadFile("out/v.txt"), "current");
}

// A header may claim any size its packed data could plausibly produce (up to
// 2048 times as much): the output never grows far beyond the data that
// actually comes, and a stored entry whose data ends before its size is
// cut short, whatever its CRC says.
uintmax_t largestClaimOutput = 0;
TEST_F(ExtractTest, OutputRoomFollowsTheDataNotTheClaimedSize) {
  // 4 << 20 is 4 MiB of data, so a claim 2000 times larger comes to about 8.4 GB.
  const std::string data = Pattern(4 << 20, 7);
  ArchiveBytes a;
  EntryHeader h = ArchiveBytes::StoredFile("claims.bin", data);
  h.unpackedSize = uint64_t(data.size()) * 2000;  // 8 GB
  a.AppendEntry(h, data);
  a.AddEnd();
  a.WriteTo("../claims.tuk");
  largestClaimOutput = 0;
  vx::test::Hooks().onProgress = [] {
    std::error_code ec;
    // claims.bin may not exist yet at a given progress call; the error_code form turns that into a
    // skipped sample, not a throw.
    const uintmax_t size = fs::file_size("claims.bin", ec);
    if (!ec && size > largestClaimOutput) largestClaimOutput = size;
  };
  EXPECT_EQ(Extract("../claims.tuk"), kExitDamaged);
  vx::test::Hooks().onProgress = nullptr;
  EXPECT_GT(largestClaimOutput, 0u);
  // The limit is 2 × 4 MiB + 1 MiB = 9 MiB, far below the 8.4 GB claimed.
  EXPECT_LE(largestClaimOutput, 2 * data.size() + (1 << 20));
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Unexpected end of archive"});
  // The partly written output is deleted once the early end is found.
  EXPECT_FALSE(fs::exists("claims.bin"));
}

TEST_F(ExtractTest, ArchiveThatCannotBeOpenedOrIsNoArchive) {
  // A missing archive gives 6 and its own error line.
  EXPECT_EQ(Extract("missing.tuk"), 6);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Cannot open missing.tuk"});
  WriteFile("plain.tuk", std::string(100, 'x'));
  WriteFile("plain.zip", std::string(100, 'x'));
  // Bytes that form no archive give only the empty run's warning code, 1, whatever the extension.
  EXPECT_EQ(Extract("plain.tuk"), 1);
  EXPECT_EQ(Extract("plain.zip"), 1);  // the empty run's warning alone
}

TEST_F(ExtractTest, EveryFileFailingToBeCreatedGives9) {
  ArchiveBytes a;
  a.AddFile("blocked\\f.txt", "x");
  a.AddEnd();
  a.WriteTo("../b.tuk");
  WriteFile("blocked", "a file where a folder is needed");
  EXPECT_EQ(Extract("../b.tuk"), 9);
  // The message uses the host's separator, not the archive's backslash.
  const std::string expected = std::string("Cannot create blocked") + sys::kPathSeparator + "f.txt";
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{expected});
}

TEST_F(ExtractTest, SolidArchiveDecodesUnselectedEntries) {
  ArchiveBytes a(kMainSolid);
  a.AddFile("one.txt", "1");
  EntryHeader h = ArchiveBytes::StoredFile("two.txt", "2");
  h.flags = kFileSolid;
  a.AppendEntry(h, "2");
  a.AddEnd();
  a.WriteTo("../s.tuk");
  // In a solid archive, one.txt lies before the selected entry, so it is decoded and announced as
  // skipped but never written.
  EXPECT_EQ(Extract("../s.tuk", {"two.txt"}), 0);
  const auto& announced = vx::test::Hooks().announced;
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_TRUE(announced[0].skipping);
  EXPECT_FALSE(announced[1].skipping);
  EXPECT_FALSE(fs::exists("one.txt"));
  EXPECT_EQ(ReadFile("two.txt"), "2");
}

TEST_F(ExtractTest, TestModeWritesNothingAndStillChecks) {
  ArchiveBytes a;
  a.AddFile("d\\ok.txt", "fine");
  EntryHeader h = ArchiveBytes::StoredFile("bad.txt", "data");
  h.dataCrc ^= 0x100;
  a.AppendEntry(h, "data");
  a.AddEnd();
  a.WriteTo("../t.tuk");
  // The third argument asks for a test run: the CRC failure still gives 3, but not even folder d
  // is created.
  EXPECT_EQ(Extract("../t.tuk", {"*"}, true), 3);
  EXPECT_TRUE(FilesBelow(".").empty());
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"CRC failed in bad.txt"});
}

}  // namespace
}  // namespace vx::testing
