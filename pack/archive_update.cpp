// The change of an archive in place; see archive_update.h.
#include "pack/archive_update.h"

#include <cstring>

#include "archive/data_pipe.h"
#include "archive/reader.h"
#include "decode/entry_decoder.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {

// Decodes the old archive's entries in order, one decoder for the run, so
// that an entry of a solid stream is decoded after those it depends on.
class EntryRewriter {
 public:
  explicit EntryRewriter(ArchiveReader& reader) : reader_(reader), decoder_(&pipe_) {}

  // Decodes entry `index` (whose file block starts at `start`) into data;
  // false when its CRC does not hold (damage or a wrong password).
  bool DecodeOne(int64_t start, const char* password, std::vector<uint8_t>& data) {
    reader_.file.Seek(start, kFileBegin);
    if (reader_.ReadNextBlock() == 0 || reader_.currentType != kHeadFile) return false;
    const FileEntry& e = reader_.fileEntry;
    if (e.unpackedSize > 0xFFFFFFF0u) return false;  // the memory output holds up to 4 GB
    data.assign(static_cast<size_t>(e.unpackedSize), 0);
    if (e.IsDirectory()) return true;
    DataPipe& pipe = pipe_;
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetDecryption(password, (e.flags & kFileEncrypted) ? e.unpackVersion : 0,
                       (e.flags & kFileSalt) ? e.salt : nullptr);
    pipe.packedLeft = e.packedSize;
    pipe.AttachFiles(&reader_, nullptr);
    pipe.SetMemoryOutput(data.data(), static_cast<uint32_t>(data.size()));
    reader_.file.Seek(reader_.nextBlockOffset - static_cast<int64_t>(e.packedSize), kFileBegin);
    if (e.method == kMethodStored)
      pipe.CopyStored(e.unpackedSize);
    else
      decoder_.Decode(e.unpackVersion, (e.flags & kFileSolid) != 0, static_cast<int64_t>(e.unpackedSize));
    return ~pipe.unpackedCrc == e.dataCrc;
  }

 private:
  ArchiveReader& reader_;
  DataPipe pipe_;
  EntryDecoder decoder_;
};

