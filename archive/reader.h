// The open archive: finds the marker (also behind a self-extracting module),
// checks the main block, reads the following blocks into parsed records with
// their checksums, and moves on to the next volume of a multi-volume set. It
// never unpacks data; the data pipe reads packed bytes through it.
#pragma once
#include <cstdint>

#include "archive/data_pipe.h"
#include "archive/decrypt.h"
#include "archive/format.h"
#include "archive/settings.h"
#include "platform/diskfile.h"

namespace vx {

class ArchiveReader {
 public:
  explicit ArchiveReader(ExtractSettings* settings = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens (logging "Cannot open %s" on failure) and checks strictly.
  bool OpenArchive(const char* name, const wchar* wideName);
  bool CheckArchive(bool tolerant);
  // Header bytes read, 0 at the end of the archive or on damage.
  int ReadNextBlock();
  void SkipToNextBlock();
  int FindBlockOfType(int type);
  int SearchService(const char* name);
  bool OpenNextVolume(DataPipe* pipe);

  DiskFile file;
  ExtractSettings* settings;
  uint8_t headerSalt[8] = {};
  PipeDecryptor headerKey;
  DataPipe servicePipe;
  uint8_t marker[kMarkerSize] = {};
  int currentType = 0;
  BlockHeader block;
  MainHeader mainHeader;
  FileEntry fileEntry;
  FileEntry serviceEntry;
  BlockHeader endHeader;
  int64_t blockOffset = 0;
  int64_t nextBlockOffset = 0;
  bool solid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  uint32_t markerOffset = 0;
  bool damagedHeader = false;
  uint16_t headerCrc = 0;
  // A reader that only looks (one walking ahead on another thread): damage
  // and an early end are not reported, and a header checksum is left for
  // the caller to compare (headerCrc). With encrypted headers it asks for
  // no password: without one in the settings the walk ends there
  // (passwordMissing), and a header that fails its check ends it silently.
  bool quiet = false;
  bool passwordMissing = false;

 private:
  ExtractSettings ownSettings_;
  // Header parse buffer: bytes of the current header, plus decrypted bytes
  // not yet used when headers are encrypted.
  GrowArray<uint8_t> parse_;
  size_t parseUsed_ = 0;       // header bytes taken from parse_
  int64_t cipherRead_ = 0;     // bytes read from the file for this header
  bool decrypting_ = false;
  bool scanning_ = false;  // looking ahead for a comment: damage not reported

  int ReadHeaderBytes(int count);
  void ReportDamage();
  void FailEncrypted();
  void ReportUnexpectedEnd();
  bool StartDecrypting();
  int ReadHeader();
  int ParseEntry(FileEntry& e, int headerSize);
  bool ReadEntryBlock(FileEntry& e, int headerSize, uint64_t* next, int* checkedSize);
  bool EncryptedChecksumHolds();
};

// Changes a volume name in place into the name of the following volume:
// the numbered-part rule (name.part1.tuk -> name.part2.tuk) or, with
// extensionNumbering, the old rule (name.tuk -> name.t00 -> name.t01).
void MakeNextVolumeName(char* name, bool extensionNumbering);

}  // namespace vx
