// The layout of a file that holds an archive, and of a self-extractor above all:
//
//   offset 0        the module: a program image (absent in a plain archive)
//   module size     the message block, optional: the marker line
//                   "***messages***", CR LF, then key="text" lines; a module
//                   reads at most kMessageBlockLimit bytes of it
//   archive offset  the archive marker "Tuk!" 1A 07 00, then the blocks
//
// Readers find the archive by its marker: at offset 0 (a plain archive) or
// starting anywhere from kMarkerSearchStart up to kLargestArchiveOffset, the
// last offset from which a marker still ends inside the kMarkerSearchSize
// bytes that are read after offset 7. Everything in front of the archive —
// module, message block, and the resources the writer may add to a module —
// must therefore fit below kLargestArchiveOffset; kLargestModule is what
// remains for the module when the message block has its largest size.
//
// A module must hold neither marker as one run of bytes, or it would find its
// own image instead of what follows it. Both exist in programs only masked
// (HiddenBytes) and are compared or written through a mask read from a
// volatile, which the optimiser cannot fold back into the plain bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base.h"

namespace vx {

class DiskFile;

namespace image {

constexpr int kArchiveMarkerSize = 7;
constexpr int64_t kMarkerSearchStart = 7;
constexpr int64_t kMarkerSearchSize = 0x80000 - 16;
constexpr int64_t kLargestArchiveOffset = kMarkerSearchStart + kMarkerSearchSize - kArchiveMarkerSize;
// What the writer puts between module and archive at most, marker line included.
constexpr size_t kMessageBlockLimit = 65536;
constexpr int64_t kLargestModule = kLargestArchiveOffset - int64_t(kMessageBlockLimit);
// The budget of our own modules (a test checks every built one against it).
static_assert(kLargestArchiveOffset == 524272);
static_assert(kLargestModule >= 400 * 1024, "a module of the 400 KB budget must leave room for messages");

// Bytes kept masked in the image; kMask is the mask they are stored under.
template <size_t N>
struct HiddenBytes {
  static constexpr uint8_t kMask = 0xA5;
  uint8_t masked[N];
  static constexpr size_t size() { return N; }
};

// The first M bytes of text (its terminating zero counts), masked.
template <size_t M, size_t N>
constexpr HiddenBytes<M> Hide(const char (&text)[N]) {
  static_assert(M <= N);
  HiddenBytes<M> out{};
  for (size_t i = 0; i < M; ++i) out.masked[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ 0xA5);
  return out;
}

// The mask, read at run time.
inline volatile uint8_t hiddenMask = 0xA5;

template <size_t N>
bool Matches(const uint8_t* p, const HiddenBytes<N>& hidden) {
  const uint8_t mask = hiddenMask;
  for (size_t i = 0; i < N; ++i)
    if (static_cast<uint8_t>(p[i] ^ mask) != hidden.masked[i]) return false;
  return true;
}

template <size_t N>
void Reveal(const HiddenBytes<N>& hidden, uint8_t* out) {
  const uint8_t mask = hiddenMask;
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(hidden.masked[i] ^ mask);
}

// "Tuk!" 1A 07 00.
inline constexpr HiddenBytes<kArchiveMarkerSize> kArchiveMarker = Hide<kArchiveMarkerSize>("Tuk!\x1A\x07");
static_assert(kArchiveMarker.masked[6] == 0xA5);  // the terminating zero, masked
// The marker line of the message block, and the part of it a module looks
// for ("**" and the first eleven bytes of "*messages***").
inline constexpr HiddenBytes<14> kMessageMarkerLine = Hide<14>("***messages***");
inline constexpr HiddenBytes<13> kMessageMarker = Hide<13>("***messages**");

inline bool IsArchiveMarker(const uint8_t* p) { return Matches(p, kArchiveMarker); }

// Where the archive and the message block of an image lie; -1 for absent.
struct ImageLayout {
  int64_t archiveOffset = -1;
  int64_t messageOffset = -1;  // only when it comes before the archive
};

// The bytes LocateInImage reads at most: every offset where it looks for the
// archive marker, with the whole marker.
constexpr size_t kSearchWindow = size_t(kLargestArchiveOffset) + kArchiveMarkerSize;

// Reads the start of an opened file into window (kSearchWindow bytes) and
// finds the archive marker and a message block in front of it. A file that
// starts with the marker is a plain archive: only the marker is read. False
// when nothing could be read; the file position is then undefined.
bool LocateInImage(DiskFile& file, uint8_t* window, ImageLayout& layout);

}  // namespace image
}  // namespace vx
