// Translation, scaling and right-to-left layout of the dialogs; see
// dialog_hook.h.
#include "app/win32/dialog_hook.h"

#include "app/dialog_layout.h"
#include "platform/base.h"
#include "platform/msgtable.h"

namespace vx::win {
namespace {

LayoutRect ToLayout(const RECT& r) { return LayoutRect{r.left, r.top, r.right, r.bottom}; }

void TranslateWindowText(HWND window, const char* dialogName) {
  char text[kNameSize];
  if (::GetWindowTextA(window, text, kNameSize) <= 0) return;
  TranslateText(text, kNameSize, text, dialogName, kKindDialog);
  ::SetWindowTextA(window, text);
}

}  // namespace

void DialogHook(HWND window, UINT message, const char* dialogName) {
  if (message == WM_SETFONT) {
    if (Messages().rtl)
      ::SetWindowLongA(window, GWL_EXSTYLE, ::GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(dialogName, window, false);
  }
}

void LocalizeDialog(const char* dialogName, HWND window, bool skipCaption) {
  int x = 100, y = 100;
  DialogScale(dialogName, &x, &y);
  const bool scaled = x != 100 || y != 100;

  RECT windowRect, clientRect;
  ::GetWindowRect(window, &windowRect);
  ::GetClientRect(window, &clientRect);
  const LayoutRect w = ToLayout(windowRect);
  int32_t horizontal, vertical;
  DialogFrames(w, ToLayout(clientRect), &horizontal, &vertical);
  if (scaled && !skipCaption) {
    LayoutBox size = ScaledDialogSize(ToLayout(clientRect), horizontal, vertical, x, y);
    ::SetWindowPos(window, nullptr, 0, 0, size.width, size.height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
  if (!skipCaption) TranslateWindowText(window, dialogName);
  vertical -= ::GetSystemMetrics(SM_CYDLGFRAME);

  // A mirrored dialog places its children from the right edge of its client
  // area: each child is measured from the window's right edge instead of its
  // left, so that the scaled layout stays the mirror image of the template.
  // That edge is the one after the resize above: the children, anchored to
  // it, have moved with it.
  const bool mirrored = (::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  RECT resized;
  ::GetWindowRect(window, &resized);
  HWND first = ::GetWindow(window, GW_CHILD);
  HWND child = first;
  for (int count = 0; child && count < 512; count++) {
    TranslateWindowText(child, dialogName);
    if (scaled) {
      RECT r;
      ::GetWindowRect(child, &r);
      LayoutRect c = ToLayout(r);
      if (mirrored) {
        c.left = w.left + (resized.right - r.right);
        c.right = w.left + (resized.right - r.left);
      }
      LayoutBox box = ScaledChildBox(c, w, horizontal, vertical, x, y);
      ::SetWindowPos(child, nullptr, box.left, box.top, box.width, box.height,
                     SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = ::GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace vx::win
