#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "archive/extdata.h"
#include "decode/lz_format.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/hooks.h"
#include "platform/nodes.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/timestamp.h"
#include "resources/text_ids.h"

namespace vx {

namespace {

bool IsHostWithDosAttributes(uint8_t host) {
  return host == kHostMsDos || host == kHostOs2 || host == kHostWin32;
}

bool MatchesAnyMask(ExtractSettings& settings, const char* name) {
  settings.fileMasks.Rewind();
  const char* mask;
  const wchar* wideMask;
  bool matched = false;
  while (settings.fileMasks.NextName(&mask, &wideMask)) {
    if (MaskMatchesName(mask, name)) {
      matched = true;
      break;
    }
  }
  settings.fileMasks.Rewind();
  return matched;
}

// Stored names use '\' (or '/') between folders; the file system takes its
// own separator.
void ToNativeSeparators(char* s) {
  for (char* p = s; *p; p = NextChar(p))
    if (IsSeparator(*p)) *p = sys::kPathSeparator;
}
void ToNativeSeparatorsWide(wchar* s) {
  for (; *s; ++s)
    if (*s == u'\\' || *s == u'/') *s = static_cast<wchar>(sys::kPathSeparator);
}

constexpr uint64_t kSmallFile = 0x10000;

// Control characters have no place in a file name (shown, they would drive
// the terminal): they become '_' as other characters the system refuses do.
void ReplaceControls(char* s) {
  for (; *s; ++s)
    if (static_cast<uint8_t>(*s) < 32 || *s == 0x7F) *s = '_';
}
void ReplaceControlsWide(wchar* s) {
  for (; *s; ++s)
    if (*s < 32 || (*s >= 0x7F && *s < 0xA0)) *s = u'_';
}

const char* Next(const char* p) { return NextChar(p); }
const wchar* Next(const wchar* p) { return p + 1; }

// The sanitised name may still hold "." parts, and a ".." at its end that
// steps back over a folder of the name itself (x/..). Both are folded, so
// that the name says where it lands. False when it lands on the
// destination itself (".", "x/.."), which no entry may change.
template <typename C>
bool FoldDotParts(C* name) {
  const C sep = static_cast<C>(sys::kPathSeparator);
  int starts[kNameSize];  // where each part kept begins in the result
  int kept = 0;
  C* out = name;
  for (const C* p = name; *p;) {
    const C* start = p;
    while (*p && *p != sep) p = Next(p);
    const size_t n = static_cast<size_t>(p - start);
    if (*p) ++p;
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (kept == 0) return false;
      out = name + starts[--kept];
      if (out > name) --out;  // its separator too
      continue;
    }
    if (kept) *out++ = sep;
    starts[kept++] = static_cast<int>(out - name);
    std::memmove(out, start, n * sizeof(C));
    out += n;
  }
  *out = 0;
  return kept > 0;
}

// The folder depth of a name (folded, native separators): the separators
// in it.
template <typename C>
int DepthOf(const C* name) {
  int depth = 0;
  for (; *name; ++name)
    if (*name == static_cast<C>(sys::kPathSeparator)) ++depth;
  return depth;
}

// Where a target is made: under its wide name where the system takes wide
// names and the entry has one, else under its ANSI name.
bool MadeUnderWideName(const wchar* wide) { return wide && wide[0] && UseWideApi(); }

// The name a target is made under, as text for the log.
void CreatedName(const char* name, const wchar* wide, char* out) {
  char converted[kNameSize * 4];
  if (MadeUnderWideName(wide) && WideToAnsi(wide, converted, sizeof converted) &&
      std::strlen(converted) < size_t(kNameSize))
    CopyString(out, converted, kNameSize);
  else
    CopyString(out, name, kNameSize);
}

// Whether a link made as `name` / `wide` (folded, native separators) with
// the text `text` leads to a place inside the destination. The folders
// counted are those of the name the link is made under, which may be the
// wide one, with other folders than the ANSI name. The text must be
// relative, and ".." may only lead it up from the link's own folder before
// any name: the link's folders are real ones (extraction never walks
// through a link), while a name after them may be a link made earlier, and
// a ".." behind that would climb from wherever that link leads.
bool LinkStaysInside(const char* name, const wchar* wide, const char* text) {
  if (!text[0] || text[0] == '/') return false;
  int depth = MadeUnderWideName(wide) ? DepthOf(wide) : DepthOf(name);
  bool named = false;
  for (const char* p = text; *p;) {
    const char* start = p;
    while (*p && *p != '/') ++p;
    const size_t n = static_cast<size_t>(p - start);
    if (*p) ++p;
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (named || --depth < 0) return false;
    } else {
      named = true;
    }
  }
  return true;
}

