// Archive comments and the data pipe's outputs.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/comment.h"
#include "archive/data_pipe.h"
#include "archive/reader.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

class CommentTest : public ScratchTest {
 protected:
  static EntryHeader Service(const char* name, const std::string& data, uint32_t subFlags = 0) {
    EntryHeader s;
    s.headKind = kHeadService;
    s.nameField.assign(name, name + std::strlen(name));
    s.attributes = subFlags;
    s.packedSize = s.unpackedSize = data.size();
    s.dataCrc = Crc32(data.data(), data.size());
    return s;
  }
  // The comment of `a`, or "<none>".
  std::string CommentOf(const ArchiveBytes& a) {
    a.WriteTo("c.tuk");
    ArchiveReader r;
    EXPECT_TRUE(r.OpenArchive("c.tuk", nullptr));
    GrowArray<uint8_t> text;
    if (!FetchComment(r, text)) return "<none>";
    return std::string(reinterpret_cast<char*>(text.Data()), text.Count());
  }
};

TEST_F(CommentTest, Forms) {
  {
    ArchiveBytes a;
    a.AppendEntry(Service("CMT", "Path=setup\n"), "Path=setup\n");
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "Path=setup\n");
  }
  {
    // 11 characters as 22 bytes of 16-bit text.
    std::string wide;
    for (char c : std::string("Hello World")) wide += std::string{c, '\0'};
    ArchiveBytes a;
    a.AppendEntry(Service("CMT", wide, kCommentWide), wide);
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "Hello World");
  }
  {
    ArchiveBytes a;
    a.AppendEntry(Service("CMT", ""), "");
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "<none>");
  }
  {
    // Behind another service block that follows the main block.
    ArchiveBytes a;
    a.AppendEntry(Service("STM", "s"), "s");
    a.AppendEntry(Service("CMT", "late"), "late");
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "late");
  }
  {
    // A comment in the main block (old style) is not unpacked.
    ArchiveBytes a;
    a.bytes.resize(kMarkerSize);
    // Inside it, an old-style comment block (type 0x75, 13 bytes) and its
    // text; the main block's checksum covers the 13 bytes that are read.
    Bytes body(6, 0);
    const Bytes sub = EncodeBlock(kHeadOldComment, 0, {2, 0, 15, 0x30, 0, 0});
    body.insert(body.end(), sub.begin(), sub.end());
    body.push_back('x');
    body.push_back('y');
    Bytes main = EncodeBlock(kHeadMain, kMainOldComment, body);
    const uint32_t crc = Crc32(main.data() + 2, kMainHeaderSize - 2);
    a.Append(EncodeBlock(kHeadMain, kMainOldComment, body, crc & 0xFFFF));
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "<none>");
  }
  {
    // A later file block leaves the comment where it is.
    ArchiveBytes a;
    a.AddFile("f", "x");
    a.AppendEntry(Service("CMT", "after a file"), "after a file");
    a.AddEnd();
    EXPECT_EQ(CommentOf(a), "<none>");
  }
  EXPECT_EQ(Reporter().exitCode, 0);
}

// An old-style comment in the main block: whatever the bytes after its
// first 13 hold (the reader skips them), there is no comment and nothing is
// said, also when they hold no block at all or when headers are encrypted
// (no password is asked for); the entries after it extract as usual.
TEST_F(CommentTest, OldStyleCommentIsSilentWhateverTheMainBlockHolds) {
  const struct {
    const char* name;
    Bytes rest;
    uint16_t flags;
  } cases[] = {
      {"nothing", {}, 0},
      {"zeros", Bytes(10, 0), 0},
      {"a block claiming more than the file holds", Bytes(9, 0x41), 0},
      {"encrypted headers", Bytes(24, 0x41), kMainEncryptedHeaders},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetHooks();
    ResetReporter();
    ArchiveBytes a;
    a.bytes.resize(kMarkerSize);
    Bytes body(6, 0);
    body.insert(body.end(), c.rest.begin(), c.rest.end());
    const uint16_t flags = kMainOldComment | c.flags;
    Bytes main = EncodeBlock(kHeadMain, flags, body);
    const uint32_t crc = Crc32(main.data() + 2, kMainHeaderSize - 2);
    a.Append(EncodeBlock(kHeadMain, flags, body, crc & 0xFFFF));
    if (!(c.flags & kMainEncryptedHeaders)) {
      a.AddFile("f", "data");
      a.AddEnd();
    }
    EXPECT_EQ(CommentOf(a), "<none>");
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_TRUE(test::Hooks().passwordAsked.empty());
    EXPECT_EQ(Reporter().exitCode, 0);
  }
}

TEST_F(CommentTest, DamagedPayloadIsNoCommentAndCode3) {
  ArchiveBytes a;
  EntryHeader s = Service("CMT", "text");
  s.dataCrc ^= 1;
  a.AppendEntry(s, "text");
  a.AddEnd();
  EXPECT_EQ(CommentOf(a), "<none>");
  EXPECT_EQ(Reporter().exitCode, 3);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(CommentTest, UnsupportedMethodIsSilent) {
  ArchiveBytes a;
  EntryHeader s = Service("CMT", "text");
  s.method = 0x36;
  a.AppendEntry(s, "text");
  a.AddEnd();
  EXPECT_EQ(CommentOf(a), "<none>");
  EXPECT_EQ(Reporter().exitCode, 0);
}

TEST(DataPipe, MemoryOutputDropsWritesThatDoNotFit) {
  uint8_t block[8];
  std::memset(block, '.', sizeof block);
  DataPipe pipe;
  pipe.SetMemoryOutput(block, 6);
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("abcd"), 4);
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("efg"), 3);  // 2 left: dropped
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("hi"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), "abcdhi..");
  EXPECT_EQ(pipe.written, 9);
  EXPECT_EQ(~pipe.unpackedCrc, Crc32("abcdefghi", 9));
}

TEST(DataPipe, TestModeCountsAndChecksumsWithoutOutput) {
  DataPipe pipe;
  pipe.testMode = true;
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("12345"), 5);
  EXPECT_EQ(pipe.written, 5);
  EXPECT_EQ(~pipe.unpackedCrc, Crc32("12345", 5));
  pipe.Reset();
  EXPECT_EQ(pipe.unpackedCrc, 0xFFFFFFFFu);  // an empty entry matches dataCrc 0
  EXPECT_EQ(~pipe.unpackedCrc, 0u);
}

}  // namespace
}  // namespace vx::testing
