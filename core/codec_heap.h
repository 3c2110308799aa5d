#pragma once
// The codec heap: every codec object, codec table and decompression buffer
// lives here, never in the general heaps, so creating and releasing codecs
// leaves those unfragmented. 524,288 bytes, blocks rounded to the host's
// fundamental alignment, at most 1024 blocks. Created by the first request,
// destroyed at program exit. No lock: one thread at a time.

#include <new>
#include <utility>

inline constexpr int kCodecHeapSize = 524288;
inline constexpr int kCodecHeapMaxBlocks = 1024;

// Null when the heap cannot satisfy the request (size <= 0 included); the
// caller raises its own fatal report.
void* codecHeapAlloc(int size);
// Null is ignored.
void codecHeapFree(void* pointer);
// Bytes currently handed out (rounded sizes); for tests and reports.
int codecHeapUsedBytes();

// Constructs a T in the codec heap; null when there is no room.
template <class T, class... Args>
T* codecHeapNew(Args&&... args) {
  void* p = codecHeapAlloc(int(sizeof(T)));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
