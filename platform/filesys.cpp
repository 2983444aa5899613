// The portable half of the file system operations: the wide-name rule,
// folder chains, times by name, and the search worker behind FindOne and
// DirScanner. The system calls are in the backend (sys::).
#include "platform/filesys.h"

#include <cstring>

#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {

bool UseWideApi() { return NtMajorVersion() != 0; }

const wchar* WideOrEmpty(const wchar* s) {
  static const wchar empty[1] = {0};
  return s ? s : empty;
}

bool IsPlainAsciiName(const char* s) {
  for (; *s; ++s)
    if (static_cast<uint8_t>(*s) < 32 || static_cast<uint8_t>(*s) > 127) return false;
  return true;
}

bool IsPlainAsciiNameWide(const wchar* s) {
  for (; *s; ++s)
    if (*s < 32 || *s > 127) return false;
  return true;
}

int CreateFolder(const char* name, const wchar* wideName, uint32_t attributes) {
  int result = sys::MakeFolder(name, wideName);
  if (result == 0) SetAttributes(name, wideName, attributes);
  return result;
}

bool ClearAttributes(const char* name, const wchar* wideName) { return SetAttributes(name, wideName, 0); }

// Folders along a path are made from the top down, each attempt ignoring
// the result. Mostly only the innermost folder is missing (its parent was
// made for an earlier file), so that one is tried first: when it can be
// made, everything above it is there and the walk from the top would only
// fail on existing folders. Otherwise the walk runs as usual.
void CreateFolderChain(const char* name, const wchar* wideName, bool skipLast) {
  const char sep = sys::kPathSeparator;
  if (wideName && *wideName) {
    // The wide name leads; the ANSI name is stepped along character by
    // character so that both prefixes name the same folder.
    const char* ansi = name ? name : "";
    // Fills both prefixes for the separator at wide index i; a is where the
    // ANSI name stands at that point.
    auto prefixesAt = [&](int i, const char* a, wchar* widePrefix, char* ansiPrefix) {
      std::memcpy(widePrefix, wideName, static_cast<size_t>(i) * sizeof(wchar));
      widePrefix[i] = 0;
      if (*a) {
        size_t n = static_cast<size_t>(a - ansi);
        std::memcpy(ansiPrefix, ansi, n);
        ansiPrefix[n] = 0;
      } else if (!WideToAnsi(widePrefix, ansiPrefix, kNameSize)) {
        ansiPrefix[0] = 0;
      }
    };
    int lastSep = -1;
    const char* lastAnsi = ansi;
    const char* a = ansi;
    for (int i = 0; i < kNameSize && wideName[i]; ++i) {
      if (wideName[i] == static_cast<wchar>(sep)) {
        lastSep = i;
        lastAnsi = a;
      }
      if (*a) a = NextChar(a);
    }
    bool innermostMade = false;
    if (lastSep >= 0) {
      wchar widePrefix[kNameSize];
      char ansiPrefix[kNameSize];
      prefixesAt(lastSep, lastAnsi, widePrefix, ansiPrefix);
      innermostMade = CreateFolder(ansiPrefix, widePrefix, 0) == 0;
    }
    a = ansi;
    for (int i = 0; !innermostMade && i < kNameSize && wideName[i]; ++i) {
      if (wideName[i] == static_cast<wchar>(sep)) {
        wchar widePrefix[kNameSize];
        char ansiPrefix[kNameSize];
        prefixesAt(i, a, widePrefix, ansiPrefix);
        CreateFolder(ansiPrefix, widePrefix, 0);
      }
      if (*a) a = NextChar(a);
    }
    wchar last = wideName[WideLength(wideName) - 1];
    if (!skipLast && last != u'\\' && last != u'/') CreateFolder(name, wideName, 0);
    return;
  }
  if (!name) return;
  auto makePrefix = [&](const char* end) {
    char prefix[kNameSize];
    size_t n = static_cast<size_t>(end - name);
    std::memcpy(prefix, name, n);
    prefix[n] = 0;
    return CreateFolder(prefix, nullptr, 0);
  };
  const char* lastSep = nullptr;
  const char* p = name;
  for (int i = 0; i < kNameSize && *p; ++i, p = NextChar(p))
    if (*p == sep) lastSep = p;
  const bool innermostMade = lastSep && makePrefix(lastSep) == 0;
  p = name;
  for (int i = 0; !innermostMade && i < kNameSize && *p; ++i, p = NextChar(p))
    if (*p == sep) makePrefix(p);
  if (!skipLast && *name && !IsSeparator(*LastCharOf(name))) CreateFolder(name, nullptr, 0);
}

