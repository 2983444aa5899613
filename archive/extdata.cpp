// Security descriptors and alternate streams exist only on the Windows file
// system. The blocks are recognised here; restoring them needs the Windows
// backend's security and stream calls, which are not wired yet, so for now
// they are passed over on every system (as the POSIX build always will).
#include "archive/extdata.h"

#include <cstring>

namespace vx {

void ApplyServiceBlock(ExtractSettings& settings, ArchiveReader& reader, const char* name,
                       const wchar* wideName) {
  const char* service = reader.serviceEntry.name;
  if (std::strcmp(service, "ACL") == 0 && !settings.restoreSecurity) return;
  if (std::strcmp(service, "ACL") != 0 && std::strcmp(service, "STM") != 0) return;
  // Not restored on this build (see the top of this file).
}

}  // namespace vx
