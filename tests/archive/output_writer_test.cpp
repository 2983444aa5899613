// The output writer's thread: files of every size in any mix of blocks come
// out whole and in order; a failed write is asked about on the calling
// thread and retried, or ends the run the way the one-thread path does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/output_writer.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/timestamp.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

class OutputWriterTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    sys::SetWriteFaultForTests(-1);
    if (!writer.Start()) GTEST_SKIP() << "no second thread on this system";
  }
  void TearDown() override {
    sys::SetWriteFaultForTests(-1);
    ScratchTest::TearDown();
  }

  // A file made through the writer's pool, as the driver makes one.
  DiskFile* Create(const std::string& name) {
    DiskFile* file = writer.TakeFile();
    EXPECT_TRUE(file->CreateNew(name.c_str(), nullptr));
    return file;
  }

  OutputWriter writer;
};

OutputFinish FinishAt(uint64_t fileTime) {
  OutputFinish finish;
  finish.hasModTime = true;
  finish.modTime = fileTime;
  finish.attributes = kAttrArchive;
  return finish;
}

TEST_F(OutputWriterTest, FilesComeOutWholeInAnyMixOfBlocks) {
  // More files than the pool holds, and files larger than the queue, in
  // blocks from one byte to beyond the largest block the queue takes.
  std::mt19937 random(5);
  std::vector<std::string> contents;
  const uint64_t time = ToFileTime(TimeStamp{2019, 3, 4, 5, 6, 7, 0});
  // Blocks that fill the queue to its very end, then go on from its start.
  for (size_t block : {size_t(1) << 19, size_t(1) << 18}) {
    const std::string name = "aligned" + std::to_string(block);
    const std::string data = Pattern(6 << 20, uint32_t(block));
    DiskFile* file = Create(name);
    for (size_t at = 0; at < data.size(); at += block)
      writer.Write(file, reinterpret_cast<const uint8_t*>(data.data()) + at, block);
    writer.Finish(file, FinishAt(time));
    writer.Sync();
    EXPECT_EQ(ReadFile(name), data);
  }
  for (int i = 0; i < 150; ++i) {
    const size_t size = i % 50 == 7 ? (5 << 20) + 3 : i % 3 == 0 ? 0 : random() % 70000;
    contents.push_back(Pattern(size, uint32_t(i)));
    DiskFile* file = Create("f" + std::to_string(i));
    const std::string& data = contents.back();
    for (size_t at = 0; at < size;) {
      const size_t piece = std::min<size_t>(size - at, random() % 3 == 0 ? random() % 16 + 1 : random() % (1 << 20));
      writer.Write(file, reinterpret_cast<const uint8_t*>(data.data()) + at, piece);
      at += piece;
    }
    writer.Finish(file, FinishAt(time + uint64_t(i) * 10000000));
  }
  writer.Stop();
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_EQ(ReadFile(name), contents[i]) << name;
    FoundFile found;
    ASSERT_TRUE(FindOne(name.c_str(), found, nullptr));
    EXPECT_EQ(found.writeTime, time + uint64_t(i) * 10000000) << name;
  }
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(OutputWriterTest, FailedWriteIsAskedAboutHereAndRetried) {
  DiskFile* first = Create("first");
  writer.Write(first, reinterpret_cast<const uint8_t*>("one"), 3);
  writer.Finish(first, FinishAt(0));
  writer.Sync();
  DiskFile* second = Create("second");
  sys::SetWriteFaultForTests(4);  // four more bytes, then the disk is full
  vx::test::Hooks().retryAnswers = {true};
  writer.Write(second, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  writer.Write(second, reinterpret_cast<const uint8_t*>("-tail"), 5);
  writer.Finish(second, FinishAt(0));
  writer.Stop();
  EXPECT_EQ(ReadFile("first"), "one");
  EXPECT_EQ(ReadFile("second"), "0123456789-tail");
  const auto& asked = vx::test::Hooks().retryMessages;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Write error in the file second. Probably the disk is full");
}

TEST_F(OutputWriterTest, ReleasedFileIsDeletedAndItsObjectUsedAgain) {
  DiskFile* file = Create("dropped");
  writer.Write(file, reinterpret_cast<const uint8_t*>("data"), 4);
  writer.Release(file);
  EXPECT_FALSE(fs::exists("dropped"));
  // The pool goes round many times over.
  for (int i = 0; i < 200; ++i) writer.Release(Create("again"));
  EXPECT_FALSE(fs::exists("again"));
}

// The writer is started in the child: a forked process has only the thread
// that forked.
class OutputWriterDeathTest : public OutputWriterTest {
 protected:
  void SetUp() override {
    OutputWriterTest::SetUp();
    writer.Stop();
  }
};

TEST_F(OutputWriterDeathTest, RefusedRetryEndsWith5KeepingOnlyFinishedFiles) {
  EXPECT_EXIT(
      {
        if (!writer.Start()) ExitProcessNow(98);
        DiskFile* done = Create("done");
        writer.Write(done, reinterpret_cast<const uint8_t*>("kept"), 4);
        writer.Finish(done, FinishAt(0));
        writer.Sync();
        sys::SetWriteFaultForTests(2);
        vx::test::Hooks().retryAnswers = {false};
        DiskFile* failing = Create("failing");
        writer.Write(failing, reinterpret_cast<const uint8_t*>("0123456789"), 10);
        writer.Finish(failing, FinishAt(0));
        DiskFile* later = Create("later");
        writer.Write(later, reinterpret_cast<const uint8_t*>("never"), 5);
        writer.Finish(later, FinishAt(0));
        writer.Sync();
        ExitProcessNow(99);  // not reached
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile("done"), "kept");
  EXPECT_FALSE(fs::exists("failing"));
  EXPECT_FALSE(fs::exists("later"));
}

TEST_F(OutputWriterDeathTest, FatalPathFinishesWhatWasCompleteAndDeletesTheRest) {
  // A cancel (or any fatal failure) on the main thread while the writer
  // still has work: files completed before it stay, the one in progress goes.
  EXPECT_EXIT(
      {
        if (!writer.Start()) ExitProcessNow(98);
        for (int i = 0; i < 20; ++i) {
          DiskFile* file = Create("whole" + std::to_string(i));
          const std::string data = Pattern(100000, uint32_t(i));
          writer.Write(file, reinterpret_cast<const uint8_t*>(data.data()), data.size());
          writer.Finish(file, FinishAt(0));
        }
        DiskFile* partial = Create("partial");
        writer.Write(partial, reinterpret_cast<const uint8_t*>("half"), 4);
        Fail(kExitUserBreak);
      },
      ::testing::ExitedWithCode(255), "");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(ReadFile("whole" + std::to_string(i)), Pattern(100000, uint32_t(i))) << i;
  EXPECT_FALSE(fs::exists("partial"));
}

}  // namespace
}  // namespace vx::testing