void SetTimesByName(const char* name, const TimeStamp* modified, const TimeStamp* created,
                    const TimeStamp* accessed) {
  if (!UseWideApi()) return;
  uint32_t attributes = GetAttributes(name, nullptr);
  bool cleared = false;
  if (attributes != kInvalidAttributes && (attributes & kAttrReadOnly)) {
    ClearAttributes(name, nullptr);
    cleared = true;
  }
  uint64_t m = 0, c = 0, a = 0;
  bool hasM = modified && modified->year != 0;
  bool hasC = created && created->year != 0;
  bool hasA = accessed && accessed->year != 0;
  if (hasM) m = ToFileTime(*modified);
  if (hasC) c = ToFileTime(*created);
  if (hasA) a = ToFileTime(*accessed);
  sys::SetPathTimes(name, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
  if (cleared) SetAttributes(name, nullptr, attributes);
}

namespace {

// One search step: starts a search when *handle is -1, else continues it.
// Fills the record on success; on failure leaves *handle as it was.
bool SearchStep(intptr_t* handle, const char* pattern, const wchar* widePattern, FoundFile& found) {
  sys::FindData data;
  bool wide = UseWideApi();
  wchar widePat[kNameSize];
  char ansiPat[kNameSize];
  if (wide) {
    if (widePattern && *widePattern) WideCopyN(widePat, widePattern, kNameSize);
    else if (!AnsiToWide(pattern ? pattern : "", widePat, kNameSize)) widePat[0] = 0;
    widePat[kNameSize - 1] = 0;
  } else {
    if (pattern && *pattern) CopyString(ansiPat, pattern, kNameSize);
    else if (!WideToAnsi(WideOrEmpty(widePattern), ansiPat, kNameSize)) ansiPat[0] = 0;
  }
  bool failed = false;
  if (*handle == -1) {
    intptr_t h = wide ? sys::FindFirst(nullptr, widePat, data, &failed)
                      : sys::FindFirst(ansiPat, nullptr, data, &failed);
    if (h == -1) {
      found.failed = failed;
      return false;
    }
    *handle = h;
  } else if (!sys::FindNext(*handle, data, &failed)) {
    found.failed = failed;
    return false;
  }

  if (wide) {
    size_t folder = static_cast<size_t>(NamePartWide(widePat) - widePat);
    size_t length = WideLength(data.wideName);
    if (folder + length > kNameSize - 1) length = kNameSize - 1 - folder;
    std::memcpy(found.wideName, widePat, folder * sizeof(wchar));
    std::memcpy(found.wideName + folder, data.wideName, length * sizeof(wchar));
    found.wideName[folder + length] = 0;
    if (!WideToAnsi(found.wideName, found.name, kNameSize)) found.name[0] = 0;
  } else {
    char* namePart = NamePart(ansiPat);
    size_t folder = static_cast<size_t>(namePart - ansiPat);
    std::memcpy(found.name, ansiPat, folder);
    CopyString(found.name + folder, data.name, kNameSize - folder);
    if (!AnsiToWide(found.name, found.wideName, kNameSize)) found.wideName[0] = 0;
  }
  found.size = data.size;
  found.attributes = data.attributes;
  CopyString(found.shortName, data.shortName, sizeof found.shortName);
  found.creationTime = data.creationTime;
  found.accessTime = data.accessTime;
  found.writeTime = data.writeTime;
  found.unixMode = data.unixMode;
  FromFileTime(found.modified, data.writeTime);
  FromFileTime(found.created, data.creationTime);
  FromFileTime(found.accessed, data.accessTime);
  found.dosTime = ToDosTime(found.modified);
  if (IsPlainAsciiNameWide(found.wideName)) found.wideName[0] = 0;
  return true;
}

}  // namespace

bool FindOne(const char* name, FoundFile& found, const wchar* wideName) {
  found.failed = false;
  if (ContainsWildcards(name, wideName)) return false;
  intptr_t handle = -1;
  bool ok = SearchStep(&handle, name, wideName, found);
  if (handle != -1) sys::FindClose(handle);
  if (!ok) return false;
  found.isDirectory = (found.attributes & kAttrDirectory) != 0;
  return true;
}

DirScanner::DirScanner() {
  mask[0] = 0;
  wideMask[0] = 0;
}

DirScanner::~DirScanner() {
  if (findHandle != -1) sys::FindClose(findHandle);
}

void DirScanner::SetMask(const char* newMask) {
  CopyString(mask, newMask, kNameSize);
  if (!wideMask[0] && !AnsiToWide(mask, wideMask, kNameSize)) wideMask[0] = 0;
  if (findHandle != -1) {
    sys::FindClose(findHandle);
    findHandle = -1;
  }
  firstCall = true;
}

bool DirScanner::Next(FoundFile& found) {
  found.failed = false;
  if (!mask[0]) return false;
  for (;;) {
    if (!firstCall && findHandle == -1) return false;
    if (!SearchStep(&findHandle, mask, wideMask, found)) return false;
    found.isDirectory = (found.attributes & kAttrDirectory) != 0;
    firstCall = false;
    const char* part = NamePart(found.name);
    if (std::strcmp(part, ".") != 0 && std::strcmp(part, "..") != 0) return true;
  }
}

}  // namespace vx
