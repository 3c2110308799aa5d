#pragma once
// The video kit's texture helper: the frame-buffer planes the kit decodes
// into, kept as three 8-bit intensity textures (Y, cR, cB) per buffer set,
// and drawing the current frame.
//
// BINKTEXTURESET is the 480-byte record the program allocates zero-filled and
// hands to every helper. Plane memory comes from the C heap (32-byte aligned)
// and is linear: line y of a plane starts at y x pitch.

#include <cstdint>

#include "host/video/bink.h"

struct BINKTEXTURESET {
  BINKFRAMEBUFFERS bink_buffers;  // filled by BinkGetFrameBuffersInfo, then by Create_Bink_textures
  uint32_t created;               // non-zero once the planes exist
  float lastX, lastY;             // where the last Draw_Bink_textures put the frame (pixels)
  float lastScaleX, lastScaleY;
  float lastAlpha;
  uint32_t draws;                 // Draw_Bink_textures calls so far
  uint8_t* rgba;                  // the frame converted for the GPU (RGBA8 tiles), made with the planes
  uint32_t rgbaWidth, rgbaHeight; // its size in texels (the Y plane's)
  uint32_t gpuMayRead;            // non-zero once a frame was sent to the GPU: freeing waits for it
};
static_assert(sizeof(BINKTEXTURESET) <= 480, "the program allocates 480 bytes");

// Allocates every plane of the buffer sets; false when memory runs out
// (nothing stays allocated then).
bool Create_Bink_textures(BINKTEXTURESET* set);
// Waits first for the GPU when a drawn frame may still be in its queue.
void Free_Bink_textures(BINKTEXTURESET* set);
// Decoding is synchronous here, so the textures are always free.
void Wait_for_Bink_textures(BINKTEXTURESET* set);
// Draws the current frame with its top-left at (x, y) pixels of the 640 x 480
// logical screen, scaled, through the GPU: the frame's three planes are
// converted from video-range BT.601 YCbCr to RGB on upload into one RGBA8
// texture (the combiner then passes it through, times `alpha`), and drawn as
// one screen quad without depth test, blended when alpha is below 1. The GPU
// state is left changed: the caller resets its own (resetWiiStatesForBink).
void Draw_Bink_textures(BINKTEXTURESET* set, float x, float y, float scaleX, float scaleY, float alpha);
// The current frame's colour at a picture pixel, converted from video-range
// BT.601 YUV to 0xRRGGBB (what drawing puts on screen).
uint32_t hostBinkFrameRGB(const BINKTEXTURESET* set, uint32_t x, uint32_t y);
