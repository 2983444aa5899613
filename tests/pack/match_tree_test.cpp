// The match finder's binary trees against a search of every earlier
// position: every match reported is in the data, and each length up to
// the tree's sort length comes with its nearest distance, also when the
// data arrives in pieces, ends anywhere near the sort length, and when the
// buffer slides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "pack/match_finder.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;
using Candidate = MatchFinder::Candidate;

constexpr uint32_t kMaxLen = 260;  // the encoder's longest match

uint32_t MinPlain(uint32_t d) { return 3 + (d >= 0x2000) + (d >= 0x40000); }

MatchParams TreeParams(uint32_t sortLen, uint32_t hashBits, uint32_t depth = 1u << 30) {
  MatchParams m = MatchParamsForLevel(5);
  m.chainLength = depth;
  m.niceLength = sortLen;
  m.hashBits = hashBits;
  m.binaryTree = 1;
  return m;
}

// The nearest valid distance for every length 4..sortLen at p, among
// `earlier` (positions before p, nearest first; all of them when empty).
std::vector<uint32_t> Nearest(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t sortLen,
                              const std::vector<uint32_t>* earlier = nullptr) {
  std::vector<uint32_t> nearest(sortLen + 1, 0);
  auto take = [&](uint32_t q) {
    const uint32_t d = p - q;
    if (d > MatchFinder::kMaxDistance) return;
    const uint32_t len = MatchFinder::MatchLength(buf + p, buf + q, std::min(maxLen, sortLen));
    for (uint32_t l = std::max(4u, MinPlain(d)); l <= len; l++)
      if (nearest[l] == 0) nearest[l] = d;
  };
  if (earlier != nullptr) {
    for (uint32_t q : *earlier) take(q);
  } else {
    for (uint32_t q = p; q-- > 0;) take(q);
  }
  return nearest;
}

// Checks the finder's matches at p: each one real, valid and longer than
// the one before; with `exact`, the nearest for each length (`nearest`).
void Check(const uint8_t* buf, uint32_t p, uint32_t maxLen, uint32_t sortLen, const Candidate* c, uint32_t n,
           const std::vector<uint32_t>* nearest) {
  SCOPED_TRACE("position " + std::to_string(p));
  uint32_t shorter = 0;
  std::vector<uint32_t> found(sortLen + 1, 0);
  for (uint32_t k = 0; k < n; k++) {
    const auto [len, d] = c[k];
    ASSERT_TRUE(d >= 1 && d <= p && d <= MatchFinder::kMaxDistance) << d;
    ASSERT_GT(len, shorter);
    ASSERT_LE(len, maxLen);
    ASSERT_GE(len, MinPlain(d));
    ASSERT_EQ(MatchFinder::MatchLength(buf + p, buf + p - d, len), len) << "no match of " << len << " at " << d;
    for (uint32_t l = shorter + 1; l <= std::min(len, sortLen); l++) found[l] = l >= MinPlain(d) ? d : 0;
    shorter = len;
  }
  if (nearest == nullptr || n == MatchFinder::kMaxCandidates) return;
  for (uint32_t l = 4; l <= std::min(sortLen, maxLen); l++)
    ASSERT_EQ(found[l], (*nearest)[l]) << "length " << l;
}

// Feeds data to a tree finder in pieces as the encoder does: the bytes past
// a piece are not there yet (the buffer holds other bytes there), every
// position is searched with matches up to the piece's end, and positions
// inside a match of the sort length or longer are skipped (they go in
// without a search). `exact`: compared with the search of every position.
void Feed(const Bytes& data, const MatchParams& params, const std::vector<uint32_t>& pieceEnds, bool exact) {
  MatchFinder finder(params);
  Bytes buf(data.size() + 16);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = data[i % 37 % data.size()];
  uint32_t inserted = 0, searchFrom = 0, at = 0;
  Candidate out[MatchFinder::kMaxCandidates];
  for (uint32_t end : pieceEnds) {
    std::memcpy(buf.data() + at, data.data() + at, end - at);
    const uint32_t last = end >= 3 ? end - 3 : 0;
    for (uint32_t p = at; p < end; p++) {
      for (; inserted < std::min(p, last); inserted++) finder.Insert(buf.data(), inserted);
      const uint32_t maxLen = std::min(end - p, kMaxLen);
      if (maxLen < 4 || p < searchFrom) continue;
      const uint32_t n = finder.FindAllInTree(buf.data(), p, end, maxLen, out);
      if (exact) {
        const std::vector<uint32_t> nearest = Nearest(buf.data(), p, maxLen, params.niceLength);
        Check(buf.data(), p, maxLen, params.niceLength, out, n, &nearest);
      } else {
        Check(buf.data(), p, maxLen, params.niceLength, out, n, nullptr);
      }
      if (::testing::Test::HasFatalFailure()) return;
      if (n != 0 && out[n - 1].length >= params.niceLength) searchFrom = p + out[n - 1].length;
    }
    for (; inserted < last; inserted++) finder.Insert(buf.data(), inserted);
    finder.GrowTree(buf.data(), end, end);
    at = end;
  }
}

