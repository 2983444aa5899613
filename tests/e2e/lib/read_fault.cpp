// A read error on demand, for the end-to-end tests: preloaded into a
// program (LD_PRELOAD), it lets reads of a file whose path contains
// $VX_READ_FAULT_PATH deliver $VX_READ_FAULT_AFTER bytes in all, then fail
// with EIO, as a disk with a bad sector would; with $VX_READ_FAULT_EOF set
// they end there instead, as a file cut short after its size was taken.
// Other files are read as usual.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

long long budget = -1;  // bytes left before the failure; -1 before the first look

bool Watched(int fd) {
  const char* pattern = getenv("VX_READ_FAULT_PATH");
  if (!pattern || !*pattern) return false;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return strstr(path, pattern) != nullptr;
}

// How much of a read of `count` bytes may go through; -1: fail it.
long long Allowed(int fd, size_t count) {
  if (!Watched(fd)) return static_cast<long long>(count);
  if (budget < 0) {
    const char* after = getenv("VX_READ_FAULT_AFTER");
    budget = after ? atoll(after) : 0;
  }
  if (budget == 0) return -1;
  return budget < static_cast<long long>(count) ? budget : static_cast<long long>(count);
}

ssize_t Fault() {
  if (getenv("VX_READ_FAULT_EOF")) return 0;
  errno = EIO;
  return -1;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  const long long allowed = Allowed(fd, count);
  if (allowed < 0) return Fault();
  const ssize_t n = real(fd, buffer, static_cast<size_t>(allowed));
  if (n > 0 && budget > 0 && Watched(fd)) budget -= n;
  return n;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
  const long long allowed = Allowed(fd, count);
  if (allowed < 0) return Fault();
  const ssize_t n = real(fd, buffer, static_cast<size_t>(allowed), offset);
  if (n > 0 && budget > 0 && Watched(fd)) budget -= n;
  return n;
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return pread64(fd, buffer, count, offset);
}
