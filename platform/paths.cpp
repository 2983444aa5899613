// Pure functions over file names. ANSI walks go character by character
// (NextChar) so that the trail byte of a double-byte character is never
// taken for a separator, colon, dot or semicolon.
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/strings.h"

namespace vx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWildcard(char c) { return c == '*' || c == '?'; }
template <typename C>
bool IsSep(C c) {
  return c == C('\\') || c == C('/');
}

template <typename C>
const C* SafeRelativeStart(const C* path) {
  // Everything up to the last separator-dot-dot-separator is dropped.
  const C* start = path;
  for (const C* p = path; p[0]; ++p)
    if (IsSep(p[0]) && p[1] == '.' && p[2] == '.' && p[3] &&
        IsSep(p[3]))
      start = p + 4;
  for (;;) {
    if (!*start) break;
    const C* p = start;
    // Any character followed by a colon is taken as a drive.
    if (p[1] == ':') p += 2;  // a drive
    if (p[0] == '\\' && p[1] == '\\') {
      // Server and share of a network path.
      const C* server = p + 2;
      while (*server && *server != '\\') ++server;
      if (*server) {
        const C* share = server + 1;
        while (*share && *share != '\\') ++share;
        if (*share) p = share + 1;
      }
    }
    const C* q = p;
    const C* next = p;
    // Dots alone do not move next, so ".hidden" or "..x" keeps its leading dots; only a separator
    // ends a skipped run.
    while (*q && (IsSep(*q) || *q == '.')) {
      if (IsSep(*q)) next = q + 1;
      ++q;
    }
    if (next == start) break;
    start = next;
  }
  // A bare ".." left over, as from ".." or "\..", becomes the empty string.
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

}  // namespace

// Steps by characters, so a trail byte equal to a separator is not taken for one. Without a
// separator, a leading "X:" is skipped unless its first byte is a lead byte, whose trail byte
// would be that colon: "C:a.txt" gives "a.txt".
const char* NamePart(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p; p = NextChar(p))
    if (IsSeparator(*p)) last = p;
  if (last) return last + 1;
  if (!*path) return path;
  if (path[1] == ':' && !IsLeadByte(static_cast<uint8_t>(path[0]))) return path + 2;
  return path;
}

char* NamePart(char* path) { return const_cast<char*>(NamePart(static_cast<const char*>(path))); }

// The UTF-16 twin of NamePart needs no lead-byte check; "C:x" gives "x".
const wchar* NamePartWide(const wchar* path) {
  const wchar* last = nullptr;
  for (const wchar* p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') last = p;
  if (last) return last + 1;
  if (!*path) return path;
  if (path[1] == u':') return path + 2;
  return path;
}

// Copies everything before the name part, its trailing separator or drive colon included, capped
// at kNameSize-1 bytes; memmove lets dest overlap path.
void FolderPartOf(const char* path, char* dest) {
  size_t n = static_cast<size_t>(NamePart(path) - path);
  if (n > kNameSize - 1) n = kNameSize - 1;
  std::memmove(dest, path, n);
  dest[n] = 0;
}

// Drops the name and, unless it belongs to the root, the separator before it: "dir\a" becomes
// "dir", while "C:\a" keeps "C:\" and "\a" keeps "\".
void StripNamePart(char* path) {
  char* name = NamePart(path);
  size_t index = static_cast<size_t>(name - path);
  if (index >= 2 && !(StartsWithDrive(path) && index < 4) && IsSeparator(path[index - 1]))
    path[index - 1] = 0;
  else
    *name = 0;
}

// Returns the start of the last character rather than its last byte, so a double-byte character is
// seen whole; an empty s is returned as it is.
const char* LastCharOf(const char* s) {
  const char* last = s;
  for (const char* p = s; *p; p = NextChar(p)) last = p;
  return last;
}

// Only the name part is searched, so a dot in a folder name is never taken for the extension; the
// last dot wins.
const char* ExtensionOf(const char* path) { return FindLastCharDbcs(NamePart(path), '.'); }

char* ExtensionOf(char* path) { return const_cast<char*>(ExtensionOf(static_cast<const char*>(path))); }

bool HasExtension(const char* path, const char* extension) {
  const char* dot = ExtensionOf(path);
  return dot && CompareNoCase(dot + 1, extension) == 0;
}

bool ContainsWildcards(const char* name, const wchar* wideName) {
  // A non-empty wide name decides alone; the narrow name is looked at only otherwise.
  if (wideName && *wideName) {
    for (const wchar* p = wideName; *p; ++p)
      if (*p == u'*' || *p == u'?') return true;
    return false;
  }
  if (!name) return false;
  for (const char* p = name; *p; p = NextChar(p))
    if (IsWildcard(*p)) return true;
  return false;
}

char* ToBackslashes(const char* source, char* dest, size_t size) {
  char* target = dest;
  // With no dest the source itself is rewritten; a source that does not fit size leaves dest
  // empty.
  if (!dest) {
    target = const_cast<char*>(source);
  } else if (dest != source) {
    if (std::strlen(source) >= size) {
      if (size > 0) dest[0] = 0;
      return dest;
    }
    std::strcpy(dest, source);
  }
  for (char* p = target; *p; ++p)
    if (*p == '/') *p = '\\';
  return target;
}

bool IsAcceptableName(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; p = NextChar(p)) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 32) return false;
    // A colon is allowed only among the first two bytes, where a drive's colon sits.
    if (c == ':' && p - name >= 2) return false;
    if (std::strchr("?*<>|\"", c)) return false;
  }
  return true;
}

