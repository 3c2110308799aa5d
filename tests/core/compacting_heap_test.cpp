/*
 * Tests two allocators: a CGarbageHeap that hands out blocks from a fixed address range and tracks
 * its free and used blocks in a table of limited capacity, and the scratch stack driven by
 * pushScratchMemory and popScratchMemory. The heap tests check block addresses and the entry
 * table, then call validate. After garbageCollect they also check the (new, old) address pairs
 * passed to the move callback. The scratch tests run between initScratchMemory and
 * killScratchMemory. They measure how far each push moves the stack pointer and check the cleanup
 * helper and the fatal messages caught by fatalMessageOf.
 */
#include <gtest/gtest.h>

#include <new>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/compacting_heap.h"
#include "core/memory_poison.h"
#include "core/scratch_memory.h"
#include "fatal_capture.h"

namespace {

// validate gives null for a consistent table, else a text naming the problem, which the assertion
// prints.
void expectValid(const CGarbageHeap& heap) {
  const char* why = heap.validate();
  ASSERT_EQ(why, nullptr) << why;
}

// recordMove fills this in call order with one (new address, old address) pair per moved block,
// and tests clear it before each collection.
std::vector<std::pair<uintptr_t, uintptr_t>> gMoves;
void recordMove(uintptr_t newAddress, uintptr_t oldAddress) { gMoves.push_back({newAddress, oldAddress}); }

}  // namespace

TEST(CompactingHeap, GranularityAndLowEndAllocation) {
  for (int kind : {0, 1, 2}) {
    CGarbageHeap heap;
    // With granularity 4 the 10-byte request rounds to 12, so the 20-byte block starts at 0x1000 +
    // 12 and 32 of the 100 bytes are used. Zero-byte and oversized requests give 0, for each table
    // kind.
    heap.init(0x1000, 100, 4, 8, kind);
    EXPECT_EQ(heap.allocMemory(10), 0x1000u);
    EXPECT_EQ(heap.allocMemory(20), 0x1000u + 12);
    EXPECT_EQ(heap.totalFreeBytes(), 100 - 32);
    EXPECT_EQ(heap.allocMemory(0), 0u);
    EXPECT_EQ(heap.allocMemory(101), 0u);
    expectValid(heap);
  }
}

TEST(CompactingHeap, ExactFitFirstThenSmallestLowestFit) {
  CGarbageHeap heap;
  heap.init(0x1000, 100, 1, 16, 0);
  // The 100 bytes are laid out as 32 at 0, 4 at 32, 16 at 36, 4 at 52, 16 at 56 and 28 at 72, so
  // the three freed blocks cannot merge.
  uintptr_t f32 = heap.allocMemory(32);
  heap.allocMemory(4);
  uintptr_t f16a = heap.allocMemory(16);
  heap.allocMemory(4);
  uintptr_t f16b = heap.allocMemory(16);
  heap.allocMemory(28);  // the rest
  heap.freeMemory(f32);
  heap.freeMemory(f16a);
  heap.freeMemory(f16b);
  expectValid(heap);
  // An exact fit is preferred, the lower of the two 16-byte holes, over splitting the 32-byte one.
  EXPECT_EQ(heap.allocMemory(16), f16a);
  heap.freeMemory(f16a);
  int entries = heap.numEntries;
  // No hole is exactly 12, so the smallest fitting one, f16a, is split. The table then reads free
  // 32, used 4, used 12, free 4, so the remainder is entry 3.
  EXPECT_EQ(heap.allocMemory(12), f16a);
  EXPECT_EQ(heap.numEntries, entries + 1);  // a 4-byte free entry follows
  EXPECT_EQ(heap.entries[3].size & 0x7fffffff, 4);
  expectValid(heap);
}

TEST(CompactingHeap, FullTableRefusesASplitAndFreeMergesNeighbours) {
  CGarbageHeap heap;
  // With at most three entries, two 30-byte blocks leave a, b and the free 30 bytes. Only a
  // request that takes that block whole can then succeed.
  heap.init(0x1000, 90, 1, 3, 2);
  uintptr_t a = heap.allocMemory(30);
  uintptr_t b = heap.allocMemory(30);
  EXPECT_EQ(heap.numEntries, 3);
  EXPECT_EQ(heap.allocMemory(10), 0u);   // would need a fourth entry
  EXPECT_EQ(heap.totalFreeBytes(), 30);
  uintptr_t c = heap.allocMemory(30);   // exact
  ASSERT_NE(c, 0u);
  heap.freeMemory(a);
  heap.freeMemory(c);
  // None of these three calls names a used block start, and each must leave the table as it is.
  heap.freeMemory(b + 1);  // not a block start
  heap.freeMemory(a);      // already free
  heap.freeMemory(0);
  EXPECT_EQ(heap.numEntries, 3);
  heap.freeMemory(b);      // between two free blocks
  EXPECT_EQ(heap.numEntries, 1);
  EXPECT_EQ(heap.totalFreeBytes(), 90);
  expectValid(heap);
}

