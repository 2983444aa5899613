// The TUK block format as the reader sees it.
//
// An archive is: optional leading bytes (a self-extracting module), the
// 7-byte marker, the main block, then blocks up to an end-of-archive block
// (or the end of the file). Every block starts with a 7-byte base header:
//
//   offset 0  u16 headChecksum  low 16 bits of the CRC32 of bytes 2..end of header
//          2  u8  headKind      block type (kHead*)
//          3  u16 flags         type-specific; 0x8000 = "u32 data size at offset 7" for unknown types
//          5  u16 headLength    whole header size, base header included (>= 7)
//
// File and service blocks share one layout (FileEntry, see reader.cpp for the
// field order); their packed data follows the header directly. All integers
// are little-endian.
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/base.h"
#include "platform/errors.h"
#include "platform/sfx_image.h"
#include "platform/timestamp.h"

namespace vx {

constexpr int kMarkerSize = image::kArchiveMarkerSize;
constexpr int kBaseHeaderSize = 7;
constexpr int kMainHeaderSize = 13;     // base header + reserved 2 + reserved 4
constexpr int kFileHeaderFixed = 32;    // up to and including attributes
constexpr int kMaxNameField = 4095;     // longer name fields are not supported
constexpr int kMaxUnpackVersion = 36;

// Block types.
constexpr uint8_t kHeadMain = 0x73;
constexpr uint8_t kHeadFile = 0x74;
constexpr uint8_t kHeadOldComment = 0x75;
constexpr uint8_t kHeadStopA = 0x76;
constexpr uint8_t kHeadStopB = 0x79;
constexpr uint8_t kHeadService = 0x7A;
constexpr uint8_t kHeadEnd = 0x7B;

// Flag of any unknown block: a 32-bit data size follows the base header.
constexpr uint16_t kFlagHasDataSize = 0x8000;

// Main block flags.
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNumberedParts = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainHasCryptVersion = 0x0200;

// File and service block flags.
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileCrcToFields = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDirMask = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileOldVersion = 0x0800;
constexpr uint16_t kFileExtTime = 0x1000;

// End-of-archive flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndHasDataCrc = 0x0002;
constexpr uint16_t kEndZeroPadAllowed = 0x0004;
constexpr uint16_t kEndHasVolumeNumber = 0x0008;

// Methods.
constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;

// Host systems.
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
// The file type in the attributes of a Unix entry (its st_mode): a symbolic
// link's data is the text of the link.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixLinkType = 0120000;

// Service names ("CMT" comment, "ACL" security, "STM" stream, "AV" stop).
// subFlags bit of a comment block: the text is 16-bit little-endian.
constexpr uint32_t kCommentWide = 0x01;

struct BlockHeader {
  uint16_t headChecksum = 0;
  uint8_t headKind = 0;
  uint16_t flags = 0;
  uint16_t headLength = 0;
};

struct MainHeader : BlockHeader {
  uint8_t cryptVersion = 0;
};

// A parsed file block (0x74) or service block (0x7A).
struct FileEntry : BlockHeader {
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t dataCrc = 0;
  uint32_t dosModTime = 0;
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;  // subFlags for service blocks
  char name[kNameSize] = {};
  wchar wideName[kNameSize] = {};
  GrowArray<uint8_t> serviceData;
  uint8_t salt[8] = {};
  TimeStamp modTime, createTime, accessTime, archiveTime;

  uint32_t SubFlags() const { return attributes; }
  bool IsDirectory() const { return (flags & kFileDirMask) == kFileDirMask; }
  bool HasWideName() const { return (flags & kFileUnicode) && wideName[0] != 0; }
};

// Decodes the packed Unicode form of a name field: `encoded` (n bytes) after
// the zero byte, `oemName` the already decoded OEM name (may be shorter than
// the output; missing bytes count as 0). Writes at most kNameSize units with
// the terminator.
void DecodePackedUnicode(const uint8_t* encoded, int n, const char* oemName, wchar* out);

// Reads the extended time field from `p` (at most `size` bytes) into the four
// stamps, the modification time starting from `dosModTime`. Returns the bytes
// used, or -1 when the field runs past `size`.
int ParseExtendedTime(const uint8_t* p, int size, uint32_t dosModTime, TimeStamp* times[4]);

}  // namespace vx
