// Finding the archive and the message block in the start of a file.
#include "platform/sfx_image.h"

#include <cstring>

#include "platform/diskfile.h"

namespace vx::image {

namespace {

// Fills buffer from the file's position; the bytes read.
int64_t ReadUpTo(DiskFile& file, uint8_t* buffer, int64_t size) {
  int64_t got = 0;
  while (got < size) {
    const int64_t want = size - got < 0x10000 ? size - got : 0x10000;
    const int n = file.Read(buffer + got, static_cast<int>(want));
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool LocateInImage(DiskFile& file, uint8_t* window, ImageLayout& layout) {
  layout = ImageLayout();
  if (!file.SeekQuiet(0, kFileBegin)) return false;
  int64_t got = ReadUpTo(file, window, kArchiveMarkerSize);
  if (got < kArchiveMarkerSize) return got > 0;
  if (IsArchiveMarker(window)) {
    layout.archiveOffset = 0;
    return true;
  }
  got += ReadUpTo(file, window + got, int64_t(kSearchWindow) - got);

  // Both markers begin with a byte that a quick test can pass over.
  const uint8_t mask = hiddenMask;
  const uint8_t archiveFirst = static_cast<uint8_t>(kArchiveMarker.masked[0] ^ mask);
  const uint8_t messageFirst = static_cast<uint8_t>(kMessageMarker.masked[0] ^ mask);
  for (int64_t i = 0; i + kArchiveMarkerSize <= got; ++i) {
    const uint8_t c = window[i];
    if (c == archiveFirst && i >= kMarkerSearchStart && IsArchiveMarker(window + i)) {
      layout.archiveOffset = i;
      break;
    }
    if (c == messageFirst && layout.messageOffset < 0 && i + int64_t(kMessageMarker.size()) <= got &&
        Matches(window + i, kMessageMarker))
      layout.messageOffset = i;
  }
  return true;
}

}  // namespace vx::image
