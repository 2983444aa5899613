// The header walk before an installation: every cut and every extension of
// an archive is found, and so is a header whose checksum fails, while damage
// inside packed data is left to decoding; volumes beside the first are
// walked; encrypted archives tell what a password must open, and a password
// is tried on the smallest entry that decodes on its own.
#include "archive/header_walk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/keys.h"
#include "pack/packer.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

class HeaderWalkTest : public ScratchTest {
 protected:
  WalkResult Walk(const std::string& bytes, WalkFacts* facts = nullptr, const char* password = "") {
    WriteFile("a.sfx", bytes);
    WalkFacts own;
    return WalkHeaders("a.sfx", password, facts ? *facts : own);
  }
};

// A module stand-in, the marker, and three stored files with an end block.
std::string SmallInstaller(size_t* marker, size_t* firstData) {
  ArchiveBytes a(0, 300);
  a.AddFile("readme.txt", "read me\n");
  *firstData = a.bytes.size();
  a.AddFile("docs\\guide.txt", Pattern(700, 7));
  a.AddFile("bin\\tool", Pattern(90, 9));
  a.AddEnd();
  *marker = 300;
  *firstData += 32 + std::strlen("docs\\guide.txt");  // the guide's data
  return std::string(a.bytes.begin(), a.bytes.end());
}

TEST_F(HeaderWalkTest, EveryCutAndEveryExtensionIsFound) {
  size_t marker = 0, data = 0;
  const std::string whole = SmallInstaller(&marker, &data);
  WalkFacts facts;
  ASSERT_EQ(Walk(whole, &facts), WalkResult::kComplete);
  EXPECT_EQ(facts.volumes, 1);
  EXPECT_FALSE(facts.encryptedData);
  // Every cut after the marker; before it, a few (there is no archive yet).
  for (size_t length = 0; length < whole.size(); length += length + 7 < marker ? 41 : 1) {
    const WalkResult got = Walk(whole.substr(0, length));
    // Without the whole marker there is no archive to speak of.
    const WalkResult want = length < marker + 7 ? WalkResult::kNotArchive : WalkResult::kDamaged;
    ASSERT_EQ(got, want) << "cut to " << length << " of " << whole.size() << " bytes";
  }
  for (const std::string& tail : {std::string(1, '\0'), std::string("junk\n"), whole})
    EXPECT_EQ(Walk(whole + tail), WalkResult::kDamaged) << tail.size() << " bytes appended";
}

TEST_F(HeaderWalkTest, HeaderDamageIsFoundDataDamageIsNot) {
  size_t marker = 0, data = 0;
  const std::string whole = SmallInstaller(&marker, &data);
  // Every single byte of a header changed: the header fails (its checksum,
  // its length or its place in the file).
  const std::vector<std::pair<size_t, size_t>> headers = {
      {marker + 7, marker + 20},                                        // main block
      {marker + 20, marker + 20 + 32 + 10},                             // readme.txt
      {data - 32 - std::strlen("docs\\guide.txt"), data},               // docs\guide.txt
      {whole.size() - 7, whole.size()},                                 // end block
  };
  for (const auto& [from, to] : headers) {
    for (size_t at = from; at < to; ++at) {
      std::string bad = whole;
      bad[at] = static_cast<char>(bad[at] ^ 0x20);
      ASSERT_EQ(Walk(bad), WalkResult::kDamaged) << "byte " << at;
    }
  }
  // Packed data is not read: its damage is decoding's to find.
  std::string bad = whole;
  bad[data + 100] = static_cast<char>(bad[data + 100] ^ 0xFF);
  EXPECT_EQ(Walk(bad), WalkResult::kComplete);
  WriteFile("d.sfx", bad);
  EXPECT_EQ(Extract("d.sfx"), 3);
  EXPECT_TRUE(fs::exists("readme.txt"));
  EXPECT_FALSE(fs::exists("docs/guide.txt"));
}

