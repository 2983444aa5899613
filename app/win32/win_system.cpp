// The Windows module's platform actions; see win_system.h.
#include "app/win32/win_system.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "app/win32/win_ui.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx::win {
namespace {

// The shell link object and the two interfaces used on it, spelled out: the
// library of all the system's interface ids would add 40 KB to the module.
constexpr GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A string value (REG_SZ or REG_EXPAND_SZ), terminated even when the stored
// data is not.
bool ReadRegistryString(HKEY root, const char* key, const char* name, char* value, int size) {
  HKEY opened;
  if (::RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size - 1);
  LONG status = ::RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  value[bytes] = 0;
  return true;
}

// The final path of an existing file or folder, links and junctions
// followed, without the "\\?\" prefix; the full path where the system
// cannot tell.
void ResolvedPath(const char* path, char* out) {
  using FinalPath = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  static FinalPath finalPath = reinterpret_cast<FinalPath>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  FullPathOf(path, out);
  if (!finalPath) return;
  HANDLE h = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char resolved[kNameSize];
  DWORD n = finalPath(h, resolved, kNameSize, 0);
  ::CloseHandle(h);
  if (n == 0 || n >= kNameSize) return;
  const char* p = resolved;
  if (std::strncmp(p, "\\\\?\\UNC\\", 8) == 0) {
    FormatText(out, "\\\\%s", p + 8);
    return;
  }
  if (std::strncmp(p, "\\\\?\\", 4) == 0) p += 4;
  CopyString(out, p, kNameSize);
}

}  // namespace

bool Win32System::ModulePath(char* path, int size) { return vx::ModulePath(path, size); }

void Win32System::SetEnvironment(const char* name, const char* value) { ::SetEnvironmentVariableA(name, value); }

void Win32System::ExpandEnvironment(const char* text, char* out, int size) {
  DWORD n = ::ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(size));
  // Too long once expanded: the text stays as written (cut to the buffer).
  if (n == 0 || n > static_cast<DWORD>(size)) CopyString(out, text, static_cast<size_t>(size));
}

bool Win32System::ProgramFilesFolder(char* path, int size) {
  // A 32-bit module on 64-bit Windows reads the 32-bit view of this key by
  // itself, and so gets the folder of 32-bit programs.
  return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                            "ProgramFilesDir", path, size);
}

bool Win32System::ReadStoredValue(const char* valueName, char* value, int size) {
  return ReadRegistryString(HKEY_CURRENT_USER, kStoreKey, valueName, value, size);
}

bool Win32System::WriteStoredValue(const char* valueName, const char* value) {
  HKEY key;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG status = ::RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>(std::strlen(value) + 1));
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool Win32System::StartProgram(const char* file, const char* parameters, const char* verb, bool showErrors,
                               intptr_t* process) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  // The first attempt fails quietly; the second lets the shell explain.
  if (!showErrors) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  const bool started = ::ShellExecuteExA(&info) != FALSE;
  *process = started ? reinterpret_cast<intptr_t>(info.hProcess) : 0;
  return started;
}

