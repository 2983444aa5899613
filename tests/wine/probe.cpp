// The probe program of the driver's own test. Its dialog takes a file name,
// typed or chosen with Browse (the system's file-open dialog);
// Run writes a normal and a bold red line into a rich edit log, moves the
// progress bar and asks (an owned message box) whether to write the file;
// Yes writes the file, a registry value and a desktop shortcut. The dialog
// then stays until Close (exit code 3 after Yes, 4 after No); Cancel ends
// it with 255.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shlobj.h>

#include <string>

namespace {

bool ran = false, wrote = false;

void Append(HWND dialog, const std::string& text, bool error) {
  HWND log = GetDlgItem(dialog, 103);
  SendMessageA(log, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  SendMessageA(log, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD | (error ? CFM_COLOR : 0);
  format.dwEffects = error ? CFE_BOLD : 0;
  format.crTextColor = 0xA0;
  SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(log, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>((text + "\r\n").c_str()));
}

void WriteEverything(const std::string& file) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, "probe", 5, &written, nullptr);
  CloseHandle(h);
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexlor SFX Tests", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, "probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>(file.size() + 1));
    RegCloseKey(key);
  }
  char self[MAX_PATH], desktop[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
  IShellLinkA* link = nullptr;
  CoInitialize(nullptr);
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(self);
    link->SetArguments("/again");
    link->SetDescription("Probe");
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      wchar_t name[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, (std::string(desktop) + "\\Probe.lnk").c_str(), -1, name,
                          MAX_PATH);
      persist->Save(name, TRUE);
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The log becomes a rich edit control where the library is there.
    HWND plain = GetDlgItem(dialog, 103);
    RECT r;
    GetWindowRect(plain, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    HWND rich = CreateWindowExA(0, "RichEdit", "", 0x50A10844, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, dialog, reinterpret_cast<HMENU>(103), nullptr,
                                nullptr);
    if (rich) {
      DestroyWindow(plain);
      SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == 101 && HIWORD(wParam) == EN_CHANGE) {
    EnableWindow(GetDlgItem(dialog, 1), GetWindowTextLengthA(GetDlgItem(dialog, 101)) > 0);
  } else if (id == 102) {
    char file[MAX_PATH] = "";
    OPENFILENAMEA open{};
    open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    open.hwndOwner = dialog;
    open.lpstrFilter = "All files\0*\0";
    open.lpstrFile = file;
    open.nMaxFile = MAX_PATH;
    open.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (GetOpenFileNameA(&open)) SetDlgItemTextA(dialog, 101, file);
  } else if (id == 1 && ran) {
    EndDialog(dialog, wrote ? 3 : 4);
  } else if (id == 1) {
    char file[MAX_PATH];
    GetDlgItemTextA(dialog, 101, file, MAX_PATH);
    Append(dialog, std::string("Working on ") + file, false);
    Append(dialog, std::string("Trouble with ") + file, true);
    SendDlgItemMessageA(dialog, 104, PBM_SETPOS, 60, 0);
    wrote = MessageBoxA(dialog, (std::string("Write ") + file + "?").c_str(), "Probe",
                        MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (wrote) WriteEverything(file);
    ran = true;
    SetDlgItemTextA(dialog, 1, "Close");
  } else if (id == 2) {
    EndDialog(dialog, 255);
  }
  return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LoadLibraryA("riched32.dll");
  InitCommonControls();
  return static_cast<int>(DialogBoxParamA(instance, "PROBEDLG", nullptr, Procedure, 0));
}
