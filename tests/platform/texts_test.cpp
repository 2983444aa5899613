// The string table and LoadText.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/hooks.h"
#include "platform/msgtable.h"

namespace vx {
namespace {

TEST(LoadTextTest, StringTable) {
  // Freeing the message table first makes LoadText answer with the built-in texts. Ids without a
  // text give an empty string, not null, as the STREQ checks and the dereference below require.
  FreeMessageTable();
  struct Case {
    int id;
    const char* text;
  } cases[] = {
      {100, "Select destination folder"},
      {101, "Extracting %s"},
      {103, "Unexpected end of archive"},
      {104, "The file \"%s\" header is corrupt"},
      {107, "Not enough memory"},
      {109, "Cannot open %s"},
      {112, "CRC failed in the encrypted file %s (wrong password ?)"},
      {116, "Write error in the file %s. Probably the disk is full"},
      {118, "File close error"},
      {121, "Extracting from %s"},
      {123, "Next volume"},
      {126, "Error"},
      {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
      {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
      {133, "All files"},
      {134, "%s is not started: it is neither a file of this installation nor a program on the system path"},
      {136, "No shortcut to %s: the temporary folder is removed after the installation"},
      {122, ""},
      {99, ""},
      {137, ""},
      {149, ""},
      {156, ""},
      {516, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(LoadText(c.id), c.text) << c.id;
  int present = 0;
  for (int id = 100; id <= 155; ++id)
    if (*LoadText(id)) ++present;
  // 100..136 is 37 ids; leaving out 122 gives 36; 150..155 adds 6, for 42 in all.
  EXPECT_EQ(present, 36 + 6);  // 100..136 without 122, and 150..155
}

TEST(LoadTextTest, RingOfEightBuffers) {
  // LoadText hands out eight buffers in turn. 125 takes one, the seven calls for 128 take the
  // other seven, and the ninth call, for 129, reuses the first buffer, so `first` now reads
  // "modified on".
  const char* first = LoadText(125);
  const char* seen[7];
  for (int i = 0; i < 7; ++i) {
    seen[i] = LoadText(128);
    EXPECT_NE(seen[i], first);
  }
  EXPECT_STREQ(first, "Close");  // still valid after seven more calls
  const char* ninth = LoadText(129);
  EXPECT_EQ(ninth, first);
  EXPECT_STREQ(first, "modified on");
}

TEST(LoadTextTest, DefaultHelpText) {
  std::string help;
  // The help text is the six texts 150..155, each preceded by a space. The mixed-case tags such as
  // </lI> are compared exactly as they are stored.
  for (int id = 150; id <= 155; ++id) {
    help += ' ';
    help += LoadText(id);
  }
  EXPECT_EQ(help,
            " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"
            " <li>Use <b>Browse</b> button to select the destination"
            " folder from the folders tree. It can be also entered"
            " manually.</lI><br><br>"
            " <lI>If the destination folder does not exist, it will be"
            " created automatically before extraction.</lI></ul>");
}

}  // namespace
}  // namespace vx
