/*
 * Probes the engine heaps for their largest free block, reports fragmentation, feeds the C library
 * allocator from the MEM1 heap, and maps the console language to the engine's. The probe is a
 * binary search that allocates and frees each trial size. The report repeats the probe while
 * holding every block it has found, so each later probe sees the heap without the blocks already
 * listed.
 */
#include "core/platform_startup.h"

#include <climits>
#include <cstdint>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "host/os/os_fatal.h"
#include "core/platform_heap.h"
#include "host/settings/sc_settings.h"

int gInitialLanguage = -1;

namespace {

constexpr int kMem1ProbeBound = 536870912;

void dumpMemoryFragmentationReportRecursive(COutStream& out, int minimum, const SProbeHeap& heap) {
  int size = probeLargestBlock(heap, minimum);
  // A probe below the minimum, or zero, ends the recursion; the blocks are then released as the
  // calls return, the last one found first.
  if (size < minimum || size <= 0) return;
  void* block = heap.allocate(size);
  if (!block) GTFO("getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of that size");
  out.printf("%9dK   %p\n", size / 1024, block);
  dumpMemoryFragmentationReportRecursive(out, minimum, heap);
  heap.release(block);
}

const SProbeHeap& mem1Heap() {
  static const SProbeHeap heap{&ourMalloc, &ourFree, kMem1ProbeBound};
  return heap;
}

}  // namespace

int probeLargestBlock(const SProbeHeap& heap, int minimum) {
  // Sizes below 1,024 are never tried, so the result is either 0 or at least 1,024.
  int64_t low = minimum > 1024 ? minimum : 1024;
  int64_t high = heap.upperBound;
  int found = 0;
  // Ends once the bounds are within 1,024 bytes of each other.
  while (low + 1024 < high) {
    // The midpoint is rounded to the nearest multiple of 1,024: for low 1,024 and high 3,072,
    // 2,048 + 512 = 2,560, which masks down to 2,048.
    int64_t mid = ((low + high) / 2 + 512) & ~int64_t(1023);
    void* block = heap.allocate(int(mid));
    if (!block) {
      high = mid;
    } else {
      heap.release(block);
      low = mid;
      found = int(mid);
    }
  }
  return found;
}

int getLargestAvailableMemoryBlock(int minimum) { return probeLargestBlock(mem1Heap(), minimum); }

int getLargestAvailableMemoryBlockOnMem2(int minimum) {
  // Built on every call because mem2Size is known only once the heaps have been set up.
  SProbeHeap heap{&ourMalloc2, &ourFree2, mem2Size};
  return probeLargestBlock(heap, minimum);
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum, const SProbeHeap& heap) {
  out.printf("Largest available memory blocks:\n\n");
  out.printf("-- Size --   Address\n");
  dumpMemoryFragmentationReportRecursive(out, minimum, heap);
  out.printf("----------   --------\n");
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum) {
  dumpMemoryFragmentationReport(out, minimum, mem1Heap());
}

extern "C" void* __sys_alloc(size_t size) {
  // The engine heaps set themselves up on first use and align to 32 bytes.
  if (size > size_t(INT_MAX)) return nullptr;
  // Reached only for sizes that fit an int, the type the engine allocator takes.
  return ourMalloc(int(size));
}

extern "C" void __sys_free(void* block) {
  if (block) ourFree(block);
}

void printRevisionInfo(COutStream& out) {
  out.printf("This is an unofficial build.  %s compiled %s %s\n", "platform_startup.cpp", __DATE__, __TIME__);
}

int getInitialLanguage() {
  // -1 marks the value as not yet read; after the first call the setting is never read again.
  if (gInitialLanguage == -1) {
    switch (SCGetLanguage()) {
      case SC_LANG_JAPANESE: gInitialLanguage = 5; break;
      case SC_LANG_GERMAN: gInitialLanguage = 4; break;
      case SC_LANG_FRENCH: gInitialLanguage = 1; break;
      case SC_LANG_SPANISH: gInitialLanguage = 3; break;
      case SC_LANG_ITALIAN: gInitialLanguage = 2; break;
      default: gInitialLanguage = 0; break;  // English, Dutch and the rest
    }
  }
  return gInitialLanguage;
}

void reportError(const char* message) { OSFatal(0xFFFFFFFFu, 0x000000FFu, message); }
