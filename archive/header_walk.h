// A look at a whole archive before anything is written: its headers are
// read from the marker to the end block, every header checksum is checked,
// and the end block must end the file. Packed data is stepped over, never
// read, so the walk costs a read per header. A download that was cut short,
// extended by other bytes or damaged in a header is found here; damage
// inside packed data is not (only decoding finds that).
//
// The walk goes on into the following volumes of a set as far as they lie
// beside the first one under the names extraction would look for; a volume
// that is not there ends the walk without a verdict about it (extraction
// asks for it when it gets there).
#pragma once
#include <cstdint>

#include "platform/base.h"

namespace vx {

enum class WalkResult : int {
  kComplete,       // every header holds, each volume ends with its end block
  kNotArchive,     // the first file has no archive (or cannot be read)
  kDamaged,        // cut, extended, or a header that fails its checksum
  kNeedPassword,   // the headers are encrypted and no password was given
  kWrongPassword,  // the headers are encrypted and the password does not open them
};

struct WalkFacts {
  int volumes = 0;                // volumes walked
  bool encryptedHeaders = false;  // the names and the comment are encrypted
  bool encryptedData = false;     // some file entry's data is encrypted
  // The smallest encrypted file entry of the first volume that decodes on
  // its own (not part of a solid stream, not split across volumes): a
  // password can be tried on it. -1: there is none.
  int64_t probeOffset = -1;
  uint64_t probeSize = 0;
};

// Walks the archive in `name` (with `password` for encrypted headers, or
// empty). Reports nothing; the result and the facts tell.
WalkResult WalkHeaders(const char* name, const char* password, WalkFacts& facts);

// Decodes the file entry whose block starts at `blockOffset` with the
// password, writing nothing: true when the data's CRC32 holds.
bool PasswordOpensEntry(const char* name, const char* password, int64_t blockOffset);

}  // namespace vx
