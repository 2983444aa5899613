#include "pack/match_finder.h"

#include <algorithm>

namespace vx {

MatchParams MatchParamsForLevel(int level) {
  switch (level) {
    case 1: return {4, 8, 16, 0, 16, 16, 4, 4, 0, 0, 0};
    case 2: return {8, 16, 48, 1, 17, 16, 8, 5, 0, 0, 0};
    case 4: return {32, 32, 48, 2, 20, 0, 0, 0, 1, 1, 1};
    case 5: return {48, 64, 128, 2, 20, 0, 0, 0, 2, 2, 1};
    default: return {16, 32, 96, 1, 17, 0, 16, 6, 0, 0, 0};
  }
}

MatchFinder::MatchFinder(const MatchParams& params, uint32_t positions)
    : params_(params), ways_(params.binaryTree ? 0 : params.bucketWays), tree_(params.binaryTree != 0) {
  head_.assign(ways_ != 0 ? size_t(ways_) << params_.hashBits : size_t(1) << params_.hashBits, 0);
  head3_.assign(size_t(1) << 16, 0);
  head2_.assign(size_t(1) << 16, 0);
  Grow(positions);
}

void MatchFinder::Grow(uint32_t positions) {
  if (ways_ != 0) return;
  const size_t n = std::min(positions, kChainSize);
  if (tree_ && sons_.size() < 2 * n) sons_.resize(2 * n, 0);
  if (!tree_ && prev_.size() < n) prev_.resize(n, 0);
}

void MatchFinder::Reset() {
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(head3_.begin(), head3_.end(), 0);
  std::fill(head2_.begin(), head2_.end(), 0);
  treeEnd_ = 0;
  // Chain and tree slots are only reached through the heads, and a slot is
  // always written before a head points to it.
}

void MatchFinder::Reset(const uint8_t* buf, uint32_t end) {
  end = std::max(end, treeEnd_);
  // A slot cleared costs about as much as eight bytes of a table filled.
  const size_t slotsPerPosition = (ways_ != 0 ? ways_ : 1) + 2;
  if (size_t(end) * slotsPerPosition * 8 > head_.size() + head3_.size() + head2_.size()) {
    Reset();
    return;
  }
  // Every slot that holds a position was reached by that position's hashes.
  for (uint32_t p = 0; p < end; p++) {
    const uint32_t v = Load32(buf + p);
    const uint32_t h = Hash4(v);
    if (ways_ != 0) std::fill_n(&head_[size_t(h) * ways_], ways_, 0u);
    else head_[h] = 0;
    head3_[Hash3(v)] = 0;
    head2_[v & 0xFFFF] = 0;
  }
  treeEnd_ = 0;
}

void MatchFinder::ResetAndShrink(uint32_t positions) {
  Reset();
  const size_t n = std::min(positions, kChainSize);
  if (tree_ && sons_.size() > 2 * n) {
    sons_.resize(2 * n);
    sons_.shrink_to_fit();
  }
  if (!tree_ && prev_.size() > n) {
    prev_.resize(n);
    prev_.shrink_to_fit();
  }
}

void MatchFinder::Slide(uint32_t shift) {
  auto slide = [shift](std::vector<uint32_t>& v) {
    for (uint32_t& x : v) x = x > shift ? x - shift : 0;
  };
  slide(head_);
  slide(prev_);
  slide(sons_);
  treeEnd_ = treeEnd_ > shift ? treeEnd_ - shift : 0;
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

uint32_t MatchFinder::CloseMatch3(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t& distance) const {
  const uint32_t c3 = head3_[Hash3(Load32(buf + p))];
  if (c3 == 0) return 0;
  distance = p - (c3 - 1);
  if (distance == 0 || distance >= 0x2000) return 0;
  return MatchLength(buf + p, buf + p - distance, std::min(maxLen, MaxPlainLength(distance)));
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
  uint32_t d3;
  const uint32_t len3 = CloseMatch3(buf, p, maxLen, d3);
  if (len3 >= 3) add(len3, d3);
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

// A tree holds each position once, ordered by the next niceLength bytes;
// among positions equal on those, only the newest. Every position is newer
// than those below it, so a descent meets positions nearest first, and the
// ones that left the window (with all below them) end it. The positions
// that share n bytes with p lie together in the order, and the first of
// them that the descent meets is their root: the newest of them. A node
// between two that p was found to share a and b bytes with shares
// min(a, b) with p too, so comparisons start there.
template <bool kInsert, class Seen>
inline void MatchFinder::Descend(const uint8_t* buf, uint32_t p, uint32_t limit, Seen seen) {
  const uint8_t* cur = buf + p;
  uint32_t& root = head_[Hash4(Load32(cur))];
  uint32_t c = root;
  uint32_t* smaller = nullptr;  // where the next node smaller than p goes
  uint32_t* larger = nullptr;
  if (kInsert) {
    root = p + 1;
    smaller = &sons_[size_t(p & (kChainSize - 1)) * 2];
    larger = smaller + 1;
  }
  uint32_t lenSmaller = 0, lenLarger = 0;
  for (uint32_t depth = params_.chainLength;; depth--) {
    const uint32_t cand = c - 1;
    if (c == 0 || p - cand - 1 >= kMaxDistance || depth == 0) {
      // What is left below is out of the window or too deep: cut off.
      if (kInsert) *smaller = *larger = 0;
      return;
    }
    uint32_t* pair = &sons_[size_t(cand & (kChainSize - 1)) * 2];
    const uint8_t* m = buf + cand;
    // Both ways on are fetched while this position is compared.
    const uint32_t a = pair[0], b = pair[1];
    __builtin_prefetch(buf + a - 1);
    __builtin_prefetch(buf + b - 1);
    __builtin_prefetch(&sons_[size_t((a - 1) & (kChainSize - 1)) * 2]);
    __builtin_prefetch(&sons_[size_t((b - 1) & (kChainSize - 1)) * 2]);
    uint32_t len = std::min(lenSmaller, lenLarger);
    len += MatchLength(cur + len, m + len, limit - len);
    seen(len, cand);
    if (len == limit) {
      // Equal as far as the tree looks: p takes cand's place and subtrees.
      if (kInsert) {
        *smaller = pair[0];
        *larger = pair[1];
      }
      return;
    }
    if (m[len] < cur[len]) {
      if (kInsert) *smaller = c;
      smaller = &pair[1];
      lenSmaller = len;
      c = pair[1];
    } else {
      if (kInsert) *larger = c;
      larger = &pair[0];
      lenLarger = len;
      c = pair[0];
    }
  }
}

void MatchFinder::GrowTree(const uint8_t* buf, uint32_t end, uint32_t dataEnd) {
  const uint32_t sortLen = params_.niceLength;
  const uint32_t ready = dataEnd >= sortLen ? dataEnd - sortLen + 1 : 0;
  end = std::min(end, ready);
  for (; treeEnd_ < end; treeEnd_++) Descend<true>(buf, treeEnd_, sortLen, [](uint32_t, uint32_t) {});
}

uint32_t MatchFinder::FindAllInTree(const uint8_t* buf, uint32_t p, uint32_t dataEnd, uint32_t maxLen,
                                    Candidate* out) {
  const uint8_t* cur = buf + p;
  const uint32_t sortLen = params_.niceLength;
  uint32_t n = 0, bestLen = 2;
  // A match of `len` bytes at cand, as far as compared (`limit`): kept when
  // longer than those found so far. One that reached the tree's limit
  // goes on as far as it can.
  auto seen = [&](uint32_t len, uint32_t cand, uint32_t limit) __attribute__((always_inline)) {
    if (len <= bestLen) return;
    const uint32_t d = p - cand;
    const uint32_t most = std::min(maxLen, MaxPlainLength(d));
    if (len >= most) {
      len = most;
    } else if (len == limit) {
      len += MatchLength(cur + len, buf + cand + len, most - len);
    }
    if (len <= bestLen || len < MinPlainLength(d)) return;
    if (n == kMaxCandidates) n--;
    out[n++] = Candidate{len, d};
    bestLen = len;
  };
  // The close three-byte match first, as in FindAll: the tree holds
  // four-byte hashes.
  uint32_t d3;
  const uint32_t len3 = CloseMatch3(buf, p, maxLen, d3);
  if (len3 >= 3) {
    out[n++] = Candidate{len3, d3};
    bestLen = len3;
  }

  GrowTree(buf, p, dataEnd);
  if (treeEnd_ == p && p + sortLen <= dataEnd) {
    Descend<true>(buf, p, sortLen, [&](uint32_t len, uint32_t cand) { seen(len, cand, sortLen); });
    treeEnd_ = p + 1;
    return n;
  }
  // Near the end of the data: the positions not yet in the tree are the
  // nearest ones, then the tree, which p stays out of for now.
  const uint32_t limit = std::min(sortLen, dataEnd - p);
  for (uint32_t q = p; q-- > treeEnd_;) seen(MatchLength(cur, buf + q, limit), q, limit);
  Descend<false>(buf, p, limit, [&](uint32_t len, uint32_t cand) { seen(len, cand, limit); });
  return n;
}

}  // namespace vx
