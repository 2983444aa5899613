#include "pack/archive_writer.h"

#include <cstring>

#include "archive/reader.h"
#include "crypto/crc32.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vx {

namespace {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Patch16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Base header in front of `body`, checksum over everything from offset 2.
Bytes Frame(uint8_t kind, uint16_t flags, const Bytes& body, int checksumOverride,
            int headLengthOverride) {
  Bytes b;
  Put16(b, 0);
  b.push_back(kind);
  Put16(b, flags);
  const size_t length = kBaseHeaderSize + body.size();
  Put16(b, headLengthOverride >= 0 ? uint32_t(headLengthOverride) : uint32_t(length));
  b.insert(b.end(), body.begin(), body.end());
  const uint32_t crc = checksumOverride >= 0 ? uint32_t(checksumOverride)
                                             : (Crc32(b.data() + 2, b.size() - 2) & 0xFFFF);
  Patch16(b, 0, crc);
  return b;
}

constexpr int kEndBlockSize = kBaseHeaderSize;

}  // namespace

void SetEntryName(EntryHeader& h, const char* utf8Name) {
  const size_t length = std::strlen(utf8Name);
  h.nameField.assign(utf8Name, utf8Name + length);
  if (IsPlainAsciiName(utf8Name)) h.flags &= ~kFileUnicode;
  else h.flags |= kFileUnicode;
}

void SetEntryTime(EntryHeader& h, const TimeStamp& modified) {
  h.dosModTime = ToDosTime(modified);
  const uint32_t rem = static_cast<uint32_t>(modified.remainder) & 0xFFFFFF;
  uint32_t group = 0x8;
  if (modified.second & 1) group |= 0x4;
  int count = 0;
  if (rem != 0) count = (rem & 0xFFFF) == 0 ? 1 : (rem & 0xFF) == 0 ? 2 : 3;
  group |= count;
  h.extTime.clear();
  Put16(h.extTime, group << 12);
  // The bytes given are the high bytes of the 24-bit remainder, lowest first.
  for (int m = 0; m < count; ++m) h.extTime.push_back(static_cast<uint8_t>(rem >> ((m + 3 - count) * 8)));
}

Bytes EncodeEntryHeader(const EntryHeader& h) {
  uint16_t flags = h.flags;
  if (h.packedSize > 0xFFFFFFFFu || h.unpackedSize > 0xFFFFFFFFu) flags |= kFileLarge;
  if (!h.extTime.empty()) flags |= kFileExtTime;
  if (h.hasSalt) flags |= kFileSalt;
  Bytes body;
  Put32(body, static_cast<uint32_t>(h.packedSize));
  Put32(body, static_cast<uint32_t>(h.unpackedSize));
  body.push_back(h.hostSystem);
  Put32(body, h.dataCrc);
  Put32(body, h.dosModTime);
  body.push_back(h.unpackVersion);
  body.push_back(h.method);
  Put16(body, h.nameLengthOverride >= 0 ? uint32_t(h.nameLengthOverride) : uint32_t(h.nameField.size()));
  Put32(body, h.attributes);
  if (flags & kFileLarge) {
    Put32(body, static_cast<uint32_t>(h.packedSize >> 32));
    Put32(body, static_cast<uint32_t>(h.unpackedSize >> 32));
  }
  body.insert(body.end(), h.nameField.begin(), h.nameField.end());
  body.insert(body.end(), h.serviceData.begin(), h.serviceData.end());
  if (h.hasSalt) body.insert(body.end(), h.salt, h.salt + 8);
  body.insert(body.end(), h.extTime.begin(), h.extTime.end());
  return Frame(h.headKind, flags, body, h.checksumOverride, h.headLengthOverride);
}

Bytes EncodeMainHeader(uint16_t flags, int checksumOverride) {
  Bytes body(6, 0);
  return Frame(kHeadMain, flags, body, checksumOverride, -1);
}

Bytes EncodeEndHeader(uint16_t flags) {
  Bytes body;
  if (flags & kEndHasDataCrc) Put32(body, 0);
  if (flags & kEndHasVolumeNumber) Put16(body, 0);
  return Frame(kHeadEnd, flags, body, -1, -1);
}

Bytes EncodeBlock(uint8_t kind, uint16_t flags, const Bytes& body, int checksumOverride,
                  int headLengthOverride) {
  return Frame(kind, flags, body, checksumOverride, headLengthOverride);
}

Bytes MarkerVector() {
  Bytes m(kMarkerSize);
  MarkerBytes(m.data());
  return m;
}

int MemorySource::Read(uint8_t* buffer, int count) {
  const size_t n = left_ < size_t(count) ? left_ : size_t(count);
  if (n) std::memcpy(buffer, data_, n);
  data_ += n;
  left_ -= n;
  return static_cast<int>(n);
}

// ---- ArchiveWriter ----

ArchiveWriter::~ArchiveWriter() = default;  // an unfinished volume is deleted

namespace {

// name.partN.ext stays; any other name becomes stem.part1.ext (ext "tuk"
// when there is none).
std::string FirstVolumeName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot >= base;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot + 1) : "tuk";
  const size_t part = stem.rfind(".part");
  if (part != std::string::npos && part >= base && part + 5 < stem.size() &&
      stem.find_first_not_of("0123456789", part + 5) == std::string::npos)
    return name;
  return stem + ".part1." + (ext.empty() ? "tuk" : ext);
}

}  // namespace

