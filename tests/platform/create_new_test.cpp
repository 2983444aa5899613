// Exclusive creation of extraction targets, and permission bits set through
// the open file.
#include <gtest/gtest.h>

#include <string>

#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/test_hooks.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vx {
namespace {

// Each test starts with reset hooks and a reset reporter, so error lines and exit codes left by an
// earlier test do not leak into these checks.
class CreateNewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetHooks();
    ResetReporter();
  }
  test::TempDir dir;
};

TEST_F(CreateNewTest, MakesAFreeNameAndLeavesTakenNamesAlone) {
  const std::string fresh = dir / "fresh.bin";
  {
    DiskFile f;
    // CreateNew succeeds only for a name that is free; the created flag and the stored name are
    // set only on that success.
    ASSERT_TRUE(f.CreateNew(fresh.c_str(), nullptr));
    EXPECT_TRUE(f.created);
    EXPECT_STREQ(f.name, fresh.c_str());
    f.Write("abc", 3);
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(test::ReadWholeFile(fresh), "abc");

  const std::string folder = dir / "folder";
  ASSERT_EQ(CreateFolder(folder.c_str(), nullptr, 0), 0);
  const std::string missingParent = dir / "no" + test::Separator() + "file";
  // Three ways a name can be unavailable: an existing file, an existing folder, and a path whose
  // parent folder is missing; each must fail with nothing open, created false and the name left
  // empty.
  for (const std::string& taken : {fresh, folder, missingParent}) {
    SCOPED_TRACE(taken);
    DiskFile f;
    EXPECT_FALSE(f.CreateNew(taken.c_str(), nullptr));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.created);
    EXPECT_STREQ(f.name, "");
  }
  // The existing file kept its contents.
  EXPECT_EQ(test::ReadWholeFile(fresh), "abc");
}

#ifndef _WIN32
TEST_F(CreateNewTest, RefusesALinkThatPointsNowhere) {
  const std::string link = dir / "dangling";
  // The link's target does not exist; the two Exists checks show that the link stayed and that
  // nothing appeared at its target.
  ASSERT_EQ(::symlink((dir / "nothing-here").c_str(), link.c_str()), 0);
  DiskFile f;
  EXPECT_FALSE(f.CreateNew(link.c_str(), nullptr));
  EXPECT_TRUE(Exists(link.c_str(), nullptr));
  EXPECT_FALSE(Exists((dir / "nothing-here").c_str(), nullptr));
}

TEST_F(CreateNewTest, PermissionBitsThroughTheOpenFileLessTheUmask) {
  // umask can only be read by setting it, so this call reads the mask while setting 022, and the
  // next call puts the old mask back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::string name = dir / "mode.bin";
  for (uint32_t mode : {0755u, 0640u, 0444u, 04711u}) {
    SCOPED_TRACE(mode);
    DiskFile f;
    ASSERT_TRUE(f.CreateAlways(name.c_str(), nullptr));
    ASSERT_TRUE(f.SetUnixMode(mode));
    f.Write("x", 1);  // the open file stays writable
    ASSERT_TRUE(f.Close());
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Only the low nine bits survive, less the umask: with a mask of 022, 04711 becomes 0711 and
    // 0755 stays 0755.
    EXPECT_EQ(st.st_mode & 07777, (mode & 0777) & ~mask);
    EXPECT_EQ(st.st_size, 1);
    // Restoring 0644 keeps the next CreateAlways from meeting a read-only file after the 0444
    // round.
    ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  }
  DiskFile closed;
  EXPECT_FALSE(closed.SetUnixMode(0644));
}
#endif

}  // namespace
}  // namespace vx
