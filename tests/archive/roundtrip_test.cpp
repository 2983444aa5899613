// The packer and the archive writer against the reader and the driver:
// generated trees packed and extracted again, volumes, comments, modules.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "archive/comment.h"
#include "archive/extract.h"
#include "archive/reader.h"
#include "pack/packer.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

// Fixture on ScratchTest: paths are relative to the scratch root, so a test that changes into out
// must change back to root before comparing trees. Pack records the names of the files it wrote in
// volumes.
class RoundTripTest : public ScratchTest {
 protected:
  // A tree with the awkward cases: empty files, a file above 64 KB, deep
  // folders, names outside ASCII and outside the BMP, odd times.
  void MakeTree(const fs::path& top) {
    // The seven nested folders give one entry whose relative path is long and deep, alongside the
    // top-level files.
    fs::create_directories(top / "a/b/c/d/e/f/g");
    WriteFile(top / "empty.txt", "");
    WriteFile(top / "big.bin", Pattern(200000, 7));
    WriteFile(top / "a/b/c/d/e/f/g/deep.txt", "deep");
    WriteFile(top / fs::u8path("caf\xC3\xA9.txt"), "unicode");
    // A folder name of CJK characters holding a file whose name is a single character outside the
    // BMP, stored as four UTF-8 bytes.
    WriteFile(top / fs::u8path("\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.txt"), "astral");
    fs::create_directories(top / "emptydir");
    // A time with an odd second and a 100-ns remainder.
    const auto base = fs::last_write_time(top / "empty.txt");
    // 1234500 ns is 12345 ticks of 100 ns, so the shifted time is one that a store kept to 100 ns
    // can hold exactly.
    fs::last_write_time(top / "big.bin", base - std::chrono::hours(24 * 400) + std::chrono::nanoseconds(1234500));
    // Three seconds and one 100-ns tick earlier than the base, so rounding a time to whole seconds
    // would change it.
    fs::last_write_time(top / "empty.txt", base - std::chrono::seconds(3) - std::chrono::nanoseconds(100));
#ifndef _WIN32
    // Owner read and execute plus group read, with no write bits; compared by ExpectSameTree
    // except on Windows.
    fs::permissions(top / "a/b/c/d/e/f/g/deep.txt", fs::perms::owner_read | fs::perms::owner_exec |
                                                         fs::perms::group_read);
#endif
  }

  // Relative path -> (content or "<dir>", write time, permissions).
  struct Node {
    std::string content;
    fs::file_time_type time;
    fs::perms perms;
  };
  // Keys are generic, forward-slash UTF-8 relative paths, so both trees compare by name whatever
  // the platform separator. Folders get the content marker "<dir>" in place of file data.
  static std::map<std::string, Node> Snapshot(const fs::path& top) {
    std::map<std::string, Node> out;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      Node n;
      n.content = e.is_directory() ? "<dir>" : ReadFile(e.path());
      n.time = fs::last_write_time(e.path());
      n.perms = fs::status(e.path()).permissions();
      const std::u8string key = fs::relative(e.path(), top).generic_u8string();
      // The u8string is copied byte for byte into a std::string because the map is keyed by
      // std::string.
      out[std::string(key.begin(), key.end())] = n;
    }
    return out;
  }

  // The size check catches extra entries in b; the lookup catches missing ones. With folderTimes
  // false, only folder times are skipped; content and permissions are still compared.
  static void ExpectSameTree(const fs::path& a, const fs::path& b, bool folderTimes = true) {
    const auto x = Snapshot(a), y = Snapshot(b);
    ASSERT_EQ(x.size(), y.size());
    for (const auto& [name, node] : x) {
      auto it = y.find(name);
      ASSERT_NE(it, y.end()) << name;
      EXPECT_EQ(node.content, it->second.content) << name;
      // The archive keeps times to 100 ns.
      using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
      // Both times are floored to 100-ns ticks, so 1234567 ns and 1234500 ns both count as 12345
      // ticks and compare equal.
      const auto t1 = std::chrono::floor<Ticks>(node.time.time_since_epoch()).count();
      const auto t2 = std::chrono::floor<Ticks>(it->second.time.time_since_epoch()).count();
      if (node.content != "<dir>" || folderTimes) {
        EXPECT_EQ(t1, t2) << name;
      }
#ifndef _WIN32
      EXPECT_EQ(node.perms, it->second.perms) << name;
#endif
    }
  }

  // The packer fills volumes with the names of the files it wrote. EXPECT keeps the error text in
  // the failure message, and the bool lets callers stop with ASSERT_TRUE.
  bool Pack(const std::string& archive, const std::vector<std::string>& paths, PackOptions options = {}) {
    std::string error;
    const bool ok = PackArchive(archive, paths, options, error, &volumes);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  std::vector<std::string> volumes;
};

