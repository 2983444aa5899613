// Random bytes from the operating system's cryptographic generator, for the
// salts of encrypted archives.
#pragma once
#include <cstddef>

namespace vx {

// Fills size bytes; false when the generator fails (dest is then wiped).
bool RandomBytes(void* dest, size_t size);

}  // namespace vx
