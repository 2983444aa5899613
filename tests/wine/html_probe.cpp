// The browser host's probe: a dialog whose placeholder (101) gets the text
// of the file named on the command line through a BrowserHost, as the start
// and licence dialogs do. The driver reads what the placeholder shows and
// whether the host window stayed; the title tells how long ShowText took and
// how much processor time it used. Close ends the program with 0.
#include <windows.h>

#include <cstdint>
#include <string>

#include "htmlview/win32/browser_host.h"

namespace {

vx::BrowserHost host;
std::string text;

// Processor time of this process so far (user and kernel).
uint64_t CpuMs() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return (value(kernel) + value(user)) / 10000;
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    const DWORD start = GetTickCount();
    const uint64_t cpuBefore = CpuMs();
    host.ShowText(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE)),
                  GetDlgItem(dialog, 101), text.c_str());
    char title[128];
    wsprintfA(title, "Browser host probe: %lu ms, %lu ms CPU", static_cast<unsigned long>(GetTickCount() - start),
              static_cast<unsigned long>(CpuMs() - cpuBefore));
    SetWindowTextA(dialog, title);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == 1 || LOWORD(wParam) == 2)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  HANDLE file = CreateFileA(commandLine, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return static_cast<int>(DialogBoxParamA(instance, "HTMLPROBEDLG", nullptr, Procedure, 0));
}
