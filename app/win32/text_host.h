// Shows a formatted text (the script's Text or License, or the default help)
// over a placeholder control of a dialog. The placeholder is a multi-line
// edit or rich edit control; the text, HTML or plain, appears there as its
// plain-text rendering. A host that draws the HTML itself in a window of its
// own over the placeholder fits behind the same two calls.
#pragma once
#include <windows.h>

namespace vx::win {

class TextHost {
 public:
  TextHost() = default;
  TextHost(const TextHost&) = delete;
  TextHost& operator=(const TextHost&) = delete;
  ~TextHost() { DestroyHostWindow(); }

  // Replaces whatever the host showed before. The placeholder stays visible
  // and holds the text when no window of the host shows it.
  void ShowText(HWND placeholder, const char* text);
  // Removes the host's own window, if any (the information window turns
  // into the log).
  void DestroyHostWindow();

 private:
  HWND window_ = nullptr;  // the host's window over the placeholder, or null
};

}  // namespace vx::win
