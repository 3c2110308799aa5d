#include "core/codec_heap.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Blocks are rounded to this so that any codec object placed in one is aligned.
constexpr int kCodecGranularity = int(alignof(std::max_align_t));

int gUsedBytes = 0;

int roundedSize(int size) { return (size + kCodecGranularity - 1) / kCodecGranularity * kCodecGranularity; }

}  // namespace

// not yet built: codec heap on the remote heap. Until then blocks come from the
// runtime allocator, each with a small size prefix, within the same 512 KB budget.
void* codecHeapAlloc(int size) {
  if (size <= 0 || size > kCodecHeapSize) return nullptr;
  int rounded = roundedSize(size);
  if (rounded > kCodecHeapSize - gUsedBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size_t(rounded) + kCodecGranularity));
  if (!block) return nullptr;
  *reinterpret_cast<int*>(block) = rounded;
  gUsedBytes += rounded;
  return block + kCodecGranularity;
}

void codecHeapFree(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kCodecGranularity;
  gUsedBytes -= *reinterpret_cast<int*>(block);
  std::free(block);
}

int codecHeapUsedBytes() { return gUsedBytes; }
