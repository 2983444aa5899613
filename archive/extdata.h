// Extended data of an extracted entry: "ACL" security descriptors and "STM"
// alternate streams, in the service blocks that follow the entry. Only the
// Windows NT family keeps them; elsewhere the blocks are passed over.
#pragma once
#include <cstddef>

#include "archive/reader.h"
#include "archive/settings.h"

namespace vx {

// Process-wide: whether the privileges were asked for, and whether the one
// that allows setting audit lists (SACLs) was granted.
struct PrivilegeState {
  bool privilegesTried = false;
  bool securityPrivilege = false;
};
PrivilegeState& Privileges();

// Applies a service block that follows an extracted entry. `password` is the
// run's 128-byte password field: the payload of a block is encrypted with
// the entries' password, which is asked for here when no entry needed it yet.
void ApplyServiceBlock(ExtractSettings& settings, ArchiveReader& reader, char* password,
                       const char* name, const wchar* wideName);
// Enables the security and restore privileges of the process, once.
void EnablePrivileges();
void SetSecurity(ArchiveReader& reader, const char* password, const char* name, const wchar* wideName);
void ExtractStream(ArchiveReader& reader, const char* password, const char* name, const wchar* wideName);

// A stream's path is its file's name, then the stored stream name (":name",
// optionally with the type ":$DATA"). Paths of this many units or more are
// not made (the block is taken as damaged).
constexpr int kStreamPathLimit = 1026;

enum class StreamPath {
  kMade,
  kTooLong,   // over the limit: damaged data
  kRejected,  // not a plain stream name, or too long for a name buffer
};

// Builds the path of a stream of `host` from the stored name (`nameBytes`
// bytes of 16-bit little-endian units) into `path` (kStreamPathLimit units).
// A one-character host name gets "." and a separator in front, so that it
// is not taken for a drive letter.
StreamPath MakeStreamPath(const wchar* host, const uint8_t* name, size_t nameBytes, wchar* path);

// Whether `size` bytes hold a self-relative security descriptor whose parts
// all lie inside them (the system reads a descriptor by its own offsets).
bool IsSelfRelativeDescriptor(const uint8_t* descriptor, size_t size);

}  // namespace vx
