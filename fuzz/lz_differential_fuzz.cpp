// Differential fuzz target: the same bytes go to the LZ decoder and to the
// plain reference decoder (tests/decode/reference_lz_decoder.h), once as a
// fresh entry and once more as the solid continuation of that entry. Both
// must write the same output and stop in the same state at the same point
// of the stream; any difference aborts. The fast decoder reads its input in
// pieces of a size the input chooses, so that its refills fall elsewhere
// than the reference's.
//
// The decoders are kept from input to input and brought back to what new
// ones hold (zeroed windows, no PPMd model memory, no filters, zeroed filter
// memory), as in the LZ decoder's own target; a stream that starts a PPMd
// model asking for more than a few MB is skipped for the same reason.
// Input: packed stream, then a byte choosing the read size of the fast
// decoder, then a byte setting the output limit (byte << 12).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decode/filter_machine.h"
#include "decode/filter_records.h"
#include "decode/lz_decoder.h"
#include "tests/decode/reference_lz_decoder.h"
#include "tests/support/memory_io.h"

namespace {

constexpr uint8_t kMaxFuzzPpmMemoryByte = 7;

void ResetDecoder(vx::LzDecoder& d, vx::DecoderIo* io) {
  d.io = io;
  std::memset(d.window, 0, vx::kWindowSize);
  d.ppm.FreePpmMemory();
  d.filters->ResetFilters();
  if (d.filters->machine.memory) std::memset(d.filters->machine.memory, 0, vx::kVmMemorySize + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if ((data[0] & 0xA0) == 0xA0 && size >= 4 && data[1] > kMaxFuzzPpmMemoryByte) return 0;
  const std::vector<uint8_t> packed(data, data + size - 2);
  const uint8_t readSize = data[size - 2];
  const int64_t limit = int64_t(data[size - 1]) << 12;

  static vx::MemoryIo* fastIo = new vx::MemoryIo();
  static vx::MemoryIo* refIo = new vx::MemoryIo();
  static vx::LzDecoder* fast = new vx::LzDecoder(nullptr);
  static vx::ReferenceLzDecoder* ref = new vx::ReferenceLzDecoder(nullptr);
  *fastIo = vx::MemoryIo({}, readSize & 0x80 ? 16 * (1 + (readSize & 0x3F)) : 1 << 30);
  *refIo = vx::MemoryIo();
  ResetDecoder(*fast, fastIo);
  ResetDecoder(ref->d, refIo);
  for (int pass = 0; pass < 2; pass++) {
    fastIo->SetInput(packed);
    refIo->SetInput(packed);
    fastIo->output.clear();
    refIo->output.clear();
    fast->outputLimit = ref->d.outputLimit = limit;
    fast->DecodeMethod(29, pass == 1);
    ref->DecodeMethod(29, pass == 1);
    if (fastIo->output != refIo->output) std::abort();
    if (!vx::CompareDecoders(*fast, int64_t(fastIo->BytesRead()), *ref, int64_t(refIo->BytesRead())).empty())
      std::abort();
  }
  return 0;
}
