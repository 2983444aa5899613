// POSIX backend of the tree walker's look at a name: lstat or stat, the
// device and inode as identity, readlink for a link's text.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/nodes.h"
#include "platform/posix/posix_names.h"

namespace vx {

const bool kUnixFiles = true;

NodeInfo LookAtNode(const char* name, const wchar* wideName, bool followLinks) {
  char buffer[kNameSize];
  const char* path = posix::PickName(name, wideName, buffer);
  struct stat st;
  NodeInfo info;
  if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return info;
  info.kind = S_ISREG(st.st_mode)   ? NodeKind::kFile
              : S_ISDIR(st.st_mode) ? NodeKind::kFolder
              : S_ISLNK(st.st_mode) ? NodeKind::kLink
                                    : NodeKind::kOther;
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  return info;
}

bool ReadLinkText(const char* name, char* text, int size) {
  if (size <= 1) return false;
  const ssize_t n = ::readlink(name, text, static_cast<size_t>(size));
  if (n < 0 || n >= size) return false;
  text[n] = 0;
  return true;
}

}  // namespace vx
