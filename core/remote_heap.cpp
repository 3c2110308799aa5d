/*
 * Hands out sub-ranges of [base, base + rangeSize) in multiples of the granularity, keeping all
 * bookkeeping in a fixed descriptor table outside the range. Every block sits in an
 * address-ordered doubly linked chain that covers the range without gaps. Free blocks also sit in
 * a red-black tree keyed by size, used blocks in one keyed by address, and spare descriptors on a
 * list threaded through next. Entry 0 is the black nil node shared by both trees. allocMemory
 * takes the best fit and splits off the rest; freeMemory merges a freed block with its free
 * neighbours.
 */
#include "core/remote_heap.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory_poison.h"

namespace {

// The top bit of size flags a free block; the low 31 bits hold its length.
constexpr int32_t kFreeBit = int32_t(0x80000000u);
constexpr int16_t kRed = 1;
constexpr int16_t kBlack = 0;
// This is the largest index an int16_t link can hold; the table needs maxBlocks + 1 entries
// because entry 0 is nil.
constexpr int kMaxDescriptors = 32767;

int32_t sizeOf(const SRemoteHeapBlock& b) { return b.size & 0x7fffffff; }
bool isFree(const SRemoteHeapBlock& b) { return (b.size & kFreeBit) != 0; }

}  // namespace

void CRemoteHeap::init(uintptr_t rangeBase, int size, int grain, int maxBlocks, bool rangeIsMemory) {
  // A repeated init releases the old table and unpoisons the old range before anything else
  // changes.
  kill();
  if (maxBlocks < 1) maxBlocks = 1;
  if (maxBlocks + 1 > kMaxDescriptors) GTFO("CRemoteHeap::init - too many blocks: %d", maxBlocks);
  descriptors = new (std::nothrow) SRemoteHeapBlock[std::size_t(maxBlocks) + 1];
  if (!descriptors) GTFO("out of memory");
  numDescriptors = maxBlocks + 1;
  base = rangeBase;
  rangeSize = size > 0 ? size : 0;
  granularity = grain > 0 ? grain : 1;
  // Poisoning is enabled only when the caller declares the range to be memory, or when the heap
  // lookup maps the range's first and last bytes to the same non-null heap.
  if (kEngineAsan && rangeSize > 0) {
    SHeap* heap = ourHeapForAddress(reinterpret_cast<const void*>(rangeBase));
    watchedRange = rangeIsMemory ||
                   (heap && ourHeapForAddress(reinterpret_cast<const void*>(rangeBase + uintptr_t(rangeSize) - 1)) == heap);
  }
  reset();
}

void CRemoteHeap::reset() {
  if (!descriptors) return;
  SRemoteHeapBlock& nil = descriptors[0];
  // The fix-ups rely on nil being black with no links when they read the colour of an absent child
  // or uncle.
  nil = {~uintptr_t(0), 0, -1, -1, 0, 0, 0, kBlack};
  usedTree = freeTree = 0;
  usedBytes = usedBlocks = 0;
  firstBlock = -1;
  int firstUnused = 1;
  if (rangeSize > 0) {
    // A non-empty range starts as a single free block, which is also the free tree's black root.
    descriptors[1] = {base, rangeSize | kFreeBit, -1, -1, 0, 0, 0, kBlack};
    freeTree = 1;
    firstBlock = 1;
    firstUnused = 2;
  }
  freeBytes = rangeSize;
  freeBlocks = rangeSize > 0 ? 1 : 0;
  unusedList = -1;
  for (int i = firstUnused; i < numDescriptors; ++i) {  // highest index ends at the head
    // Example: maxBlocks = 3 with a non-empty range makes entry 1 the free block and leaves the
    // spare list as 3 -> 2 -> -1, so unusedDescriptors is 2.
    descriptors[i] = {~uintptr_t(0), 0, int16_t(unusedList), -1, 0, 0, 0, kBlack};
    unusedList = i;
  }
  unusedDescriptors = numDescriptors - firstUnused;
  if (watchedRange) poisonMemory(reinterpret_cast<const void*>(base), size_t(rangeSize));
}

