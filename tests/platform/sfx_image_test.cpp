// Where the archive and the message block of a file are found: the marker at
// the start or anywhere in the search window after offset 7, never at 1..6
// nor past the window; a message block only in front of the archive.
#include "platform/sfx_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diskfile.h"
#include "tests/platform/temp_dir.h"

namespace vx {
namespace {

using test::TempDir;

std::string Revealed(const auto& hidden) {
  std::string out(hidden.size(), '\0');
  image::Reveal(hidden, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

image::ImageLayout Locate(const std::string& bytes) {
  TempDir dir;
  const std::string name = dir / "image.bin";
  EXPECT_TRUE(test::WriteWholeFile(name, bytes));
  DiskFile file;
  EXPECT_TRUE(file.OpenExisting(name.c_str(), nullptr));
  std::vector<uint8_t> window(image::kSearchWindow);
  image::ImageLayout layout;
  EXPECT_TRUE(image::LocateInImage(file, window.data(), layout));
  return layout;
}

TEST(ImageLayout, ArchiveMarkerWhereTheReaderLooks) {
  const std::string marker = Revealed(image::kArchiveMarker);
  struct Case {
    int64_t at;
    int64_t found;
  } cases[] = {
      {0, 0},
      {1, -1},
      {6, -1},
      {7, 7},
      {4096, 4096},
      {image::kLargestArchiveOffset, image::kLargestArchiveOffset},
      {image::kLargestArchiveOffset + 1, -1},
  };
  for (const Case& c : cases) {
    std::string bytes(size_t(c.at), 'x');
    bytes += marker + std::string(64, 'y');
    EXPECT_EQ(Locate(bytes).archiveOffset, c.found) << c.at;
  }
  // The first of two markers is the archive's.
  EXPECT_EQ(Locate(std::string(100, 'x') + marker + std::string(50, 'x') + marker).archiveOffset, 100);
}

TEST(ImageLayout, MessageBlockOnlyInFrontOfTheArchive) {
  const std::string marker = Revealed(image::kArchiveMarker);
  const std::string line = Revealed(image::kMessageMarkerLine) + "\r\nkey=\"text\"\r\n";
  image::ImageLayout layout = Locate(std::string(300, 'm') + line + marker);
  EXPECT_EQ(layout.messageOffset, 300);
  EXPECT_EQ(layout.archiveOffset, int64_t(300 + line.size()));
  layout = Locate(std::string(300, 'm') + marker + line);
  EXPECT_EQ(layout.messageOffset, -1);
  EXPECT_EQ(layout.archiveOffset, 300);
  // A message block without an archive behind it is still found (the module
  // of a broken installer keeps its translations).
  EXPECT_EQ(Locate(std::string(10, 'm') + line).messageOffset, 10);
  // The line the writer puts down holds what the module looks for.
  EXPECT_EQ(Revealed(image::kMessageMarkerLine).rfind(Revealed(image::kMessageMarker), 0), 0u);
}

}  // namespace
}  // namespace vx