namespace {

// An entry's name as PackArchive writes the names of files: UTF-8, '\'
// between folders.
std::string StoredName(const FileEntry& e) {
  char name[kNameSize * 4];
  if (e.HasWideName())
    WideToUtf8(e.wideName, name, sizeof name);
  else
    ConvertOemToAnsi(e.name, name);
  return name;
}

// The bytes of a file from `start` to `end`.
bool ReadRange(DiskFile& file, int64_t start, int64_t end, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(end - start));
  file.Seek(start, kFileBegin);
  size_t got = 0;
  while (got < out.size()) {
    const size_t want = out.size() - got < 0x100000 ? out.size() - got : 0x100000;
    const int n = file.Read(out.data() + got, static_cast<int>(want));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Where the message table begins in the bytes in front of the marker, or
// the end of them when there is none.
size_t MessageTableStart(const std::vector<uint8_t>& prefix) {
  std::vector<uint8_t> line;
  std::string unused;
  MakeMessageBlock("", line, unused);
  line.resize(line.size() - 1);  // the marker line and its CR
  if (prefix.size() < line.size()) return prefix.size();
  for (size_t at = prefix.size() - line.size() + 1; at-- > 0;)
    if (std::memcmp(prefix.data() + at, line.data(), line.size()) == 0) return at;
  return prefix.size();
}

}  // namespace

bool ArchiveUpdate::Open(const std::string& name, const UpdateOptions& options, std::string& error) {
  name_ = name;
  options_ = options;
  ExtractSettings settings;
  CopyString(settings.password, options.password, kPasswordSize);
  ArchiveReader reader(&settings);
  reader.file.reportErrors = false;
  auto refuse = [&](UpdateRefusal why, const std::string& text) {
    refusal_ = why;
    error = text;
    SecureWipe(settings.password, sizeof settings.password);
    return false;
  };
  if (!reader.file.OpenExisting(name.c_str(), nullptr)) return refuse(UpdateRefusal::kNotArchive, "cannot open " + name);
  if (!reader.CheckArchive(false)) {
    if (reader.encryptedHeaders)
      return refuse(UpdateRefusal::kPassword, settings.password[0] ? "wrong password for " + name
                                                                    : "the names in " + name +
                                                                          " are encrypted: give the password with -p");
    return refuse(UpdateRefusal::kNotArchive, name + " is no archive, or it is damaged");
  }
  const uint16_t mainFlags = reader.mainHeader.flags;
  if (mainFlags & kMainNumberedParts)
    return refuse(UpdateRefusal::kVolumeSet, name + " is a volume of a set; a set cannot be changed (--new makes it anew)");
  if (mainFlags & kMainOldComment) return refuse(UpdateRefusal::kUnsupported, name + " has a comment of an old form; it cannot be changed");
  solid_ = (mainFlags & kMainSolid) != 0;
  encryptedHeaders_ = reader.encryptedHeaders;
  if (encryptedHeaders_ && reader.mainHeader.cryptVersion) cryptVersion_ = reader.mainHeader.cryptVersion;
  const int64_t afterMain = reader.file.GetPosition();
  if (!ReadRange(reader.file, 0, reader.markerOffset, prefix_)) return refuse(UpdateRefusal::kDamaged, "cannot read " + name);
  reader.file.Seek(afterMain, kFileBegin);
  bool ended = false;
  int64_t firstEncrypted = -1;  // the index of the first entry with encrypted data
  while (reader.ReadNextBlock() != 0) {
    if (reader.currentType == kHeadEnd) {
      if (reader.endHeader.flags & kEndNextVolume)
        return refuse(UpdateRefusal::kVolumeSet, name + " is a volume of a set; a set cannot be changed (--new makes it anew)");
      ended = true;
      break;
    }
    if (reader.currentType == kHeadFile) {
      const FileEntry& e = reader.fileEntry;
      if (e.flags & (kFileSplitBefore | kFileSplitAfter))
        return refuse(UpdateRefusal::kVolumeSet, name + " is a volume of a set; a set cannot be changed (--new makes it anew)");
      OldEntry entry;
      entry.name = StoredName(e);
      entry.start = reader.blockOffset;
      entry.dataEnd = entry.end = reader.nextBlockOffset;
      entry.flags = e.flags;
      entry.method = e.method;
      entry.modTime = e.modTime;
      if ((e.flags & kFileEncrypted) && e.packedSize > 0 && encryptedEntries_++ == 0)
        firstEncrypted = static_cast<int64_t>(entries_.size());
      if (level_ == 0 && e.method > kMethodStored && e.method <= kMethodBest) level_ = e.method - kMethodStored;
      entries_.push_back(entry);
    } else if (reader.currentType == kHeadService && entries_.empty() && commentStart_ < 0 &&
               std::strcmp(reader.serviceEntry.name, "CMT") == 0) {
      commentStart_ = reader.blockOffset;
      commentEnd_ = reader.nextBlockOffset;
    } else if (!entries_.empty()) {
      entries_.back().end = reader.nextBlockOffset;  // extended data of the entry before
    } else {
      return refuse(UpdateRefusal::kUnsupported, name + " has blocks before its first entry that tuk does not know");
    }
    reader.SkipToNextBlock();
  }
  if (!ended) return refuse(UpdateRefusal::kDamaged, name + " is damaged or cut short (tuk t tells more); it is left as it is");
  FoundFile found;
  if (FindOne(name.c_str(), found, nullptr)) unixMode_ = found.unixMode;

  // A password given for an archive with encrypted entries must be theirs:
  // checked on the first of them (and the stream before it, when it is
  // solid) before anything is written.
  if (firstEncrypted >= 0 && options.password[0]) {
    size_t from = static_cast<size_t>(firstEncrypted);
    while (from > 0 && (entries_[from].flags & kFileSolid)) --from;
    EntryRewriter rewriter(reader);
    std::vector<uint8_t> data;
    for (size_t k = from; k <= static_cast<size_t>(firstEncrypted); ++k)
      if (!rewriter.DecodeOne(entries_[k].start, options.password, data)) {
        if (k == static_cast<size_t>(firstEncrypted)) return refuse(UpdateRefusal::kPassword, "wrong password for " + name);
        return refuse(UpdateRefusal::kDamaged, name + " is damaged (tuk t tells more); it is left as it is");
      }
  }
  SecureWipe(settings.password, sizeof settings.password);
  return true;
}

size_t ArchiveUpdate::Dropped() const {
  size_t n = 0;
  for (const OldEntry& e : entries_) n += e.dropped ? 1 : 0;
  return n;
}

std::vector<std::string> ArchiveUpdate::DroppedNames() const {
  std::vector<std::string> names;
  for (const OldEntry& e : entries_)
    if (e.dropped) names.push_back(e.name);
  return names;
}

std::vector<std::string> ArchiveUpdate::KeptNames() const {
  std::vector<std::string> names;
  for (const OldEntry& e : entries_) {
    if (e.dropped) continue;
    std::string name = e.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    names.push_back(name);
  }
  return names;
}

void ArchiveUpdate::Configure(WriterOptions& writer) {
  std::vector<uint8_t> module(prefix_.begin(), prefix_.begin() + MessageTableStart(prefix_));
  std::vector<uint8_t> messages(prefix_.begin() + module.size(), prefix_.end());
  if (options_.replaceModule) {
    module.clear();
    if (options_.moduleName.empty()) messages.clear();  // a table without a module reads nothing
  }
  if (options_.replaceMessages) messages = options_.messageBlock;
  writer.moduleName = options_.replaceModule ? options_.moduleName : std::string();
  writer.preamble = module;
  writer.preamble.insert(writer.preamble.end(), messages.begin(), messages.end());
  writer.solid = solid_ || writer.solid;
  writer.encryptHeaders = encryptedHeaders_;
  if (encryptedHeaders_) writer.cryptVersion = cryptVersion_;
}

bool ArchiveUpdate::Wanted(const std::string& archiveName, const TimeStamp& stored) {
  if (!options_.newerOnly) return true;
  for (const OldEntry& e : entries_) {
    if (e.name != archiveName) continue;
    const TimeStamp& t = e.modTime;
    const int64_t a[] = {stored.year, stored.month, stored.day, stored.hour, stored.minute, stored.second,
                         stored.remainder};
    const int64_t b[] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.remainder};
    for (int i = 0; i < 7; ++i)
      if (a[i] != b[i]) return a[i] > b[i];
    return false;  // the same time: not newer
  }
  return true;
}

