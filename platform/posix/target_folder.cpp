// POSIX backend of the extraction's target folder: every folder on the way
// is opened relative to the one before with O_NOFOLLOW, and the last part of
// a name is only ever used relative to its folder's descriptor, with
// O_NOFOLLOW or AT_SYMLINK_NOFOLLOW.
#include "platform/target_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/posix/posix_names.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Folders on the way are only passed through: a path descriptor needs no
// read right on them.
#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// UTF-8 of a wide name of 1023 characters takes up to three bytes each.
constexpr int kPathBytes = kNameSize * 3;
constexpr int kCacheDepth = 32;

TargetResult ResultOf(int error) {
  if (error == EEXIST) return TargetResult::kExists;
  if (error == ENOENT) return TargetResult::kNoFolder;
  return TargetResult::kFailed;
}

}  // namespace

struct TargetFolder::Impl {
  int root = -1;
  // The folders of the last walk, open: fds[i] is reached by the first i+1
  // parts of path (which ends after part i at ends[i]).
  int fds[kCacheDepth];
  int ends[kCacheDepth];
  int depth = 0;
  char path[kPathBytes];
  // A folder deeper than the cache, open until the next walk.
  int spare = -1;
  // The current name, split: its parts are NUL-separated in name.
  char name[kPathBytes];

  // Closes the cached folders beyond the first keep.
  void Drop(int keep) {
    for (; depth > keep && depth > 0; --depth) ::close(fds[depth - 1]);
    path[depth > 0 ? ends[depth - 1] : 0] = 0;
  }

  // The folder that holds the name, and its last part. Missing folders on
  // the way are made when create is set. -1 (with *result) on failure.
  int ParentOf(const char* ansi, const wchar* wide, bool create, const char** leaf, TargetResult* result);
};

int TargetFolder::Impl::ParentOf(const char* ansi, const wchar* wide, bool create, const char** leaf,
                                 TargetResult* result) {
  if (spare >= 0) {
    ::close(spare);
    spare = -1;
  }
  if (wide && *wide && UseWideApi()) WideToUtf8(wide, name, sizeof name);
  else CopyString(name, ansi ? ansi : "", sizeof name);

  // Parts: empty and "." parts are passed over, ".." is refused.
  const char* parts[kNameSize];
  int count = 0;
  for (char* p = name; *p;) {
    char* start = p;
    while (*p && *p != '/') ++p;
    const bool more = *p != 0;
    *p = 0;
    if (more) ++p;
    if (start[0] == 0 || std::strcmp(start, ".") == 0) continue;
    if (std::strcmp(start, "..") == 0 || count == kNameSize) {
      *result = TargetResult::kFailed;
      return -1;
    }
    parts[count++] = start;
  }
  if (count == 0) {  // the target folder itself is not a name below it
    *result = TargetResult::kFailed;
    return -1;
  }
  *leaf = parts[count - 1];
  const int folders = count - 1;

  // The cached walk is kept as far as it goes the same way.
  int same = 0;
  for (const char* cachedPart = path; same < depth && same < folders; ++same) {
    const size_t n = std::strlen(parts[same]);
    if (std::strncmp(cachedPart, parts[same], n) != 0 || (cachedPart[n] != '/' && cachedPart[n] != 0)) break;
    cachedPart += n + (cachedPart[n] == '/');
  }
  Drop(same);

  int fd = depth ? fds[depth - 1] : root;
  for (int i = same; i < folders; ++i) {
    int next = ::openat(fd, parts[i], kWalkFlags);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(fd, parts[i], 0777) == 0 || errno == EEXIST) next = ::openat(fd, parts[i], kWalkFlags);
    }
    if (next < 0) {
      *result = ResultOf(errno == EEXIST ? ENOTDIR : errno);
      return -1;
    }
    if (depth < kCacheDepth) {
      size_t at = depth ? static_cast<size_t>(ends[depth - 1]) : 0;
      if (at) path[at++] = '/';
      const size_t n = std::strlen(parts[i]);
      std::memcpy(path + at, parts[i], n + 1);
      ends[depth] = static_cast<int>(at + n);
      fds[depth++] = next;
    } else {
      if (spare >= 0) ::close(spare);
      spare = next;
    }
    fd = next;
  }
  *result = TargetResult::kDone;
  return fd;
}

