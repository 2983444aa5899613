// Match finder over the encoder's window buffer.
//
// Positions are indices into the caller's buffer. Positions with the same
// 4-byte hash are found in one of two ways:
// - buckets (fast levels): each hash keeps its latest `bucketWays`
//   positions side by side, newest first. The candidates are known at once,
//   so their bytes are fetched in parallel instead of one chain link after
//   the other, which is what a search mostly waits for.
// - chains (long searches): a chain slot per position links it to the
//   previous one with the same hash.
// - binary trees (levels for the priced parse): the positions of a hash
//   are kept sorted by the bytes that follow them, newest nearest the
//   root. One descent from the root finds the nearest match of every
//   length and puts the position searched at the root, so a search costs
//   about the depth of the tree instead of the length of a chain.
// All reach back at most kMaxDistance bytes. A direct table of the latest
// position per 3-byte hash finds close three-byte matches, one per 2-byte
// value close two-byte ones. The buffer slides by multiples of kChainSize
// (Slide), so chain slots keep their meaning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

struct MatchParams {
  uint32_t chainLength;  // candidates looked at per search
  uint32_t goodLength;   // from a match this long on, a quarter of the candidates is left
  uint32_t niceLength;   // a match this long ends the search
  uint32_t lazy;         // positions looked ahead before taking a match (0..2)
  uint32_t hashBits;
  uint32_t insertLimit;  // positions inside a longer match stay out of the finder (0: all go in)
  uint32_t bucketWays;   // positions kept per hash (0: chains instead)
  uint32_t missShift;    // after 2^missShift searches in a row without a match,
                         // every other position is searched, and so on (0: all)
  uint32_t pricedPasses;  // 0: the lazy parse alone; else per region also this
                          // many priced parses (1..2), and the cheapest parse
                          // is kept
  uint32_t arrivals;      // priced parse: arrivals kept per position (1 or 2)
  uint32_t binaryTree;    // 1: binary trees instead of chains (chainLength: the
                          // tree's depth limit; niceLength: the bytes it sorts by)
};
MatchParams MatchParamsForLevel(int level);

// Rough bits a plain match saves against literals: about 7 per byte, less
// the symbols and the distance bits.
inline int MatchScore(uint32_t length, uint32_t distance) {
  int distBits = distance < 2 ? 0 : 32 - __builtin_clz(distance - 1);
  return int(length) * 7 - (12 + distBits);
}

class MatchFinder {
 public:
  static constexpr uint32_t kChainSize = 0x400000;
  static constexpr uint32_t kMaxDistance = 0x3FFFFF;

  // The tables per position (chains, trees) first hold `positions` (see
  // Grow), all kChainSize by default.
  explicit MatchFinder(const MatchParams& params, uint32_t positions = kChainSize);
  // Lets positions up to `positions` (at most kChainSize, or positions
  // wrapping at it) go in: the caller's buffer grew.
  void Grow(uint32_t positions);
  // Empties the finder and gives back its tables per position beyond
  // `positions`.
  void ResetAndShrink(uint32_t positions);
  // Empties the finder for a new stream.
  void Reset();
  // The same, when the positions in the finder all lie below `end` of buf
  // and their bytes are unchanged since they went in: clears only the slots
  // their hashes lead to where that is less work than clearing every
  // table (a short entry would otherwise pay for megabytes of tables).
  void Reset(const uint8_t* buf, uint32_t end);
  // The caller moved its buffer left by `shift` (a multiple of kChainSize).
  void Slide(uint32_t shift);

  // Adds position p; needs 4 readable bytes at p. With trees only the
  // two- and three-byte tables take it (see GrowTree).
  void Insert(const uint8_t* buf, uint32_t p) {
    uint32_t v = Load32(buf + p);
    uint32_t h = Hash4(v);
    if (ways_ != 0) {
      uint32_t* bucket = &head_[size_t(h) * ways_];
      for (uint32_t i = ways_ - 1; i > 0; i--) bucket[i] = bucket[i - 1];
      bucket[0] = p + 1;
    } else if (!tree_) {
      prev_[p & (kChainSize - 1)] = head_[h];
      head_[h] = p + 1;
    }
    head3_[Hash3(v)] = p + 1;
    head2_[v & 0xFFFF] = p + 1;
  }

