// The file object: every file the system reads or writes goes through it.
// Failures go to the fatal path of the error reporter unless reportErrors is
// clear. A process-wide registry of 256 slots lets the fatal path close every
// open file and delete the partly written ones.
#pragma once
#include "platform/base.h"

namespace vx {

struct TimeStamp;

enum SeekOrigin : int { kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2 };

class DiskFile {
 public:
  using Handle = intptr_t;
  static constexpr Handle kInvalidHandle = -1;

  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool OpenExisting(const char* name, const wchar* wideName, bool forWriting = false,
                    bool sharedWrite = false);
  bool OpenOrReport(const char* name, const wchar* wideName);
  bool CreateAlways(const char* name, const wchar* wideName);
  bool CreateOrReport(const char* name, const wchar* wideName);
  // Creates the file only when nothing (file, folder, link) has the name;
  // false when the name is taken or the file cannot be made, and then the
  // object is left as it was.
  bool CreateNew(const char* name, const wchar* wideName);
  // Takes over a file that was just created elsewhere (TargetFolder), as
  // CreateNew would have made it.
  void AdoptCreated(Handle h, const char* name, const wchar* wideName);
  // A second handle, for reading only, to the file `other` has open: the
  // same file whatever its name leads to by now. Its position is its own
  // and starts where `other` stands; its reads are positional, so neither
  // handle moves the other, and another thread may read through it while
  // `other` is used. The names are copied for messages only.
  bool OpenDuplicate(DiskFile& other);

  int ReadRaw(void* buffer, int count);  // bytes read, 0 at end, -1 on failure
  int Read(void* buffer, int count);     // fatal on failure when reportErrors
  uint8_t ReadByte();                    // 0 at end of file
  // Writes the whole buffer; a failure asks the user to retry (fatal when
  // declined) unless reportErrors is clear.
  void Write(const void* buffer, int count);
  // One attempt, no questions: false on failure, with the file position
  // where it was before and the system's error code kept.
  bool TryWrite(const void* buffer, int count);

  bool SeekQuiet(int64_t offset, int origin);
  void Seek(int64_t offset, int origin);
  int64_t GetPosition();
  int64_t GetSize();
  bool TruncateHere();
  void ReserveSize(int64_t size);
  // Gives the file room for `size` bytes ahead of the data, where that
  // spares the file system work (Windows: the clusters are allocated at
  // once, the file is that long until it is truncated), keeping the
  // position. False where the system gains nothing from it (POSIX, where
  // sequential writes are laid out well anyway), and then nothing is done.
  bool ReserveAhead(int64_t size);
  bool SetTimes(const TimeStamp* modified, const TimeStamp* created, const TimeStamp* accessed);
  bool SetAttributesByName(uint32_t attributes);
  // POSIX: sets the permission bits of the open file, less the umask, as
  // SetUnixMode does by name. Windows: nothing to set, true.
  bool SetUnixMode(uint32_t mode);
  // Sets the attributes through the open file where the system can (POSIX:
  // read-only as the write bits); false where they are set by name only
  // (Windows), which SetAttributesByName then does.
  bool SetOpenAttributes(uint32_t attributes);
  bool IsStreamDevice();
  bool Close();
  bool DeleteCreated();
  bool IsOpen() const { return handle != kInvalidHandle; }

  Handle handle = kInvalidHandle;
  // Reads go through a buffer of kReadAheadSize bytes filled ahead of the
  // position, so that a walk over many small headers and entries costs one
  // system read per buffer rather than a read per header part and a
  // position query per block. For files that are only read (the archive);
  // kept from open to open.
  bool readAhead = false;
  static constexpr int kReadAheadSize = 0x10000;
  bool created = false;
  // Made anew as a plain file (an exclusive creation on POSIX): never a
  // device or a pipe, which IsStreamDevice then need not ask the system.
  bool knownRegular = false;
  bool allowDelete = true;
  bool reportErrors = true;
  char name[kNameSize] = {};
  wchar wideName[kNameSize] = {};
  uint32_t closeCount = 0;

