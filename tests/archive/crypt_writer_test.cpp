// Archives encrypted by the packer and the writer, read back by the reader
// and the extraction driver: entry data, headers, comments and volumes with
// both key derivations, the layout the reader relies on, the salt policy
// that keeps key derivations to one per salt, and the message-table block.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "archive/comment.h"
#include "archive/reader.h"
#include "crypto/keys.h"
#include "pack/packer.h"
#include "platform/errors.h"
#include "platform/msgtable.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

// Long enough (29+ characters) that the older derivation rewrites part of
// its hash input, so that the two derivations give different keys.
constexpr const char* kLongPassword = "a password of more than twenty-nine characters";

class CryptWriterTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WipeKeyCache();
    // Sizes around the cipher block and the writer's 64 KB buffer, an
    // empty file and text that compresses.
    fs::create_directories("src/sub");
    const size_t sizes[] = {1, 15, 16, 17, 65536 + 5};
    for (size_t size : sizes) {
      WriteFile("src/f" + std::to_string(size) + ".bin", Pattern(size, uint32_t(size)));
      files.push_back("src/f" + std::to_string(size) + ".bin");
    }
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "line " + std::to_string(i % 97) + " of the text\n";
    WriteFile("src/sub/text.txt", text);
    WriteFile("src/empty.txt", "");
    files.push_back("src/sub/text.txt");
    files.push_back("src/empty.txt");
  }
  void TearDown() override {
    WipeKeyCache();
    ScratchTest::TearDown();
  }

  bool Pack(const std::string& archive, const PackOptions& options) {
    std::string error;
    const bool ok = PackArchive(archive, {"src"}, options, error, &volumes);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  void ExpectSameFiles(const fs::path& out) {
    for (const std::string& f : files) EXPECT_EQ(ReadFile(out / f), ReadFile(f)) << f;
  }

  std::vector<std::string> files;
  std::vector<std::string> volumes;
};

struct CryptCase {
  const char* label;
  int level;
  bool solid;
  bool headers;
  int version;
  uint64_t volumeSize;
};

TEST_F(CryptWriterTest, RoundTripsAndLayout) {
  const CryptCase cases[] = {
      {"stored", 0, false, false, 36, 0},
      {"compressed", 3, false, false, 36, 0},
      {"solid", 3, true, false, 36, 0},
      {"stored v29", 0, false, false, 29, 0},
      {"compressed v29", 3, false, false, 29, 0},
      {"headers", 0, false, true, 36, 0},
      {"headers compressed", 3, false, true, 36, 0},
      {"headers v29", 3, false, true, 29, 0},
      {"volumes", 0, false, false, 36, 9000},
      {"headers volumes", 0, false, true, 36, 9000},
      {"headers volumes compressed", 3, false, true, 36, 5000},
  };
  const std::string script = "Title=Encrypted\n";
  WriteFile("script.txt", script);
  for (const CryptCase& c : cases) {
    SCOPED_TRACE(c.label);
    PackOptions options;
    options.level = c.level;
    options.solid = c.solid;
    options.encryptHeaders = c.headers;
    options.cryptVersion = c.version;
    options.volumeSize = c.volumeSize;
    options.scriptFile = "script.txt";
    CopyString(options.password, kLongPassword, kPasswordSize);
    const std::string name = std::string("a-") + std::to_string(&c - cases) + ".tuk";
    ASSERT_TRUE(Pack(name, options));
    if (c.volumeSize) {
      EXPECT_GT(volumes.size(), 2u);
    }
    const std::string first = volumes.front();

    vx::test::ResetHooks();
    const fs::path out = "out-" + std::to_string(&c - cases);
    fs::create_directories(out);
    fs::current_path(out);
    EXPECT_EQ(Extract(fs::path("..") / first, {"*"}, false, kLongPassword), 0);
    fs::current_path("..");
    ExpectSameFiles(out);
    EXPECT_TRUE(ErrorLines().empty());

    // What the reader sees: every entry with data encrypted under one
    // shared salt, its packed size whole cipher blocks, the version of the
    // derivation as unpackVersion; the main block and the end block marked
    // for encrypted headers.
    ExtractSettings settings;
    CopyString(settings.password, kLongPassword, kPasswordSize);
    ArchiveReader reader(&settings);
    ASSERT_TRUE(reader.OpenArchive(first.c_str(), nullptr));
    EXPECT_EQ(reader.encryptedHeaders, c.headers);
    if (c.headers) {
      EXPECT_EQ(reader.mainHeader.cryptVersion, c.version);
    }
    GrowArray<uint8_t> comment;
    ASSERT_TRUE(FetchComment(reader, comment));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Count()), script);
    std::set<std::string> salts;
    int encrypted = 0;
    bool sawEnd = false;
    while (reader.ReadNextBlock() != 0) {
      if (reader.currentType == kHeadEnd) {
        sawEnd = true;
        EXPECT_EQ((reader.endHeader.flags & kEndZeroPadAllowed) != 0, c.headers);
        break;
      }
      if (reader.currentType == kHeadService) {
        const FileEntry& s = reader.serviceEntry;
        EXPECT_STREQ(s.name, "CMT");
        EXPECT_EQ((s.flags & kFileEncrypted) != 0, c.headers);  // readable unless headers are hidden
      }
      if (reader.currentType == kHeadFile) {
        const FileEntry& e = reader.fileEntry;
        // An empty file stored has no data; coded in a solid stream it has.
        const bool hasData = !e.IsDirectory() && e.packedSize > 0;
        EXPECT_EQ((e.flags & kFileEncrypted) != 0, hasData) << e.name;
        if (hasData) {
          ++encrypted;
          EXPECT_TRUE(e.flags & kFileSalt);
          EXPECT_EQ(e.unpackVersion, c.version);
          if (!(e.flags & kFileSplitAfter)) {
            EXPECT_EQ(e.packedSize % 16, 0u) << e.name;
          }
          salts.insert(std::string(reinterpret_cast<const char*>(e.salt), 8));
        }
      }
      reader.SkipToNextBlock();
    }
    EXPECT_TRUE(sawEnd);
    EXPECT_GT(encrypted, 0);
    EXPECT_EQ(salts.size(), 1u);
  }
}

