// The file object: opening and creating, positions, abandoned outputs, the
// registry of open files, write retries and the fatal path.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"
#include "platform/timestamp.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/test_hooks.h"

namespace vx {
namespace {

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetHooks();
    ResetReporter();
    // The injected write fault is cleared before and after each test, so a fault set by one test
    // cannot cut the writes of the next.
    sys::SetWriteFaultForTests(-1);
  }
  void TearDown() override { sys::SetWriteFaultForTests(-1); }
  test::TempDir dir;
};

TEST_F(DiskFileTest, AbandonedCreatedFileIsDeleted) {
  std::string name = dir / "abandoned.bin";
  {
    // Leaving this scope without Close destroys a file this object created, and the destructor
    // deletes it from disk.
    DiskFile f;
    ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
    f.Write("data", 4);
    EXPECT_TRUE(Exists(name.c_str(), nullptr));
  }
  EXPECT_FALSE(Exists(name.c_str(), nullptr));
}

TEST_F(DiskFileTest, AbandonedFileStaysWhenDeletionIsNotAllowed) {
  std::string name = dir / "kept.bin";
  {
    DiskFile f;
    ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
    // With allowDelete off, DeleteCreated refuses and the file stays open; the destructor then
    // leaves the file and its four bytes on disk.
    f.allowDelete = false;
    f.Write("data", 4);
    EXPECT_FALSE(f.DeleteCreated());
    EXPECT_TRUE(f.IsOpen());
  }
  EXPECT_EQ(test::ReadWholeFile(name), "data");
}

TEST_F(DiskFileTest, ClosedCreatedFileIsKept) {
  std::string name = dir / "closed.bin";
  {
    DiskFile f;
    ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
    f.Write("abc", 3);
    // After a successful Close the destructor keeps the file, unlike the abandoned case above.
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(test::ReadWholeFile(name), "abc");
}

TEST_F(DiskFileTest, SeekFromTheEndAndPositions) {
  std::string name = dir / "seek.bin";
  ASSERT_TRUE(test::WriteWholeFile(name, "0123456789ABCDEFGHIJ"));
  DiskFile f;
  ASSERT_TRUE(f.OpenExisting(name.c_str(), nullptr));
  EXPECT_EQ(f.GetSize(), 20);
  EXPECT_EQ(f.GetPosition(), 0);  // GetSize puts the position back
  // On 20 bytes, -7 from the end gives 13, which holds 'D'; reading moves to 14, -4 gives 10, +3
  // gives 13 and 'D' again.
  f.Seek(-7, kFileEnd);
  EXPECT_EQ(f.GetPosition(), 13);
  EXPECT_EQ(f.ReadByte(), 'D');
  f.Seek(-4, kFileCurrent);
  EXPECT_EQ(f.GetPosition(), 10);
  f.Seek(3, kFileCurrent);
  EXPECT_EQ(f.ReadByte(), 'D');
  f.Seek(19, kFileBegin);
  EXPECT_EQ(f.ReadByte(), 'J');
  EXPECT_EQ(f.ReadByte(), 0);  // end of file
  char buffer[8];
  // At the end a read returns 0; from 16 only four bytes remain, so a read of eight returns 4.
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 0);
  f.Seek(16, kFileBegin);
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 4);
}

TEST_F(DiskFileTest, NoOpenFile) {
  DiskFile f;
  // With nothing open, SeekQuiet reports success and Close succeeds every time; closeCount counts
  // each Close call even when there is nothing to close.
  EXPECT_TRUE(f.SeekQuiet(5, kFileBegin));
  EXPECT_EQ(f.closeCount, 0u);
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(f.closeCount, 2u);
  EXPECT_FALSE(f.IsStreamDevice());
}

TEST_F(DiskFileTest, PositionGuard) {
  std::string name = dir / "guard.bin";
  ASSERT_TRUE(test::WriteWholeFile(name, "0123456789"));
  DiskFile f;
  ASSERT_TRUE(f.OpenExisting(name.c_str(), nullptr));
  f.Seek(3, kFileBegin);
  {
    // The guard puts back the position it saw when made, so the seek to 8 is undone and 3 returns.
    PositionGuard guard(f);
    f.Seek(8, kFileBegin);
  }
  EXPECT_EQ(f.GetPosition(), 3);
  {
    PositionGuard guard(f);
    // Closing and reopening inside the guard gives a new handle, and the guard leaves its
    // position, 6, as the test set it rather than restoring 3.
    f.Close();
    ASSERT_TRUE(f.OpenExisting(name.c_str(), nullptr));
    f.Seek(6, kFileBegin);
  }
  EXPECT_EQ(f.GetPosition(), 6);  // the reopened file is left alone
}

