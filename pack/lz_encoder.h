// The packer's compressor: LZ77 over the 4 MB window with canonical Huffman
// tables, written as the stream that LzDecoder reads (unpack version 29).
//
// One encoder object codes a whole solid stream: every entry is one call
// sequence BeginEntry .. EndEntry (or the one-call EncodeEntry); the window,
// the match history, the table set and the recent distances carry over to
// the next entry when that one is started with solid = true.
//
// Stream framing, as the decoder sees it:
//   entry      := [table set] block* end
//   block      := LZ symbols | filter record (symbol 257 + record) | ...
//   new tables := symbol 256, bit 1, then a byte-aligned table set: an LZ
//                 table set, or a PPMd block header (top bit set)
//   end        := symbol 256, bits 0 and d (d = 1: the next solid entry
//                 starts with a table set), or, in a PPMd block, escape + 2
// A PPMd block ends with escape + 0 (a table set follows) or escape + 2.
//
// Plug-in points for the other coders:
// - Filters: EncodeLz takes the forward-transformed bytes and the records to
//   insert; a record is coded as symbol 257 right before the byte at its
//   position, and no match crosses a record position. The record's block
//   start is relative to that position (the decoder's decodePos then).
// - PPMd: AppendPpmBlock places a finished PPMd block (header byte with the
//   0x80 flag first, ending with escape + 0 or escape + 2) in the stream and
//   adds the bytes it codes to the window, so that later LZ matches may use
//   them. The encoder emits the 256 + new-table bits and the alignment
//   before it when the stream is inside an LZ block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

// Levels 1 (fastest) to 5 (best); level 0 (stored) is the archive writer's.
constexpr int kLzMinLevel = 1;
constexpr int kLzMaxLevel = 5;
constexpr int kLzDefaultLevel = 3;

struct LzFilterRecord {
  size_t position = 0;        // offset in the data given to EncodeLz
  uint8_t flags = 0;          // first byte of the record, bits 3..7 (the encoder adds the length code)
  std::vector<uint8_t> body;  // 1 .. 65,535 bytes
};

// One step of a parse: `literals` literal bytes, then a match of `length`
// bytes at `distance` (length 0: no match). Used by the test mode that
// forces symbol kinds.
enum class LzForm : uint8_t {
  kAuto,     // the encoder picks the cheapest form
  kPlain,    // symbols 271..298 with a distance slot
  kLatest,   // symbol 258 (length 0 with it: 258 while no match exists yet)
  kRecent0,  // symbols 259..262: kRecent0 + k uses recentDistances[k]
  kRecent1,
  kRecent2,
  kRecent3,
  kShort,    // symbols 263..270 (length 2, distance 1..256)
};
struct LzStep {
  uint32_t literals = 0;
  uint32_t length = 0;
  uint32_t distance = 0;
  LzForm form = LzForm::kAuto;
};

// What the encoder has written so far (for tests and statistics).
struct LzSymbolCounts {
  uint64_t main[299] = {};    // main symbols
  uint64_t lowRepeats = 0;    // low-distance symbol 16
  uint64_t tableSets[2] = {}; // LZ table sets coded plainly / against the previous set
  uint64_t entryEnds[2] = {}; // entry ends keeping / dropping the tables
};

struct LzOptions {
  int level = kLzDefaultLevel;
  // Test mode: start a new table set after this many symbols (0: by the
  // statistics), alternating between plain and delta coded sets.
  uint32_t forceBlockSteps = 0;
  // Called after each piece of input is parsed, with the bytes taken since
  // the entry began (pieces are a few MB, so a long entry shows progress).
  void (*progress)(uint64_t entryBytes, void* context) = nullptr;
  void* progressContext = nullptr;
};

class LzEncoder {
 public:
  explicit LzEncoder(const LzOptions& options = {});
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // One entry in one call: BeginEntry, EncodeLz, EndEntry(false).
  bool EncodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);

  // Starts an entry whose packed bytes are appended to `out`. Without
  // `solid` the stream state starts afresh (the decoder's non-solid reset).
  void BeginEntry(bool solid, std::vector<uint8_t>& out);
  // Codes bytes of the entry with LZ blocks, inserting the filter records
  // (sorted by position). May be called several times per entry.
  bool EncodeLz(const uint8_t* data, size_t size, const LzFilterRecord* records = nullptr, size_t recordCount = 0);
  // Places a finished PPMd block in the stream; `data` is what it decodes to.
  // endsEntry: the block ends with escape + 2 (then call EndEntry, which
  // writes nothing more), else with escape + 0.
  void AppendPpmBlock(const uint8_t* block, size_t blockSize, const uint8_t* data, size_t dataSize, bool endsEntry);
  // Ends the entry. dropTables: the next solid entry starts with a table set.
  void EndEntry(bool dropTables = false);
  // Takes back what was coded since BeginEntry (ended or not): the packed
  // bytes and the state the decoder would have reached. The entry's bytes
  // stay in the window, so the caller codes them otherwise, as a PPMd block
  // given to AppendPpmBlock without its data (dataSize 0).
  void RestartEntry();

  // Gives back the memory a long entry made the window and the match
  // finder take; the next entry must start afresh (not solid).
  void ReleaseWindow();

  // Test mode: codes `data` with the given parse instead of the match
  // finder's, each step in the requested form. The steps must cover the
  // data exactly; false when a step is impossible (wrong distance, length
  // or form for the stream state).
  bool EncodeStepsForTest(const uint8_t* data, size_t size, const std::vector<LzStep>& steps);
  const LzSymbolCounts& Counts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx
