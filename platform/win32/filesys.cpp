// Win32 backend of the file system operations.
#include <cstring>

#include "platform/win32/win32_names.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Joins the two 32-bit halves: high 1 and low 5 give 0x100000005.
uint64_t FromFt(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A null time yields a null pointer, so SetFileTime keeps that time as it is.
FILETIME* ToFt(const uint64_t* t, FILETIME* ft) {
  if (!t) return nullptr;
  ft->dwLowDateTime = static_cast<DWORD>(*t);
  ft->dwHighDateTime = static_cast<DWORD>(*t >> 32);
  return ft;
}

// Works for both the narrow and the wide find structure, whose fields have the same names;
// unixMode is 0 because Windows keeps no such bits.
template <typename FindDataT>
void FillCommon(const FindDataT& fd, sys::FindData& data) {
  data.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  data.attributes = fd.dwFileAttributes;
  data.creationTime = FromFt(fd.ftCreationTime);
  data.accessTime = FromFt(fd.ftLastAccessTime);
  data.writeTime = FromFt(fd.ftLastWriteTime);
  data.unixMode = 0;
}

void FillWide(const WIN32_FIND_DATAW& fd, sys::FindData& data) {
  FillCommon(fd, data);
  // The name array is copied whole and then terminated in its last slot; the narrow name is
  // emptied, so only the wide form is set.
  std::memcpy(data.wideName, fd.cFileName, sizeof fd.cFileName);
  data.wideName[MAX_PATH - 1] = 0;
  data.name[0] = 0;
  wchar shortWide[16];
  // The short 8.3 name is copied into a local buffer, terminated and converted to ANSI; if the
  // conversion fails it is left empty.
  std::memcpy(shortWide, fd.cAlternateFileName, sizeof fd.cAlternateFileName);
  shortWide[13] = 0;
  if (!WideToAnsi(shortWide, data.shortName, sizeof data.shortName)) data.shortName[0] = 0;
}

void FillAnsi(const WIN32_FIND_DATAA& fd, sys::FindData& data) {
  FillCommon(fd, data);
  CopyString(data.name, fd.cFileName, kNameSize);
  // The ANSI form sets only the narrow names; the wide name is left empty.
  data.wideName[0] = 0;
  CopyString(data.shortName, fd.cAlternateFileName, sizeof data.shortName);
}

}  // namespace

int NtMajorVersion() {
  static bool known = false;
  static DWORD platformId = 0, major = 0;
  // The version is queried once and then cached, even when the query failed.
  if (!known) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (::GetVersionExA(&info)) {
#pragma GCC diagnostic pop
      platformId = info.dwPlatformId;
      major = info.dwMajorVersion;
    }
    known = true;
  }
  // Systems outside the NT family, and a failed query (platformId stays 0), give 0.
  return platformId == VER_PLATFORM_WIN32_NT ? static_cast<int>(major) : 0;
}

// True for any entry the system can give attributes for, file or folder.
bool Exists(const char* name, const wchar* wideName) { return GetAttributes(name, wideName) != kInvalidAttributes; }

uint32_t GetAttributes(const char* name, const wchar* wideName) {
  return win32::UseWide(wideName) ? ::GetFileAttributesW(win32::W(wideName))
                                  : ::GetFileAttributesA(win32::A(name));
}

bool SetAttributes(const char* name, const wchar* wideName, uint32_t attributes) {
  return (win32::UseWide(wideName) ? ::SetFileAttributesW(win32::W(wideName), attributes)
                                   : ::SetFileAttributesA(win32::A(name), attributes)) != 0;
}

// Windows keeps no Unix permission bits; the attributes of such entries are
// handled by the caller.
bool SetUnixMode(const char*, const wchar*, uint32_t) { return true; }

bool DeleteByName(const char* name, const wchar* wideName) {
  return (win32::UseWide(wideName) ? ::DeleteFileW(win32::W(wideName)) : ::DeleteFileA(win32::A(name))) != 0;
}

bool RemoveFolder(const char* name, const wchar* wideName) {
  return (win32::UseWide(wideName) ? ::RemoveDirectoryW(win32::W(wideName))
                                   : ::RemoveDirectoryA(win32::A(name))) != 0;
}

// MoveFileA without flags fails when the target exists; ReplaceByName below overwrites it instead.
bool RenameByName(const char* from, const char* to) { return ::MoveFileA(from, to) != 0; }

