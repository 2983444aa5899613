#include "archive/extdata.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/diskfile.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/security.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Security descriptors and streams exist only on the NT family.
bool Restorable() { return UseWideApi() && Security().present; }


// A SID: revision, count of sub-authorities (at most 15), a 6-byte
// authority and the 32-bit sub-authorities.
bool SidFits(const uint8_t* d, size_t size, uint32_t offset) {
  if (offset == 0) return true;
  if (offset > size || size - offset < 8) return false;
  const uint8_t count = d[offset + 1];
  return d[offset] == 1 && count <= 15 && size - offset >= 8 + 4u * count;
}

// An ACL: revision, a pad byte, its size, the count of entries and a pad
// word, then the entries, each with its own size in its third and fourth
// bytes; all inside the ACL's size.
bool AclFits(const uint8_t* d, size_t size, uint32_t offset) {
  if (offset == 0) return true;
  if (offset > size || size - offset < 8) return false;
  const uint8_t* acl = d + offset;
  const size_t aclSize = LoadLe16(acl + 2);
  if (aclSize < 8 || aclSize > size - offset) return false;
  size_t at = 8;
  for (unsigned i = LoadLe16(acl + 4); i > 0; --i) {
    if (aclSize - at < 4) return false;
    const size_t entrySize = LoadLe16(acl + at + 2);
    if (entrySize < 4 || entrySize > aclSize - at) return false;
    at += entrySize;
  }
  return true;
}

constexpr uint16_t kSelfRelative = 0x8000;
constexpr size_t kDescriptorHeader = 20;

bool IsSeparatorUnit(wchar c) { return c == u'\\' || c == u'/'; }

// ":name" or ":name:$DATA", the name not empty and free of separators,
// colons and control characters (so the path cannot leave its file, nor
// name the main stream or another kind of stream).
bool IsPlainStreamName(const wchar* s, size_t n) {
  if (n < 2 || s[0] != u':') return false;
  size_t end = 1;
  while (end < n && s[end] != u':') {
    if (s[end] < 32 || IsSeparatorUnit(s[end])) return false;
    ++end;
  }
  if (end == 1) return false;
  if (end == n) return true;
  static const char kDataType[] = ":$DATA";
  if (n - end != sizeof kDataType - 1) return false;
  for (size_t i = 0; i < n - end; ++i) {
    wchar c = s[end + i];
    if (c >= u'a' && c <= u'z') c = static_cast<wchar>(c - u'a' + u'A');
    if (c != static_cast<wchar>(kDataType[i])) return false;
  }
  return true;
}

// The payload of an encrypted block needs the entries' password; when no
// entry has asked for it yet (a folder, an empty file), it is asked now.
bool HavePasswordFor(const ArchiveReader& reader, char* password, const char* name) {
  if (!(reader.serviceEntry.flags & kFileEncrypted) || password[0]) return true;
  return AskPassword(1, name, password, kPasswordSize) && password[0];
}

}  // namespace

PrivilegeState& Privileges() {
  static PrivilegeState state;
  return state;
}

void ApplyServiceBlock(ExtractSettings& settings, ArchiveReader& reader, char* password,
                       const char* name, const wchar* wideName) {
  const char* service = reader.serviceEntry.name;
  const bool acl = std::strcmp(service, "ACL") == 0 && settings.restoreSecurity;
  const bool stream = std::strcmp(service, "STM") == 0;
  // The continuation of a payload split over volumes was read with its
  // first part; it is not a payload of its own.
  if (!(acl || stream) || !Restorable() || (reader.serviceEntry.flags & kFileSplitBefore)) return;
  if (!HavePasswordFor(reader, password, name)) return;
  if (acl) SetSecurity(reader, password, name, wideName);
  else ExtractStream(reader, password, name, wideName);
}

void EnablePrivileges() {
  PrivilegeState& state = Privileges();
  if (state.privilegesTried) return;
  state.privilegesTried = true;
  const SecurityCalls& calls = Security();
  const intptr_t token = calls.openProcessToken();
  if (token == kNoToken) return;
  if (calls.enablePrivilege(token, "SeSecurityPrivilege")) state.securityPrivilege = true;
  calls.enablePrivilege(token, "SeRestorePrivilege");
  calls.closeToken(token);
}

