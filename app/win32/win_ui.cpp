// The Windows module's interface resources and shared dialog helpers; see
// win_ui.h.
#include "app/win32/win_ui.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx::win {

UiResources& Ui() {
  static UiResources ui;
  return ui;
}

void LoadUiComponents() {
  UiResources& ui = Ui();
  ui.instance = ::GetModuleHandleA(nullptr);
  ui.appIcon = ::LoadIconA(ui.instance, MAKEINTRESOURCEA(kIconId));
  ui.logoBitmap = ::LoadBitmapA(ui.instance, MAKEINTRESOURCEA(kLogoId));
  ui.richEdit1 = ::LoadLibraryA("riched32.dll");
  ui.richEdit2 = ::LoadLibraryA("riched20.dll");
  ::InitCommonControls();
  // The extended initialisation exists from comctl32 4.70 on: looked up, so
  // that an older library still starts the module.
  if (HMODULE comctl = ::LoadLibraryA("COMCTL32.DLL")) {
    using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    if (auto init = reinterpret_cast<InitEx>(
            reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControlsEx")))) {
      INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
      init(&controls);
    }
    ::FreeLibrary(comctl);
  }
  // The folder picker's new style, file-name completion, shortcuts and the
  // formatted-text host all want a single-threaded apartment on this thread.
  ui.oleReady = SUCCEEDED(::OleInitialize(nullptr));
  if (FAILED(::SHGetMalloc(&ui.shellMalloc))) ui.shellMalloc = nullptr;
}

void ReleaseUiComponents() {
  UiResources& ui = Ui();
  if (ui.richEdit1) ::FreeLibrary(ui.richEdit1);
  if (ui.richEdit2) ::FreeLibrary(ui.richEdit2);
  if (ui.shellMalloc) ui.shellMalloc->Release();
  if (ui.logoBitmap) ::DeleteObject(ui.logoBitmap);
  if (ui.oleReady) ::OleUninitialize();
  ui = UiResources();
}

void EnableAutoComplete(HWND window) {
  if (NtMajorVersion() < 5) return;
  using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
  static bool lookedUp = false;
  static AutoComplete autoComplete = nullptr;
  if (!lookedUp) {
    lookedUp = true;
    if (HMODULE shlwapi = ::GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoComplete>(
          reinterpret_cast<void*>(::GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (!autoComplete) return;
  char className[80];
  if (!::GetClassNameA(window, className, sizeof className)) className[0] = 0;
  if (::lstrcmpiA(className, "EDIT") != 0) window = ::FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window) autoComplete(window, 0x10);  // SHACF_FILESYS_ONLY
}

bool BrowseForFolder(HWND owner, const char* title, char* output) {
  IMalloc* allocator = nullptr;
  if (FAILED(::SHGetMalloc(&allocator))) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bool chosen = false;
  if (LPITEMIDLIST list = ::SHBrowseForFolderA(&info)) {
    // The shell writes at most MAX_PATH bytes, well inside the output.
    chosen = ::SHGetPathFromIDListA(list, output) != FALSE;
    allocator->Free(list);
  }
  allocator->Release();
  return chosen;
}

bool BrowseForFile(HWND owner, char* path, const char* title, const char* pattern) {
  // Pairs of description and pattern, each terminated, and a final NUL.
  char filter[2 * kNameSize + kTextSize + 8];
  size_t used = 0;
  auto add = [&](const char* text) {
    size_t n = std::strlen(text);
    if (used + n + 2 > sizeof filter) return;
    std::memcpy(filter + used, text, n + 1);
    used += n + 1;
  };
  if (pattern && *pattern) {
    add(pattern);
    add(pattern);
  }
  add(LoadText(kMsgAllFiles));
  add("*");
  filter[used] = 0;

  char currentFolder[kNameSize];
  OPENFILENAMEA dialog = {};
  // The structure without the later extension fields: the size every system
  // from the oldest on accepts, whatever the pointer width.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = owner;
  dialog.hInstance = Ui().instance;
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = path;
  dialog.nMaxFile = kNameSize;
  dialog.lpstrTitle = title;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (NamePart(path) == path && GetCurrentFolder(currentFolder, kNameSize))
    dialog.lpstrInitialDir = currentFolder;
  if (::GetOpenFileNameA(&dialog)) return true;
  if (::CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  path[0] = 0;  // a name the picker refuses: start again without it
  return ::GetOpenFileNameA(&dialog) != FALSE;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  if (Messages().rtl) style |= MB_RTLREADING | MB_RIGHT;
  return ::MessageBoxA(owner, text, caption, style);
}

}  // namespace vx::win
