/*
 * Builds test archives in memory and runs extractions inside a throwaway folder. ArchiveBytes
 * starts with optional filler bytes, then the marker and an encoded main block; each AppendEntry
 * adds an encoded header followed by the raw data, so entries land in call order, and WriteTo
 * dumps the buffer unchanged. ScratchTest resets the hooks and the reporter, makes a uniquely
 * named folder the current folder, and on teardown restores the previous folder before deleting
 * its own. Extract resets the reporter again, so the exit code it returns reflects only that one
 * run.
 */
#include "tests/archive/archive_fixture.h"

#include <fstream>
#include <memory>
#include <random>
#include <cctype>

#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx::testing {

// With leading = 5000 the buffer begins with 5000 'M' bytes, so the reader must search past them
// to find the marker.
ArchiveBytes::ArchiveBytes(uint16_t mainFlags, size_t leading) {
  bytes.assign(leading, 'M');
  Append(MarkerVector());
  Append(EncodeMainHeader(mainFlags));
}

EntryHeader ArchiveBytes::StoredFile(const std::string& name, const std::string& data) {
  EntryHeader h;
  h.hostSystem = kHostWin32;
  h.attributes = kAttrArchive;
  // Packed and unpacked sizes match because the data is stored as is, and the checksum covers
  // exactly those bytes.
  h.packedSize = h.unpackedSize = data.size();
  h.dataCrc = Crc32(data.data(), data.size());
  // A fixed value in the DOS date-time bit layout, so every stored entry carries the same
  // timestamp.
  h.dosModTime = (44u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 10u;
  h.nameField.assign(name.begin(), name.end());
  return h;
}

void ArchiveBytes::AppendEntry(const EntryHeader& h, const std::string& data) {
  Append(EncodeEntryHeader(h));
  bytes.insert(bytes.end(), data.begin(), data.end());
}

void ArchiveBytes::WriteTo(const fs::path& path) const {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The same seed always yields the same bytes because mt19937 is deterministic; only the low byte
// of each 32-bit draw is kept.
std::string Pattern(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

void ScratchTest::SetUp() {
  vx::test::ResetHooks();
  ResetReporter();
  saved = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("vx_archive_") + info->test_suite_name() + "_" + info->name();
  // Any character other than a letter, digit or underscore becomes '_', so a parameterized name
  // like "Suite/0" becomes "Suite_0" and is usable as a folder name.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  // Tests write archives next to their folder ("../x.tuk"), so every test
  // gets a private parent too; the random part keeps concurrent runs of the
  // same test (ctest -j, several builds) apart.
  base = fs::temp_directory_path() / (name + "_" + std::to_string(std::random_device{}()));
  root = base / "work";
  std::error_code ec;
  // Clears anything left at that path, with errors ignored through ec, before the folder is
  // created fresh.
  fs::remove_all(base, ec);
  fs::create_directories(root);
  // From here on the tests can use relative paths such as "c.tuk".
  fs::current_path(root);
}

void ScratchTest::TearDown() {
  // The old folder is restored first, so base is not the current folder when it is removed.
  fs::current_path(saved);
  std::error_code ec;
  // Gives the owner full rights on root again in case a test removed them, so remove_all can enter
  // it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(base, ec);
}

int ScratchTest::Extract(const fs::path& archive, std::vector<std::string> masks, bool testOnly,
                         const char* password) {
  ResetReporter();
  ExtractSettings settings;
  const std::string name = archive.string();
  settings.archiveNames.AddName(name.c_str(), nullptr);
  for (const std::string& m : masks) settings.fileMasks.AddName(m.c_str(), nullptr);
  settings.testOnly = testOnly;
  if (password) CopyString(settings.password, password, kPasswordSize);
  auto state = std::make_unique<ExtractState>();
  ExtractArchives(*state, settings);
  // Copied out before state is freed when the function returns.
  extractedCount = state->extractedCount;
  return Reporter().exitCode;
}

// Needs an exact match of a whole logged line, not a substring.
bool ScratchTest::Logged(const std::string& text) const {
  for (const auto& l : vx::test::Hooks().lines)
    if (l.text == text) return true;
  return false;
}

}  // namespace vx::testing
