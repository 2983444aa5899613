// RandomBytes on Windows: RtlGenRandom (advapi32), the system generator that
// also feeds the C runtime's rand_s.
#include "platform/random.h"

#include <windows.h>
#include <ntsecapi.h>

#include "platform/errors.h"

namespace vx {

bool RandomBytes(void* dest, size_t size) {
  unsigned char* p = static_cast<unsigned char*>(dest);
  size_t left = size;
  while (left > 0) {
    ULONG part = left > 0x10000 ? 0x10000 : ULONG(left);
    if (!RtlGenRandom(p, part)) {
      SecureWipe(dest, size);
      return false;
    }
    p += part;
    left -= part;
  }
  return true;
}

}  // namespace vx
