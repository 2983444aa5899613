// Archives whose entries, though not solid, depend on what the entries
// before them left in the decoder: copies that reach back into the window
// bytes of earlier entries, and PPMd blocks that go on with the model an
// earlier entry started. Written token by token with the tests' LZ stream
// writer (which models the window as one decoder sees it when it decodes
// every packed entry in order) and the packer's PPMd coder, between
// stored, encrypted and large entries that a decoder working ahead passes
// over. Our packer never writes such archives; other writers may.
//
// Used by the decode-ahead tests and for the archive reader's fuzz seeds.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "pack/archive_writer.h"
#include "pack/ppm_encoder.h"
#include "platform/crc32.h"
#include "tests/decode/lz_stream_writer.h"

namespace vx::testing {

// One entry as it goes into a test archive: the packed bytes (or the data
// of a stored entry) and the size and CRC its header carries.
struct TestEntry {
  std::string name;
  Bytes packed;
  uint64_t unpackedSize = 0;
  uint32_t crc = 0;
  bool stored = false;
  bool encrypted = false;  // with the archive's password
};

// The block ranges [header, end of data) of the file entries of an archive.
inline std::vector<std::pair<int64_t, int64_t>> EntryBlockRanges(const std::string& archive) {
  std::vector<std::pair<int64_t, int64_t>> out;
  ArchiveReader reader;
  if (!reader.OpenArchive(archive.c_str(), nullptr)) return out;
  while (reader.ReadNextBlock() != 0 && reader.currentType != kHeadEnd) {
    if (reader.currentType == kHeadFile) out.emplace_back(reader.blockOffset, reader.nextBlockOffset);
    reader.SkipToNextBlock();
  }
  return out;
}

inline Bytes ReadBytes(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) b.insert(b.end(), buffer, buffer + n);
  std::fclose(f);
  return b;
}

