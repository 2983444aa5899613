// POSIX backend of the file system operations. Attributes are a stand-in:
// a folder is a directory, everything else an archive-flagged file, and
// read-only means that no write permission bit is set.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/posix/posix_names.h"
#include "platform/strings.h"

namespace vx {

namespace {

// stat, or lstat for a link that points nowhere (it still exists).
bool StatPath(const char* path, struct stat* st) {
  return ::stat(path, st) == 0 || ::lstat(path, st) == 0;
}

uint64_t FileTimeOf(const struct timespec& ts) {
  return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * posix::kTicksPerSecond +
                               ts.tv_nsec / 100 + posix::kUnixEpochTicks);
}

void FillFindData(const char* name, const struct stat& st, bool wide, sys::FindData& data) {
  if (wide) {
    if (!AnsiToWide(name, data.wideName, kNameSize)) data.wideName[0] = 0;
    data.name[0] = 0;
  } else {
    CopyString(data.name, name, kNameSize);
    data.wideName[0] = 0;
  }
  data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.attributes = posix::AttributesOf(st);
  data.shortName[0] = 0;
  // No creation time is kept here; the modification time stands in for it.
  data.writeTime = FileTimeOf(st.st_mtim);
  data.creationTime = data.writeTime;
  data.accessTime = FileTimeOf(st.st_atim);
  data.unixMode = static_cast<uint32_t>(st.st_mode & 07777);
}

struct Search {
  DIR* dir = nullptr;  // null for a single-name search that is done
  bool wide = false;
  char folder[kNameSize];  // with its trailing separator, or empty
  char mask[kNameSize];
};

// Reads the folder until an entry matches the mask.
bool ReadMatch(Search* s, sys::FindData& data, bool* failed) {
  if (!s->dir) return false;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(s->dir);
    if (!entry) {
      if (errno != 0) *failed = true;
      return false;
    }
    if (!WildcardMatch(s->mask, entry->d_name)) continue;
    char path[kNameSize * 2];
    std::strcpy(path, s->folder[0] ? s->folder : "./");
    std::strcat(path, entry->d_name);
    struct stat st;
    if (!StatPath(path, &st)) continue;  // vanished meanwhile
    FillFindData(entry->d_name, st, s->wide, data);
    return true;
  }
}

}  // namespace

int NtMajorVersion() {
  // Stands for a current NT system: the wide-name calls are in use (wide
  // names reach the system as UTF-8).
  return 10;
}

bool Exists(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  struct stat st;
  // lstat alone answers what StatPath would: a name that resolves is there
  // for lstat too, and a link that points nowhere is there as a link.
  return ::lstat(posix::PickName(name, wideName, buffer), &st) == 0;
}

uint32_t GetAttributes(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  struct stat st;
  if (!StatPath(posix::PickName(name, wideName, buffer), &st)) return kInvalidAttributes;
  return posix::AttributesOf(st);
}

bool SetAttributes(const char* name, const wchar* wideName, uint32_t attributes) {
  char buffer[kNameSize];
  const char* path = posix::PickName(name, wideName, buffer);
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  const mode_t mode = posix::ModeForAttributes(st.st_mode, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(path, mode) == 0;
}

bool SetUnixMode(const char* name, const wchar* wideName, uint32_t mode) {
  char buffer[kNameSize];
  return ::chmod(posix::PickName(name, wideName, buffer), (mode & 0777) & ~posix::CurrentUmask()) == 0;
}

bool DeleteByName(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  return ::unlink(posix::PickName(name, wideName, buffer)) == 0;
}

bool RemoveFolder(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  return ::rmdir(posix::PickName(name, wideName, buffer)) == 0;
}

bool RenameByName(const char* from, const char* to) {
  // As on Windows, an existing target is not replaced.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

bool ReplaceByName(const char* from, const char* to) { return ::rename(from, to) == 0; }

void FullPathOf(const char* name, char* dest) {
  // Made lexically, as the Windows call does: the path need not exist.
  char joined[kNameSize * 2];
  if (name[0] == '/') {
    CopyString(joined, name, sizeof joined);
  } else {
    char cwd[kNameSize];
    if (!::getcwd(cwd, sizeof cwd)) {
      if (dest != name) CopyString(dest, name, kNameSize);
      return;
    }
    size_t n = std::strlen(cwd);
    if (n + 1 + std::strlen(name) >= sizeof joined) {
      if (dest != name) CopyString(dest, name, kNameSize);
      return;
    }
    std::strcpy(joined, cwd);
    if (n == 0 || joined[n - 1] != '/') std::strcat(joined, "/");
    std::strcat(joined, name);
  }
  // Fold "." and ".." components and repeated separators.
  char result[kNameSize * 2];
  size_t out = 0;
  const char* p = joined;
  while (*p) {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p && *p != '/') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (out > 0 && result[out - 1] != '/') --out;
      if (out > 0) --out;
      continue;
    }
    result[out++] = '/';
    std::memcpy(result + out, start, length);
    out += length;
  }
  if (out == 0) result[out++] = '/';
  // A trailing separator of the name stays, as with the Windows call.
  size_t nameLength = std::strlen(name);
  if (nameLength > 0 && name[nameLength - 1] == '/' && result[out - 1] != '/') result[out++] = '/';
  result[out] = 0;
  if (out > kNameSize - 1) {
    if (dest != name) CopyString(dest, name, kNameSize);
    return;
  }
  std::memcpy(dest, result, out + 1);
}

