// The Flash player's Targa reader over fuzzer-chosen bytes: a decoded image
// holds exactly what its header says; nothing is read out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/flashkit/gfx_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(40) << 20]);
  GSysAllocStatic alloc(block.get(), size_t(40) << 20);
  GSystem::Init(GMemoryHeapDesc(), &alloc);
  {
    GKitVector<uint8_t> rgba, tiles;
    int width = 0, height = 0;
    if (gfxDecodeTarga(data, size, width, height, rgba)) {
      if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) __builtin_trap();
      gfxTileRGBA(rgba.data(), width, height, tiles);
    }
  }
  GSystem::Destroy();
  return 0;
}