// Reading ahead is invisible: a random walk of reads (small, large, across
// the buffer's end), seeks (inside and outside what is buffered, relative,
// from the end), position and size queries and reopening gives the same
// bytes and positions as the plain file.
TEST_F(DiskFileTest, ReadAheadReadsAsThePlainFile) {
  std::string name = dir / "ahead.bin";
  // Three read-ahead buffers plus an odd remainder, so reads and seeks cross buffer boundaries and
  // the last buffer is only partly filled.
  const int size = 3 * DiskFile::kReadAheadSize + 12345;
  std::vector<uint8_t> content(size);
  std::mt19937 rng(5);
  for (auto& b : content) b = static_cast<uint8_t>(rng());
  {
    DiskFile out;
    ASSERT_TRUE(out.CreateAlways(name.c_str(), nullptr));
    out.Write(content.data(), size);
    ASSERT_TRUE(out.Close());
  }
  DiskFile plain, ahead;
  ahead.readAhead = true;
  ASSERT_TRUE(plain.OpenExisting(name.c_str(), nullptr));
  ASSERT_TRUE(ahead.OpenExisting(name.c_str(), nullptr));
  std::vector<uint8_t> a(size + 100), b(size + 100);
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const int what = static_cast<int>(rng() % 10);
    if (what < 5) {
      // Most reads are under 64 bytes and land inside a buffer; the rest reach up to half the
      // file, larger than a buffer, and near the end return short counts that must match.
      const int count = what < 3 ? static_cast<int>(rng() % 64) : static_cast<int>(rng() % (size / 2));
      ASSERT_EQ(plain.Read(a.data(), count), ahead.Read(b.data(), count));
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + count, b.begin()));
    } else if (what < 8) {
      const int origin = static_cast<int>(rng() % 3);
      int64_t offset = static_cast<int64_t>(rng() % (size + 10));
      // From the end the offset runs from -size/2 to about size/2, so some targets lie past the
      // end; relative seeks stay within -100 to 99 bytes.
      if (origin != kFileBegin) offset -= size / 2;
      if (origin == kFileCurrent) offset = static_cast<int64_t>(rng() % 200) - 100;
      // A seek that would land before the start is skipped with continue, which also skips the
      // position check below.
      if (offset + (origin == kFileBegin ? 0 : origin == kFileEnd ? size : plain.GetPosition()) < 0) continue;
      ASSERT_EQ(plain.SeekQuiet(offset, origin), ahead.SeekQuiet(offset, origin));
    } else if (what == 8) {
      ASSERT_EQ(plain.GetSize(), ahead.GetSize());
    } else if (rng() % 50 == 0) {
      const int64_t at = plain.GetPosition();
      ASSERT_TRUE(ahead.Close());
      ASSERT_TRUE(ahead.OpenExisting(name.c_str(), nullptr));
      ahead.Seek(at, kFileBegin);
    }
    // After each step that is not skipped the positions must agree, so buffering may never shift
    // the visible position.
    ASSERT_EQ(plain.GetPosition(), ahead.GetPosition());
  }
  // A byte at a time, the way the plain file gives them.
  plain.Seek(size - 300, kFileBegin);
  ahead.Seek(size - 300, kFileBegin);
  // Starting 300 bytes before the end, 310 single-byte reads run ten reads past the end, which
  // both files must answer alike.
  for (int i = 0; i < 310; ++i) ASSERT_EQ(plain.ReadByte(), ahead.ReadByte());
}

TEST_F(DiskFileTest, ReserveSize) {
  std::string name = dir / "reserve.bin";
  DiskFile f;
  ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
  // ReserveSize grows the file to 1000 bytes without moving the position; TruncateHere then cuts
  // at the current position, 500, not after the three written bytes.
  f.ReserveSize(1000);
  EXPECT_EQ(f.GetPosition(), 0);
  EXPECT_EQ(f.GetSize(), 1000);
  f.Write("xyz", 3);
  f.Seek(500, kFileBegin);
  EXPECT_TRUE(f.TruncateHere());
  EXPECT_EQ(f.GetSize(), 500);
  EXPECT_TRUE(f.Close());
}

