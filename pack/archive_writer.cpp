/*
 * Builds archives as byte blocks and writes them to temporary files that take their final names
 * only once all are complete. The free functions encode each block as a little-endian base header
 * (checksum, kind, flags, length) followed by its body. ArchiveWriter::Open picks the salts and a
 * random temporary prefix, then StartVolume writes the module, preamble, marker and main header.
 * AddComment, AddEntry and AddRawBlocks append blocks; AddEntry splits data over numbered volumes
 * when a volume size is set. Finish writes the end block and renames each temporary file. The
 * temporary prefix, the volume count and the committing flag are kept in plain statics so that
 * RemoveUnfinishedVolumes can run from a signal handler.
 */
#include "pack/archive_writer.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "archive/reader.h"
#include "crypto/keys.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/sfx_image.h"
#include "platform/strings.h"

namespace vx {

namespace {

// Low byte first, and only the low 16 bits of v: 0x1234 goes out as 0x34, 0x12.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half, then high half, so 0x11223344 goes out as 44 33 22 11.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites two bytes already in b, so `at + 1` must be inside the vector.
void Patch16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Base header in front of `body`, checksum over everything from offset 2.
Bytes Frame(uint8_t kind, uint16_t flags, const Bytes& body, int checksumOverride,
            int headLengthOverride) {
  Bytes b;
  // Placeholder for the checksum, which can only be computed once every later byte is in place.
  Put16(b, 0);
  b.push_back(kind);
  Put16(b, flags);
  const size_t length = kBaseHeaderSize + body.size();
  // The length counts the base header and the body; a non-negative override is written as given.
  Put16(b, headLengthOverride >= 0 ? uint32_t(headLengthOverride) : uint32_t(length));
  b.insert(b.end(), body.begin(), body.end());
  // Low 16 bits of the CRC32 of everything after the checksum field; a non-negative override
  // replaces it.
  const uint32_t crc = checksumOverride >= 0 ? uint32_t(checksumOverride)
                                             : (Crc32(b.data() + 2, b.size() - 2) & 0xFFFF);
  Patch16(b, 0, crc);
  return b;
}

// An end block without optional fields is a bare base header; Room keeps this much (in stored
// form) free so the end block always fits.
constexpr int kEndBlockSize = kBaseHeaderSize;

}  // namespace

void SetEntryName(EntryHeader& h, const char* utf8Name) {
  const size_t length = std::strlen(utf8Name);
  // The name goes in as raw UTF-8 bytes without a terminator.
  h.nameField.assign(utf8Name, utf8Name + length);
  // The flag is cleared for ASCII names too, so a reused header cannot keep a stale unicode flag.
  if (IsPlainAsciiName(utf8Name)) h.flags &= ~kFileUnicode;
  else h.flags |= kFileUnicode;
}

void SetEntryTime(EntryHeader& h, const TimeStamp& modified) {
  // The DOS field only has even seconds; the odd second and the sub-second remainder go into
  // extTime.
  h.dosModTime = ToDosTime(modified);
  const uint32_t rem = static_cast<uint32_t>(modified.remainder) & 0xFFFFFF;
  uint32_t group = 0x8;
  if (modified.second & 1) group |= 0x4;
  int count = 0;
  // Only the significant high bytes of the 24-bit remainder are kept: rem 0x123400 has low byte 0
  // but low 16 bits not 0, so count is 2.
  if (rem != 0) count = (rem & 0xFFFF) == 0 ? 1 : (rem & 0xFF) == 0 ? 2 : 3;
  group |= count;
  h.extTime.clear();
  // The group nibble sits in the top 4 bits: 0x8 marks the time as present, 0x4 an odd second, the
  // low two bits the byte count; second 7 with count 2 gives 0xE000.
  Put16(h.extTime, group << 12);
  // The bytes given are the high bytes of the 24-bit remainder, lowest first.
  for (int m = 0; m < count; ++m) h.extTime.push_back(static_cast<uint8_t>(rem >> ((m + 3 - count) * 8)));
}

Bytes EncodeEntryHeader(const EntryHeader& h) {
  uint16_t flags = h.flags;
  // The flags follow the content: sizes over 32 bits add the high halves after the attributes,
  // e.g. packedSize 0x100000005 is written as 5, then 1.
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
  // An override lets the length field differ from the bytes that follow.
  Put16(body, h.nameLengthOverride >= 0 ? uint32_t(h.nameLengthOverride) : uint32_t(h.nameField.size()));
  Put32(body, h.attributes);
  if (flags & kFileLarge) {
    Put32(body, static_cast<uint32_t>(h.packedSize >> 32));
    Put32(body, static_cast<uint32_t>(h.unpackedSize >> 32));
  }
  // Field order after the fixed part: name, service data, salt, extended time.
  body.insert(body.end(), h.nameField.begin(), h.nameField.end());
  body.insert(body.end(), h.serviceData.begin(), h.serviceData.end());
  if (h.hasSalt) body.insert(body.end(), h.salt, h.salt + 8);
  body.insert(body.end(), h.extTime.begin(), h.extTime.end());
  return Frame(h.headKind, flags, body, h.checksumOverride, h.headLengthOverride);
}

Bytes EncodeMainHeader(uint16_t flags, int checksumOverride, int cryptVersion) {
  // Six zero bytes of reserved fields; the crypt version byte and its flag are added only when
  // cryptVersion is non-negative.
  Bytes body(6, 0);
  if (cryptVersion >= 0) {
    flags |= kMainHasCryptVersion;
    body.push_back(static_cast<uint8_t>(cryptVersion));
  }
  return Frame(kHeadMain, flags, body, checksumOverride, -1);
}

Bytes EncodeEndHeader(uint16_t flags) {
  Bytes body;
  // The optional fields asked for by the flags are written as zeros.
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
  // The marker bytes come from the image module rather than being spelled out here.
  image::Reveal(image::kArchiveMarker, m.data());
  return m;
}

int MemorySource::Read(uint8_t* buffer, int count) {
  // Copies at most what is left; once the memory is used up, each call returns 0.
  const size_t n = left_ < size_t(count) ? left_ : size_t(count);
  if (n) std::memcpy(buffer, data_, n);
  data_ += n;
  left_ -= n;
  return static_cast<int>(n);
}

// ---- temporary volumes ----

namespace {

// The temporary volumes of the writer at work, for AbandonPacking: their
// names are the prefix, a number and ".tmp". Plain storage, read by signal
// handlers.
char unfinishedPrefix[kNameSize + 32];
// The temporary volumes are named with numbers 0 to unfinishedCount-1.
volatile std::sig_atomic_t unfinishedCount = 0;
// Set while Finish renames; a break then must not delete files.
volatile std::sig_atomic_t committing = 0;
// Records a break that came while renaming, for PackingBroken.
volatile std::sig_atomic_t packingBroken = 0;

// "<prefix><n>.tmp" without the library (safe in a signal handler).
void TempVolumeName(const char* prefix, int n, char* out) {
  // Copies the prefix without its terminator; the terminator is added at the end.
  size_t at = 0;
  while (prefix[at]) out[at] = prefix[at], ++at;
  char digits[12];
  int count = 0;
  // Digits come out least significant first and are reversed below; do-while makes 0 give "0". n
  // 12 ends the name in "12.tmp".
  do digits[count++] = static_cast<char>('0' + n % 10), n /= 10;
  while (n > 0);
  while (count > 0) out[at++] = digits[--count];
  for (const char* t = ".tmp"; *t; ++t) out[at++] = *t;
  out[at] = 0;
}

}  // namespace

// Opens without error reports and searches the start of the file for the marker; true only when an
// archive offset is found.
bool HoldsArchive(const char* name) {
  DiskFile f;
  f.reportErrors = false;
  if (!f.OpenExisting(name, nullptr)) return false;
  Bytes window(image::kSearchWindow);
  image::ImageLayout layout;
  return image::LocateInImage(f, window.data(), layout) && layout.archiveOffset >= 0;
}

bool RemoveUnfinishedVolumes() {
  // Once renaming has started, some volumes may already have their final names, so nothing is
  // deleted; the break is recorded and Finish runs to its end.
  if (committing) {
    packingBroken = 1;
    return false;
  }
  char name[sizeof unfinishedPrefix + 16];
  for (int n = 0; n < unfinishedCount; ++n) {
    TempVolumeName(unfinishedPrefix, n, name);
    DeleteByName(name, nullptr);
  }
  // Zeroed so a second call deletes nothing.
  unfinishedCount = 0;
  return true;
}

bool PackingBroken() { return packingBroken != 0; }

// ---- ArchiveWriter ----

// The volume being written goes with out_ (a created file that is not
// closed is deleted); the finished ones are removed here.
ArchiveWriter::~ArchiveWriter() {
  // The password is wiped whether or not the writer finished.
  SecureWipe(options_.password, sizeof options_.password);
  if (finished_) return;
  // Zeroed before deleting so a break now does not go over the same names again.
  unfinishedCount = 0;
  out_.DeleteCreated();
  // Names cleared by Finish after their rename are skipped.
  for (const std::string& temp : temps_)
    if (!temp.empty()) DeleteByName(temp.c_str(), nullptr);
}

namespace {

// Encrypts the data of one entry on its way to the archive: `plainSize`
// bytes from `inner`, zero-padded to whole cipher blocks, in CBC order. The
// CRC32 of the plain bytes is kept (a stored entry's dataCrc).
class EncryptingSource final : public DataSource {
 public:
  // inner may be null; then Fill reads nothing and the entry ends early.
  EncryptingSource(DataSource* inner, uint64_t plainSize, AesEncryptor& encryptor)
      : inner_(inner), plainLeft_(plainSize), encryptor_(encryptor), buffer_(0x10000) {}
  ~EncryptingSource() override { SecureWipe(buffer_.data(), buffer_.size()); }