// Makes the link entry just decoded (its text in `text`, `size` bytes) at
// destName when it stays inside the destination, asking first about
// anything that has the name. True when the link was made.
bool MakeLinkEntry(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, const FileEntry& e,
                   const char* text, uint64_t size) {
  TargetFolder& target = state.target;
  auto wide = [&] { return state.destWideName[0] ? state.destWideName : nullptr; };
  char createdName[kNameSize];
  auto made = [&] {
    CreatedName(state.destName, wide(), createdName);
    return createdName;
  };
  auto refuse = [&] {
    char shown[kNameSize * 2 + 8];
    FormatText(shown, "%s -> %s", made(), text);
    sys::RestoreLastErrorCode(0);  // the refusal is ours
    LogMessage(kMsgCannotCreate, shown);
    SetExitCode(kExitCreate);
    return false;
  };
  const bool whole = size == e.unpackedSize && size < uint64_t(kNameSize) && std::strlen(text) == size;
  if (!whole || !LinkStaysInside(state.destName, wide(), text)) return refuse();
  if (target.Exists(state.destName, wide())) {
    bool rejected = false;
    if (!CreateTarget(state, settings, reader, nullptr, state.destName, state.destWideName, e.dosModTime,
                      e.unpackedSize, &rejected)) {
      if (rejected) return false;
      LogMessage(kMsgCannotCreate, made());
      SetExitCode(kExitCreate);
      return false;
    }
    // Renamed into another folder, the link leads elsewhere.
    if (!LinkStaysInside(state.destName, wide(), text)) return refuse();
  }
  TargetResult result = target.MakeLink(state.destName, wide(), text);
  if (result == TargetResult::kNoFolder) {
    target.MakeParents(state.destName, wide());
    result = target.MakeLink(state.destName, wide(), text);
  }
  if (result == TargetResult::kDone) return true;
  LogMessage(kMsgCannotCreate, made());
  SetExitCode(kExitCreate);
  return false;
}

// Notes the archive file the reader has open, once per volume.
void NoteArchiveFile(ExtractState& state, ArchiveReader& reader) {
  if (!reader.file.IsOpen() || reader.file.closeCount == state.readCloseCount) return;
  state.readCloseCount = reader.file.closeCount;
  FileId id;
  if (GetFileId(reader.file, id)) state.readFiles.Push(id);
}

// Whether the name (as it is, not followed) is one of the archive's files:
// one read so far, or a volume still to come.
bool IsArchiveFile(ExtractState& state, ArchiveReader& reader, const char* name, const wchar* wide) {
  FileId id;
  if (!state.target.IdOf(name, wide, id)) return false;
  for (size_t i = 0; i < state.readFiles.Count(); ++i)
    if (state.readFiles[i] == id) return true;
  char next[kNameSize];
  CopyString(next, reader.file.name, kNameSize);
  for (int i = 0; i < 10000; ++i) {
    MakeNextVolumeName(next, !(reader.mainHeader.flags & kMainNumberedParts));
    DiskFile volume;
    FileId volumeId;
    if (!volume.OpenExisting(next, nullptr) || !GetFileId(volume, volumeId)) return false;
    if (volumeId == id) return true;
  }
  return false;
}

// Whether the outputs are written by a thread of their own.
bool WantsWriter(const ExtractSettings& settings) {
  if (settings.testOnly) return false;
  int threads = settings.threads;
  if (threads == 0) {
    const char* given = std::getenv("TUK_THREADS");
    threads = given ? std::atoi(given) : 0;
  }
  return threads != 1;
}


