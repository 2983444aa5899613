// Changing an archive in place: tuk a on an archive that exists, tuk d and
// tuk c. The old archive is read once for its layout (the bytes in front of
// the marker, the comment block, each file block with the service blocks
// that follow it); PackArchive then writes the new archive under a
// temporary name with what this keeps of the old one and renames it over
// the old name when complete, so that a change that fails or is broken off
// leaves the old archive byte for byte as it was.
//
// What stays is copied as it is, header and packed data, never decoded:
// CRCs, times, attributes, encryption and extended data are those of the
// old archive. A solid stream cannot lose an entry in its middle, so a solid
// archive is copied up to its first changed (replaced or deleted) entry and
// the entries that stay after it are decoded and coded anew, in one new
// stream with the added ones. Entries added to an archive whose entries are
// all kept start a stream of their own after the copied ones.
//
// Not changed: volume sets (refused), archives with the old comment inside
// the main block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "pack/archive_writer.h"
#include "pack/packer.h"

namespace vx {

struct UpdateOptions {
  // The entries' password (encrypted headers need it to be read at all;
  // encrypted entries need it to be decoded and for new entries).
  char password[kPasswordSize] = {};
  // -u: a file replaces an entry of its name only when it is newer.
  bool newerOnly = false;
  // tuk d: entries whose names match (NAME|MASK in the archive's form,
  // '\' between folders; a folder with all it holds) go.
  std::vector<std::string> deleteMasks;
  // tuk c --sfx: the module in front is replaced by this file's bytes
  // (replaceModule with an empty name: the module goes).
  bool replaceModule = false;
  std::string moduleName;
  // The message table behind the module, made by MakeMessageBlock; kept
  // from the old archive when not replaced (and dropped with the module).
  bool replaceMessages = false;
  std::vector<uint8_t> messageBlock;
};

// Why an archive cannot be changed; tuk maps these to its exit codes.
enum class UpdateRefusal { kNone, kNotArchive, kVolumeSet, kPassword, kUnsupported, kDamaged };

class ArchiveUpdate final : public PackBase {
 public:
  // Reads the layout of the archive `name`. False with a message and the
  // reason when it cannot be changed.
  bool Open(const std::string& name, const UpdateOptions& options, std::string& error);
  UpdateRefusal refusal() const { return refusal_; }

  bool Solid() const { return solid_; }
  bool EncryptedHeaders() const { return encryptedHeaders_; }
  bool HasEncryptedEntries() const { return encryptedEntries_ > 0; }
  // The level of the first compressed entry (0 when all are stored).
  int Level() const { return level_; }
  size_t EntryCount() const { return entries_.size(); }
  // Whether a module (and maybe a message table) is in front of the marker.
  bool HasModule() const { return !prefix_.empty(); }
  // Entries that go (replaced or deleted); known after Replacing.
  size_t Dropped() const;
  std::vector<std::string> DroppedNames() const;
  // The names of the entries that stay, with '/' between folders; known
  // after Replacing.
  std::vector<std::string> KeptNames() const;

  void Configure(WriterOptions& writer) override;
  bool Wanted(const std::string& archiveName, const TimeStamp& stored) override;
  void Replacing(const std::vector<std::string>& archiveNames) override;
  bool WriteComment(ArchiveWriter& writer, std::string& error) override;
  bool WriteKept(ArchiveWriter& writer, EntryCoder& coder, std::string& error) override;
  void Finished(const std::string& name) override;

 private:
  struct OldEntry {
    std::string name;        // UTF-8, '\' between folders, as PackArchive names files
    int64_t start = 0;       // the file block
    int64_t dataEnd = 0;     // after its data
    int64_t end = 0;         // after the service blocks that belong to it
    uint16_t flags = 0;
    uint8_t method = 0;
    TimeStamp modTime;
    bool dropped = false;
  };

  bool CopyRange(ArchiveWriter& writer, int64_t start, int64_t end, std::string& error);
  bool Decode(size_t index, std::vector<uint8_t>& data, class EntryRewriter& rewriter, std::string& error);

  std::string name_;
  UpdateOptions options_;
  UpdateRefusal refusal_ = UpdateRefusal::kNone;
  std::vector<uint8_t> prefix_;       // module and message table, in front of the marker
  int64_t commentStart_ = -1, commentEnd_ = -1;
  std::vector<OldEntry> entries_;
  bool solid_ = false;
  bool encryptedHeaders_ = false;
  int cryptVersion_ = 36;
  int encryptedEntries_ = 0;
  int level_ = 0;
  uint32_t unixMode_ = 0;
};

}  // namespace vx