void SetSecurity(ArchiveReader& reader, const char* password, const char* name, const wchar* wideName) {
  if (!Restorable()) return;
  GrowArray<uint8_t> descriptor;
  if (!ReadServiceData(reader, &descriptor, nullptr, password)) return;
  EnablePrivileges();
  uint32_t info = kOwnerSecurity | kGroupSecurity | kDaclSecurity;
  if (Privileges().securityPrivilege) info |= kSaclSecurity;
  // A descriptor that does not hold together counts as one the system
  // refused: the system would follow its offsets past the block.
  if (!IsSelfRelativeDescriptor(descriptor.Data(), descriptor.Count()) ||
      !Security().setFileSecurity(name, wideName, info, descriptor.Data()))
    SetExitCode(kExitWarning);
}

StreamPath MakeStreamPath(const wchar* host, const uint8_t* name, size_t nameBytes, wchar* path) {
  size_t length = 0;
  if (host[0] != 0 && host[1] == 0) {
    path[length++] = u'.';
    path[length++] = static_cast<wchar>(sys::kPathSeparator);
  }
  const size_t hostLength = WideLength(host);
  const size_t n = nameBytes / 2;
  if (length + hostLength + n >= size_t(kStreamPathLimit)) return StreamPath::kTooLong;
  std::memcpy(path + length, host, hostLength * sizeof(wchar));
  length += hostLength;
  LeBytesToWide(name, path + length, static_cast<int>(n));
  const bool plain = hostLength > 0 && IsPlainStreamName(path + length, n);
  length += n;
  path[length] = 0;
  // The file object keeps names of at most kNameSize - 1 units; a longer one
  // would be cut, and the cut name deleted if the stream failed.
  return plain && length < size_t(kNameSize) ? StreamPath::kMade : StreamPath::kRejected;
}

void ExtractStream(ArchiveReader& reader, const char* password, const char* name, const wchar* wideName) {
  if (!Restorable()) return;
  wchar host[kNameSize];
  if (wideName && wideName[0]) WideCopyN(host, wideName, kNameSize);
  else if (!AnsiToWide(name, host, kNameSize)) host[0] = 0;
  host[kNameSize - 1] = 0;

  wchar path[kStreamPathLimit];
  const GrowArray<uint8_t>& stored = reader.serviceEntry.serviceData;
  const StreamPath made = MakeStreamPath(host, stored.Data(), stored.Count(), path);
  if (made == StreamPath::kTooLong) {
    SetExitCode(kExitDamaged);
    return;
  }
  // The ANSI form names the stream in messages; the wide form is the one
  // used. One too long for the ANSI buffer is shown with its ASCII only.
  char ansiPath[kNameSize];
  if (!WideToAnsi(path, ansiPath, kNameSize)) {
    size_t i = 0;
    for (; path[i] && i < size_t(kNameSize) - 1; ++i) ansiPath[i] = path[i] < 128 ? static_cast<char>(path[i]) : '?';
    ansiPath[i] = 0;
  }
  if (made == StreamPath::kRejected) {
    // As the system refuses a name it cannot take.
    SetExitCode(kExitCreate);
    ReportCreateError(ansiPath);
    return;
  }

  // Writing a stream needs a writable file and changes its times; both are
  // put back afterwards.
  FoundFile found;
  const bool hostFound = FindOne(name, found, wideName);
  const bool readOnly = hostFound && (found.attributes & kAttrReadOnly);
  if (readOnly) SetAttributes(name, wideName, found.attributes & ~kAttrReadOnly);

  {
    DiskFile stream;
    if (stream.CreateOrReport(ansiPath, path) && ReadServiceData(reader, nullptr, &stream, password))
      stream.Close();
    // A stream left open (its data failed) is deleted here.
  }

  if (hostFound) {
    DiskFile file;
    if (file.OpenExisting(name, wideName, true, true)) {
      sys::SetFileTimes(file.handle, &found.creationTime, &found.accessTime, &found.writeTime);
      file.Close();
    }
  }
  if (readOnly) SetAttributes(name, wideName, found.attributes);
}

bool IsSelfRelativeDescriptor(const uint8_t* d, size_t size) {
  if (!d || size < kDescriptorHeader || d[0] != 1 || !(LoadLe16(d + 2) & kSelfRelative)) return false;
  return SidFits(d, size, LoadLe32(d + 4)) && SidFits(d, size, LoadLe32(d + 8)) && AclFits(d, size, LoadLe32(d + 12)) &&
         AclFits(d, size, LoadLe32(d + 16));
}

}  // namespace vx
