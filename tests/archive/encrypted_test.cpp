// Encrypted entries and encrypted headers, built with the cipher's encrypt
// direction.
#include <gtest/gtest.h>

#include "archive/reader.h"
#include "crypto/keys.h"
#include "platform/errors.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

class EncryptedTest : public ScratchTest {};

// Pads the data with zero bytes up to a multiple of 16, since CBC works on whole blocks, then
// encrypts it in place under a key made from the salt and password; the flag picks which key setup
// SetEncryptKey uses.
Bytes Encrypt(Bytes data, const char* password, const uint8_t* salt, bool version36) {
  // Worked example: the 38-byte secret text gives (38 + 15) & ~15 = 48 bytes, so three blocks.
  data.resize((data.size() + 15) & ~size_t(15), 0);
  AesEncryptor enc;
  EXPECT_TRUE(SetEncryptKey(enc, salt, password, version36));
  AesCbcEncrypt(enc, data.data(), static_cast<int64_t>(data.size()));
  return data;
}

// A stored entry whose data is encrypted with the password.
void AddEncryptedFile(ArchiveBytes& a, const std::string& name, const std::string& text,
                      const char* password, int version) {
  static const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EntryHeader h = ArchiveBytes::StoredFile(name, text);
  h.flags = kFileEncrypted;
  h.unpackVersion = static_cast<uint8_t>(version);
  h.hasSalt = true;
  std::copy(salt, salt + 8, h.salt);
  const Bytes cipher = Encrypt(Bytes(text.begin(), text.end()), password, salt, version >= 36);
  // The padded length goes in packedSize, so the reader takes every cipher block (48 for the
  // 38-byte text).
  h.packedSize = cipher.size();
  a.AppendEntry(h, std::string(cipher.begin(), cipher.end()));
}

TEST_F(EncryptedTest, EntriesWithRightAndWrongPassword) {
  // Each pass writes and reads its own archive, once for each key setup: before version 36 and
  // from 36 on.
  for (int version : {29, 36}) {
    SCOPED_TRACE(version);
    ArchiveBytes a;
    AddEncryptedFile(a, "secret.txt", "the secret text, longer than one block", "pass word", version);
    a.AddEnd();
    a.WriteTo("../e.tuk");

    // Hooks are reset before each extraction so queued passwords and recorded prompts from the
    // last one do not carry over.
    vx::test::ResetHooks();
    EXPECT_EQ(Extract("../e.tuk", {"*"}, false, "pass word"), 0);
    EXPECT_EQ(ReadFile("secret.txt"), "the secret text, longer than one block");
    std::error_code ec;
    fs::remove("secret.txt", ec);

    // Asked for once when none was given.
    vx::test::ResetHooks();
    // The queued answer is used when the reader prompts; passwordAsked records each prompt, so its
    // size is the prompt count.
    vx::test::Hooks().passwords.push_back("pass word");
    EXPECT_EQ(Extract("../e.tuk"), 0);
    EXPECT_EQ(vx::test::Hooks().passwordAsked.size(), 1u);
    fs::remove("secret.txt", ec);

    vx::test::ResetHooks();
    // A wrong key still decrypts, but to other bytes, so the failure shows only as a CRC error,
    // exit code 3, and no file is left behind.
    EXPECT_EQ(Extract("../e.tuk", {"*"}, false, "wrong"), 3);
    EXPECT_EQ(ErrorLines(),
              std::vector<std::string>{"CRC failed in the encrypted file secret.txt (wrong password ?)"});
    EXPECT_FALSE(fs::exists("secret.txt"));
  }
}

TEST_F(EncryptedTest, OlderCipherVersionsFailTheirCheck) {
  // A stored entry of version 20 marked encrypted: no key is made for the
  // older ciphers, so the data stays as it is and fails its CRC.
  const std::string text = "text of an older cipher!";
  const uint8_t salt[8] = {};
  // The data is encrypted, but with version 20 the reader makes no key, so it reads the cipher
  // bytes as they are.
  const Bytes cipher = Encrypt(Bytes(text.begin(), text.end()), "pw", salt, false);
  EntryHeader h = ArchiveBytes::StoredFile("old.txt", text);
  h.flags = kFileEncrypted;
  h.unpackVersion = 20;
  h.packedSize = cipher.size();
  ArchiveBytes a;
  a.AppendEntry(h, std::string(cipher.begin(), cipher.end()));
  a.AddEnd();
  a.WriteTo("../o.tuk");
  EXPECT_EQ(Extract("../o.tuk", {"*"}, false, "pw"), 3);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{"CRC failed in the encrypted file old.txt (wrong password ?)"});
  EXPECT_FALSE(fs::exists("old.txt"));
}

// Every block after the main block: salt, then the encrypted padded header.
class HeaderArchive {
 public:
  // The front of the buffer is sized for the marker, then the main block sets the flags for
  // encrypted headers and a stored crypt version, with that version as the last of seven bytes.
  HeaderArchive(const char* password, uint8_t cryptVersion) : password_(password) {
    a.bytes.resize(kMarkerSize);
    a.Append(EncodeBlock(kHeadMain, kMainEncryptedHeaders | kMainHasCryptVersion,
                         {0, 0, 0, 0, 0, 0, cryptVersion}));
    version36_ = cryptVersion >= 36;
  }
  void AddBlock(const Bytes& header, const std::string& data = "") {
    // The last salt byte counts the blocks, so each header gets its own salt: 0 for the first, 1
    // for the next.
    const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, static_cast<uint8_t>(count_++)};
    a.bytes.insert(a.bytes.end(), salt, salt + 8);
    a.Append(Encrypt(header, password_, salt, version36_));
    // Entry data follows its encrypted header as plain bytes; only the header itself is encrypted.
    a.bytes.insert(a.bytes.end(), data.begin(), data.end());
  }
  ArchiveBytes a;

 private:
  const char* password_;
  bool version36_ = false;
  int count_ = 0;
};

TEST_F(EncryptedTest, EncryptedHeaders) {
  HeaderArchive h("hdr", 36);
  h.AddBlock(EncodeEntryHeader(ArchiveBytes::StoredFile("inside.txt", "plain data")), "plain data");
  h.AddBlock(EncodeEndHeader(0));
  h.a.WriteTo("../h.tuk");

  EXPECT_EQ(Extract("../h.tuk", {"*"}, false, "hdr"), 0);
  EXPECT_EQ(ReadFile("inside.txt"), "plain data");

  vx::test::ResetHooks();
  // The wrong password is only checked by a prefix test on the first error line.
  EXPECT_EQ(Extract("../h.tuk", {"*"}, false, "nope"), 3);
  const auto errors = ErrorLines();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].rfind("CRC failed in the encrypted file ", 0), 0u) << errors[0];
}

TEST_F(EncryptedTest, RefusedHeaderPasswordEnds255) {
  HeaderArchive h("hdr", 29);
  h.AddBlock(EncodeEntryHeader(ArchiveBytes::StoredFile("inside.txt", "x")), "x");
  h.AddBlock(EncodeEndHeader(0));
  h.a.WriteTo("../h.tuk");
  // No password is passed and none is queued, so the process ends with code 255; EXPECT_EXIT runs
  // it in a child process so the test itself keeps going.
  EXPECT_EXIT(Extract("../h.tuk"), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace vx::testing
