#include "core/heap.h"

#include <cstdlib>

// not yet built: the engine heaps over MEM1 and MEM2; until then the runtime
// library's allocator serves every entry point.
void* ourMalloc(int size) { return size > 0 ? std::aligned_alloc(32, (size_t(size) + 31) & ~size_t(31)) : nullptr; }
void* ourMemAlign(int alignment, int size) {
  if (size <= 0) return nullptr;
  size_t a = alignment < 32 ? 32 : size_t(alignment);
  return std::aligned_alloc(a, (size_t(size) + a - 1) & ~(a - 1));
}
void ourFree(void* pointer) { std::free(pointer); }
void* ourMalloc2(int size) { return ourMalloc(size); }
void* ourMemAlign2(int alignment, int size) { return ourMemAlign(alignment, size); }
void ourFree2(void* pointer) { std::free(pointer); }
void* ourRealloc2(void* pointer, int newSize) {
  if (newSize <= 0) { std::free(pointer); return nullptr; }
  return std::realloc(pointer, size_t(newSize));
}