TEST(CompactingHeap, CompactionSlidesBlocksDownWithOneCallbackEach) {
  std::vector<uint8_t> range(64);
  uintptr_t base = uintptr_t(range.data());
  CGarbageHeap heap;
  heap.init(base, 64, 1, 8, 0);
  uintptr_t a = heap.allocMemory(8);
  uintptr_t gap1 = heap.allocMemory(8);
  uintptr_t b = heap.allocMemory(8);
  uintptr_t gap2 = heap.allocMemory(8);
  uintptr_t c = heap.allocMemory(32);
  std::memset(reinterpret_cast<void*>(a), 'A', 8);
  std::memset(reinterpret_cast<void*>(b), 'B', 8);
  std::memset(reinterpret_cast<void*>(c), 'C', 32);
  heap.freeMemory(gap1);
  heap.freeMemory(gap2);
  gMoves.clear();
  // With 8-byte gaps at 8 and 24, b slides from 16 to 8 and c from 32 to 16 while a stays put.
  // That gives two callbacks, and the 16 freed bytes become one top entry at base + 48.
  heap.garbageCollect(&recordMove);
  ASSERT_EQ(gMoves.size(), 2u);
  EXPECT_EQ(gMoves[0], std::make_pair(b - 8, b));
  EXPECT_EQ(gMoves[1], std::make_pair(c - 16, c));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(range.data()), 48), std::string(8, 'A') + std::string(8, 'B') + std::string(32, 'C'));
  ASSERT_EQ(heap.numEntries, 4);
  EXPECT_EQ(heap.entries[3].address, base + 48);
  EXPECT_EQ(heap.entries[3].size & 0x7fffffff, 16);
  EXPECT_EQ(heap.totalFreeBytes(), 16);
  expectValid(heap);
}

// Used, free, used in a table of three: the gap's entry is dropped before the
// new top entry is added, so a full table is no reason to stop.
TEST(CompactingHeap, CompactionWithAFullTableSucceeds) {
  std::vector<uint8_t> range(48);
  CGarbageHeap heap;
  heap.init(uintptr_t(range.data()), 48, 1, 3, 0);
  heap.allocMemory(16);
  uintptr_t gap = heap.allocMemory(16);
  uintptr_t b = heap.allocMemory(16);
  heap.freeMemory(gap);
  ASSERT_EQ(heap.numEntries, 3);
  gMoves.clear();
  EXPECT_EQ(fatalMessageOf([&] { heap.garbageCollect(&recordMove); }), "");
  EXPECT_EQ(gMoves.size(), 1u);
  EXPECT_EQ(heap.entries[1].address, b - 16);
  EXPECT_EQ(heap.numEntries, 3);
  expectValid(heap);
}

TEST(CompactingHeap, TableTooLargeForMemoryIsFatalInEveryPlace) {
  // 0x10000001 entries of 16 bytes wrap to 16 bytes in 32 bits.
  for (int kind : {CGarbageHeap::eTableMem1, CGarbageHeap::eTableMem2, CGarbageHeap::eTableNew}) {
    for (int count : {0x10000001, 0x7fffffff}) {
      CGarbageHeap heap;
      EXPECT_EQ(fatalMessageOf([&] { heap.init(0x10000, 4096, 16, count, kind); }), "out of memory")
          << kind << " " << count;
    }
  }
}

TEST(CompactingHeap, RandomisedUseAndCompactionKeepTheTableSound) {
  std::mt19937 rng(7);
  std::vector<uint8_t> range(4096);
  CGarbageHeap heap;
  heap.init(uintptr_t(range.data()), 4096, 4, 64, 0);
  std::vector<std::pair<uintptr_t, uint8_t>> live;  // address, fill byte
  // It is static so the lambda below can reach gMoves while capturing nothing, just as recordMove
  // does.
  static std::vector<std::pair<uintptr_t, uintptr_t>>* moves = &gMoves;
  for (int step = 0; step < 2000; ++step) {
    // Half the steps allocate, and every step does while nothing is live. Four in ten free a
    // random live block and one in ten compacts.
    int op = int(rng() % 10);
    if (op < 5 || live.empty()) {
      int size = 1 + int(rng() % 200);
      uintptr_t a = heap.allocMemory(size);
      if (a) {
        uint8_t fill = uint8_t(rng());
        std::memset(reinterpret_cast<void*>(a), fill, size_t(size));
        live.push_back({a, fill});
      }
    } else if (op < 9) {
      size_t i = rng() % live.size();
      heap.freeMemory(live[i].first);
      live.erase(live.begin() + long(i));
    } else {
      moves->clear();
      heap.garbageCollect([](uintptr_t n, uintptr_t o) { moves->push_back({n, o}); });
      // Each move pair updates the recorded address of the block that moved, so later frees and
      // data checks use its new place.
      for (auto& [n, o] : *moves)
        for (auto& l : live)
          if (l.first == o) l.first = n;
      // After compaction at most one entry per live block plus one free entry should remain.
      ASSERT_LE(heap.numEntries, int(live.size()) + 1);
    }
    const char* why = heap.validate();
    ASSERT_EQ(why, nullptr) << why << " at step " << step;
    for (auto& l : live) ASSERT_EQ(*reinterpret_cast<uint8_t*>(l.first), l.second) << "block lost its data";
  }
}