// What the steps of one file entry share.
struct EntryPlan {
  char entryName[kNameSize];       // the entry's name, for masks and messages
  char safeName[kNameSize];        // the target: relative, safe, native separators
  wchar safeWide[kNameSize] = {};  // the same from the Unicode name, if there is one
  char shownName[kNameSize];       // the target as it is made (safeWide where that is used)
  bool unicode = false;
  bool namesDestination = false;  // the name folds to the destination itself
  bool unixHost = false;
  uint32_t unixMode = 0;    // a Unix entry's mode, kept aside from its attributes
  bool extract = false;     // the data is decoded
  bool skipSolid = false;   // only to carry a solid stream on: no output, no CRC
  bool test = false;        // checked, not written
  bool makeLink = false;    // made as a symbolic link once its text is decoded
};

enum class BlockStep { kFileEntry, kNext, kStop };

// Blocks other than file entries: the end of a volume (without an end block,
// or an end block that names a next volume), stop marks and service blocks.
BlockStep PassOtherBlock(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, int size) {
  if (size == 0) {
    if (!state.pipe.continues) return BlockStep::kStop;
    state.writer.Sync();
    if (!reader.OpenNextVolume(nullptr)) {
      SetExitCode(kExitWarning);
      return BlockStep::kStop;
    }
    state.stopAtNextFile = false;
  }
  switch (reader.currentType) {
    case kHeadFile:
      return BlockStep::kFileEntry;
    case kHeadStopA:
    case kHeadStopB:
      state.stopAtNextFile = true;
      break;
    case kHeadService:
      if (std::strcmp(reader.serviceEntry.name, "AV") == 0) state.stopAtNextFile = true;
      if (state.prevExtracted && !settings.testOnly) {
        // Applied to a file that is complete and closed.
        state.writer.Sync();
        ApplyServiceBlock(settings, reader, state.password, state.destName,
                          state.destWideName[0] ? state.destWideName : nullptr);
      }
      break;
    case kHeadEnd:
      if (!(reader.endHeader.flags & kEndNextVolume)) return BlockStep::kStop;
      state.writer.Sync();
      if (!reader.OpenNextVolume(nullptr)) {
        SetExitCode(kExitWarning);
        return BlockStep::kStop;
      }
      state.stopAtNextFile = false;
      reader.file.Seek(reader.blockOffset, kFileBegin);
      return BlockStep::kNext;
    default:
      break;
  }
  reader.SkipToNextBlock();
  return BlockStep::kNext;
}

// The target's name: the entry's own, or its Unicode name where that
// converts cleanly, made relative and safe, with native separators and no
// control characters.
void NameTarget(const FileEntry& e, EntryPlan& plan) {
  CopyString(plan.entryName, e.name, kNameSize);
  plan.unicode = e.HasWideName();
  if (plan.unicode) {
    SafeRelativePathWide(e.wideName, plan.safeWide);
    plan.safeWide[kNameSize - 1] = 0;
    char converted[kNameSize * 4];
    if (WideToAnsi(plan.safeWide, converted, sizeof converted) && std::strlen(converted) < size_t(kNameSize) &&
        IsAcceptableName(converted))
      CopyString(plan.entryName, converted, kNameSize);
  }
  SafeRelativePath(plan.entryName, plan.safeName);
  plan.safeName[kNameSize - 1] = 0;
  ToNativeSeparators(plan.safeName);
  ToNativeSeparatorsWide(plan.safeWide);
  ReplaceControls(plan.safeName);
  ReplaceControlsWide(plan.safeWide);
  plan.namesDestination = !FoldDotParts(plan.safeName) || (plan.unicode && !FoldDotParts(plan.safeWide));
  // The ANSI name may be quite another than the Unicode one (it is kept
  // when that holds characters the ANSI rules refuse): the entry is told by
  // the name it is made under.
  CreatedName(plan.safeName, plan.unicode ? plan.safeWide : nullptr, plan.shownName);
}