bool ArchiveWriter::Open(const std::string& archiveName, const WriterOptions& options) {
  options_ = options;
  nextName_ = options.volumeSize ? FirstVolumeName(archiveName) : archiveName;
  if (nextName_.size() >= size_t(kNameSize)) {
    error_ = "archive name too long";
    return false;
  }
  return StartVolume();
}

bool ArchiveWriter::WriteBytes(const Bytes& b) {
  out_.Write(b.data(), static_cast<int>(b.size()));
  volumeUsed_ += b.size();
  return true;
}

uint64_t ArchiveWriter::Room() const {
  if (!options_.volumeSize) return UINT64_MAX / 2;
  const uint64_t used = volumeUsed_ + kEndBlockSize;
  return used >= options_.volumeSize ? 0 : options_.volumeSize - used;
}

bool ArchiveWriter::StartVolume() {
  if (!out_.CreateAlways(nextName_.c_str(), nullptr)) {
    error_ = "cannot create " + nextName_;
    return false;
  }
  volumes_.push_back(nextName_);
  volumeUsed_ = 0;
  if (volumes_.size() == 1 && !options_.moduleName.empty()) {
    DiskFile module;
    if (!module.OpenExisting(options_.moduleName.c_str(), nullptr)) {
      error_ = "cannot open the module " + options_.moduleName;
      return false;
    }
    Bytes buffer(0x10000);
    for (;;) {
      const int n = module.Read(buffer.data(), static_cast<int>(buffer.size()));
      if (n <= 0) break;
      out_.Write(buffer.data(), n);
    }
    // The module's own size does not count against the volume size.
  }
  WriteBytes(MarkerVector());
  uint16_t flags = 0;
  if (options_.solid) flags |= kMainSolid;
  if (options_.volumeSize) flags |= kMainNumberedParts;
  WriteBytes(EncodeMainHeader(flags));
  return true;
}

bool ArchiveWriter::EndVolume(bool more) {
  WriteBytes(EncodeEndHeader(more ? kEndNextVolume : 0));
  if (!out_.Close()) {
    error_ = "cannot close " + nextName_;
    return false;
  }
  if (more) {
    char name[kNameSize];
    CopyString(name, nextName_.c_str(), kNameSize);
    MakeNextVolumeName(name, false);
    nextName_ = name;
  }
  return true;
}

bool ArchiveWriter::AddComment(const std::string& text) {
  EntryHeader h;
  h.headKind = kHeadService;
  h.nameField = {'C', 'M', 'T'};
  h.packedSize = h.unpackedSize = text.size();
  h.dataCrc = Crc32(text.data(), text.size());
  const Bytes header = EncodeEntryHeader(h);
  if (header.size() + text.size() > Room()) {
    error_ = "the comment does not fit into the first volume";
    return false;
  }
  WriteBytes(header);
  if (!text.empty()) {
    out_.Write(text.data(), static_cast<int>(text.size()));
    volumeUsed_ += text.size();
  }
  return true;
}

bool ArchiveWriter::AddEntry(EntryHeader h, DataSource* source) {
  if (h.packedSize > 0xFFFFFFFFu || h.unpackedSize > 0xFFFFFFFFu) h.flags |= kFileLarge;
  const bool stored = h.method == kMethodStored;
  uint64_t remaining = h.packedSize;
  uint32_t wholeCrc = 0xFFFFFFFFu;
  bool first = true;
  bool freshVolume = volumeUsed_ <= uint64_t(kMarkerSize + kMainHeaderSize);
  Bytes buffer(0x10000);
  for (;;) {
    EntryHeader part = h;
    if (!first) part.flags |= kFileSplitBefore;
    const uint64_t headerSize = EncodeEntryHeader(part).size();
    const uint64_t room = Room();
    const uint64_t need = headerSize + (remaining ? 1 : 0);
    if (need > room) {
      if (freshVolume) {
        error_ = "the volume size is too small for an entry header";
        return false;
      }
      if (!EndVolume(true) || !StartVolume()) return false;
      freshVolume = true;
      continue;
    }
    const uint64_t partSize = remaining < room - headerSize ? remaining : room - headerSize;
    part.packedSize = partSize;
    if (partSize < remaining) part.flags |= kFileSplitAfter;

    const int64_t headerAt = out_.GetPosition();
    WriteBytes(EncodeEntryHeader(part));
    uint32_t partCrc = 0xFFFFFFFFu;
    for (uint64_t left = partSize; left > 0;) {
      const int want = left < buffer.size() ? static_cast<int>(left) : static_cast<int>(buffer.size());
      const int n = source ? source->Read(buffer.data(), want) : 0;
      if (n <= 0) {
        error_ = "the data of an entry ended early (changed while reading?)";
        return false;
      }
      out_.Write(buffer.data(), n);
      partCrc = CrcUpdate(partCrc, buffer.data(), n);
      wholeCrc = CrcUpdate(wholeCrc, buffer.data(), n);
      volumeUsed_ += n;
      left -= n;
    }
    remaining -= partSize;
    if (part.flags & kFileSplitAfter) part.dataCrc = ~partCrc;
    else part.dataCrc = stored ? ~wholeCrc : h.dataCrc;
    const int64_t end = out_.GetPosition();
    out_.Seek(headerAt, kFileBegin);
    const Bytes patched = EncodeEntryHeader(part);
    out_.Write(patched.data(), static_cast<int>(patched.size()));
    out_.Seek(end, kFileBegin);
    first = false;
    freshVolume = false;
    if (remaining == 0) return true;
    if (!EndVolume(true) || !StartVolume()) return false;
    freshVolume = true;
  }
}

bool ArchiveWriter::Finish() { return EndVolume(false); }

}  // namespace vx
