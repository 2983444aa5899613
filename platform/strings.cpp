// Portable string operations: UTF-8 and little-endian UTF-16 conversions,
// double-byte walks, plain and wide string helpers, and NameList.
#include "platform/strings.h"

#include <cstdio>
#include <cstring>

namespace vx {

// ---- portable encodings ----

void WideToLeBytes(const wchar* wide, uint8_t* bytes, int count) {
  // Writes each unit low byte first, so bytes needs 2*count bytes; for example 0x00E9 becomes E9
  // 00. It stops after the first zero unit, which is written as two zero bytes when it falls
  // within count.
  for (int i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    if (wide[i] == 0) break;
  }
}

void LeBytesToWide(const uint8_t* bytes, wchar* wide, int count) {
  for (int i = 0; i < count; ++i) {
    // Rebuilds each unit from its byte pair, low byte first, and stops after a zero unit; if count
    // units hold no zero, no terminator is added.
    wide[i] = static_cast<wchar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (wide[i] == 0) break;
  }
}

// Reads the payload bits and the number of continuation bytes from each lead byte, then adds six
// bits for each continuation byte. It stops at the first malformed or out-of-range sequence and
// keeps what it decoded up to then. When size is above zero the output is always terminated.
void Utf8ToWide(const char* utf8, wchar* wide, int size) {
  if (size <= 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  int room = size - 1;  // one unit is kept for the terminator
  int out = 0;
  while (*s) {
    uint32_t a = *s;
    uint32_t cp;
    int extra;
    if (a < 0x80) {
      cp = a;
      extra = 0;
    } else if ((a & 0xE0) == 0xC0) {
      cp = a & 0x1F;
      extra = 1;
    } else if ((a & 0xF0) == 0xE0) {
      cp = a & 0x0F;
      extra = 2;
    } else if ((a & 0xF8) == 0xF0) {
      cp = a & 0x07;
      extra = 3;
    } else {
      break;  // a stray continuation byte or 0xF8 and above
    }
    bool complete = true;
    for (int k = 1; k <= extra; ++k) {
      // Because the terminator fails this test, a sequence cut short by the end of the string
      // never reads past it.
      if ((s[k] & 0xC0) != 0x80) {  // also stops at the terminator
        complete = false;
        break;
      }
      cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (!complete || cp > 0x10FFFF) break;
    int units = cp > 0xFFFF ? 2 : 1;
    // A character that would not fit whole ends the output instead of being split across the last
    // unit.
    if (out + units > room) break;
    if (units == 2) {
      // For example U+1F600: 0x1F600 - 0x10000 = 0xF600, and 0xF600 >> 10 = 0x3D gives 0xD83D; the
      // low ten bits 0x200 give 0xDE00.
      wide[out++] = static_cast<wchar>(0xD800 + ((cp - 0x10000) >> 10));
      wide[out++] = static_cast<wchar>(0xDC00 + (cp & 0x3FF));
    } else {
      wide[out++] = static_cast<wchar>(cp);
    }
    s += 1 + extra;
  }
  wide[out] = 0;
}

void WideToUtf8(const wchar* wide, char* utf8, int size) {
  if (size <= 0) return;
  int out = 0;
  for (const wchar* w = wide; *w; ++w) {
    uint32_t cp = *w;
    // A high surrogate counts only when a low one follows it. Reading w[1] stays inside the
    // string, since a terminator there fails the range test. For example D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    }
    char buf[4];
    int n;
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      // For example 0xE9 gives 0xC0 | 3 = C3 and then 0x80 | 0x29 = A9.
      buf[0] = static_cast<char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (cp >> 12));
      buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (cp >> 18));
      buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    // All bytes of a character go in together or not at all, and size - 1 keeps the last byte for
    // the terminator.
    if (out + n > size - 1) break;  // never a cut character
    std::memcpy(utf8 + out, buf, static_cast<size_t>(n));
    out += n;
  }
  utf8[out] = 0;
}

// ---- double-byte handling ----

namespace {
// A function-local static is built on its first call, so the table exists before dbcsStartup's
// constructor fills it, whatever order the static initialisers run in.
DbcsTable& MutableDbcs() {
  static DbcsTable table;
  return table;
}
// Filled before the application starts; the application fills it again.
struct DbcsStartup {
  DbcsStartup() { InitDbcsTable(); }
} dbcsStartup;
}  // namespace

const DbcsTable& Dbcs() { return MutableDbcs(); }

void InitDbcsTable() { sys::FillDbcsTable(MutableDbcs()); }

void OverrideDbcsTable(const DbcsTable& table) { MutableDbcs() = table; }

bool IsLeadByte(uint8_t c) { return Dbcs().lead[c]; }

const char* NextChar(const char* p) {
  // Steps over two bytes only for a lead byte in a double-byte code page whose next byte is not
  // the terminator, so a lead byte at the end never takes the walk past the string.
  if (Dbcs().isDbcs && Dbcs().lead[static_cast<uint8_t>(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}
char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

// Walks whole characters, so a trail byte that equals c is never reported as a match.
const char* FindCharDbcs(const char* s, char c) {
  for (const char* p = s; *p; p = NextChar(p))
    if (*p == c) return p;
  return nullptr;
}

const char* FindLastCharDbcs(const char* s, char c) {
  const char* last = nullptr;
  for (const char* p = s; *p; p = NextChar(p))
    if (*p == c) last = p;
  return last;
}

char* FindCharDbcs(char* s, char c) {
  return const_cast<char*>(FindCharDbcs(static_cast<const char*>(s), c));
}
char* FindLastCharDbcs(char* s, char c) {
  return const_cast<char*>(FindLastCharDbcs(static_cast<const char*>(s), c));
}

// ---- plain strings ----

char* CopyString(char* dest, const char* source, size_t size) {
  // A zero size writes nothing at all, not even a terminator.
  if (size == 0) return dest;
  size_t n = 0;
  // For example, size 4 with "hello" copies "hel" and then the terminator.
  while (n + 1 < size && source[n]) {
    dest[n] = source[n];
    ++n;
  }
  dest[n] = 0;
  return dest;
}

int FormatTextV(char* dest, const char* format, va_list args) {
  // dest must hold 1024 bytes. vsnprintf returns the length the whole text would need, so it is
  // clamped to 1023, the length actually stored; after an encoding error the result is an empty
  // string and 0.
  int n = std::vsnprintf(dest, 1024, format, args);
  if (n < 0) {
    dest[0] = 0;
    return 0;
  }
  return n > 1023 ? 1023 : n;
}

int FormatText(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(dest, format, args);
  va_end(args);
  return n;
}

int ParseDecimal(const char* s) {
  unsigned value = 0;
  // There is no sign and no whitespace skipping, so a string that does not start with a digit
  // gives 0. The sum is kept unsigned until the end.
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<unsigned>(*s - '0');
  return static_cast<int>(value);
}

// ---- wide twins ----

size_t WideLength(const wchar* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

wchar* WideCopy(wchar* dest, const wchar* source) {
  size_t i = 0;
  // The terminator is copied too, because the loop tests it only after copying it.
  do dest[i] = source[i];
  while (source[i++]);
  return dest;
}

wchar* WideCopyN(wchar* dest, const wchar* source, size_t n) {
  // When source is longer than n units, dest gets no terminator.
  for (size_t i = 0; i < n; ++i) {
    dest[i] = source[i];
    if (!source[i]) break;
  }
  return dest;
}

wchar* WideAppend(wchar* dest, const wchar* source) {
  // dest must have room for both strings together with one terminator.
  WideCopy(dest + WideLength(dest), source);
  return dest;
}

const wchar* WideFind(const wchar* s, wchar c) {
  for (; *s; ++s)
    if (*s == c) return s;
  return nullptr;
}

const wchar* WideFindLast(const wchar* s, wchar c) {
  const wchar* last = nullptr;
  for (; *s; ++s)
    if (*s == c) last = s;
  return last;
}

int WideCompare(const wchar* a, const wchar* b) {
  for (;; ++a, ++b) {
    // Tells only equal from different; it gives no ordering.
    if (*a != *b) return -1;
    if (!*a) return 0;
  }
}

int ParseDecimalWide(const wchar* s) {
  unsigned value = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) value = value * 10 + static_cast<unsigned>(*s - u'0');
  return static_cast<int>(value);
}

// ---- NameList ----

void NameList::AddName(const char* name, const wchar* wideName) {
  // An empty wide name is not stored. The index records the offset of the narrow name that is
  // about to be appended, and NextName uses it to pair the two.
  if (wideName && *wideName) {
    wideIndex_.Push(static_cast<uint32_t>(names_.Count()));
    wideNames_.Append(wideName, WideLength(wideName) + 1);
  }
  names_.Append(name, std::strlen(name) + 1);
  ++nameCount_;
}

bool NameList::NextName(const char** name, const wchar** wideName) {
  // Offsets only grow as names are appended, so the index is in ascending order and one cursor
  // (indexPosition_) can follow it alongside readOffset_.
  if (readOffset_ >= names_.Count()) {
    if (name) *name = nullptr;
    if (wideName) *wideName = nullptr;
    return false;
  }
  const char* n = names_.Data() + readOffset_;
  const wchar* w = nullptr;
  // The next wide form belongs to this name only when its index entry equals the current offset;
  // otherwise the name has none.
  if (indexPosition_ < wideIndex_.Count() && wideIndex_[indexPosition_] == readOffset_) {
    w = wideNames_.Data() + wideReadOffset_;
    wideReadOffset_ += static_cast<uint32_t>(WideLength(w) + 1);
    ++indexPosition_;
  }
  readOffset_ += static_cast<uint32_t>(std::strlen(n) + 1);
  if (name) *name = n;
  if (wideName) *wideName = w;
  return true;
}

bool NameList::NextNameCopy(char* dest, wchar* wideDest, size_t size) {
  const char* n;
  const wchar* w;
  if (!NextName(&n, &w)) return false;
  CopyString(dest, n, size);
  // size counts bytes for dest and units for wideDest. WideCopyN leaves no terminator on a long
  // name, so the last unit is forced to zero.
  if (wideDest && size > 0) {
    if (w) {
      WideCopyN(wideDest, w, size);
      wideDest[size - 1] = 0;
    } else {
      wideDest[0] = 0;
    }
  }
  return true;
}

// Resets only the read cursors; the stored names stay.
void NameList::Rewind() { readOffset_ = wideReadOffset_ = indexPosition_ = 0; }

void NameList::Clear() {
  Rewind();
  names_.Reset();
  wideNames_.Reset();
  wideIndex_.Reset();
  nameCount_ = 0;
}

}  // namespace vx
