#include "pack/packer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include "archive/extdata.h"
#include "archive/format.h"
#include "pack/archive_writer.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/work_pool.h"
#include "platform/crc32.h"
#include "platform/diskfile.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/nodes.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/sfx_image.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Symbolic links are followed; a link back to a folder being walked is
// found by the folder's identity. Where the system gives none the depth
// still ends the walk well below the name limit.
constexpr int kMaxDepth = 100;

constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixDirectory = 0040000;

struct Item {
  std::string diskName;       // as the file system knows it
  std::string archiveName;    // UTF-8, '\' separators
  std::unique_ptr<FoundFile> info;
  std::string linkText = {};  // a symbolic link stored as one: its text
  bool isLink = false;
};

// The run's progress over the files' data: the entries done, and how far
// into the current one the coder (or the copy) has come.
class Progress {
 public:
  Progress(const PackOptions& options, uint64_t total) : options_(options), total_(total) {}

  void StartEntry(uint64_t size) {
    before_ += entrySize_;
    entrySize_ = size;
    Report(0);
  }
  void Report(uint64_t inEntry) {
    const uint64_t done = before_ + (inEntry < entrySize_ ? inEntry : entrySize_);
    if (!options_.onProgress || done < shown_ || (done == shown_ && done != 0)) return;
    shown_ = done;
    options_.onProgress(done, total_, options_.context);
  }
  void Finish() {
    before_ = total_;
    entrySize_ = 0;
    Report(0);
  }
  // The hook of the LZ coder.
  static void FromCoder(uint64_t entryBytes, void* self) { static_cast<Progress*>(self)->Report(entryBytes); }

 private:
  const PackOptions& options_;
  uint64_t total_;
  uint64_t before_ = 0, entrySize_ = 0, shown_ = 0;
};

class FileSource final : public DataSource {
 public:
  FileSource(DiskFile& f, Progress& progress) : file_(f), progress_(progress) {}
  int Read(uint8_t* buffer, int count) override {
    const int n = file_.Read(buffer, count);
    if (n > 0) {
      read_ += static_cast<uint64_t>(n);
      progress_.Report(read_);
    }
    return n;
  }

