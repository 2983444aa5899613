// Valid packed streams of random make-up, for comparing decoders on what
// our encoder would never write: table sets of every shape (flat, skewed to
// 15-bit codes, one symbol, incomplete, unused symbols, 15-bit code-length
// codes), coded plainly or as deltas, with and without runs; every token
// kind in random order, after runs of 0..4 literals, at every bit position;
// distances anywhere in the window; blocks that switch between LZ and PPMd
// (new models and continued ones, a changed escape byte); filter records in
// both kinds of block; entries ending with and without a new table set, the
// later ones solid.
//
// The streams are valid: every symbol has a code in its table and every
// block is closed as the format wants. Without filter records the expected
// output is known too (the writer's window model); a filter changes its
// block in ways only the filter knows, so such streams are compared
// decoder against decoder alone.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/filter_programs.h"
#include "pack/ppm_encoder.h"
#include "pack/vm_assembler.h"
#include "tests/decode/lz_stream_writer.h"

namespace vx {

// Token kinds counted by the generator.
enum GeneratedToken : int {
  kTokLiteral,
  kTokPlainNear,      // plain match, distance slot 0..9
  kTokPlainLow,       // plain match, slot above 9, low-distance symbol 0..15
  kTokPlainLowStart,  // ... low-distance symbol 16 (the next 15 reuse it)
  kTokPlainLowReuse,  // ... no low symbol (a repeat of 16 running)
  kTokRepeat,         // 259..262
  kTokShort,          // 263..270
  kTokLatest,         // 258
  kTokFilter,         // 257
  kTokNewTables,      // 256, then a table set or a PPMd block
  kTokEntryEnd,       // 256, end of the entry
  kTokKinds
};

struct StreamCoverage {
  uint64_t atBit[kTokKinds][8] = {};           // by the bit position of the token's first bit
  uint64_t afterLiterals[kTokKinds][5] = {};   // by the literals right before it (4: 4 or more)
  uint64_t tableSets[2] = {};                  // plain, delta
  uint64_t shapes[5] = {};                     // alphabets coded flat, skewed, random, single, empty
  uint64_t fifteenBitCodes = 0;                // tables holding a 15-bit code
  uint64_t codeLenFifteen = 0;                 // code-length codes holding a 15-bit code
  uint64_t ppmBlocks[2] = {};                  // new model, continued model
  uint64_t ppmEscapeChanges = 0;
  uint64_t ppmCopies = 0;
  uint64_t ppmRecords = 0;
};

class LzStreamGenerator {
 public:
  struct Options {
    int entries = 3;
    bool ppm = true;
    bool filters = true;
    uint32_t maxTokens = 1500;  // per LZ block
  };
  struct Stream {
    std::vector<std::vector<uint8_t>> packed;    // per entry; entries after the first are solid
    std::vector<std::vector<uint8_t>> expected;  // per entry, when !filtered
    bool filtered = false;
  };

  explicit LzStreamGenerator(uint32_t seed) : rng_(seed) {}

  // A stream of fresh state (a new writer and models); coverage adds up.
  Stream Make(const Options& options) {
    options_ = options;
    writer_ = std::make_unique<LzStreamWriter>();
    ppm_ = std::make_unique<PpmEncoder>();
    Stream s;
    tablesPresent_ = false;
    for (int e = 0; e < options.entries; e++) {
      const bool solid = e > 0;
      if (!solid) {
        writer_->NonSolidReset();
        ppm_->ResetEscapeByte();
        ResetFilterMirror();
        tablesPresent_ = false;
      }
      literalRun_ = 0;
      MakeEntry();
      std::vector<uint8_t> expected;
      s.packed.push_back(writer_->TakeEntry(&expected));
      s.expected.push_back(std::move(expected));
    }
    s.filtered = filtered_;
    filtered_ = false;
    return s;
  }

  StreamCoverage coverage;

