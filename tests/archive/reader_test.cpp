// The archive reader: finding the marker, the failure table, name decoding
// and fix-ups, and next-volume names.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/reader.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

class ReaderTest : public ScratchTest {};

const char kDamaged[] = "The file \"???\" header is corrupt";

// Leading bytes before the marker: 524272 is the last offset expected to be found and 524273 the
// first refused; a leading run of 3 is also expected to fail.
TEST_F(ReaderTest, MarkerFoundAtZeroAndThroughTheSearchWindowOnly) {
  struct Case {
    size_t leading;
    bool found;
  } cases[] = {{0, true}, {7, true}, {1000, true}, {524272, true}, {524273, false}, {3, false}};
  for (const Case& c : cases) {
    ArchiveBytes a(0, c.leading);
    a.AddFile("f.txt", "hello");
    a.AddEnd();
    a.WriteTo("a.tuk");
    ArchiveReader r;
    EXPECT_EQ(r.OpenArchive("a.tuk", nullptr), c.found) << c.leading;
    if (c.found) {
      // markerOffset counts the leading bytes, so it must equal the padding the archive was built
      // with.
      EXPECT_EQ(r.markerOffset, c.leading);
      EXPECT_GT(r.ReadNextBlock(), 0);
      EXPECT_STREQ(r.fileEntry.name, "f.txt");
    }
  }
}

TEST_F(ReaderTest, ShortFileIsNoArchive) {
  // Three bytes, fewer than a whole marker, so the open fails with the unknown-format line.
  WriteFile("a.tuk", "Tuk");
  ArchiveReader r;
  EXPECT_FALSE(r.OpenArchive("a.tuk", nullptr));
  EXPECT_TRUE(Logged("The archive is either in unknown format or damaged"));
}

TEST_F(ReaderTest, MainBlockChecksumStrictAndTolerant) {
  ArchiveBytes a;
  // Byte kMarkerSize is the first byte after the marker, which opens the main block.
  a.bytes[kMarkerSize] ^= 0x55;  // the main block's checksum
  a.AddFile("f", "x");
  a.AddEnd();
  a.WriteTo("a.tuk");
  ArchiveReader strict;
  EXPECT_FALSE(strict.OpenArchive("a.tuk", nullptr));
  EXPECT_TRUE(Logged("The archive header is corrupt"));

  // The tolerant run starts from fresh hooks. It opens the file itself, skipping OpenArchive, and
  // CheckArchive(true) logs the same line but still succeeds with exit code 0.
  vx::test::ResetHooks();
  ArchiveReader tolerant;
  ASSERT_TRUE(tolerant.file.OpenExisting("a.tuk", nullptr));
  EXPECT_TRUE(tolerant.CheckArchive(true));
  EXPECT_TRUE(Logged("The archive header is corrupt"));
  EXPECT_EQ(Reporter().exitCode, 0);
}

TEST_F(ReaderTest, NewerHeaderEncryptionIsRefused) {
  ArchiveBytes a;
  // Cutting back to the marker drops the default main block, so the flagged one below is the only
  // main block.
  a.bytes.resize(kMarkerSize);
  a.Append(EncodeBlock(kHeadMain, kMainHasCryptVersion, {0, 0, 0, 0, 0, 0, 37}));
  a.AddEnd();
  a.WriteTo("a.tuk");
  ArchiveReader r;
  EXPECT_FALSE(r.OpenArchive("a.tuk", nullptr));
  EXPECT_EQ(Reporter().exitCode, 1);
}

// One row of the reader's failure table per case: what the walk returns,
// the line logged and the exit code.
struct WalkCase {
  const char* what;
  // Appends the case's blocks after the marker and main block that a default ArchiveBytes already
  // holds.
  void (*build)(ArchiveBytes&);
  const char* message;  // an error line expected, or null for none
  int exitCode;
  // Counted by the loop in the test: each ReadNextBlock above zero is one block.
  int blocksRead;       // blocks returned before the walk ends
};