 private:
  void StoreNames(const char* name, const wchar* wideName);
  void DropReadAhead();
  // The system's position: its own (a duplicate) or the handle's.
  bool SeekSystem(int64_t offset, int origin);
  int64_t TellSystem();

  // A duplicate reads at position_ (OpenDuplicate).
  bool positional_ = false;
  int64_t position_ = 0;

  // The read-ahead buffer holds the file's bytes from aheadBase_ on;
  // aheadUsed_ of its aheadFilled_ bytes have been read. aheadBase_ + filled
  // is where the system's position stands while the buffer is in use.
  uint8_t* aheadBuffer_ = nullptr;
  int64_t aheadBase_ = 0;
  int aheadFilled_ = 0;
  int aheadUsed_ = 0;
  bool aheadValid_ = false;  // the buffer and aheadBase_ say where the file stands
};

// Closes every registered file; created ones are deleted (allowDelete).
// A worker set with SetFileWorker is settled first.
bool CloseAllOpenFiles();
// Names work that another thread does on open files (the output writer,
// the decoder working ahead): settle(worker) must end it, leaving
// unfinished files open, before the fatal path closes the files. A null
// settle forgets the worker. Two workers at most.
void SetFileWorker(void (*settle)(void* worker), void* worker);

// Restores the file position when it ends, unless the file was closed meanwhile.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  int64_t position_;
  uint32_t closeCount_;
};

// Backend primitives used by DiskFile (platform/win32 or platform/posix).
namespace sys {
DiskFile::Handle OpenFile(const char* name, const wchar* wideName, bool forWriting, bool sharedWrite);
DiskFile::Handle CreateFile(const char* name, const wchar* wideName);
DiskFile::Handle CreateNewFile(const char* name, const wchar* wideName);  // fails when the name exists
bool CloseFile(DiskFile::Handle h);
int ReadFile(DiskFile::Handle h, void* buffer, int count);  // -1 on failure
// Reads at `offset` without using the handle's position (POSIX: that of
// every duplicate of the descriptor); -1 on failure, 0 at the end.
int ReadFileAt(DiskFile::Handle h, void* buffer, int count, int64_t offset);
// A new handle to the file `h` has open, read only (the system's duplicate
// with a position of its own where it has one, see OpenDuplicate).
DiskFile::Handle DuplicateFile(DiskFile::Handle h);
int64_t FileSize(DiskFile::Handle h);  // -1 on failure
// Returns true on success; *written receives the bytes written.
bool WriteFile(DiskFile::Handle h, const void* buffer, int count, int* written);
bool SeekFile(DiskFile::Handle h, int64_t offset, int origin);  // absolute when origin is kFileBegin
int64_t TellFile(DiskFile::Handle h);                            // -1 on failure
bool TruncateFile(DiskFile::Handle h);
bool ReserveFile(DiskFile::Handle h, int64_t size);  // keeps the position; false: not done
bool SetFileTimes(DiskFile::Handle h, const uint64_t* created, const uint64_t* accessed,
                  const uint64_t* modified);  // UTC file times, null = leave
bool IsCharOrPipe(DiskFile::Handle h);
bool SetFileUnixMode(DiskFile::Handle h, uint32_t mode);  // true on Windows
bool SetFileAttributesOpen(DiskFile::Handle h, uint32_t attributes);  // false on Windows

// Test seam for the write-failure path: after this many more bytes have
// been written, DiskFile's writes fail once the way a full disk makes them
// fail (a short write, then an error). Negative (the default) turns it off.
// It exists in the test programs only (diskfile.cpp built with
// VX_WRITE_FAULTS, see tests/CMakeLists.txt); elsewhere it does not link.
void SetWriteFaultForTests(int64_t bytesBeforeFault);
}  // namespace sys

}  // namespace vx
