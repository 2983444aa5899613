// Fuzz target of the LZ decoder: the input is a packed stream, decoded as a
// fresh entry and then once more as the solid continuation of that entry,
// so that damaged state carried between entries is exercised too. The
// decoder must end by itself, stay inside its buffers and never write more
// than the limit it was given — unless the stream carries filter records,
// whose results are written uncapped by design.
//
// One decoder serves all inputs: a fresh one per input would cost a 4 MB
// allocation and its page faults each time (a few dozen inputs a second
// under the address sanitizer). Before every input it is brought back to
// what a new decoder holds: a zeroed window, no PPMd model memory, no
// filters, a zeroed filter memory, and the non-solid reset of the first
// pass. For the same reason
// a stream that starts a PPMd model asking for more than a few MB is
// skipped: clearing 256 MB per input would be nearly all the work.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/filter_machine.h"
#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "tests/support/memory_io.h"

// A PPMd block header at the start of the stream: flags with 0x80 (PPMd)
// and 0x20 (new model), then the memory byte (MB - 1).
constexpr uint8_t kMaxFuzzPpmMemoryByte = 7;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2 && (data[0] & 0xA0) == 0xA0 && data[1] > kMaxFuzzPpmMemoryByte) return 0;
  vx::MemoryIo io;
  static vx::LzDecoder* shared = new vx::LzDecoder(nullptr);
  vx::LzDecoder& decoder = *shared;
  decoder.io = &io;
  std::memset(decoder.window, 0, vx::kWindowSize);
  decoder.ppm.FreePpmMemory();
  decoder.filters->ResetFilters();
  if (decoder.filters->machine.memory) std::memset(decoder.filters->machine.memory, 0, vx::kVmMemorySize + 4);
  // The limit varies with the input so that both cut and complete outputs occur.
  const int64_t limit = size > 0 ? int64_t(data[size - 1]) << 12 : 0;
  for (int pass = 0; pass < 2; pass++) {
    io.SetInputView(data, size);
    io.output.clear();
    decoder.outputLimit = limit;
    decoder.DecodeMethod(29, pass == 1);
    const bool filtered = !decoder.filters->programCache.empty();
    if (int64_t(io.output.size()) > limit && !filtered) std::abort();
  }
  return 0;
}
