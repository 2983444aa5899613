// Text conversions of the information and licence windows; see html_text.h.
#include "htmlview/html_text.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {
namespace {

constexpr char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr char kDocStart[] = "<html>";
constexpr char kCharsetHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr char kCharsetTail[] = "utf-8\"></head>";
constexpr char kDocEnd[] = "</html>";

// Appends to a bounded output; keeps room for the terminator.
struct Out {
  char* data;
  size_t capacity;
  size_t length = 0;
  void Put(char c) {
    if (length + 1 < capacity) data[length++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void End() {
    if (capacity) data[length < capacity ? length : capacity - 1] = 0;
  }
};

bool IsPair(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

}  // namespace

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    // p[1] is '/', so every byte up to p+19 can be read until a NUL shows up.
    for (int i = 2; i <= 19 && p[i - 1]; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

void PlainTextToHtml(char* buffer, size_t capacity) {
  size_t n = std::strlen(buffer);
  size_t workSize = HtmlSize(n);
  char* work = static_cast<char*>(MemAlloc(workSize));
  if (!work) return;
  Out out{work, workSize};
  out.Put(kStyle);
  for (const char* p = buffer; *p;) {
    if (IsPair(p) && IsPair(p + 2)) {
      // A run of k line breaks (k >= 2) becomes k - 1 "<br>".
      while (IsPair(p + 2)) {
        out.Put("<br>");
        p += 2;
      }
      p += 2;
      continue;
    }
    if (*p == ' ' && p > buffer && p[-1] == ' ') out.Put("&nbsp;");
    else out.Put(*p);
    p++;
  }
  out.End();
  CopyString(buffer, work, capacity);
  MemFree(work);
}

char* BuildHtmlDocument(const char* text, bool declareCharset) {
  size_t n = std::strlen(text);
  size_t size = HtmlSize(n);
  char* block = static_cast<char*>(MemAlloc(size));
  if (!block) return nullptr;
  std::memset(block, 0, size);
  Out out{block, size};
  out.Put(kDocStart);
  size_t charsetAt = 0;
  if (declareCharset) {
    out.Put(kCharsetHead);
    charsetAt = out.length;
    out.Put(kCharsetTail);
  }
  const char* body = text;
  while (*body == ' ') body++;
  if (CompareNoCaseN(body, kDocStart, 6) == 0) {
    out.Put(body + 6);
  } else {
    out.Put(text);
    out.Put(kDocEnd);
  }
  out.End();
  if (!LooksLikeHtml(text)) {
    PlainTextToHtml(block, size);
    // The markup before the declaration holds no blank line or double space,
    // so the declaration only moved by the style prefix.
    if (declareCharset) charsetAt += sizeof(kStyle) - 1;
  }
  if (!declareCharset) return block;

  // Re-encode as UTF-8 behind a byte order mark; on failure the declaration
  // is spoiled so that the browser does not read the bytes as UTF-8.
  size_t length = std::strlen(block);
  bool converted = false;
  wchar* wide = static_cast<wchar*>(MemAlloc((length + 1) * sizeof(wchar)));
  char* utf8 = static_cast<char*>(MemAlloc(length * 3 + 4));
  if (wide && utf8 && AnsiToWide(block, wide, static_cast<int>(length + 1))) {
    WideToUtf8(wide, utf8, static_cast<int>(length * 3 + 4));
    size_t utf8Length = std::strlen(utf8);
    if (utf8Length + 4 <= size) {
      block[0] = static_cast<char>(0xEF);
      block[1] = static_cast<char>(0xBB);
      block[2] = static_cast<char>(0xBF);
      std::memcpy(block + 3, utf8, utf8Length + 1);
      converted = true;
    }
  }
  MemFree(wide);
  MemFree(utf8);
  if (!converted && charsetAt < size) block[charsetAt] = '_';
  return block;
}

namespace {

// Whether p (at '<') is the tag `name` or its end tag, with `closing`
// telling which; the name ends at '>', a blank or '/'.
bool IsTag(const char* p, const char* name, bool closing) {
  p++;
  if ((*p == '/') != closing) return false;
  if (closing) p++;
  const size_t n = std::strlen(name);
  if (CompareNoCaseN(p, name, n) != 0) return false;
  const char after = p[n];
  return after == '>' || after == ' ' || after == '/' || after == '\t' || after == '\r' || after == '\n';
}

// The character of an entity reference (the text between '&' and ';'), or
// 0 for one this rendering drops.
char EntityChar(const char* name, size_t n) {
  struct Entity {
    const char* name;
    char c;
  };
  static const Entity entities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
                                    {"nbsp", ' '}};
  for (const Entity& e : entities)
    if (std::strlen(e.name) == n && std::memcmp(e.name, name, n) == 0) return e.c;
  if (n >= 2 && n <= 4 && name[0] == '#') {
    int value = 0;
    for (size_t i = 1; i < n; i++) {
      if (name[i] < '0' || name[i] > '9') return 0;
      value = value * 10 + (name[i] - '0');
    }
    if (value >= 32 && value < 127) return static_cast<char>(value);
  }
  return 0;
}

}  // namespace

char* HtmlToPlainText(const char* text) {
  const size_t n = std::strlen(text);
  // A tag of k >= 3 bytes gives at most a line end, an empty line and "- ".
  const size_t capacity = 2 * n + 16;
  char* result = static_cast<char*>(MemAlloc(capacity + 1));
  if (!result) return nullptr;
  const bool html = LooksLikeHtml(text);
  size_t length = 0;
  auto atLineStart = [&] { return length == 0 || result[length - 1] == '\n'; };
  auto put = [&](char c) {
    if (c == ' ' && length > 0 && result[length - 1] == ' ') return;
    // HTML lays text out itself: no blank at the start of a line.
    if (html && c == ' ' && atLineStart()) return;
    if (length < capacity) result[length++] = c;
  };
  // Line ends already at the end of the output (two: an empty line).
  auto endingBreaks = [&] {
    while (length > 0 && result[length - 1] == ' ') length--;
    int breaks = 0;
    for (size_t i = length; i >= 2 && result[i - 1] == '\n' && breaks < 2; i -= 2) breaks++;
    return breaks;
  };
  // Ends the current line (HTML); `blank` leaves one empty line after it.
  // Never more than one empty line in a row, none at the very start.
  auto breakLine = [&](bool blank) {
    for (int breaks = endingBreaks(); length > 0 && breaks < (blank ? 2 : 1); breaks++) put('\r'), put('\n');
  };
  const char* p = text;
  while (*p) {
    while (*p && *p != '<') {
      char c = *p;
      if (html && (c == '\r' || c == '\n' || c == '\t')) c = ' ';
      if (html && c == '&') {
        const char* semicolon = nullptr;
        for (int i = 1; i <= 20 && p[i]; i++) {
          if (p[i] == ';') {
            semicolon = p + i;
            break;
          }
        }
        if (semicolon) {
          if (char e = EntityChar(p + 1, static_cast<size_t>(semicolon - p - 1))) put(e);
          p = semicolon + 1;
          continue;
        }
      }
      put(c);
      p++;
    }
    if (!*p) break;
    if (IsTag(p, "br", false)) {
      if (!html) put('\r'), put('\n');
      else if (length > 0 && endingBreaks() < 2) put('\r'), put('\n');
    } else if (html && (IsTag(p, "p", true) || IsTag(p, "p", false) || IsTag(p, "ul", true) ||
                        IsTag(p, "ol", true))) {
      breakLine(true);
    } else if (html && IsTag(p, "li", false)) {
      breakLine(false);
      put('-'), put(' ');
    } else if (html && (IsTag(p, "li", true) || IsTag(p, "ul", false) || IsTag(p, "ol", false) ||
                        IsTag(p, "div", true))) {
      breakLine(false);
    }
    if (CompareNoCaseN(p, "<style>", 7) == 0) {
      const char* end = p + 7;
      while (*end && CompareNoCaseN(end, "</style>", 8) != 0) end++;
      p = *end ? end + 8 : end;
    } else {
      while (*p && *p != '>') p++;
      if (*p) p++;
    }
  }
  if (html) {
    while (length > 0 && (result[length - 1] == ' ' || result[length - 1] == '\n' || result[length - 1] == '\r'))
      length--;
  }
  result[length] = 0;
  return result;
}

}  // namespace vx
