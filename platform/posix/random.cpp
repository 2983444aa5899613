// RandomBytes on Linux: getrandom(), which blocks only until the kernel's
// generator has been seeded once after boot. Kernels without the call fall
// back to /dev/urandom.
#include "platform/random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/errors.h"

namespace vx {

namespace {

bool ReadUrandom(unsigned char* p, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  close(fd);
  return true;
}

}  // namespace

bool RandomBytes(void* dest, size_t size) {
  unsigned char* p = static_cast<unsigned char*>(dest);
  size_t left = size;
  while (left > 0) {
    ssize_t n = getrandom(p, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) {
      if (ReadUrandom(p, left)) return true;
      break;
    }
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  if (left == 0) return true;
  SecureWipe(dest, size);
  return false;
}

}  // namespace vx
