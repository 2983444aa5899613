// The system's reason for a failed open or create; see error_reason.h.
#include "platform/error_reason.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/base.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {

bool AddSystemReason(char* line, size_t size, uint32_t error) {
  for (int id : {kMsgCannotCreateFolder, kMsgCannotCreate, kMsgCannotOpen}) {
    const char* format = LoadText(id);
    const char* hole = std::strstr(format, "%s");
    if (!hole || hole[2] != 0) continue;  // the name must end the text
    const size_t prefix = static_cast<size_t>(hole - format);
    if (std::strncmp(line, format, prefix) != 0 || !line[prefix]) continue;
    // A link that was not made is named with its text ("NAME -> TEXT"),
    // which is no part of the path.
    char name[kNameSize], text[kNameSize] = {}, full[kNameSize], reason[256] = {};
    CopyString(name, line + prefix, kNameSize);
    if (char* arrow = std::strstr(name, " -> ")) {
      CopyString(text, arrow, kNameSize);
      *arrow = 0;
    }
    FullPathOf(name, full);
    if (error) sys::ErrorText(error, reason, sizeof reason);
    std::snprintf(line + prefix, size - prefix, reason[0] ? "%s%s: %s" : "%s%s%s", full, text, reason);
    return true;
  }
  return false;
}

}  // namespace vx
