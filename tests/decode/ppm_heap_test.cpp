// The model's sub-allocator: how the heap is split, where blocks come from,
// the merging of free blocks, and running out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "decode/ppm_core.h"

namespace vx {
namespace {

constexpr uint32_t kMb = 1u << 20;

TEST(PpmHeap, SplitsTextAndUnitAreas) {
  for (uint32_t mb : {1u, 3u, 16u}) {
    SCOPED_TRACE(mb);
    PpmHeap heap;
    ASSERT_TRUE(heap.Reserve(mb * kMb));
    heap.Init();
    // The unit area is 7/8 of the heap in whole units, at its top.
    EXPECT_EQ(heap.unitsStart, mb * kMb - 84 * (mb * kMb / 8 / 12));
    EXPECT_EQ(heap.hiUnit, mb * kMb);
    EXPECT_EQ(heap.loUnit, heap.unitsStart);
    EXPECT_EQ(heap.pText, 0u);
    EXPECT_EQ(heap.heapEnd, mb * kMb / 12 * 12);
  }
}

TEST(PpmHeap, ContextsFromTheTopBlocksFromTheBottom) {
  PpmHeap heap;
  ASSERT_TRUE(heap.Reserve(kMb));
  heap.Init();
  const uint32_t start = heap.unitsStart;
  EXPECT_EQ(heap.AllocContext(), kMb - 12);
  EXPECT_EQ(heap.AllocContext(), kMb - 24);
  EXPECT_EQ(heap.AllocUnits(2), start);
  EXPECT_EQ(heap.AllocUnits(5), start + 24);       // a 5-unit request takes the 6-unit class
  EXPECT_EQ(heap.AllocUnits(1), start + 24 + 72);
  // A freed block serves the next request of its class.
  heap.FreeUnits(start, 2);
  EXPECT_EQ(heap.AllocUnits(2), start);
}

TEST(PpmHeap, ExpandAndShrinkMoveOnlyAcrossClasses) {
  PpmHeap heap;
  ASSERT_TRUE(heap.Reserve(kMb));
  heap.Init();
  uint32_t a = heap.AllocUnits(2);
  std::memset(heap.base + a, 0x5A, 24);
  uint32_t b = heap.ExpandUnits(a, 2);  // 2 -> 3 units: another class
  ASSERT_NE(b, 0u);
  EXPECT_NE(b, a);
  EXPECT_EQ(heap.base[b], 0x5A);
  EXPECT_EQ(heap.base[b + 23], 0x5A);
  EXPECT_EQ(heap.AllocUnits(2), a);  // the old block went back to its list
  uint32_t c = heap.AllocUnits(5);
  EXPECT_EQ(heap.ExpandUnits(c, 5), c);  // 5 -> 6 units: same class
  // Shrinking 6 -> 2 units with no free 2-unit block splits in place.
  EXPECT_EQ(heap.ShrinkUnits(c, 6, 2), c);
  // The split-off 4 units serve a 4-unit request.
  EXPECT_EQ(heap.AllocUnits(4), c + 24);
}

TEST(PpmHeap, MergesFreeNeighboursAndRunsOut) {
  PpmHeap heap;
  ASSERT_TRUE(heap.Reserve(kMb));
  heap.Init();
  // Fill the whole unit area with single units from the top.
  std::vector<uint32_t> units;
  while (heap.hiUnit != heap.loUnit) units.push_back(heap.AllocContext());
  ASSERT_GT(units.size(), 1000u);
  // Free them all: only the list of one-unit blocks holds them.
  for (uint32_t u : units) heap.FreeUnits(u, 1);
  // A 128-unit block exists only after neighbours were merged.
  uint32_t big = heap.AllocUnits(128);
  ASSERT_NE(big, 0u);
  EXPECT_GE(big, heap.unitsStart);
  EXPECT_LE(big + 128 * 12, kMb);

  // Without free blocks, units come from below the unit area while the
  // text does not reach them, then allocation fails.
  while (heap.AllocUnits(128)) {
  }
  while (heap.AllocContext()) {
  }
  EXPECT_EQ(heap.AllocUnits(1), 0u);
  PpmHeap fresh;
  ASSERT_TRUE(fresh.Reserve(kMb));
  fresh.Init();
  while (fresh.hiUnit != fresh.loUnit) fresh.AllocContext();
  const uint32_t boundary = fresh.unitsStart;
  // No free block anywhere: the request merges (nothing to merge here) and
  // then takes units at the boundary.
  EXPECT_EQ(fresh.AllocUnits(1), boundary - 12);
  fresh.pText = boundary - 12 - 12;
  EXPECT_EQ(fresh.AllocUnits(1), 0u);  // the text would reach them
}

// A larger block is looked for through a bit per free list: after any mix
// of requests, frees, moves and merges, the bits must still say which lists
// hold blocks, or a request would split another block than the smallest
// larger one, and the model would part from other writers' models.
TEST(PpmHeap, ListBitsFollowTheLists) {
  std::mt19937 rng(5);
  PpmHeap heap;
  ASSERT_TRUE(heap.Reserve(kMb / 4));
  for (int round = 0; round < 3; round++) {
    heap.Init();
    std::vector<std::pair<uint32_t, int>> held;  // block, units
    for (int step = 0; step < 40000; step++) {
      const uint32_t op = rng() % 8;
      if (op < 4 || held.empty()) {
        const int units = op == 0 ? 1 + int(rng() % 128) : 1 + int(rng() % 4);
        const uint32_t b = units == 1 && op == 1 ? heap.AllocContext() : heap.AllocUnits(units);
        if (b) held.emplace_back(b, units);
      } else {
        auto& [block, units] = held[rng() % held.size()];
        if (op == 4 && units < 128) {
          const uint32_t moved = heap.ExpandUnits(block, units);
          if (moved) block = moved, units++;
        } else if (op == 5 && units > 1) {
          const int smaller = 1 + int(rng() % uint32_t(units - 1));
          block = heap.ShrinkUnits(block, units, smaller);
          units = smaller;
        } else {
          heap.FreeUnits(block, units);
          block = held.back().first, units = held.back().second;
          held.pop_back();
        }
      }
      ASSERT_TRUE(heap.ListBitsAgree()) << "round " << round << " step " << step;
    }
  }
}

}  // namespace
}  // namespace vx
