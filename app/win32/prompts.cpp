// The prompts of the work; see prompts.h.
#include "app/win32/prompts.h"

#include <shellapi.h>

#include <cstring>

#include "app/win32/dialog_hook.h"
#include "app/win32/win_ui.h"
#include "platform/errors.h"
#include "platform/hooks.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "resources/dialogs.h"
#include "resources/text_ids.h"

namespace vx::win {
namespace {

// The dialog's parameter, remembered for its later messages.
template <typename T>
T* Context(HWND window) {
  // Gives back the pointer that Remember stored at WM_INITDIALOG. The procedures read it only on
  // WM_COMMAND, which comes after that.
  return reinterpret_cast<T*>(::GetWindowLongPtrA(window, DWLP_USER));
}

void Remember(HWND window, LPARAM parameter) { ::SetWindowLongPtrA(window, DWLP_USER, parameter); }

// Runs the dialog modally and returns the value its procedure passed to EndDialog, or -1 when the
// dialog cannot be created. The parameter arrives as lParam of WM_INITDIALOG, so it must outlive
// the call.
INT_PTR Run(const char* dialogName, HWND owner, DLGPROC procedure, void* parameter) {
  return ::DialogBoxParamA(Ui().instance, dialogName, owner, procedure,
                           reinterpret_cast<LPARAM>(parameter));
}

// ---- GETPASSWORD1 ----

struct PasswordContext {
  // Points into PasswordPrompt's stack frame. The caller's buffer gets at most size bytes.
  const char* name;
  char* password;
  int size;
};

INT_PTR CALLBACK PasswordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Comes before the procedure's own work, so the dialog is translated and scaled before the file
  // name is put in. That name is never translated.
  DialogHook(window, message, kPasswordDialog);
  if (message == WM_INITDIALOG) {
    Remember(window, lParam);
    ::SetDlgItemTextA(window, VX_ID_PASSWORD_NAME, reinterpret_cast<PasswordContext*>(lParam)->name);
    ::SendDlgItemMessageA(window, VX_ID_PASSWORD, EM_LIMITTEXT, kPasswordSize - 1, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    PasswordContext* context = Context<PasswordContext>(window);
    // The typed text stays on the stack only until it is copied into the caller's buffer, bounded
    // by size. Then it is wiped.
    char typed[kPasswordSize];
    ::GetDlgItemTextA(window, VX_ID_PASSWORD, typed, sizeof typed);
    CopyString(context->password, typed, static_cast<size_t>(context->size));
    SecureWipe(typed, sizeof typed);
    ::SetDlgItemTextA(window, VX_ID_PASSWORD, "");  // no copy left in the control
    ::EndDialog(window, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    ::EndDialog(window, 0);
    return TRUE;
  }
  return FALSE;
}

// ---- ASKNEXTVOL ----

INT_PTR CALLBACK VolumeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(window, message, kVolumeDialog);
  if (message == WM_INITDIALOG) {
    Remember(window, lParam);
    ::SetDlgItemTextA(window, VX_ID_VOLUME_NAME, reinterpret_cast<char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // The caller's kNameSize buffer: OK reads the edit field straight into it.
  char* volumeName = Context<char>(window);
  switch (LOWORD(wParam)) {
    case IDOK:
      ::GetDlgItemTextA(window, VX_ID_VOLUME_NAME, volumeName, kNameSize);
      ::EndDialog(window, 1);
      return TRUE;
    case IDCANCEL:
      ::EndDialog(window, 0);
      return TRUE;
    case VX_ID_VOLUME_BROWSE:
      // Browsing starts from the name part of the current volume name. A chosen file is written
      // into the shared buffer and then shown in the field, so OK reads it back.
      if (BrowseForFile(window, volumeName, LoadText(kMsgNextVolume), NamePart(volumeName)))
        ::SetDlgItemTextA(window, VX_ID_VOLUME_NAME, volumeName);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- REPLACEFILEDLG ----

struct ReplaceContext {
  const char* name;
  uint64_t newSize;
  uint32_t newDosTime;
};

// "modified on <date> <time>" in the user's formats.
void ShowTime(HWND window, int control, const SYSTEMTIME& time) {
  char date[64], clock[64], line[kNameSize];
  // A format that fails leaves its part empty, and the line still shows the label.
  if (!::GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 50)) clock[0] = 0;
  if (!::GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, 50)) date[0] = 0;
  FormatText(line, "%s %s %s", LoadText(kMsgModifiedOn), date, clock);
  ::SetDlgItemTextA(window, control, line);
}

void ShowSize(HWND window, int control, uint64_t size) {
  char number[kNumberSize], line[kNameSize];
  FormatNumber(size, number);
  FormatText(line, "%s %s", number, LoadText(kMsgBytes));
  ::SetDlgItemTextA(window, control, line);
}

// Fills the existing file's side from the disk and the incoming entry's side from the context. The
// new side reuses the existing file's icon.
void InitReplace(HWND window, const ReplaceContext& context) {
  char name[kNameSize];
  ToBackslashes(context.name, name, kNameSize);
  ::SetDlgItemTextA(window, VX_ID_REPLACE_NAME, name);

  SHFILEINFOA info = {};
  ::SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  if (info.hIcon) ::SendDlgItemMessageA(window, VX_ID_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(name, &found);
  // Returning here also leaves the new entry's icon, time and size unset.
  if (search == INVALID_HANDLE_VALUE) return;  // the other fields stay empty
  ::FindClose(search);
  FILETIME local;
  SYSTEMTIME time;
  // The last-write time is kept in UTC and is made local before it is shown. The archive stamp
  // below is not converted.
  if (::FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && ::FileTimeToSystemTime(&local, &time))
    ShowTime(window, VX_ID_OLD_TIME, time);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Whole sizes: a file of 4 GB or more shows its real size.
  if (!folder) ShowSize(window, VX_ID_OLD_SIZE, (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow);
  if (info.hIcon) ::SendDlgItemMessageA(window, VX_ID_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  // The archive keeps local time: no conversion.
  FILETIME stamp;
  // The DOS stamp packs the date in its high word and the time in its low word.
  if (::DosDateTimeToFileTime(HIWORD(context.newDosTime), LOWORD(context.newDosTime), &stamp) &&
      ::FileTimeToSystemTime(&stamp, &time))
    ShowTime(window, VX_ID_NEW_TIME, time);
  // A new entry over a folder shows a size only when that size is non-zero. Over a file, the size
  // is always shown, even 0.
  if (!folder || context.newSize != 0) ShowSize(window, VX_ID_NEW_SIZE, context.newSize);
}

// IDCANCEL, from Escape or the close box, counts as Cancel. Any other control maps to
// kReplaceFailed, so ReplaceProc leaves the message unhandled and the dialog stays open.
ReplaceAnswer AnswerOfControl(int id) {
  switch (id) {
    case VX_ID_YES: return kReplaceYes;
    case VX_ID_NO: return kReplaceNo;
    case VX_ID_YES_ALL: return kReplaceYesToAll;
    case VX_ID_RENAME: return kReplaceRename;
    case VX_ID_REPLACE_CANCEL: case IDCANCEL: return kReplaceCancel;
    case VX_ID_NO_ALL: return kReplaceNoToAll;
    default: return kReplaceFailed;
  }
}

INT_PTR CALLBACK ReplaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(window, message, kReplaceDialog);
  if (message == WM_INITDIALOG) {
    InitReplace(window, *reinterpret_cast<ReplaceContext*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  ReplaceAnswer answer = AnswerOfControl(LOWORD(wParam));
  if (answer == kReplaceFailed) return FALSE;
  // Both icon controls show the one icon from SHGetFileInfoA, so it is destroyed once, through the
  // old one, before the dialog ends.
  HICON icon = reinterpret_cast<HICON>(::SendDlgItemMessageA(window, VX_ID_OLD_ICON, STM_GETICON, 0, 0));
  if (icon) ::DestroyIcon(icon);
  ::EndDialog(window, answer);
  return TRUE;
}

// ---- RENAMEDLG ----

INT_PTR CALLBACK RenameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(window, message, kRenameDialog);
  if (message == WM_INITDIALOG) {
    Remember(window, lParam);
    const char* name = reinterpret_cast<const char*>(lParam);
    ::SetDlgItemTextA(window, VX_ID_OLD_NAME, name);
    ::SetDlgItemTextA(window, VX_ID_NEW_NAME, name);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    ::SendDlgItemMessageA(window, VX_ID_NEW_NAME, WM_GETTEXT, 80, reinterpret_cast<LPARAM>(Context<char>(window)));
    ::EndDialog(window, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    ::EndDialog(window, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool PasswordPrompt(HWND owner, const char* name, char* password, int size) {
  PasswordContext context{name, password, size};
  // Only IDOK ends with 1. Cancel (0) and a dialog that cannot be created (-1) both give false.
  return Run(kPasswordDialog, owner, PasswordProc, &context) == 1;
}

int VolumePrompt(HWND owner, char* volumeName) {
  return Run(kVolumeDialog, owner, VolumeProc, volumeName) == 1 ? 1 : 0;
}

ReplaceAnswer ReplacePrompt(HWND owner, const char* name, uint64_t newSize, uint32_t newDosTime) {
  ReplaceContext context{name, newSize, newDosTime};
  INT_PTR result = Run(kReplaceDialog, owner, ReplaceProc, &context);
  // The dialog ends with the answer value itself. Anything outside kReplaceYes..kReplaceNoToAll,
  // such as -1, becomes kReplaceFailed.
  return result >= kReplaceYes && result <= kReplaceNoToAll ? static_cast<ReplaceAnswer>(result) : kReplaceFailed;
}

bool RenamePrompt(HWND owner, char* name) {
  // A dialog that could not be shown is no rename: the question comes again.
  return Run(kRenameDialog, owner, RenameProc, name) == 1;
}

void FormatNumber(uint64_t value, char* out) {
  // The user's thousands separator, read once it is known.
  static char separator[2] = {};
  // The separator is static, so the locale is asked again only until a call yields a character.
  if (!separator[0]) {
    char locale[100];
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale)) separator[0] = locale[0];
  }
  char digits[24];
  int n = 0;
  // The do-while makes 0 give "0". A uint64_t has at most 20 digits, which fits in 24.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char plain[24];
  // The digits come out lowest first and are reversed here. For example, 1234567 is produced as
  // "7654321" and becomes "1234567".
  for (int i = 0; i < n; i++) plain[i] = digits[n - 1 - i];
  plain[n] = 0;
  // The zeroed NumDigits means no decimals. Grouping by 3 gives "1,234,567" when the separator is
  // a comma, and if formatting fails, the plain digits are used.
  NUMBERFMTA format = {};
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  if (!::GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain, &format, out, kNumberSize)) CopyString(out, plain, kNumberSize);
}

}  // namespace vx::win
