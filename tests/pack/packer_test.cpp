// The packer's choices, read back from the archives it writes: packed
// comments that the comment reader unpacks, stored entries that would not
// shrink, filter records and PPMd blocks where they pay, and the order of a
// solid stream. Entry data is decoded here with the LZ decoder, as the
// extraction pipe would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/comment.h"
#include "archive/reader.h"
#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "pack/packer.h"
#include "platform/errors.h"
#include "tests/support/memory_io.h"

namespace vx {

namespace {
// While set, RandomBytes gives the same sequence again from its start, so
// that two runs with a password draw the same salts.
bool repeatableRandom = false;
uint32_t randomState = 1;
}  // namespace

// This program's RandomBytes, in place of the system's (the linker then
// takes nothing of platform/posix/random.cpp): the system's own generator
// through std::random_device, or the repeatable sequence.
bool RandomBytes(void* dest, size_t size) {
  static std::random_device device;
  auto* out = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < size; i++) {
    randomState = randomState * 1103515245u + 12345u;
    out[i] = repeatableRandom ? uint8_t(randomState >> 16) : uint8_t(device());
  }
  return true;
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ListedEntry {
  std::string name;
  uint8_t method = 0;
  uint16_t flags = 0;
  bool folder = false;
  Bytes packed;
};

struct ReadBack {
  bool hasComment = false;
  std::string comment;
  uint8_t commentMethod = 0;
  uint64_t commentPacked = 0;
  std::vector<ListedEntry> entries;
};

ReadBack ReadArchive(const std::string& name, const char* password = nullptr) {
  ReadBack r;
  ExtractSettings settings;
  if (password) std::strcpy(settings.password, password);
  ArchiveReader reader(&settings);
  EXPECT_TRUE(reader.OpenArchive(name.c_str(), nullptr));
  GrowArray<uint8_t> text;
  r.hasComment = FetchComment(reader, text);
  if (r.hasComment) {
    r.comment.assign(reinterpret_cast<const char*>(text.Data()), text.Count());
    r.commentMethod = reader.serviceEntry.method;
    r.commentPacked = reader.serviceEntry.packedSize;
  }
  while (reader.ReadNextBlock() != 0 && reader.currentType != kHeadEnd) {
    if (reader.currentType == kHeadFile) {
      const FileEntry& e = reader.fileEntry;
      ListedEntry item;
      item.name = e.name;
      item.method = e.method;
      item.flags = e.flags;
      item.folder = e.IsDirectory();
      if (!password && e.packedSize > 0) {
        item.packed.resize(static_cast<size_t>(e.packedSize));
        reader.file.Seek(reader.nextBlockOffset - int64_t(e.packedSize), kFileBegin);
        EXPECT_EQ(reader.file.Read(item.packed.data(), int(item.packed.size())), int(item.packed.size()));
      }
      r.entries.push_back(std::move(item));
    }
    reader.SkipToNextBlock();
  }
  return r;
}

// Decodes one entry's packed data with `decoder` (which carries the state of
// a solid stream); returns the bytes and whether filter programs were sent.
Bytes DecodeEntry(LzDecoder& decoder, MemoryIo& io, const ListedEntry& e, size_t size) {
  io.SetInputView(e.packed.data(), e.packed.size());
  io.output.clear();
  decoder.outputLimit = int64_t(size);
  decoder.DecodeMethod(29, (e.flags & kFileSolid) != 0);
  return io.output;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char* const words[] = {"archive ", "stream ", "window ", "table ", "model ", "the ", "of ", "entry\n"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 8];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// A 16-bit stereo PCM wave: two slow tones with a little noise.
Bytes Wave(size_t frames) {
  std::mt19937 rng(3);
  Bytes data;
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < 2; c++) {
      const int v = int((i * (7 + c * 3)) % 4000) * 8 - 16000 + int(rng() % 16);
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(v >> 8));
    }
  auto u32 = [](Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(v >> (8 * k)));
  };
  auto u16 = [](Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  Bytes w = {'R', 'I', 'F', 'F'};
  u32(w, uint32_t(36 + data.size()));
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  u32(w, 16);
  u16(w, 1);
  u16(w, 2);
  u32(w, 22050);
  u32(w, 22050 * 4);
  u16(w, 4);
  u16(w, 16);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  u32(w, uint32_t(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("vx_packer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::current_path(root_);
    ResetReporter();
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(root_);
  }
  static void Write(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  static void Write(const fs::path& path, const std::string& text) { Write(path, Bytes(text.begin(), text.end())); }
  static bool Pack(const std::string& archive, const std::vector<std::string>& paths, const PackOptions& options) {
    std::string error;
    const bool ok = PackArchive(archive, paths, options, error, nullptr);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  void CheckLevelsNeverLarger(int part);

  fs::path root_, saved_;
};

// Cases that take minutes (ctest label long).
class PackerLong : public PackerTest {};

TEST_F(PackerTest, CommentIsPackedWhenSmallerAndReadBack) {
  const Bytes script = Text(6000, 1);
  const std::string scriptText(script.begin(), script.end());
  Write("script.txt", script);
  Write("setup.txt", std::string("Silent=1\n"));
  Write("src/a.txt", Text(1000, 2));
  // The module in front stands for a self-extractor: the comment is found
  // behind it as a module finds it in its own file.
  Write("module.bin", Noise(5000, 9));
  for (int level = 0; level <= 5; level++) {
    for (bool sfx : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (sfx ? " with a module" : ""));
      PackOptions options;
      options.level = level;
      options.scriptFile = "script.txt";
      if (sfx) options.moduleName = "module.bin";
      ASSERT_TRUE(Pack("c.tuk", {"src"}, options));
      const ReadBack r = ReadArchive("c.tuk");
      ASSERT_TRUE(r.hasComment);
      EXPECT_EQ(r.comment, scriptText);
      EXPECT_EQ(r.commentMethod, kMethodStored + level);
      if (level > 0) {
        EXPECT_LT(r.commentPacked, script.size() / 2);
      }
      fs::remove("c.tuk");
    }
  }
  // A comment too short to shrink stays as it is.
  PackOptions options;
  options.level = 5;
  options.scriptFile = "setup.txt";
  ASSERT_TRUE(Pack("s.tuk", {"src"}, options));
  const ReadBack r = ReadArchive("s.tuk");
  EXPECT_EQ(r.comment, "Silent=1\n");
  EXPECT_EQ(r.commentMethod, kMethodStored);
  EXPECT_EQ(r.commentPacked, 9u);
}

TEST_F(PackerTest, PackedCommentUnderEncryptedHeaders) {
  const Bytes script = Text(4000, 4);
  Write("script.txt", script);
  Write("src/a.txt", Text(1000, 5));
  PackOptions options;
  options.level = 3;
  options.scriptFile = "script.txt";
  std::strcpy(options.password, "secret");
  options.encryptHeaders = true;
  ASSERT_TRUE(Pack("e.tuk", {"src"}, options));
  const ReadBack r = ReadArchive("e.tuk", "secret");
  ASSERT_TRUE(r.hasComment);
  EXPECT_EQ(r.comment, std::string(script.begin(), script.end()));
  EXPECT_EQ(r.commentMethod, kMethodStored + 3);
  EXPECT_LT(r.commentPacked, script.size() / 2);
}

TEST_F(PackerTest, EntriesThatDoNotShrinkAreStored) {
  const Bytes noise = Noise(30000, 6), text = Text(30000, 7);
  Write("src/noise.bin", noise);
  Write("src/text.txt", text);
  PackOptions options;
  options.level = 3;
  ASSERT_TRUE(Pack("n.tuk", {"src"}, options));
  const ReadBack r = ReadArchive("n.tuk");
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].name, std::string("src\\noise.bin"));
  EXPECT_EQ(r.entries[0].method, kMethodStored);
  EXPECT_EQ(r.entries[0].packed, noise);
  EXPECT_EQ(r.entries[1].name, std::string("src\\text.txt"));
  EXPECT_EQ(r.entries[1].method, kMethodStored + 3);
  EXPECT_LT(r.entries[1].packed.size(), text.size() / 2);
}

// Which coder the packer chose for text and for audio, level by level and
// with the filters on and off; every entry decodes to its file.
TEST_F(PackerTest, FiltersAndPpmWhereTheyPay) {
  const Bytes wave = Wave(30000), text = Text(60000, 8);
  Write("src/sound.wav", wave);
  Write("src/notes.txt", text);
  struct Case {
    int level;
    bool filters;
    bool waveFiltered;  // filter programs in the wave entry
    bool textPpm;       // the text entry starts with a PPMd block
  } const cases[] = {
      {1, true, true, false}, {3, true, true, false}, {3, false, false, false},
      {4, true, true, true},  {5, true, true, true},  {5, false, false, true},
  };
  size_t filteredSize = 0, unfilteredSize = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.filters ? " with filters" : " without filters"));
    PackOptions options;
    options.level = c.level;
    options.filters = c.filters;
    ASSERT_TRUE(Pack("f.tuk", {"src"}, options));
    const ReadBack r = ReadArchive("f.tuk");
    ASSERT_EQ(r.entries.size(), 3u);
    const ListedEntry& textEntry = r.entries[0];
    const ListedEntry& waveEntry = r.entries[1];
    ASSERT_EQ(waveEntry.name, std::string("src\\sound.wav"));
    ASSERT_EQ(waveEntry.method, kMethodStored + c.level);
    ASSERT_EQ(textEntry.method, kMethodStored + c.level);
    MemoryIo io;
    auto decoder = std::make_unique<LzDecoder>(&io);
    EXPECT_TRUE(DecodeEntry(*decoder, io, waveEntry, wave.size()) == wave);
    EXPECT_EQ(!decoder->filters->programCache.empty(), c.waveFiltered);
    EXPECT_TRUE(DecodeEntry(*decoder, io, textEntry, text.size()) == text);
    EXPECT_EQ((textEntry.packed[0] & 0x80) != 0, c.textPpm);
    if (c.level == 3) (c.filters ? filteredSize : unfilteredSize) = waveEntry.packed.size();
    fs::remove("f.tuk");
  }
  EXPECT_LT(filteredSize, unfilteredSize * 9 / 10);
}