void CRemoteHeap::kill() {
  // The range goes back to its owner as it came.
  if (watchedRange) unpoisonMemory(reinterpret_cast<const void*>(base), size_t(rangeSize));
  watchedRange = false;
  delete[] descriptors;
  descriptors = nullptr;
  granularity = 1;
  numDescriptors = 0;
  base = 0;
  rangeSize = 0;
  firstBlock = unusedList = -1;
  usedBytes = usedBlocks = freeBytes = freeBlocks = unusedDescriptors = 0;
  usedTree = freeTree = 0;
}

int CRemoteHeap::findSmallestFreeBlock(int64_t size) const {
  // Best fit: a fitting node is remembered and the walk goes left to look for a smaller one, a
  // node too small sends it right, and an exact fit stops it. Example: sizes 16, 32 and 64 with 32
  // at the root and a request of 20: 32 is kept, 16 is too small and has no right child, so 32 is
  // returned.
  int best = 0;
  int64_t bestSize = INT64_MAX;
  for (int x = freeTree; x != 0;) {
    int64_t s = sizeOf(descriptors[x]);
    if (s >= size && s < bestSize) {
      best = x;
      bestSize = s;
    }
    if (size < s) x = descriptors[x].left;
    else if (s < bestSize) x = descriptors[x].right;
    else break;
  }
  return best;
}

void CRemoteHeap::rotateLeft(int& root, int x) {
  // root is passed by reference because both trees share the table; a parent of 0 marks a tree's
  // root.
  SRemoteHeapBlock* d = descriptors;
  int y = d[x].right;
  d[x].right = d[y].left;
  if (d[y].left) d[d[y].left].parent = int16_t(x);
  d[y].parent = d[x].parent;
  if (d[x].parent == 0) root = y;
  else if (x == d[d[x].parent].left) d[d[x].parent].left = int16_t(y);
  else d[d[x].parent].right = int16_t(y);
  d[y].left = int16_t(x);
  d[x].parent = int16_t(y);
}

void CRemoteHeap::rotateRight(int& root, int x) {
  SRemoteHeapBlock* d = descriptors;
  int y = d[x].left;
  d[x].left = d[y].right;
  if (d[y].right) d[d[y].right].parent = int16_t(x);
  d[y].parent = d[x].parent;
  if (d[x].parent == 0) root = y;
  else if (x == d[d[x].parent].right) d[d[x].parent].right = int16_t(y);
  else d[d[x].parent].left = int16_t(y);
  d[y].right = int16_t(x);
  d[x].parent = int16_t(y);
}

void CRemoteHeap::insertBlockIntoBinaryTree(int& root, int z, bool bySize) {
  SRemoteHeapBlock* d = descriptors;
  // The free tree orders by size and the used tree by address; equal keys go to the right.
  auto less = [&](int a, int b) {
    return bySize ? sizeOf(d[a]) < sizeOf(d[b]) : d[a].address < d[b].address;
  };
  int y = 0;
  for (int x = root; x != 0; x = less(z, x) ? d[x].left : d[x].right) y = x;
  d[z].parent = int16_t(y);
  if (y == 0) root = z;
  else if (less(z, y)) d[y].left = int16_t(z);
  else d[y].right = int16_t(z);
  d[z].left = d[z].right = 0;
  d[z].colour = kRed;

  // nil is black, so the loop stops below the root as well as at any black parent.
  while (d[d[z].parent].colour == kRed) {
    int p = d[z].parent;
    int g = d[p].parent;
    if (p == d[g].left) {
      int u = d[g].right;
      if (d[u].colour == kRed) {
        d[p].colour = d[u].colour = kBlack;
        d[g].colour = kRed;
        z = g;
      } else {
        if (z == d[p].right) {
          z = p;
          rotateLeft(root, z);
          p = d[z].parent;
          g = d[p].parent;
        }
        d[p].colour = kBlack;
        d[g].colour = kRed;
        rotateRight(root, g);
      }
    } else {
      int u = d[g].left;
      if (d[u].colour == kRed) {
        d[p].colour = d[u].colour = kBlack;
        d[g].colour = kRed;
        z = g;
      } else {
        if (z == d[p].left) {
          z = p;
          rotateRight(root, z);
          p = d[z].parent;
          g = d[p].parent;
        }
        d[p].colour = kBlack;
        d[g].colour = kRed;
        rotateLeft(root, g);
      }
    }
  }
  d[root].colour = kBlack;
}