 private:
  DiskFile& file_;
  Progress& progress_;
  uint64_t read_ = 0;
};

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    uint32_t code, least;
    if ((c & 0xE0) == 0xC0) more = 1, code = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) more = 2, code = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) more = 3, code = c & 0x07, least = 0x10000;
    else return false;
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      code = (code << 6) | (*p & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

// The name to open a found file by: on POSIX the bytes the system gave
// (a wide form made of them would not survive a name that is no UTF-8).
const wchar* WideOf(const FoundFile& f) { return !kUnixFiles && f.wideName[0] ? f.wideName : nullptr; }

// The name part of a found file, UTF-8 where the name can be stored.
std::string NameOf(const FoundFile& f) {
  if (kUnixFiles) {
    const char* slash = std::strrchr(f.name, '/');
    return slash ? slash + 1 : f.name;
  }
  if (f.wideName[0]) {
    char utf8[kNameSize * 4];
    WideToUtf8(NamePartWide(f.wideName), utf8, sizeof utf8);
    return utf8;
  }
  return NamePart(f.name);
}

// Why a name cannot be stored as it is, or null. Names are stored as UTF-8
// with '\' between the parts, so a name that is no UTF-8 (a file made
// under another encoding) or holds a backslash (a name character here,
// a separator in the archive) would come back as another name.
const char* NameProblem(const std::string& name) {
  if (!IsUtf8(name)) return "the name is not UTF-8";
  if (name.find('\\') != std::string::npos) return "the name holds a backslash";
  return nullptr;
}

// The folder scanner hands names over as UTF-8 made of what the system
// gave: bytes that are no UTF-8 come out as U+FFFD, and nothing is found
// under that name.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

std::string FullPath(const std::string& name) {
  char full[kNameSize];
  FullPathOf(name.c_str(), full);
  return full;
}

std::string SystemReason() {
  char reason[256] = {};
  sys::ErrorText(sys::LastErrorCode(), reason, sizeof reason);
  return reason;
}

// Collects what the paths hold. What cannot be stored (a link that leads
// nowhere, a pipe or device, a name that would not come back, a folder
// that would be walked again) is left out with a warning; the run goes on.
class Walker {
 public:
  Walker(std::vector<Item>& items, std::vector<std::string>& skip, const PackOptions& options, std::string& error)
      : items_(items), skip_(skip), options_(options), error_(error) {}

  void Warn(const std::string& diskName, const std::string& why) {
    if (options_.onWarning) options_.onWarning((diskName + ": " + why).c_str(), options_.context);
  }

  // Adds `diskName` (found as `info`) under `archiveName`, folders after
  // their contents so that their times and permissions are set last when
  // extracted. An empty archiveName adds only the contents. False only for
  // what ends the run (a name too long), with error_ set.
  bool Add(const std::string& diskName, const std::string& archiveName, std::unique_ptr<FoundFile> info) {
    const wchar* wide = WideOf(*info);
    // With symlinks a link is stored as one, except a "DIR/" given to walk.
    const NodeInfo node = LookAtNode(info->name, wide, !options_.symlinks || archiveName.empty());
    if (options_.linksFollowed && node.kind != NodeKind::kMissing && node.kind != NodeKind::kLink &&
        LookAtNode(info->name, wide, false).kind == NodeKind::kLink)
      ++*options_.linksFollowed;
    switch (node.kind) {
      case NodeKind::kMissing:
        if (LookAtNode(info->name, wide, false).kind == NodeKind::kLink) Warn(diskName, "the link leads nowhere");
        else if (kUnixFiles && diskName.find(kReplacementCharacter) != std::string::npos)
          Warn(diskName, "the name is not UTF-8");
        else Warn(diskName, SystemReason());
        return true;
      case NodeKind::kOther:
        Warn(diskName, "not a file, folder or link");
        return true;
      case NodeKind::kLink: {  // seen only when links are stored as such
        char text[kNameSize];
        if (!ReadLinkText(info->name, text, kNameSize)) {
          Warn(diskName, "cannot read the link: " + SystemReason());
          return true;
        }
        Item item{diskName, archiveName, std::move(info)};
        item.linkText = text;
        item.isLink = true;
        items_.push_back(std::move(item));
        return true;
      }
      case NodeKind::kFile:
        if (std::find(skip_.begin(), skip_.end(), FullPath(diskName)) != skip_.end()) return true;
        items_.push_back(Item{diskName, archiveName, std::move(info)});
        return true;
      case NodeKind::kFolder:
        break;
    }
    const bool known = node.index != 0 || node.volume != 0;
    for (const NodeInfo& outer : folders_) {
      if (known && outer.volume == node.volume && outer.index == node.index) {
        Warn(diskName, "a link to a folder that holds it");
        return true;
      }
    }
    // A folder reached again (through links, whether followed or given,
    // or named twice) is stored once: links between folders would
    // otherwise store a tree as many times as it has paths.
    if (known && !entered_.insert({node.volume, node.index}).second) {
      Warn(diskName, "the folder is stored already");
      return true;
    }
    if (folders_.size() >= size_t(kMaxDepth)) {
      Warn(diskName, "folders nested too deeply");
      return true;
    }
    std::vector<std::unique_ptr<FoundFile>> children;
    {
      DirScanner scanner;
      std::string mask = diskName;
      if (!mask.empty() && !IsSeparator(mask.back())) mask += kSeparator;
      mask += "*";
      if (mask.size() >= size_t(kNameSize)) {
        error_ = "name too long: " + diskName;
        return false;
      }
      scanner.SetMask(mask.c_str());
      auto found = std::make_unique<FoundFile>();
      while (scanner.Next(*found)) {
        children.push_back(std::move(found));
        found = std::make_unique<FoundFile>();
      }
      // The folder itself is still stored, with what could be read of it.
      if (found->failed) Warn(diskName, "cannot read the folder: " + SystemReason());
    }
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a->name, b->name) < 0; });
    // Followed links come after the folder's own entries, so that a folder
    // that a link here also leads to is stored under its own name.
    if (!options_.symlinks)
      std::stable_partition(children.begin(), children.end(), [](const auto& c) {
        return LookAtNode(c->name, WideOf(*c), false).kind != NodeKind::kLink;
      });
    folders_.push_back(node);
    for (auto& child : children) {
      const std::string childName = NameOf(*child);
      const std::string childDisk = child->name;
      if (const char* problem = NameProblem(childName)) {
        Warn(childDisk, problem);
        continue;
      }
      const std::string childArchive = archiveName.empty() ? childName : archiveName + "\\" + childName;
      if (childArchive.size() >= size_t(kNameSize) || childDisk.size() >= size_t(kNameSize) - 2) {
        error_ = "name too long: " + childDisk;
        return false;
      }
      if (!Add(childDisk, childArchive, std::move(child))) return false;
    }
    folders_.pop_back();
    if (!archiveName.empty()) items_.push_back(Item{diskName, archiveName, std::move(info)});
    return true;
  }

  static constexpr const char* kSeparator = "/";

 private:
  std::vector<Item>& items_;
  std::vector<std::string>& skip_;
  const PackOptions& options_;
  std::string& error_;
  std::vector<NodeInfo> folders_;  // the folders being walked, outermost first
  std::set<std::pair<uint64_t, uint64_t>> entered_;  // every folder walked: volume, index
};



