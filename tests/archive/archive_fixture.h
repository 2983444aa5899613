// Helpers of the archive tests: archives assembled block by block in memory
// with the writer's encoders, a scratch folder that becomes the current
// folder, and small file utilities.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "pack/archive_writer.h"
#include "platform/crc32.h"
#include "platform/filesys.h"
#include "tests/support/test_hooks.h"

namespace vx::testing {

namespace fs = std::filesystem;

// An archive as bytes: marker, main block, then whatever the test appends.
class ArchiveBytes {
 public:
  explicit ArchiveBytes(uint16_t mainFlags = 0, size_t leading = 0);
  // A stored file entry with its data; the header is returned for changes
  // through the raw mode before it is appended with AppendEntry.
  static EntryHeader StoredFile(const std::string& name, const std::string& data);
  void AppendEntry(const EntryHeader& h, const std::string& data);
  void AddFile(const std::string& name, const std::string& data) {
    AppendEntry(StoredFile(name, data), data);
  }
  void AddEnd(uint16_t flags = 0) { Append(EncodeEndHeader(flags)); }
  void Append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void WriteTo(const fs::path& path) const;

  Bytes bytes;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& data);
// Deterministic pseudo-random bytes.
std::string Pattern(size_t size, uint32_t seed);

// A fresh folder under the system's temporary folder that is the current
// folder while the fixture lives; hooks and the error reporter start clean.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Extracts `archive` with mask "*" (or the masks given) into the current
  // folder; returns the exit code left in the error reporter.
  int Extract(const fs::path& archive, std::vector<std::string> masks = {"*"},
              bool testOnly = false, const char* password = nullptr);
  std::vector<std::string> ErrorLines() const { return vx::test::Hooks().ErrorTexts(); }
  bool Logged(const std::string& text) const;

  fs::path base;   // private parent of the scratch folder
  fs::path root;   // the scratch folder
  fs::path saved;  // the current folder before
  int extractedCount = 0;
};

}  // namespace vx::testing