// Data with many matches of every length: few distinct bytes, repeated
// phrases with changes, runs and short periods.
Bytes Repetitive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0:
        for (int k = int(rng() % 40); k-- > 0;) b.push_back(uint8_t('a' + rng() % 3));
        break;
      case 1:
        if (b.size() > 100) {
          const size_t from = rng() % (b.size() - 80), len = 4 + rng() % 150;
          for (size_t k = 0; k < len; k++) b.push_back(b[from + k]);
          b.back() ^= uint8_t(rng() % 2);
        }
        break;
      case 2:
        b.insert(b.end(), 1 + rng() % 90, uint8_t(rng() % 3));
        break;
      default: {
        const size_t period = 1 + rng() % 7, len = rng() % 120;
        for (size_t k = 0; k < len; k++) b.push_back(uint8_t('x' + (k % period)));
      }
    }
  }
  b.resize(n);
  return b;
}

Bytes SmallAlphabet(size_t n, uint32_t seed, uint32_t symbols) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % symbols);
  return b;
}

struct DataCase {
  const char* name;
  Bytes data;
};

std::vector<DataCase> SmallData() {
  return {{"repetitive", Repetitive(6000, 1)},
          {"two symbols", SmallAlphabet(3000, 2, 2)},
          {"four symbols, past distance 0x2000", SmallAlphabet(10000, 3, 4)},
          {"one byte", Bytes(700, 'z')}};
}