// The derivation the writer used is the one its unpackVersion names: with
// the version byte of an entry changed (and its checksum made right again)
// the other derivation gives another key, and the data fails its check.
TEST_F(CryptWriterTest, EntriesCarryTheVersionOfTheirDerivation) {
  for (int version : {29, 36}) {
    SCOPED_TRACE(version);
    PackOptions options;
    options.cryptVersion = version;
    CopyString(options.password, kLongPassword, kPasswordSize);
    std::string error;
    WriteFile("one.txt", Pattern(1000, 7));
    ASSERT_TRUE(PackArchive("v.tuk", {"one.txt"}, options, error, nullptr)) << error;

    std::string bytes = ReadFile("v.tuk");
    const size_t at = kMarkerSize + kMainHeaderSize;  // the entry's header
    ASSERT_EQ(uint8_t(bytes[at + 2]), kHeadFile);
    ASSERT_EQ(uint8_t(bytes[at + 24]), version);
    const size_t length = uint8_t(bytes[at + 5]) | (uint8_t(bytes[at + 6]) << 8);
    bytes[at + 24] = static_cast<char>(version == 29 ? 36 : 29);
    const uint32_t crc = Crc32(bytes.data() + at + 2, length - 2);
    bytes[at] = static_cast<char>(crc & 0xFF);
    bytes[at + 1] = static_cast<char>((crc >> 8) & 0xFF);
    WriteFile("flipped.tuk", bytes);

    vx::test::ResetHooks();
    fs::create_directories("x");
    fs::current_path("x");
    EXPECT_EQ(Extract("../v.tuk", {"*"}, false, kLongPassword), 0);
    EXPECT_EQ(ReadFile("one.txt"), Pattern(1000, 7));
    fs::remove("one.txt");
    vx::test::ResetHooks();
    EXPECT_EQ(Extract("../flipped.tuk", {"*"}, false, kLongPassword), 3);
    EXPECT_EQ(ErrorLines(),
              std::vector<std::string>{"CRC failed in the encrypted file one.txt (wrong password ?)"});
    EXPECT_FALSE(fs::exists("one.txt"));
    fs::current_path("..");
    fs::remove_all("x");
  }
}

// One salt for all entries and one for all headers, across volumes: a whole
// extraction derives two keys, not one per entry or per block.
TEST_F(CryptWriterTest, ExtractionDerivesOneKeyPerSalt) {
  PackOptions options;
  options.encryptHeaders = true;
  options.volumeSize = 12000;
  CopyString(options.password, "pw", kPasswordSize);
  ASSERT_TRUE(Pack("k.tuk", options));
  ASSERT_GT(volumes.size(), 3u);
  WipeKeyCache();
  fs::create_directories("out");
  fs::current_path("out");
  EXPECT_EQ(Extract(fs::path("..") / volumes.front(), {"*"}, false, "pw"), 0);
  fs::current_path("..");
  ExpectSameFiles("out");
  const KeyCache& cache = TheKeyCache();
  EXPECT_EQ(cache.nextSlot, 2);
  EXPECT_STREQ(cache.entries[2].password, "");
  EXPECT_STREQ(cache.entries[3].password, "");
  EXPECT_NE(std::memcmp(cache.entries[0].salt, cache.entries[1].salt, 8), 0);
}