TEST_F(PackerTest, PpmOptionsAreCheckedAndUsed) {
  Write("src/notes.txt", Text(40000, 10));
  PackOptions options;
  options.level = 5;
  for (auto [order, memory] : {std::pair{1, 16}, {65, 16}, {6, 0}, {6, 257}}) {
    options.ppm = {order, memory};
    std::string error;
    EXPECT_FALSE(PackArchive("bad.tuk", {"src"}, options, error, nullptr)) << order << " " << memory;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists("bad.tuk"));
  }
  size_t sizes[2];
  int k = 0;
  for (int order : {2, 8}) {
    options.ppm = {order, 4};
    ASSERT_TRUE(Pack("o.tuk", {"src"}, options));
    const ReadBack r = ReadArchive("o.tuk");
    ASSERT_EQ(r.entries.size(), 2u);
    const Bytes& packed = r.entries[0].packed;
    // PPMd header: flags with the order code, then the memory byte (MB - 1).
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0] & 0xA0, 0xA0);
    EXPECT_EQ((packed[0] & 0x1F) + 1, order);
    EXPECT_EQ(packed[1], 3);
    sizes[k++] = packed.size();
    fs::remove("o.tuk");
  }
  EXPECT_NE(sizes[0], sizes[1]);
}

// A solid stream over files of mixed kinds: ordered by extension, then name,
// folders after all files; one decoder reads every entry in turn, the coder
// changing between LZ with filters, PPMd and plain LZ.
TEST_F(PackerTest, SolidStreamOrderAndRoundTrip) {
  std::vector<std::pair<std::string, Bytes>> files = {
      {"src/b/Zeta.TXT", Text(20000, 11)}, {"src/a/sound.wav", Wave(20000)}, {"src/a/data.bin", Noise(3000, 12)},
      {"src/notes.txt", Text(30000, 13)},  {"src/b/alpha.wav", Wave(5000)}, {"src/b/noext", Text(5000, 14)},
      {"src/.hidden", Text(2000, 15)},
  };
  for (const auto& [name, data] : files) Write(name, data);
  const std::vector<std::string> expectedOrder = {
      "src\\.hidden", "src\\b\\noext", "src\\a\\data.bin", "src\\b\\Zeta.TXT", "src\\notes.txt",
      "src\\a\\sound.wav", "src\\b\\alpha.wav", "src\\a", "src\\b", "src",
  };
  for (int level : {2, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    PackOptions options;
    options.level = level;
    options.solid = true;
    ASSERT_TRUE(Pack("s.tuk", {"src"}, options));
    const ReadBack r = ReadArchive("s.tuk");
    std::vector<std::string> order;
    for (const ListedEntry& e : r.entries) order.push_back(e.name);
    EXPECT_EQ(order, expectedOrder);
    MemoryIo io;
    auto decoder = std::make_unique<LzDecoder>(&io);
    bool first = true;
    for (const ListedEntry& e : r.entries) {
      if (e.folder) continue;
      EXPECT_EQ((e.flags & kFileSolid) != 0, !first) << e.name;
      first = false;
      std::string path = e.name;
      for (char& c : path)
        if (c == '\\') c = '/';
      const Bytes* want = nullptr;
      for (const auto& [name, data] : files)
        if (name == path) want = &data;
      ASSERT_NE(want, nullptr) << e.name;
      EXPECT_TRUE(DecodeEntry(*decoder, io, e, want->size()) == *want) << e.name;
    }
    fs::remove("s.tuk");
  }
}

// A varied set of small files, each as a user would pack it: prose, numbers,
// CSV, a log, source, an executable, a bitmap, audio and data that does not
// compress.
// `part`: 1 for the full sizes, 4 for a quarter of each (the default run).
std::vector<std::pair<std::string, Bytes>> VariedFiles(int part) {
  std::vector<std::pair<std::string, Bytes>> files;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  std::mt19937 rng(21);
  {
    static const char* const words[] = {"a",     "user",   "picks", "the",    "level",  "smaller", "file",
                                        "when",  "of",     "it",    "is",     "packed", "with",    "archive",
                                        "every", "window", "older", "should", "never",  "be",      "worse"};
    std::string s;
    while (s.size() < size_t(120000 / part)) {
      const int n = 4 + int(rng() % 12);
      for (int i = 0; i < n; i++) s += std::string(i ? " " : "") + words[rng() % 21];
      s += rng() % 5 ? ". " : ".\n\n";
    }
    files.push_back({"prose.txt", text(s)});
  }
  {
    std::string s;
    for (int i = 1; i <= 24000 / part; i++) s += std::to_string(i) + "\n";
    files.push_back({"numbers.txt", text(s)});
  }
  {
    std::string s = "id,name,price,quantity,date\n";
    static const char* const names[] = {"bolt", "nut", "washer", "screw", "hinge", "bracket"};
    for (int i = 0; i < 3000 / part; i++)
      s += std::to_string(1000 + i) + "," + names[rng() % 6] + "," + std::to_string(rng() % 500) + "." +
           std::to_string(10 + rng() % 90) + "," + std::to_string(rng() % 40) + ",2026-" +
           std::to_string(1 + rng() % 12) + "-" + std::to_string(1 + rng() % 28) + "\n";
    files.push_back({"table.csv", text(s)});
  }
  {
    std::string s;
    static const char* const events[] = {"Accepted publickey for deploy", "Connection closed by 10.0.0.",
                                         "session opened for user root", "Disconnected from 192.168.1."};
    for (int i = 0; i < 2500 / part; i++)
      s += "Dec 13 10:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + " host sshd[" +
           std::to_string(2000 + rng() % 900) + "]: " + events[rng() % 4] + std::to_string(rng() % 256) + "\n";
    files.push_back({"auth.log", text(s)});
  }
  {
    Bytes src;
    for (const char* name : {"/pack/lz_encoder.cpp", "/decode/lz_decoder.cpp"}) {
      std::ifstream f(std::string(VX_SOURCE_DIR) + name, std::ios::binary);
      src.insert(src.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    src.resize(src.size() / size_t(part));
    files.push_back({"source.cpp", src});
  }
  {
    // Machine code: this test program's own.
    std::ifstream f("/proc/self/exe", std::ios::binary);
    Bytes exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t end = 100000 + 200000 / size_t(part);
    if (exe.size() > end) files.push_back({"program", Bytes(exe.begin() + 100000, exe.begin() + ptrdiff_t(end))});
  }
  {
    const uint32_t w = 160, h = 120 / uint32_t(part), pixels = w * h * 3;
    Bytes bmp(54 + pixels);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; k++) bmp[at + k] = uint8_t(v >> (8 * k));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, uint32_t(bmp.size())), put32(10, 54), put32(14, 40), put32(18, w), put32(22, h);
    bmp[26] = 1, bmp[28] = 24;
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++)
        for (uint32_t c = 0; c < 3; c++)
          bmp[54 + (y * w + x) * 3 + c] = uint8_t(x * (c + 1) + y * 2 + ((x / 16 + y / 16) & 1) * 40 + rng() % 6);
    files.push_back({"picture.bmp", bmp});
  }
  files.push_back({"sound.wav", Wave(30000 / size_t(part))});
  files.push_back({"packed.bin", Noise(60000 / size_t(part), 22)});
  return files;
}

// A user picks a higher level for a smaller file: no level may come out
// larger than a lower one, file by file, and every entry decodes exactly.
// Entries coded by several threads give the archive of one thread, byte
// for byte, whatever kind of tree and archive: every file is compared,
// volumes included. The trees hold more files than there are threads, of
// sizes that finish out of order.
TEST_F(PackerTest, ThreadsGiveTheBytesOfOneThread) {
  Bytes program;
  for (int i = 0; i < 3000; i++) {  // calls with near targets, as code has
    const Bytes call = {0xE8, uint8_t(i * 7), uint8_t(i >> 3), 0, 0, 0x48, 0x89, uint8_t(i % 5), 0x90};
    program.insert(program.end(), call.begin(), call.end());
  }
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"t/big.txt", Text(80000, 31)}, {"t/a.txt", Text(300, 32)},    {"t/noise.bin", Noise(20000, 33)},
      {"t/s/b.txt", Text(9000, 34)},   {"t/s/c.txt", Text(40, 35)},   {"t/s/d.txt", Text(25000, 36)},
      {"t/sound.wav", Wave(12000)},    {"t/prog.exe", program},       {"t/s/e/f.txt", Text(60000, 37)},
      {"t/s/e/g.txt", Text(5000, 38)}, {"t/empty.txt", Bytes()},      {"t/z.txt", Text(1000, 39)},
  };
  for (const auto& [name, data] : files) Write(name, data);
  struct Case {
    const char* name;
    int level;
    bool solid;
    const char* password;
    bool encryptHeaders;
    bool filters;
    uint64_t volumeSize;
  } const cases[] = {
      {"plain -3", 3, false, nullptr, false, true, 0},
      {"-1", 1, false, nullptr, false, true, 0},
      {"solid -3", 3, true, nullptr, false, true, 0},
      {"encrypted -3", 3, false, "secret", false, true, 0},
      {"encrypted headers -2", 2, false, "secret", true, true, 0},
      {"no filters -3", 3, false, nullptr, false, false, 0},
      {"PPMd -5", 5, false, nullptr, false, true, 0},
      {"PPMd -4, solid", 4, true, nullptr, false, true, 0},
      {"volumes -3", 3, false, nullptr, false, true, 40000},
  };
  auto pack = [&](const Case& c, int threads, const std::string& folder, std::vector<std::string>& volumes) {
    PackOptions options;
    options.level = c.level;
    options.solid = c.solid;
    options.filters = c.filters;
    options.volumeSize = c.volumeSize;
    options.threads = threads;
    options.latestTime = 315532800;
    if (c.password) std::strcpy(options.password, c.password);
    options.encryptHeaders = c.encryptHeaders;
    fs::create_directories(folder);
    randomState = 1;
    std::string error;
    EXPECT_TRUE(PackArchive(folder + "/x.tuk", {"t"}, options, error, &volumes)) << error;
  };
  repeatableRandom = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> one, many;
    pack(c, 1, "one", one);
    pack(c, 3, "many", many);
    ASSERT_EQ(one.size(), many.size());
    EXPECT_EQ(one.size() > 1, c.volumeSize != 0);
    for (size_t v = 0; v < one.size(); v++) {
      std::ifstream a(one[v], std::ios::binary), b(many[v], std::ios::binary);
      const Bytes x{std::istreambuf_iterator<char>(a), {}}, y{std::istreambuf_iterator<char>(b), {}};
      EXPECT_FALSE(x.empty());
      EXPECT_TRUE(x == y) << one[v] << " and " << many[v] << ": " << x.size() << " and " << y.size() << " bytes";
    }
    fs::remove_all("one");
    fs::remove_all("many");
  }
  repeatableRandom = false;
}

