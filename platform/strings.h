// Strings and encodings: ANSI strings in the system code page, wide (UTF-16)
// strings, OEM strings, UTF-8 names and little-endian UTF-16 byte sequences.
// On POSIX the ANSI code page is UTF-8 (no lead bytes) and OEM is CP437.
#pragma once
#include <cstdarg>

#include "platform/base.h"
#include "platform/errors.h"

namespace vx {

// ---- code-page conversions (backend) ----
// size: destination bytes; count: destination wide units; both include the terminator.
bool WideToAnsi(const wchar* wide, char* dest, int size);
bool AnsiToWide(const char* ansi, wchar* dest, int count);
void ConvertOemToAnsi(const char* source, char* dest);  // in place when equal
void ConvertAnsiToOem(const char* source, char* dest);
const char* OemToAnsiShared(const char* source);  // one process-wide buffer
char OemUpperChar(char c);
char AnsiUpperChar(char c);  // CharUpperA of one character

// ---- portable encodings ----
void WideToLeBytes(const wchar* wide, uint8_t* bytes, int count);
void LeBytesToWide(const uint8_t* bytes, wchar* wide, int count);
void Utf8ToWide(const char* utf8, wchar* wide, int size);
// Our own writer's direction (UTF-16 to UTF-8), size in bytes with terminator.
void WideToUtf8(const wchar* wide, char* utf8, int size);

// ---- double-byte handling ----
struct DbcsTable {
  bool isDbcs = false;
  bool lead[256] = {};
};
const DbcsTable& Dbcs();
void InitDbcsTable();  // fills the table from the active code page (backend)
// Replaces the table (tests of double-byte walks on any system).
void OverrideDbcsTable(const DbcsTable& table);
bool IsLeadByte(uint8_t c);
const char* NextChar(const char* p);
char* NextChar(char* p);
const char* FindCharDbcs(const char* s, char c);
const char* FindLastCharDbcs(const char* s, char c);
char* FindCharDbcs(char* s, char c);
char* FindLastCharDbcs(char* s, char c);

// ---- plain strings (the C library covers length, copy, compare) ----
// Copies at most size-1 bytes and always terminates; returns dest.
char* CopyString(char* dest, const char* source, size_t size);
// Formats at most 1023 characters (always terminated); returns the length.
int FormatText(char* dest, const char* format, ...);
int FormatTextV(char* dest, const char* format, va_list args);
int ParseDecimal(const char* s);  // digits only, stops at the first non-digit

// ---- wide twins ----
size_t WideLength(const wchar* s);
wchar* WideCopy(wchar* dest, const wchar* source);
wchar* WideCopyN(wchar* dest, const wchar* source, size_t n);  // stops after the terminator
wchar* WideAppend(wchar* dest, const wchar* source);
const wchar* WideFind(const wchar* s, wchar c);
const wchar* WideFindLast(const wchar* s, wchar c);
int WideCompare(const wchar* a, const wchar* b);  // 0 equal, -1 different
int ParseDecimalWide(const wchar* s);

// ---- NameList: names with optional wide forms, read back in order ----
class NameList {
 public:
  void AddName(const char* name, const wchar* wideName);
  bool NextName(const char** name, const wchar** wideName);
  bool NextNameCopy(char* dest, wchar* wideDest, size_t size);
  void Rewind();
  void Clear();
  uint32_t Count() const { return nameCount_; }

 private:
  GrowArray<char> names_;
  GrowArray<wchar> wideNames_;
  GrowArray<uint32_t> wideIndex_;
  uint32_t readOffset_ = 0;
  uint32_t wideReadOffset_ = 0;
  uint32_t indexPosition_ = 0;
  uint32_t nameCount_ = 0;
};

// ---- backend ----
namespace sys {
// Copies the string-table text of id (at most size-1 bytes, terminated) and
// returns its length; an id the table lacks gives an empty text and 0.
int LoadStringResource(int id, char* dest, int size);
// Fills the double-byte table from the active ANSI code page.
void FillDbcsTable(DbcsTable& table);
}  // namespace sys

}  // namespace vx