// A folder entry. One that names the destination itself is left alone.
void ExtractFolderEntry(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, const FileEntry& e,
                        const EntryPlan& plan) {
  reader.SkipToNextBlock();
  if (!plan.extract || plan.skipSolid || plan.namesDestination) return;
  ++state.extractedCount;
  if (settings.testOnly) return;
  TargetFolder& target = state.target;
  const wchar* wide = state.destWideName[0] ? state.destWideName : nullptr;
  TargetResult made = target.MakeFolder(state.destName, wide);
  // Usually the folder is there already, made for the files it holds;
  // then its parents are there too and a second attempt would fail alike.
  // A link is no folder here, whatever it points to.
  bool isFolder = false;
  if (made != TargetResult::kDone) {
    const uint32_t existing = target.Attributes(state.destName, wide);
    isFolder = IsDirectoryAttr(existing);
    if (!isFolder) {
      if (existing != kInvalidAttributes) {
        bool rejected = false;
        CreateTarget(state, settings, reader, nullptr, state.destName, state.destWideName, e.dosModTime,
                     e.unpackedSize, &rejected);
        wide = state.destWideName[0] ? state.destWideName : nullptr;
      }
      target.MakeParents(state.destName, wide);
      made = target.MakeFolder(state.destName, wide);
    }
  }
  if (made == TargetResult::kDone || isFolder || IsDirectoryAttr(target.Attributes(state.destName, wide))) {
    state.prevExtracted = true;
    // Attributes (or a Unix entry's permission bits) and time, set
    // through the folder itself.
    target.SetFolderInfo(state.destName, wide, e.attributes,
                         plan.unixHost ? static_cast<int>(plan.unixMode & 07777) : -1, &e.modTime);
  } else {
    state.writer.Sync();
    LogMessage(kMsgCannotCreateFolder, state.destName);
    SetExitCode(kExitCreate);
  }
}

// Creates the output file of a file entry; a name that the system does not
// accept is tried once more with its bad characters replaced. A file entry
// that names the destination itself cannot be made. False when there is no
// output to write.
bool CreateOutput(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, const FileEntry& e,
                  const EntryPlan& plan, DiskFile& output) {
  if (plan.namesDestination) {
    state.writer.Sync();
    LogMessage(kMsgCannotCreate, plan.entryName);
    SetExitCode(kExitCreate);
    return false;
  }
  bool rejected = false;
  if (CreateTarget(state, settings, reader, &output, state.destName, state.destWideName, e.dosModTime,
                   e.unpackedSize, &rejected))
    return true;
  if (rejected) return false;
  state.writer.Sync();
  LogMessage(kMsgCannotCreate, state.destName);
  SetExitCode(kExitCreate);
  if (IsAcceptableName(state.destName)) return false;
  ReplaceBadChars(state.destName, true);
  state.destWideName[0] = 0;
  state.target.MakeParents(state.destName, nullptr);
  if (CreateTarget(state, settings, reader, &output, state.destName, state.destWideName, e.dosModTime,
                   e.unpackedSize, &rejected))
    return true;
  LogMessage(kMsgCannotCreate, state.destName);
  return false;
}

// Hands the entry's data over when the decoder working ahead has it; false
// when it has not (then the entry is decoded here).
bool TakeDecodedAhead(ExtractState& state, ArchiveReader& reader) {
  DecodedData decoded;
  if (!state.ahead.Take(reader, EntryKey::Of(reader), &decoded)) return false;
  state.pipe.WriteDecoded(decoded.data, decoded.size, decoded.crc);
  state.ahead.Release();
  return true;
}

