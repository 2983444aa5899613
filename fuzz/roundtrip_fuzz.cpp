// Fuzz target of the packer and the extractor together: the input describes
// a small file tree and the options to pack it with. The tree is written to
// the scratch folder, packed twice (the two archives must be the same byte
// for byte: the packer is deterministic), extracted into an empty folder,
// and the result compared with the tree: every file with its contents and
// every folder, nothing more, and exit code 0.
//
// Input: one byte of options (bits 0-2 level modulo 6, bit 3 solid, bit 4
// no filters, bit 5 volumes of 4 KB and more with the size from the next
// byte), then entries: a byte whose bits 0-1 say file at the top, folder
// (which later entries of kind 2 go into), file in that folder, or file at
// the top again, and bits 2-5 the name length - 1; the name (bytes mapped to
// letters, digits, '.', '_' and '-'); two bytes of size; and the data, the
// bytes that are there repeated up to the size.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "fuzz/fuzz_support.h"
#include "pack/packer.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace {

namespace fs = std::filesystem;

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789._-";
constexpr size_t kMaxEntries = 48;
constexpr size_t kMaxTotal = 1 << 20;

// Relative path -> contents; folders end with '/' and hold no contents.
using Tree = std::map<std::string, std::string>;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Take(size_t n) {
    const size_t k = n < size_ - at_ ? n : size_ - at_;
    std::string s(reinterpret_cast<const char*>(data_ + at_), k);
    at_ += k;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

Tree Describe(Input& in) {
  Tree tree;
  std::string folder;
  size_t total = 0;
  while (!in.Empty() && tree.size() < kMaxEntries) {
    const uint8_t head = in.Byte();
    const int kind = head & 3;
    std::string name;
    for (int i = 0, n = ((head >> 2) & 15) + 1; i < n; ++i) name += kNameChars[in.Byte() % (sizeof kNameChars - 1)];
    if (name == "." || name == "..") continue;
    if (kind == 1) {
      const std::string path = name + "/";
      if (tree.count(name) || tree.count(path)) continue;
      tree[path] = "";
      folder = path;
      continue;
    }
    const size_t size = size_t(in.Byte()) | size_t(in.Byte()) << 8;
    const std::string bytes = in.Take(size);
    std::string data;
    data.reserve(size);
    while (data.size() < size) data += bytes.empty() ? std::string(size, '\0') : bytes;
    data.resize(size);
    const std::string path = (kind == 2 ? folder : std::string()) + name;
    if (tree.count(path) || tree.count(path + "/") || total + size > kMaxTotal) continue;
    total += size;
    tree[path] = data;
  }
  return tree;
}

void Write(const fs::path& base, const Tree& tree) {
  fs::create_directories(base);
  for (const auto& [path, data] : tree) {
    if (path.back() == '/') {
      fs::create_directories(base / path);
      continue;
    }
    fs::create_directories((base / path).parent_path());
    std::ofstream(base / path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
  }
}

Tree Read(const fs::path& base) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const std::string rel = fs::relative(e.path(), base).generic_string();
    if (e.is_directory()) {
      tree[rel + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      tree[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

std::vector<std::string> Pack(const std::string& archive, const vx::PackOptions& options) {
  std::string error;
  std::vector<std::string> volumes;
  if (!vx::PackArchive(archive, {vx::fuzz::Scratch() + "src/"}, options, error, &volumes)) std::abort();
  return volumes;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::CrcInitTable();
  vx::InitDbcsTable();
  const std::string& scratch = vx::fuzz::Scratch();
  vx::fuzz::KeepCurrentFolder keep;
  vx::fuzz::ClearScratch();
  Input in(data, size);
  const uint8_t flags = in.Byte();
  vx::PackOptions options;
  options.level = (flags & 7) % 6;
  options.solid = (flags & 0x08) != 0;
  options.filters = (flags & 0x10) == 0;
  if (flags & 0x20) options.volumeSize = 4096 + uint64_t(in.Byte()) * 512;
  options.ppm.memoryMb = 1;  // small trees: a large model only costs time
  const Tree tree = Describe(in);
  Write(scratch + "src", tree);

  vx::fuzz::StartInput();
  const std::vector<std::string> first = Pack(scratch + "a.tuk", options);
  const std::vector<std::string> second = Pack(scratch + "b.tuk", options);
  if (first.size() != second.size()) std::abort();
  for (size_t i = 0; i < first.size(); ++i)
    if (Bytes(first[i]) != Bytes(second[i])) std::abort();

  fs::create_directories(scratch + "out");
  vx::SetCurrentFolder((scratch + "out").c_str());
  try {
    vx::ExtractSettings settings;
    settings.archiveNames.AddName(first[0].c_str(), nullptr);
    settings.fileMasks.AddName("*", nullptr);
    vx::ExtractState* state = new vx::ExtractState();
    vx::ExtractArchives(*state, settings);
    delete state;
  } catch (const vx::fuzz::FatalExit&) {
    std::abort();
  }
  vx::SetCurrentFolder(scratch.c_str());
  const int expected = tree.empty() ? vx::kExitWarning : vx::kExitSuccess;
  if (vx::Reporter().exitCode != expected) std::abort();
  if (Read(scratch + "out") != tree) std::abort();
  return 0;
}
