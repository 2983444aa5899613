// Decoding ahead on a second thread against the one-thread driver: the same
// archives (many small packed entries, damaged data, a damaged header, a cut
// archive, entries stored, encrypted and continuing a solid stream, entries
// left out by a mask, entries that depend on what earlier entries left in
// the decoder) extracted both ways give the same files, the same log and the
// same exit code, and the worker's results are really taken. The worker
// reads the file the driver opened, whatever its name leads to later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "archive/extract.h"
#include "archive/reader.h"
#include "pack/packer.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/cross_entry_archive.h"

namespace vx::testing {
namespace {

// Text that compresses: words of a small vocabulary with numbers between.
std::string Words(size_t size, uint32_t seed) {
  static const char* words[] = {"entry", "window", "block", "header", "volume", "folder", "decode", "table"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 8];
    s += rng() % 5 == 0 ? std::to_string(rng() % 1000) + "\n" : " ";
  }
  s.resize(size);
  return s;
}

// A file entry as it lies in an archive: the block from its header to the
// end of its data.
struct EntryBlock {
  int64_t start = 0, data = 0, end = 0;
  uint16_t flags = 0;
  uint8_t method = 0;
};

std::vector<EntryBlock> FileEntries(const std::string& archive) {
  std::vector<EntryBlock> out;
  ArchiveReader reader;
  EXPECT_TRUE(reader.OpenArchive(archive.c_str(), nullptr));
  while (reader.ReadNextBlock() != 0 && reader.currentType != kHeadEnd) {
    const FileEntry& e = reader.fileEntry;
    if (reader.currentType == kHeadFile && !e.IsDirectory())
      out.push_back({reader.blockOffset, reader.nextBlockOffset - int64_t(e.packedSize), reader.nextBlockOffset,
                     e.flags, e.method});
    reader.SkipToNextBlock();
  }
  return out;
}

struct Outcome {
  int exitCode = 0;
  std::vector<vx::test::LoggedLine> lines;
  std::vector<std::string> announced;
  std::map<std::string, std::string> files;
  uint64_t taken = 0;
};

class DecodeAheadTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Where the system runs one thread there is nothing to compare.
    OutputWriter probe;
    if (!probe.Start()) GTEST_SKIP() << "no second thread on this system";
  }

  bool Pack(const std::string& archive, const std::string& folder, PackOptions options) {
    std::string error;
    const bool ok = PackArchive(archive, {folder}, options, error, nullptr);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Extracts into a fresh folder "out" with the threads given and records
  // everything a user could see.
  Outcome Run(const std::string& archive, int threads, const std::vector<std::string>& masks = {"*"},
              const char* password = nullptr, int replaceAnswers = 0) {
    fs::current_path(root);
    std::error_code ec;
    fs::remove_all("out", ec);
    fs::create_directories("out");
    fs::current_path("out");
    vx::test::ResetHooks();
    for (int i = 0; i < replaceAnswers; ++i) vx::test::Hooks().replaceAnswers.push_back({'Y', ""});
    ResetReporter();
    ExtractSettings settings;
    settings.archiveNames.AddName(("../" + archive).c_str(), nullptr);
    for (const std::string& m : masks) settings.fileMasks.AddName(m.c_str(), nullptr);
    settings.threads = threads;
    if (password) CopyString(settings.password, password, kPasswordSize);
    auto state = std::make_unique<ExtractState>();
    ExtractArchives(*state, settings);
    Outcome o;
    o.exitCode = Reporter().exitCode;
    o.lines = vx::test::Hooks().lines;
    for (const auto& a : vx::test::Hooks().announced) o.announced.push_back(a.name);
    for (const auto& e : fs::recursive_directory_iterator("."))
      o.files[e.path().generic_string()] = e.is_directory() ? "<dir>" : ReadFile(e.path());
    o.taken = state->ahead.TakenCount();
    fs::current_path(root);
    return o;
  }

  // The sources: mostly small text files, some of random bytes (stored),
  // an empty one, and one too large for the worker.
  void MakeSources(const std::string& folder, int count, uint32_t seed, bool large = false) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
      const std::string name = folder + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
      fs::create_directories(fs::path(name).parent_path());
      const size_t size = i == 3 ? 0 : rng() % 3 == 0 ? rng() % 300000 : rng() % 20000;
      WriteFile(name, i % 9 == 5 ? Pattern(size, seed + i) : Words(size, seed + i));
    }
    if (large) WriteFile(folder + "/large.txt", Words(DecodeAhead::kMaxEntry + 1000, seed));
  }

  static void ExpectSame(const Outcome& one, const Outcome& ahead) {
    EXPECT_EQ(one.exitCode, ahead.exitCode);
    auto text = [](const Outcome& o) {
      std::string all;
      for (const auto& line : o.lines) all += "\n  " + line.text;
      return all;
    };
    ASSERT_EQ(one.lines.size(), ahead.lines.size()) << "one thread:" << text(one) << "\nahead:" << text(ahead);
    for (size_t i = 0; i < one.lines.size(); ++i) {
      EXPECT_EQ(one.lines[i].text, ahead.lines[i].text) << i;
      EXPECT_EQ(one.lines[i].error, ahead.lines[i].error) << i;
    }
    EXPECT_EQ(one.announced, ahead.announced);
    ASSERT_EQ(one.files.size(), ahead.files.size());
    for (const auto& [name, content] : one.files) {
      const auto it = ahead.files.find(name);
      ASSERT_NE(it, ahead.files.end()) << name;
      EXPECT_TRUE(content == it->second) << name;
    }
  }
};