void ArchiveUpdate::Replacing(const std::vector<std::string>& archiveNames) {
  for (OldEntry& e : entries_) {
    for (const std::string& n : archiveNames)
      if (e.name == n) e.dropped = true;
    for (const std::string& mask : options_.deleteMasks)
      if (MaskMatchesName(mask.c_str(), e.name.c_str())) e.dropped = true;
  }
}

bool ArchiveUpdate::CopyRange(ArchiveWriter& writer, int64_t start, int64_t end, std::string& error) {
  // The bytes go through as they are read.
  class Range final : public DataSource {
   public:
    explicit Range(DiskFile& file) : file_(file) {}
    int Read(uint8_t* buffer, int count) override { return file_.Read(buffer, count); }

   private:
    DiskFile& file_;
  };
  DiskFile file;
  if (!file.OpenExisting(name_.c_str(), nullptr)) {
    error = "cannot read " + name_;
    return false;
  }
  file.Seek(start, kFileBegin);
  Range source(file);
  if (!writer.AddRawBlocks(&source, static_cast<uint64_t>(end - start))) {
    error = writer.error() + " (copying from " + name_ + ")";
    return false;
  }
  return true;
}

bool ArchiveUpdate::WriteComment(ArchiveWriter& writer, std::string& error) {
  return commentStart_ < 0 || CopyRange(writer, commentStart_, commentEnd_, error);
}

bool ArchiveUpdate::WriteKept(ArchiveWriter& writer, EntryCoder& coder, std::string& error) {
  // A solid stream is copied up to its first change; what stays after it
  // is coded anew.
  size_t rewriteFrom = entries_.size();
  if (solid_)
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].dropped) {
        rewriteFrom = i;
        break;
      }
  // Runs of copied entries are copied as one range.
  size_t i = 0;
  while (i < rewriteFrom) {
    if (entries_[i].dropped) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < rewriteFrom && !entries_[j + 1].dropped) ++j;
    if (!CopyRange(writer, entries_[i].start, entries_[j].end, error)) return false;
    i = j + 1;
  }
  if (rewriteFrom == entries_.size()) return true;

  ExtractSettings settings;
  CopyString(settings.password, options_.password, kPasswordSize);
  ArchiveReader reader(&settings);
  reader.file.reportErrors = false;
  bool ok = reader.file.OpenExisting(name_.c_str(), nullptr) && reader.CheckArchive(false);
  if (!ok) error = "cannot read " + name_ + " again";
  // The stream is decoded from the start of the run that holds the first
  // change (an entry without the solid flag starts one).
  size_t from = rewriteFrom;
  while (from > 0 && (entries_[from].flags & kFileSolid)) --from;
  EntryRewriter rewriter(reader);
  std::vector<uint8_t> data;
  for (size_t k = from; ok && k < entries_.size(); ++k) {
    const OldEntry& old = entries_[k];
    const bool write = k >= rewriteFrom && !old.dropped;
    // Entries of another stream that follows are needed only when kept.
    if (!write && k >= rewriteFrom && !(k + 1 < entries_.size() && (entries_[k + 1].flags & kFileSolid))) continue;
    if (!rewriter.DecodeOne(old.start, options_.password, data)) {
      error = "cannot decode " + old.name + " (damaged, or a wrong password)";
      ok = false;
      break;
    }
    if (!write) continue;
    const FileEntry& e = reader.fileEntry;
    EntryHeader h;
    SetEntryName(h, old.name.c_str());
    SetEntryTime(h, e.modTime);
    h.dosModTime = e.dosModTime;
    h.hostSystem = e.hostSystem;
    h.attributes = e.attributes;
    h.flags |= e.flags & kFileDirMask;
    if (!coder.AddEntry(h, data, error)) {
      error += ": " + old.name;
      ok = false;
      break;
    }
    // Its extended data (service blocks) as it was.
    if (old.end > old.dataEnd && !CopyRange(writer, old.dataEnd, old.end, error)) ok = false;
  }
  SecureWipe(settings.password, sizeof settings.password);
  std::fill(data.begin(), data.end(), 0);
  return ok;
}

void ArchiveUpdate::Finished(const std::string& name) {
  // A new module brings its own bits (PackArchive gives them).
  if (unixMode_ != 0 && !(options_.replaceModule && !options_.moduleName.empty()))
    SetUnixMode(name.c_str(), nullptr, unixMode_);
}

}  // namespace vx