// No level gives a larger archive than a level below it, for data of many
// kinds (a list of numbers is where a cheap parse wins); every entry
// decodes to its file. The full sizes: PackerLong.
void PackerTest::CheckLevelsNeverLarger(int part) {
  const auto files = VariedFiles(part);
  for (const auto& [name, data] : files) Write("set/" + name, data);
  auto sizeAt = [&](const std::string& path, int level) {
    PackOptions options;
    options.level = level;
    EXPECT_TRUE(Pack("o.tuk", {path}, options));
    const ReadBack r = ReadArchive("o.tuk");
    MemoryIo io;
    auto decoder = std::make_unique<LzDecoder>(&io);
    for (const ListedEntry& e : r.entries) {
      const std::string name = e.name.substr(e.name.find('\\') + 1);
      for (const auto& [file, data] : files) {
        if (file == name && e.method != kMethodStored) {
          EXPECT_TRUE(DecodeEntry(*decoder, io, e, data.size()) == data) << name << " at -" << level;
        }
      }
    }
    const uintmax_t size = fs::file_size("o.tuk");
    fs::remove("o.tuk");
    return size;
  };
  for (const auto& [name, data] : files) {
    uintmax_t smallest = ~uintmax_t(0);
    std::string sizes;
    for (int level = 1; level <= 5; level++) {
      const uintmax_t size = sizeAt("set/" + name, level);
      sizes += " " + std::to_string(size);
      EXPECT_LE(size, smallest) << name << " at -" << level << ":" << sizes;
      smallest = std::min(smallest, size);
    }
  }
}

TEST_F(PackerTest, HigherLevelsAreNeverLarger) { CheckLevelsNeverLarger(4); }

TEST_F(PackerLong, HigherLevelsAreNeverLarger) { CheckLevelsNeverLarger(1); }

}  // namespace
}  // namespace vx
