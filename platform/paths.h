// Pure functions over file names: name and extension parts, safe relative
// paths, name validity, volume numbers and mask matching. ANSI walks step
// over double-byte characters. Nothing here touches the file system.
#pragma once
#include "platform/base.h"

namespace vx {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsDriveColon(char c) { return c == ':'; }

const char* NamePart(const char* path);
char* NamePart(char* path);
const wchar* NamePartWide(const wchar* path);
void FolderPartOf(const char* path, char* dest);
void StripNamePart(char* path);
const char* LastCharOf(const char* s);
const char* ExtensionOf(const char* path);  // the dot, or null
char* ExtensionOf(char* path);
bool HasExtension(const char* path, const char* extension);
bool ContainsWildcards(const char* name, const wchar* wideName);
char* ToBackslashes(const char* source, char* dest, size_t size);
bool IsAcceptableName(const char* name);
void ReplaceBadChars(char* name, bool strict);
bool StartsWithDrive(const char* path);
void RootOf(const char* path, char* dest);
uint32_t SplitVersionSuffix(char* name, wchar* wideName, bool cut);
const char* SafeRelativePath(const char* path, char* dest);
const wchar* SafeRelativePathWide(const wchar* path, wchar* dest);
char* VolumeNumberEnd(char* name);
int CompareNoCase(const char* a, const char* b);           // 0 when equal
int CompareNoCaseN(const char* a, const char* b, size_t n);  // 0 when equal
bool WildcardMatch(const char* mask, const char* name);
bool MaskMatchesName(const char* mask, const char* name);

}  // namespace vx
