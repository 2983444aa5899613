// Writes seeds of the archive reader's fuzz target: small archives whose
// entries are not solid but use what earlier entries left in the decoder
// (copies into earlier entries' window bytes, a PPMd model gone on with
// across entries), between stored and encrypted entries (password "fuzz",
// as the target uses). The seeds are named by their size scale; the corpus
// keeps them under their SHA-1.
// Usage: make_cross_entry_corpus <folder>
#include <cstdio>
#include <string>

#include "tests/archive/cross_entry_archive.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cross_entry_corpus <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  vx::CrcInitTable();
  for (size_t unit : {4, 10, 40}) {
    const vx::testing::CrossEntrySet set = vx::testing::MakeCrossEntrySet(unit, false);
    const std::string name = dir + "/cross_entry_" + std::to_string(unit) + ".tuk";
    if (!vx::testing::WriteTestArchive(name, set.entries, "fuzz", dir)) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  std::remove((dir + "/plain.part").c_str());
  std::remove((dir + "/enc.part").c_str());
  return 0;
}
