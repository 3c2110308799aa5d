#include "host/audio/ax.h"

#include <atomic>

namespace {
std::atomic<uint16_t> gMasterVolume{0x8000};
}

uint16_t AXGetMasterVolume() { return gMasterVolume.load(); }
void AXSetMasterVolume(uint16_t volume) { gMasterVolume.store(volume); }
void hostAXReset() { gMasterVolume.store(0x8000); }