// Decodes a file entry's data into `output` (or, for a link, into memory;
// testing, into nothing), checks its CRC and completes the output: through
// the writer when it runs (then true: the output is handed over), or here.
bool DecodeData(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, FileEntry& e,
                const EntryPlan& plan, DiskFile& output, OutputWriter* writer) {
  if (!plan.skipSolid) {
    if (!plan.test && output.IsStreamDevice()) ReportWriteError(state.destName);
    ++state.extractedCount;
  }
  DataPipe& pipe = state.pipe;
  pipe.written = 0;
  pipe.packedRead = 0;
  pipe.unpackedCrc = 0xFFFFFFFFu;
  pipe.packedCrc = 0xFFFFFFFFu;
  pipe.entry = nullptr;
  pipe.toMemory = false;
  pipe.SetDecryption(state.password, (e.flags & kFileEncrypted) ? e.unpackVersion : 0,
                     (e.flags & kFileSalt) ? e.salt : nullptr);
  pipe.packedLeft = e.packedSize;
  const bool toFile = !plan.test && !plan.makeLink;
  pipe.AttachFiles(&reader, toFile ? &output : nullptr);
  pipe.output = toFile ? &output : nullptr;
  pipe.writer = toFile ? writer : nullptr;
  pipe.testMode = plan.test;
  pipe.skipCrc = plan.skipSolid;
  char linkText[kNameSize] = {};
  if (plan.makeLink) pipe.SetMemoryOutput(reinterpret_cast<uint8_t*>(linkText), kNameSize - 1);

  // Room for the output, reserved step by step as the data comes (files
  // written with one copy block gain nothing from it). Not where the
  // writer runs: only systems without a second thread gain from it.
  const bool plausible = e.packedSize >= UINT64_MAX / 2048 || e.unpackedSize < e.packedSize * 2048;
  pipe.reserved = 0;
  pipe.reserveLimit = 0;
  if (toFile && !writer && !reader.damagedHeader && plausible && e.unpackedSize > kSmallFile &&
      e.unpackedSize <= uint64_t(INT64_MAX) &&
      (e.unpackedSize < 100000000 || reader.file.GetSize() > int64_t(e.packedSize)))
    pipe.reserveLimit = static_cast<int64_t>(e.unpackedSize);
  output.allowDelete = true;

  const bool solidEntry = (e.flags & kFileSolid) != 0;
  const uint8_t version = e.unpackVersion;
  const bool encrypted = (e.flags & kFileEncrypted) != 0;
  if (!(e.flags & kFileSplitBefore)) {
    if (e.method == kMethodStored) {
      pipe.CopyStored(e.unpackedSize);
    } else if (!(toFile && writer && TakeDecodedAhead(state, reader))) {
      if (solidEntry) state.ahead.BeforeSolidEntry();
      state.decoder.Decode(version, solidEntry, static_cast<int64_t>(e.unpackedSize));
    }
  }
  // A stored entry read to its end within this volume leaves the file at
  // the next block already.
  const bool atNextBlock = e.method == kMethodStored && !(e.flags & (kFileSplitBefore | kFileSplitAfter)) &&
                           uint64_t(pipe.packedRead) == e.packedSize && reader.fileEntry.packedSize == e.packedSize;
  if (reader.file.IsOpen() && !atNextBlock) reader.SkipToNextBlock();

  // The last part of an entry carries the CRC of the whole data. An entry
  // cut short by a missing volume is not kept, and the run does not end
  // as a success.
  bool broken = pipe.volumeMissing;
  if (pipe.volumeMissing) SetExitCode(kExitWarning);
  if (!plan.skipSolid && !broken && ~pipe.unpackedCrc != reader.fileEntry.dataCrc) {
    state.writer.Sync();
    LogMessage(encrypted ? kMsgCrcEncrypted : kMsgCrcFailed, plan.shownName);
    broken = true;
    SetExitCode(kExitDamaged);
  }
  // Stored data is the file itself: data that ends before the size its
  // header gives is cut short, whatever its CRC says. Where the archive
  // ran out, the reader says so at the next block; where the header gave
  // less data than size, it is said here.
  if (!plan.skipSolid && !broken && e.method == kMethodStored && uint64_t(pipe.written) < e.unpackedSize) {
    state.writer.Sync();
    if (pipe.packedLeft == 0) LogMessage(kMsgUnexpectedEnd);
    broken = true;
    SetExitCode(kExitDamaged);
  }
  if (broken) return false;
  if (plan.makeLink) {
    // Service blocks that follow are not applied through a link.
    MakeLinkEntry(state, settings, reader, e, linkText, static_cast<uint64_t>(pipe.written));
    return false;
  }
  if (!toFile) return false;
  OutputFinish finish;
  // Room reserved beyond the data (a header that claimed more) goes.
  finish.truncate = pipe.reserved > pipe.written;
  finish.hasModTime = e.modTime.year != 0;
  if (finish.hasModTime) finish.modTime = ToFileTime(e.modTime);
  finish.attributes = e.attributes;
  finish.unixMode = plan.unixHost;
  finish.mode = plan.unixMode & 07777;
  state.prevExtracted = true;
  if (!writer) {
    FinishOutput(output, finish);
    return false;
  }
  writer->Finish(&output, finish);
  return true;
}

