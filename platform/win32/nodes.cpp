// Win32 backend of the tree walker's look at a name: the attributes, and
// the volume serial number and file index as identity. Links and junctions
// are walked as what they lead to.
#include "platform/nodes.h"
#include "platform/win32/win32_names.h"

namespace vx {

const bool kUnixFiles = false;

using win32::UseWide;
using win32::W;

NodeInfo LookAtNode(const char* name, const wchar* wideName, bool) {
  NodeInfo info;
  const bool wide = UseWide(wideName);
  const DWORD attributes = wide ? ::GetFileAttributesW(W(wideName)) : ::GetFileAttributesA(win32::A(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) return info;
  info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::kFolder : NodeKind::kFile;
  // Folders open only with backup semantics; no access right is needed to
  // read the identity.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = wide ? ::CreateFileW(W(wideName), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                  : ::CreateFileA(win32::A(name), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
  if (h == INVALID_HANDLE_VALUE) return info;
  BY_HANDLE_FILE_INFORMATION about;
  if (::GetFileInformationByHandle(h, &about)) {
    info.volume = about.dwVolumeSerialNumber;
    info.index = (static_cast<uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
  }
  ::CloseHandle(h);
  return info;
}

bool ReadLinkText(const char*, char*, int) { return false; }

}  // namespace vx
