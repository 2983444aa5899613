// POSIX backend of the file object: file descriptors stand for handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diskfile.h"
#include "platform/posix/posix_names.h"

namespace vx::sys {

DiskFile::Handle OpenFile(const char* name, const wchar* wideName, bool forWriting, bool sharedWrite) {
  char buffer[kNameSize];
  const char* path = posix::PickName(name, wideName, buffer);
  int fd = ::open(path, (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return DiskFile::kInvalidHandle;
  struct stat st;
  // Only files and devices are opened as files; a folder is refused as
  // the Windows call refuses it.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return DiskFile::kInvalidHandle;
  }
  return fd;
}

DiskFile::Handle CreateFile(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  const char* path = posix::PickName(name, wideName, buffer);
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? DiskFile::kInvalidHandle : fd;
}

DiskFile::Handle CreateNewFile(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  const char* path = posix::PickName(name, wideName, buffer);
  // O_EXCL also refuses a link, even one that points nowhere.
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? DiskFile::kInvalidHandle : fd;
}

bool CloseFile(DiskFile::Handle h) { return ::close(static_cast<int>(h)) == 0; }

int ReadFile(DiskFile::Handle h, void* buffer, int count) {
  if (count < 0) return -1;
  // A regular file gives the whole count unless the end comes first; pipes
  // and terminals give what they have, as the Windows call does.
  for (;;) {
    ssize_t n = ::read(static_cast<int>(h), buffer, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

int ReadFileAt(DiskFile::Handle h, void* buffer, int count, int64_t offset) {
  if (count < 0 || offset < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int total = 0;
  // The whole count unless the end comes first, as ReadFile on a file.
  while (total < count) {
    ssize_t n = ::pread(static_cast<int>(h), out + total, static_cast<size_t>(count - total),
                        static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? total : -1;
    }
    if (n == 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

// The descriptor's duplicate shares the open file and its offset, which
// positional reads leave alone.
DiskFile::Handle DuplicateFile(DiskFile::Handle h) {
  int fd = ::fcntl(static_cast<int>(h), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? DiskFile::kInvalidHandle : fd;
}

int64_t FileSize(DiskFile::Handle h) {
  struct stat st;
  if (::fstat(static_cast<int>(h), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool WriteFile(DiskFile::Handle h, const void* buffer, int count, int* written) {
  const char* p = static_cast<const char*>(buffer);
  int total = 0;
  while (total < count) {
    ssize_t n = ::write(static_cast<int>(h), p + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    total += static_cast<int>(n);
  }
  if (written) *written = total;
  return total == count;
}

bool SeekFile(DiskFile::Handle h, int64_t offset, int origin) {
  int whence = origin == kFileCurrent ? SEEK_CUR : origin == kFileEnd ? SEEK_END : SEEK_SET;
  return ::lseek(static_cast<int>(h), static_cast<off_t>(offset), whence) >= 0;
}

int64_t TellFile(DiskFile::Handle h) {
  off_t position = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool TruncateFile(DiskFile::Handle h) {
  off_t position = ::lseek(static_cast<int>(h), 0, SEEK_CUR);
  return position >= 0 && ::ftruncate(static_cast<int>(h), position) == 0;
}

// A longer file here is a sparse one: it reserves nothing, costs calls, and
// a file cut short by a crash would look complete.
bool ReserveFile(DiskFile::Handle, int64_t) { return false; }

// There is no settable creation time here; it is accepted and left alone.
bool SetFileTimes(DiskFile::Handle h, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified) {
  struct timespec times[2] = {posix::ToTimespec(accessed), posix::ToTimespec(modified)};
  return ::futimens(static_cast<int>(h), times) == 0;
}

bool IsCharOrPipe(DiskFile::Handle h) {
  struct stat st;
  if (::fstat(static_cast<int>(h), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool SetFileUnixMode(DiskFile::Handle h, uint32_t mode) {
  return ::fchmod(static_cast<int>(h), (mode & 0777) & ~posix::CurrentUmask()) == 0;
}

bool SetFileAttributesOpen(DiskFile::Handle h, uint32_t attributes) {
  struct stat st;
  if (::fstat(static_cast<int>(h), &st) != 0) return false;
  const mode_t mode = posix::ModeForAttributes(st.st_mode, attributes);
  return mode == (st.st_mode & 07777) || ::fchmod(static_cast<int>(h), mode) == 0;
}

}  // namespace vx::sys