// A file entry: its output made, its data decoded. False ends the archive.
bool ExtractFileEntry(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, FileEntry& e,
                      EntryPlan& plan) {
  // A symbolic link (a Unix entry stored as one) is made as a link where the
  // system has them, once its text is decoded and checked; elsewhere it is a
  // file holding the text, as other Unix entries are files there.
  plan.test = settings.testOnly;
  plan.makeLink = plan.extract && !plan.test && !plan.namesDestination && kUnixFiles && plan.unixHost &&
                  (plan.unixMode & kUnixTypeMask) == kUnixLinkType;
  if (plan.makeLink) state.writer.Sync();

  // With the writer running, the file object comes from its pool and goes
  // back to it completed (Finish) or not (Release).
  DiskFile ownOutput;
  OutputWriter* writer = nullptr;
  DiskFile* outputFile = &ownOutput;
  if (plan.extract && !plan.test && !plan.namesDestination && !plan.makeLink && state.writer.Running()) {
    writer = &state.writer;
    outputFile = writer->TakeFile();
  }
  DiskFile& output = *outputFile;
  if (plan.extract && !plan.test && !plan.makeLink)
    plan.extract = CreateOutput(state, settings, reader, e, plan, output);

  // In a solid archive an entry not written is still decoded.
  if (!plan.extract && reader.solid) {
    plan.skipSolid = true;
    plan.test = true;
    plan.extract = true;
  }
  const bool handedOver = plan.extract && DecodeData(state, settings, reader, e, plan, output, writer);
  // An output still open here is broken and goes with `output` (or with its
  // return to the writer's pool).
  if (writer && !handedOver) writer->Release(&output);

  if (state.pipe.volumeMissing || !reader.file.IsOpen()) return false;
  if (!plan.extract && !reader.solid) reader.SkipToNextBlock();
  return true;
}

}  // namespace

void ExtractArchives(ExtractState& state, ExtractSettings& settings) {
  // Without the destination held every creation fails and says so.
  if (!settings.testOnly) state.target.Open();
  if (WantsWriter(settings)) state.writer.Start();
  settings.archiveNames.Rewind();
  while (settings.archiveNames.NextNameCopy(state.archiveName, state.archiveWideName, kNameSize))
    ExtractOneArchive(state, settings);
  settings.archiveNames.Rewind();
  // Every output is complete (or its failure told) before the run ends.
  state.writer.Stop();
  state.target.Close();
  // "Nothing extracted" is a warning, but not when the user stopped the run
  // before the first entry: that run ends as a user break (255), which the
  // warning would otherwise pre-empt.
  if (state.extractedCount == 0 && RunState() == 0) SetExitCode(kExitWarning);
}

void ExtractOneArchive(ExtractState& state, ExtractSettings& settings) {
  // The writer is settled before every message the driver logs and every
  // question it asks, so that a failure it met is told first.
  state.writer.Sync();
  ArchiveReader reader(&settings);
  if (!reader.file.OpenOrReport(state.archiveName, state.archiveWideName)) {
    SetExitCode(kExitOpen);
    return;
  }
  if (!reader.CheckArchive(true)) {
    if (HasExtension(state.archiveName, "tuk")) SetExitCode(kExitWarning);
    return;
  }
  if (!reader.file.IsOpen()) return;

  state.pipe.progressTotal = reader.file.GetSize();
  if (settings.password[0]) CopyString(state.password, settings.password, kPasswordSize);
  state.pipe.continues = false;
  state.prevExtracted = false;
  state.stopAtNextFile = false;
  if (state.writer.Running()) state.ahead.Start(reader, state.decoder);
  for (;;) {
    const int size = reader.ReadNextBlock();
    if (!ExtractEntry(state, settings, reader, size)) break;
  }
  state.ahead.Stop();
  reader.file.Close();
}