TEST_F(DecodeAheadTest, SameFilesLogAndExitCodeAsOneThread) {
  MakeSources("src", 120, 1, true);
  PackOptions options;
  options.level = 2;
  ASSERT_TRUE(Pack("plain.tuk", "src", options));
  const std::string plain = ReadFile("plain.tuk");
  const auto entries = FileEntries("plain.tuk");
  std::vector<EntryBlock> packed;
  for (const EntryBlock& b : entries)
    if (b.method != kMethodStored && b.end - b.data > 100) packed.push_back(b);
  ASSERT_GT(packed.size(), 40u);

  // Damaged data in two entries (the worker's CRC fails: the driver decodes
  // them itself and says so), a damaged header (the worker stops there), and
  // the archive cut in the middle of an entry's data.
  std::string damaged = plain;
  for (const EntryBlock* b : {&packed[4], &packed[30]}) damaged[size_t(b->data + (b->end - b->data) / 2)] ^= 0x5A;
  WriteFile("damaged.tuk", damaged);
  std::string badHeader = plain;
  badHeader[size_t(packed[20].start + kFileHeaderFixed)] ^= 0x01;  // the name's first byte: a checksum failure
  WriteFile("header.tuk", badHeader);
  const EntryBlock& cut = packed[packed.size() * 2 / 3];
  WriteFile("cut.tuk", plain.substr(0, size_t(cut.data + (cut.end - cut.data) / 2)));

  // A mix taken block by block from archives of each kind: plain packed
  // entries, encrypted ones, stored ones, and a solid chain (whose entries
  // after the first continue the decoder's state) with plain ones behind it.
  MakeSources("enc", 4, 2);
  MakeSources("sto", 4, 3);
  MakeSources("sol", 6, 4);
  PackOptions encrypted = options;
  CopyString(encrypted.password, "pw", kPasswordSize);
  PackOptions stored;
  PackOptions solid = options;
  solid.solid = true;
  ASSERT_TRUE(Pack("enc.tuk", "enc", encrypted));
  ASSERT_TRUE(Pack("sto.tuk", "sto", stored));
  ASSERT_TRUE(Pack("sol.tuk", "sol", solid));
  auto blocks = [](const std::string& archive, size_t from, size_t to) {
    const std::string bytes = ReadFile(archive);
    const auto list = FileEntries(archive);
    Bytes out;
    for (size_t i = from; i < to && i < list.size(); ++i)
      out.insert(out.end(), bytes.begin() + list[i].start, bytes.begin() + list[i].end);
    return out;
  };
  ArchiveBytes mix;
  mix.Append(blocks("plain.tuk", 0, 10));
  mix.Append(blocks("enc.tuk", 0, 4));
  mix.Append(blocks("plain.tuk", 10, 20));
  mix.Append(blocks("sto.tuk", 0, 4));
  mix.Append(blocks("plain.tuk", 20, 30));
  mix.Append(blocks("sol.tuk", 0, 6));
  mix.Append(blocks("plain.tuk", 30, 40));
  mix.AddEnd();
  mix.WriteTo("mix.tuk");
  const auto mixed = FileEntries("mix.tuk");
  ASSERT_EQ(mixed.size(), 54u);
  EXPECT_FALSE(mixed[38].flags & kFileSolid);
  EXPECT_TRUE(mixed[39].flags & kFileSolid);

  struct Case {
    const char* archive;
    std::vector<std::string> masks;
    const char* password;
    int exitCode;  // of both runs
    // Whether results must be taken. Not where the driver passes over most
    // entries: it then waits for the worker, which hands its next entries
    // back to it, so how many results it takes is up to the timing.
    bool takesResults = true;
  } cases[] = {
      {"plain.tuk", {"*"}, nullptr, 0},
      {"plain.tuk", {"*1.txt", "*5.txt"}, nullptr, 0, false},  // most results dropped
      {"damaged.tuk", {"*"}, nullptr, 3},
      {"header.tuk", {"*"}, nullptr, 1},
      {"cut.tuk", {"*"}, nullptr, 3},
      {"mix.tuk", {"*"}, "pw", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.masks[0]);
    const Outcome one = Run(c.archive, 1, c.masks, c.password);
    const Outcome ahead = Run(c.archive, 2, c.masks, c.password);
    EXPECT_EQ(one.exitCode, c.exitCode);
    EXPECT_EQ(one.taken, 0u);
    if (c.takesResults) {
      EXPECT_GT(ahead.taken, 0u);
    }
    ExpectSame(one, ahead);
  }

  // The runs compared are the real thing: every file whole, the solid chain
  // and the encrypted entries of the mix included.
  auto expectSources = [](const Outcome& run, const std::string& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_directory()) continue;
      EXPECT_EQ(run.files.at("./" + e.path().generic_string()), ReadFile(e.path()));
    }
  };
  expectSources(Run("plain.tuk", 2), "src");
  const Outcome mixRun = Run("mix.tuk", 2, {"*"}, "pw");
  for (const char* folder : {"enc", "sto", "sol"}) expectSources(mixRun, folder);
}

