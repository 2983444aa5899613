// The packer behind `tuk a`: walks the given paths (following symbolic
// links), orders the entries, and writes them through the archive writer,
// compressed when a level above 0 is asked for and the data shrinks,
// stored otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base.h"

namespace vx {

struct PackOptions {
  int level = 0;             // 0 stored, 1..5 compressed
  uint64_t volumeSize = 0;   // 0: one file
  bool solid = false;
  std::string scriptFile;    // its text becomes the archive comment
  std::string moduleName;    // a self-extractor module put in front
  // A message table (key="text" records) stored between the module and the
  // archive, behind the marker line the module looks for.
  std::string messagesFile;
  // Encryption of the entries' data (and with encryptHeaders of every block
  // after the main block). The caller wipes the password afterwards.
  char password[kPasswordSize] = {};
  bool encryptHeaders = false;
  int cryptVersion = 36;     // 29 only for tests of the older key derivation
  // Called for every entry added (its name in the archive).
  void (*onEntry)(const char* name, void* context) = nullptr;
  void* context = nullptr;
};

// The message-table block: its marker line followed by `text`. False when
// the text cannot be one (too long for the module to read, or holding a NUL).
bool MakeMessageBlock(const std::string& text, std::vector<uint8_t>& block, std::string& error);

// Whether this build can compress (levels 1..5).
bool PackerCanCompress();

// Creates the archive. False with a message in `error` on failure; on
// success `volumes` lists the files written.
bool PackArchive(const std::string& archiveName, const std::vector<std::string>& paths,
                 const PackOptions& options, std::string& error, std::vector<std::string>* volumes);

}  // namespace vx