void CRemoteHeap::deleteBlockFromBinaryTree(int& root, int z) {
  SRemoteHeapBlock* d = descriptors;
  // Puts v where u was; the nil node's parent is scratch for the fix-up.
  auto transplant = [&](int u, int v) {
    int p = d[u].parent;
    if (p == 0) root = v;
    else if (u == d[p].left) d[p].left = int16_t(v);
    else d[p].right = int16_t(v);
    d[v].parent = int16_t(p);
  };
  int y = z;
  // If the node removed from its position was black, every path through x is one black short, and
  // the loop below restores the balance.
  int16_t removedColour = d[y].colour;
  int x;
  if (d[z].left == 0) {
    x = d[z].right;
    transplant(z, d[z].right);
  } else if (d[z].right == 0) {
    x = d[z].left;
    transplant(z, d[z].left);
  } else {
    y = d[z].right;
    while (d[y].left) y = d[y].left;   // in-order successor takes z's place
    removedColour = d[y].colour;
    x = d[y].right;
    if (d[y].parent == z) {
      // x may be nil here; its parent is still set so the fix-up can climb from it.
      d[x].parent = int16_t(y);
    } else {
      transplant(y, d[y].right);
      d[y].right = d[z].right;
      d[d[y].right].parent = int16_t(y);
    }
    transplant(z, y);
    d[y].left = d[z].left;
    d[d[y].left].parent = int16_t(y);
    d[y].colour = d[z].colour;
  }

  if (removedColour == kBlack) {
    while (x != root && d[x].colour == kBlack) {
      int p = d[x].parent;
      if (x == d[p].left) {
        int w = d[p].right;
        if (d[w].colour == kRed) {
          d[w].colour = kBlack;
          d[p].colour = kRed;
          rotateLeft(root, p);
          w = d[p].right;
        }
        if (d[d[w].left].colour == kBlack && d[d[w].right].colour == kBlack) {
          d[w].colour = kRed;
          x = p;
        } else {
          if (d[d[w].right].colour == kBlack) {
            d[d[w].left].colour = kBlack;
            d[w].colour = kRed;
            rotateRight(root, w);
            w = d[p].right;
          }
          d[w].colour = d[p].colour;
          d[p].colour = kBlack;
          d[d[w].right].colour = kBlack;
          rotateLeft(root, p);
          x = root;
        }
      } else {
        int w = d[p].left;
        if (d[w].colour == kRed) {
          d[w].colour = kBlack;
          d[p].colour = kRed;
          rotateRight(root, p);
          w = d[p].left;
        }
        if (d[d[w].right].colour == kBlack && d[d[w].left].colour == kBlack) {
          d[w].colour = kRed;
          x = p;
        } else {
          if (d[d[w].left].colour == kBlack) {
            d[d[w].right].colour = kBlack;
            d[w].colour = kRed;
            rotateLeft(root, w);
            w = d[p].left;
          }
          d[w].colour = d[p].colour;
          d[p].colour = kBlack;
          d[d[w].left].colour = kBlack;
          rotateRight(root, p);
          x = root;
        }
      }
    }
    d[x].colour = kBlack;
  }
  // The fix-up may have written nil's parent and colour; resetting them keeps the sentinel black
  // and unlinked for the next call and for validate.
  d[0].parent = 0;
  d[0].colour = kBlack;
  d[z].parent = d[z].left = d[z].right = 0;
}

void CRemoteHeap::deleteFreeBlock(int n) {
  // The caller must already have removed n from the free tree and folded its bytes into the
  // absorbing block. So only the chain and the spare list change here, and freeBytes is left
  // alone.
  SRemoteHeapBlock& b = descriptors[n];
  if (b.prev != -1) descriptors[b.prev].next = b.next;
  else firstBlock = b.next;
  if (b.next != -1) descriptors[b.next].prev = b.prev;
  b = {~uintptr_t(0), 0, int16_t(unusedList), -1, 0, 0, 0, kBlack};
  unusedList = n;
  freeBlocks -= 1;
  unusedDescriptors += 1;
}

