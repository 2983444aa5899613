// The header walk; see header_walk.h.
#include "archive/header_walk.h"

#include <cstring>
#include <new>

#include "archive/data_pipe.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "archive/settings.h"
#include "decode/entry_decoder.h"
#include "platform/errors.h"
#include "platform/sfx_image.h"
#include "platform/strings.h"

namespace vx {
namespace {

// A reader on the heap (its records hold several name buffers), quiet: it
// reports nothing and asks for nothing.
struct QuietReader {
  explicit QuietReader(ExtractSettings* settings)
      : reader(new (MemAllocOrFail(sizeof(ArchiveReader))) ArchiveReader(settings)) {
    reader->quiet = true;
  }
  ~QuietReader() {
    reader->~ArchiveReader();
    MemFree(reader);
  }
  ArchiveReader* reader;
};

bool Decodable(const FileEntry& e) {
  return e.method == kMethodStored || e.unpackVersion == 29 || e.unpackVersion == 36;
}

// One volume, from its marker to its end block. *continues: the end block
// says that a next volume follows.
WalkResult WalkVolume(ArchiveReader& r, bool first, WalkFacts& facts, bool* continues) {
  *continues = false;
  const bool checked = r.CheckArchive(false);
  if (!image::IsArchiveMarker(r.marker)) return first ? WalkResult::kNotArchive : WalkResult::kDamaged;
  if (r.passwordMissing) return WalkResult::kNeedPassword;
  if (!checked) {
    // A version of header encryption this system lacks is extraction's to
    // report; so is a volume whose first encrypted header the password does
    // not open (checking the volume reads it already).
    if (r.mainHeader.cryptVersion > kMaxUnpackVersion) return WalkResult::kComplete;
    if (r.encryptedHeaders && !r.file.IsOpen()) return WalkResult::kWrongPassword;
    return WalkResult::kDamaged;
  }
  facts.volumes++;
  if (r.encryptedHeaders) facts.encryptedHeaders = true;
  const int64_t fileSize = r.file.GetSize();
  for (int count = 1;; ++count) {
    if ((count & 127) == 0) CheckUserBreak();
    if (r.ReadNextBlock() == 0) {
      if (r.passwordMissing) return WalkResult::kNeedPassword;
      // Cut inside a header, a header that does not parse, or no end block.
      return WalkResult::kDamaged;
    }
    // Encrypted headers were checked as they were decrypted.
    if (!r.encryptedHeaders && r.headerCrc != r.block.headChecksum) return WalkResult::kDamaged;
    if (r.nextBlockOffset > fileSize) return WalkResult::kDamaged;  // its data is cut
    if (r.currentType == kHeadEnd) {
      // Bytes after the end block: the file was extended (or two files
      // joined), and its size is not what was made.
      if (r.nextBlockOffset != fileSize) return WalkResult::kDamaged;
      *continues = (r.endHeader.flags & kEndNextVolume) != 0;
      return WalkResult::kComplete;
    }
    const FileEntry& e = r.fileEntry;
    if (r.currentType == kHeadFile && (e.flags & kFileEncrypted)) {
      facts.encryptedData = true;
      const bool alone = !(e.flags & (kFileSplitBefore | kFileSplitAfter | kFileSolid | kFileOldVersion));
      if (first && alone && !e.IsDirectory() && Decodable(e) &&
          (facts.probeOffset < 0 || e.unpackedSize < facts.probeSize)) {
        facts.probeOffset = r.blockOffset;
        facts.probeSize = e.unpackedSize;
      }
    }
    r.SkipToNextBlock();
  }
}

// The next volume's name as extraction finds it without asking: the rule
// of the main block, else the old extension numbering. False when neither
// exists.
bool FindNextVolume(const char* name, bool numberedParts, char* next) {
  DiskFile probe;
  probe.reportErrors = false;
  CopyString(next, name, kNameSize);
  MakeNextVolumeName(next, !numberedParts);
  if (probe.OpenExisting(next, nullptr)) return true;
  char candidate[kNameSize];
  CopyString(candidate, name, kNameSize);
  MakeNextVolumeName(candidate, true);
  if (std::strcmp(candidate, next) == 0 || !probe.OpenExisting(candidate, nullptr)) return false;
  CopyString(next, candidate, kNameSize);
  return true;
}

}  // namespace

WalkResult WalkHeaders(const char* name, const char* password, WalkFacts& facts) {
  facts = WalkFacts();
  ExtractSettings* settings = new (MemAllocOrFail(sizeof(ExtractSettings))) ExtractSettings();
  CopyString(settings->password, password ? password : "", kPasswordSize);
  char* volume = static_cast<char*>(MemAllocOrFail(2 * kNameSize));
  char* next = volume + kNameSize;
  CopyString(volume, name, kNameSize);
  WalkResult result = WalkResult::kNotArchive;
  for (bool first = true;; first = false) {
    QuietReader quiet(settings);
    ArchiveReader& r = *quiet.reader;
    r.file.reportErrors = false;
    if (!r.file.OpenExisting(volume, nullptr)) {
      result = first ? WalkResult::kNotArchive : WalkResult::kDamaged;
      break;
    }
    r.file.reportErrors = true;  // a read that fails is a failure of its own
    bool continues = false;
    result = WalkVolume(r, first, facts, &continues);
    if (result != WalkResult::kComplete || !continues) break;
    if (!FindNextVolume(volume, (r.mainHeader.flags & kMainNumberedParts) != 0, next)) break;
    CopyString(volume, next, kNameSize);
  }
  MemFree(volume);
  SecureWipe(settings->password, kPasswordSize);
  settings->~ExtractSettings();
  MemFree(settings);
  return result;
}

bool PasswordOpensEntry(const char* name, const char* password, int64_t blockOffset) {
  ExtractSettings* settings = new (MemAllocOrFail(sizeof(ExtractSettings))) ExtractSettings();
  CopyString(settings->password, password, kPasswordSize);
  bool opens = false;
  {
    QuietReader quiet(settings);
    ArchiveReader& r = *quiet.reader;
    r.file.reportErrors = false;
    if (r.file.OpenExisting(name, nullptr) && (r.file.reportErrors = true, r.CheckArchive(false))) {
      r.file.Seek(blockOffset, kFileBegin);
      if (r.ReadNextBlock() != 0 && r.currentType == kHeadFile && (r.fileEntry.flags & kFileEncrypted)) {
        const FileEntry& e = r.fileEntry;
        DataPipe* pipe = new (MemAllocOrFail(sizeof(DataPipe))) DataPipe();
        pipe->showProgress = false;
        pipe->testMode = true;
        pipe->SetDecryption(password, e.unpackVersion, (e.flags & kFileSalt) ? e.salt : nullptr);
        pipe->StartEntry(e.packedSize, false);
        pipe->AttachFiles(&r, nullptr);
        r.file.Seek(r.nextBlockOffset - static_cast<int64_t>(e.packedSize), kFileBegin);
        if (e.method == kMethodStored) {
          pipe->CopyStored(e.unpackedSize);
        } else {
          EntryDecoder decoder(pipe);
          if (decoder.Usable()) decoder.Decode(e.unpackVersion, false, static_cast<int64_t>(e.unpackedSize));
        }
        opens = ~pipe->unpackedCrc == e.dataCrc;
        pipe->~DataPipe();
        MemFree(pipe);
      }
    }
  }
  SecureWipe(settings->password, kPasswordSize);
  settings->~ExtractSettings();
  MemFree(settings);
  return opens;
}

}  // namespace vx