bool ExtractEntry(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, int size) {
  NoteArchiveFile(state, reader);
  const BlockStep step = PassOtherBlock(state, settings, reader, size);
  if (step != BlockStep::kFileEntry) return step == BlockStep::kNext;

  FileEntry& e = reader.fileEntry;
  state.prevExtracted = false;
  if (state.stopAtNextFile) return false;

  ConvertOemToAnsi(e.name, e.name);
  bool matched = MatchesAnyMask(settings, e.name);
  EntryPlan plan;
  NameTarget(e, plan);

  // Volume labels carry nothing to extract.
  if (IsHostWithDosAttributes(e.hostSystem) && (e.attributes & kAttrVolume)) {
    reader.SkipToNextBlock();
    return true;
  }
  // Older versions of a file are never selected.
  if (e.flags & kFileOldVersion) matched = false;
  // A name that fills its buffer was cut short when it was read: the entry
  // cannot be made under its own name, and is not extracted under another.
  // Selected, it is one that could not be created (testing needs no name).
  const bool nameTooLong = std::strlen(e.name) >= size_t(kNameSize - 1) ||
                           (plan.unicode && WideLength(e.wideName) >= size_t(kNameSize - 1));
  if (matched && nameTooLong && !settings.testOnly && !(e.flags & kFileSplitBefore)) {
    state.writer.Sync();
    sys::RestoreLastErrorCode(sys::NameTooLongErrorCode());
    LogMessage(e.IsDirectory() ? kMsgCannotCreateFolder : kMsgCannotCreate, plan.entryName);
    SetExitCode(kExitCreate);
    matched = false;
  }
  // Attributes of other systems; Unix keeps its permission bits aside.
  plan.unixHost = e.hostSystem == kHostUnix;
  plan.unixMode = e.attributes;
  if (!IsHostWithDosAttributes(e.hostSystem)) e.attributes = e.IsDirectory() ? kAttrDirectory : kAttrArchive;

  // The pipe follows this entry. Right after a plain header the file
  // already stands at the data.
  state.pipe.continues = (e.flags & kFileSplitAfter) != 0;
  state.pipe.volumeMissing = false;
  const int64_t dataStart = reader.nextBlockOffset - static_cast<int64_t>(e.packedSize);
  if (size == 0 || reader.encryptedHeaders || reader.blockOffset + size != dataStart)
    reader.file.Seek(dataStart, kFileBegin);

  // Unselected entries are skipped, or decoded without output when solid.
  if (!matched) {
    if (!reader.solid) {
      reader.SkipToNextBlock();
      return true;
    }
    plan.skipSolid = true;
  }
  if (!AnnounceFile(plan.shownName, plan.skipSolid)) return false;

  if ((e.flags & kFileEncrypted) && state.password[0] == 0) {
    state.writer.Sync();
    if (!AskPassword(1, plan.shownName, state.password, kPasswordSize)) {
      LogErrorLine(nullptr);
      LogErrorLine(LoadText(kMsgWrongPassword), plan.shownName);
      return false;
    }
  }

  CopyString(state.destName, plan.safeName, kNameSize);
  if (plan.unicode) WideCopy(state.destWideName, plan.safeWide);
  else state.destWideName[0] = 0;
  plan.extract = !plan.skipSolid && !(e.flags & kFileSplitBefore);
  if (!IsLzUnpackVersion(e.unpackVersion) && e.method != kMethodStored) {
    state.writer.Sync();
    LogMessage(kMsgUnknownMethod, plan.shownName);
    plan.extract = false;
    SetExitCode(kExitWarning);
  }

  if (e.IsDirectory()) {
    ExtractFolderEntry(state, settings, reader, e, plan);
    return true;
  }
  return ExtractFileEntry(state, settings, reader, e, plan);
}