// Writes the entries in their order as one archive at `path`: the plain
// ones and the encrypted ones (password `password`) are written by the
// archive writer into two archives, whose entry blocks are then put
// together behind one main block. `scratch` names a folder for the two.
inline bool WriteTestArchive(const std::string& path, const std::vector<TestEntry>& entries, const char* password,
                             const std::string& scratch) {
  const std::string parts[2] = {scratch + "/plain.part", scratch + "/enc.part"};
  for (int encrypted = 0; encrypted < 2; ++encrypted) {
    WriterOptions options;
    if (encrypted) CopyString(options.password, password, kPasswordSize);
    ArchiveWriter writer;
    if (!writer.Open(parts[encrypted], options)) return false;
    for (const TestEntry& e : entries) {
      if (e.encrypted != bool(encrypted)) continue;
      EntryHeader h;
      SetEntryName(h, e.name.c_str());
      h.method = e.stored ? kMethodStored : kMethodBest;
      h.unpackVersion = 29;
      h.packedSize = e.packed.size();
      h.unpackedSize = e.unpackedSize;
      h.dataCrc = e.crc;
      MemorySource source(e.packed.data(), e.packed.size());
      if (!writer.AddEntry(h, &source)) return false;
    }
    if (!writer.Finish()) return false;
  }
  Bytes blocks[2];
  std::vector<std::pair<int64_t, int64_t>> ranges[2];
  for (int k = 0; k < 2; ++k) {
    blocks[k] = ReadBytes(parts[k]);
    ranges[k] = EntryBlockRanges(parts[k]);
  }
  Bytes out = MarkerVector();
  const Bytes main = EncodeMainHeader(0);
  out.insert(out.end(), main.begin(), main.end());
  size_t next[2] = {0, 0};
  for (const TestEntry& e : entries) {
    const int k = e.encrypted ? 1 : 0;
    if (next[k] >= ranges[k].size()) return false;
    const auto [from, to] = ranges[k][next[k]++];
    out.insert(out.end(), blocks[k].begin() + from, blocks[k].begin() + to);
  }
  const Bytes end = EncodeEndHeader(0);
  out.insert(out.end(), end.begin(), end.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

inline uint32_t CrcOf(const std::string& s) {
  return ~CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Replaces the last four bytes of `s` so that its CRC becomes `want`:
// the register before them is known, and working back from the register
// wanted gives the table entries each byte must select (the top bytes of
// the table's entries are all different).
inline void ForgeCrcEnd(std::string& s, uint32_t want) {
  uint32_t table[256];
  uint8_t byTop[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
    byTop[c >> 24] = uint8_t(i);
  }
  const size_t n = s.size() - 4;
  uint32_t reg = CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(s.data()), n);
  uint8_t index[4];
  uint32_t back = ~want;
  for (int k = 3; k >= 0; k--) {
    index[k] = byTop[back >> 24];
    back = (back ^ table[index[k]]) << 8;
  }
  for (int k = 0; k < 4; k++) {
    s[n + size_t(k)] = char(uint8_t(reg ^ index[k]));
    reg = (reg >> 8) ^ table[index[k]];
  }
}

// Text that compresses: words of a small vocabulary with numbers between.
inline std::string CrossWords(size_t size, uint32_t seed) {
  static const char* words[] = {"entry", "window", "block", "header", "volume", "folder", "decode", "table"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 8];
    s += rng() % 5 == 0 ? std::to_string(rng() % 1000) + "\n" : " ";
  }
  s.resize(size);
  return s;
}

// The entries, and what one thread extracts: the content of each name's
// last entry that decodes to its CRC.
struct CrossEntrySet {
  std::vector<TestEntry> entries;
  std::map<std::string, std::string> files;
};

// `unit` scales the sizes (1000 for the tests, a few for fuzz seeds);
// `large` puts an entry of more than the 4 MB window first.
inline CrossEntrySet MakeCrossEntrySet(size_t unit, bool large) {
  CrossEntrySet set;
  LzStreamWriter w;
  auto tables = [&w] {
    uint8_t lengths[kTableSetSize];
    for (uint32_t i = 0; i < kTableSetSize; i++) lengths[i] = i < kDistAt ? 9 : i < kLowAt ? 6 : 5;
    w.TableSet(lengths);
  };
  auto add = [&set](const std::string& name, Bytes packed, const std::string& content, bool encrypted,
                    uint32_t crc) {
    TestEntry e;
    e.name = name;
    e.packed = std::move(packed);
    e.unpackedSize = content.size();
    e.crc = crc;
    e.encrypted = encrypted;
    set.entries.push_back(std::move(e));
  };
  // An LZ entry of literals, and one of literals and copies from given
  // window positions: {literal text before it, position, length}.
  auto text = [&](const std::string& name, const std::string& content, bool encrypted) {
    w.NonSolidReset();
    tables();
    for (unsigned char c : content) w.Literal(c);
    w.EndOfEntry(false);
    std::vector<uint8_t> out;
    Bytes packed = w.TakeEntry(&out);
    add(name, std::move(packed), content, encrypted, CrcOf(content));
    set.files[name] = content;
  };
  struct Copy {
    std::string before;
    uint32_t from, length;
  };
  // The content as one decoder gets it; `crc` 0 gives it its own CRC.
  auto cross = [&](const std::string& name, const std::vector<Copy>& copies, bool encrypted,
                   uint32_t crc = 0) -> std::string {
    w.NonSolidReset();
    tables();
    uint32_t pos = 0;
    for (const Copy& c : copies) {
      for (unsigned char ch : c.before) w.Literal(ch);
      pos += uint32_t(c.before.size());
      w.Match(c.length, ((pos - c.from - 1) & kWindowMask) + 1);
      pos += c.length;
    }
    w.EndOfEntry(false);
    std::vector<uint8_t> out;
    Bytes packed = w.TakeEntry(&out);
    const std::string content(out.begin(), out.end());
    add(name, std::move(packed), content, encrypted, crc ? crc : CrcOf(content));
    if (!crc || crc == CrcOf(content)) set.files[name] = content;
    return content;
  };
  PpmEncoder ppm;
  auto ppmText = [&](const std::string& name, const std::string& content, bool restart, bool encrypted) {
    ppm.ResetEscapeByte();
    Bytes block;
    ppm.BeginBlock(block, restart, {6, 4});
    ppm.PutBytes(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    ppm.EndBlock(true);
    w.NonSolidReset();
    w.PpmBlock(block);
    w.PpmBytes(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    Bytes packed = w.TakeEntry();
    add(name, std::move(packed), content, encrypted, CrcOf(content));
    set.files[name] = content;
  };
  auto stored = [&](const std::string& name, const std::string& content) {
    TestEntry e;
    e.name = name;
    e.packed.assign(content.begin(), content.end());
    e.unpackedSize = content.size();
    e.crc = CrcOf(content);
    e.stored = true;
    set.entries.push_back(std::move(e));
    set.files[name] = content;
  };

  // The window as one decoder leaves it: after `large` all of it; then
  // a.txt over [0, 200u), e.txt (encrypted: only the driver decodes it)
  // over [0, 100u). A decoder that passed over e.txt and the large entry
  // holds a.txt's bytes over [0, 200u) and zeros behind.
  const uint32_t u = uint32_t(unit);
  if (large) text("big.txt", CrossWords(kWindowSize + 64 * u, 1), false);
  stored("s1.bin", CrossWords(3 * u, 9));
  const std::string a = CrossWords(200 * u, 2);
  text("a.txt", a, false);
  text("e.txt", CrossWords(100 * u, 3), true);
  // Copies from e.txt's, a.txt's and (with `large`) the large entry's bytes.
  std::vector<Copy> copies = {{"x1 ", 70 * u, 200}, {" and ", 150 * u, 200}};
  if (large) copies.push_back({" big ", 1000 * u, 200});
  cross("x1.txt", copies, false);
  // Its CRC is that of the bytes a decoder that passed over e.txt makes
  // (a.txt's where e.txt's are): on one thread the CRC fails.
  const uint32_t at = 80 * u;
  cross("bad.txt", {{"bad ", at, 180}}, false, CrcOf("bad " + a.substr(at, 180)));
  // A model started in one entry and gone on with in the next ones, the
  // last encrypted.
  ppmText("p.txt", CrossWords(30 * u, 4), true, false);
  ppmText("q.txt", CrossWords(30 * u, 5), false, false);
  stored("s2.bin", CrossWords(2 * u, 10));
  ppmText("qe.txt", CrossWords(20 * u, 6), false, true);
  // Two versions of one name; the second takes bytes of a.txt and e.txt.
  text("setup.sh", "#!/bin/sh\necho first\n", false);
  cross("setup.sh", {{"#!/bin/sh\necho ", 90 * u, 40}, {"\n# ", 120 * u, 40}}, false);
  // A plain entry, and one that copies from it: the driver decodes the
  // second (the worker's result depended on older bytes) with the window
  // the first left, wherever the first was decoded.
  const std::string r = CrossWords(50 * u, 7);
  text("r.txt", r, false);
  cross("t.txt", {{"t ", 10 * u, 150}, {"t ", 40 * u, 100}}, false);
  // A copy of distance 0 (a repeat of the initial recent distance) leaves
  // the bytes there as they were.
  w.NonSolidReset();
  tables();
  for (char c : std::string("z0 ")) w.Literal(uint8_t(c));
  w.Repeat(0, 10, 0);
  w.EndOfEntry(false);
  std::vector<uint8_t> out;
  Bytes packed = w.TakeEntry(&out);
  const std::string z(out.begin(), out.end());
  add("z.txt", std::move(packed), z, false, CrcOf(z));
  set.files["z.txt"] = z;
  text("last.txt", CrossWords(20 * u, 8), false);
  return set;
}

}  // namespace vx::testing