// Keeps the other core busy while it lives, so that the worker and the
// driver meet in other orders than on an idle machine.
class BusyCore {
 public:
  BusyCore()
      : thread_([this] {
          volatile uint64_t n = 0;
          while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
        }) {}
  ~BusyCore() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Entries that are not solid but use what earlier ones left: copies from
// the window bytes of an encrypted entry (which only the driver decodes),
// of an entry over 4 MB (which the worker passes over), of entries the
// worker decodes and of a copy of distance 0; a PPMd model started in one
// entry and gone on with in the next two (the last encrypted); an entry
// whose CRC holds only for the bytes a decoder that passed over the
// encrypted entry makes; two versions of one name. Twenty runs each way,
// idle and with the other core busy, give the one-thread files, log and
// exit code every time.
TEST_F(DecodeAheadTest, EntriesUsingEarlierEntriesGiveTheOneThreadResult) {
  const CrossEntrySet set = MakeCrossEntrySet(1000, true);
  ASSERT_TRUE(WriteTestArchive("cross.tuk", set.entries, "pw", root.string()));

  // The one-thread run extracts what the writer modelled: every entry but
  // bad.txt, whose CRC fails.
  const Outcome one = Run("cross.tuk", 1, {"*"}, "pw", 1);
  EXPECT_EQ(one.exitCode, 3);
  for (const auto& [name, content] : set.files) {
    const auto it = one.files.find("./" + name);
    ASSERT_NE(it, one.files.end()) << name;
    EXPECT_TRUE(it->second == content) << name;
  }
  ASSERT_EQ(vx::test::Hooks().ErrorTexts().size(), 1u);
  EXPECT_NE(vx::test::Hooks().ErrorTexts()[0].find("bad.txt"), std::string::npos);

  // Also with the entries a mask leaves out between them.
  const Outcome oneMasked = Run("cross.tuk", 1, {"*.txt"}, "pw");
  uint64_t taken = 0;
  for (int busy = 0; busy < 2; ++busy) {
    std::unique_ptr<BusyCore> load;
    if (busy) load = std::make_unique<BusyCore>();
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE((busy ? "busy, run " : "idle, run ") + std::to_string(i));
      const Outcome ahead = Run("cross.tuk", 2, {"*"}, "pw", 1);
      ExpectSame(one, ahead);
      taken += ahead.taken;
      if (i % 4 == 0) ExpectSame(oneMasked, Run("cross.tuk", 2, {"*.txt"}, "pw"));
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 0u);
}

// The worker reads the archive the driver opened, through a duplicate of
// its handle: once the name leads to another archive (here one with the
// same headers and CRCs, whose data decodes to other bytes) the results
// taken are still those of the archive opened.
TEST_F(DecodeAheadTest, WorkerReadsTheFileTheDriverOpened) {
  // Literals only, so that both archives' packed data have the same sizes;
  // the other version's last four bytes are chosen to give the same CRC.
  std::vector<TestEntry> mine, other;
  std::vector<std::string> contents;
  LzStreamWriter w;
  auto packed = [&w](const std::string& content) {
    w.NonSolidReset();
    uint8_t lengths[kTableSetSize];
    for (uint32_t i = 0; i < kTableSetSize; i++) lengths[i] = i < kDistAt ? 9 : i < kLowAt ? 6 : 5;
    w.TableSet(lengths);
    for (unsigned char c : content) w.Literal(c);
    w.EndOfEntry(false);
    return w.TakeEntry();
  };
  for (int i = 0; i < 30; ++i) {
    const std::string content = CrossWords(20000 + 100 * i, 100 + i);
    std::string changed = content;
    for (size_t k = 0; k + 4 < changed.size(); k += 97) changed[k] = '#';
    ForgeCrcEnd(changed, CrcOf(content));
    ASSERT_EQ(CrcOf(changed), CrcOf(content));
    TestEntry e;
    e.name = "f" + std::to_string(i) + ".txt";
    e.unpackedSize = content.size();
    e.crc = CrcOf(content);
    e.packed = packed(content);
    mine.push_back(e);
    e.packed = packed(changed);
    ASSERT_EQ(e.packed.size(), mine.back().packed.size());
    other.push_back(e);
    contents.push_back(content);
  }
  ASSERT_TRUE(WriteTestArchive("mine.tuk", mine, "", root.string()));
  ASSERT_TRUE(WriteTestArchive("other.tuk", other, "", root.string()));

  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenArchive("mine.tuk", nullptr));
  // The name now leads to the other archive, before the worker starts.
  fs::rename("mine.tuk", "opened.tuk");
  fs::copy_file("other.tuk", "mine.tuk");
  struct NoIo final : DecoderIo {
    int ReadPacked(uint8_t*, int) override { return -1; }
    void WriteUnpacked(const uint8_t*, size_t) override {}
  } io;
  auto decoder = std::make_unique<EntryDecoder>(&io);
  DecodeAhead ahead;
  ASSERT_TRUE(ahead.Start(reader, *decoder));
  // The worker gets ahead (a driver that waits would get entries handed back).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t entry = 0;
  int taken = 0;
  while (reader.ReadNextBlock() != 0 && reader.currentType != kHeadEnd) {
    if (reader.currentType == kHeadFile) {
      DecodedData d;
      if (ahead.Take(reader, EntryKey::Of(reader), &d)) {
        ++taken;
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(d.data), d.size) == contents[entry]) << entry;
        ahead.Release();
      }
      ++entry;
    }
    reader.SkipToNextBlock();
  }
  ahead.Stop();
  EXPECT_EQ(entry, contents.size());
  EXPECT_GT(taken, 10);

  // And the same in a whole extraction, the name changing while it runs.
  fs::remove("mine.tuk");
  fs::rename("opened.tuk", "mine.tuk");
  static fs::path* swapRoot;
  fs::path here = root;
  swapRoot = &here;
  fs::current_path(root);
  vx::test::ResetHooks();
  ResetReporter();
  fs::create_directories("swap");
  fs::current_path("swap");
  vx::test::Hooks().onProgress = [] {
    static int calls = 0;
    if (++calls != 3) return;
    std::error_code ec;
    fs::rename(*swapRoot / "mine.tuk", *swapRoot / "opened.tuk", ec);
    fs::copy_file(*swapRoot / "other.tuk", *swapRoot / "mine.tuk", ec);
  };
  ExtractSettings settings;
  settings.archiveNames.AddName("../mine.tuk", nullptr);
  settings.fileMasks.AddName("*", nullptr);
  settings.threads = 2;
  auto state = std::make_unique<ExtractState>();
  ExtractArchives(*state, settings);
  vx::test::Hooks().onProgress = nullptr;
  EXPECT_EQ(Reporter().exitCode, 0);
  for (size_t i = 0; i < contents.size(); ++i)
    EXPECT_TRUE(ReadFile("f" + std::to_string(i) + ".txt") == contents[i]) << i;
  fs::current_path(root);
}

