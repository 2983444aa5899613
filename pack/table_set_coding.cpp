#include "pack/table_set_coding.h"

#include <algorithm>

#include "pack/huffman_builder.h"

namespace vx {

namespace {

constexpr uint32_t kRepeatShort = 16, kRepeatLong = 17, kZerosShort = 18, kZerosLong = 19;

// The code-length code's lengths as 4-bit fields: 15 is an escape followed
// by 0 (length 15) or by a count of zeros less 2 (3..17 zeros).
template <class Put>
void PutCodeLengthCode(const uint8_t* lengths, Put put) {
  for (uint32_t k = 0; k < kCodeLenSymbols;) {
    if (lengths[k] == 0) {
      uint32_t n = 1;
      while (k + n < kCodeLenSymbols && lengths[k + n] == 0 && n < 17) n++;
      if (n >= 3) {
        put(15, 4);
        put(n - 2, 4);
        k += n;
        continue;
      }
    }
    put(lengths[k], 4);
    if (lengths[k] == 15) put(0, 4);
    k++;
  }
}

}  // namespace

void TableSetCoding::Build(const uint8_t* t, const uint8_t* prev, bool useDelta, int refinements) {
  constexpr uint32_t N = kTableSetSize;
  delta = useDelta;
  uint8_t single[N];  // the symbol of each length alone
  for (uint32_t i = 0; i < N; i++) single[i] = uint8_t(useDelta ? (t[i] - prev[i]) & 15 : t[i]);
  // End of the run of equal lengths from i on.
  uint16_t runEnd[N];
  runEnd[N - 1] = N;
  for (uint32_t i = N - 1; i-- > 0;) runEnd[i] = t[i + 1] == t[i] ? runEnd[i + 1] : uint16_t(i + 1);

  // Shortest path from each place to the end of the set under the symbol
  // prices: one length, or a run code that covers up to the run's end (or
  // beyond it at the end of the set, which counts as reaching the end).
  constexpr uint32_t kNoCode = 1u << 20;
  uint32_t price[kCodeLenSymbols];
  uint32_t rest[N + 1];      // bits from i to the end
  uint16_t restMin[N + 1];   // the j in i..runEnd[i] with the fewest rest[j]
  uint8_t stepSym[N], stepLen[N];
  auto choose = [&]() {
    rest[N] = 0;
    restMin[N] = N;
    for (uint32_t i = N; i-- > 0;) {
      uint32_t best = price[single[i]] + rest[i + 1];
      uint8_t sym = single[i], len = 1;
      const bool zeros = t[i] == 0, repeat = i > 0 && t[i - 1] == t[i];
      const uint32_t end = runEnd[i];
      auto consider = [&](uint32_t p, uint32_t s, uint32_t j, uint32_t shortest) {
        if (p + rest[j] < best) {
          best = p + rest[j];
          sym = uint8_t(s);
          len = uint8_t(std::max(j - i, shortest));
        }
      };
      if ((zeros || repeat) && (end - i >= 3 || end == N)) {
        const uint32_t z = zeros ? price[kZerosShort] : kNoCode, r = repeat ? price[kRepeatShort] : kNoCode;
        const uint32_t p = std::min(z, r) + 3, s = z <= r ? kZerosShort : kRepeatShort;
        for (uint32_t j = std::min(i + 3, end), last = std::min(i + 10, end); j <= last; j++) consider(p, s, j, 3);
      }
      if ((zeros || repeat) && (end - i >= 11 || end == N)) {
        const uint32_t z = zeros ? price[kZerosLong] : kNoCode, r = repeat ? price[kRepeatLong] : kNoCode;
        const uint32_t p = std::min(z, r) + 7, s = z <= r ? kZerosLong : kRepeatLong;
        const uint32_t first = std::min(i + 11, end);
        if (i + 138 >= end) {
          consider(p, s, first == end ? end : restMin[first], 11);
        } else {
          for (uint32_t j = first; j <= i + 138; j++) consider(p, s, j, 11);
        }
      }
      rest[i] = best;
      stepSym[i] = sym;
      stepLen[i] = len;
      const uint32_t after = end == i + 1 ? i + 1 : restMin[i + 1];
      restMin[i] = uint16_t(rest[i] <= rest[after] ? i : after);
    }
  };

  // Keeps the choice in stepSym/stepLen when it is the shortest so far, and
  // prices the symbols by the code-length code built for it (unused ones
  // one bit longer than the longest code).
  Code trial[N];
  uint8_t trialLengths[kCodeLenSymbols];
  bits = ~uint64_t(0);
  auto keep = [&]() {
    uint32_t n = 0, freq[kCodeLenSymbols] = {};
    for (uint32_t i = 0; i < N; i += stepLen[i]) {
      const uint8_t s = stepSym[i];
      freq[s]++;
      const uint8_t extraBits = s < 16 ? 0 : (s & 1) ? 7 : 3;
      const uint8_t extra = s < 16 ? 0 : uint8_t(stepLen[i] - ((s & 1) ? 11 : 3));
      trial[n++] = Code{s, extraBits, extra};
    }
    BuildCodeLengths(freq, kCodeLenSymbols, 15, trialLengths);
    uint64_t total = 2;
    PutCodeLengthCode(trialLengths, [&](uint32_t, uint32_t b) { total += b; });
    for (uint32_t k = 0; k < n; k++) total += trialLengths[trial[k].sym] + trial[k].extraBits;
    if (total < bits) {
      bits = total;
      count = n;
      std::copy(trial, trial + n, codes);
      std::copy(trialLengths, trialLengths + kCodeLenSymbols, clLengths);
    }
    const uint32_t longest = *std::max_element(trialLengths, trialLengths + kCodeLenSymbols);
    for (uint32_t s = 0; s < kCodeLenSymbols; s++) price[s] = trialLengths[s] ? trialLengths[s] : longest + 1;
  };

  // First the plain choice: every run of at least 3 as a run code, as long
  // as the run goes (zeros by 18/19, other lengths by 16/17).
  for (uint32_t i = 0; i < N;) {
    const uint32_t run = std::min(runEnd[i] - i, 138u);
    if (run >= 3 && (t[i] == 0 || (i > 0 && t[i - 1] == t[i]))) {
      stepSym[i] = uint8_t(t[i] == 0 ? (run > 10 ? kZerosLong : kZerosShort) : (run > 10 ? kRepeatLong : kRepeatShort));
      stepLen[i] = uint8_t(run);
      i += run;
    } else {
      stepSym[i] = single[i];
      stepLen[i] = 1;
      i++;
    }
  }
  keep();
  for (int round = 0; round < refinements; round++) {
    choose();
    keep();
  }
}

void TableSetCoding::Write(BitWriter& w) const {
  w.PutBits(0, 1);
  w.PutBits(delta ? 1 : 0, 1);
  PutCodeLengthCode(clLengths, [&](uint32_t v, uint32_t n) { w.PutBits(v, n); });
  uint32_t clCodes[kCodeLenSymbols];
  BuildCanonicalCodes(clLengths, kCodeLenSymbols, clCodes);
  for (uint32_t k = 0; k < count; k++) {
    w.PutBits(clCodes[codes[k].sym], clLengths[codes[k].sym]);
    w.PutBits(codes[k].extra, codes[k].extraBits);
  }
}

}  // namespace vx
