// The prompts of the work as modal dialogs owned by the start dialog: the
// password, the next volume, the replace question and the new name.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/sfx_frontend.h"

namespace vx::win {

// GETPASSWORD1 for name: true on OK, the text in password (size bytes).
bool PasswordPrompt(HWND owner, const char* name, char* password, int size);
// ASKNEXTVOL: 1 on OK (volumeName, kNameSize bytes, edited), 0 otherwise.
int VolumePrompt(HWND owner, char* volumeName);
// REPLACEFILEDLG for an existing name; kReplaceFailed when it cannot open.
ReplaceAnswer ReplacePrompt(HWND owner, const char* name, uint64_t newSize, uint32_t newDosTime);
// RENAMEDLG: the new name (at most 79 characters) into name; false on Cancel.
bool RenamePrompt(HWND owner, char* name);

// A file size with the user's thousands separator ("1,234,567"); out holds
// at least kNumberSize bytes.
constexpr int kNumberSize = 32;
void FormatNumber(uint64_t value, char* out);

}  // namespace vx::win