// A cancel while the worker is ahead ends the run at once with 255: the
// worker is stopped on the way out, and no file is left half written.
TEST_F(DecodeAheadTest, CancelEndsTheRunWithTheWorker) {
  MakeSources("src", 200, 5);
  PackOptions options;
  options.level = 1;
  ASSERT_TRUE(Pack("c.tuk", "src", options));
  fs::create_directories("out");
  fs::current_path("out");
  auto cancelMidway = [] {
    CheckUserBreak();  // the first call starts the quiet 100 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    vx::test::Hooks().onProgress = [] {
      static int calls = 0;
      if (++calls == 40) vx::test::Hooks().runState = 1;
    };
    ExtractSettings settings;
    settings.archiveNames.AddName("../c.tuk", nullptr);
    settings.fileMasks.AddName("*", nullptr);
    settings.threads = 2;
    auto state = std::make_unique<ExtractState>();
    ExtractArchives(*state, settings);
    ExitProcessNow(0);
  };
  EXPECT_EXIT(cancelMidway(), ::testing::ExitedWithCode(255), "");
  int kept = 0;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    if (e.is_directory()) continue;
    ++kept;
    EXPECT_EQ(ReadFile(e.path()), ReadFile(root / "src" / fs::relative(e.path(), "src"))) << e.path();
  }
  EXPECT_LT(kept, 200);
  fs::current_path(root);
}

}  // namespace
}  // namespace vx::testing
