// The memory hooks a program that brings none of its own gets: the C heap.
// They are weak, so the program's definitions (the sound engine's, over its
// own heap) take their place whenever they are linked in.

#include <cstdlib>

#include "host/audio/ak_sound_engine.h"

namespace AK {
__attribute__((weak)) void* AllocHook(size_t size) { return std::malloc(size); }
__attribute__((weak)) void FreeHook(void* memory) { std::free(memory); }
__attribute__((weak)) void* AllocMEM2Hook(size_t size) { return std::malloc(size); }
__attribute__((weak)) void FreeMEM2Hook(void* memory) { std::free(memory); }
}  // namespace AK
