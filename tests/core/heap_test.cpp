/*
 * Tests the engine's best-fit block heap and the process-wide allocation entry points built on it.
 * TestHeap runs a private heap over a buffer the test owns, so layout counters, block sizes,
 * free-list order, merging of free neighbours and realloc can be checked on a known region; most
 * tests end by calling heapValidate, which returns null when the heap is consistent and otherwise
 * a reason string. The later tests use the shared MEM1 and MEM2 heaps through ourMalloc,
 * ourMalloc2, engineOperatorNew and their frees. They also cover the fail-after hook and use from
 * several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "core/memory_poison.h"
#include "core/memory_stream.h"
#include "host/os/os_memory.h"

namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Reads the block's header, which the address-checker build poisons.
ENGINE_NO_ASAN uint32_t blockSize(const void* payload) {
  // The header sits in the 8 bytes just before the payload; masking off kHeapBlockInUse leaves the
  // size alone, so an in-use 56-byte block reads 56.
  return reinterpret_cast<const SHeapBlock*>(addr(payload) - 8)->size & ~kHeapBlockInUse;
}

// A heap over a region of exactly `size` bytes of its own allocation, so that
// the sanitizer sees any write past the region.
class TestHeap {
public:
  // Allocating size + offset bytes and starting the region offset bytes in gives a region of
  // exactly size bytes at a chosen misalignment, with nothing after it.
  explicit TestHeap(int size, int offset = 0) : storage_(new uint8_t[size_t(size + offset)]), size_(size) {
    region_ = storage_.get() + offset;
    // Keeps initHeap's result, which is non-zero on success; the 100-byte heap below expects it to
    // fail.
    ok_ = initHeap(&heap, size, region_);
  }
  SHeap heap;
  uint8_t* region() const { return region_; }
  int size() const { return size_; }
  bool ok() const { return ok_ != 0; }
  void* alloc(int n, int alignment = 8) { return heapAllocAligned(&heap, n, alignment); }
  void free(void* p) { heapFree(&heap, p); }
  // A failing ASSERT here returns only from this helper, not from the calling test; the reason
  // string is printed with the failure.
  void expectValid() {
    const char* why = heapValidate(&heap);
    ASSERT_EQ(why, nullptr) << why;
  }

private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* region_;
  int size_;
  int ok_;
};

}  // namespace

// A fresh heap holds two blocks and 16 bytes of overhead, and its single free block is also the
// head of the free list. ownsMemory is 0 because the caller supplied the region.
TEST(EngineHeap, FreshHeapLayout) {
  TestHeap t(64 * 1024);
  ASSERT_TRUE(t.ok());
  t.expectValid();
  EXPECT_EQ(t.heap.numBlocks, 2);
  EXPECT_EQ(t.heap.overheadBytes, 16);
  EXPECT_EQ(t.heap.peakBlocks, 2);
  EXPECT_EQ((t.heap.freeBytes + 8) % 128, 0);
  EXPECT_EQ(t.heap.freeList, t.heap.firstBlock);
  EXPECT_EQ(t.heap.ownsMemory, 0);
}

TEST(EngineHeap, SmallRequestsTake56ByteBlocksAndFirstPayloadIs128Aligned) {
  // Every size from 1 to 32 gets the same 56-byte block. The block count goes from 2 to 3 because
  // the free block is split.
  for (int size : {1, 7, 8, 24, 31, 32}) {
    TestHeap t(8192);
    void* p = t.alloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addr(p) % 128, 0u) << size;
    EXPECT_EQ(blockSize(p), 56u) << size;
    EXPECT_EQ(t.heap.usedBytes, 56);
    EXPECT_EQ(t.heap.numBlocks, 3);
    t.expectValid();
  }
  TestHeap t(8192);
  // Zero and negative sizes return null and are not counted as allocations.
  EXPECT_EQ(t.alloc(0), nullptr);
  EXPECT_EQ(t.alloc(-5), nullptr);
  EXPECT_EQ(t.heap.numAllocations, 0);
}

// Any offset and length: the first block is placed for 128-alignment and the
// end marker still ends inside the region (the sanitizer checks every byte).
TEST(EngineHeap, UnalignedRegionKeepsEndMarkerInside) {
  // Stepping by 9 up to 126 covers many residues mod 128, and sizes such as 4196 and 300 are not
  // multiples of 128.
  for (int offset = 0; offset < 128; offset += 9) {
    for (int size : {4096, 4096 + 100, 10000, 300}) {
      TestHeap t(size, offset);
      ASSERT_TRUE(t.ok()) << offset << " " << size;
      t.expectValid();
      // The first block plus the used, free and overhead byte counts gives the end of the last
      // block, which must not pass the region's end.
      uintptr_t end = addr(t.heap.firstBlock) + t.heap.usedBytes + t.heap.freeBytes + t.heap.overheadBytes;
      EXPECT_LE(end, addr(t.region()) + size_t(size)) << offset << " " << size;
      EXPECT_EQ((addr(t.heap.firstBlock) + 8) % 128, 0u);
      // Asking for all of freeBytes takes the whole free block. Filling every byte up to blockSize
      // lets the sanitizer catch a block that reaches past the region.
      void* p = t.alloc(t.heap.freeBytes);  // the whole first block
      ASSERT_NE(p, nullptr);
      std::memset(p, 0xAB, blockSize(p));
      t.free(p);
      t.expectValid();
    }
  }
  // 100 bytes is too small to set up a heap, and allocating from the failed heap returns null.
  TestHeap tiny(100);
  EXPECT_FALSE(tiny.ok());
  EXPECT_EQ(tiny.alloc(8), nullptr);
}

// The 8-byte separators keep a and b from merging with their neighbours. b was freed last and
// comes back first, so equal sizes are reused last-in, first-out.
TEST(EngineHeap, EqualSizesGoToTheMostRecentlyFreed) {
  TestHeap t(8192);
  void* a = t.alloc(100);
  void* sepA = t.alloc(8);
  void* b = t.alloc(100);
  void* sepB = t.alloc(8);
  ASSERT_TRUE(a && sepA && b && sepB);
  t.free(a);
  t.free(b);
  EXPECT_EQ(t.alloc(100), b);
  EXPECT_EQ(t.alloc(100), a);
  t.expectValid();
}

// big is freed after exact and so comes earlier in the free list. A request of 120 still gets
// exact, because an exact fit is preferred over a larger block found first.
TEST(EngineHeap, ExactFitBeatsEarlierLargerBlocksAndSmallRemaindersAreHandedOutWhole) {
  TestHeap t(16384);
  void* exact = t.alloc(100);   // 120-byte block
  void* s1 = t.alloc(8);
  void* big = t.alloc(1000);
  void* s2 = t.alloc(8);
  ASSERT_TRUE(exact && s1 && big && s2);
  t.free(exact);
  t.free(big);  // now in front of `exact` in the free list
  EXPECT_EQ(blockSize(exact), 120u);
  EXPECT_EQ(t.alloc(120), exact);

  // A 120-byte block asked for 100 would leave a remainder payload of 0: whole.
  void* again = t.alloc(100);
  EXPECT_NE(again, exact);
  t.free(again);
  int blocksBefore = t.heap.numBlocks;
  t.free(exact);
  // Taking 96 from the free 120-byte block returns it whole: numBlocks stays the same, so the
  // block was not split.
  void* whole = t.alloc(96);
  EXPECT_EQ(whole, exact);
  EXPECT_EQ(blockSize(whole), 120u);
  EXPECT_EQ(t.heap.numBlocks, blocksBefore);
  t.expectValid();
}

// first sits at a 128 boundary with 56 bytes, so the next 128-aligned payload lies 64 bytes
// further on. Those 64 bytes of padding are added to first instead of becoming a block of their
// own, and usedBytes counts them.
TEST(EngineHeap, AlignedRequestTakesPaddingFromTheBlockBelow) {
  TestHeap t(16384);
  void* first = t.alloc(8);       // 56 bytes at a 128 boundary
  ASSERT_NE(first, nullptr);
  int usedBefore = t.heap.usedBytes;
  void* p = t.alloc(128, 128);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(addr(p) % 128, 0u);
  EXPECT_EQ(blockSize(first), 56u + 64u);  // grew by the 64-byte padding
  EXPECT_EQ(t.heap.usedBytes, usedBefore + 64 + int(blockSize(p)));
  t.expectValid();
  t.free(p);
  t.free(first);
  t.expectValid();
  // Freeing both blocks merges everything back into the single free block and the end block.
  EXPECT_EQ(t.heap.numBlocks, 2);

  // The first block has nothing below it: usable only when already aligned.
  TestHeap u(8192);
  // The first payload is already 128-aligned, so a 128 alignment needs no padding. A 4096
  // alignment does need padding and fails, with nothing counted.
  EXPECT_NE(u.alloc(64, 128), nullptr);   // first payload is 128-aligned
  TestHeap v(8192);
  EXPECT_EQ(v.alloc(64, 4096), nullptr) << "padding would need a block below";
  EXPECT_EQ(v.heap.numAllocations, 0);
  v.expectValid();
}

TEST(EngineHeap, FreeingBetweenTwoFreeBlocksLeavesOne) {
  TestHeap t(8192);
  void* a = t.alloc(40);
  void* b = t.alloc(40);
  void* c = t.alloc(40);
  void* d = t.alloc(40);
  ASSERT_TRUE(a && b && c && d);
  t.free(a);
  t.free(c);
  int blocks = t.heap.numBlocks;
  t.free(b);
  // Freeing b between the free blocks a and c merges all three into one, so two blocks disappear.
  EXPECT_EQ(t.heap.numBlocks, blocks - 2);
  // Three 56-byte payloads plus the two 8-byte headers freed by the merge give 184 bytes, which
  // fit exactly at a's address.
  EXPECT_EQ(t.alloc(3 * 56 + 16), a);  // the merged block at a's place
  t.expectValid();
}

// Growing from 100 to 200 bytes yields a new address, and the first 100 bytes are copied.
// Shrinking to 10 bytes keeps the first 10.
TEST(EngineHeap, ReallocNeverGrowsInPlaceAndCopiesTheSmallerSize) {
  TestHeap t(8192);
  auto* p = static_cast<uint8_t*>(t.alloc(100));
  for (int i = 0; i < 100; ++i) p[i] = uint8_t(i);
  auto* q = static_cast<uint8_t*>(heapRealloc(&t.heap, p, 200));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], uint8_t(i));
  auto* r = static_cast<uint8_t*>(heapRealloc(&t.heap, q, 10));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, q == r ? r : r, 10), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i], uint8_t(i));
  // A size of 0 frees the block and returns null. A null pointer with a non-zero size behaves like
  // an allocation.
  EXPECT_EQ(heapRealloc(&t.heap, r, 0), nullptr);
  EXPECT_EQ(t.heap.numAllocations, 0);
  EXPECT_EQ(heapRealloc(&t.heap, nullptr, 0), nullptr);
  void* s = heapRealloc(&t.heap, nullptr, 16);
  EXPECT_NE(s, nullptr);
  // No room: null and the old block kept.
  EXPECT_EQ(heapRealloc(&t.heap, s, 1 << 20), nullptr);
  EXPECT_EQ(t.heap.numAllocations, 1);
  t.expectValid();
}

// The fixed seed makes the run repeatable. The 5-byte offset makes the region start misaligned.
TEST(EngineHeap, RandomisedOperationsKeepEveryInvariant) {
  std::mt19937 rng(1234);
  TestHeap t(256 * 1024, 5);
  struct Live { uint8_t* p; int size; uint8_t tag; };
  std::vector<Live> live;
  for (int step = 0; step < 4000; ++step) {
    // Roughly half the steps allocate, three in ten free and two in ten reallocate; the first step
    // always allocates because nothing is live yet.
    int op = int(rng() % 10);
    if (op < 5 || live.empty()) {
      // Most sizes are 1 to 200; about one in eight draws from 1 to 8000, so larger blocks are
      // mixed in.
      int size = 1 + int(rng() % (rng() % 8 == 0 ? 8000 : 200));
      int alignment = 8 << (rng() % 6);  // 8 .. 256
      auto* p = static_cast<uint8_t*>(t.alloc(size, alignment));
      if (p) {
        // Payloads must be aligned to at least 32 even when only 8 was asked for.
        ASSERT_EQ(addr(p) % uintptr_t(std::max(alignment, 32)), 0u);
        ASSERT_GE(blockSize(p), uint32_t(size));
        uint8_t tag = uint8_t(rng());
        std::memset(p, tag, size_t(size));
        live.push_back({p, size, tag});
      }
    } else if (op < 8) {
      size_t i = rng() % live.size();
      // Checking the tag before freeing shows whether any other block's operations wrote into this
      // one.
      for (int k = 0; k < live[i].size; ++k) ASSERT_EQ(live[i].p[k], live[i].tag) << "block overwritten";
      t.free(live[i].p);
      live.erase(live.begin() + long(i));
    } else {
      size_t i = rng() % live.size();
      int size = 1 + int(rng() % 500);
      auto* p = static_cast<uint8_t*>(heapRealloc(&t.heap, live[i].p, size));
      if (p) {
        // Only the smaller of the old and new sizes is expected to survive the move.
        for (int k = 0; k < std::min(size, live[i].size); ++k) ASSERT_EQ(p[k], live[i].tag);
        std::memset(p, live[i].tag, size_t(size));
        live[i].p = p;
        live[i].size = size;
      }
    }
    const char* why = heapValidate(&t.heap);
    ASSERT_EQ(why, nullptr) << why << " at step " << step;
    // numAllocations must always equal the number of blocks the test holds.
    ASSERT_EQ(t.heap.numAllocations, int(live.size()));
  }
  for (auto& l : live) t.free(l.p);
  t.expectValid();
  // Once everything is freed, merging must have rebuilt the two-block fresh layout.
  EXPECT_EQ(t.heap.numBlocks, 2);
  EXPECT_GE(t.heap.peakAllocations, 10);
}

TEST(EngineHeap, BlockListingWritesUsedAndFreeBlocks) {
  TestHeap t(8192);
  void* p = t.alloc(8);
  char text[512] = {};
  COutStreamMemory out(text, sizeof text - 1);
  // Flag 1 writes nothing for this heap. Flags 2 | 4 write one line per block, first the used
  // block with its address and a size padded to 9 characters, then the free rest, for two lines in
  // all.
  dumpHeapStats(&t.heap, 1, &out);
  EXPECT_STREQ(text, "");
  dumpHeapStats(&t.heap, 2 | 4, &out);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%p: USED%9d bytes\n", p, 56);
  std::string listing(text);
  EXPECT_EQ(listing.rfind(expected, 0), 0u) << listing;
  EXPECT_NE(listing.find(": FREE"), std::string::npos);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2);
}

// freeBytes is the heap's counter. largestFreeBlock is found by walking the free list.
TEST(EngineHeap, FreeSpaceIsTheCounterAndTheLargestBlockOfTheFreeList) {
  TestHeap t(8192);
  SHeapFreeSpace space = heapFreeSpace(&t.heap);
  EXPECT_EQ(space.freeBytes, t.heap.freeBytes);
  EXPECT_EQ(space.largestFreeBlock, t.heap.freeBytes) << "a fresh heap is one free block";
  void* small = t.alloc(1000);
  void* keep1 = t.alloc(100);
  void* large = t.alloc(3000);
  void* keep2 = t.alloc(100);
  // tail takes all that is left, so no free space remains.
  void* tail = t.alloc(t.heap.freeBytes);
  ASSERT_TRUE(small && keep1 && large && keep2 && tail);
  space = heapFreeSpace(&t.heap);
  EXPECT_EQ(space.freeBytes, 0);
  EXPECT_EQ(space.largestFreeBlock, 0);
  // Freed in this order the larger block is the free list's last.
  t.free(large);
  t.free(small);
  space = heapFreeSpace(&t.heap);
  EXPECT_EQ(space.freeBytes, int32_t(blockSize(small) + blockSize(large)));
  EXPECT_EQ(space.largestFreeBlock, int32_t(blockSize(large)));
  t.expectValid();
}

TEST(EngineHeapEntryPoints, EachBankHasItsHeapAndFreeGoesByAddress) {
  void* p1 = ourMalloc(100);
  void* p2 = ourMalloc2(100);
  ASSERT_TRUE(p1 && p2);
  // Bank 1 serves ourMalloc and bank 2 serves ourMalloc2. ourHeapForAddress finds the heap from
  // the address alone and returns null for a stack address.
  EXPECT_TRUE(hostMemoryRegion(1).contains(p1));
  EXPECT_TRUE(hostMemoryRegion(2).contains(p2));
  EXPECT_EQ(ourHeapForAddress(p1), &gOurHeap);
  EXPECT_EQ(ourHeapForAddress(p2), &gOurMem2Heap);
  int local = 0;
  EXPECT_EQ(ourHeapForAddress(&local), nullptr);
  EXPECT_EQ(ourHeapInitted, 1);

  int mem2Allocations = gOurMem2Heap.numAllocations;
  // ourFree picks the heap by address, so a MEM2 block freed through it lowers MEM2's count.
  ourFree(p2);  // a MEM2 pointer through the MEM1 entry point
  EXPECT_EQ(gOurMem2Heap.numAllocations, mem2Allocations - 1);
  ourFree(p1);
  void* a = ourMemAlign(256, 10);
  void* b = ourMemAlign2(4096, 10);
  EXPECT_EQ(addr(a) % 256, 0u);
  EXPECT_EQ(addr(b) % 4096, 0u);
  ourFree(a);
  ourFree2(b);
  void* r = ourRealloc2(nullptr, 50);
  r = ourRealloc2(r, 5000);
  EXPECT_TRUE(hostMemoryRegion(2).contains(r));
  EXPECT_EQ(ourRealloc2(r, 0), nullptr);
  EXPECT_EQ(heapValidate(&gOurHeap), nullptr);
  EXPECT_EQ(heapValidate(&gOurMem2Heap), nullptr);
}

TEST(EngineHeapEntryPoints, InitHeapFromTheOSHeapFailsOnceTheArenaIsTaken) {
  // This first call makes sure the shared heaps are set up. After that, initHeap with no region of
  // its own finds the arena gone and returns 0.
  ourFree(ourMalloc(1));  // the platform heaps now own all of MEM1's OS heap
  SHeap h;
  EXPECT_EQ(initHeap(&h, 4096, nullptr), 0);
}

TEST(EngineHeapEntryPoints, OperatorNewTakesMem2AndDeleteReturnsForeignMemory) {
  void* p = engineOperatorNew(64);
  EXPECT_TRUE(hostMemoryRegion(2).contains(p));
  int before = gOurMem2Heap.numAllocations;
  engineOperatorDelete(p);
  EXPECT_EQ(gOurMem2Heap.numAllocations, before - 1);
  engineOperatorDelete(nullptr);
  // Memory from the C runtime is handed back to the runtime, and null is ignored. A MEM1 block
  // passed to delete goes back to MEM1.
  engineOperatorDelete(std::malloc(100));   // leak or heap damage would be reported
  void* mem1 = ourMalloc(64);
  engineOperatorDelete(mem1);               // back to MEM1
  EXPECT_EQ(heapValidate(&gOurHeap), nullptr);
  // Beyond MEM2: the runtime allocator serves it and delete gives it back.
  void* huge = engineOperatorNew(size_t(1) << 31);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(ourHeapForAddress(huge), nullptr);
  engineOperatorDelete(huge);
}

TEST(EngineHeapEntryPoints, FailAfterHookFailsLaterAllocations) {
  // After 2, the first two counted allocations (a and b) succeed. The next one and the realloc
  // fail, while operator new is not counted; -1 turns the hook off. b survives its failed realloc
  // and is freed at the end.
  heapSetFailAfter(2);
  void* a = ourMalloc(10);
  void* b = ourMalloc2(10);
  void* c = ourMalloc(10);
  void* d = ourRealloc2(b, 100);
  void* e = engineOperatorNew(10);  // new is not counted
  heapSetFailAfter(-1);
  EXPECT_TRUE(a && b && e);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(d, nullptr);
  void* f = ourMalloc(10);
  EXPECT_NE(f, nullptr);
  ourFree(a);
  ourFree(b);
  ourFree(f);
  engineOperatorDelete(e);
}

TEST(EngineHeapEntryPoints, ConcurrentUseKeepsBothHeapsValid) {
  std::vector<std::thread> threads;
  // Four threads each keep up to 50 blocks, drawn from either bank, and free them all through
  // ourFree. Both heaps are checked only after every thread has joined.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::mt19937 rng{unsigned(t)};
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        if (mine.size() < 50 && rng() % 3 != 0) {
          void* p = (rng() & 1) ? ourMalloc(int(rng() % 300) + 1) : ourMalloc2(int(rng() % 300) + 1);
          if (p) mine.push_back(p);
        } else if (!mine.empty()) {
          ourFree(mine.back());
          mine.pop_back();
        }
      }
      for (void* p : mine) ourFree(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(heapValidate(&gOurHeap), nullptr);
  EXPECT_EQ(heapValidate(&gOurMem2Heap), nullptr);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Without AddressSanitizer or ThreadSanitizer the global new and delete are the engine's.
TEST(EngineHeapEntryPoints, GlobalNewUsesMem2) {
  // In this build a single new and a vector's buffer both come from the MEM2 heap.
  auto* value = new int(7);
  EXPECT_EQ(ourHeapForAddress(value), &gOurMem2Heap);
  std::vector<int> v(1000, 1);
  EXPECT_EQ(ourHeapForAddress(v.data()), &gOurMem2Heap);
  delete value;
}
#endif
