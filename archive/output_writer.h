// The output writer: a thread that writes the extracted files while the
// main thread decodes the next data, so that decoding and the system's file
// work overlap on two cores.
//
// The main thread keeps everything a user can see: it announces entries,
// asks every question, creates each output (a name clash is resolved there,
// in archive order), computes the CRC32 and logs every message. The writer
// only takes finished blocks of data from a bounded queue and writes them,
// then sets the time and attributes of each finished file and closes it.
// The queue keeps the archive's order, so files are completed in order.
//
// A failure the writer meets (a write or a close) stops it at that file;
// the main thread reports it the next time it hands over work or settles
// the writer (Sync), with the message and exit code the one-thread path
// gives: a refused write retry or a close failure is fatal, and the fatal
// path deletes the failing file and every later unfinished one. Entries
// announced after the failing one may therefore be logged before the
// failure; no other message, question or the run's end comes before it,
// as the driver settles the writer before each of those.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/diskfile.h"
#include "platform/thread.h"

namespace vx {

// What is done to a file once its data is complete.
struct OutputFinish {
  uint64_t modTime = 0;  // UTC file time
  bool hasModTime = false;
  uint32_t attributes = 0;
  bool unixMode = false;  // set the permission bits mode instead of attributes
  uint32_t mode = 0;
  bool truncate = false;  // room reserved beyond the data goes
};

// Sets the time and attributes of a file whose data is complete and closes
// it. False when the close failed (then, with reportErrors, the fatal path
// has already been taken).
bool FinishOutput(DiskFile& file, const OutputFinish& finish);

class OutputWriter {
 public:
  OutputWriter() = default;
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Starts the thread; false where the system runs one thread (the caller
  // writes by itself then).
  bool Start();
  bool Running() const { return shared_ != nullptr; }
  // Completes everything queued (reporting a failure) and ends the thread.
  void Stop();

  // A file object for the next output, the caller's until it is handed
  // over with Write or Finish, or given back with Release.
  DiskFile* TakeFile();
  // Queues a copy of the data for the file (waits for room).
  void Write(DiskFile* file, const uint8_t* data, size_t count);
  // Queues the file's completion; the object returns to the writer's pool.
  void Finish(DiskFile* file, const OutputFinish& finish);
  // Gives back a file that is not completed: a created one is deleted.
  void Release(DiskFile* file);
  // Waits until everything queued is done; a failure the writer met is
  // reported here (a retry asked for, or the fatal path).
  void Sync();

 private:
  struct Shared;
  static void Run(void* shared);
  static void Settle(void* shared);
  // Called with the lock held when the writer stopped at a failure; takes
  // the user's answer with the lock released.
  void ReportFailure();

  Shared* shared_ = nullptr;
  Thread thread_;
};

}  // namespace vx
