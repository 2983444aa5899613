// tuksfx.exe: the Windows self-extracting installer module. The archive
// appended to this program is extracted by the installer logic shared with
// the console module; here are its dialogs and its Windows actions.
#include <windows.h>

#include "app/start_dialog.h"
#include "app/win32/win_frontend.h"
#include "app/win32/win_system.h"
#include "app/win32/win_ui.h"
#include "platform/errors.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  vx::win::LoadUiComponents();
  static vx::win::Win32FrontEnd frontEnd;
  static vx::win::Win32System system;
  int code = vx::AppMain(::GetCommandLineA(), frontEnd, system);
  vx::win::ReleaseUiComponents();
  vx::ExitProcessNow(code);
}
