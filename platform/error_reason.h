// The system's reason added to the lines that say a file or folder could not
// be opened or created ("Cannot open %s", "Cannot create %s", "Cannot create
// folder %s"): the name becomes a full path and ": REASON" follows, as in
// "Cannot create /opt/app/bin: Permission denied". Used by the console
// programs, whose users see no dialog that could tell more.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

// Rewrites `line` (size bytes) when it is one of those messages (in the
// current translation) and error is not 0; false when it is none of them.
bool AddSystemReason(char* line, size_t size, uint32_t error);

}  // namespace vx
