// The Flash player's Targa reader over fuzzer-chosen bytes: a decoded image
// holds exactly what its header says; nothing is read out of bounds. The
// kit runs over the glue's allocator in two blocks of the game's sizes: an
// image that would empty them ends the run through the glue's fatal report.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/game.h"
#include "host/flashkit/gfx_player.h"
#include "platform/scaleform_gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static std::unique_ptr<uint8_t[]> block(new uint8_t[kFlashHeapMem1]), block2(new uint8_t[kFlashHeapMem2]);
  GSysAllocStaticWrapper alloc(block.get(), kFlashHeapMem1, block2.get(), kFlashHeapMem2);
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
