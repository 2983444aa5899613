// Fuzz target of the text conversions of the information and licence
// windows: the input is a text (cut at its first NUL, as the script hands
// texts over). It is classified, rendered as plain text, wrapped into the
// browser document with and without the character-set declaration, and
// converted from plain text to HTML in a buffer of the documented size and
// in one too small for it. Nothing may be written beyond the buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "htmlview/html_text.h"
#include "platform/errors.h"
#include "platform/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::InitDbcsTable();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  vx::LooksLikeHtml(text.c_str());
  if (char* plain = vx::HtmlToPlainText(text.c_str())) vx::MemFree(plain);
  for (bool charset : {false, true})
    if (char* document = vx::BuildHtmlDocument(text.c_str(), charset)) {
      if (std::strlen(document) >= vx::HtmlSize(text.size())) std::abort();
      vx::MemFree(document);
    }
  for (size_t capacity : {vx::HtmlSize(text.size()), text.size() + 1}) {
    // Exactly the capacity, so that the sanitizer sees any write past it.
    std::vector<char> buffer(capacity);
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    vx::PlainTextToHtml(buffer.data(), capacity);
    if (std::memchr(buffer.data(), 0, capacity) == nullptr) std::abort();
  }
  return 0;
}
