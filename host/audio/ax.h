#pragma once
// The console audio library's master volume (AX): 0x8000 is unity gain. The
// host mixes through the audio kit, so the value is kept for whoever reads it
// back.

#include <cstdint>

uint16_t AXGetMasterVolume();
void AXSetMasterVolume(uint16_t volume);
void hostAXReset();   // back to 0x8000
