#pragma once
// The codec heap: every codec object, codec table and decompression buffer
// lives here, never in the general heaps, so creating and releasing codecs
// leaves those unfragmented. 524,288 bytes, blocks rounded to the host's
// fundamental alignment, at most 1024 blocks. Created by the first request,
// destroyed at program exit.
//
// Allocation and release take a lock: the load manager may be stepped by a
// screen thread while the main thread opens compressed files. A codec object
// itself is still used by one thread at a time.

#include <new>
#include <utility>

inline constexpr int kCodecHeapSize = 524288;
inline constexpr int kCodecHeapMaxBlocks = 1024;

// Null when the heap cannot satisfy the request (size <= 0 included); the
// caller raises its own fatal report. Inside a CCodecHeapProbe on this thread
// a request the heap cannot satisfy is served by the general heap instead and
// marks the probe failed.
void* codecHeapAlloc(int size);
// Null is ignored; memory a probe took from the general heap goes back there.
void codecHeapFree(void* pointer);
// Bytes currently handed out (rounded sizes); for tests and reports.
int codecHeapUsedBytes();

// Tries codec creation without the fatal stop of an exhausted heap: while one
// is alive on a thread, codecHeapAlloc never fails for want of room there, and
// failed() says afterwards whether anything had to come from outside the codec
// heap (the caller then releases what it built and tries again later).
// Probes nest.
class CCodecHeapProbe {
public:
  CCodecHeapProbe();
  ~CCodecHeapProbe();
  CCodecHeapProbe(const CCodecHeapProbe&) = delete;
  CCodecHeapProbe& operator=(const CCodecHeapProbe&) = delete;
  bool failed() const { return m_bFailed; }

private:
  friend void* codecHeapAlloc(int size);
  CCodecHeapProbe* m_pOuter;
  bool m_bFailed = false;
};

// Constructs a T in the codec heap; null when there is no room.
template <class T, class... Args>
T* codecHeapNew(Args&&... args) {
  void* p = codecHeapAlloc(int(sizeof(T)));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
