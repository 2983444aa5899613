// The Windows module's front-end; see win_frontend.h.
#include "app/win32/win_frontend.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstring>

#include "app/app_state.h"
#include "app/start_dialog.h"
#include "app/win32/dialog_hook.h"
#include "app/win32/prompts.h"
#include "app/win32/win_ui.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/msgtable.h"
#include "platform/strings.h"
#include "resources/dialogs.h"
#include "resources/text_ids.h"

namespace vx::win {
namespace {

// Far beyond any text: selects the end of the information window.
constexpr WPARAM kEndOfText = 100000000;
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

Win32FrontEnd* Self(HWND window) {
  return reinterpret_cast<Win32FrontEnd*>(::GetWindowLongPtrA(window, DWLP_USER));
}

}  // namespace

// ---- the start dialog ----

bool Win32FrontEnd::RunStartDialog() {
  DecideRightToLeft(::FindResourceA(Ui().instance, "RTL", MAKEINTRESOURCEA(10)) != nullptr);  // RT_RCDATA
  INT_PTR result = ::DialogBoxParamA(Ui().instance, kStartDialog, nullptr, StartProc,
                                     reinterpret_cast<LPARAM>(this));
  dialog_ = nullptr;
  return result != -1;
}

INT_PTR CALLBACK Win32FrontEnd::StartProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(window, message, kStartDialog);
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(window, DWLP_USER, lParam);
    reinterpret_cast<Win32FrontEnd*>(lParam)->InitStartDialog(window);
    // The focus is on Install: Enter installs, and the information window
    // is not shown with all of its text selected, as the dialog manager
    // does to an edit control that receives the first focus.
    ::SetFocus(::GetDlgItem(window, IDOK));
    return FALSE;
  }
  Win32FrontEnd* self = Self(window);
  if (!self || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      self->Install();
      return TRUE;
    case IDCANCEL:
      StartDialogCancel();
      return TRUE;
    case VX_ID_BROWSE: {
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      char path[kNameSize];
      if (BrowseForFolder(window, LoadText(kMsgSelectFolder), path))
        ::SetDlgItemTextA(window, VX_ID_DESTINATION, path);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void Win32FrontEnd::InitStartDialog(HWND window) {
  dialog_ = window;
  const UiResources& ui = Ui();
  if (ui.appIcon) ::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ui.appIcon));
  if (ui.logoBitmap)
    ::SendDlgItemMessageA(window, VX_ID_LOGO, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(ui.logoBitmap));
  PutRichEdit();
  char current[kNameSize];
  if (!GetCurrentFolder(current, kNameSize)) current[0] = 0;
  ::SetDlgItemTextA(window, VX_ID_DESTINATION, current);
  EnableAutoComplete(::GetDlgItem(window, VX_ID_DESTINATION));

  // The script, the licence and, in silent mode 1, the whole installation
  // run here, before the dialog is first shown.
  inInstall_ = true;
  StartNext next = StartDialogInit();
  inInstall_ = false;
  if (next == StartNext::kAutoInstall) {
    // The dialog would first be shown when its modal loop goes idle, which
    // the posted Install comes before: show it now, so the work is seen.
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    ::PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
}

void Win32FrontEnd::PutRichEdit() {
  HWND edit = ::GetDlgItem(dialog_, VX_ID_INFO);
  RECT r;
  ::GetWindowRect(edit, &r);
  ::MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
  // Child, visible, border, vertical scroll bar, tab stop, read-only, auto
  // vertical scroll, multi-line.
  HWND rich = ::CreateWindowExA(0, "RichEdit", "", 0x50A10844, r.left, r.top, r.right - r.left + 1,
                                r.bottom - r.top + 1, dialog_, reinterpret_cast<HMENU>(VX_ID_INFO),
                                Ui().instance, nullptr);
  richEdit_ = rich != nullptr;
  if (!rich) {
    // The plain edit control stays: a log without colours, as long as needed.
    ::SendMessageA(edit, EM_SETLIMITTEXT, 0, 0);
    return;
  }
  ::SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  ::DestroyWindow(edit);
  ::SendMessageA(rich, WM_SETFONT, ::SendMessageA(dialog_, WM_GETFONT, 0, 0), FALSE);
  ::SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
}

HWND Win32FrontEnd::Info() const { return ::GetDlgItem(dialog_, VX_ID_INFO); }

void Win32FrontEnd::Install() {
  AppState& app = App();
  // Install stays on the stack while the work pumps messages: a second
  // Install (a posted command, a click that got through) must not start the
  // work again. In close mode Install only ends the dialog, which is safe.
  if (inInstall_ && !app.closeMode) return;
  if (!app.closeMode) {
    HWND info = Info();
    if (app.errorLines == 0) {
      ::SendMessageA(info, EM_SETSEL, 0, -1);
      ::SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    ::SetFocus(info);
  }
  const bool outermost = !inInstall_;
  inInstall_ = true;
  StartDialogInstall();
  if (outermost) inInstall_ = false;
}

void Win32FrontEnd::SetTitle(const char* title) {
  if (dialog_) ::SetWindowTextA(dialog_, title);
}

void Win32FrontEnd::SetDestination(const char* path) { ::SetDlgItemTextA(dialog_, VX_ID_DESTINATION, path); }

void Win32FrontEnd::AddDestinationChoice(const char* path) {
  ::SendDlgItemMessageA(dialog_, VX_ID_DESTINATION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void Win32FrontEnd::GetDestination(char* path, int size) {
  path[0] = 0;
  if (dialog_) ::GetDlgItemTextA(dialog_, VX_ID_DESTINATION, path, size);
}

void Win32FrontEnd::ShowInfoText(const char* text) {
  if (dialog_) startHost_.ShowText(Ui().instance, Info(), text);
}

void Win32FrontEnd::DisableDestination(bool browseToo) {
  ::EnableWindow(::GetDlgItem(dialog_, VX_ID_DESTINATION), FALSE);
  if (browseToo) ::EnableWindow(::GetDlgItem(dialog_, VX_ID_BROWSE), FALSE);
}

void Win32FrontEnd::StartLog() {
  if (!dialog_) return;
  startHost_.DestroyHostWindow();
  HWND info = Info();
  ::ShowWindow(info, SW_SHOW);
  ::SetWindowTextA(info, "");
}

void Win32FrontEnd::AppendLog(bool error, const char* text) {
  if (!dialog_) return;
  HWND info = Info();
  ::SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
  CHARFORMATA format;
  if (richEdit_) {
    std::memset(&format, 0, sizeof format);
    format.cbSize = sizeof format;
    ::SendMessageA(info, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    format.dwMask = CFM_BOLD;
    if (error) {
      format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
      format.crTextColor = kErrorColour;
      format.dwMask |= CFM_COLOR;
    }
    ::SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  ::SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  ::SendMessageA(info, EM_SETSEL, kEndOfText, kEndOfText);
  if (richEdit_ && error) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    ::SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  ::SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  ::SendMessageA(info, EM_SCROLLCARET, 0, 0);
}

void Win32FrontEnd::SetProgress(int percent) {
  ::SendDlgItemMessageA(dialog_, VX_ID_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void Win32FrontEnd::SetWorking(bool working) {
  if (working) {
    ::EnableWindow(::GetDlgItem(dialog_, VX_ID_BROWSE), FALSE);
    ::EnableWindow(::GetDlgItem(dialog_, VX_ID_DESTINATION), FALSE);
  }
  // After the work only Install comes back: the destination is used.
  ::EnableWindow(::GetDlgItem(dialog_, IDOK), working ? FALSE : TRUE);
}

void Win32FrontEnd::SetCloseMode() {
  ::SetDlgItemTextA(dialog_, IDOK, LoadText(kMsgClose));
  // Under /u nobody presses Close: the run ends with its exit code.
  if (App().unattended) EndStartDialog(1);
}

void Win32FrontEnd::EndStartDialog(int result) {
  if (dialog_) ::EndDialog(dialog_, result);
}

void Win32FrontEnd::ShowForClose() {
  if (!dialog_ || App().unattended) return;
  // A fatal error may strike while the work has Install disabled: Close
  // must be pressable.
  ::EnableWindow(::GetDlgItem(dialog_, IDOK), TRUE);
  ::ShowWindow(dialog_, SW_SHOWNORMAL);
  hiddenForWait_ = false;
}

void Win32FrontEnd::WaitForEvent() {
  AppState& app = App();
  MSG message;
  // Without a dialog, under /u, or once the queue has ended, nobody can
  // press Close.
  if (!dialog_ || app.unattended || ::GetMessageA(&message, nullptr, 0, 0) <= 0) {
    app.runState = 2;
    return;
  }
  if (!::IsDialogMessageA(dialog_, &message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

bool Win32FrontEnd::CanAsk() const { return !App().unattended; }

bool Win32FrontEnd::DestinationChosen() const { return !App().unattended; }

void Win32FrontEnd::HideWhileWaiting(bool hide) {
  if (hide) {
    if (dialog_ && ::IsWindowVisible(dialog_)) {
      ::ShowWindow(dialog_, SW_HIDE);
      hiddenForWait_ = true;
    }
  } else if (hiddenForWait_) {
    ::ShowWindow(dialog_, SW_SHOWNORMAL);
    hiddenForWait_ = false;
  }
}

void Win32FrontEnd::PumpOneEvent() {
  MSG message;
  if (!::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
  if (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

// ---- the licence dialog ----

void Win32FrontEnd::SetLicenseTitle(const char* title) { CopyString(licenseTitle_, title, kNameSize); }

bool Win32FrontEnd::ShowLicense(const char* text) {
  if (App().unattended) return true;  // the silent answer, as /s takes it
  licenseText_ = text;
  INT_PTR result = ::DialogBoxParamA(Ui().instance, kLicenseDialog, dialog_, LicenseProc,
                                     reinterpret_cast<LPARAM>(this));
  licenseText_ = nullptr;
  // Only Accept accepts: a licence dialog that could not be shown (-1) was
  // never read.
  return result == 1;
}

INT_PTR CALLBACK Win32FrontEnd::LicenseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(window, message, kLicenseDialog);
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrA(window, DWLP_USER, lParam);
    Win32FrontEnd* self = reinterpret_cast<Win32FrontEnd*>(lParam);
    if (HBITMAP logo = Ui().logoBitmap)
      ::SendDlgItemMessageA(window, VX_ID_LICENSE_LOGO, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
    if (self->licenseTitle_[0]) ::SetWindowTextA(window, self->licenseTitle_);
    HWND text = ::GetDlgItem(window, VX_ID_LICENSE_TEXT);
    self->licenseHost_.ShowText(Ui().instance, text, self->licenseText_);
    // The keyboard scrolls the text; focused here rather than by the dialog
    // manager, which would select all of it. A text shown by the browser
    // keeps the focus the browser took (the placeholder is hidden then).
    if (::GetWindowLongPtrA(text, GWL_STYLE) & WS_VISIBLE) ::SetFocus(text);
    return FALSE;
  }
  if (message == WM_DESTROY) {
    if (Win32FrontEnd* self = Self(window)) self->licenseHost_.DestroyHostWindow();
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
    ::EndDialog(window, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

// ---- message boxes and prompts ----

// Under /u no window waits for a person: a question takes its default
// (the silent) answer, an error is only recorded in the exit code, and a
// prompt gives up, except the replace question, which keeps the file.

bool Win32FrontEnd::AskYesNo(const char* question, const char* caption) {
  if (App().unattended) return true;
  return ShowMessageBox(dialog_, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32FrontEnd::ShowError(const char* text, const char* caption) {
  if (App().unattended) return;
  ShowMessageBox(dialog_, text, caption, MB_ICONEXCLAMATION);
}

bool Win32FrontEnd::RetryDialog(const char* message) {
  if (App().unattended) return false;
  return ShowMessageBox(dialog_, message, LoadText(kMsgErrorCaption), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

bool Win32FrontEnd::PasswordDialog(const char* name, char* password, int size) {
  if (App().unattended) {
    SetExitCode(kExitFatal);  // a password comes from TUK_PASSWORD, or none
    return false;
  }
  return PasswordPrompt(dialog_, name, password, size);
}

int Win32FrontEnd::NextVolumeDialog(char* volumeName) {
  return App().unattended ? 0 : VolumePrompt(dialog_, volumeName);
}

ReplaceAnswer Win32FrontEnd::ReplaceDialog(const char* name, uint64_t newSize, uint32_t newDosTime) {
  if (App().unattended) return kReplaceNo;
  return ReplacePrompt(dialog_, name, newSize, newDosTime);
}

bool Win32FrontEnd::RenameDialog(char* name) { return !App().unattended && RenamePrompt(dialog_, name); }

}  // namespace vx::win
