#include "pack/match_finder.h"

#include <algorithm>

namespace vx {

MatchParams MatchParamsForLevel(int level) {
  switch (level) {
    case 1: return {4, 8, 16, 0, 16, 16, 4, 4, 0, 0};
    case 2: return {8, 16, 48, 1, 17, 16, 8, 5, 0, 0};
    case 4: return {32, 32, 48, 2, 18, 0, 0, 0, 1, 1};
    case 5: return {64, 64, 64, 2, 18, 0, 0, 0, 2, 2};
    default: return {16, 32, 96, 1, 17, 0, 16, 6, 0, 0};
  }
}

MatchFinder::MatchFinder(const MatchParams& params) : params_(params), ways_(params.bucketWays) {
  if (ways_ != 0) {
    head_.assign(size_t(ways_) << params_.hashBits, 0);
  } else {
    head_.assign(size_t(1) << params_.hashBits, 0);
    prev_.assign(kChainSize, 0);
  }
  head3_.assign(size_t(1) << 16, 0);
  head2_.assign(size_t(1) << 16, 0);
}

void MatchFinder::Reset() {
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(head3_.begin(), head3_.end(), 0);
  std::fill(head2_.begin(), head2_.end(), 0);
  // Chain slots are only reached through the heads, and a slot is always
  // written before a head points to it.
}

void MatchFinder::Slide(uint32_t shift) {
  auto slide = [shift](std::vector<uint32_t>& v) {
    for (uint32_t& x : v) x = x > shift ? x - shift : 0;
  };
  slide(head_);
  slide(prev_);
  slide(head3_);
  slide(head2_);
}

// Plain matches code lengths 3..258 plus one for distances from 0x2000 and
// one more from 0x40000.
static inline uint32_t MinPlainLength(uint32_t distance) {
  return 3 + (distance >= 0x2000) + (distance >= 0x40000);
}
static inline uint32_t MaxPlainLength(uint32_t distance) {
  return 258 + (distance >= 0x2000) + (distance >= 0x40000);
}

template <class Consider>
inline void MatchFinder::ForEachCandidate(const uint8_t* buf, uint32_t p, uint32_t v, uint32_t& chain,
                                          Consider consider) const {
  uint32_t h = Hash4(v);
  if (ways_ != 0) {
    const uint32_t* bucket = &head_[size_t(h) * ways_];
    uint32_t n = std::min(chain, ways_);
    for (uint32_t i = 0; i < n; i++) {
      if (bucket[i] == 0) {
        n = i;
        break;
      }
      __builtin_prefetch(buf + bucket[i] - 1);
    }
    for (uint32_t i = 0; i < n && i < chain; i++) {
      uint32_t cand = bucket[i] - 1;
      if (cand >= p || p - cand > kMaxDistance) break;
      if (consider(cand)) break;
    }
  } else {
    uint32_t c = head_[h];
    while (c != 0 && chain-- > 0) {
      uint32_t cand = c - 1;
      if (cand >= p || p - cand > kMaxDistance) break;
      if (consider(cand)) break;
      uint32_t next = prev_[cand & (kChainSize - 1)];
      if (next >= c) break;
      c = next;
    }
  }
}

uint32_t MatchFinder::FindLongest(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t chainLength,
                                  uint32_t& distance) const {
  const uint8_t* cur = buf + p;
  uint32_t bestLen = 0, bestDist = 0;
  int bestScore = 0;
  uint32_t v = Load32(cur);

  // A close three-byte match first: it also seeds bestLen for the chain.
  uint32_t c3 = head3_[Hash3(v)];
  if (c3 != 0) {
    uint32_t d = p - (c3 - 1);
    if (d > 0 && d < 0x2000) {
      uint32_t len = MatchLength(cur, cur - d, std::min(maxLen, MaxPlainLength(d)));
      if (len >= 3) {
        bestLen = len;
        bestDist = d;
        bestScore = MatchScore(len, d);
      }
    }
  }

  if (bestLen >= params_.niceLength || bestLen >= maxLen) {
    // A long enough close match is not worth a search: farther ones of the
    // same length only cost more.
    distance = bestDist;
    return bestLen;
  }

  uint32_t chain = chainLength;
  // One candidate; true ends the search. Candidates come newest first, so
  // one as long as the best so far scores lower.
  ForEachCandidate(buf, p, v, chain, [&](uint32_t cand) __attribute__((always_inline)) {
    uint32_t d = p - cand;
    const uint8_t* m = buf + cand;
    uint32_t probe = bestLen < maxLen ? bestLen : 0;
    if (m[probe] != cur[probe] || Load32(m) != v) return false;
    uint32_t len = MatchLength(cur, m, std::min(maxLen, MaxPlainLength(d)));
    if (len < MinPlainLength(d)) return false;
    int score = MatchScore(len, d);
    if (score > bestScore || bestLen == 0) {
      if (bestLen < params_.goodLength && len >= params_.goodLength) chain >>= 2;
      bestLen = len;
      bestDist = d;
      bestScore = score;
    }
    return len >= params_.niceLength || len >= maxLen;
  });
  distance = bestDist;
  return bestLen;
}

uint32_t MatchFinder::FindAll(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t chainLength,
                              Candidate* out) const {
  const uint8_t* cur = buf + p;
  const uint32_t v = Load32(cur);
  uint32_t n = 0, bestLen = 2;  // only longer matches are of use
  auto add = [&](uint32_t len, uint32_t d) {
    if (n == kMaxCandidates) n--;
    out[n++] = Candidate{len, d};
    bestLen = len;
  };
  const uint32_t c3 = head3_[Hash3(v)];
  if (c3 != 0) {
    const uint32_t d = p - (c3 - 1);
    if (d > 0 && d < 0x2000) {
      const uint32_t len = MatchLength(cur, cur - d, std::min(maxLen, MaxPlainLength(d)));
      if (len >= 3) add(len, d);
    }
  }
  if (bestLen >= params_.niceLength || bestLen >= maxLen) return n;
  uint32_t chain = chainLength;
  ForEachCandidate(buf, p, v, chain, [&](uint32_t cand) __attribute__((always_inline)) {
    const uint32_t d = p - cand;
    const uint8_t* m = buf + cand;
    if (m[bestLen] != cur[bestLen] || Load32(m) != v) return false;
    const uint32_t len = MatchLength(cur, m, std::min(maxLen, MaxPlainLength(d)));
    if (len <= bestLen || len < MinPlainLength(d)) return false;
    if (bestLen < params_.goodLength && len >= params_.goodLength) chain >>= 2;
    add(len, d);
    return len >= params_.niceLength || len >= maxLen;
  });
  return n;
}

}  // namespace vx