void HeadLengthFive(ArchiveBytes& a) { a.Append(EncodeBlock(0x7C, 0, {}, -1, 5)); }
// The header promises ten data bytes but only three follow. The header itself still counts as a
// block, then the walk ends with exit code 1.
void DataBeyondEnd(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("cut.bin", "0123456789");
  a.Append(EncodeEntryHeader(h));
  a.bytes.insert(a.bytes.end(), {'0', '1', '2'});
}
void NoEndBlock(ArchiveBytes& a) { a.AddFile("f", "complete"); }
// Only the checksum is wrong, so the walk goes on past it to the end block: two blocks, exit code
// 1, yet damagedHeader is set.
void BadFileChecksum(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("bad.txt", "data");
  h.checksumOverride = 0x1234;
  a.AppendEntry(h, "data");
  a.AddEnd();
}
void NameBeyondHeader(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("name", "");
  h.nameLengthOverride = 200;  // runs past headLength
  a.AppendEntry(h, "");
  a.AddEnd();
}
void FieldsBeyondHeader(ArchiveBytes& a) {
  // A file block of 20 bytes: the fixed fields alone need 32.
  a.Append(EncodeBlock(kHeadFile, 0, Bytes(13, 0)));
  a.AddEnd();
}
void LargeFlagBeyondHeader(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("", "");
  // kFileLarge asks for two more size words, but the header is cut to 32 bytes, so they lie past
  // headLength.
  h.flags = kFileLarge;  // the two high words are missing
  h.headLengthOverride = 32;
  Bytes b = EncodeEntryHeader(h);
  b.resize(32);
  a.Append(b);
  a.AddEnd();
}
void UnknownBlockWithData(ArchiveBytes& a) {
  // An unknown block type whose data size field says 3. Its three bytes are skipped and the walk
  // goes on to "after" and the end block: three blocks and no error.
  a.Append(EncodeBlock(0x7C, kFlagHasDataSize, {3, 0, 0, 0}));
  a.bytes.insert(a.bytes.end(), {1, 2, 3});
  a.AddFile("after", "x");
  a.AddEnd();
}
void HugePackedSize(ArchiveBytes& a) {
  EntryHeader h = ArchiveBytes::StoredFile("huge", "");
  // Adding this size to the current offset would wrap past 2^64, so the header is refused before
  // anything is returned.
  h.packedSize = 0xFFFFFFFFFFFFFFF0ull;
  a.Append(EncodeEntryHeader(h));
}

TEST_F(ReaderTest, FailureTableOfTheWalk) {
  const WalkCase cases[] = {
      {"headLength 5", HeadLengthFive, kDamaged, 3, 0},
      {"data claimed beyond the end", DataBeyondEnd, "Unexpected end of archive", 1, 1},
      {"no end block, data complete", NoEndBlock, nullptr, 0, 1},
      {"file checksum", BadFileChecksum, "The file \"bad.txt\" header is corrupt", 1, 2},
      {"name past headLength", NameBeyondHeader, kDamaged, 3, 0},
      {"fields past headLength", FieldsBeyondHeader, kDamaged, 3, 0},
      {"high words past headLength", LargeFlagBeyondHeader, kDamaged, 3, 0},
      {"unknown block with data", UnknownBlockWithData, nullptr, 0, 3},
      {"packed size wraps the offset", HugePackedSize, kDamaged, 3, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    vx::test::ResetHooks();
    ResetReporter();
    ArchiveBytes a;
    c.build(a);
    a.WriteTo("a.tuk");
    ArchiveReader r;
    ASSERT_TRUE(r.OpenArchive("a.tuk", nullptr));
    int blocks = 0;
    while (r.ReadNextBlock() > 0) {
      ++blocks;
      r.SkipToNextBlock();
      // Bounds a walk that never ends; no case builds more than three blocks.
      ASSERT_LT(blocks, 10);
    }
    EXPECT_EQ(blocks, c.blocksRead);
    const auto errors = ErrorLines();
    if (c.message) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.message);
    } else {
      // The streamed errors[0] is only evaluated when the expectation fails, and then the vector
      // is not empty.
      EXPECT_TRUE(errors.empty()) << errors[0];
    }
    EXPECT_EQ(Reporter().exitCode, c.exitCode);
    // damagedHeader is expected for the exit-code-3 cases and for the bad file checksum, which
    // ends with exit code 1.
    EXPECT_EQ(r.damagedHeader, c.exitCode == 3 || c.build == BadFileChecksum);
  }
}

