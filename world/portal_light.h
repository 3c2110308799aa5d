#pragma once
// Pieces of the level's lights and lighting probes that stand on their own:
// the ambient cube's texel lookup and the script-visible light state.

#include <cstdint>

#include "core/vector.h"

// One texel of an ambient cube (6 faces of 4 x 4 32-bit texels, face after
// face, rows of 4) in the direction d; null texels give 0.
uint32_t sampleAmbientCube(const uint32_t* texels, CVector d);

// A light's colour from script floats: each held to 0..1, times 255,
// truncated, packed 0xRRGGBB.
uint32_t packLightColor(float r, float g, float b);
// A light's intensity from a script, held to -4..4.
float clampLightIntensity(float intensity);