void ReplaceBadChars(char* name, bool strict) {
  for (char* p = name; *p; p = NextChar(p)) {
    uint8_t c = static_cast<uint8_t>(*p);
    // Wildcards and late colons are always replaced; strict adds control bytes and <>|".
    bool bad = c == '?' || c == '*';
    if (strict && (c < 32 || c == '<' || c == '>' || c == '|' || c == '"')) bad = true;
    if (c == ':' && p - name >= 2) bad = true;
    if (bad) *p = '_';
  }
}

bool StartsWithDrive(const char* path) {
  if (!path[0]) return false;
  char c = OemUpperChar(path[0]);
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void RootOf(const char* path, char* dest) {
  if (StartsWithDrive(path)) {
    // The drive letter keeps its case, and the root always ends in a backslash.
    std::snprintf(dest, 4, "%c:\\", path[0]);
    return;
  }
  // For "\\srv\sh\x" the result is "\\srv\sh\", separator included; without a separator after the
  // share, the whole path is taken.
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = std::strchr(path + 2, '\\');
    const char* share = server ? std::strchr(server + 1, '\\') : nullptr;
    size_t n = share ? static_cast<size_t>(share - path) + 1 : std::strlen(path);
    if (n > kNameSize - 1) n = kNameSize - 1;
    std::memmove(dest, path, n);
    dest[n] = 0;
    return;
  }
  dest[0] = 0;
}

// Returns the number after the last ';', and the wide name is consulted only when the narrow one
// gave 0. With cut, both names end at their semicolon: "a.txt;3" gives 3 and leaves "a.txt".
uint32_t SplitVersionSuffix(char* name, wchar* wideName, bool cut) {
  uint32_t version = 0;
  char* semicolon = FindLastCharDbcs(name, ';');
  if (semicolon) {
    version = static_cast<uint32_t>(ParseDecimal(semicolon + 1));
    if (cut) *semicolon = 0;
  }
  if (wideName) {
    wchar* wideSemicolon = const_cast<wchar*>(WideFindLast(wideName, u';'));
    if (wideSemicolon) {
      if (version == 0) version = static_cast<uint32_t>(ParseDecimalWide(wideSemicolon + 1));
      if (cut) *wideSemicolon = 0;
    }
  }
  return version;
}

// The result points into path; dest, when given, receives a copy capped at kNameSize.
const char* SafeRelativePath(const char* path, char* dest) {
  const char* start = SafeRelativeStart(path);
  if (dest) CopyString(dest, start, kNameSize);
  return start;
}

const wchar* SafeRelativePathWide(const wchar* path, wchar* dest) {
  const wchar* start = SafeRelativeStart(path);
  if (dest) {
    WideCopyN(dest, start, kNameSize);
    // Setting the last unit keeps a copy that fills dest terminated.
    dest[kNameSize - 1] = 0;
  }
  return start;
}

// Returns a pointer to the last digit of the volume number, usually the last digit in the name.
// When only non-dot characters separate that run from an earlier digit lying after the name part's
// first dot, the earlier digit is taken: "a.p3of5" yields the 3, "arc.part1.rar" the 1. With no
// digit at all, the name's start is returned.
char* VolumeNumberEnd(char* name) {
  if (!*name) return name;
  char* p = name + std::strlen(name) - 1;
  while (p > name && !IsDigit(*p)) --p;
  char* result = p;
  while (p > name && IsDigit(p[-1])) --p;  // to the first digit of the run
  const char* firstDot = FindCharDbcs(NamePart(name), '.');
  for (char* q = p; q > name;) {
    --q;
    if (*q == '.') break;
    if (IsDigit(*q)) {
      if (firstDot && firstDot < q) result = q;
      break;
    }
  }
  return result;
}