bool GetFileId(DiskFile& file, FileId& id) {
  struct stat st;
  if (!file.IsOpen() || ::fstat(static_cast<int>(file.handle), &st) != 0) return false;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool TargetFolder::Open() {
  Close();
  const int root = ::open(".", kWalkFlags);
  if (root < 0) return false;
  impl_ = new (MemAllocOrFail(sizeof(Impl))) Impl();
  impl_->root = root;
  impl_->path[0] = 0;
  return true;
}

void TargetFolder::Close() {
  if (!impl_) return;
  impl_->Drop(0);
  if (impl_->spare >= 0) ::close(impl_->spare);
  ::close(impl_->root);
  impl_->~Impl();
  MemFree(impl_);
  impl_ = nullptr;
}

namespace {

// The status of the name itself, a link not followed.
bool LeafStatus(int folder, const char* leaf, struct stat* st) {
  return ::fstatat(folder, leaf, st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

uint32_t TargetFolder::Attributes(const char* name, const wchar* wideName) {
  if (!impl_) return kInvalidAttributes;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  struct stat st;
  if (folder < 0 || !LeafStatus(folder, leaf, &st)) return kInvalidAttributes;
  return posix::AttributesOf(st);  // a link is not a directory here
}

bool TargetFolder::Exists(const char* name, const wchar* wideName) {
  return Attributes(name, wideName) != kInvalidAttributes;
}

bool TargetFolder::IdOf(const char* name, const wchar* wideName, FileId& id) {
  if (!impl_) return false;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  struct stat st;
  if (folder < 0 || !LeafStatus(folder, leaf, &st)) return false;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

TargetResult TargetFolder::MakeFolder(const char* name, const wchar* wideName) {
  if (!impl_) return TargetResult::kFailed;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  if (folder < 0) return result;
  return ::mkdirat(folder, leaf, 0777) == 0 ? TargetResult::kDone : ResultOf(errno);
}

void TargetFolder::MakeParents(const char* name, const wchar* wideName) {
  if (!impl_) return;
  const char* leaf;
  TargetResult result;
  impl_->ParentOf(name, wideName, true, &leaf, &result);
}

TargetResult TargetFolder::CreateFile(DiskFile& file, const char* name, const wchar* wideName) {
  if (!impl_) return TargetResult::kFailed;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  if (folder < 0) return result;
  // O_EXCL makes a new file or nothing: it refuses a link, even one that
  // points nowhere, and never opens what is there.
  const int fd = ::openat(folder, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ResultOf(errno);
  file.AdoptCreated(fd, name, wideName);
  file.knownRegular = true;
  return TargetResult::kDone;
}

TargetResult TargetFolder::MakeLink(const char* name, const wchar* wideName, const char* text) {
  if (!impl_) return TargetResult::kFailed;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  if (folder < 0) return result;
  return ::symlinkat(text, folder, leaf) == 0 ? TargetResult::kDone : ResultOf(errno);
}

bool TargetFolder::Remove(const char* name, const wchar* wideName) {
  if (!impl_) return false;
  const char* leaf;
  TargetResult result;
  const int folder = impl_->ParentOf(name, wideName, false, &leaf, &result);
  struct stat st;
  if (folder < 0 || !LeafStatus(folder, leaf, &st) || S_ISDIR(st.st_mode)) return false;
  // The name goes, whatever it is: a link is removed, not followed, and a
  // file with other names keeps its data under those.
  return ::unlinkat(folder, leaf, 0) == 0;
}

bool TargetFolder::SetFolderInfo(const char* name, const wchar* wideName, uint32_t attributes, int mode,
                                 const TimeStamp* modified) {
  if (!impl_) return false;
  const char* leaf;
  TargetResult result;
  const int parent = impl_->ParentOf(name, wideName, false, &leaf, &result);
  if (parent < 0) return false;
  const int folder = ::openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  bool ok = true;
  if (modified && modified->year != 0) {
    const uint64_t m = ToFileTime(*modified);
    struct timespec times[2] = {posix::ToTimespec(nullptr), posix::ToTimespec(&m)};
    ok = ::futimens(folder, times) == 0;
  }
  // The permission bits last: they may take away the right to set times.
  struct stat st;
  if (mode >= 0) {
    ok = ::fchmod(folder, static_cast<mode_t>(mode & 0777) & ~posix::CurrentUmask()) == 0 && ok;
  } else if (::fstat(folder, &st) == 0) {
    const mode_t wanted = posix::ModeForAttributes(st.st_mode, attributes);
    if (wanted != (st.st_mode & 07777)) ok = ::fchmod(folder, wanted) == 0 && ok;
  }
  ::close(folder);
  return ok;
}

}  // namespace vx
