// Win32 backend of the code-page conversions and case-insensitive
// comparisons: the system's ANSI and OEM code pages.
#include <cstring>

#include "platform/win32/win32_names.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {

bool WideToAnsi(const wchar* wide, char* dest, int size) {
  return ::WideCharToMultiByte(CP_ACP, 0, win32::W(wide), -1, dest, size, nullptr, nullptr) != 0;
}

bool AnsiToWide(const char* ansi, wchar* dest, int count) {
  return ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, win32::W(dest), count) != 0;
}

void ConvertOemToAnsi(const char* source, char* dest) { ::OemToCharA(source, dest); }

void ConvertAnsiToOem(const char* source, char* dest) { ::CharToOemA(source, dest); }

const char* OemToAnsiShared(const char* source) {
  static char shared[kNameSize];
  size_t n = std::strlen(source);
  if (n > kNameSize - 1) n = kNameSize - 1;
  ::OemToCharBuffA(source, shared, static_cast<DWORD>(n));
  shared[n] = 0;
  return shared;
}

char OemUpperChar(char c) {
  char ansi = 0, oem = 0;
  ::OemToCharBuffA(&c, &ansi, 1);
  ::CharUpperBuffA(&ansi, 1);
  ::CharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

char AnsiUpperChar(char c) {
  // CharUpperA takes a single character in the low word of its argument.
  ULONG_PTR value = static_cast<uint8_t>(c);
  return static_cast<char>(reinterpret_cast<ULONG_PTR>(::CharUpperA(reinterpret_cast<LPSTR>(value))));
}

int CompareNoCase(const char* a, const char* b) {
  return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // Never past a terminator: a string shorter than n is compared whole.
  int la = static_cast<int>(strnlen(a, n));
  int lb = static_cast<int>(strnlen(b, n));
  return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, la, b, lb) - 2;
}

}  // namespace vx
