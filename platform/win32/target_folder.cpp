// Win32 backend of the extraction's target folder. Names stay relative to
// the current folder (the destination, which the run does not leave); each
// folder on the way is checked to be a real folder and not a reparse point
// (a symbolic link or junction) before anything is made in it, and a
// reparse point at the end of a name is treated as a file: it is removed
// itself, never followed. The folder the last name lay in is remembered as
// checked. Systems without the wide calls have no reparse points.
#include "platform/target_folder.h"

#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/strings.h"
#include "platform/win32/win32_names.h"

namespace vx {

namespace {

TargetResult ResultOf(DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return TargetResult::kExists;
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) return TargetResult::kNoFolder;
  return TargetResult::kFailed;
}

bool IsSeparatorW(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

struct TargetFolder::Impl {
  bool wide = true;
  // The name being worked on, folded: parts joined by '\'.
  wchar_t name[kNameSize];
  int leaf = 0;  // where its last part begins
  // The longest folder path known to be a real folder (no reparse point
  // on the way), parts joined by '\'.
  wchar_t checked[kNameSize];
  int checkedLength = 0;

  // Folds the name and checks the folders on the way (making the missing
  // ones when create is set). False with *result when they cannot be used.
  bool Prepare(const char* ansi, const wchar* wideName, bool create, TargetResult* result);
};

bool TargetFolder::Impl::Prepare(const char* ansi, const wchar* wideName, bool create, TargetResult* result) {
  wchar_t raw[kNameSize];
  if (wideName && *wideName) {
    WideCopyN(reinterpret_cast<wchar*>(raw), wideName, kNameSize);
    raw[kNameSize - 1] = 0;
  } else if (!AnsiToWide(ansi ? ansi : "", reinterpret_cast<wchar*>(raw), kNameSize)) {
    *result = TargetResult::kFailed;
    return false;
  }
  // Parts: empty and "." parts are passed over, ".." is refused.
  int length = 0, parts = 0;
  leaf = 0;
  for (const wchar_t* p = raw; *p;) {
    const wchar_t* start = p;
    while (*p && !IsSeparatorW(*p)) ++p;
    const int n = static_cast<int>(p - start);
    if (*p) ++p;
    if (n == 0 || (n == 1 && start[0] == L'.')) continue;
    if (n == 2 && start[0] == L'.' && start[1] == L'.') {
      *result = TargetResult::kFailed;
      return false;
    }
    if (parts++) name[length++] = L'\\';
    leaf = length;
    std::memcpy(name + length, start, n * sizeof(wchar_t));
    length += n;
  }
  name[length] = 0;
  if (parts == 0) {  // the target folder itself
    *result = TargetResult::kFailed;
    return false;
  }
  // The folder part is checked from where it parts from the folder known
  // to be sound.
  const int folderLength = leaf > 0 ? leaf - 1 : 0;
  int common = 0;
  for (int i = 0;; ++i) {
    const bool endName = i == folderLength, endChecked = i == checkedLength;
    if ((endName || name[i] == L'\\') && (endChecked || checked[i] == L'\\')) common = i;
    if (endName || endChecked || name[i] != checked[i]) break;
  }
  const int from = common > 0 ? common + 1 : 0;
  for (int i = from; i < folderLength;) {
    int end = i;
    while (end < folderLength && name[end] != L'\\') ++end;
    wchar_t saved = name[end];
    name[end] = 0;
    DWORD a = ::GetFileAttributesW(name);
    if (a == INVALID_FILE_ATTRIBUTES && create && ::CreateDirectoryW(name, nullptr)) a = ::GetFileAttributesW(name);
    const DWORD error = ::GetLastError();
    name[end] = saved;
    if (a == INVALID_FILE_ATTRIBUTES) {
      *result = ResultOf(error);
      if (*result == TargetResult::kExists) *result = TargetResult::kFailed;
      return false;
    }
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
      *result = TargetResult::kFailed;
      return false;
    }
    i = end + 1;
  }
  std::memcpy(checked, name, folderLength * sizeof(wchar_t));
  checked[folderLength] = 0;
  checkedLength = folderLength;
  *result = TargetResult::kDone;
  return true;
}

bool GetFileId(DiskFile& file, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.IsOpen() || !::GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.handle), &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool TargetFolder::Open() {
  Close();
  impl_ = new (MemAllocOrFail(sizeof(Impl))) Impl();
  impl_->wide = UseWideApi();
  impl_->checked[0] = 0;
  return true;
}

void TargetFolder::Close() {
  if (!impl_) return;
  impl_->~Impl();
  MemFree(impl_);
  impl_ = nullptr;
}

uint32_t TargetFolder::Attributes(const char* name, const wchar* wideName) {
  if (!impl_) return kInvalidAttributes;
  if (!impl_->wide) return GetAttributes(name, nullptr);
  TargetResult result;
  if (!impl_->Prepare(name, wideName, false, &result)) return kInvalidAttributes;
  DWORD a = ::GetFileAttributesW(impl_->name);
  // A link or junction is something to replace, never a folder to enter.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) a &= ~FILE_ATTRIBUTE_DIRECTORY;
  return a;
}

bool TargetFolder::Exists(const char* name, const wchar* wideName) {
  return Attributes(name, wideName) != kInvalidAttributes;
}

bool TargetFolder::IdOf(const char* name, const wchar* wideName, FileId& id) {
  if (!impl_) return false;
  HANDLE h;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (impl_->wide) {
    TargetResult result;
    if (!impl_->Prepare(name, wideName, false, &result)) return false;
    h = ::CreateFileW(impl_->name, 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  } else {
    h = ::CreateFileA(win32::A(name), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

TargetResult TargetFolder::MakeFolder(const char* name, const wchar* wideName) {
  if (!impl_) return TargetResult::kFailed;
  BOOL made;
  if (impl_->wide) {
    TargetResult result;
    if (!impl_->Prepare(name, wideName, false, &result)) return result;
    made = ::CreateDirectoryW(impl_->name, nullptr);
  } else {
    made = ::CreateDirectoryA(win32::A(name), nullptr);
  }
  return made ? TargetResult::kDone : ResultOf(::GetLastError());
}

void TargetFolder::MakeParents(const char* name, const wchar* wideName) {
  if (!impl_) return;
  if (!impl_->wide) {
    CreateFolderChain(name, nullptr, true);
    return;
  }
  TargetResult result;
  impl_->Prepare(name, wideName, true, &result);
}

TargetResult TargetFolder::MakeLink(const char*, const wchar*, const char*) { return TargetResult::kFailed; }

TargetResult TargetFolder::CreateFile(DiskFile& file, const char* name, const wchar* wideName) {
  if (!impl_) return TargetResult::kFailed;
  HANDLE h;
  // CREATE_NEW makes a new file or nothing: it never opens what is there,
  // a link included.
  if (impl_->wide) {
    TargetResult result;
    if (!impl_->Prepare(name, wideName, false, &result)) return result;
    h = ::CreateFileW(impl_->name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  } else {
    h = ::CreateFileA(win32::A(name), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0,
                      nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return ResultOf(::GetLastError());
  file.AdoptCreated(reinterpret_cast<DiskFile::Handle>(h), name, wideName);
  return TargetResult::kDone;
}

bool TargetFolder::Remove(const char* name, const wchar* wideName) {
  if (!impl_) return false;
  if (!impl_->wide) {
    const uint32_t a = GetAttributes(name, nullptr);
    if (a == kInvalidAttributes || (a & kAttrDirectory)) return false;
    if (a & kAttrReadOnly) SetAttributes(name, nullptr, 0);
    return DeleteByName(name, nullptr);
  }
  TargetResult result;
  if (!impl_->Prepare(name, wideName, false, &result)) return false;
  const DWORD a = ::GetFileAttributesW(impl_->name);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // A link or junction to a folder is removed itself; a real folder never.
  if (a & FILE_ATTRIBUTE_DIRECTORY)
    return (a & FILE_ATTRIBUTE_REPARSE_POINT) && ::RemoveDirectoryW(impl_->name);
  if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
    ::SetFileAttributesW(impl_->name, FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileW(impl_->name) != 0;
}

bool TargetFolder::SetFolderInfo(const char* name, const wchar* wideName, uint32_t attributes, int,
                                 const TimeStamp* modified) {
  if (!impl_) return false;
  if (!impl_->wide) return SetAttributes(name, nullptr, attributes);
  TargetResult result;
  if (!impl_->Prepare(name, wideName, false, &result)) return false;
  const DWORD a = ::GetFileAttributesW(impl_->name);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  bool ok = true;
  if (modified && modified->year != 0) {
    HANDLE h = ::CreateFileW(impl_->name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
      const uint64_t t = ToFileTime(*modified);
      FILETIME ft;
      ft.dwLowDateTime = static_cast<DWORD>(t);
      ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
      ok = ::SetFileTime(h, nullptr, nullptr, &ft) != 0;
      ::CloseHandle(h);
    }
  }
  return ::SetFileAttributesW(impl_->name, attributes) != 0 && ok;
}

}  // namespace vx