TEST_F(ReaderTest, NamesAndFixUps) {
  ArchiveBytes a;
  // UTF-8 (no zero byte) with a character outside the BMP and a '/'.
  EntryHeader u = ArchiveBytes::StoredFile("", "");
  u.flags = kFileUnicode;
  const std::string utf8 = "d/\xC3\xA9t\xC3\xA9_\xF0\x9F\x98\x80";
  u.nameField.assign(utf8.begin(), utf8.end());
  a.AppendEntry(u, "");
  // OEM name + packed form: "ab" then a run of 2 with addend 1 (bc) under H = 0x04.
  EntryHeader p = ArchiveBytes::StoredFile("", "");
  p.flags = kFileUnicode;
  // Packed part after the zero: H = 0x04, flag byte 0xC0 makes the first item a run, and C = 0x80
  // gives 0 + 2 characters with an addend D = 1. So 'a' + 1 = 0x62 and 'b' + 1 = 0x63 under high
  // byte 0x04 give U+0462 and U+0463.
  p.nameField = {'a', 'b', 0, 0x04, 0xC0, 0x80, 0x01};
  a.AppendEntry(p, "");
  // Packed form decoding to nothing clears the Unicode flag.
  EntryHeader e = ArchiveBytes::StoredFile("", "");
  e.flags = kFileUnicode;
  e.nameField = {'z', 0};
  a.AppendEntry(e, "");
  // Old version with the directory attribute; host 6; unknown size.
  EntryHeader old = ArchiveBytes::StoredFile("olddir", "");
  old.unpackVersion = 15;
  old.attributes = kAttrDirectory;
  a.AppendEntry(old, "");
  EntryHeader host6 = ArchiveBytes::StoredFile("h6", "");
  host6.hostSystem = 6;
  host6.attributes = 0x81A4;
  host6.unpackedSize = 0xFFFFFFFFu;
  a.AppendEntry(host6, "");
  a.AddEnd();
  a.WriteTo("a.tuk");

  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("a.tuk", nullptr));
  ASSERT_GT(r.ReadNextBlock(), 0);
  // The '/' comes out as '\\', and U+1F600 takes two UTF-16 units.
  EXPECT_EQ(std::u16string(r.fileEntry.wideName), u"d\\\u00E9t\u00E9_\U0001F600");
  EXPECT_TRUE(r.fileEntry.flags & kFileUnicode);
  EXPECT_EQ(r.fileEntry.name[0], 'd');
  EXPECT_EQ(r.fileEntry.name[1], '\\');
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_STREQ(r.fileEntry.name, "ab");
  EXPECT_EQ(std::u16string(r.fileEntry.wideName), u"\u0462\u0463");
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_FALSE(r.fileEntry.flags & kFileUnicode);
  EXPECT_STREQ(r.fileEntry.name, "z");
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_TRUE(r.fileEntry.IsDirectory());
  r.SkipToNextBlock();
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_EQ(r.fileEntry.attributes, kAttrArchive);
  // Host 6 attributes are replaced by kAttrArchive. An unpacked size of 0xFFFFFFFF reads back as
  // 0x7FFFFFFF00000000.
  EXPECT_EQ(r.fileEntry.unpackedSize, 0x7FFFFFFF00000000ull);
  EXPECT_EQ(Reporter().exitCode, 0);
}