// The extension of an entry's name part, in lower case ("" for none; a
// leading dot starts a name, not an extension).
std::string ExtensionOf(const std::string& archiveName) {
  const size_t slash = archiveName.find_last_of('\\');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = archiveName.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return std::string();
  std::string ext = archiveName.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// The order of a solid stream: files by extension, then by name, so that
// the coder meets similar data one after another; the folders follow all
// files in the order of the walk, which already puts each after its
// contents.
void OrderForSolid(std::vector<Item>& items) {
  auto firstFolder = std::stable_partition(items.begin(), items.end(),
                                           [](const Item& item) { return !item.info->isDirectory; });
  std::stable_sort(items.begin(), firstFolder, [](const Item& a, const Item& b) {
    const std::string ea = ExtensionOf(a.archiveName), eb = ExtensionOf(b.archiveName);
    if (ea != eb) return ea < eb;
    return a.archiveName < b.archiveName;
  });
}

// The coders of one packed stream: a solid archive keeps them from file to
// file, as the decoder keeps its state.
struct StreamCoders {
  explicit StreamCoders(int level, Progress* progress = nullptr)
      : lz(LzOptions{level, 0, progress ? Progress::FromCoder : nullptr, progress}) {}
  StreamCoders(int level, void (*progress)(uint64_t entryBytes, void* context), void* context)
      : lz(LzOptions{level, 0, progress, context}) {}
  LzEncoder lz;
  FilterEncoder filters;
  PpmEncoder ppm;
  std::unique_ptr<StreamCoders> lower;  // the fallback's (EncodeData)
};

bool EncodeAtLevel(StreamCoders& coders, const uint8_t* data, size_t size, bool solid, const PackOptions& options,
                   std::vector<uint8_t>& out);

// An entry above this size is long enough that the memory its coding took
// is given back afterwards (allocating it again costs little beside it).
constexpr size_t kLongEntry = size_t(256) << 10;

// Codes one entry; `solid`: it continues the stream of the previous one.
// A higher level must never give a larger entry than a lower one, yet each
// level's parse is only good on average (a cheap parse that keeps to near
// distances wins on data like a list of numbers). Where no later entry
// continues the stream, the entry is therefore also coded as the level
// below would code it (which in turn tries the one below it), and the
// smaller stream is kept; the coders start afresh at the next entry anyway.
bool EncodeData(StreamCoders& coders, const uint8_t* data, size_t size, bool solid, const PackOptions& options,
                std::vector<uint8_t>& out) {
  const size_t before = out.size();
  if (!EncodeAtLevel(coders, data, size, solid, options, out)) return false;
  if (solid || options.solid || options.level < 2) return true;
  // The levels below code a long entry one after the other, not each
  // holding a window of its size at once.
  if (size > kLongEntry) coders.lz.ReleaseWindow();
  PackOptions lower = options;
  lower.level = options.level - 1;
  if (!coders.lower) coders.lower = std::make_unique<StreamCoders>(lower.level);
  std::vector<uint8_t> other;
  if (EncodeData(*coders.lower, data, size, false, lower, other) && other.size() < out.size() - before) {
    out.resize(before);
    out.insert(out.end(), other.begin(), other.end());
  }
  return true;
}

bool EncodeAtLevel(StreamCoders& coders, const uint8_t* data, size_t size, bool solid, const PackOptions& options,
                   std::vector<uint8_t>& out) {
  const bool filtered = options.filters && !DetectFilterBlocks(data, size).empty();
  if (!filtered && options.level >= 4) {
    // LZ or PPMd, whichever is smaller; the filters learn of a non-solid
    // entry here, since the decoder forgets its programs there too.
    if (!solid) coders.filters.Reset();
    return EncodeEntryBest(coders.lz, coders.ppm, data, size, solid, options.level, options.ppm, out);
  }
  // The decoder goes back to the first escape byte at a non-solid entry; a
  // later PPMd block that continues the model must know it.
  if (!solid) coders.ppm.ResetEscapeByte();
  if (filtered && options.level >= 4 && !options.solid && LooksLikeText(data, size)) {
    // Smooth 8-bit samples also pass for text, and PPMd may beat the filter
    // there. Outside a solid archive every entry starts the coders afresh,
    // so both ways can be tried and the smaller kept.
    std::vector<uint8_t> withFilters, best;
    if (!EncodeEntryWithFilters(coders.lz, coders.filters, data, size, false, true, withFilters)) return false;
    coders.filters.Reset();
    if (!EncodeEntryBest(coders.lz, coders.ppm, data, size, false, options.level, options.ppm, best)) return false;
    const std::vector<uint8_t>& kept = withFilters.size() < best.size() ? withFilters : best;
    out.insert(out.end(), kept.begin(), kept.end());
    return true;
  }
  return EncodeEntryWithFilters(coders.lz, coders.filters, data, size, solid, filtered, out);
}

// A payload read apart from the entries (the comment, a descriptor, a
// stream): packed with coders that start afresh for it, as the reader
// decodes it with a decoder of its own, and kept packed only when smaller.
// Returns the method of what `out` holds.
uint8_t PackApart(std::unique_ptr<StreamCoders>& coders, const uint8_t* data, size_t size,
                  const PackOptions& options, std::vector<uint8_t>& out) {
  out.clear();
  if (options.level > 0 && size > 0) {
    if (!coders) coders = std::make_unique<StreamCoders>(options.level);
    if (EncodeData(*coders, data, size, false, options, out) && out.size() < size)
      return static_cast<uint8_t>(kMethodStored + options.level);
  }
  out.assign(data, data + size);
  return kMethodStored;
}

bool AddServiceBlock(ArchiveWriter& writer, std::unique_ptr<StreamCoders>& coders, const char* name,
                     Bytes serviceData, const uint8_t* data, size_t size, const PackOptions& options) {
  EntryHeader h;
  h.headKind = kHeadService;
  h.nameField.assign(name, name + std::strlen(name));
  h.serviceData = std::move(serviceData);
  std::vector<uint8_t> payload;
  h.method = PackApart(coders, data, size, options, payload);
  h.unpackedSize = size;
  h.packedSize = payload.size();
  h.dataCrc = Crc32(data, size);
  MemorySource source(payload.data(), payload.size());
  return writer.AddEntry(std::move(h), &source);
}

struct FoundStream {
  std::u16string name;
  uint64_t size;
};

// The security descriptor and the named streams of a file or folder, as
// service blocks after its entry. Only the NT family keeps them.
bool AddExtendedData(ArchiveWriter& writer, std::unique_ptr<StreamCoders>& coders, const Item& item,
                     const PackOptions& options, std::string& error) {
  const SecurityCalls& calls = Security();
  if (!calls.present || !UseWideApi()) return true;
  const FoundFile& f = *item.info;
  const wchar* wide = f.wideName[0] ? f.wideName : nullptr;
  if (options.securityDescriptors) {
    // The audit list (SACL) can be read only with the security privilege.
    EnablePrivileges();
    uint32_t info = kOwnerSecurity | kGroupSecurity | kDaclSecurity;
    if (Privileges().securityPrivilege) info |= kSaclSecurity;
    GrowArray<uint8_t> descriptor;
    // A file system without descriptors gives none; the entry goes without.
    if (calls.getFileSecurity(f.name, wide, info, descriptor) && descriptor.Count() > 0 &&
        !AddServiceBlock(writer, coders, "ACL", {}, descriptor.Data(), descriptor.Count(), options)) {
      error = writer.error() + ": " + item.diskName;
      return false;
    }
  }
  if (!options.streams) return true;
  wchar host[kNameSize];
  if (wide) WideCopy(host, wide);
  else if (!AnsiToWide(f.name, host, kNameSize)) return true;
  std::vector<FoundStream> streams;
  calls.listStreams(
      host,
      [](const wchar* name, uint64_t size, void* context) {
        static_cast<std::vector<FoundStream>*>(context)->push_back(FoundStream{name, size});
      },
      &streams);
  for (const FoundStream& stream : streams) {
    char utf8[kNameSize * 4];
    WideToUtf8(stream.name.c_str(), utf8, sizeof utf8);
    const std::string shown = item.diskName + utf8;
    // The reader takes a service payload's sizes as 32-bit values.
    if (stream.size > 0xFFFFFFFFu) {
      error = "stream larger than 4 GiB: " + shown;
      return false;
    }
    Bytes storedName(stream.name.size() * 2);
    WideToLeBytes(stream.name.c_str(), storedName.data(), static_cast<int>(stream.name.size()));
    wchar path[kStreamPathLimit];
    if (MakeStreamPath(host, storedName.data(), storedName.size(), path) != StreamPath::kMade) {
      error = "stream name that extraction would not take: " + shown;
      return false;
    }
    DiskFile input;
    if (!input.OpenExisting(nullptr, path)) {
      error = "cannot open " + shown;
      return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[0x10000];
    for (int n; (n = input.Read(buffer, sizeof buffer)) > 0;) data.insert(data.end(), buffer, buffer + n);
    if (data.size() > 0xFFFFFFFFu) {
      error = "stream larger than 4 GiB: " + shown;
      return false;
    }
    if (!AddServiceBlock(writer, coders, "STM", std::move(storedName), data.data(), data.size(), options)) {
      error = writer.error() + ": " + shown;
      return false;
    }
  }
  return true;
}

// The modification time an entry gets: the file's own, or for reproducible
// output at most the given latest time, as UTC.
TimeStamp StoredTime(const FoundFile& f, const PackOptions& options) {
  if (options.latestTime < 0) return f.modified;
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100-ns units since 1601
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr uint64_t kEarliest = kUnixEpoch + 315532800 * kTicksPerSecond;  // 1980-01-01, the earliest held
  const uint64_t latest = kUnixEpoch + static_cast<uint64_t>(options.latestTime) * kTicksPerSecond;
  TimeStamp stamp;
  FromWallClockTime(stamp, std::max(kEarliest, std::min(f.writeTime, latest)));
  return stamp;
}

// Codes an entry held in memory: compressed in the stream (stored when it
// does not shrink, except in a solid stream, whose later entries depend on
// the decoder having seen every byte), or stored at level 0.
class MemoryCoder final : public EntryCoder {
 public:
  MemoryCoder(ArchiveWriter& writer, StreamCoders* encoder, bool& firstSolid, const PackOptions& options)
      : writer_(writer), encoder_(encoder), firstSolid_(firstSolid), options_(options) {}

  bool AddEntry(EntryHeader h, std::vector<uint8_t>& data, std::string& error) override {
    std::vector<uint8_t> packed;
    if (encoder_ && !EncodeData(*encoder_, data.data(), data.size(), options_.solid && !firstSolid_, options_, packed)) {
      error = "compression failed";
      return false;
    }
    return AddCoded(h, data, packed, error);
  }
  // The same with the data already coded (`packed`, by a worker's coders
  // for an entry that is not solid).
  bool AddCoded(EntryHeader h, const std::vector<uint8_t>& data, const std::vector<uint8_t>& packed,
                std::string& error) {
    h.flags &= static_cast<uint16_t>(~(kFileSolid | kFileEncrypted | kFileSalt));
    h.unpackedSize = data.size();
    h.method = kMethodStored;
    h.dataCrc = 0;
    if (encoder_ && (options_.solid || packed.size() < data.size())) {
      h.method = static_cast<uint8_t>(kMethodStored + options_.level);
      h.unpackVersion = 29;
      if (options_.solid && !firstSolid_) h.flags |= kFileSolid;
      firstSolid_ = false;
      h.dataCrc = Crc32(data.data(), data.size());
    }
    const std::vector<uint8_t>& stored = h.method == kMethodStored ? data : packed;
    h.packedSize = stored.size();
    MemorySource source(stored.data(), stored.size());
    if (!writer_.AddEntry(h, &source)) {
      error = writer_.error();
      return false;
    }
    return true;
  }

 private:
  ArchiveWriter& writer_;
  StreamCoders* encoder_;
  bool& firstSolid_;
  const PackOptions& options_;
};

// The size of an open file, found by seeking to its end; -1 where the
// system cannot seek there (the files of /proc).
int64_t SizeBySeeking(DiskFile& f) {
  if (!f.SeekQuiet(0, kFileEnd)) return -1;
  const int64_t size = f.GetPosition();
  return f.SeekQuiet(0, kFileBegin) ? size : -1;
}

// Reads a file to its end; false (with the system's reason) when a read fails.
bool ReadToEnd(DiskFile& f, std::vector<uint8_t>& data) {
  f.reportErrors = false;
  uint8_t buffer[0x10000];
  int n;
  while ((n = f.Read(buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  f.reportErrors = true;
  return n == 0;
}

struct PasswordWiper {
  char* password;
  ~PasswordWiper() { SecureWipe(password, kPasswordSize); }
};

// A file's data, read whole for the coders, and what became of it. Read
// errors are kept here and reported when the entry's turn comes, so that
// messages come in the order of the entries however far ahead it was read.
struct EntryData : PoolJob {
  bool opened = false;      // and read, when of unknown size
  std::string skipped;      // else the warning it is left out with
  std::string fileName;     // as the read error names it
  uint64_t size = 0;        // as found when opened
  bool readFailed = false;
  bool endedEarly = false;  // cut short since its size was taken
  std::vector<uint8_t> data;
  bool coded = false;
  std::vector<uint8_t> packed;
  std::atomic<uint64_t> codedBytes{0};  // for progress, while a worker codes it
};

void ReadEntry(const FoundFile& f, EntryData& entry) {
  DiskFile input;
  input.reportErrors = false;
  if (!input.OpenExisting(f.name, WideOf(f))) {
    entry.skipped = "cannot open: " + SystemReason();
    return;
  }
  entry.fileName = input.name;
  // A file whose size the system does not tell by seeking (one of /proc)
  // is read to its end.
  const int64_t size = SizeBySeeking(input);
  if (size < 0) {
    entry.opened = ReadToEnd(input, entry.data);
    if (!entry.opened) entry.skipped = "cannot read: " + SystemReason();
    entry.size = entry.data.size();
    return;
  }
  entry.opened = true;
  entry.size = static_cast<uint64_t>(size);
  entry.data.resize(static_cast<size_t>(entry.size));
  size_t got = 0;
  while (got < entry.data.size()) {
    const size_t want = entry.data.size() - got < 0x40000000 ? entry.data.size() - got : 0x40000000;
    const int n = input.Read(entry.data.data() + got, static_cast<int>(want));
    if (n < 0) entry.readFailed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  entry.endedEarly = got != entry.data.size();
}

// Non-solid entries are independent: while the entries are written in
// order, the files ahead of the one being written are read on this thread
// and coded by workers, each with coders of its own. A non-solid entry
// starts every coder afresh, so its bytes are those of the one-thread run.
class CodingAhead {
 public:
  CodingAhead(const std::vector<Item>& items, const PackOptions& options) : items_(items), options_(options) {}
  ~CodingAhead() { pool_.Stop(); }

  bool Start(int workers) {
    workers_.resize(static_cast<size_t>(workers < WorkPool::kMaxWorkers ? workers : WorkPool::kMaxWorkers));
    return pool_.Start(static_cast<int>(workers_.size()), Code, this) > 0;
  }
  WorkPool& pool() { return pool_; }

  // The entry of items[index], read (and being coded, see Wait); null for
  // an item that is no file. Items are asked for in order.
  EntryData* Take(size_t index) {
    while (!ahead_.empty() && ahead_.front().index < index) {
      held_ -= ahead_.front().entry->data.size();
      ahead_.pop_front();
    }
    if (!pool_.Workers()) return nullptr;
    SubmitAhead(index);
    if (ahead_.empty() || ahead_.front().index != index) return nullptr;
    return ahead_.front().entry.get();
  }
  // Waits until the entry is coded, showing how far the coder has come.
  void Wait(EntryData& entry, Progress& progress) {
    struct Shown {
      EntryData& entry;
      Progress& progress;
    } shown{entry, progress};
    pool_.WaitFor(
        entry, [](void* s) { static_cast<Shown*>(s)->progress.Report(static_cast<Shown*>(s)->entry.codedBytes); },
        &shown);
  }

 private:
  // Files read ahead of the entry being written: enough to keep every
  // worker busy, within a bound on the memory their data takes.
  static constexpr uint64_t kHeldBytes = uint64_t(32) << 20;

  struct Ahead {
    size_t index;
    std::unique_ptr<EntryData> entry;
  };

  void SubmitAhead(size_t index) {
    const size_t most = 2 * workers_.size() + 2;
    for (; next_ < items_.size(); ++next_) {
      const Item& item = items_[next_];
      if (item.isLink || item.info->isDirectory) continue;
      if (next_ > index && (ahead_.size() >= most || held_ >= kHeldBytes)) break;
      auto entry = std::make_unique<EntryData>();
      ReadEntry(*item.info, *entry);
      held_ += entry->data.size();
      if (entry->opened && !entry->readFailed && !entry->endedEarly) pool_.Submit(*entry);
      else entry->done = true;
      ahead_.push_back(Ahead{next_, std::move(entry)});
    }
  }

  // A worker's coders, and the entry they code.
  struct Worker {
    CodingAhead* ahead = nullptr;
    EntryData* entry = nullptr;
    std::unique_ptr<StreamCoders> coders;
  };

  static void Code(PoolJob& job, int number, void* self) {
    CodingAhead& ahead = *static_cast<CodingAhead*>(self);
    Worker& worker = ahead.workers_[static_cast<size_t>(number)];
    EntryData& entry = static_cast<EntryData&>(job);
    worker.ahead = &ahead;
    worker.entry = &entry;
    if (!worker.coders) worker.coders = std::make_unique<StreamCoders>(ahead.options_.level, Coded, &worker);
    entry.coded = EncodeData(*worker.coders, entry.data.data(), entry.data.size(), false, ahead.options_, entry.packed);
  }
  // The hook of a worker's LZ coder.
  static void Coded(uint64_t entryBytes, void* worker) {
    Worker& w = *static_cast<Worker*>(worker);
    w.entry->codedBytes = entryBytes;
    w.ahead->pool_.Wake();
  }

  const std::vector<Item>& items_;
  const PackOptions& options_;
  std::vector<Worker> workers_;
  std::deque<Ahead> ahead_;                            // read, in order
  size_t next_ = 0;                                    // the next item to read ahead
  uint64_t held_ = 0;                                  // data bytes of entries not yet taken
  WorkPool pool_;                                      // stopped first: the workers use the rest
};

// The threads to code with: the option, else TUK_THREADS, else one per
// processor.
int CodingThreads(const PackOptions& options) {
  int threads = options.threads;
  if (threads <= 0) {
    const char* given = std::getenv("TUK_THREADS");
    threads = given ? std::atoi(given) : 0;
  }
  if (threads <= 0) threads = ProcessorCount();
  return threads;
}

}  // namespace

bool MakeMessageBlock(const std::string& text, std::vector<uint8_t>& block, std::string& error) {
  block.assign(image::kMessageMarkerLine.size(), 0);
  image::Reveal(image::kMessageMarkerLine, block.data());
  block.push_back('\r');
  block.push_back('\n');
  block.insert(block.end(), text.begin(), text.end());
  if (!text.empty() && text.back() != '\n') block.push_back('\n');
  if (text.find('\0') != std::string::npos) {
    error = "the message table holds a NUL byte, which would end it early";
    return false;
  }
  if (block.size() > image::kMessageBlockLimit) {
    error = "the message table is longer than the 65,536 bytes a module reads";
    return false;
  }
  return true;
}

bool PackerCanCompress() { return true; }

bool ReadWholeFile(const std::string& name, std::string& text) {
  DiskFile f;
  if (!f.OpenExisting(name.c_str(), nullptr)) return false;
  char buffer[0x4000];
  for (;;) {
    const int n = f.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return true;
}

bool PackArchive(const std::string& archiveName, const std::vector<std::string>& paths,
                 const PackOptions& options, std::string& error, std::vector<std::string>* volumes) {
  if (options.level < 0 || options.level > kLzMaxLevel) {
    error = "compression levels are 0 to 5";
    return false;
  }
  if (options.ppm.order < kPpmMinOrder || options.ppm.order > kPpmMaxOrderOption) {
    error = "the PPMd order is 2 to 64";
    return false;
  }
  if (options.ppm.memoryMb < kPpmMinMemoryMb || options.ppm.memoryMb > kPpmMaxMemoryMb) {
    error = "the PPMd memory is 1 to 256 MB";
    return false;
  }
  std::vector<std::string> skip = {FullPath(archiveName)};
  std::vector<Item> items;
  Walker walker(items, skip, options, error);
  for (std::string path : paths) {
    // "dir/" (or "dir/.") adds the folder's contents without the folder.
    bool contentsOnly = false;
    while (path.size() > 1 && IsSeparator(path.back())) {
      path.pop_back();
      contentsOnly = true;
    }
    const char* base = NamePart(path.c_str());
    if (std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) contentsOnly = true;
    auto info = std::make_unique<FoundFile>();
    if (path.size() >= size_t(kNameSize) || !FindOne(path.c_str(), *info, nullptr)) {
      error = "cannot find " + path;
      return false;
    }
    if (!info->isDirectory) contentsOnly = false;
    const std::string name = contentsOnly ? std::string() : NameOf(*info);
    if (const char* problem = NameProblem(name)) {
      walker.Warn(path, problem);
      continue;
    }
    if (!walker.Add(path, name, std::move(info))) return false;
  }
  if (options.solid) OrderForSolid(items);
  if (options.base) {
    std::vector<std::string> names;
    std::erase_if(items, [&](const Item& item) {
      return !options.base->Wanted(item.archiveName, StoredTime(*item.info, options));
    });
    for (const Item& item : items) names.push_back(item.archiveName);
    options.base->Replacing(names);
  }

  std::string comment;
  if (!options.scriptFile.empty() && !ReadWholeFile(options.scriptFile, comment)) {
    error = "cannot read the script " + options.scriptFile;
    return false;
  }

  WriterOptions writerOptions;
  PasswordWiper wiper{writerOptions.password};
  writerOptions.volumeSize = options.volumeSize;
  writerOptions.solid = options.solid;
  writerOptions.moduleName = options.moduleName;
  if (!options.messagesFile.empty()) {
    std::string text;
    if (!ReadWholeFile(options.messagesFile, text)) {
      error = "cannot read the message table " + options.messagesFile;
      return false;
    }
    if (!MakeMessageBlock(text, writerOptions.preamble, error)) return false;
  }
  CopyString(writerOptions.password, options.password, kPasswordSize);
  writerOptions.encryptHeaders = options.encryptHeaders;
  writerOptions.cryptVersion = options.cryptVersion;
  if (options.base) options.base->Configure(writerOptions);
  ArchiveWriter writer;
  if (!writer.Open(archiveName, writerOptions)) {
    error = writer.error();
    return false;
  }
  std::unique_ptr<StreamCoders> apart;  // coders of payloads read apart from the entries
  if (!options.scriptFile.empty()) {
    std::vector<uint8_t> packed;
    const uint8_t method =
        PackApart(apart, reinterpret_cast<const uint8_t*>(comment.data()), comment.size(), options, packed);
    if (!writer.AddComment(comment, packed, method)) {
      error = writer.error();
      return false;
    }
  }
  if (options.base && options.scriptFile.empty() && !options.base->WriteComment(writer, error)) return false;
  uint64_t total = 0;
  for (const Item& item : items)
    if (!item.info->isDirectory) total += item.isLink ? item.linkText.size() : item.info->size;
  Progress progress(options, total);
  std::unique_ptr<StreamCoders> encoder;
  if (options.level > 0) encoder = std::make_unique<StreamCoders>(options.level, &progress);
  CodingAhead ahead(items, options);
  if (encoder && !options.solid && CodingThreads(options) > 1) ahead.Start(CodingThreads(options));
  bool firstSolid = true;
  if (options.base) {
    MemoryCoder coder(writer, encoder.get(), firstSolid, options);
    if (!options.base->WriteKept(writer, coder, error)) return false;
  }
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const FoundFile& f = *item.info;
    EntryData* coded = ahead.Take(index);
    WorkPool::WriteGate gate(ahead.pool());
    EntryHeader h;
    SetEntryName(h, item.archiveName.c_str());
    SetEntryTime(h, StoredTime(f, options));
    if (kUnixFiles) {
      h.hostSystem = kHostUnix;
      h.attributes = (f.isDirectory ? kUnixDirectory : kUnixRegular) | (f.unixMode & 07777);
    } else {
      h.hostSystem = kHostWin32;
      h.attributes = f.attributes;
    }
    if (item.isLink) {
      // The link's text, stored as it is: short, and shown by tuk l. No
      // coder sees it, so a solid stream goes on unchanged around it.
      if (options.onEntry) options.onEntry(item.archiveName.c_str(), options.context);
      h.attributes = kUnixLinkType | 0777;
      h.method = kMethodStored;
      h.packedSize = h.unpackedSize = item.linkText.size();
      MemorySource source(reinterpret_cast<const uint8_t*>(item.linkText.data()), item.linkText.size());
      if (!writer.AddEntry(h, &source)) {
        error = writer.error() + ": " + item.diskName;
        return false;
      }
      continue;
    }
    if (f.isDirectory) {
      if (options.onEntry) options.onEntry(item.archiveName.c_str(), options.context);
      h.flags |= kFileDirMask;
      if (!writer.AddEntry(h, nullptr)) {
        error = writer.error();
        return false;
      }
      if (!AddExtendedData(writer, apart, item, options, error)) return false;
      continue;
    }
    if (encoder) {
      // The whole entry is coded in memory (here, or ahead by a worker); an
      // entry that does not shrink is stored, except in a solid stream,
      // whose later entries depend on the decoder having seen every byte.
      EntryData here;
      if (!coded) ReadEntry(f, here);
      EntryData& entry = coded ? *coded : here;
      if (!entry.opened) {
        // Unreadable (or gone since the walk): left out, the run goes on.
        walker.Warn(item.diskName, entry.skipped);
        continue;
      }
      if (options.onEntry) options.onEntry(item.archiveName.c_str(), options.context);
      h.packedSize = h.unpackedSize = entry.size;
      progress.StartEntry(h.unpackedSize);
      h.method = kMethodStored;
      if (entry.readFailed) ReportReadError(entry.fileName.c_str());
      // A file cut short since its size was taken: as the stored path says.
      if (entry.endedEarly) {
        error = std::string(kEntryEndedEarly) + ": " + item.diskName;
        return false;
      }
      MemoryCoder coder(writer, encoder.get(), firstSolid, options);
      bool added;
      if (coded) {
        ahead.Wait(entry, progress);
        if (!entry.coded) error = "compression failed";
        added = entry.coded && coder.AddCoded(h, entry.data, entry.packed, error);
      } else {
        added = coder.AddEntry(h, entry.data, error);
      }
      if (!added) {
        error += ": " + item.diskName;
        return false;
      }
      if (!AddExtendedData(writer, apart, item, options, error)) return false;
      continue;
    }
    DiskFile input;
    if (!input.OpenExisting(f.name, WideOf(f))) {
      // Unreadable (or gone since the walk): left out, the run goes on.
      walker.Warn(item.diskName, "cannot open: " + SystemReason());
      continue;
    }
    // A file whose size the system does not tell by seeking (one of /proc)
    // is read to its end first, and its data stored from memory.
    const int64_t size = SizeBySeeking(input);
    std::vector<uint8_t> unsized;
    if (size < 0 && !ReadToEnd(input, unsized)) {
      walker.Warn(item.diskName, "cannot read: " + SystemReason());
      continue;
    }
    if (options.onEntry) options.onEntry(item.archiveName.c_str(), options.context);
    h.packedSize = h.unpackedSize = size < 0 ? uint64_t(unsized.size()) : static_cast<uint64_t>(size);
    progress.StartEntry(h.unpackedSize);
    h.method = kMethodStored;
    FileSource fromFile(input, progress);
    MemorySource fromMemory(unsized.data(), unsized.size());
    DataSource& source = size < 0 ? static_cast<DataSource&>(fromMemory) : fromFile;
    if (!writer.AddEntry(h, &source)) {
      error = writer.error() + ": " + item.diskName;
      return false;
    }
    if (!AddExtendedData(writer, apart, item, options, error)) return false;
  }
  ahead.pool().Stop();
  progress.Finish();
  if (!writer.Finish()) {
    error = writer.error();
    return false;
  }
  // A self-extractor is started as a program: it takes the module's
  // permission bits where the system has them.
  if (!options.moduleName.empty()) {
    FoundFile module;
    if (FindOne(options.moduleName.c_str(), module, nullptr) && module.unixMode != 0)
      SetUnixMode(writer.volumeNames().front().c_str(), nullptr, module.unixMode);
  }
  if (options.base) options.base->Finished(writer.volumeNames().front());
  if (volumes) *volumes = writer.volumeNames();
  return true;
}

}  // namespace vx
