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
  uint8_t* planeTexels[3];        // Y, cR, cB as I8 tiles of planeTexWidth x planeTexHeight, made with the planes
  uint32_t planeTexWidth[3], planeTexHeight[3];  // powers of two, at most 1,024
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
// logical screen (of the viewport, on a render target of the host's own:
// hostGXSetRenderTarget), scaled, through the GPU: the frame's three planes are
// converted from video-range BT.601 YCbCr to RGB on upload into one RGBA8
// texture (the combiner then passes it through, times `alpha`), and drawn as
// one screen quad without depth test, blended when alpha is below 1. The GPU
// state is left changed: the caller resets its own (resetWiiStatesForBink).
void Draw_Bink_textures(BINKTEXTURESET* set, float x, float y, float scaleX, float scaleY, float alpha);
// The current frame's plane (0 Y, 1 cR, 2 cB) as an 8-bit intensity texture
// in the GPU's tiled layout, stretched (nearest texel) to the next power of
// two of the plane's size, at most 1,024, so that texture coordinates 0..1
// cover the picture; its size in *width and *height. Null when the set has no
// planes or `plane` is not 0..2. The texels stay valid until the next call
// for the plane or Free_Bink_textures (which then waits for the GPU).
const void* Get_Bink_plane_texture(BINKTEXTURESET* set, int plane, uint32_t* width, uint32_t* height);
// The current frame's colour at a picture pixel, converted from video-range
// BT.601 YUV to 0xRRGGBB (what drawing puts on screen).
uint32_t hostBinkFrameRGB(const BINKTEXTURESET* set, uint32_t x, uint32_t y);
