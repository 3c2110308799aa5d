/*
 * Tests CRemoteHeap, which hands out addresses inside a range without touching any memory and
 * tracks the blocks in a fixed table of descriptors. A free tree and a block chain link those
 * descriptors, and validate returns null or the text of the first broken rule. Tests check the
 * state after construction, init and kill, size rounding, merging on free, running out of
 * descriptors, best fit, frees of addresses that were never returned, and a long random run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/remote_heap.h"

namespace {

// A nonzero base keeps every valid address apart from 0, which allocMemory returns on failure.
constexpr uintptr_t kBase = 0x10000;

// The ASSERT returns only from this helper, not from the calling test, and prints the reason on
// failure.
void expectValid(const CRemoteHeap& heap) {
  const char* why = heap.validate();
  ASSERT_EQ(why, nullptr) << why;
}

}  // namespace

TEST(RemoteHeap, ConstructedAndResetStates) {
  CRemoteHeap heap;
  EXPECT_EQ(heap.granularity, 1);
  EXPECT_EQ(heap.firstBlock, -1);
  EXPECT_EQ(heap.unusedList, -1);
  EXPECT_EQ(heap.allocMemory(4), 0u);
  heap.freeMemory(kBase);  // no table: ignored

  // Five descriptors give a table of 6: index 1 holds the whole free range, and indexes 2 to 5
  // wait on the unused list with 5 at its head.
  heap.init(kBase, 1000, 4, 5);
  EXPECT_EQ(heap.numDescriptors, 6);
  EXPECT_EQ(heap.freeTree, 1);
  EXPECT_EQ(heap.firstBlock, 1);
  EXPECT_EQ(heap.unusedList, 5);  // highest index at the head
  EXPECT_EQ(heap.unusedDescriptors, 4);
  EXPECT_EQ(heap.freeBytes, 1000);
  EXPECT_EQ(heap.freeBlocks, 1);
  expectValid(heap);
  heap.kill();
  EXPECT_EQ(heap.descriptors, nullptr);
  EXPECT_EQ(heap.rangeSize, 0);
}

TEST(RemoteHeap, GranularityRoundsAndWholeRangeGoesOnce) {
  CRemoteHeap heap;
  heap.init(kBase, 64, 4, 8);
  // With granularity 4, a request for 5 takes 8 bytes, so the next block starts at kBase + 8.
  uintptr_t a = heap.allocMemory(5);
  EXPECT_EQ(a, kBase);
  EXPECT_EQ(heap.usedBytes, 8);
  EXPECT_EQ(heap.allocMemory(1), kBase + 8);
  heap.reset();
  EXPECT_EQ(heap.allocMemory(64), kBase);
  // After the whole range is taken, every request fails, and sizes 0 and -1 are refused as well.
  for (int size : {1, 4, 64, 65, 0, -1}) EXPECT_EQ(heap.allocMemory(size), 0u) << size;
  expectValid(heap);
}

// Whichever of the two neighbours is freed first, the second free merges all of them back into one
// block of 100 at kBase.
TEST(RemoteHeap, FreeingInEitherOrderLeavesOneBlock) {
  for (int order = 0; order < 2; ++order) {
    CRemoteHeap heap;
    heap.init(kBase, 100, 1, 4);
    uintptr_t a = heap.allocMemory(10);
    uintptr_t b = heap.allocMemory(20);
    ASSERT_TRUE(a && b);
    heap.freeMemory(order ? b : a);
    expectValid(heap);
    heap.freeMemory(order ? a : b);
    expectValid(heap);
    EXPECT_EQ(heap.freeBlocks, 1);
    EXPECT_EQ(heap.freeBytes, 100);
    EXPECT_EQ(heap.descriptors[heap.firstBlock].address, kBase);
  }
}

// With two descriptors, the split for 30 uses the last one, so 10 cannot be split off the free 70,
// while a request for exactly 70 takes the block without a new descriptor.
TEST(RemoteHeap, FullDescriptorTableRefusesSplitsButNotExactFits) {
  CRemoteHeap heap;
  heap.init(kBase, 100, 1, 2);
  EXPECT_EQ(heap.allocMemory(30), kBase);  // the split takes the last descriptor
  EXPECT_EQ(heap.unusedDescriptors, 0);
  EXPECT_EQ(heap.allocMemory(10), 0u);
  EXPECT_EQ(heap.freeBytes, 70);
  EXPECT_EQ(heap.freeBlocks, 1);
  expectValid(heap);
  EXPECT_EQ(heap.allocMemory(70), kBase + 30);
  EXPECT_EQ(heap.freeBytes, 0);
  expectValid(heap);
}

// Blocks sit at offsets 0 (16), 20 (24) and 48 (40) between used pieces, so the free blocks are
// 16, 24 and 40; a request for 20 takes the smallest that fits, 24 at b24, and 16 fits a16
// exactly.
TEST(RemoteHeap, BestFitAmongFreeBlocks) {
  CRemoteHeap heap;
  heap.init(kBase, 100, 1, 10);
  uintptr_t a16 = heap.allocMemory(16);
  heap.allocMemory(4);
  uintptr_t b24 = heap.allocMemory(24);
  heap.allocMemory(4);
  uintptr_t c40 = heap.allocMemory(40);
  heap.allocMemory(12);
  heap.freeMemory(c40);
  heap.freeMemory(a16);
  heap.freeMemory(b24);
  expectValid(heap);
  EXPECT_EQ(heap.allocMemory(20), b24);
  EXPECT_EQ(heap.allocMemory(16), a16);
  expectValid(heap);
}

TEST(RemoteHeap, FreeingInsideABlockOrAnUnknownAddressChangesNothing) {
  CRemoteHeap heap;
  heap.init(kBase, 100, 1, 4);
  uintptr_t a = heap.allocMemory(10);
  // An inner address, an address past the block, 0 and the end of the range each start no block,
  // so the counts stay unchanged.
  for (uintptr_t address : {a + 1, a + 50, uintptr_t(0), kBase + 100}) heap.freeMemory(address);
  EXPECT_EQ(heap.usedBlocks, 1);
  EXPECT_EQ(heap.usedBytes, 10);
  expectValid(heap);
}

TEST(RemoteHeap, RandomisedSequenceKeepsRedBlackAndChainInvariants) {
  // A fixed seed keeps the 5000 steps the same on every run; 55 in 100 steps allocate, and about
  // one request in ten is up to 40000 bytes.
  std::mt19937 rng(99);
  CRemoteHeap heap;
  heap.init(kBase, 1 << 20, 8, 300);
  std::vector<std::pair<uintptr_t, int>> live;
  for (int step = 0; step < 5000; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      int size = 1 + int(rng() % (rng() % 10 == 0 ? 40000 : 600));
      uintptr_t a = heap.allocMemory(size);
      if (a) {
        for (auto& l : live) ASSERT_TRUE(a + uintptr_t(size) <= l.first || l.first + uintptr_t(l.second) <= a) << "overlap";
        live.push_back({a, size});
      }
    } else {
      size_t i = rng() % live.size();
      heap.freeMemory(live[i].first);
      live.erase(live.begin() + long(i));
    }
    const char* why = heap.validate();
    ASSERT_EQ(why, nullptr) << why << " at step " << step;
    ASSERT_EQ(heap.usedBlocks, int(live.size()));
  }
  for (auto& l : live) heap.freeMemory(l.first);
  expectValid(heap);
  EXPECT_EQ(heap.freeBlocks, 1);
  // With everything freed, one descriptor holds the single free block and the other 299 of the 300
  // are unused.
  EXPECT_EQ(heap.unusedDescriptors, 299);
}
