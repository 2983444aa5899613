// Block reading: every header is read into one parse buffer and parsed with a
// cursor that never leaves the header's own bytes. A header whose fields or
// name would run past its headLength is damaged, like one whose headLength
// is below 7 ("The file "???" header is corrupt", exit code 3).
#include "archive/reader.h"

#include <cstring>

#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {

namespace {

// Reads little-endian fields from the bytes of one header; a read past the
// end yields zeros and marks the cursor bad.
struct Cursor {
  const uint8_t* p;
  int size;
  int pos;
  bool bad = false;

  bool Has(int n) const { return n >= 0 && pos + n <= size; }
  uint32_t U8() {
    if (!Has(1)) return Fail(1);
    return p[pos++];
  }
  uint32_t U16() {
    if (!Has(2)) return Fail(2);
    uint32_t v = p[pos] | (p[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail(4);
    uint32_t v = p[pos] | (p[pos + 1] << 8) | (p[pos + 2] << 16) | (uint32_t(p[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  const uint8_t* Take(int n) {
    if (!Has(n)) {
      Fail(n);
      return nullptr;
    }
    const uint8_t* at = p + pos;
    pos += n;
    return at;
  }
  uint32_t Fail(int) {
    bad = true;
    pos = size;
    return 0;
  }
};

uint16_t HeaderCrc(const uint8_t* header, int size) {
  if (size <= 2) return static_cast<uint16_t>(Crc32(header, 0) & 0xFFFF);
  return static_cast<uint16_t>(Crc32(header + 2, size - 2) & 0xFFFF);
}

// '/' becomes '\' in an ANSI name, stepping over double-byte characters.
void SlashesToBackslashes(char* s) {
  for (char* p = s; *p; p = NextChar(p))
    if (*p == '/') *p = '\\';
}

void AppendNoOverflow(char* dest, const char* tail) {
  size_t len = std::strlen(dest);
  CopyString(dest + len, tail, kNameSize - len);
}

}  // namespace

ArchiveReader::ArchiveReader(ExtractSettings* s) : settings(s ? s : &ownSettings_) {
  file.readAhead = true;
  mainHeader.headKind = kHeadMain;
  mainHeader.headLength = kMainHeaderSize;
}

ArchiveReader::~ArchiveReader() { file.Close(); }

bool ArchiveReader::OpenArchive(const char* name, const wchar* wideName) {
  if (!file.OpenOrReport(name, wideName)) return false;
  if (!CheckArchive(false)) {
    LogMessage(kMsgBadArchive);
    file.Close();
    return false;
  }
  return true;
}

bool ArchiveReader::CheckArchive(bool tolerant) {
  encryptedHeaders = false;
  uint8_t* window = static_cast<uint8_t*>(MemAllocOrFail(image::kSearchWindow));
  image::ImageLayout layout;
  const bool read = image::LocateInImage(file, window, layout);
  MemFree(window);
  if (!read || layout.archiveOffset < 0) return false;
  markerOffset = static_cast<uint32_t>(layout.archiveOffset);
  if (!file.SeekQuiet(markerOffset, kFileBegin) || file.Read(marker, kMarkerSize) < kMarkerSize) return false;

  // The main block.
  if (ReadNextBlock() == 0 || currentType != kHeadMain) return false;
  SkipToNextBlock();
  if (headerCrc != mainHeader.headChecksum) {
    if (!quiet) LogMessage(kMsgArchiveHeaderCorrupt);
    if (!tolerant) return false;
  }
  solid = (mainHeader.flags & kMainSolid) != 0;
  hasComment = (mainHeader.flags & kMainOldComment) != 0;
  encryptedHeaders = (mainHeader.flags & kMainEncryptedHeaders) != 0;
  if (mainHeader.cryptVersion > kMaxUnpackVersion) {
    SetExitCode(kExitWarning);
    return false;
  }

  // A comment block directly behind the main block. Damage met here is
  // reported when the walk reaches it, not twice.
  {
    scanning_ = true;
    PositionGuard guard(file);
    const int64_t savedBlock = blockOffset, savedNext = nextBlockOffset;
    while (ReadNextBlock() != 0 && currentType == kHeadService) {
      if (std::strcmp(serviceEntry.name, "CMT") == 0) hasComment = true;
      SkipToNextBlock();
    }
    scanning_ = false;
    blockOffset = savedBlock;
    nextBlockOffset = savedNext;
  }
  return file.IsOpen();
}

int ArchiveReader::ReadHeaderBytes(int count) {
  if (count <= 0) return 0;
  if (!decrypting_) {
    const size_t at = parse_.Count();
    parse_.Add(count);
    const int got = file.Read(parse_.Data() + at, count);
    parse_.Resize(at + (got > 0 ? got : 0));
    parseUsed_ = parse_.Count();
    return got > 0 ? got : 0;
  }
  // Encrypted headers: decrypt whole 16-byte blocks, keep the surplus.
  size_t ready = parse_.Count() - parseUsed_;
  if (ready < static_cast<size_t>(count)) {
    const size_t missing = (count - ready + 15) & ~size_t(15);
    const size_t at = parse_.Count();
    parse_.Add(missing);
    int got = file.Read(parse_.Data() + at, static_cast<int>(missing));
    if (got < 0) got = 0;
    cipherRead_ += got;
    got &= ~15;
    headerKey.Decrypt(parse_.Data() + at, got);
    parse_.Resize(at + got);
    ready = parse_.Count() - parseUsed_;
  }
  const int take = ready < static_cast<size_t>(count) ? static_cast<int>(ready) : count;
  parseUsed_ += take;
  return take;
}

// With encrypted headers a wrong password shows as garbage: whatever check
// fails first, it is the encrypted header's check that failed.
void ArchiveReader::FailEncrypted() {
  if (!quiet) {
    LogMessage(kMsgCrcEncrypted, file.name);
    SetExitCode(kExitDamaged);
  }
  file.Close();
  damagedHeader = true;
}

void ArchiveReader::ReportDamage() {
  if (decrypting_) {
    FailEncrypted();
    return;
  }
  if (scanning_ || quiet) return;
  LogMessage(kMsgFileHeaderCorrupt, "???");
  damagedHeader = true;
  SetExitCode(kExitDamaged);
}

void ArchiveReader::ReportUnexpectedEnd() {
  if (decrypting_) {
    FailEncrypted();
    return;
  }
  if (scanning_ || quiet) return;
  LogMessage(kMsgUnexpectedEnd);
  SetExitCode(kExitWarning);
}

// With encrypted headers every block starts with its salt: reads it (with
// the first cipher block, in one read), asks for the password once and sets
// the header key. False at the end of the file or when the user gave up.
bool ArchiveReader::StartDecrypting() {
  // The salt and the first cipher block in one read: every header has at
  // least one block, and a walk over many entries reads a header each.
  uint8_t first[8 + 16];
  const int got = file.Read(first, sizeof first);
  if (got < 8) return false;
  std::memcpy(headerSalt, first, 8);
  if (settings->password[0] == 0 && quiet) {
    passwordMissing = true;  // a reader that only looks asks nobody
    return false;
  }
  if (settings->password[0] == 0 && !AskPassword(2, file.name, settings->password, kPasswordSize)) {
    file.Close();
    Fail(kExitUserBreak);
  }
  headerKey.SetKey(settings->password, headerSalt, mainHeader.cryptVersion >= 36);
  decrypting_ = true;
  if (got == int(sizeof first)) {
    parse_.Append(first + 8, 16);
    headerKey.Decrypt(parse_.Data(), 16);
    cipherRead_ = 16;
  } else {
    file.Seek(blockOffset + 8, kFileBegin);  // a short tail: read as it comes
  }
  return true;
}

// Reads the base header into `block` and the rest of the header after it.
// The header's size, or 0 at the end of the archive or on damage.
int ArchiveReader::ReadHeader() {
  const int baseRead = ReadHeaderBytes(kBaseHeaderSize);
  if (baseRead < kBaseHeaderSize) {
    const int64_t size = file.GetSize();
    if (baseRead > 0 || blockOffset > size || nextBlockOffset > size) ReportUnexpectedEnd();
    return 0;
  }
  const uint8_t* h = parse_.Data();
  block.headChecksum = static_cast<uint16_t>(h[0] | (h[1] << 8));
  block.headKind = h[2];
  block.flags = static_cast<uint16_t>(h[3] | (h[4] << 8));
  block.headLength = static_cast<uint16_t>(h[5] | (h[6] << 8));
  if (block.headLength < kBaseHeaderSize) {
    ReportDamage();
    return 0;
  }
  const bool shortForm = block.headKind == kHeadOldComment ||
                         (block.headKind == kHeadMain && (block.flags & kMainOldComment));
  const int want = shortForm ? kMainHeaderSize - kBaseHeaderSize : block.headLength - kBaseHeaderSize;
  if (shortForm && block.headLength < kMainHeaderSize) {
    ReportDamage();
    return 0;
  }
  if (ReadHeaderBytes(want) < want) {
    ReportUnexpectedEnd();
    return 0;
  }
  return static_cast<int>(parseUsed_);
}

namespace {

// The entry's name field (`length` bytes, at most kMaxNameField used): plain,
// UTF-8, or a plain name followed by the packed Unicode one.
void ReadEntryName(FileEntry& e, const uint8_t* field) {
  std::memset(e.name, 0, sizeof e.name);
  std::memset(e.wideName, 0, sizeof e.wideName);
  const int taken = e.nameLength < kMaxNameField ? e.nameLength : kMaxNameField;
  if (!(e.flags & kFileUnicode)) {
    const int n = taken < kNameSize - 1 ? taken : kNameSize - 1;
    std::memcpy(e.name, field, n);
    return;
  }
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(field, 0, taken));
  const int len = zero ? static_cast<int>(zero - field) : taken;
  if (len == taken) {
    char utf8[kMaxNameField + 1];
    std::memcpy(utf8, field, taken);
    utf8[taken] = 0;
    Utf8ToWide(utf8, e.wideName, kNameSize);
    char ansi[kNameSize * 4];
    if (!WideToAnsi(e.wideName, ansi, sizeof ansi)) ansi[0] = 0;
    ansi[kNameSize - 1] = 0;
    ConvertAnsiToOem(ansi, e.name);
    e.name[kNameSize - 1] = 0;
  } else {
    const int n = len < kNameSize - 1 ? len : kNameSize - 1;
    std::memcpy(e.name, field, n);
    DecodePackedUnicode(field + len + 1, taken - len - 1, e.name, e.wideName);
  }
  if (e.wideName[0] == 0) e.flags &= ~kFileUnicode;
}

}  // namespace

// Parses the fields of a file or service header (`headerSize` bytes in the
// parse buffer) into e. The bytes parsed, or -1 when a field runs past the
// header.
int ArchiveReader::ParseEntry(FileEntry& e, int headerSize) {
  Cursor c{parse_.Data(), headerSize, kBaseHeaderSize};
  uint64_t packedLow = c.U32();
  uint64_t unpackedLow = c.U32();
  e.hostSystem = static_cast<uint8_t>(c.U8());
  e.dataCrc = c.U32();
  e.dosModTime = c.U32();
  e.unpackVersion = static_cast<uint8_t>(c.U8());
  e.method = static_cast<uint8_t>(c.U8());
  e.nameLength = static_cast<uint16_t>(c.U16());
  e.attributes = c.U32();
  uint64_t packedHigh = 0, unpackedHigh = 0;
  if (e.flags & kFileLarge) {
    packedHigh = c.U32();
    unpackedHigh = c.U32();
  } else if (unpackedLow == 0xFFFFFFFFu) {
    unpackedLow = 0;
    unpackedHigh = 0x7FFFFFFF;
  }
  e.packedSize = (packedHigh << 32) | packedLow;
  e.unpackedSize = (unpackedHigh << 32) | unpackedLow;

  const uint8_t* field = c.Take(e.nameLength);
  if (c.bad) {
    std::memset(e.name, 0, sizeof e.name);
    std::memset(e.wideName, 0, sizeof e.wideName);
    return -1;
  }
  ReadEntryName(e, field);
  if (e.headKind == kHeadService) {
    int n = e.headLength - e.nameLength - kFileHeaderFixed;
    if (e.flags & kFileSalt) n -= 8;
    if (e.flags & kFileLarge) n -= 8;
    const int room = c.size - c.pos - ((e.flags & kFileSalt) ? 8 : 0);
    if (n > room) n = room;
    e.serviceData.Resize(0);
    if (n > 0) e.serviceData.Append(c.Take(n), n);
  }
  if (e.flags & kFileSalt) {
    const uint8_t* s = c.Take(8);
    if (s) std::memcpy(e.salt, s, 8);
  }
  if (c.bad) return -1;
  if (e.flags & kFileExtTime) {
    TimeStamp* times[4] = {&e.modTime, &e.createTime, &e.accessTime, &e.archiveTime};
    const int used = ParseExtendedTime(parse_.Data() + c.pos, c.size - c.pos, e.dosModTime, times);
    if (used < 0) return -1;
    c.pos += used;
  } else {
    FromDosTime(e.modTime, e.dosModTime);
    e.createTime = e.accessTime = e.archiveTime = TimeStamp{};
  }
  return c.pos;
}

// A file or service block: its entry parsed and checked, *next moved past
// its data, *checkedSize the bytes its checksum covers. False on damage
// (reported); a checksum that does not match is reported and the entry kept.
bool ArchiveReader::ReadEntryBlock(FileEntry& e, int headerSize, uint64_t* next, int* checkedSize) {
  static_cast<BlockHeader&>(e) = block;
  const int parsed = ParseEntry(e, headerSize);
  if (parsed < 0) {
    ReportDamage();
    return false;
  }
  if (block.headKind == kHeadFile) {
    if (e.unpackVersion < 20 && (e.attributes & kAttrDirectory)) e.flags |= kFileDirMask;
    if (e.hostSystem > 5) e.attributes = e.IsDirectory() ? kAttrDirectory : kAttrArchive;
    SlashesToBackslashes(e.name);
    for (wchar* w = e.wideName; *w; ++w)
      if (*w == u'/') *w = u'\\';
  }
  if (e.packedSize > uint64_t(INT64_MAX) - *next) {
    ReportDamage();
    return false;
  }
  *next += e.packedSize;
  if (e.flags & kFileCrcToFields) *checkedSize = parsed;
  if (HeaderCrc(parse_.Data(), *checkedSize) != e.headChecksum) {
    if (block.headKind == kHeadService) AppendNoOverflow(e.name, "- ???");
    if (scanning_ || quiet || decrypting_) return true;  // encrypted: checked by the caller
    damagedHeader = true;
    SetExitCode(kExitWarning);
    LogMessage(kMsgFileHeaderCorrupt, OemToAnsiShared(e.name));
  }
  return true;
}

// An encrypted header whose checksum fails was read with the wrong key,
// except an end block padded with zeros where that is allowed.
bool ArchiveReader::EncryptedChecksumHolds() {
  if (headerCrc == block.headChecksum) return true;
  if (block.headKind != kHeadEnd || !(block.flags & kEndZeroPadAllowed)) return false;
  PositionGuard guard(file);
  const int64_t here = file.GetPosition();
  if (here < 7) return false;
  file.Seek(here - 7, kFileBegin);
  bool zeros = true;
  for (int i = 0; i < 7; ++i)
    if (file.ReadByte() != 0) zeros = false;
  return zeros;
}

int ArchiveReader::ReadNextBlock() {
  if (!file.IsOpen()) return 0;
  blockOffset = file.GetPosition();
  parse_.Resize(0);
  parseUsed_ = 0;
  cipherRead_ = 0;
  decrypting_ = false;
  if (encryptedHeaders && blockOffset >= int64_t(markerOffset) + 20 && !StartDecrypting()) return 0;

  const int headerSize = ReadHeader();
  if (headerSize == 0) return 0;
  uint64_t next = uint64_t(blockOffset) + block.headLength;
  Cursor c{parse_.Data(), headerSize, kBaseHeaderSize};
  int checkedSize = headerSize;  // bytes covered by an entry's checksum
  switch (block.headKind) {
    case kHeadMain:
      static_cast<BlockHeader&>(mainHeader) = block;
      c.U16();
      c.U32();
      mainHeader.cryptVersion = 0;
      if ((block.flags & kMainHasCryptVersion) && !(block.flags & kMainOldComment))
        mainHeader.cryptVersion = static_cast<uint8_t>(c.U8());
      break;
    case kHeadFile:
    case kHeadService:
      if (!ReadEntryBlock(block.headKind == kHeadFile ? fileEntry : serviceEntry, headerSize, &next, &checkedSize))
        return 0;
      break;
    case kHeadEnd:
      endHeader = block;
      if (block.flags & kEndHasDataCrc) c.U32();
      if (block.flags & kEndHasVolumeNumber) c.U16();
      break;
    default:
      if (block.flags & kFlagHasDataSize) next += c.U32();
      break;
  }
  if (c.bad) {
    ReportDamage();
    return 0;
  }

  headerCrc = HeaderCrc(parse_.Data(), checkedSize);
  currentType = block.headKind;
  nextBlockOffset = static_cast<int64_t>(next);
  if (decrypting_) {
    nextBlockOffset += 8 + (cipherRead_ - headerSize);
    if (!EncryptedChecksumHolds()) {
      FailEncrypted();
      return 0;
    }
  }
  if (nextBlockOffset <= blockOffset) {
    ReportDamage();
    return 0;
  }
  return headerSize;
}

void ArchiveReader::SkipToNextBlock() { file.Seek(nextBlockOffset, kFileBegin); }

int ArchiveReader::FindBlockOfType(int type) {
  for (int count = 1;; ++count) {
    if ((count & 127) == 0) CheckUserBreak();
    const int size = ReadNextBlock();
    if (size == 0) return 0;
    if (currentType == type) return size;
    if (currentType == kHeadEnd) return 0;
    SkipToNextBlock();
  }
}

int ArchiveReader::SearchService(const char* name) {
  for (int count = 1;; ++count) {
    if ((count & 127) == 0) CheckUserBreak();
    const int size = ReadNextBlock();
    if (size == 0 || currentType == kHeadEnd) return 0;
    if (currentType == kHeadService && std::strcmp(serviceEntry.name, name) == 0) return size;
    SkipToNextBlock();
  }
}

bool ArchiveReader::OpenNextVolume(DataPipe* pipe) {
  // The kind of the entry that continues, taken now: checking the new
  // volume reads blocks of its own (it looks for a comment among the
  // service blocks there, and passes over a continued service block).
  const int headerType = currentType;
  const bool serviceLast = currentType == kHeadService;
  FileEntry& last = serviceLast ? serviceEntry : fileEntry;
  const bool isEntry = currentType == kHeadFile || currentType == kHeadService;
  const bool entryContinues = isEntry && (last.flags & kFileSplitAfter);

  if (pipe && entryContinues && last.unpackVersion >= 20 && last.dataCrc != 0xFFFFFFFFu &&
      ~pipe->packedCrc != last.dataCrc)
    LogMessage(kMsgPackedCrc, OemToAnsiShared(last.name));

  const int64_t position = file.GetPosition();
  char previousName[kNameSize];
  wchar previousWide[kNameSize];
  CopyString(previousName, file.name, kNameSize);
  WideCopyN(previousWide, file.wideName, kNameSize - 1);
  previousWide[kNameSize - 1] = 0;
  file.Close();

  char nextName[kNameSize];
  CopyString(nextName, previousName, kNameSize);
  MakeNextVolumeName(nextName, !(mainHeader.flags & kMainNumberedParts));

  bool triedOldRule = false;
  for (;;) {
    if (file.OpenExisting(nextName, nullptr)) break;
    if (!triedOldRule) {
      triedOldRule = true;
      char candidate[kNameSize];
      CopyString(candidate, previousName, kNameSize);
      MakeNextVolumeName(candidate, true);
      if (std::strcmp(candidate, nextName) != 0 && file.OpenExisting(candidate, nullptr)) {
        CopyString(nextName, candidate, kNameSize);
        break;
      }
    }
    if (!AskNextVolume(nextName)) {
      LogMessage(kMsgVolumeAbsent);
      file.OpenExisting(previousName, previousWide);
      file.Seek(position, kFileBegin);
      return false;
    }
  }

  if (!CheckArchive(true)) {
    LogMessage(kMsgBadArchive);
    Fail(kExitFatal);
  }
  LogLine(LoadText(kMsgExtractingFrom), NamePart(nextName));

  int size;
  if (entryContinues) size = FindBlockOfType(headerType);
  else size = ReadNextBlock();
  (void)size;

  if (size != 0 && currentType == kHeadFile) {
    if (fileEntry.hostSystem > kHostWin32)
      fileEntry.attributes = fileEntry.IsDirectory() ? kAttrDirectory : kAttrArchive;
    file.Seek(nextBlockOffset - static_cast<int64_t>(fileEntry.packedSize), kFileBegin);
  }
  if (pipe) {
    const FileEntry& now = currentType == kHeadService ? serviceEntry : fileEntry;
    const bool found = size != 0 && (currentType == kHeadFile || currentType == kHeadService);
    pipe->continues = found && (now.flags & kFileSplitAfter);
    pipe->packedLeft = found ? now.packedSize : 0;
    pipe->progressTotal = file.GetSize();
    pipe->packedRead = 0;
    pipe->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void MakeNextVolumeName(char* name, bool extensionNumbering) {
  char* base = NamePart(name);
  char* dot = ExtensionOf(base);
  size_t length = std::strlen(name);
  if (!dot) {
    if (length + 4 < size_t(kNameSize)) {
      std::memcpy(name + length, ".tuk", 5);
      length += 4;
    }
    dot = ExtensionOf(base);
    if (!dot) return;
  } else if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
    if (size_t(dot - name) + 4 < size_t(kNameSize)) std::memcpy(dot + 1, "tuk", 4);
    length = std::strlen(name);
  }

  if (!extensionNumbering) {
    char* end = VolumeNumberEnd(name);
    if (end && IsDigit(*end)) {
      char* p = end;
      for (;;) {
        if (*p != '9') {
          ++*p;
          return;
        }
        *p = '0';
        if (p == name || !IsDigit(p[-1])) break;
        --p;
      }
      // Carry past the first digit: insert a '1' in front of the run.
      if (length + 1 < size_t(kNameSize)) {
        std::memmove(p + 1, p, std::strlen(p) + 1);
        *p = '1';
      }
      return;
    }
    // A name without any digit cannot be counted by this rule.
  }

  char* ext = dot + 1;
  const size_t extLength = std::strlen(ext);
  if (extLength < 3 || !IsDigit(ext[1]) || !IsDigit(ext[2])) {
    if (size_t(ext - name) + 3 < size_t(kNameSize)) {
      ext[1] = '0';
      ext[2] = '0';
      if (extLength < 3) ext[3] = 0;
    }
    return;
  }
  char* p = ext + std::strlen(ext) - 1;
  while (p > ext) {
    if (*p == '9') {
      *p = '0';
      --p;
      continue;
    }
    ++*p;
    return;
  }
  if (*p == '9') *p = 'A';
  else ++*p;
}

}  // namespace vx