uintptr_t CRemoteHeap::allocMemory(int size) {
  // A return of 0 reports failure.
  if (size <= 0 || size > rangeSize || size > freeBytes || freeTree == 0) return 0;
  // The request is rounded up to the granularity: size 10 with granularity 8 needs 16.
  int64_t need = (int64_t(size) + granularity - 1) / granularity * granularity;
  int b = findSmallestFreeBlock(need);
  if (b == 0) return 0;
  SRemoteHeapBlock* d = descriptors;
  int32_t blockSize = sizeOf(d[b]);
  // A larger block must be split, which takes a spare descriptor; with none left the call fails
  // even though the block would fit.
  if (blockSize > need && unusedList == -1) return 0;

  deleteBlockFromBinaryTree(freeTree, b);
  d[b].size = blockSize;
  // The counters first move the whole block to used, and the split below moves the remainder back.
  usedBytes += blockSize;
  freeBytes -= blockSize;
  usedBlocks += 1;
  freeBlocks -= 1;

  if (blockSize > need) {
    int32_t rest = blockSize - int32_t(need);
    int n = unusedList;
    unusedList = d[n].next;
    unusedDescriptors -= 1;
    // Example: a free block of 64 bytes at offset 0, with need 16, becomes a used block of 16
    // followed in the chain by a free block of 48 at offset 16.
    d[n] = {d[b].address + uintptr_t(need), rest | kFreeBit, d[b].next, int16_t(b), 0, 0, 0, kBlack};
    if (d[b].next != -1) d[d[b].next].prev = int16_t(n);
    d[b].next = int16_t(n);
    d[b].size = int32_t(need);
    usedBytes -= rest;
    freeBytes += rest;
    freeBlocks += 1;
    insertBlockIntoBinaryTree(freeTree, n, true);
  }
  insertBlockIntoBinaryTree(usedTree, b, false);
  // Only the requested bytes are unpoisoned, so rounding slack stays poisoned; size 10 in a
  // 16-byte block leaves 6 bytes poisoned.
  if (watchedRange) unpoisonMemory(reinterpret_cast<const void*>(d[b].address), size_t(size));
  return d[b].address;
}

void CRemoteHeap::freeMemory(uintptr_t address) {
  if (!descriptors) return;
  SRemoteHeapBlock* d = descriptors;
  int x = usedTree;
  while (x != 0 && d[x].address != address) x = address < d[x].address ? d[x].left : d[x].right;
  if (x == 0) return;

  deleteBlockFromBinaryTree(usedTree, x);
  int32_t size = d[x].size;
  if (watchedRange) poisonMemory(reinterpret_cast<const void*>(d[x].address), size_t(size));
  usedBytes -= size;
  freeBytes += size;
  usedBlocks -= 1;
  freeBlocks += 1;

  // Adjacent free blocks are always merged, so each side holds at most one free neighbour.
  int above = d[x].next;
  if (above != -1 && isFree(d[above])) {
    deleteBlockFromBinaryTree(freeTree, above);
    size += sizeOf(d[above]);
    deleteFreeBlock(above);
  }
  int below = d[x].prev;
  if (below != -1 && isFree(d[below])) {
    deleteBlockFromBinaryTree(freeTree, below);
    size += sizeOf(d[below]);
    // x keeps its own descriptor and place in the chain but takes the lower neighbour's start
    // address; deleteFreeBlock then relinks x to that neighbour's predecessor.
    d[x].address = d[below].address;
    deleteFreeBlock(below);
  }
  d[x].size = size | kFreeBit;
  // Example: a used block of 16 between free blocks of 32 below and 48 above becomes one free
  // block of 96 at the lower start, and two descriptors return to the spare list.
  insertBlockIntoBinaryTree(freeTree, x, true);
}

namespace {

// Checks one tree recursively, passing down the inclusive key bounds set by its ancestors, so
// duplicate sizes pass.
struct TreeCheck {
  const SRemoteHeapBlock* d;
  bool bySize;
  int nodes = 0;
  const char* error = nullptr;