TEST_F(RoundTripTest, TreeWithTimesPermissionsAndUnicodeNames) {
  MakeTree("src/tree");
  // Without a trailing separator the archive holds tree/..., so extracting inside out rebuilds
  // out/tree, which matches src/tree when src and out are compared.
  ASSERT_TRUE(Pack("t.tuk", {"src/tree"}));
  fs::create_directories("out");
  fs::current_path("out");
  EXPECT_EQ(Extract("../t.tuk"), 0);
  EXPECT_TRUE(ErrorLines().empty());
  fs::current_path(root);
  ExpectSameTree("src", "out");
}

TEST_F(RoundTripTest, ContentsOnlyWithTrailingSeparator) {
  fs::create_directories("src/x");
  WriteFile("src/x/f.txt", "f");
  // With a trailing separator only the contents of src are stored, so x/f.txt lands directly in
  // out.
  ASSERT_TRUE(Pack("t.tuk", {"src/"}));
  fs::create_directories("out");
  fs::current_path("out");
  EXPECT_EQ(Extract("../t.tuk"), 0);
  EXPECT_EQ(ReadFile("x/f.txt"), "f");
}

TEST_F(RoundTripTest, VolumesAtManySizes) {
  MakeTree("src/tree");
  // Every limit is below the 200000 bytes of big.bin, so each run must produce more than one
  // volume, as the next assertion requires.
  for (uint64_t size : {300ull, 333ull, 1000ull, 4096ull, 65536ull, 150000ull}) {
    SCOPED_TRACE(size);
    fs::current_path(root);
    std::error_code ec;
    fs::remove_all("vol", ec);
    fs::remove_all("out", ec);
    fs::create_directories("vol");
    fs::create_directories("out");
    PackOptions options;
    options.volumeSize = size;
    ASSERT_TRUE(Pack("vol/t.tuk", {"src/tree"}, options));
    ASSERT_GT(volumes.size(), 1u);
    EXPECT_EQ(volumes[0], "vol/t.part1.tuk");
    // No volume may exceed the requested size.
    for (const auto& v : volumes) EXPECT_LE(fs::file_size(v), size) << v;
    fs::current_path("out");
    // Extraction is started from part1 only; the remaining volumes are not named.
    EXPECT_EQ(Extract("../vol/t.part1.tuk"), 0);
    EXPECT_TRUE(ErrorLines().empty()) << ErrorLines()[0];
    fs::current_path(root);
    ExpectSameTree("src", "out");
  }
}

TEST_F(RoundTripTest, VolumeSplitExactlyAtABlockBoundary) {
  fs::create_directories("src");
  WriteFile("src/one.bin", Pattern(5000, 1));
  WriteFile("src/two.bin", Pattern(3000, 2));
  ASSERT_TRUE(Pack("whole.tuk", {"src/one.bin", "src/two.bin"}));
  // Where the first entry ends in a single-file archive.
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("whole.tuk", nullptr));
  // After the first block, nextBlockOffset is where the second entry starts, which is the end of
  // the first entry.
  ASSERT_GT(r.ReadNextBlock(), 0);
  const uint64_t firstEnd = static_cast<uint64_t>(r.nextBlockOffset);
  // The reader's handle is closed before the same sources are packed again.
  r.file.Close();

  // Room for exactly the first entry and the end block; then one byte less.
  for (uint64_t size : {firstEnd + kBaseHeaderSize, firstEnd + kBaseHeaderSize - 1}) {
    SCOPED_TRACE(size);
    fs::current_path(root);
    std::error_code ec;
    fs::remove_all("out", ec);
    fs::create_directories("out");
    PackOptions options;
    options.volumeSize = size;
    ASSERT_TRUE(Pack("v.tuk", {"src/one.bin", "src/two.bin"}, options));
    // In both cases the first volume is filled exactly to the limit.
    EXPECT_EQ(fs::file_size(volumes[0]), size);
    ArchiveReader first;
    ASSERT_TRUE(first.OpenArchive(volumes[0].c_str(), nullptr));
    ASSERT_GT(first.ReadNextBlock(), 0);
    const bool split = (first.fileEntry.flags & kFileSplitAfter) != 0;
    // kFileSplitAfter is expected only for the smaller size.
    EXPECT_EQ(split, size != firstEnd + kBaseHeaderSize);
    first.file.Close();
    fs::current_path("out");
    EXPECT_EQ(Extract("../" + volumes[0]), 0);
    EXPECT_EQ(ReadFile("one.bin"), Pattern(5000, 1));
    EXPECT_EQ(ReadFile("two.bin"), Pattern(3000, 2));
  }
}