  // FindLongest and FindAll search buckets or chains, not trees.
  //
  // Best match at p of at most maxLen bytes (maxLen >= 4) that is valid as
  // a plain match: at least 3 bytes, 4 from distance 0x2000 on, 5 from
  // 0x40000 on. A farther match must be longer by enough to pay for its
  // longer distance (MatchScore). Looks at up to chainLength candidates
  // (the level's by default). Returns the length (0: none) and sets
  // distance.
  uint32_t FindLongest(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t& distance) const {
    return FindLongest(buf, p, maxLen, params_.chainLength, distance);
  }
  uint32_t FindLongest(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t chainLength,
                       uint32_t& distance) const;
  // Matches at p valid as plain matches (see FindLongest), by increasing
  // length, each at the nearest distance found for it: for a priced parse,
  // which weighs every length. Returns how many were written to `out`
  // (at most kMaxCandidates; the longest is always kept).
  struct Candidate {
    uint32_t length, distance;
  };
  static constexpr uint32_t kMaxCandidates = 32;
  uint32_t FindAll(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t chainLength, Candidate* out) const;

  // Trees. A position is sorted by its next niceLength bytes, so it goes
  // into its tree only once that many bytes follow it before `dataEnd` (the
  // end of the data in buf): a search trusts the order, and a position
  // placed after comparing fewer bytes could break it. Positions go in in
  // order; the last niceLength - 1 of the data wait until more arrives.
  //
  // Adds the positions below `end` that have niceLength bytes before dataEnd.
  void GrowTree(const uint8_t* buf, uint32_t end, uint32_t dataEnd);
  // FindAll with the tree: adds the positions up to p (p itself too, when
  // it can go in) and returns p's matches. The nearest match of every length
  // up to niceLength is found unless the depth limit cut the tree; a longer
  // one is the nearest that shares niceLength bytes, extended. Positions
  // still waiting (near dataEnd) are compared one by one. p must not be
  // below the positions already added.
  uint32_t FindAllInTree(const uint8_t* buf, uint32_t p, uint32_t dataEnd, uint32_t maxLen, Candidate* out);
  // Latest earlier position with the same two bytes at p (0: none), as a distance.
  uint32_t Distance2(const uint8_t* buf, uint32_t p) const {
    uint32_t c = head2_[(buf[p] | (uint32_t(buf[p + 1]) << 8))];
    return c == 0 ? 0 : p - (c - 1);
  }

  static uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
  }
  static uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
  }
  // Bytes equal at a and b, up to limit.
  static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      __builtin_memcpy(&x, a + n, 8);
      __builtin_memcpy(&y, b + n, 8);
      if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
  }

 private:
  uint32_t Hash4(uint32_t v) const { return (v * 2654435761u) >> (32 - params_.hashBits); }
  static uint32_t Hash3(uint32_t v) { return ((v & 0xFFFFFF) * 2654435761u) >> (32 - 16); }
  // Calls consider(candidate) for the earlier positions with the hash of v
  // at p, newest first, while `chain` lasts (consider may shorten it) and
  // until it returns true.
  template <class Consider>
  void ForEachCandidate(const uint8_t* buf, uint32_t p, uint32_t v, uint32_t& chain, Consider consider) const;
  // The latest position with p's three-byte hash, when it is close enough
  // (below 0x2000) for three bytes to make a plain match: the length of
  // that match (at most maxLen; 0 when there is none) and its distance.
  uint32_t CloseMatch3(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t& distance) const;
  // Descends p's tree from the root, comparing p with each position on the
  // way over at most `limit` bytes; calls seen(length, position). kInsert:
  // also puts p at the root (limit must be niceLength).
  template <bool kInsert, class Seen>
  void Descend(const uint8_t* buf, uint32_t p, uint32_t limit, Seen seen);

  MatchParams params_;
  uint32_t ways_;
  bool tree_;
  uint32_t treeEnd_ = 0;  // trees: the positions below this are in
  std::vector<uint32_t> head_;   // position + 1 per 4-byte hash (bucketWays per hash), 0: none
  std::vector<uint32_t> prev_;   // chains: previous position + 1 with the same hash
  std::vector<uint32_t> sons_;   // trees: per position its smaller and larger subtree (position + 1, 0: none)
  std::vector<uint32_t> head3_;  // latest position + 1 per 3-byte hash
  std::vector<uint32_t> head2_;  // latest position + 1 per 2-byte value
};

}  // namespace vx
