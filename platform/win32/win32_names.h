// Shared by the Win32 backend files: the system headers, and the casts
// between the core's UTF-16 (char16_t) and the API's wchar_t.
#pragma once
#include <windows.h>
// The core has its own CreateFile; keep the system's macro of that name away.
#undef CreateFile

#include "platform/base.h"
#include "platform/filesys.h"

namespace vx::win32 {

static_assert(sizeof(wchar_t) == sizeof(wchar), "UTF-16 wide characters");

inline const wchar_t* W(const wchar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(wchar* s) { return reinterpret_cast<wchar_t*>(s); }

// The wide-name rule: the wide call when the system has it and a wide name
// was given.
inline bool UseWide(const wchar* wideName) { return wideName && *wideName && UseWideApi(); }

inline const char* A(const char* s) { return s ? s : ""; }

}  // namespace vx::win32
