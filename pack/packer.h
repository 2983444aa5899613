// The packer behind `tuk a`: walks the given paths (following symbolic
// links, leaving out with a warning what cannot be stored), orders the
// entries, and writes them through the archive writer,
// compressed when a level above 0 is asked for and the data shrinks,
// stored otherwise.
//
// Outside a solid archive the entries are coded by worker threads while
// they are written in order (PackOptions::threads).
//
// Compression of an entry (levels 1..5): executables, 24-bit bitmaps, PCM
// audio and fixed-width records go through the standard filters and the LZ
// coder; at levels 4 and 5 other text-like data is coded both with PPMd and
// with LZ and the smaller stream is kept; everything else is LZ. In a solid
// archive one coder state runs over all files, which are ordered by
// extension and then by name so that similar data lies close together; the
// block kind may change from file to file. The comment is packed the same
// way when that makes it smaller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "platform/base.h"
#include "platform/timestamp.h"

namespace vx {

class ArchiveWriter;
struct EntryHeader;
struct WriterOptions;

// Codes an entry whose data is in memory as PackArchive codes a file (in
// the solid stream when there is one), for entries that a change rewrites.
class EntryCoder {
 public:
  virtual bool AddEntry(EntryHeader h, std::vector<uint8_t>& data, std::string& error) = 0;

 protected:
  ~EntryCoder() = default;
};

// An archive that PackArchive changes instead of making anew (see
// pack/archive_update.h): it decides what the new archive keeps of it.
class PackBase {
 public:
  virtual ~PackBase() = default;
  // What the new archive takes over: the bytes in front of the marker (a
  // module), solid and encrypted headers.
  virtual void Configure(WriterOptions& writer) = 0;
  // Whether a file found by the walk goes in, under its name and with the
  // time it would be stored with (-u takes only what is newer).
  virtual bool Wanted(const std::string& archiveName, const TimeStamp& stored) = 0;
  // The names that will be added; entries of these names are replaced.
  virtual void Replacing(const std::vector<std::string>& archiveNames) = 0;
  // Writes the comment when the options bring none.
  virtual bool WriteComment(ArchiveWriter& writer, std::string& error) = 0;
  // Writes the entries that stay, before the new ones: copied as they are,
  // or (a solid stream from its first change on) decoded and coded anew.
  virtual bool WriteKept(ArchiveWriter& writer, EntryCoder& coder, std::string& error) = 0;
  // The new archive has its name: it takes the old one's permission bits.
  virtual void Finished(const std::string& name) = 0;
};

struct PackOptions {
  int level = 0;             // 0 stored, 1..5 compressed
  uint64_t volumeSize = 0;   // 0: one file
  bool solid = false;
  bool filters = true;       // false: no filter records (for comparisons)
  PpmOptions ppm;            // the model of PPMd blocks (levels 4 and 5)
  std::string scriptFile;    // its text becomes the archive comment
  std::string moduleName;    // a self-extractor module put in front
  // A message table (key="text" records) stored between the module and the
  // archive, behind the marker line the module looks for.
  std::string messagesFile;
  // Encryption of the entries' data (and with encryptHeaders of every block
  // after the main block). The caller wipes the password afterwards.
  char password[kPasswordSize] = {};
  bool encryptHeaders = false;
  int cryptVersion = 36;     // 29 only for tests of the older key derivation
  // Extended data, written where the file system keeps it (Windows NT):
  // security descriptors ("ACL" blocks) only when asked for, named data
  // streams ("STM" blocks) unless turned off.
  bool securityDescriptors = false;
  bool streams = true;
  // Symbolic links stored as links (Unix entries whose data is the link's
  // text) instead of followed; "DIR/" given on the command line is still
  // followed to what it holds.
  bool symlinks = false;
  // When set, counts the links that were followed (stored as what they
  // lead to).
  int* linksFollowed = nullptr;
  // Reproducible output (>= 0): times later than this (seconds since
  // 1970-01-01 UTC) become it, and times are stored as UTC wall-clock
  // times, so that neither the hour of a checkout nor the time zone of the
  // packing system shows in the bytes. Entries are always in a fixed order
  // and no random salt is drawn without a password.
  int64_t latestTime = -1;
  // Threads that code the entries of an archive that is not solid, ahead of
  // the one being written (the bytes are the same for any number). 0: the
  // environment's TUK_THREADS when set, else one per processor; 1: all on
  // the calling thread.
  int threads = 0;
  // Called for every entry added (its name in the archive).
  void (*onEntry)(const char* name, void* context) = nullptr;
  // Called as the files' data is taken: bytes so far of all there are
  // (never going back, at most every few MB within a large file).
  void (*onProgress)(uint64_t done, uint64_t total, void* context) = nullptr;
  // Called for what is left out while the run goes on (a file that cannot
  // be read, a link that leads nowhere or back up the tree, a pipe or
  // device, a name that would not come back): "PATH: why".
  void (*onWarning)(const char* text, void* context) = nullptr;
  void* context = nullptr;
  // An archive to change rather than replace; null: a new archive.
  PackBase* base = nullptr;
};

// The message-table block: its marker line followed by `text`. False when
// the text cannot be one (too long for the module to read, or holding a NUL).
bool MakeMessageBlock(const std::string& text, std::vector<uint8_t>& block, std::string& error);

// The whole content of a file (a script, a message table); false when it
// cannot be opened.
bool ReadWholeFile(const std::string& name, std::string& text);

// Whether this build can compress (levels 1..5).
bool PackerCanCompress();

// Creates the archive. False with a message in `error` on failure; on
// success `volumes` lists the files written.
bool PackArchive(const std::string& archiveName, const std::vector<std::string>& paths,
                 const PackOptions& options, std::string& error, std::vector<std::string>* volumes);

}  // namespace vx
