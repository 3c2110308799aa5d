// Under AddressSanitizer every engine allocator shows the checker what it has
// not handed out: a read one byte past a block into its slack, a header or a
// free neighbour, or of a freed block, is reported as on the system heap. In
// other builds these tests are skipped (the allocators then poison nothing).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/compacting_heap.h"
#include "core/heap.h"
#include "core/memory_poison.h"
#include "core/ql_string.h"
#include "core/remote_heap.h"
#include "core/scratch_memory.h"
#include "core/static_heap.h"

namespace {

constexpr const char* kReported = "use-after-poison";

// A read the compiler keeps.
uint8_t touch(const void* p, size_t at) { return static_cast<const volatile uint8_t*>(p)[at]; }

class HeapPoison : public ::testing::Test {
protected:
  void SetUp() override {
    if (!kEngineAsan) GTEST_SKIP() << "only the address-checker build poisons";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

}  // namespace

TEST_F(HeapPoison, BestFitHeapShowsSlackHeadersAndFreedBlocks) {
  std::vector<uint8_t> region(64 * 1024);
  SHeap heap;
  ASSERT_EQ(initHeap(&heap, int(region.size()), region.data()), 1);
  auto* slack = static_cast<uint8_t*>(heapAllocAligned(&heap, 20, 8));     // a 56-byte block
  auto* full = static_cast<uint8_t*>(heapAllocAligned(&heap, 56, 8));      // fills its block
  auto* freed = static_cast<uint8_t*>(heapAllocAligned(&heap, 100, 8));
  auto* last = static_cast<uint8_t*>(heapAllocAligned(&heap, 8, 8));
  ASSERT_TRUE(slack && full && freed && last);
  std::memset(slack, 1, 20);
  std::memset(full, 2, 56);
  heapFree(&heap, freed);
  EXPECT_EQ(touch(slack, 19), 1);
  EXPECT_DEATH(touch(slack, 20), kReported);
  EXPECT_DEATH(touch(full, 56), kReported);   // the next block's header
  EXPECT_DEATH(touch(freed, 0), kReported);
  EXPECT_DEATH(touch(last, 8), kReported);    // slack, then the free rest of the heap
  EXPECT_DEATH(touch(slack - 8, 0), kReported);  // its own header
  // Reallocating copies the whole old block, slack included, without a report.
  auto* grown = static_cast<uint8_t*>(heapRealloc(&heap, slack, 200));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(touch(grown, 19), 1);
  EXPECT_DEATH(touch(grown, 200), kReported);
  EXPECT_EQ(heapValidate(&heap), nullptr);
}

TEST_F(HeapPoison, EngineHeapEntryPointsPoisonToo) {
  auto* p = static_cast<uint8_t*>(ourMalloc2(40));
  ASSERT_NE(p, nullptr);
  EXPECT_DEATH(touch(p, 40), kReported);
  ourFree(p);
  EXPECT_DEATH(touch(p, 0), kReported);
}

TEST_F(HeapPoison, RemoteHeapOverMemoryShowsSlackAndFreedBlocks) {
  void* range = ourMalloc2(4096);
  ASSERT_NE(range, nullptr);
  CRemoteHeap heap;
  heap.init(uintptr_t(range), 4096, 32, 16);
  EXPECT_TRUE(heap.watchedRange);
  auto* a = reinterpret_cast<uint8_t*>(heap.allocMemory(40));   // 64 with its slack
  auto* b = reinterpret_cast<uint8_t*>(heap.allocMemory(64));
  ASSERT_TRUE(a && b);
  std::memset(a, 3, 40);
  EXPECT_DEATH(touch(a, 40), kReported);
  EXPECT_DEATH(touch(b, 64), kReported);   // the free rest of the range
  heap.freeMemory(uintptr_t(a));
  EXPECT_DEATH(touch(a, 0), kReported);
  heap.kill();
  EXPECT_EQ(addressablePrefix(range, 4096), 4096u) << "the range goes back whole";
  ourFree2(range);

  // A range of numbers, not memory, is never touched.
  CRemoteHeap numbers;
  numbers.init(1, 1000, 1, 4);
  EXPECT_FALSE(numbers.watchedRange);
  EXPECT_EQ(numbers.allocMemory(10), 1u);
}

TEST_F(HeapPoison, StringPoolShowsTheEndOfATextAndFreedTexts) {
  const std::string big(3000, 'x');
  FastString kept("%s", big.c_str());
  const char* text = kept;
  ASSERT_TRUE(String::isFastText(text));
  EXPECT_EQ(touch(text, 3000), 0);
  EXPECT_DEATH(touch(text, 3012), kReported);   // past the block, in the free pool
  FastString dropped("%s", big.c_str());
  const char* gone = dropped;
  dropped.empty();
  EXPECT_DEATH(touch(gone, 1500), kReported);
}

TEST_F(HeapPoison, CompactingHeapShowsSlackFreedBlocksAndMovedTails) {
  void* range = ourMalloc2(1024);
  ASSERT_NE(range, nullptr);
  CGarbageHeap heap;
  heap.init(uintptr_t(range), 1024, 64, 8, CGarbageHeap::eTableMem2);
  EXPECT_TRUE(heap.watchedRange);
  auto* a = reinterpret_cast<uint8_t*>(heap.allocMemory(40));
  auto* b = reinterpret_cast<uint8_t*>(heap.allocMemory(50));
  ASSERT_TRUE(a && b);
  std::memset(b, 4, 50);
  EXPECT_DEATH(touch(a, 40), kReported);
  heap.freeMemory(uintptr_t(a));
  EXPECT_DEATH(touch(a, 0), kReported);
  // Compaction slides b down over a's gap; its tail stays poisoned, and so
  // does where it was.
  heap.garbageCollect(nullptr);
  auto* moved = reinterpret_cast<uint8_t*>(heap.entries[0].address);
  ASSERT_EQ(moved, a);
  EXPECT_EQ(touch(moved, 49), 4);
  EXPECT_DEATH(touch(moved, 50), kReported);
  EXPECT_DEATH(touch(b, 0), kReported);
  EXPECT_EQ(heap.validate(), nullptr);
  heap.kill();
  ourFree2(range);
}

TEST_F(HeapPoison, ScratchStackShowsRoundingGuardAndPoppedBlocks) {
  initScratchMemory();
  auto* p = static_cast<uint8_t*>(pushScratchMemory(20));
  std::memset(p, 5, 20);
  EXPECT_DEATH(touch(p, 20), kReported);   // the rounding to 16
  EXPECT_DEATH(touch(p, 32), kReported);   // the guard
  auto* q = static_cast<uint8_t*>(pushScratchMemory(16));
  popScratchMemory(16);
  EXPECT_DEATH(touch(q, 0), kReported);
  popScratchMemory(20);
  EXPECT_DEATH(touch(p, 0), kReported);
  killScratchMemory();
}

TEST_F(HeapPoison, StaticHeapShowsFreeNodes) {
  StaticHeap<int, 4> pool;
  auto* node = pool._add();
  ASSERT_NE(node, nullptr);
  node->value = 7;
  EXPECT_DEATH(touch(&pool.freeHead->value, 0), kReported);
  pool._remove(node);
  EXPECT_DEATH(touch(&node->value, 0), kReported);
  EXPECT_EQ(pool._add(), node);
  EXPECT_EQ(node->value, 0);
}
