#pragma once
// Platform start-up services: the largest-block probes and the fragmentation
// report, the C library's memory source, the build line, the engine language,
// the fast square root and the fatal screen. (The heap set-up itself is
// initPlatformHeap, core/platform_heap.h.)

#include <cstddef>

class COutStream;

// Largest block, a multiple of 1,024 bytes, that the heap can still give:
// a binary search between max(minimum, 1024) and the bank's bound (512 MB for
// MEM1, mem2Size for MEM2), each trial allocated and freed at once. 0 when no
// trial succeeded.
int getLargestAvailableMemoryBlock(int minimum);
int getLargestAvailableMemoryBlockOnMem2(int minimum);

// Writes the sizes and addresses of the largest blocks, largest first, until
// the next is below `minimum`; every block is held while the next is sought and
// all are freed at the end. Fatal when a probed size cannot then be allocated.
void dumpMemoryFragmentationReport(COutStream& out, int minimum);

// A heap the probes can search, for the two banks and for tests.
struct SProbeHeap {
  void* (*allocate)(int size);  // null when it cannot
  void (*release)(void* block);
  int upperBound;               // bytes; the search never tries this size itself
};
int probeLargestBlock(const SProbeHeap& heap, int minimum);
void dumpMemoryFragmentationReport(COutStream& out, int minimum, const SProbeHeap& heap);

// The C library allocator's memory source: 8-byte aligned blocks of the MEM1
// engine heap (null when it is full or the size does not fit an int).
extern "C" void* __sys_alloc(size_t size);
extern "C" void __sys_free(void* block);

// Writes "This is an unofficial build.  <file> compiled <date> <time>\n".
void printRevisionInfo(COutStream& out);

// The engine language (an ELanguage value) for the console's language setting,
// read on the first call and cached: Japanese 5, German 4, French 1, Spanish 3,
// Italian 2; Dutch, English and every other setting 0 (English).
int getInitialLanguage();
// The cached value; -1 until the first call computes it.
extern int gInitialLanguage;

// The platform's fatal-error screen (white on black); never returns.
[[noreturn]] void reportError(const char* message);

// The engine's fast square root: 0 for x <= 0, otherwise x times a refined
// reciprocal-square-root estimate (one Newton step); relative error ~1e-5.
float sqrtfWii(float x);