class HeaderWalkPackedTest : public HeaderWalkTest {
 protected:
  void SetUp() override {
    HeaderWalkTest::SetUp();
    WipeKeyCache();
    fs::create_directories("src");
    WriteFile("src/big.bin", Pattern(300000, 1));
    WriteFile("src/small.txt", "small\n");
    WriteFile("src/mid.bin", Pattern(5000, 2));
  }
  void TearDown() override {
    WipeKeyCache();
    HeaderWalkTest::TearDown();
  }
  std::vector<std::string> Pack(const std::string& archive, const char* password, bool headers,
                                uint64_t volumeSize = 0, bool solid = false) {
    PackOptions options;
    options.level = 1;
    options.solid = solid;
    options.volumeSize = volumeSize;
    options.encryptHeaders = headers;
    if (password) CopyString(options.password, password, kPasswordSize);
    std::string error;
    std::vector<std::string> volumes;
    EXPECT_TRUE(PackArchive(archive, {"src"}, options, error, &volumes)) << error;
    return volumes;
  }
};

TEST_F(HeaderWalkPackedTest, VolumesBesideTheFirstAreWalked) {
  const std::vector<std::string> volumes = Pack("set.tuk", nullptr, false, 100000);
  ASSERT_GE(volumes.size(), 3u);
  WalkFacts facts;
  ASSERT_EQ(WalkHeaders(volumes[0].c_str(), "", facts), WalkResult::kComplete);
  EXPECT_EQ(facts.volumes, int(volumes.size()));
  const std::string second = ReadFile(volumes[1]);
  for (size_t length : {size_t(3), size_t(30), second.size() / 2, second.size() - 1}) {
    WriteFile(volumes[1], second.substr(0, length));
    EXPECT_EQ(WalkHeaders(volumes[0].c_str(), "", facts), WalkResult::kDamaged) << length;
  }
  // A volume that is not there is extraction's to ask for.
  fs::remove(volumes[1]);
  EXPECT_EQ(WalkHeaders(volumes[0].c_str(), "", facts), WalkResult::kComplete);
  EXPECT_EQ(facts.volumes, 1);
}

TEST_F(HeaderWalkPackedTest, EncryptedArchivesAndPasswords) {
  Pack("data.tuk", "right", false);
  WalkFacts facts;
  ASSERT_EQ(WalkHeaders("data.tuk", "", facts), WalkResult::kComplete);
  EXPECT_TRUE(facts.encryptedData);
  EXPECT_FALSE(facts.encryptedHeaders);
  ASSERT_GE(facts.probeOffset, 0);
  EXPECT_EQ(facts.probeSize, 6u);  // small.txt, the smallest entry
  EXPECT_TRUE(PasswordOpensEntry("data.tuk", "right", facts.probeOffset));
  EXPECT_FALSE(PasswordOpensEntry("data.tuk", "wrong", facts.probeOffset));

  Pack("headers.tuk", "right", true);
  EXPECT_EQ(WalkHeaders("headers.tuk", "", facts), WalkResult::kNeedPassword);
  EXPECT_EQ(WalkHeaders("headers.tuk", "wrong", facts), WalkResult::kWrongPassword);
  ASSERT_EQ(WalkHeaders("headers.tuk", "right", facts), WalkResult::kComplete);
  EXPECT_TRUE(facts.encryptedHeaders);
  const std::string whole = ReadFile("headers.tuk");
  WriteFile("headers.tuk", whole.substr(0, whole.size() - 20));
  EXPECT_EQ(WalkHeaders("headers.tuk", "right", facts), WalkResult::kDamaged);

  // In a solid archive only the first entry decodes on its own.
  Pack("solid.tuk", "right", false, 0, true);
  ASSERT_EQ(WalkHeaders("solid.tuk", "", facts), WalkResult::kComplete);
  ASSERT_GE(facts.probeOffset, 0);
  EXPECT_TRUE(PasswordOpensEntry("solid.tuk", "right", facts.probeOffset));
  EXPECT_FALSE(PasswordOpensEntry("solid.tuk", "wrong", facts.probeOffset));
}

}  // namespace
}  // namespace vx::testing