bool GetCurrentFolder(char* dest, int size) {
  if (size <= 0) return false;
  if (::getcwd(dest, static_cast<size_t>(size))) return true;
  dest[0] = 0;
  return false;
}

bool SetCurrentFolder(const char* path) { return ::chdir(path) == 0; }

void GetTempFolder(char* dest, int size) {
  const char* tmp = std::getenv("TMPDIR");
  if (!tmp || !*tmp || std::strlen(tmp) + 2 > static_cast<size_t>(size)) tmp = "/tmp";
  CopyString(dest, tmp, static_cast<size_t>(size));
  size_t n = std::strlen(dest);
  if (dest[n - 1] != '/' && n + 1 < static_cast<size_t>(size)) {
    dest[n] = '/';
    dest[n + 1] = 0;
  }
}

intptr_t CreatePrivateFolder(const char* name) {
  if (::mkdir(name, 0700) != 0) return -1;
  // The folder is held by a descriptor; what it opens must be the folder
  // just made (ours, closed to others), not something put in its place.
  const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool EnterPrivateFolder(intptr_t folder, const char*) { return ::fchdir(static_cast<int>(folder)) == 0; }

void ReleasePrivateFolder(intptr_t folder) {
  if (folder >= 0) ::close(static_cast<int>(folder));
}

namespace sys {

const char kPathSeparator = '/';

int MakeFolder(const char* name, const wchar* wideName) {
  char buffer[kNameSize];
  if (::mkdir(posix::PickName(name, wideName, buffer), 0777) == 0) return 0;
  return errno == ENOENT ? 2 : 1;
}

bool SetPathTimes(const char* name, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified) {
  struct timespec times[2] = {posix::ToTimespec(accessed), posix::ToTimespec(modified)};
  return ::utimensat(AT_FDCWD, name, times, 0) == 0;
}

intptr_t FindFirst(const char* pattern, const wchar* widePattern, FindData& data, bool* failed) {
  *failed = false;
  char path[kNameSize];
  if (widePattern) WideToUtf8(widePattern, path, kNameSize);
  else CopyString(path, pattern, kNameSize);
  bool wide = widePattern != nullptr;
  const char* namePart = NamePart(path);
  if (!*namePart) return -1;

  if (!ContainsWildcards(namePart, nullptr)) {
    // A plain name: the entry itself.
    struct stat st;
    if (!StatPath(path, &st)) {
      if (errno != ENOENT && errno != ENOTDIR) *failed = true;
      return -1;
    }
    Search* s = new Search;
    FillFindData(namePart, st, wide, data);
    return reinterpret_cast<intptr_t>(s);
  }

  Search* s = new Search;
  s->wide = wide;
  FolderPartOf(path, s->folder);
  CopyString(s->mask, namePart, kNameSize);
  s->dir = ::opendir(s->folder[0] ? s->folder : ".");
  if (!s->dir) {
    if (errno != ENOENT && errno != ENOTDIR) *failed = true;
    delete s;
    return -1;
  }
  if (!ReadMatch(s, data, failed)) {
    ::closedir(s->dir);
    delete s;
    return -1;
  }
  return reinterpret_cast<intptr_t>(s);
}

bool FindNext(intptr_t handle, FindData& data, bool* failed) {
  *failed = false;
  return ReadMatch(reinterpret_cast<Search*>(handle), data, failed);
}

void FindClose(intptr_t handle) {
  Search* s = reinterpret_cast<Search*>(handle);
  if (s->dir) ::closedir(s->dir);
  delete s;
}

}  // namespace sys
}  // namespace vx