TEST(MatchTree, FindsTheNearestMatchOfEveryLength) {
  for (const DataCase& c : SmallData()) {
    for (uint32_t sortLen : {5u, 16u, 64u}) {
      for (uint32_t hashBits : {6u, 18u}) {
        SCOPED_TRACE(std::string(c.name) + ", sort length " + std::to_string(sortLen) + ", hash bits " +
                     std::to_string(hashBits));
        Feed(c.data, TreeParams(sortLen, hashBits), {uint32_t(c.data.size())}, true);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(MatchTree, DataInPieces) {
  std::mt19937 rng(11);
  for (const DataCase& c : SmallData()) {
    for (uint32_t sortLen : {16u, 64u}) {
      SCOPED_TRACE(std::string(c.name) + ", sort length " + std::to_string(sortLen));
      std::vector<uint32_t> ends;
      for (uint32_t end = 0; end < c.data.size();) {
        end = std::min<uint32_t>(uint32_t(c.data.size()), end + 1 + rng() % (rng() % 2 ? 8 : 300));
        ends.push_back(end);
      }
      Feed(c.data, TreeParams(sortLen, 10), ends, true);
      if (HasFatalFailure()) return;
    }
  }
}

// Data that ends (for now) at every length around the sort length, then
// goes on: the positions near the first end go into the tree only later.
// The first piece ends at each of the given lengths (the rest follows in
// one or two more), on data with long repeats and on short-period data.
void FeedEndingNearTheSortLength(const std::vector<uint32_t>& firsts) {
  const uint32_t sortLen = 16;
  const Bytes data = Repetitive(400, 5);
  Bytes periodic(400);
  for (size_t i = 0; i < periodic.size(); i++) periodic[i] = uint8_t("abcabcabd"[i % 9]);
  for (const Bytes* d : std::initializer_list<const Bytes*>{&data, &periodic}) {
    for (uint32_t first : firsts) {
      SCOPED_TRACE("first piece " + std::to_string(first));
      Feed(*d, TreeParams(sortLen, 8), {first, first + 40, uint32_t(d->size())}, true);
      Feed(*d, TreeParams(sortLen, 8), {first}, true);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The lengths around each multiple of the sort length; every length up to
// three of them in the run of long tests.
TEST(MatchTree, DataEndingNearTheSortLength) {
  FeedEndingNearTheSortLength({1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 50});
}

TEST(MatchTreeLong, DataEndingAtEveryLengthNearTheSortLength) {
  std::vector<uint32_t> firsts;
  for (uint32_t first = 1; first <= 3 * 16 + 2; first++) firsts.push_back(first);
  FeedEndingNearTheSortLength(firsts);
}

// With the level's depth limit the tree loses positions, but what it
// reports is still in the data.
TEST(MatchTree, LevelDepthReportsRealMatches) {
  const Bytes data = Repetitive(200000, 9);
  for (int level : {4, 5}) {
    MatchParams params = MatchParamsForLevel(level);
    params.binaryTree = 1;
    std::vector<uint32_t> ends;
    for (uint32_t end = 0; end < data.size();) ends.push_back(end = std::min<uint32_t>(uint32_t(data.size()), end + 4099));
    Feed(data, params, ends, false);
  }
}

// The buffer slides by a window as the encoder's does; the positions that
// leave the window leave the tree, the others keep their order. Random
// data with copies planted near the window's edge and closer.
TEST(MatchTree, Slide) {
  constexpr uint32_t kWindow = MatchFinder::kChainSize;
  const uint32_t size = 2 * kWindow + kWindow / 4, checkFrom = size - 65536;
  std::mt19937 rng(3);
  Bytes data(size);
  for (auto& x : data) x = uint8_t(rng());
  const uint32_t distances[] = {MatchFinder::kMaxDistance, MatchFinder::kMaxDistance + 1, kWindow + 100, 3 * kWindow / 4,
                                0x40000, 0x3FFFF, 1000, 64, 5};
  for (uint32_t at = checkFrom, k = 0; at + 300 < size; at += 700, k++) {
    const uint32_t d = distances[k % std::size(distances)], len = 8 + rng() % 200;
    for (uint32_t j = 0; j < len; j++) data[at + j] = data[at + j - d];
    data[at + len] ^= 1;
  }
  const uint32_t sortLen = 64;
  MatchFinder finder(TreeParams(sortLen, 18));
  Bytes buf(2 * kWindow + 16);
  // The positions of each four-byte prefix of the checked part, for the
  // search of every earlier position.
  auto prefix = [&](uint32_t p) { return MatchFinder::Load32(data.data() + p); };
  std::unordered_map<uint32_t, std::vector<uint32_t>> same;
  for (uint32_t p = checkFrom; p + 4 <= size; p++) same[prefix(p)];
  for (uint32_t p = 0; p + 4 <= size; p++) {
    auto it = same.find(prefix(p));
    if (it != same.end()) it->second.push_back(p);
  }

  uint32_t base = 0, bufEnd = 0, inserted = 0;  // data position = buffer position + base
  Candidate out[MatchFinder::kMaxCandidates];
  for (uint32_t at = 0; at < size;) {
    const uint32_t end = std::min(size, at + kWindow);
    if (bufEnd + (end - at) > buf.size() - 16) {
      std::memmove(buf.data(), buf.data() + kWindow, bufEnd - kWindow);
      bufEnd -= kWindow;
      inserted -= kWindow;
      base += kWindow;
      finder.Slide(kWindow);
    }
    std::memcpy(buf.data() + bufEnd, data.data() + at, end - at);
    const uint32_t from = bufEnd;
    bufEnd += end - at;
    for (uint32_t p = from; p < bufEnd; p++) {
      for (; inserted < std::min(p, bufEnd - 3); inserted++) finder.Insert(buf.data(), inserted);
      const uint32_t maxLen = std::min(bufEnd - p, kMaxLen);
      if (maxLen < 4) continue;
      const uint32_t n = finder.FindAllInTree(buf.data(), p, bufEnd, maxLen, out);
      const uint32_t dp = p + base;
      if (dp < checkFrom) continue;
      std::vector<uint32_t> earlier;
      for (uint32_t q : same[prefix(dp)])
        if (q < dp) earlier.insert(earlier.begin(), q);
      const std::vector<uint32_t> nearest = Nearest(data.data(), dp, maxLen, sortLen, &earlier);
      Check(buf.data(), p, maxLen, sortLen, out, n, &nearest);
      if (HasFatalFailure()) return;
    }
    at = end;
  }
  EXPECT_EQ(base, kWindow);
}

}  // namespace
}  // namespace vx