TEST_F(RoundTripTest, MissingVolume) {
  fs::create_directories("src");
  WriteFile("src/a.bin", Pattern(3000, 4));
  WriteFile("src/b.bin", Pattern(3000, 5));
  PackOptions options;
  options.volumeSize = 1000;
  ASSERT_TRUE(Pack("m.tuk", {"src/a.bin", "src/b.bin"}, options));
  // 6000 bytes of data at 1000 bytes per volume need at least three volumes, so removing the
  // second one leaves a gap in the middle.
  ASSERT_GE(volumes.size(), 3u);
  fs::remove(volumes[1]);
  fs::create_directories("out");
  fs::current_path("out");
  const int code = Extract("../" + volumes[0]);
  const auto errors = ErrorLines();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "The required volume is absent");
  // The volume hook records exactly one request, for the missing volume, before extraction gives
  // up.
  EXPECT_EQ(vx::test::Hooks().volumeAsked.size(), 1u);
  EXPECT_FALSE(fs::exists("a.bin"));  // partly written output is not kept
  EXPECT_EQ(code, 1);                 // not a success
}

TEST_F(RoundTripTest, ContinuedEntryAtAVolumeStartIsNotExtractedAlone) {
  fs::create_directories("src");
  WriteFile("src/a.bin", Pattern(3000, 4));
  PackOptions options;
  options.volumeSize = 1000;
  ASSERT_TRUE(Pack("c.tuk", {"src/a.bin"}, options));
  ASSERT_GE(volumes.size(), 3u);
  fs::create_directories("out");
  fs::current_path("out");
  // volumes[1] starts partway through a.bin. Its return code is not checked; only the absence of
  // output and the announcement matter.
  Extract("../" + volumes[1]);
  EXPECT_FALSE(fs::exists("a.bin"));
  EXPECT_TRUE(vx::test::Hooks().announced.size() >= 1u);
}

TEST_F(RoundTripTest, DamagedPartReportsPackedCrc) {
  fs::create_directories("src");
  WriteFile("src/a.bin", Pattern(3000, 9));
  PackOptions options;
  options.volumeSize = 1000;
  ASSERT_TRUE(Pack("p.tuk", {"src/a.bin"}, options));
  // Flip a data byte near the end of the first volume.
  std::string first = ReadFile(volumes[0]);
  // XOR with 0x40 flips one bit 20 bytes before the end of the first volume.
  first[first.size() - 20] ^= 0x40;
  WriteFile(volumes[0], first);
  fs::create_directories("out");
  fs::current_path("out");
  // Exit code 3 comes with two messages for the same file, the packed-data check first and then
  // the whole-file check, and the damaged output is not kept.
  EXPECT_EQ(Extract("../" + volumes[0]), 3);
  const auto errors = ErrorLines();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Packed data CRC failed in a.bin");
  EXPECT_EQ(errors[1], "CRC failed in a.bin");
  EXPECT_FALSE(fs::exists("a.bin"));
}

TEST_F(RoundTripTest, CommentAndModuleInFront) {
  fs::create_directories("src");
  WriteFile("src/f.txt", "payload");
  WriteFile("script.txt", "Title=Sample\nSilent=1\n");
  WriteFile("module.bin", Pattern(5000, 11));
  PackOptions options;
  options.scriptFile = "script.txt";
  options.moduleName = "module.bin";
  ASSERT_TRUE(Pack("s.exe", {"src/f.txt"}, options));
  // The module is copied to the front of the output unchanged, so the archive marker follows at
  // offset 5000.
  EXPECT_EQ(ReadFile("s.exe").substr(0, 5000), Pattern(5000, 11));
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive("s.exe", nullptr));
  EXPECT_EQ(r.markerOffset, 5000u);
  EXPECT_TRUE(r.hasComment);
  GrowArray<uint8_t> text;
  ASSERT_TRUE(FetchComment(r, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.Data()), text.Count()), "Title=Sample\nSilent=1\n");
  // The position is kept: the walk still starts at the first entry.
  ASSERT_GT(r.ReadNextBlock(), 0);
  EXPECT_EQ(r.currentType, kHeadService);
}

TEST_F(RoundTripTest, CompressedLevelsAndSolid) {
  MakeTree("src/tree");
  // Text that shrinks, beside the random data that does not.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a compressible file\n";
  WriteFile("src/tree/text.txt", text);
  // Ten runs: levels 1 to 5, each both solid and not solid.
  for (int level = 1; level <= 5; ++level) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE(std::to_string(level) + (solid ? " solid" : ""));
      fs::current_path(root);
      std::error_code ec;
      fs::remove_all("out", ec);
      fs::create_directories("out");
      PackOptions options;
      options.level = level;
      options.solid = solid;
      ASSERT_TRUE(Pack("z.tuk", {"src/tree"}, options));
      // big.bin's pattern data is allowed its full size, so this bound passes only if the
      // repetitive text shrinks to below half of its own size.
      EXPECT_LT(fs::file_size("z.tuk"), 200000u + text.size() / 2);
      fs::current_path("out");
      EXPECT_EQ(Extract("../z.tuk"), 0);
      EXPECT_TRUE(ErrorLines().empty()) << ErrorLines()[0];
      fs::current_path(root);
      ExpectSameTree("src", "out");
    }
  }
}

}  // namespace
}  // namespace vx::testing
