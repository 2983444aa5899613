// The folder an extraction writes into, held open for the whole run.
//
// Every name given to it is a relative path below it, with the system's
// separator. The folders on the way are entered one at a time and never
// through a symbolic link (a reparse point on Windows): a link that is
// already in the destination cannot lead a write, a removal, a mode or a
// time outside it, and the last part of a name is never followed either (a
// link there is a file to be replaced, not a way elsewhere). A "." part is
// passed over; ".." is refused.
//
// The folders last walked to are kept, so that the files of one folder, and
// the sub-folders of the one just visited, cost no further walk.
#pragma once
#include "platform/base.h"
#include "platform/diskfile.h"
#include "platform/timestamp.h"

namespace vx {

// What identifies a file on its volume, whatever its names (device and
// inode; volume serial number and file index on Windows).
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
};

// The identity of an open file; false when the system cannot tell.
bool GetFileId(DiskFile& file, FileId& id);

enum class TargetResult : int {
  kDone = 0,
  kExists = 1,    // something already has the name
  kNoFolder = 2,  // a folder on the way is missing
  kFailed = 3,    // refused: a link or a file on the way, no rights, no room
};

class TargetFolder {
 public:
  TargetFolder() = default;
  ~TargetFolder() { Close(); }
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  // Holds the current folder; false when it cannot be opened.
  bool Open();
  void Close();
  bool IsOpen() const { return impl_ != nullptr; }

  // The attributes of what has the name, not followed: a link (or reparse
  // point) is never reported as a folder. kInvalidAttributes when nothing
  // is there or the name cannot be reached.
  uint32_t Attributes(const char* name, const wchar* wideName);
  bool Exists(const char* name, const wchar* wideName);
  bool IdOf(const char* name, const wchar* wideName, FileId& id);

  TargetResult MakeFolder(const char* name, const wchar* wideName);
  // Makes the missing folders on the way to the name (not the name itself).
  void MakeParents(const char* name, const wchar* wideName);
  // A new file, only where nothing has the name yet; the DiskFile takes it
  // over as a file it created.
  TargetResult CreateFile(DiskFile& file, const char* name, const wchar* wideName);
  // A symbolic link holding `text`, only where nothing has the name yet.
  // The caller has checked where the text leads. Windows: kFailed (link
  // entries are extracted as files holding their text there).
  TargetResult MakeLink(const char* name, const wchar* wideName, const char* text);
  // Removes a file or a link, read-only or not; never a folder.
  bool Remove(const char* name, const wchar* wideName);
  // Sets a folder's attributes, its permission bits where the system has
  // them (mode >= 0: those bits instead of the attributes) and its
  // modification time, through the folder itself.
  bool SetFolderInfo(const char* name, const wchar* wideName, uint32_t attributes, int mode,
                     const TimeStamp* modified);

 private:
  struct Impl;  // the backend's state: the held folder and the walk cache
  Impl* impl_ = nullptr;
};

}  // namespace vx