  int64_t key(int i) const { return bySize ? sizeOf(d[i]) : int64_t(d[i].address); }
  // Returns the black height of the subtree, -1 on error.
  int walk(int x, int parent, bool hasLow, int64_t low, bool hasHigh, int64_t high, int depth) {
    if (x == 0) return 1;
    // More nodes than the table can hold, or a path deeper than 200, can only come from a cycle.
    if (++nodes > 40000 || depth > 200) return error = "tree has a cycle", -1;
    if (d[x].parent != parent) return error = "tree parent link wrong", -1;
    // bySize doubles as the expected free flag: the size tree may hold only free blocks and the
    // address tree only used ones.
    if (isFree(d[x]) != bySize) return error = "block in the wrong tree", -1;
    if (hasLow && key(x) < low) return error = "tree order broken", -1;
    if (hasHigh && key(x) > high) return error = "tree order broken", -1;
    if (d[x].colour == kRed && (d[d[x].left].colour == kRed || d[d[x].right].colour == kRed))
      return error = "red node with a red child", -1;
    int l = walk(d[x].left, x, hasLow, low, true, key(x), depth + 1);
    int r = walk(d[x].right, x, true, key(x), hasHigh, high, depth + 1);
    if (l < 0 || r < 0) return -1;
    if (l != r) return error = "black heights differ", -1;
    // nil counts as one black level, and both subtrees must report the same height.
    return l + (d[x].colour == kBlack ? 1 : 0);
  }
};

}  // namespace

const char* CRemoteHeap::validate() const {
  // A return of nullptr means consistent; otherwise the message names the first broken invariant.
  if (!descriptors) return numDescriptors == 0 ? nullptr : "descriptor count without a table";
  const SRemoteHeapBlock* d = descriptors;
  if (d[0].colour != kBlack) return "nil node is not black";
  int64_t used = 0, freeSum = 0;
  int nUsed = 0, nFree = 0;
  uintptr_t expect = base;
  int prev = -1;
  bool prevFree = false;
  for (int i = firstBlock, steps = 0; i != -1; i = d[i].next) {
    // steps bounds the walk, so a looping chain is reported instead of hanging.
    if (i <= 0 || i >= numDescriptors || ++steps > numDescriptors) return "block chain broken";
    if (d[i].prev != prev) return "block chain back link wrong";
    if (d[i].address != expect) return "blocks leave a gap or overlap";
    int32_t s = sizeOf(d[i]);
    if (s <= 0 || s % granularity != 0) return "block size not a positive multiple of the granularity";
    if (isFree(d[i])) {
      if (prevFree) return "two adjacent free blocks";
      freeSum += s;
      ++nFree;
    } else {
      used += s;
      ++nUsed;
    }
    prevFree = isFree(d[i]);
    expect += uintptr_t(s);
    prev = i;
  }
  if (expect != base + uintptr_t(rangeSize)) return "blocks do not cover the range";
  if (used != usedBytes || freeSum != freeBytes) return "byte counters wrong";
  if (nUsed != usedBlocks || nFree != freeBlocks) return "block counters wrong";
  int unused = 0;
  for (int i = unusedList; i != -1; i = d[i].next) {
    if (i <= 0 || i >= numDescriptors || ++unused > numDescriptors) return "unused list broken";
  }
  if (unused != unusedDescriptors) return "unusedDescriptors wrong";
  // Each descriptor other than nil must be used, free or spare. Example: a 4-entry table with one
  // free block needs 2 spares.
  if (usedBlocks + freeBlocks + unusedDescriptors != numDescriptors - 1) return "descriptors unaccounted for";

  for (int pass = 0; pass < 2; ++pass) {
    int root = pass == 0 ? usedTree : freeTree;
    // Pass 0 checks the used tree by address, and pass 1 checks the free tree by size.
    TreeCheck check{d, pass == 1};
    if (root && d[root].colour != kBlack) return "tree root is not black";
    if (root && d[root].parent != 0) return "tree root has a parent";
    if (check.walk(root, 0, false, 0, false, 0, 0) < 0) return check.error;
    // The tree's node count must equal the chain's count of blocks of that kind.
    if (check.nodes != (pass == 0 ? usedBlocks : freeBlocks)) return "tree does not hold every block of its kind";
  }
  return nullptr;
}
