// Writes what the archive reader reads: an optional module in front, the
// marker, the main block, a stored comment, file blocks with their data
// (split over volumes when a volume size is given) and end blocks.
//
// An archive appears whole or not at all: every volume is written under a
// temporary name in its own folder, and Finish renames them all into place;
// a writer that does not finish removes them, and a file that already has
// a volume's name is left as it was. Such a file is replaced only when it is
// an archive (or a self-extractor) itself.
//
// With a password the data of every entry is encrypted (AES-128 in CBC mode,
// padded to whole cipher blocks, the padding counted in packedSize), all
// entries sharing one salt so that a reader derives their key once. With
// encrypted headers every block after the main block is stored as a salt and
// the header encrypted and padded to 16 bytes; all headers of an archive
// (and of its volumes) share one header salt for the same reason.
//
// The block encoders below are also the raw mode for tests: every field of a
// header can be given directly, including a wrong checksum, a wrong
// headLength or nameLength, odd flags and arbitrary name bytes, so that
// damaged and hostile archives can be built in code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/diskfile.h"
#include "platform/timestamp.h"

namespace vx {

using Bytes = std::vector<uint8_t>;

// One file or service block header, field by field.
struct EntryHeader {
  uint8_t headKind = kHeadFile;
  uint16_t flags = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = kHostWin32;
  uint32_t dataCrc = 0;
  uint32_t dosModTime = 0;
  uint8_t unpackVersion = 29;
  uint8_t method = kMethodStored;
  uint32_t attributes = 0;
  Bytes nameField;    // the name bytes as stored
  Bytes serviceData;  // service blocks only
  bool hasSalt = false;
  uint8_t salt[8] = {};
  Bytes extTime;      // the extended time field; flag 0x1000 is set when not empty

  // Raw mode: values >= 0 replace what the encoder would compute.
  int headLengthOverride = -1;
  int nameLengthOverride = -1;
  int checksumOverride = -1;
};

// Fills nameField and the Unicode flag from a name with '\' separators:
// plain ASCII names are stored as they are (ASCII is the same in the OEM
// code page); others as UTF-8 with flag 0x0200.
void SetEntryName(EntryHeader& h, const char* utf8Name);
// The extended time field holding the modification time with its 100-ns
// remainder; also sets dosModTime.
void SetEntryTime(EntryHeader& h, const TimeStamp& modified);

// Header encoders. Sizes need flag 0x0100 above 32 bits; it is added when
// needed (not in raw mode when flags already decide).
Bytes EncodeEntryHeader(const EntryHeader& h);
// cryptVersion >= 0 adds that byte (and flag 0x0200).
Bytes EncodeMainHeader(uint16_t flags, int checksumOverride = -1, int cryptVersion = -1);
Bytes EncodeEndHeader(uint16_t flags);
// Any block: base header + body, checksum over the whole header.
Bytes EncodeBlock(uint8_t kind, uint16_t flags, const Bytes& body, int checksumOverride = -1,
                  int headLengthOverride = -1);
Bytes MarkerVector();

// Where entry data comes from.
class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual int Read(uint8_t* buffer, int count) = 0;  // 0 at the end
};

class MemorySource final : public DataSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  int Read(uint8_t* buffer, int count) override;

 private:
  const uint8_t* data_;
  size_t left_;
};

struct WriterOptions {
  uint64_t volumeSize = 0;  // 0: one file
  bool solid = false;
  std::string moduleName;   // a module copied in front of the first volume
  // Written after the module (or alone), before the marker: a message
  // table, or the bytes in front of an archive that is changed in place.
  Bytes preamble;
  // Encryption: an empty password writes plain data. The writer wipes its
  // own copy when it is destroyed; the caller wipes this one.
  char password[kPasswordSize] = {};
  bool encryptHeaders = false;  // needs a password
  // 36: the current key derivation; 29: the older one, whose SHA-1 rounds
  // rewrite a long hash input (kept for tests of that behaviour).
  int cryptVersion = 36;
};

// Whether a file holds one of our archives: the marker within the reach
// of the reader's search (so a self-extractor counts too).
bool HoldsArchive(const char* name);

// Removes the temporary volumes of the archive being written, for the break
// signals and the fatal path of a packing program. False, with nothing
// removed, when the volumes are being renamed into place already: that is
// let finish, and PackingBroken() then tells that a break came. Safe in a
// signal handler.
bool RemoveUnfinishedVolumes();
bool PackingBroken();

// The name of a set's first volume as the writer makes it from the name
// given: name.partN.ext stays, any other becomes stem.part1.ext.
std::string FirstVolumeOf(const std::string& name);

// Rounds a size up to whole cipher blocks.
constexpr uint64_t CipherSize(uint64_t size) { return (size + 15) & ~uint64_t(15); }

// The error of an entry whose file gave fewer bytes than its size said.
inline constexpr const char kEntryEndedEarly[] = "the data of an entry ended early (changed while reading?)";

class ArchiveWriter {
 public:
  ArchiveWriter() = default;
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Creates the first volume. With volumes, a name without a part number
  // becomes name.part1.tuk. False (with a message in error()) on failure.
  bool Open(const std::string& archiveName, const WriterOptions& options);
  bool AddComment(const std::string& text);
  // The comment as packed by the caller (method 0x31..0x35, unpack version
  // 29): `packed` decodes to `text`, whose CRC the block carries.
  bool AddComment(const std::string& text, const Bytes& packed, uint8_t method);
  // Writes one entry: h describes it (name, times, attributes, method,
  // unpackedSize, packedSize); `source` gives exactly h.packedSize bytes.
  // For stored entries dataCrc is computed here; packed entries bring the
  // CRC of their unpacked data in h.dataCrc. With a password the entry is
  // encrypted here (flags, salt, unpackVersion and the padded size are set
  // by the writer); folders and empty files carry no data and stay plain.
  bool AddEntry(EntryHeader h, DataSource* source);
  // Copies blocks of another archive as they are, headers and data (the
  // entries an archive changed in place keeps); `source` gives exactly
  // `size` bytes. Not into volumes.
  bool AddRawBlocks(DataSource* source, uint64_t size);
  bool Finish();

  // The volumes' names (those they have once Finish succeeded).
  const std::vector<std::string>& volumeNames() const { return volumes_; }
  const std::string& error() const { return error_; }

 private:
  bool StartVolume();
  bool EndVolume(bool more);
  bool WriteBytes(const Bytes& b);
  uint64_t Room() const;
  bool Encrypting() const { return options_.password[0] != 0; }
  // A header as stored: plain, or salt + encrypted padded header.
  Bytes StoredHeader(const Bytes& header) const;
  uint64_t StoredHeaderSize(uint64_t headerSize) const;
  void MarkEncrypted(EntryHeader& h) const;

  WriterOptions options_;
  uint8_t entrySalt_[8] = {};
  uint8_t headerSalt_[8] = {};
  uint64_t mainEnd_ = 0;  // volumeUsed_ right after the main block
  DiskFile out_;
  std::vector<std::string> volumes_;
  std::vector<std::string> temps_;  // the volumes' temporary names until Finish
  std::string tempPrefix_;
  bool finished_ = false;
  std::string nextName_;
  uint64_t volumeUsed_ = 0;
  std::string error_;
};

}  // namespace vx
