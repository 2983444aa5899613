// POSIX backend of the security calls: the file systems here keep neither
// Windows security descriptors nor named streams, so nothing is offered.
#include "platform/security.h"

namespace vx::sys {

const SecurityCalls kSystemSecurityCalls = {
    false,
    [] { return kNoToken; },
    [](intptr_t, const char*) { return false; },
    [](intptr_t) {},
    [](const char*, const wchar*, uint32_t, const uint8_t*) { return false; },
    [](const char*, const wchar*, uint32_t, GrowArray<uint8_t>&) { return false; },
    [](const wchar*, void (*)(const wchar*, uint64_t, void*), void*) {},
};

}  // namespace vx::sys