 private:
  uint32_t Rand(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
  bool Chance(uint32_t percent) { return Rand(100) < percent; }

  // ---- table shapes ----

  // Lengths for `symbols` (the symbols that get a code): flat, skewed,
  // random or a single one, always a prefix code of at most 15 bits.
  void Shape(std::vector<uint32_t> symbols, uint8_t* lengths, uint32_t count) {
    std::fill(lengths, lengths + count, 0);
    if (symbols.empty()) {
      coverage.shapes[4]++;
      return;
    }
    std::shuffle(symbols.begin(), symbols.end(), rng_);
    const uint32_t n = uint32_t(symbols.size());
    int shape = n == 1 ? 3 : int(Rand(3));
    coverage.shapes[shape]++;
    if (shape == 0) {
      uint32_t bits = 1;
      while ((1u << bits) < n) bits++;
      for (uint32_t s : symbols) lengths[s] = uint8_t(bits);
    } else if (shape == 1) {
      for (uint32_t i = 0; i < n; i++) lengths[symbols[i]] = uint8_t(std::min<uint32_t>(i + 1, 15));
    } else if (shape == 2) {
      for (uint32_t s : symbols) lengths[s] = uint8_t(1 + Rand(15));
    } else {
      lengths[symbols[0]] = uint8_t(1 + Rand(15));
    }
    // Lengthen the shortest codes until the lengths fit a prefix code.
    auto space = [&] {
      uint64_t sum = 0;
      for (uint32_t s : symbols) sum += uint64_t(1) << (15 - lengths[s]);
      return sum;
    };
    while (space() > (1u << 15)) {
      uint32_t shortest = symbols[0];
      for (uint32_t s : symbols)
        if (lengths[s] < lengths[shortest]) shortest = s;
      lengths[shortest]++;
    }
    // Half of the time the code is made complete where that is cheap.
    if (Chance(50)) {
      for (uint32_t s : symbols) {
        while (lengths[s] > 1 && space() + (uint64_t(1) << (15 - lengths[s])) <= (1u << 15)) lengths[s]--;
      }
    }
    for (uint32_t s : symbols)
      if (lengths[s] == 15) {
        coverage.fifteenBitCodes++;
        break;
      }
  }

  // A random subset of [from, to) with each element taken at `percent`.
  std::vector<uint32_t> Subset(uint32_t from, uint32_t to, uint32_t percent) {
    std::vector<uint32_t> v;
    for (uint32_t s = from; s < to; s++)
      if (Chance(percent)) v.push_back(s);
    return v;
  }

  void LzTableSet() {
    uint8_t lengths[kTableSetSize];
    // Main: some literals (from one to all 256), 256 always, the others at random.
    std::vector<uint32_t> main;
    uint32_t literalPercent = Chance(10) ? 100 : 1 + Rand(60);
    main = Subset(0, 256, literalPercent);
    if (main.empty()) main.push_back(Rand(256));
    main.push_back(256);
    for (uint32_t s = 257; s < kMainSymbols; s++) {
      if (s == 257 && !options_.filters) continue;
      if (Chance(s >= 271 ? 40 : 60)) main.push_back(s);
    }
    Shape(main, lengths + kMainAt, kMainSymbols);
    Shape(Chance(10) ? std::vector<uint32_t>{Rand(kDistSymbols)} : Subset(0, kDistSymbols, 5 + Rand(90)),
          lengths + kDistAt, kDistSymbols);
    Shape(Chance(10) ? std::vector<uint32_t>{} : Subset(0, kLowDistSymbols, 10 + Rand(90)), lengths + kLowAt,
          kLowDistSymbols);
    Shape(Subset(0, kRepLenSymbols, 10 + Rand(90)), lengths + kRepAt, kRepLenSymbols);
    // Unused symbols: codes that the tokens below never pick.
    unusedMain_ = Chance(30) ? Rand(kMainSymbols) : kMainSymbols;

    const bool delta = Chance(50);
    coverage.tableSets[delta ? 1 : 0]++;
    auto codes = writer_->CodeTableSet(lengths, delta, &rng_);
    std::vector<uint32_t> used;
    for (const auto& c : codes)
      if (std::find(used.begin(), used.end(), c.symbol) == used.end()) used.push_back(c.symbol);
    // Some code-length symbols without use get a code too.
    for (uint32_t s = 0; s < kCodeLenSymbols; s++)
      if (Chance(10) && std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
    uint8_t codeLengths[kCodeLenSymbols];
    Shape(used, codeLengths, kCodeLenSymbols);
    for (uint8_t l : codeLengths)
      if (l == 15) {
        coverage.codeLenFifteen++;
        break;
      }
    writer_->TableSet(lengths, delta, codes, codeLengths);
    tablesPresent_ = true;
    lz_ = true;
  }

  // ---- filter records (the decoder's cache mirrored) ----

  void ResetFilterMirror() {
    filterPrograms_.clear();
    filterLengths_.clear();
    lastFilter_ = 0;
  }

  // A record for a standard filter: a new program or a cached one, the
  // block starting at the record or a little later, the length given or
  // the last one of that number, registers and global data at times.
  void FilterRecord(uint8_t& flags, std::vector<uint8_t>& body) {
    filtered_ = true;
    body.clear();
    BitWriter w(body);
    flags = 0;
    uint32_t number;
    bool isNew;
    if (filterPrograms_.empty() || Chance(25)) {
      if (Chance(10)) {
        // Number 0 forgets all programs, then defines filter 0.
        flags |= 0x80;
        VmPutNumber(w, 0);
        ResetFilterMirror();
      } else if (lastFilter_ != filterPrograms_.size() || Chance(50)) {
        flags |= 0x80;
        VmPutNumber(w, uint32_t(filterPrograms_.size()) + 1);
      }  // else no number: the last one used is the next new one
      number = uint32_t(filterPrograms_.size());
      isNew = true;
      filterPrograms_.push_back(1 + int(Rand(7)));
      filterLengths_.push_back(0);
    } else {
      number = Rand(uint32_t(filterPrograms_.size()));
      isNew = false;
      if (number != lastFilter_ || Chance(20)) {
        flags |= 0x80;
        VmPutNumber(w, number + 1);
      }
    }
    lastFilter_ = number;
    uint32_t start = Chance(50) ? 0 : Rand(600);
    if (start >= 258 && Chance(50)) {
      flags |= 0x40;
      start -= 258;
    }
    VmPutNumber(w, start);
    uint32_t length = filterLengths_[number];
    if (length == 0 || Chance(60)) {
      length = Chance(20) ? 1 + Rand(0x3C000) : 1 + Rand(3000);
      flags |= 0x20;
      VmPutNumber(w, length);
      filterLengths_[number] = length;
    }
    if (Chance(50)) {
      flags |= 0x10;
      uint32_t mask = Rand(128);
      w.PutBits(mask, 7);
      for (int k = 0; k < 7; k++)
        if (mask & (1u << k)) VmPutNumber(w, k < 2 ? Rand(40) : Rand(1u << 20));
    }
    if (isNew) {
      std::vector<uint8_t> code;
      BuildStandardFilterBytecode(filterPrograms_[number], code);
      VmPutNumber(w, uint32_t(code.size()));
      for (uint8_t b : code) w.PutBits(b, 8);
    }
    if (Chance(10)) {
      flags |= 0x08;
      uint32_t size = Rand(40);
      VmPutNumber(w, size);
      for (uint32_t i = 0; i < size; i++) w.PutBits(Rand(256), 8);
    }
    w.Finish();
  }

  // ---- PPMd blocks ----

  // A PPMd block that starts or continues the model; it ends the entry or
  // is followed by another table set.
  void PpmBlock(bool endsEntry) {
    std::vector<uint8_t> block;
    const bool restart = !ppm_->HasModel() || Chance(30);
    static constexpr int kOrders[] = {2, 3, 4, 6, 8, 16, 19, 64};
    PpmOptions o{kOrders[Rand(8)], 1 + int(Rand(2))};
    int escape = -1;
    if (Chance(30)) {
      escape = int(Rand(256));
      coverage.ppmEscapeChanges++;
    }
    if (!ppm_->BeginBlock(block, restart, o, escape)) std::abort();
    coverage.ppmBlocks[restart ? 0 : 1]++;
    const uint32_t items = 1 + Rand(40);
    for (uint32_t i = 0; i < items; i++) {
      uint32_t r = Rand(100);
      if (r < 70) {
        // Bytes: text-like, random, or runs of the escape byte.
        uint32_t n = 1 + Rand(300);
        for (uint32_t k = 0; k < n; k++) {
          uint8_t c = r < 40 ? uint8_t("the window and its model; "[Rand(26)]) : r < 65 ? uint8_t(Rand(256))
                                                                                           : uint8_t(ppm_->EscapeByte());
          ppm_->PutByte(c);
          writer_->PpmBytes(&c, 1);
        }
      } else if (r < 90) {
        uint32_t length, distance;
        if (Chance(30)) {
          length = 4 + Rand(256);
          distance = 1;
        } else {
          length = 32 + Rand(256);
          distance = Chance(70) ? 2 + Rand(5000) : 2 + Rand(0x1000000);
        }
        if (!ppm_->PutMatch(length, distance)) std::abort();
        writer_->PpmCopy(length, distance);
        coverage.ppmCopies++;
      } else if (options_.filters) {
        uint8_t flags;
        std::vector<uint8_t> body;
        FilterRecord(flags, body);
        if (!ppm_->PutFilterRecord(flags, body.data(), body.size())) std::abort();
        coverage.ppmRecords++;
      }
    }
    ppm_->EndBlock(endsEntry);
    writer_->PpmBlock(block);
    lz_ = false;
  }

  // ---- LZ tokens ----

  void Count(int kind) {
    coverage.atBit[kind][writer_->BitPosition()]++;
    coverage.afterLiterals[kind][std::min<uint32_t>(literalRun_, 4)]++;
    literalRun_ = kind == kTokLiteral ? literalRun_ + 1 : 0;
  }
  bool Has(uint32_t at) const { return writer_->HasCode(at) && at != kMainAt + unusedMain_; }
  uint32_t Pick(uint32_t at, uint32_t count) {
    std::vector<uint32_t> v;
    for (uint32_t s = 0; s < count; s++)
      if (writer_->HasCode(at + s)) v.push_back(s);
    return v.empty() ? count : v[Rand(uint32_t(v.size()))];
  }

  // One token other than the block's end; false when the table has none
  // of the kind asked for.
  bool Token(uint32_t kind) {
    switch (kind) {
      case 0: {
        std::vector<uint32_t> literals;
        for (uint32_t s = 0; s < 256; s++)
          if (Has(kMainAt + s)) literals.push_back(s);
        if (literals.empty()) return false;
        // Runs of a few literals: the positions where the decoder reuses its look-ahead.
        uint32_t run = 1 + Rand(5);
        for (uint32_t k = 0; k < run; k++) {
          Count(kTokLiteral);
          writer_->Literal(uint8_t(literals[Rand(uint32_t(literals.size()))]));
        }
        return true;
      }
      case 1: {
        std::vector<uint32_t> slots;
        for (uint32_t s = 271; s < kMainSymbols; s++)
          if (Has(kMainAt + s)) slots.push_back(s - 271);
        const bool lowOk = writer_->LowRepeats() > 0 || Pick(kLowAt, kLowDistSymbols) < kLowDistSymbols;
        std::vector<uint32_t> dists;
        for (uint32_t s = 0; s < kDistSymbols; s++)
          if (writer_->HasCode(kDistAt + s) && (s <= 9 || lowOk)) dists.push_back(s);
        if (slots.empty() || dists.empty()) return false;
        uint32_t ls = slots[Rand(uint32_t(slots.size()))];
        uint32_t ds = dists[Rand(uint32_t(dists.size()))];
        uint32_t b = kDistSlots.bits[ds];
        uint32_t extraBits = ds > 9 ? (b > 4 ? b - 4 : 0) : b;
        uint32_t low = 0;
        int tok = kTokPlainNear;
        if (ds > 9) {
          if (writer_->LowRepeats() > 0) {
            tok = kTokPlainLowReuse;
          } else {
            low = Pick(kLowAt, kLowDistSymbols);
            tok = low == 16 ? kTokPlainLowStart : kTokPlainLow;
          }
        }
        Count(tok);
        writer_->PlainMatch(ls, Rand(1u << kLengthBits[ls]), ds, Rand(1u << extraBits), low);
        return true;
      }
      case 2: {
        std::vector<uint32_t> ks;
        for (uint32_t k = 0; k < 4; k++)
          if (Has(kMainAt + 259 + k)) ks.push_back(k);
        uint32_t slot = Pick(kRepAt, kRepLenSymbols);
        if (ks.empty() || slot == kRepLenSymbols) return false;
        Count(kTokRepeat);
        writer_->Repeat(ks[Rand(uint32_t(ks.size()))], slot, Rand(1u << kLengthBits[slot]));
        return true;
      }
      case 3: {
        std::vector<uint32_t> ks;
        for (uint32_t k = 0; k < 8; k++)
          if (Has(kMainAt + 263 + k)) ks.push_back(k);
        if (ks.empty()) return false;
        uint32_t k = ks[Rand(uint32_t(ks.size()))];
        Count(kTokShort);
        writer_->Short(k, Rand(1u << kShortDistBits[k]));
        return true;
      }
      case 4:
        if (!Has(kMainAt + 258)) return false;
        Count(kTokLatest);
        writer_->Latest();
        return true;
      default: {
        if (!options_.filters || !Has(kMainAt + 257) || !Chance(10)) return false;
        uint8_t flags;
        std::vector<uint8_t> body;
        FilterRecord(flags, body);
        Count(kTokFilter);
        writer_->FilterRecord(flags, body);
        return true;
      }
    }
  }

  void LzTokens() {
    // Now and then a long block: many long matches, so that the window
    // wraps within the stream.
    const bool longBlock = Chance(3);
    const uint32_t tokens = longBlock ? 20000 : Rand(options_.maxTokens + 1);
    for (uint32_t t = 0; t < tokens; t++) {
      uint32_t kind = longBlock ? (Chance(90) ? 1 : Rand(6)) : (Chance(45) ? 0 : Rand(6));
      Token(kind);
    }
  }

  // An entry of 1..4 blocks. A block starts with a table set or is a PPMd
  // block; a solid entry whose predecessor kept its tables starts with LZ
  // symbols at once.
  void MakeEntry() {
    uint32_t blocksLeft = 1 + Rand(4);
    // Starts the next block; true when it was a PPMd block ending the entry.
    auto start = [&] {
      const bool last = --blocksLeft == 0;
      if (options_.ppm && Chance(25)) {
        PpmBlock(last);
        return last;
      }
      LzTableSet();
      return false;
    };
    bool ended;
    if (tablesPresent_) {
      blocksLeft--;
      lz_ = true;
      ended = false;
    } else {
      ended = start();
    }
    while (!ended) {
      if (!lz_) {
        ended = start();  // after a PPMd block that did not end the entry
        continue;
      }
      LzTokens();
      if (blocksLeft == 0) {
        const bool newTables = Chance(40);
        Count(kTokEntryEnd);
        writer_->EndOfEntry(newTables);
        tablesPresent_ = !newTables;
        ended = true;
      } else {
        Count(kTokNewTables);
        writer_->NewTables();
        tablesPresent_ = false;
        ended = start();
      }
    }
  }

  std::mt19937 rng_;
  Options options_;
  std::unique_ptr<LzStreamWriter> writer_;
  std::unique_ptr<PpmEncoder> ppm_;
  bool tablesPresent_ = false;
  bool lz_ = false;
  bool filtered_ = false;
  uint32_t literalRun_ = 0;
  uint32_t unusedMain_ = kMainSymbols;
  std::vector<int> filterPrograms_;       // standard filter of each cached number
  std::vector<uint32_t> filterLengths_;   // last block length of each number
  uint32_t lastFilter_ = 0;
};

}  // namespace vx
