// Win32 backend of the file object.
#include "platform/win32/win32_names.h"
#include "platform/diskfile.h"

namespace vx::sys {

namespace {
HANDLE H(DiskFile::Handle h) { return reinterpret_cast<HANDLE>(h); }
DiskFile::Handle FromHandle(HANDLE h) {
  // Callers test one failure value; the system's invalid handle becomes kInvalidHandle.
  return h == INVALID_HANDLE_VALUE ? DiskFile::kInvalidHandle : reinterpret_cast<DiskFile::Handle>(h);
}
}  // namespace

// OPEN_EXISTING: a missing file fails and is not created. Others may always read, and may write
// only when sharedWrite is set.
DiskFile::Handle OpenFile(const char* name, const wchar* wideName, bool forWriting, bool sharedWrite) {
  DWORD access = GENERIC_READ | (forWriting ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (sharedWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h = win32::UseWide(wideName)
                 ? ::CreateFileW(win32::W(wideName), access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                 : ::CreateFileA(win32::A(name), access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return FromHandle(h);
}

// CREATE_ALWAYS empties a file that already exists; while it is open others may read it but
// neither write nor delete it.
DiskFile::Handle CreateFile(const char* name, const wchar* wideName) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE h = win32::UseWide(wideName)
                 ? ::CreateFileW(win32::W(wideName), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
                 : ::CreateFileA(win32::A(name), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  return FromHandle(h);
}

// CREATE_NEW fails when the name already exists, so an existing file is never overwritten.
DiskFile::Handle CreateNewFile(const char* name, const wchar* wideName) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // Deletable while open: a file made this way may have to be removed from
  // a console event handler while the program still writes it.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE h = win32::UseWide(wideName)
                 ? ::CreateFileW(win32::W(wideName), access, share, nullptr, CREATE_NEW, 0, nullptr)
                 : ::CreateFileA(win32::A(name), access, share, nullptr, CREATE_NEW, 0, nullptr);
  return FromHandle(h);
}

bool CloseFile(DiskFile::Handle h) { return ::CloseHandle(H(h)) != 0; }

int ReadFile(DiskFile::Handle h, void* buffer, int count) {
  DWORD read = 0;
  // A negative count is refused before the cast, which would turn it into a huge DWORD.
  if (count < 0 || !::ReadFile(H(h), buffer, static_cast<DWORD>(count), &read, nullptr)) return -1;
  return static_cast<int>(read);
}

int ReadFileAt(DiskFile::Handle h, void* buffer, int count, int64_t offset) {
  if (count < 0 || offset < 0) return -1;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(uint64_t(offset));
  at.OffsetHigh = static_cast<DWORD>(uint64_t(offset) >> 32);
  DWORD read = 0;
  // The read position comes from the OVERLAPPED offset; reading at or past the end reports
  // ERROR_HANDLE_EOF, which is returned as 0 bytes rather than an error.
  if (!::ReadFile(H(h), buffer, static_cast<DWORD>(count), &read, &at))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<int>(read);
}

// A handle of its own to the same file object's file (ReOpenFile): a
// positional read moves only its file pointer, never that of `h`.
DiskFile::Handle DuplicateFile(DiskFile::Handle h) {
  return FromHandle(::ReOpenFile(H(h), GENERIC_READ, FILE_SHARE_READ, 0));
}

int64_t FileSize(DiskFile::Handle h) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(H(h), &size)) return -1;
  return size.QuadPart;
}

bool WriteFile(DiskFile::Handle h, const void* buffer, int count, int* written) {
  DWORD done = 0;
  BOOL ok = ::WriteFile(H(h), buffer, static_cast<DWORD>(count), &done, nullptr);
  // The count is stored even when the write fails, so a caller can see how much got through.
  if (written) *written = static_cast<int>(done);
  return ok != 0;
}

bool SeekFile(DiskFile::Handle h, int64_t offset, int origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // origin is passed on unchanged as the move method, so it must be FILE_BEGIN, FILE_CURRENT or
  // FILE_END.
  return ::SetFilePointerEx(H(h), distance, nullptr, static_cast<DWORD>(origin)) != 0;
}

int64_t TellFile(DiskFile::Handle h) {
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  // A move by zero reads the position without changing it.
  if (!::SetFilePointerEx(H(h), zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

bool TruncateFile(DiskFile::Handle h) { return ::SetEndOfFile(H(h)) != 0; }

bool ReserveFile(DiskFile::Handle h, int64_t size) {
  const int64_t position = TellFile(h);
  // Sets the end of the file at size, then goes back to the old position: at 100 with size 4096,
  // the file becomes 4096 bytes long and the pointer returns to 100.
  if (position < 0 || !SeekFile(h, size, FILE_BEGIN)) return false;
  const bool reserved = ::SetEndOfFile(H(h)) != 0;
  // The position is restored even when setting the end failed; the result is true only if both
  // steps succeed.
  return SeekFile(h, position, FILE_BEGIN) && reserved;
}

bool SetFileTimes(DiskFile::Handle h, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified) {
  FILETIME c, a, m;
  // A null time gives a null FILETIME pointer, which leaves that time of the file unchanged.
  auto fill = [](const uint64_t* t, FILETIME* ft) -> FILETIME* {
    if (!t) return nullptr;
    ft->dwLowDateTime = static_cast<DWORD>(*t);
    ft->dwHighDateTime = static_cast<DWORD>(*t >> 32);
    return ft;
  };
  return ::SetFileTime(H(h), fill(created, &c), fill(accessed, &a), fill(modified, &m)) != 0;
}

bool IsCharOrPipe(DiskFile::Handle h) {
  DWORD type = ::GetFileType(H(h));
  // True for consoles and pipes; disk files and unknown types give false.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Windows files have no permission bits to set.
bool SetFileUnixMode(DiskFile::Handle, uint32_t) { return true; }

// Attributes are set by name once the file is closed (a read-only file could
// not be written to its end otherwise).
bool SetFileAttributesOpen(DiskFile::Handle, uint32_t) { return false; }

}  // namespace vx::sys
