// The message table on the dialog side: every dialog procedure of the module
// calls DialogHook first, with every message and its resource name. It
// mirrors the dialog for right-to-left languages (at WM_SETFONT, before the
// controls exist) and translates and scales it (at WM_INITDIALOG, before the
// procedure's own code fills in names and values).
#pragma once
#include <windows.h>

namespace vx::win {

void DialogHook(HWND window, UINT message, const char* dialogName);

// Translates the caption (unless skipCaption) and the texts of the children
// with the dialog's name as context, and applies the dialog's size record.
void LocalizeDialog(const char* dialogName, HWND window, bool skipCaption);

}  // namespace vx::win
