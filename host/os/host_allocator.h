#pragma once
// The stand-ins' own memory: the system heap, never the console's banks.
//
// What host/ keeps for itself stands in for hardware or for a kit's
// internals (the GPU's decoded textures and tile bins, the trace's lines,
// the window's picture, the audio kit's voices and tables, the video kit's
// planes and queues), not for anything the console's program allocates.
// In the game's build the global operator new is the engine's and takes
// MEM2, so a host container or object that used it would take MEM2 from the
// program, as no console library does. Host containers and objects name the
// allocator below instead; it goes to std::malloc, so MEM1 and MEM2 hold
// only what the engine and the game put there.
//
// Memory the program hands a kit (its pools, the blocks its allocation
// callbacks return) stays the program's: only what a stand-in keeps for
// itself comes from here. A block from here goes back through the same
// allocator (HostAllocator::deallocate, hostDelete, HostFree), which keeps
// the count of bytes in use that long runs watch (hostAllocatorBytesInUse).

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
struct HostAllocator {
  using value_type = T;
  HostAllocator() = default;
  template <class U>
  HostAllocator(const HostAllocator<U>&) {}
  T* allocate(size_t n);                                        // std::bad_alloc when the system has none
  void deallocate(T* p, size_t);
  template <class U>
  bool operator==(const HostAllocator<U>&) const { return true; }
};

using HostString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;
template <class T>
using HostVector = std::vector<T, HostAllocator<T>>;
template <class T>
using HostDeque = std::deque<T, HostAllocator<T>>;
template <class K, class V, class Less = std::less<K>>
using HostMap = std::map<K, V, Less, HostAllocator<std::pair<const K, V>>>;
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using HostUnorderedMap = std::unordered_map<K, V, Hash, Eq, HostAllocator<std::pair<const K, V>>>;

// Hashes a HostString as its characters (std::hash of std::string_view).
struct HostStringHash {
  size_t operator()(const HostString& s) const { return std::hash<std::string_view>()(s); }
};

// One object on the system heap; hostDelete destroys and frees it (null ignored).
template <class T, class... Args>
T* hostNew(Args&&... args);
template <class T>
void hostDelete(T* p);
struct HostDeleter {
  template <class T>
  void operator()(T* p) const { hostDelete(p); }
};
template <class T>
using HostUniquePtr = std::unique_ptr<T, HostDeleter>;
template <class T, class... Args>
HostUniquePtr<T> hostMakeUnique(Args&&... args) { return HostUniquePtr<T>(hostNew<T>(std::forward<Args>(args)...)); }

// A buffer of `count` trivial T, not initialised, freed with its owner.
void hostFreeBytes(void* p);
struct HostFree {
  void operator()(void* p) const { hostFreeBytes(p); }
};
template <class T>
using HostBuffer = std::unique_ptr<T[], HostFree>;
template <class T>
HostBuffer<T> hostAllocBuffer(size_t count);

// What the host's blocks hold now, in bytes, as the system allocator sized
// them (its usable size, so a block counts the same when it goes).
int64_t hostAllocatorBytesInUse();

// ---------------------------------------------------------------------------

inline std::atomic<int64_t> gHostAllocatorBytesInUse{0};

inline int64_t hostAllocatorBytesInUse() { return gHostAllocatorBytesInUse.load(std::memory_order_relaxed); }

inline void hostFreeBytes(void* p) {
  if (!p) return;
  gHostAllocatorBytesInUse.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// malloc's alignment, or aligned_alloc's for over-aligned types (both freed by hostFreeBytes).
template <size_t Align>
void* hostAllocBytes(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = nullptr;
  if constexpr (Align <= alignof(std::max_align_t)) {
    p = std::malloc(bytes);
  } else {
    if (bytes > size_t(-1) - Align) throw std::bad_alloc();
    p = std::aligned_alloc(Align, (bytes + Align - 1) / Align * Align);
  }
  if (!p) throw std::bad_alloc();
  gHostAllocatorBytesInUse.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

template <class T>
T* HostAllocator<T>::allocate(size_t n) {
  if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(hostAllocBytes<alignof(T)>(n * sizeof(T)));
}

template <class T>
void HostAllocator<T>::deallocate(T* p, size_t) {
  hostFreeBytes(p);
}

template <class T, class... Args>
T* hostNew(Args&&... args) {
  void* p = hostAllocBytes<alignof(T)>(sizeof(T));
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    hostFreeBytes(p);
    throw;
  }
}

template <class T>
void hostDelete(T* p) {
  if (!p) return;
  p->~T();
  hostFreeBytes(const_cast<std::remove_const_t<T>*>(p));
}

template <class T>
HostBuffer<T> hostAllocBuffer(size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  if (count > size_t(-1) / sizeof(T)) throw std::bad_alloc();
  return HostBuffer<T>(static_cast<T*>(hostAllocBytes<alignof(T)>(count * sizeof(T))));
}
