// Name-based file system operations. Every operation takes an ANSI name and,
// where the system has a wide variant, a wide name: the wide call is used when
// UseWideApi() holds and the wide name is not empty.
#pragma once
#include "platform/base.h"
#include "platform/timestamp.h"

namespace vx {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

int NtMajorVersion();  // POSIX: a fixed modern value (wide API in use)
bool UseWideApi();

int CreateFolder(const char* name, const wchar* wideName, uint32_t attributes);  // 0 ok, 1 fail, 2 no parent
// Creates every folder along the path (at each sys::kPathSeparator), and the
// path itself unless skipLast is set or it ends in a separator. Results are
// ignored: existing folders are passed over.
void CreateFolderChain(const char* name, const wchar* wideName, bool skipLast);
bool Exists(const char* name, const wchar* wideName);
uint32_t GetAttributes(const char* name, const wchar* wideName);
inline bool IsDirectoryAttr(uint32_t a) { return a != kInvalidAttributes && (a & kAttrDirectory); }
bool SetAttributes(const char* name, const wchar* wideName, uint32_t attributes);
bool ClearAttributes(const char* name, const wchar* wideName);
bool DeleteByName(const char* name, const wchar* wideName);
bool RemoveFolder(const char* name, const wchar* wideName);  // empty folder
bool RenameByName(const char* from, const char* to);
// Renames a file over whatever file has the target name, in one step.
bool ReplaceByName(const char* from, const char* to);
void SetTimesByName(const char* name, const TimeStamp* modified, const TimeStamp* created,
                    const TimeStamp* accessed);
void FullPathOf(const char* name, char* dest);
const wchar* WideOrEmpty(const wchar* s);
bool IsPlainAsciiName(const char* s);
bool IsPlainAsciiNameWide(const wchar* s);
bool GetCurrentFolder(char* dest, int size);
bool SetCurrentFolder(const char* path);
void GetTempFolder(char* dest, int size);  // with a trailing separator

// A folder made for this run alone: created only when nothing at all has
// the name (not even a link), open to this user only (POSIX mode 0700; on
// Windows it inherits the rights of the user's own temporary folder), and
// held open so that the name cannot be taken over while the run needs it.
// Returns the hold, or -1 when the folder cannot be made.
intptr_t CreatePrivateFolder(const char* name);
// Makes a held folder (named name) the current folder.
bool EnterPrivateFolder(intptr_t folder, const char* name);
void ReleasePrivateFolder(intptr_t folder);

// Host-specific attribute handling of extracted entries: on POSIX the Unix
// permission bits of entries made on Unix are restored.
bool SetUnixMode(const char* name, const wchar* wideName, uint32_t mode);

struct FoundFile {
  char name[kNameSize];
  wchar wideName[kNameSize];
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;
  bool isDirectory;
  TimeStamp modified, created, accessed;
  char shortName[32];
  uint64_t creationTime, accessTime, writeTime;  // UTC file times
  uint32_t unixMode;  // POSIX permission bits (0 on Windows)
  bool failed;
};

// The running program's own file (GetModuleFileNameA, /proc/self/exe).
bool ModulePath(char* dest, int size);

bool FindOne(const char* name, FoundFile& found, const wchar* wideName);

// Backend primitives of the file system operations.
namespace sys {
// The separator at which CreateFolderChain creates folders: '\\' on
// Windows, '/' on POSIX (where a backslash is an ordinary name character).
extern const char kPathSeparator;

// What one search step found: the name part only, in the form that was
// searched for (wide when the search pattern was wide).
struct FindData {
  char name[kNameSize];
  wchar wideName[kNameSize];
  uint64_t size;
  uint32_t attributes;
  char shortName[32];
  uint64_t creationTime, accessTime, writeTime;  // UTC file times
  uint32_t unixMode;
};
// Starts a search for the pattern (exactly one of the two is given). On
// failure returns -1 and sets *failed unless nothing was found.
intptr_t FindFirst(const char* pattern, const wchar* widePattern, FindData& data, bool* failed);
// Continues a search; false at its end (*failed set for other reasons).
bool FindNext(intptr_t handle, FindData& data, bool* failed);
void FindClose(intptr_t handle);
// Creates one folder: 0 ok, 1 failed, 2 a parent is missing.
int MakeFolder(const char* name, const wchar* wideName);
// Sets the times of a file or folder by name (null = leave).
bool SetPathTimes(const char* name, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified);
}  // namespace sys

class DirScanner {
 public:
  DirScanner();
  ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;
  void SetMask(const char* mask);
  bool Next(FoundFile& found);

  char mask[kNameSize];
  wchar wideMask[kNameSize];
  bool firstCall = true;
  intptr_t findHandle = -1;  // backend search handle; -1 when none
};

}  // namespace vx
