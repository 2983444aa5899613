// What a name on disk is, for walking a tree: its kind without following a
// link, and an identity that tells whether two names lead to one folder (a
// link back up the tree leads to a folder already being walked).
#pragma once
#include <cstdint>

#include "platform/base.h"

namespace vx {

enum class NodeKind : uint8_t {
  kMissing,  // nothing there (or a link that leads nowhere, when following)
  kFile,
  kFolder,
  kLink,     // a symbolic link, seen only when not following
  kOther,    // a pipe, socket or device: nothing to read as a file
};

struct NodeInfo {
  NodeKind kind = NodeKind::kMissing;
  // The same pair means the same file or folder; both 0 when the system
  // did not tell.
  uint64_t volume = 0, index = 0;
};

// This system's files: names are byte strings in which '\\' is an ordinary
// character and every file has Unix permission bits (POSIX), or names are
// UTF-16 and files have attributes (Windows).
extern const bool kUnixFiles;

// Looks at `name` (the wide name where the wide-name rule picks it). With
// followLinks a link is seen as what it leads to. Where links are not
// walked as such (Windows here) kLink is never reported. kMissing leaves
// the system's reason as the last error.
NodeInfo LookAtNode(const char* name, const wchar* wideName, bool followLinks);

// The text of the symbolic link `name`; false when it is none or the text
// does not fit `size` bytes with its NUL (and always where links are not
// stored as such).
bool ReadLinkText(const char* name, char* text, int size);

}  // namespace vx