TEST_F(CryptWriterTest, WrongAndMissingPasswords) {
  PackOptions options;
  CopyString(options.password, "right", kPasswordSize);
  ASSERT_TRUE(Pack("e.tuk", options));
  options.encryptHeaders = true;
  ASSERT_TRUE(Pack("h.tuk", options));
  fs::create_directories("out");
  fs::current_path("out");

  // Entries: every file with data fails its check and is not kept. Data of
  // fewer than four bytes is the exception by chance: decrypted with a wrong
  // key it is random, and one of its 256^n values has the right CRC (the
  // one-byte file passes one time in 256).
  vx::test::ResetHooks();
  EXPECT_EQ(Extract("../e.tuk", {"*"}, false, "wrong"), 3);
  for (const std::string& line : ErrorLines())
    EXPECT_EQ(line.rfind("CRC failed in the encrypted file src", 0), 0u) << line;
  size_t sure = 0;      // files whose check cannot pass by chance
  size_t withData = 0;  // the empty file has nothing to check
  for (const std::string& f : files) {
    const size_t size = ReadFile("../" + f).size();
    withData += size > 0;
    if (size >= 4) {
      ++sure;
      EXPECT_FALSE(fs::exists(f)) << f;
    }
  }
  EXPECT_GE(ErrorLines().size(), sure);
  EXPECT_LE(ErrorLines().size(), withData);

  // No password to be had: the walk ends at the first encrypted entry.
  vx::test::ResetHooks();
  Extract("../e.tuk");
  EXPECT_EQ(vx::test::Hooks().passwordAsked.size(), 1u);
  const auto errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Wrong password for src", 0), 0u) << errors[0];

  // Headers: a wrong password is reported once, with the archive's name,
  // and nothing is made.
  fs::current_path("..");
  fs::remove_all("out");
  fs::create_directories("out");
  fs::current_path("out");
  vx::test::ResetHooks();
  EXPECT_EQ(Extract("../h.tuk", {"*"}, false, "wrong"), 3);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{"CRC failed in the encrypted file ../h.tuk (wrong password ?)"});
  EXPECT_TRUE(fs::is_empty("."));
  fs::current_path("..");
}

TEST_F(CryptWriterTest, RefusedHeaderPasswordEnds255) {
  PackOptions options;
  options.encryptHeaders = true;
  CopyString(options.password, "right", kPasswordSize);
  ASSERT_TRUE(Pack("h.tuk", options));
  EXPECT_EXIT(Extract("h.tuk"), ::testing::ExitedWithCode(255), "");
}

TEST_F(CryptWriterTest, OptionsThatCannotWork) {
  PackOptions options;
  options.encryptHeaders = true;  // without a password
  std::string error;
  EXPECT_FALSE(PackArchive("n.tuk", {"src"}, options, error, nullptr));
  EXPECT_FALSE(error.empty());
  options.encryptHeaders = false;
  CopyString(options.password, "pw", kPasswordSize);
  options.cryptVersion = 20;
  error.clear();
  EXPECT_FALSE(PackArchive("n.tuk", {"src"}, options, error, nullptr));
  EXPECT_FALSE(error.empty());
}

// The message table between a module and its archive: found by the module's
// loader, translating, and leaving the archive behind it readable.
TEST_F(CryptWriterTest, MessageTableInFrontOfTheArchive) {
  char key[16];
  MessageKey(key, "Extracting %s", nullptr, kKindString);
  WriteFile("module.bin", Pattern(30000, 3));
  WriteFile("de.txt", std::string(key) + "=\"Auspacken %s\"");
  PackOptions options;
  options.moduleName = "module.bin";
  options.messagesFile = "de.txt";
  ASSERT_TRUE(Pack("m.sfx", options));

  const std::string image = ReadFile("m.sfx");
  EXPECT_EQ(image.substr(0, 30000), Pattern(30000, 3));
  const fs::path full = fs::absolute("m.sfx");
  ASSERT_TRUE(LoadMessageTable(full.string().c_str()));
  char text[256];
  TranslateText(text, sizeof text, "Extracting %s", nullptr, kKindString);
  FreeMessageTable();
  EXPECT_STREQ(text, "Auspacken %s");

  fs::create_directories("out");
  fs::current_path("out");
  EXPECT_EQ(Extract("../m.sfx"), 0);
  fs::current_path("..");
  ExpectSameFiles("out");

  // Texts the module could not read in full, or that would end early.
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(MakeMessageBlock("k=\"v\"", block, error));
  EXPECT_FALSE(MakeMessageBlock(std::string(65536, 'x'), block, error));
  EXPECT_FALSE(MakeMessageBlock(std::string("a\0b", 3), block, error));
}

}  // namespace
}  // namespace vx::testing