bool CreateTarget(ExtractState& state, ExtractSettings& settings, ArchiveReader& reader, DiskFile* output,
                  char* name, wchar* wideName, uint32_t dosTime, uint64_t size, bool* rejected) {
  *rejected = false;
  TargetFolder& target = state.target;
  auto wide = [&] { return (wideName && wideName[0]) ? wideName : nullptr; };
  // Usually nothing has the name yet: an exclusive create finds that out and
  // makes the file in one step; in a new folder the folders come first.
  if (output) {
    TargetResult made = target.CreateFile(*output, name, wide());
    if (made == TargetResult::kNoFolder) {
      target.MakeParents(name, wide());
      made = target.CreateFile(*output, name, wide());
    }
    if (made == TargetResult::kDone) return true;
  }
  // The name is taken: what the writer still has to do is done before the
  // name is looked at or a question is asked.
  state.writer.Sync();
  bool shortNameTried = false;
  while (target.Exists(name, wide())) {
    if (!shortNameTried) {
      shortNameTried = true;
      if (FreeShortName(name, wideName)) continue;
    }
    char buffer[kNameSize];
    CopyString(buffer, name, kNameSize);
    // An answer the front-end leaves unset counts as No.
    char answer = 'N';
    AskReplace(&answer, buffer, size, dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *rejected = true;
      return false;
    }
    if (answer == 'C') Fail(kExitUserBreak);
    if (answer == 'R') {
      // A bare name replaces the file-name part only. The new name stays
      // below the destination like every name of the archive.
      if (NamePart(buffer) == buffer) {
        char* part = NamePart(name);
        CopyString(part, buffer, kNameSize - (part - name));
      } else {
        CopyString(name, buffer, kNameSize);
      }
      char safe[kNameSize];
      SafeRelativePath(name, safe);
      ToNativeSeparators(safe);
      CopyString(name, safe, kNameSize);
      if (!FoldDotParts(name)) name[0] = 0;
      if (wideName) wideName[0] = 0;
    }
  }
  // Whatever has the name is removed and the file made anew: a link goes
  // instead of being written through, a file with other names keeps its
  // data there. The archive itself is never removed.
  if (IsArchiveFile(state, reader, name, wide())) {
    sys::RestoreLastErrorCode(0);  // no system error to report: the refusal is ours
    return false;
  }
  const bool removed = target.Remove(name, wide());
  if (!output) return removed;
  if (target.CreateFile(*output, name, wide()) == TargetResult::kDone) return true;
  target.MakeParents(name, wide());
  return target.CreateFile(*output, name, wide()) == TargetResult::kDone;
}

bool FreeShortName(const char* name, const wchar* wideName) {
  FoundFile found;
  if (!FindOne(name, found, WideOrEmpty(wideName))) return false;
  const char* longName = NamePart(found.name);
  if (found.shortName[0] == 0 || longName[0] == 0) return false;
  if (CompareNoCase(longName, found.shortName) == 0) return false;
  if (CompareNoCase(NamePart(name), found.shortName) != 0) return false;

  char folder[kNameSize];
  FolderPartOf(name, folder);
  char temp[kNameSize];
  bool chosen = false;
  for (int n = 0; n < 10000; n += 123) {
    FormatText(temp, "%srtmp%d", folder, n);
    if (!Exists(temp, nullptr)) {
      chosen = true;
      break;
    }
  }
  if (!chosen) return false;
  char longPath[kNameSize];
  FormatText(longPath, "%s%s", folder, longName);
  if (!RenameByName(longPath, temp)) return false;
  DiskFile placeholder;
  bool madePlaceholder = false;
  if (!Exists(name, nullptr)) madePlaceholder = placeholder.CreateAlways(name, nullptr);
  RenameByName(temp, longPath);
  if (madePlaceholder) {
    placeholder.Close();
    DeleteByName(name, nullptr);
  }
  return true;
}

}  // namespace vx
