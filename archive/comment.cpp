#include "archive/comment.h"

#include <cstring>

#include "platform/diskfile.h"
#include "platform/strings.h"

namespace vx {

bool FetchComment(ArchiveReader& reader, GrowArray<uint8_t>& text) {
  if (!reader.hasComment) return false;
  // A comment inside the main block (old style) is not unpacked: there is
  // no comment, and nothing to say. The bytes after the main block's first
  // 13 are not read as a block either: whatever they hold (the reader skips
  // them) would only be reported as damage, or ask for a header password.
  if (reader.mainHeader.flags & kMainOldComment) return text.Count() > 0;
  PositionGuard guard(reader.file);
  reader.file.Seek(int64_t(reader.markerOffset) + kMarkerSize + reader.mainHeader.headLength, kFileBegin);
  return reader.SearchService("CMT") != 0 && ReadComment(reader, text) != 0;
}

size_t ReadComment(ArchiveReader& reader, GrowArray<uint8_t>& text) {
  const bool wide = (reader.serviceEntry.SubFlags() & kCommentWide) != 0;
  if (!ReadServiceData(reader, &text, nullptr)) return 0;
  if (!wide) return text.Count();

  const size_t n = text.Count() / 2;
  GrowArray<wchar> units(n + 1);
  LeBytesToWide(text.Data(), units.Data(), static_cast<int>(n));
  units[n] = 0;
  text.Resize(n * 4 + 1);
  if (!WideToAnsi(units.Data(), reinterpret_cast<char*>(text.Data()), static_cast<int>(n * 4 + 1)))
    text[0] = 0;
  text[n * 4] = 0;
  const size_t length = std::strlen(reinterpret_cast<char*>(text.Data()));
  text.Resize(length);
  return length;
}

}  // namespace vx