TEST_F(DiskFileTest, NamesAndTheWideRule) {
  std::string name = dir / "ansi.txt";
  ASSERT_TRUE(test::WriteWholeFile(name, "ansi"));
  DiskFile f;
  // An empty wide name: the ANSI call with the ANSI name.
  ASSERT_TRUE(f.OpenExisting(name.c_str(), u""));
  EXPECT_STREQ(f.name, name.c_str());
  // An empty wide name leaves wideName empty.
  EXPECT_EQ(f.wideName[0], 0);
  f.Close();

  // Only a wide name: the ANSI name is its conversion.
  std::u16string wideName;
  // Each byte of the folder path becomes one UTF-16 unit, then a name with a non-ASCII letter is
  // appended, so the file exists only under a wide name.
  for (char c : dir.Path()) wideName += static_cast<char16_t>(static_cast<unsigned char>(c));
  wideName += u"wide_\u00E9.txt";
  ASSERT_TRUE(f.CreateAlways(nullptr, wideName.c_str()));
  f.Write("w", 1);
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(std::u16string(f.wideName), wideName);
  char expected[kNameSize];
  // The expected ANSI name comes from the same WideToAnsi conversion, and a search by the wide
  // name must find the one-byte file.
  ASSERT_TRUE(WideToAnsi(wideName.c_str(), expected, kNameSize));
  EXPECT_STREQ(f.name, expected);
  FoundFile found;
  EXPECT_TRUE(FindOne(nullptr, found, wideName.c_str()));
  EXPECT_EQ(found.size, 1u);
}

TEST_F(DiskFileTest, OpenAndCreateReports) {
  std::string missing = dir / "missing.bin";
  DiskFile f;
  EXPECT_FALSE(f.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(Reporter().exitCode, 0);  // no code recorded here
  std::string badFolder = dir / "no_such_folder" + test::Separator() + "x.bin";
  EXPECT_FALSE(f.CreateOrReport(badFolder.c_str(), nullptr));
  EXPECT_EQ(Reporter().exitCode, kExitCreate);
  EXPECT_TRUE(f.created);
  EXPECT_STREQ(f.name, badFolder.c_str());  // names are stored even when creation failed
  std::vector<std::string> lines = test::Hooks().ErrorTexts();
  // Each report logs one line in call order; only the create failure records an exit code,
  // kExitCreate.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Cannot open " + missing);
  EXPECT_EQ(lines[1], "Cannot create " + badFolder);
}

TEST_F(DiskFileTest, FileBeyondTheRegistryWorksButIsNotClosedByCloseAll) {
  // 257 opens of the same file: the test expects CloseAllOpenFiles to close the first 256 and to
  // leave the last, beyond the registry, open yet still readable.
  const int count = 257;
  std::unique_ptr<DiskFile[]> files(new DiskFile[count]);
  std::string name = dir / "shared.bin";
  ASSERT_TRUE(test::WriteWholeFile(name, "registry"));
  for (int i = 0; i < count; ++i) ASSERT_TRUE(files[i].OpenExisting(name.c_str(), nullptr)) << i;
  char buffer[8];
  EXPECT_EQ(files[count - 1].Read(buffer, 8), 8);
  EXPECT_TRUE(CloseAllOpenFiles());
  for (int i = 0; i < count - 1; ++i) EXPECT_FALSE(files[i].IsOpen()) << i;
  EXPECT_TRUE(files[count - 1].IsOpen());
  EXPECT_TRUE(files[count - 1].Close());
}

TEST_F(DiskFileTest, CloseAllDeletesCreatedFiles) {
  std::string made = dir / "made.bin", kept = dir / "kept.bin", read = dir / "read.bin";
  ASSERT_TRUE(test::WriteWholeFile(read, "r"));
  DiskFile a, b, c;
  ASSERT_TRUE(a.CreateAlways(made.c_str(), nullptr));
  ASSERT_TRUE(b.CreateAlways(kept.c_str(), nullptr));
  b.allowDelete = false;
  ASSERT_TRUE(c.OpenExisting(read.c_str(), nullptr));
  EXPECT_FALSE(CloseAllOpenFiles());  // b could be neither closed nor deleted
  EXPECT_FALSE(Exists(made.c_str(), nullptr));
  EXPECT_TRUE(Exists(kept.c_str(), nullptr));
  EXPECT_TRUE(Exists(read.c_str(), nullptr));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(c.IsOpen());
  // A file closed by CloseAllOpenFiles also has reportErrors turned off.
  EXPECT_FALSE(a.reportErrors);
  // b was left open and undeleted, so it is closed by hand here.
  b.Close();
}

TEST_F(DiskFileTest, RetriedPartialWriteLeavesTheBufferOnce) {
  std::string name = dir / "retry.bin";
  DiskFile f;
  ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
  f.Write("head-", 5);
  sys::SetWriteFaultForTests(4);  // four more bytes, then the disk is full
  // The single queued answer accepts the one retry prompt the fault causes.
  test::Hooks().retryAnswers = {true};
  f.Write("0123456789", 10);
  f.Write("-tail", 5);
  EXPECT_TRUE(f.Close());
  // The content appears once: after the fault lets four bytes through, the retry writes only the
  // remaining six bytes of the ten, not all ten again.
  EXPECT_EQ(test::ReadWholeFile(name), "head-0123456789-tail");
  ASSERT_EQ(test::Hooks().retryMessages.size(), 1u);
  EXPECT_EQ(test::Hooks().retryMessages[0], "Write error in the file " + name + ". Probably the disk is full");
}

TEST_F(DiskFileTest, WriteFailureWithoutReportsIsSilent) {
  std::string name = dir / "quiet.bin";
  DiskFile f;
  ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
  // With reportErrors off the fault stops the write after two bytes with no prompt, and the
  // remaining four bytes are not written.
  f.reportErrors = false;
  sys::SetWriteFaultForTests(2);
  f.Write("abcdef", 6);
  EXPECT_TRUE(test::Hooks().retryMessages.empty());
  f.Close();
  EXPECT_EQ(test::ReadWholeFile(name), "ab");
}

TEST_F(DiskFileTest, SetTimes) {
  std::string name = dir / "times.bin";
  DiskFile f;
  ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
  TimeStamp modified;
  modified.year = 2011;
  modified.month = 7;
  modified.day = 14;
  modified.hour = 9;
  modified.minute = 30;
  modified.second = 17;
  modified.remainder = 1234500;
  EXPECT_TRUE(f.SetTimes(&modified, nullptr, nullptr));
  EXPECT_TRUE(f.Close());
  FoundFile found;
  ASSERT_TRUE(FindOne(name.c_str(), found, nullptr));
  // The times read back through FindOne must match both as a stamp and in their file-time form.
  EXPECT_TRUE(SameTime(found.modified, modified));
  EXPECT_EQ(found.writeTime, ToFileTime(modified));
}

// ---- the fatal path, each in a process of its own ----

// No folder of the fixture here: on Windows the child process runs the
// test again from the start, and must find the parent's folder.
class DiskFileDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetHooks();
    ResetReporter();
    sys::SetWriteFaultForTests(-1);
  }
};

