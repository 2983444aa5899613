// String-table ids of the messages the archive layer reports.
#pragma once

namespace vx {

constexpr int kMsgExtracting = 101;
constexpr int kMsgSkipping = 102;
// Logged when a header stops before the bytes it claims, with a warning exit code.
constexpr int kMsgUnexpectedEnd = 103;
constexpr int kMsgFileHeaderCorrupt = 104;
constexpr int kMsgUnknownMethod = 108;
constexpr int kMsgCannotOpen = 109;
constexpr int kMsgCannotCreate = 110;
constexpr int kMsgCannotCreateFolder = 111;
// Logged with the archive's name when any check on an encrypted header fails.
constexpr int kMsgCrcEncrypted = 112;
constexpr int kMsgCrcFailed = 113;
constexpr int kMsgPackedCrc = 114;
constexpr int kMsgWrongPassword = 115;
constexpr int kMsgWriteError = 116;
constexpr int kMsgVolumeAbsent = 119;
constexpr int kMsgBadArchive = 120;
constexpr int kMsgExtractingFrom = 121;
constexpr int kMsgArchiveHeaderCorrupt = 124;
constexpr int kMsgErrorCaption = 126;

}  // namespace vx
