#pragma once
// Lets AddressSanitizer see into the engine's own allocators. Their memory is
// one region taken from the system (or a static pool), so without help the
// checker takes every byte of it for valid: an overrun past a block into its
// slack, a neighbour's header or a free block, or a read of a freed block,
// would go unreported. Under AddressSanitizer each allocator marks what is
// not handed out as poisoned; everywhere else these calls compile to nothing,
// and the allocators' sizes, addresses and accounting are the same in both.
//
// The checker tracks 8-byte granules, each with an addressable prefix: where
// two blocks share a granule, the bytes after the first block's end and before
// the second's stay addressable.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_ASAN 1
#endif
#endif
#ifndef ENGINE_ASAN
#define ENGINE_ASAN 0
#endif

#if ENGINE_ASAN
#include <sanitizer/asan_interface.h>
// For an allocator's own walk over its bookkeeping inside poisoned memory.
#define ENGINE_NO_ASAN __attribute__((no_sanitize_address))
#else
#define ENGINE_NO_ASAN
#endif

inline constexpr bool kEngineAsan = ENGINE_ASAN != 0;

inline void poisonMemory(const void* p, size_t bytes) {
#if ENGINE_ASAN
  if (p && bytes) ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

inline void unpoisonMemory(const void* p, size_t bytes) {
#if ENGINE_ASAN
  if (p && bytes) ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

// The bytes of [p, p + bytes) that lead up to the first poisoned one (all of
// them when none is poisoned; always all of them without AddressSanitizer).
inline size_t addressablePrefix(const void* p, size_t bytes) {
#if ENGINE_ASAN
  if (!p || !bytes) return bytes;
  void* first = __asan_region_is_poisoned(const_cast<void*>(p), bytes);
  return first ? size_t(static_cast<const char*>(first) - static_cast<const char*>(p)) : bytes;
#else
  (void)p;
  return bytes;
#endif
}