TEST_F(DiskFileDeathTest, CancelledWriteDeletesTheOutputAndEndsWith5) {
  test::TempDir dir(true);
  std::string name = dir / "cancel.bin";
  // In the child the fault lets three bytes through and the queued answer declines the retry; the
  // process must end with 5, and the created output must be gone. The codes 98 and 99 only mark
  // which step went wrong.
  EXPECT_EXIT(
      {
        DiskFile f;
        if (!f.CreateAlways(name.c_str(), nullptr)) ExitProcessNow(98);
        sys::SetWriteFaultForTests(3);
        test::Hooks().retryAnswers = {false};
        f.Write("0123456789", 10);
        ExitProcessNow(99);  // not reached
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_FALSE(Exists(name.c_str(), nullptr));
}

// Two created outputs, the second protected by allowDelete; Fail must delete the first and keep
// the second with its four bytes.
void CreateTwoAndFail(const std::string& made, const std::string& kept) {
  DiskFile a;
  DiskFile b;
  if (!a.CreateAlways(made.c_str(), nullptr) || !b.CreateAlways(kept.c_str(), nullptr)) ExitProcessNow(97);
  b.allowDelete = false;
  b.Write("keep", 4);
  SetExitCode(3);
  Fail(2);  // ends with 2 although 3 is stored
}

TEST_F(DiskFileDeathTest, FailClosesEverythingAndEndsWithItsCode) {
  test::TempDir dir(true);
  std::string made = dir / "made.bin", kept = dir / "kept.bin";
  EXPECT_EXIT(CreateTwoAndFail(made, kept), ::testing::ExitedWithCode(2), "");
  EXPECT_FALSE(Exists(made.c_str(), nullptr));
  EXPECT_TRUE(Exists(kept.c_str(), nullptr));
}

void CheckShutdownState() {
  // Runs inside AppShutdown: the files are closed, the stored code is 3.
  if (Reporter().exitCode != 3) ExitProcessNow(40);
}

// onShutdown makes the shutdown run CheckShutdownState, whose exit code 40 would replace the
// expected 2 if the stored code were not 3.
TEST_F(DiskFileDeathTest, FailCallsAppShutdownAfterStoringTheCode) {
  EXPECT_EXIT(
      {
        test::Hooks().onShutdown = CheckShutdownState;
        SetExitCode(3);
        Fail(2);
      },
      ::testing::ExitedWithCode(2), "");
}

// ReportMemoryError ends the process with code 8.
TEST_F(DiskFileDeathTest, MemoryErrorEndsWith8) {
  EXPECT_EXIT(ReportMemoryError(), ::testing::ExitedWithCode(8), "");
}

}  // namespace
}  // namespace vx