void Win32System::WaitForProgram(intptr_t process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  ::WaitForInputIdle(handle, 2000);
  // The wait sleeps in the kernel; the messages that arrive meanwhile are
  // taken off the queue unhandled (the dialog is hidden), so that the queue
  // does not fill up.
  while (::WaitForSingleObject(handle, 100) == WAIT_TIMEOUT) {
    MSG message;
    ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

void Win32System::CloseProgram(intptr_t process) {
  if (process) ::CloseHandle(reinterpret_cast<HANDLE>(process));
}

void Win32System::Pause(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

bool Win32System::IsDirectProgram(const char* file) { return HasExtension(file, "exe"); }

bool Win32System::FindCommand(const char* name, char* path, int size) {
  // The folders of PATH in their order, as the shell searches them, but
  // without the current folder the shell takes first, and only folders
  // given from a drive or a share (a relative one names the current folder
  // too). A name without extension takes those of PATHEXT.
  constexpr DWORD kEnvironmentSize = 32768;
  char* folders = static_cast<char*>(MemAllocOrFail(2 * kEnvironmentSize));
  char* extensions = folders + kEnvironmentSize;
  DWORD n = ::GetEnvironmentVariableA("PATH", folders, kEnvironmentSize);
  if (n == 0 || n >= kEnvironmentSize) folders[0] = 0;
  n = ::GetEnvironmentVariableA("PATHEXT", extensions, kEnvironmentSize);
  if (n == 0 || n >= kEnvironmentSize) CopyString(extensions, ".COM;.EXE;.BAT;.CMD", kEnvironmentSize);
  const bool hasExtension = ExtensionOf(NamePart(name)) != nullptr;
  bool found = false;
  char candidate[kNameSize];
  for (char* folder = folders; *folder && !found;) {
    char* end = std::strchr(folder, ';');
    if (end) *end = 0;
    char* f = folder;
    if (*f == '"') {
      f++;
      if (char* quote = std::strchr(f, '"')) *quote = 0;
    }
    const bool absolute = (f[0] && f[1] == ':' && IsSeparator(f[2])) || (IsSeparator(f[0]) && IsSeparator(f[1]));
    for (const char* ext = hasExtension ? "" : extensions; absolute && !found;) {
      const char* extEnd = std::strchr(ext, ';');
      const size_t extLength = extEnd ? static_cast<size_t>(extEnd - ext) : std::strlen(ext);
      if (hasExtension || extLength > 0) {
        const int written = FormatText(candidate, "%s%s%s%.*s", f, IsSeparator(*LastCharOf(f)) ? "" : "\\", name,
                                       static_cast<int>(extLength), ext);
        const DWORD attributes = written > 0 && written < kNameSize - 1 ? ::GetFileAttributesA(candidate)
                                                                        : INVALID_FILE_ATTRIBUTES;
        found = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
      }
      if (hasExtension || !extEnd) break;
      ext = extEnd + 1;
    }
    folder = end ? end + 1 : folder + std::strlen(folder);
  }
  MemFree(folders);
  if (!found) return false;
  char full[kNameSize];
  FullPathOf(candidate, full);
  if (std::strlen(full) + 1 > static_cast<size_t>(size)) return false;
  CopyString(path, full, static_cast<size_t>(size));
  return true;
}

bool Win32System::RemoveTree(const char* path) {
  char from[kNameSize + 1];
  CopyString(from, path, kNameSize);
  from[std::strlen(from) + 1] = 0;  // the list of names ends with a second NUL
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  // Deleted outright, not into the recycle bin; nothing asked, and a failure
  // shows no box of its own (failed deletions are not reported).
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return ::SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

bool Win32System::IsSymbolicLink(const char* path) {
  DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool Win32System::IsInsideFolder(const char* path, const char* folder) {
  // The entry's own name is not resolved (a link inside the folder is
  // inside); its parent folder is.
  const char* name = NamePart(path);
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  char parent[kNameSize], realParent[kNameSize], realFolder[kNameSize];
  FolderPartOf(path, parent);
  if (!parent[0]) return false;
  ResolvedPath(parent, realParent);
  ResolvedPath(folder, realFolder);
  size_t n = std::strlen(realParent), m = std::strlen(realFolder);
  while (n > 0 && IsSeparator(realParent[n - 1])) realParent[--n] = 0;
  while (m > 0 && IsSeparator(realFolder[m - 1])) realFolder[--m] = 0;
  if (CompareNoCase(realParent, realFolder) == 0) return true;
  return n > m && IsSeparator(realParent[m]) && CompareNoCaseN(realParent, realFolder, m) == 0;
}

bool Win32System::ScheduleDeleteAtReboot(const char* path) {
  return ::MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool Win32System::GetSpecialFolder(SpecialFolder kind, char* path, int size) {
  path[0] = 0;
  IMalloc* allocator = Ui().shellMalloc;
  LPITEMIDLIST list = nullptr;
  if (!allocator || FAILED(::SHGetSpecialFolderLocation(nullptr, kind, &list))) return false;
  char folder[MAX_PATH];
  bool found = ::SHGetPathFromIDListA(list, folder) != FALSE;
  allocator->Free(list);
  if (found) CopyString(path, folder, static_cast<size_t>(size));
  return found && path[0];
}

const char* Win32System::ShortcutExtension() { return ".lnk"; }

bool Win32System::CreateShortcut(const ShortcutRequest& request) {
  if (FAILED(::OleInitialize(nullptr))) return false;
  IShellLinkA* link = nullptr;
  if (FAILED(::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
    ::OleUninitialize();
    return false;
  }
  link->SetPath(request.target);
  if (request.description) link->SetDescription(request.description);
  if (request.icon) link->SetIconLocation(request.icon, 0);
  if (request.arguments) link->SetArguments(request.arguments);
  char workingFolder[kNameSize];
  FolderPartOf(request.target, workingFolder);
  if (workingFolder[0]) link->SetWorkingDirectory(workingFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(kPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t wide[kNameSize];
    if (::MultiByteToWideChar(CP_ACP, 0, request.linkPath, -1, wide, kNameSize))
      saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  link->Release();
  ::OleUninitialize();
  return saved;
}

void Win32System::NotifyFolderChanged(const char* folder) {
  ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

}  // namespace vx::win