TEST_F(ReaderTest, LargeSizesAndSalt) {
  ArchiveBytes a;
  EntryHeader h = ArchiveBytes::StoredFile("big", "");
  h.packedSize = 0;
  // A size above 32 bits, so the high word must be read back too; the last of the eight salt bytes
  // is checked.
  h.unpackedSize = 0x123456789ull;
  h.hasSalt = true;
  for (int i = 0; i < 8; ++i) h.salt[i] = static_cast<uint8_t>(0xA0 + i);
  a.AppendEntry(h, "");
  a.AddEnd();
  a.WriteTo("a.tuk");
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("a.tuk", nullptr));
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_EQ(r.fileEntry.unpackedSize, 0x123456789ull);
  EXPECT_EQ(r.fileEntry.salt[7], 0xA7);
}

TEST_F(ReaderTest, ServiceBlockWithBadChecksumLosesItsName) {
  ArchiveBytes a;
  EntryHeader s;
  s.headKind = kHeadService;
  s.nameField = {'C', 'M', 'T'};
  s.checksumOverride = 0;
  a.AppendEntry(s, "");
  a.AddEnd();
  a.WriteTo("a.tuk");
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("a.tuk", nullptr));
  EXPECT_FALSE(r.hasComment);
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_STREQ(r.serviceEntry.name, "CMT- ???");
  EXPECT_TRUE(r.damagedHeader);
}

TEST_F(ReaderTest, FindAndSearchStopAtTheEndBlock) {
  ArchiveBytes a;
  a.AddFile("one", "1");
  EntryHeader s;
  s.headKind = kHeadService;
  s.nameField = {'S', 'T', 'M'};
  a.AppendEntry(s, "");
  a.AddEnd();
  a.AddFile("after-end", "2");
  a.WriteTo("a.tuk");
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("a.tuk", nullptr));
  // Both searches start from the current position, so each one is rewound to just after the main
  // block.
  const int64_t start = r.file.GetPosition();
  EXPECT_GT(r.SearchService("STM"), 0);
  r.file.Seek(start, kFileBegin);
  EXPECT_EQ(r.SearchService("stm"), 0);  // exact, case-sensitive
  r.file.Seek(start, kFileBegin);
  EXPECT_GT(r.FindBlockOfType(kHeadEnd), 0);
  r.file.Seek(start, kFileBegin);
  // The file block written after the end block is never reached, so a search for kHeadStopA finds
  // nothing.
  EXPECT_EQ(r.FindBlockOfType(kHeadStopA), 0);
}

TEST(VolumeNames, BothRules) {
  struct Case {
    const char* from;
    bool extension;
    // With extension false, the number after "part" goes up by one: a 9 carries into two digits,
    // and 09 keeps its width. The last extension becomes .tuk, and a dot in a directory name is
    // left alone. With extension true, names without a tNN or number extension get .t00, t99
    // carries to u00, and 999 to A00.
    const char* to;
  } cases[] = {
      {"setup.part1.tuk", false, "setup.part2.tuk"},
      {"setup.part9.tuk", false, "setup.part10.tuk"},
      {"setup.part09.tuk", false, "setup.part10.tuk"},
      {"setup.part1.exe", false, "setup.part2.tuk"},
      {"a.part99.tuk", false, "a.part100.tuk"},
      {"dir.v2/x.part3.tuk", false, "dir.v2/x.part4.tuk"},
      {"a.exe", true, "a.t00"},
      {"a.tuk", true, "a.t00"},
      {"a.t09", true, "a.t10"},
      {"a.t99", true, "a.u00"},
      {"a.999", true, "a.A00"},
      {"a", true, "a.t00"},
      {"a.", true, "a.t00"},
      {"a.SFX", true, "a.t00"},
  };
  for (const Case& c : cases) {
    // The name is changed in place and can grow, as part99 does to part100, so it is copied into a
    // full-size buffer first.
    char name[kNameSize];
    std::strcpy(name, c.from);
    MakeNextVolumeName(name, c.extension);
    EXPECT_STREQ(name, c.to) << c.from;
  }
}

}  // namespace
}  // namespace vx::testing