  int Read(uint8_t* out, int count) override {
    // Refills only when the buffer is used up; 0 means no cipher bytes are left.
    if (at_ == end_ && !Fill()) return 0;
    const size_t n = end_ - at_ < size_t(count) ? end_ - at_ : size_t(count);
    std::memcpy(out, buffer_.data() + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  // The running CRC is kept inverted; inverting it again gives the CRC32.
  uint32_t PlainCrc() const { return ~crc_; }

 private:
  // Reads plain bytes until the buffer is full or plainSize is reached, takes the CRC before
  // encrypting, then pads with zeros to CipherSize(n).
  bool Fill() {
    if (done_) return false;
    size_t n = 0;
    while (n < buffer_.size() && plainLeft_ > 0) {
      const uint64_t room = buffer_.size() - n;
      const int want = static_cast<int>(plainLeft_ < room ? plainLeft_ : room);
      const int got = inner_ ? inner_->Read(buffer_.data() + n, want) : 0;
      if (got <= 0) {
        // Padding still goes out for the bytes that were read, and AddEntry then stops short of
        // the packed size it expects.
        plainLeft_ = 0;  // ended early: the writer reports the short entry
        break;
      }
      crc_ = CrcUpdate(crc_, buffer_.data() + n, size_t(got));
      n += size_t(got);
      plainLeft_ -= uint64_t(got);
    }
    // After the last chunk no more Fills happen, so padding is added only once, at the end of the
    // entry.
    if (plainLeft_ == 0) done_ = true;
    const size_t padded = static_cast<size_t>(CipherSize(n));
    std::memset(buffer_.data() + n, 0, padded - n);
    AesCbcEncrypt(encryptor_, buffer_.data(), static_cast<int64_t>(padded));
    at_ = 0;
    end_ = padded;
    // False only when no bytes at all were read.
    return padded > 0;
  }

  DataSource* inner_;
  uint64_t plainLeft_;
  AesEncryptor& encryptor_;
  Bytes buffer_;  // a multiple of 16 bytes
  size_t at_ = 0, end_ = 0;
  bool done_ = false;
  uint32_t crc_ = 0xFFFFFFFFu;
};

// An encryptor with its key state wiped when it goes.
struct ScopedEncryptor {
  AesEncryptor aes{};
  // The key state is wiped on every exit path, including early returns.
  ~ScopedEncryptor() { AesWipe(aes); }
};

// name.partN.ext stays; any other name becomes stem.part1.ext (ext "tuk"
// when there is none).
std::string FirstVolumeName(const std::string& name) {
  // Only a dot in the last path part counts as an extension, so "dir.v2/backup" becomes
  // "dir.v2/backup.part1.tuk".
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot >= base;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot + 1) : "tuk";
  const size_t part = stem.rfind(".part");
  // A number must follow ".part": "x.part.tuk" has no digits and becomes "x.part.part1.tuk";
  // "x.part3.tuk" stays.
  if (part != std::string::npos && part >= base && part + 5 < stem.size() &&
      stem.find_first_not_of("0123456789", part + 5) == std::string::npos)
    return name;
  return stem + ".part1." + (ext.empty() ? "tuk" : ext);
}

}  // namespace

bool ArchiveWriter::Open(const std::string& archiveName, const WriterOptions& options) {
  options_ = options;
  // Checks come before anything is created, so a refused Open leaves no file behind.
  if (options_.encryptHeaders && !Encrypting()) {
    error_ = "encrypted headers need a password";
    return false;
  }
  if (options_.cryptVersion != 29 && options_.cryptVersion != 36) {
    error_ = "the encryption versions are 29 and 36";
    return false;
  }
  // One salt for the data of all entries and one for all headers: a reader
  // then derives each key once (its key cache holds four), instead of
  // 262,144 hash rounds per entry or per block.
  if (Encrypting() && (!RandomBytes(entrySalt_, sizeof entrySalt_) ||
                       !RandomBytes(headerSalt_, sizeof headerSalt_))) {
    error_ = "the system's random generator failed";
    return false;
  }
  // With volumes, the first name gets a .part1 form unless it already has one.
  nextName_ = options.volumeSize ? FirstVolumeName(archiveName) : archiveName;
  // The check leaves room in unfinishedPrefix for the dot, tag and dot that are added, and in the
  // kNameSize buffer used by EndVolume.
  if (nextName_.size() >= size_t(kNameSize)) {
    error_ = "archive name too long";
    return false;
  }
  // The temporary names: "<first volume>.<random tag>.<n>.tmp".
  uint8_t tag[4];
  if (!RandomBytes(tag, sizeof tag)) {
    error_ = "the system's random generator failed";
    return false;
  }
  char hex[16];
  // Four random bytes give eight hex digits, so two writers on the same name use different
  // temporary files.
  FormatText(hex, "%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3]);
  tempPrefix_ = nextName_ + "." + hex + ".";
  // The copy in plain storage is what signal handlers read.
  CopyString(unfinishedPrefix, tempPrefix_.c_str(), sizeof unfinishedPrefix);
  unfinishedCount = 0;
  packingBroken = 0;
  return StartVolume();
}

Bytes ArchiveWriter::StoredHeader(const Bytes& header) const {
  if (!options_.encryptHeaders) return header;
  // The salt goes in front unencrypted, so a reader can derive the key before decrypting.
  Bytes stored(headerSalt_, headerSalt_ + 8);
  stored.insert(stored.end(), header.begin(), header.end());
  // Zero padding up to whole cipher blocks.
  stored.resize(8 + CipherSize(header.size()), 0);
  // A new encryptor for each header, so each one is encrypted from a fresh chain start.
  ScopedEncryptor e;
  SetEncryptKey(e.aes, headerSalt_, options_.password, options_.cryptVersion >= 36);
  AesCbcEncrypt(e.aes, stored.data() + 8, static_cast<int64_t>(stored.size() - 8));
  return stored;
}

uint64_t ArchiveWriter::StoredHeaderSize(uint64_t headerSize) const {
  // Must give the size StoredHeader produces, since Room and AddEntry size their volumes with it.
  return options_.encryptHeaders ? 8 + CipherSize(headerSize) : headerSize;
}

void ArchiveWriter::MarkEncrypted(EntryHeader& h) const {
  h.flags |= kFileEncrypted;
  h.hasSalt = true;
  std::memcpy(h.salt, entrySalt_, 8);
  h.unpackVersion = static_cast<uint8_t>(options_.cryptVersion);
  // The encrypted data is padded, so the stored size is the padded one.
  h.packedSize = CipherSize(h.packedSize);
}

bool ArchiveWriter::WriteBytes(const Bytes& b) {
  out_.Write(b.data(), static_cast<int>(b.size()));
  // Counts against the volume size; bytes written with out_.Write directly, like the module, are
  // not counted.
  volumeUsed_ += b.size();
  return true;
}

uint64_t ArchiveWriter::Room() const {
  // No volume size means no limit; half of the largest value leaves room for the sums made with
  // it.
  if (!options_.volumeSize) return UINT64_MAX / 2;
  // The end block is always kept free: at a volume size of 1000 with 900 used, the room is 100
  // less the end block's stored size.
  const uint64_t used = volumeUsed_ + StoredHeaderSize(kEndBlockSize);
  return used >= options_.volumeSize ? 0 : options_.volumeSize - used;
}

bool ArchiveWriter::StartVolume() {
  // The test is made against the final name now, although that name is taken only in Finish.
  if (Exists(nextName_.c_str(), nullptr) && !HoldsArchive(nextName_.c_str())) {
    error_ = nextName_ + " exists and is not an archive; it is left as it is";
    return false;
  }
  char temp[sizeof unfinishedPrefix + 16];
  // The temporary's number is how many have been made so far, matching unfinishedCount below.
  TempVolumeName(tempPrefix_.c_str(), static_cast<int>(temps_.size()), temp);
  if (!out_.CreateNew(temp, nullptr)) {
    error_ = std::string("cannot create ") + temp;
    return false;
  }
  temps_.push_back(temp);
  unfinishedCount = static_cast<std::sig_atomic_t>(temps_.size());
  volumes_.push_back(nextName_);
  volumeUsed_ = 0;
  // The module goes only in front of the first volume.
  if (volumes_.size() == 1 && !options_.moduleName.empty()) {
    DiskFile module;
    if (!module.OpenExisting(options_.moduleName.c_str(), nullptr)) {
      error_ = "cannot open the module " + options_.moduleName;
      return false;
    }
    // A self-extractor finds its archive only within the first bytes of its
    // file: a module (with its messages) that ends later makes an installer
    // that cannot find what it carries.
    const int64_t front = module.GetSize() + int64_t(options_.preamble.size());
    if (front > image::kLargestArchiveOffset) {
      error_ = "the module " + options_.moduleName + " is too large: with its messages it takes " +
               std::to_string(front) + " bytes, and a self-extractor finds its archive only within the first " +
               std::to_string(image::kLargestArchiveOffset) + " bytes";
      return false;
    }
    Bytes buffer(0x10000);
    for (;;) {
      const int n = module.Read(buffer.data(), static_cast<int>(buffer.size()));
      if (n <= 0) break;
      out_.Write(buffer.data(), n);
    }
  }
  // The module's own size does not count against the volume size.
  if (volumes_.size() == 1 && !options_.preamble.empty())
    out_.Write(options_.preamble.data(), static_cast<int>(options_.preamble.size()));
  WriteBytes(MarkerVector());
  uint16_t flags = 0;
  if (options_.solid) flags |= kMainSolid;
  if (options_.volumeSize) flags |= kMainNumberedParts;
  if (options_.encryptHeaders) flags |= kMainEncryptedHeaders;
  WriteBytes(EncodeMainHeader(flags, -1, options_.encryptHeaders ? options_.cryptVersion : -1));
  // Where entry blocks begin; AddEntry compares against it to tell an empty volume.
  mainEnd_ = volumeUsed_;
  return true;
}

bool ArchiveWriter::EndVolume(bool more) {
  uint16_t flags = more ? kEndNextVolume : 0;
  // Encrypted headers: the end block may be accepted from a repaired volume
  // whose last bytes were zeroed.
  if (options_.encryptHeaders) flags |= kEndZeroPadAllowed;
  // Always the last block of a volume.
  WriteBytes(StoredHeader(EncodeEndHeader(flags)));
  if (!out_.Close()) {
    error_ = "cannot close " + temps_.back();
    return false;
  }
  if (more) {
    char name[kNameSize];
    CopyString(name, nextName_.c_str(), kNameSize);
    // The next name is derived from the current one in a kNameSize buffer, which Open checked the
    // name fits.
    MakeNextVolumeName(name, false);
    nextName_ = name;
  }
  return true;
}

// The comment stays readable with encrypted entries alone, so that a
// self-extractor can run its script before it asks for the password; with
// encrypted headers its data is encrypted like an entry's.
bool ArchiveWriter::AddComment(const std::string& text) {
  return AddComment(text, Bytes(text.begin(), text.end()), kMethodStored);
}

bool ArchiveWriter::AddComment(const std::string& text, const Bytes& packed, uint8_t method) {
  EntryHeader h;
  h.headKind = kHeadService;
  h.nameField = {'C', 'M', 'T'};
  h.method = method;
  // The CRC and unpacked size are those of the text, even when `packed` holds a compressed form.
  h.unpackedSize = text.size();
  h.packedSize = packed.size();
  h.dataCrc = Crc32(text.data(), text.size());
  Bytes data(packed);
  // The data is encrypted only with encrypted headers; with encrypted entries alone it stays
  // plain.
  if (options_.encryptHeaders && !data.empty()) {
    MarkEncrypted(h);
    data.resize(h.packedSize, 0);
    ScopedEncryptor e;
    SetEncryptKey(e.aes, entrySalt_, options_.password, options_.cryptVersion >= 36);
    AesCbcEncrypt(e.aes, data.data(), static_cast<int64_t>(data.size()));
  }
  const Bytes header = StoredHeader(EncodeEntryHeader(h));
  // A comment is never split, so it must fit the room left in the first volume.
  if (header.size() + data.size() > Room()) {
    error_ = "the comment does not fit into the first volume";
    return false;
  }
  WriteBytes(header);
  if (!data.empty()) WriteBytes(data);
  return true;
}

bool ArchiveWriter::AddEntry(EntryHeader h, DataSource* source) {
  const bool stored = h.method == kMethodStored;
  ScopedEncryptor cipher;
  std::unique_ptr<EncryptingSource> encrypting;
  // Folders and empty files have no data to encrypt (and an empty one could
  // not tell a wrong password from the right one); they stay plain.
  if (Encrypting() && (h.flags & kFileDirMask) != kFileDirMask && h.packedSize > 0) {
    // The plain size is taken before MarkEncrypted rounds packedSize up to whole cipher blocks.
    const uint64_t plainSize = h.packedSize;
    MarkEncrypted(h);
    SetEncryptKey(cipher.aes, entrySalt_, options_.password, options_.cryptVersion >= 36);
    encrypting = std::make_unique<EncryptingSource>(source, plainSize, cipher.aes);
    source = encrypting.get();
  }
  // Set on h so every part header keeps the high size fields, even one whose part sizes fit in 32
  // bits; otherwise the header could come out shorter than the size measured at 590.
  if (h.packedSize > 0xFFFFFFFFu || h.unpackedSize > 0xFFFFFFFFu) h.flags |= kFileLarge;
  uint64_t remaining = h.packedSize;
  uint32_t wholeCrc = 0xFFFFFFFFu;
  bool first = true;
  // True while nothing follows the main header; a header that does not fit then will not fit in a
  // new volume either.
  bool freshVolume = volumeUsed_ <= mainEnd_;
  Bytes buffer(0x10000);
  for (;;) {
    EntryHeader part = h;
    if (!first) part.flags |= kFileSplitBefore;
    const uint64_t headerSize = StoredHeaderSize(EncodeEntryHeader(part).size());
    const uint64_t room = Room();
    // A header needs at least one data byte after it while data remains, so no part is empty.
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
    // With room 1000, header 50 and 3000 left, this part takes 950 bytes and is marked
    // split-after.
    const uint64_t partSize = remaining < room - headerSize ? remaining : room - headerSize;
    part.packedSize = partSize;
    if (partSize < remaining) part.flags |= kFileSplitAfter;

    // The header is written first and written again below with the CRC, which is known only after
    // the data.
    const int64_t headerAt = out_.GetPosition();
    WriteBytes(StoredHeader(EncodeEntryHeader(part)));
    uint32_t partCrc = 0xFFFFFFFFu;
    for (uint64_t left = partSize; left > 0;) {
      const int want = left < buffer.size() ? static_cast<int>(left) : static_cast<int>(buffer.size());
      const int n = source ? source->Read(buffer.data(), want) : 0;
      if (n <= 0) {
        error_ = kEntryEndedEarly;
        return false;
      }
      out_.Write(buffer.data(), n);
      partCrc = CrcUpdate(partCrc, buffer.data(), n);
      wholeCrc = CrcUpdate(wholeCrc, buffer.data(), n);
      volumeUsed_ += n;
      left -= n;
    }
    remaining -= partSize;
    // A split part carries the CRC of its own bytes as written; a whole compressed entry the CRC
    // it was given; a whole stored one the CRC of its plain bytes.
    if (part.flags & kFileSplitAfter) part.dataCrc = ~partCrc;
    else if (!stored) part.dataCrc = h.dataCrc;
    else part.dataCrc = encrypting ? encrypting->PlainCrc() : ~wholeCrc;
    const int64_t end = out_.GetPosition();
    out_.Seek(headerAt, kFileBegin);
    // Only the CRC has changed, so the new header has the same length and exactly overwrites the
    // old one.
    const Bytes patched = StoredHeader(EncodeEntryHeader(part));
    out_.Write(patched.data(), static_cast<int>(patched.size()));
    out_.Seek(end, kFileBegin);
    first = false;
    freshVolume = false;
    if (remaining == 0) return true;
    if (!EndVolume(true) || !StartVolume()) return false;
    freshVolume = true;
  }
}

std::string FirstVolumeOf(const std::string& name) { return FirstVolumeName(name); }

bool ArchiveWriter::AddRawBlocks(DataSource* source, uint64_t size) {
  // Copied blocks are written as they are and cannot be split over volumes.
  if (options_.volumeSize) {
    error_ = "blocks of another archive cannot be copied into volumes";
    return false;
  }
  Bytes buffer(0x100000);
  while (size > 0) {
    const int want = size < buffer.size() ? static_cast<int>(size) : static_cast<int>(buffer.size());
    const int n = source->Read(buffer.data(), want);
    if (n <= 0) {
      error_ = "the archive being changed ended early";
      return false;
    }
    out_.Write(buffer.data(), n);
    volumeUsed_ += static_cast<uint64_t>(n);
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool ArchiveWriter::Finish() {
  // The last volume's end block is written before any renaming begins.
  if (!EndVolume(false)) return false;
  // All volumes are complete: now they take their names. A break that
  // comes meanwhile lets this end (AbandonPacking).
  committing = 1;
  for (size_t i = 0; i < temps_.size(); ++i) {
    // Volumes are renamed in order; if one fails, those already renamed keep their new names.
    if (!ReplaceByName(temps_[i].c_str(), volumes_[i].c_str())) {
      error_ = "cannot rename " + temps_[i] + " to " + volumes_[i];
      committing = 0;
      return false;
    }
    // Cleared so the destructor does not try to delete it under its temporary name.
    temps_[i].clear();
  }
  finished_ = true;
  unfinishedCount = 0;
  committing = 0;
  return true;
}

}  // namespace vx
