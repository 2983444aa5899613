// Fuzz target of the archive reader and the extraction driver: the input is
// an archive file. It is checked, walked block by block (every header type,
// encrypted headers with the fixed password "fuzz"), its comment read, and
// then extracted in test mode, which runs every entry through the data pipe,
// the decryption and the decoders without writing anything. The reader and
// driver must stay inside their buffers and end on every input; a fatal
// error ends the input (FatalExit) instead of the process.
//
// The extraction state, with its 4 MB decoder window, serves every input;
// before each it is brought back to what a fresh one holds.
#include <cstdint>
#include <cstring>
#include <new>

#include "archive/comment.h"
#include "archive/extract.h"
#include "archive/reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/strings.h"

namespace {

constexpr char kPassword[] = "fuzz";

void Walk(const std::string& path) {
  vx::ExtractSettings settings;
  vx::CopyString(settings.password, kPassword, vx::kPasswordSize);
  vx::ArchiveReader reader(&settings);
  if (!reader.OpenArchive(path.c_str(), nullptr)) return;
  vx::GrowArray<uint8_t> comment;
  vx::FetchComment(reader, comment);
  for (int blocks = 0; blocks < 100000; ++blocks) {
    if (reader.ReadNextBlock() == 0) break;
    if (reader.currentType == vx::kHeadEnd) break;
    reader.SkipToNextBlock();
  }
}

void ExtractForTest(const std::string& path) {
  static vx::ExtractState* state = new vx::ExtractState();
  // Every input starts from a new decoder, as a run of the program would.
  state->decoder.~EntryDecoder();
  new (&state->decoder) vx::EntryDecoder(&state->pipe);
  state->password[0] = 0;
  state->extractedCount = 0;
  vx::ExtractSettings settings;
  vx::CopyString(settings.password, kPassword, vx::kPasswordSize);
  settings.archiveNames.AddName(path.c_str(), nullptr);
  settings.fileMasks.AddName("*", nullptr);
  settings.testOnly = true;
  vx::ExtractArchives(*state, settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::CrcInitTable();
  vx::InitDbcsTable();
  const std::string path = vx::fuzz::WriteInput("input.tuk", data, size);
  for (int run = 0; run < 2; ++run) {
    vx::fuzz::StartInput();
    try {
      if (run == 0) Walk(path);
      else ExtractForTest(path);
    } catch (const vx::fuzz::FatalExit&) {
    }
  }
  return 0;
}
