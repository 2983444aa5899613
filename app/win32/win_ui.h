// The Windows module's user-interface resources and the helpers its dialogs
// share: the module instance, the icon and logo, the interface libraries,
// the shell allocator, and the small Win32 wrappers used by several dialogs.
#pragma once
#include <windows.h>
#include <objbase.h>

namespace vx::win {

struct UiResources {
  HINSTANCE instance = nullptr;
  HICON appIcon = nullptr;      // icon 100, or null
  HBITMAP logoBitmap = nullptr;  // bitmap 101, or null
  HMODULE richEdit1 = nullptr;  // riched32.dll ("RichEdit")
  HMODULE richEdit2 = nullptr;  // riched20.dll
  IMalloc* shellMalloc = nullptr;
  bool oleReady = false;
};

// The one process-wide instance.
UiResources& Ui();

// Instance, icon, logo, rich edit libraries, common controls, OLE and the
// shell allocator; each may be missing, which only skips its use.
void LoadUiComponents();
void ReleaseUiComponents();

// Dialog resource ids of the icon and the logo.
constexpr int kIconId = 100;
constexpr int kLogoId = 101;

// SHAutoComplete for file names on an edit field (or the edit field of a
// combo box), looked up at run time in the already loaded shlwapi.dll.
void EnableAutoComplete(HWND window);

// The folder picker of the start dialog; output holds kNameSize bytes.
bool BrowseForFolder(HWND owner, const char* title, char* output);

// The file picker of the next-volume prompt: path is kNameSize bytes, pattern
// may be null.
bool BrowseForFile(HWND owner, char* path, const char* title, const char* pattern);

// MessageBoxA with the right-to-left flags when the message table asks for
// that layout.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);

}  // namespace vx::win
