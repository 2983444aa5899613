// The archive comment: the payload of the "CMT" service block as 8-bit text.
#pragma once
#include <cstdint>

#include "archive/reader.h"

namespace vx {

// True when a non-empty comment was read into `text` (passed empty).
bool FetchComment(ArchiveReader& reader, GrowArray<uint8_t>& text);
// Reads the current "CMT" block's payload into `text`; the length, 0 on failure.
size_t ReadComment(ArchiveReader& reader, GrowArray<uint8_t>& text);

}  // namespace vx
