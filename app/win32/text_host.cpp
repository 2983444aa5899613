// Formatted texts in the dialogs; see text_host.h.
#include "app/win32/text_host.h"

#include <cstring>

#include "htmlview/html_text.h"
#include "platform/errors.h"

namespace vx::win {

void TextHost::ShowText(HWND placeholder, const char* text) {
  DestroyHostWindow();
  ::ShowWindow(placeholder, SW_SHOW);
  // Plain text goes through the HTML form first, so that both kinds of text
  // come out the same way: paragraphs, line breaks and runs of spaces.
  size_t length = std::strlen(text);
  size_t capacity = HtmlSize(length);
  char* html = static_cast<char*>(MemAlloc(capacity));
  if (!html) return;
  std::memcpy(html, text, length + 1);
  if (!LooksLikeHtml(html)) PlainTextToHtml(html, capacity);
  char* plain = HtmlToPlainText(html);
  MemFree(html);
  if (!plain) return;
  ::SetWindowTextA(placeholder, plain);
  MemFree(plain);
}

void TextHost::DestroyHostWindow() {
  if (window_) ::DestroyWindow(window_);
  window_ = nullptr;
}

}  // namespace vx::win
