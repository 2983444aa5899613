// Win32 backend of the security calls: privileges of the process token,
// file security descriptors, and the list of a file's named streams.
#include <cstring>

#include "platform/win32/win32_names.h"
#include "platform/security.h"

namespace vx {

namespace {

HANDLE H(intptr_t token) { return reinterpret_cast<HANDLE>(token); }

intptr_t OpenToken() {
  HANDLE token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return kNoToken;
  return reinterpret_cast<intptr_t>(token);
}

bool EnablePrivilege(intptr_t token, const char* name) {
  TOKEN_PRIVILEGES wanted;
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) return false;
  if (!::AdjustTokenPrivileges(H(token), FALSE, &wanted, 0, nullptr, nullptr)) return false;
  // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold it.
  return ::GetLastError() == ERROR_SUCCESS;
}

void CloseToken(intptr_t token) { ::CloseHandle(H(token)); }

bool SetSecurity(const char* name, const wchar* wideName, uint32_t info, const uint8_t* descriptor) {
  auto* d = const_cast<uint8_t*>(descriptor);
  return (win32::UseWide(wideName) ? ::SetFileSecurityW(win32::W(wideName), info, d)
                                   : ::SetFileSecurityA(win32::A(name), info, d)) != 0;
}

bool GetSecurity(const char* name, const wchar* wideName, uint32_t info, GrowArray<uint8_t>& descriptor) {
  // Asked with the room of the last answer until it fits (a descriptor can
  // change between the two calls).
  DWORD need = 256;
  for (int tries = 0; tries < 4; ++tries) {
    descriptor.Resize(need);
    DWORD room = need;
    const BOOL ok = win32::UseWide(wideName)
                        ? ::GetFileSecurityW(win32::W(wideName), info, descriptor.Data(), room, &need)
                        : ::GetFileSecurityA(win32::A(name), info, descriptor.Data(), room, &need);
    if (ok) {
      descriptor.Resize(::GetSecurityDescriptorLength(descriptor.Data()));
      return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || need <= room) break;
  }
  descriptor.Resize(0);
  return false;
}

// The stream search exists from Windows Vista on; looked up at run time so
// that the programs still start on older systems (which then list none).
struct StreamSearch {
  HANDLE(WINAPI* first)(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD) = nullptr;
  BOOL(WINAPI* next)(HANDLE, LPVOID) = nullptr;
  StreamSearch() {
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    first = reinterpret_cast<decltype(first)>(reinterpret_cast<void*>(::GetProcAddress(kernel, "FindFirstStreamW")));
    next = reinterpret_cast<decltype(next)>(reinterpret_cast<void*>(::GetProcAddress(kernel, "FindNextStreamW")));
  }
};

void ListStreams(const wchar* wideName, void (*found)(const wchar*, uint64_t, void*), void* context) {
  static const StreamSearch search;
  if (!search.first || !search.next || !wideName || !*wideName) return;
  WIN32_FIND_STREAM_DATA data;
  HANDLE h = search.first(win32::W(wideName), FindStreamInfoStandard, &data, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    // ":name:$DATA"; the main stream is "::$DATA".
    wchar name[MAX_PATH + 40];
    static_assert(sizeof data.cStreamName <= sizeof name - sizeof(wchar));
    std::memcpy(name, data.cStreamName, sizeof data.cStreamName);
    name[sizeof data.cStreamName / sizeof(wchar)] = 0;
    wchar* type = nullptr;
    for (wchar* p = name + 1; *p; ++p)
      if (*p == u':') {
        type = p;
        break;
      }
    if (type) *type = 0;
    if (name[0] == u':' && name[1] != 0)
      found(name, static_cast<uint64_t>(data.StreamSize.QuadPart), context);
  } while (search.next(h, &data));
  ::FindClose(h);
}

}  // namespace

namespace sys {

const SecurityCalls kSystemSecurityCalls = {
    true, OpenToken, EnablePrivilege, CloseToken, SetSecurity, GetSecurity, ListStreams,
};

}  // namespace sys
}  // namespace vx
