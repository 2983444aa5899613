// Security descriptors and named data streams of the Windows file system,
// and the process privileges that restoring them needs. The backend gives
// the system's calls; POSIX has neither descriptors nor streams (`present`
// is false there). Tests put a table of their own in place to see the calls
// that an emulated Windows cannot show (it keeps no streams and maps a DACL
// only to permission bits).
#pragma once
#include "platform/base.h"
#include "platform/errors.h"

namespace vx {

// The parts of a security descriptor to read or set (the system's values).
constexpr uint32_t kOwnerSecurity = 0x01;
constexpr uint32_t kGroupSecurity = 0x02;
constexpr uint32_t kDaclSecurity = 0x04;
constexpr uint32_t kSaclSecurity = 0x08;

constexpr intptr_t kNoToken = -1;

struct SecurityCalls {
  bool present;  // false: the system has no descriptors and no streams
  // The process token, opened for adjusting privileges; kNoToken on failure.
  intptr_t (*openProcessToken)();
  // Enables one privilege by name; true only when the system really granted
  // it (the adjustment succeeded and reported no partial assignment).
  bool (*enablePrivilege)(intptr_t token, const char* name);
  void (*closeToken)(intptr_t token);
  // A self-relative descriptor; the wide call when the wide name is given.
  bool (*setFileSecurity)(const char* name, const wchar* wideName, uint32_t info, const uint8_t* descriptor);
  bool (*getFileSecurity)(const char* name, const wchar* wideName, uint32_t info,
                          GrowArray<uint8_t>& descriptor);
  // Calls `found` for every named data stream of a file with its name as
  // ":name" (the unnamed main stream is left out) and its size.
  void (*listStreams)(const wchar* wideName,
                      void (*found)(const wchar* streamName, uint64_t size, void* context), void* context);
};

const SecurityCalls& Security();
// Puts another table in place (tests); null brings back the system's.
void OverrideSecurityCalls(const SecurityCalls* calls);

namespace sys {
extern const SecurityCalls kSystemSecurityCalls;
}  // namespace sys

}  // namespace vx
