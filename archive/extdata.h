// Extended data of an extracted entry: "ACL" security descriptors and "STM"
// alternate streams, in the service blocks that follow the entry.
#pragma once
#include "archive/reader.h"
#include "archive/settings.h"

namespace vx {

void ApplyServiceBlock(ExtractSettings& settings, ArchiveReader& reader, const char* name,
                       const wchar* wideName);

}  // namespace vx