bool ReplaceByName(const char* from, const char* to) {
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void FullPathOf(const char* name, char* dest) {
  char full[kNameSize];
  DWORD n = ::GetFullPathNameA(name, kNameSize, full, nullptr);
  if (n == 0 || n >= kNameSize) {
    // Failed, or longer than a name buffer: the name stays as it is.
    if (dest != name) CopyString(dest, name, kNameSize);
    return;
  }
  // n + 1 copies the terminator as well; working through full lets dest be the same buffer as
  // name.
  std::memcpy(dest, full, n + 1);
}

bool GetCurrentFolder(char* dest, int size) {
  DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(size), dest);
  // A result of size or more is the room needed, so the folder did not fit and dest is emptied.
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    if (size > 0) dest[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentFolder(const char* path) { return ::SetCurrentDirectoryA(path) != 0; }

void GetTempFolder(char* dest, int size) {
  DWORD n = ::GetTempPathA(static_cast<DWORD>(size), dest);
  // If the temp path cannot be read or does not fit, "C:\\" is used, cut to size.
  if (n == 0 || n >= static_cast<DWORD>(size)) CopyString(dest, "C:\\", static_cast<size_t>(size));
}

intptr_t CreatePrivateFolder(const char* name) {
  // CreateDirectoryA fails if the folder already exists, so only a folder made by this call gets a
  // handle.
  if (!::CreateDirectoryA(name, nullptr)) return -1;
  // Held without FILE_SHARE_DELETE: while the handle is open the folder can
  // be neither renamed nor removed, so its name keeps naming it.
  HANDLE h = ::CreateFileA(name, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return reinterpret_cast<intptr_t>(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return -1;
}

// The handle is not used here; the folder is entered by name, which the held handle keeps naming.
bool EnterPrivateFolder(intptr_t, const char* name) { return ::SetCurrentDirectoryA(name) != 0; }

void ReleasePrivateFolder(intptr_t folder) {
  if (folder != -1) ::CloseHandle(reinterpret_cast<HANDLE>(folder));
}

namespace sys {

const char kPathSeparator = '\\';

int MakeFolder(const char* name, const wchar* wideName) {
  BOOL ok = win32::UseWide(wideName) ? ::CreateDirectoryW(win32::W(wideName), nullptr)
                                     : ::CreateDirectoryA(win32::A(name), nullptr);
  if (ok) return 0;
  DWORD error = ::GetLastError();
  // 0 means made, 2 means a folder on the way is missing, and 1 is any other failure, an existing
  // folder included.
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 2 : 1;
}

bool SetPathTimes(const char* name, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified) {
  // Backup semantics let folders open as well as files; write access is needed for SetFileTime.
  HANDLE h = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME c, a, m;
  BOOL ok = ::SetFileTime(h, ToFt(created, &c), ToFt(accessed, &a), ToFt(modified, &m));
  ::CloseHandle(h);
  return ok != 0;
}

intptr_t FindFirst(const char* pattern, const wchar* widePattern, FindData& data, bool* failed) {
  *failed = false;
  HANDLE h;
  if (widePattern) {
    WIN32_FIND_DATAW fd;
    h = ::FindFirstFileW(win32::W(widePattern), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = ::GetLastError();
      *failed = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_NO_MORE_FILES;
      return -1;
    }
    FillWide(fd, data);
  } else {
    WIN32_FIND_DATAA fd;
    h = ::FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = ::GetLastError();
      *failed = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
      return -1;
    }
    FillAnsi(fd, data);
  }
  // On failure -1 is returned, which is also the bit pattern of INVALID_HANDLE_VALUE.
  return reinterpret_cast<intptr_t>(h);
}

// A search continues in the form it was started in; the form depends only
// on UseWideApi, which does not change during a run.
bool FindNext(intptr_t handle, FindData& data, bool* failed) {
  *failed = false;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  BOOL ok;
  // FindFirst chose its form by whether widePattern was given, but this follows UseWideApi, so
  // callers must pass a wide pattern exactly when UseWideApi is true.
  if (UseWideApi()) {
    WIN32_FIND_DATAW fd;
    ok = ::FindNextFileW(h, &fd);
    if (ok) FillWide(fd, data);
  } else {
    WIN32_FIND_DATAA fd;
    ok = ::FindNextFileA(h, &fd);
    if (ok) FillAnsi(fd, data);
  }
  // Reaching the end of the list is not reported as a failure.
  if (!ok) *failed = ::GetLastError() != ERROR_NO_MORE_FILES;
  return ok != 0;
}

void FindClose(intptr_t handle) { ::FindClose(reinterpret_cast<HANDLE>(handle)); }

}  // namespace sys
}  // namespace vx
