// POSIX backend of the code-page conversions: the ANSI code page is UTF-8
// and the OEM code page is CP437.
#include <cstring>

#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Unicode of the CP437 bytes 0x80..0xFF; 0x00..0x7F are ASCII.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t OemToUnicode(uint8_t b) { return b < 0x80 ? b : kCp437High[b - 0x80]; }

uint8_t UnicodeToOem(uint32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 128; ++i)
    if (kCp437High[i] == cp) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

// Decodes one UTF-8 character at s (lenient: a broken sequence gives
// U+FFFD for its first byte). Returns the bytes used.
int DecodeUtf8(const uint8_t* s, uint32_t* cp) {
  uint32_t a = s[0];
  int extra = a < 0x80 ? 0 : (a & 0xE0) == 0xC0 ? 1 : (a & 0xF0) == 0xE0 ? 2 : (a & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) {
    *cp = 0xFFFD;
    return 1;
  }
  uint32_t value = extra == 0 ? a : extra == 1 ? (a & 0x1F) : extra == 2 ? (a & 0x0F) : (a & 0x07);
  for (int k = 1; k <= extra; ++k) {
    if ((s[k] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    value = (value << 6) | (s[k] & 0x3F);
  }
  *cp = value > 0x10FFFF ? 0xFFFD : value;
  return 1 + extra;
}

int Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

int EncodeUtf8(uint32_t cp, char* out) {
  wchar w[3] = {0, 0, 0};
  if (cp > 0xFFFF) {
    w[0] = static_cast<wchar>(0xD800 + ((cp - 0x10000) >> 10));
    w[1] = static_cast<wchar>(0xDC00 + (cp & 0x3FF));
  } else {
    w[0] = static_cast<wchar>(cp);
  }
  char buf[8];
  WideToUtf8(w, buf, sizeof buf);
  int n = static_cast<int>(std::strlen(buf));
  std::memcpy(out, buf, static_cast<size_t>(n));
  return n;
}

}  // namespace

bool WideToAnsi(const wchar* wide, char* dest, int size) {
  if (size <= 0) return false;
  // The whole string must fit, as with the Windows call.
  size_t needed = 1;
  for (const wchar* w = wide; *w; ++w) {
    uint32_t cp = *w;
    if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      needed += 4;
      ++w;
    } else {
      needed += static_cast<size_t>(Utf8Length(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp));
    }
  }
  if (needed > static_cast<size_t>(size)) {
    dest[0] = 0;
    return false;
  }
  WideToUtf8(wide, dest, size);
  return true;
}

bool AnsiToWide(const char* ansi, wchar* dest, int count) {
  if (count <= 0) return false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(ansi);
  int out = 0;
  while (*s) {
    uint32_t cp;
    s += DecodeUtf8(s, &cp);
    int units = cp > 0xFFFF ? 2 : 1;
    if (out + units > count - 1) {
      dest[0] = 0;
      return false;
    }
    if (units == 2) {
      dest[out++] = static_cast<wchar>(0xD800 + ((cp - 0x10000) >> 10));
      dest[out++] = static_cast<wchar>(0xDC00 + (cp & 0x3FF));
    } else {
      dest[out++] = static_cast<wchar>(cp);
    }
  }
  dest[out] = 0;
  return true;
}

// OEM bytes become UTF-8, which can be longer: the result is cut (on a
// character boundary) to a name buffer of kNameSize bytes.
void ConvertOemToAnsi(const char* source, char* dest) {
  char converted[kNameSize];
  int out = 0;
  for (const uint8_t* s = reinterpret_cast<const uint8_t*>(source); *s; ++s) {
    uint32_t cp = OemToUnicode(*s);
    if (out + Utf8Length(cp) > kNameSize - 1) break;
    out += EncodeUtf8(cp, converted + out);
  }
  converted[out] = 0;
  std::memcpy(dest, converted, static_cast<size_t>(out) + 1);
}

void ConvertAnsiToOem(const char* source, char* dest) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  int out = 0;  // never ahead of the input, so in place works
  while (*s) {
    uint32_t cp;
    s += DecodeUtf8(s, &cp);
    dest[out++] = static_cast<char>(UnicodeToOem(cp));
  }
  dest[out] = 0;
}

const char* OemToAnsiShared(const char* source) {
  static char shared[kNameSize];
  ConvertOemToAnsi(source, shared);
  return shared;
}

// Upper-casing covers the ASCII letters, which is what drive letters and
// masks need; other characters stay as they are.
char OemUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

char AnsiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace vx

namespace vx {

// Case-insensitive comparison of ASCII letters on bytes (the ANSI stand-in
// is UTF-8, whose other characters compare as they are).
int CompareNoCaseN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AnsiUpperChar(a[i]));
    unsigned char y = static_cast<unsigned char>(AnsiUpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

int CompareNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, static_cast<size_t>(-1)); }

}  // namespace vx