class ScratchStack : public ::testing::Test {
protected:
  void SetUp() override { initScratchMemory(); }
  void TearDown() override { killScratchMemory(); }
};

TEST_F(ScratchStack, PushAndPopInReverseOrder) {
  EXPECT_EQ(uintptr_t(gScratchMemory) % 16, 0u);
  void* a = pushScratchMemory(1);
  EXPECT_EQ(a, gScratchMemory);
  // A 1-byte push moves the pointer 32: the size rounds up to 16 and 16 more bytes follow it. The
  // 100-byte push takes 112 + 16 and starts where the first block's 32 end.
  EXPECT_EQ(gScratchMemoryStackPtr - gScratchMemory, 32);
  void* b = pushScratchMemory(100);
  EXPECT_EQ(b, gScratchMemory + 32);
  EXPECT_EQ(gScratchMemoryStackPtr - gScratchMemory, 32 + 112 + 16);
  std::memset(b, 0x55, 100);
  popScratchMemory(100);
  popScratchMemory(1);
  EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
}

struct ScratchRecord {
  int* releases = nullptr;   // outside the record: its block is gone once popped
  char payload[200];
  void setDefaults() { ++*releases; }
};

TEST_F(ScratchStack, CleanupHelperReleasesTheRecordThenPopsItsBlock) {
  void* below = pushScratchMemory(8);
  uint8_t* top = gScratchMemoryStackPtr;
  // top is the level before the record's block, and the helper must return the pointer exactly
  // there.
  auto* record = new (pushScratchMemory(int(sizeof(ScratchRecord)))) ScratchRecord;
  int released = 0;
  record->releases = &released;
  {
    CScratchLocalCleanupHelper<ScratchRecord> guard(record);
    EXPECT_EQ(guard.get(), record);
    EXPECT_GT(gScratchMemoryStackPtr, top);
  }
  EXPECT_EQ(released, 1) << "the record released what it owns";
  EXPECT_EQ(gScratchMemoryStackPtr, top) << "and only its own block was popped";
  { CScratchLocalCleanupHelper<ScratchRecord> empty(nullptr); }
  EXPECT_EQ(gScratchMemoryStackPtr, top);
  popScratchMemory(8);
  EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
  (void)below;
}

TEST_F(ScratchStack, FullStackThenOverflow) {
  // 65520 is already a multiple of 16, so with the 16 extra bytes this push takes 65536. One more
  // byte then overflows, and so does 65521 on an empty stack.
  EXPECT_EQ(fatalMessageOf([] { pushScratchMemory(65520); }), "");
  EXPECT_EQ(fatalMessageOf([] { pushScratchMemory(1); }), "pushScratchMemory - stack overflow");
  popScratchMemory(65520);
  EXPECT_EQ(fatalMessageOf([] { pushScratchMemory(65521); }), "pushScratchMemory - stack overflow");
}

TEST_F(ScratchStack, OverrunAndImbalanceAreReported) {
  auto* p = static_cast<uint8_t*>(pushScratchMemory(20));
  // The first byte past the rounded block: the guard. (The address-checker
  // build reports such a write where it happens; unpoisoned, it stands for
  // one the checker cannot see.)
  unpoisonMemory(p + 32, 1);
  p[32] = 0;
  EXPECT_EQ(fatalMessageOf([] { popScratchMemory(20); }), "popScratchMemory - Overrun detected");
  EXPECT_NE(std::string(fatalReportText()).find("compacting_heap_test.cpp"), std::string::npos);
  // The pointer is put back by hand so the imbalance checks start from an empty stack.
  gScratchMemoryStackPtr = gScratchMemory;

  // Nothing pushed: reported without reading below the stack.
  EXPECT_EQ(fatalMessageOf([] { popScratchMemory(1); }), "popScratchMemory - stack imbalance");
  pushScratchMemory(16);
  // A pop whose size differs from its push, 17 against 16, counts as an imbalance too.
  EXPECT_EQ(fatalMessageOf([] { popScratchMemory(17); }), "popScratchMemory - stack imbalance");
}