namespace {

// Matches a mask against a name. A star tries every place the rest of the
// mask may start, so a mask with many stars would try exponentially many
// combinations; a rest of the mask that failed at one place of the name
// fails there every time, and those pairs are remembered.
class MaskMatcher {
 public:
  MaskMatcher(const char* mask, const char* name)
      : mask_(mask), name_(name), nameSize_(std::strlen(name) + 1) {}

  // Compares case-insensitively through AnsiUpperChar; '?' consumes a whole character, while
  // literal matches move byte by byte.
  bool Match(const char* mask, const char* name) {
    for (;;) {
      char m = AnsiUpperChar(*mask);
      char c = AnsiUpperChar(*name);
      if (!m) return !c;
      if (m == '?') {
        if (!c) return false;
        ++mask;
        name = NextChar(name);
        continue;
      }
      if (m == '*') {
        const char* rest = mask + 1;
        // A final '*', or a final "*.*", matches whatever is left, even a name with no dot.
        if (!*rest) return true;
        if (rest[0] == '.' && rest[1] == '*' && rest[2] == 0) return true;
        const char* dot = FindCharDbcs(name, '.');
        // "*." matches a rest that has no dot or whose first dot is its last character.
        if (rest[0] == '.' && rest[1] == 0) return !dot || dot[1] == 0;
        // "*.ext" with no further wildcard, against a rest with exactly one dot, becomes a
        // straight comparison of the extensions.
        if (rest[0] == '.' && !std::strpbrk(rest + 1, "*?") && dot && !FindCharDbcs(dot + 1, '.'))
          return CompareNoCase(rest + 1, dot + 1) == 0;
        // A rest of the mask that starts with a dot can only match at a dot, so the scan starts at
        // the first one.
        const char* from = (rest[0] == '.' && dot) ? dot : name;
        bool remember = std::strchr(rest, '*') != nullptr;  // else each try is linear
        for (const char* q = from; *q; q = NextChar(q))
          if (remember ? MatchRest(rest, q) : Match(rest, q)) return true;
        return false;
      }
      if (m == c) {
        ++mask;
        ++name;
        continue;
      }
      // A mask dot at the end of the name is skipped, so "abc." matches "abc".
      if (m == '.' && !c) {
        ++mask;
        continue;
      }
      return false;
    }
  }

 private:
  bool MatchRest(const char* rest, const char* name) {
    // The table has one row per mask offset and one column per name offset, the terminator
    // included, and is allocated on first use. Only failures are stored, since a success ends the
    // whole match.
    size_t bit = size_t(rest - mask_) * nameSize_ + size_t(name - name_);
    if (failed_.empty()) failed_.resize((std::strlen(mask_) + 1) * nameSize_);
    if (failed_[bit]) return false;
    if (Match(rest, name)) return true;
    failed_[bit] = true;
    return false;
  }

  const char* mask_;
  const char* name_;
  size_t nameSize_;
  std::vector<bool> failed_;
};

}  // namespace

// A fresh matcher per call keeps the failure table tied to this one mask and name.
bool WildcardMatch(const char* mask, const char* name) {
  return MaskMatcher(mask, name).Match(mask, name);
}

// The tests run in order. The name is the mask or lies beneath it ("dir" matches "dir\a"), or the
// mask is the name's folder. Wildcards in the mask's folder match the whole path. A wildcard name
// part needs the name's folder to start with the mask's, so "src\*.c" also matches "src\sub\x.c";
// otherwise the folders must be equal. Names beginning "__tuk_" are refused only in the last two
// cases.
bool MaskMatchesName(const char* mask, const char* name) {
  size_t maskLength = std::strlen(mask);
  if (CompareNoCaseN(name, mask, maskLength) == 0 &&
      (name[maskLength] == 0 || IsSeparator(name[maskLength])))
    return true;
  char maskFolder[kNameSize], nameFolder[kNameSize];
  FolderPartOf(mask, maskFolder);
  FolderPartOf(name, nameFolder);
  if (CompareNoCase(mask, nameFolder) == 0) return true;
  if (ContainsWildcards(maskFolder, nullptr)) return WildcardMatch(mask, name);
  if (ContainsWildcards(mask, nullptr)) {
    size_t folderLength = std::strlen(maskFolder);
    if (folderLength > 0 && CompareNoCaseN(nameFolder, maskFolder, folderLength) != 0) return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  const char* namePart = NamePart(name);
  if (CompareNoCaseN(namePart, "__tuk_", 6) == 0) return false;
  return WildcardMatch(NamePart(mask), namePart);
}

}  // namespace vx
