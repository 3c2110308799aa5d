#pragma once
// GPU side, shared by the command executor (gx_gpu.cpp) and the rasteriser and
// pixel engine (gx_raster.cpp). Not for other folders.
//
// Pipeline: vertex decode -> transform and lighting channels (GXVertexOut) ->
// primitive assembly -> clipping -> rasterisation -> shading (combiner slot) ->
// pixel engine (fog, alpha compare, depth, blend) -> EFB.

#include <cstdint>

#include "host/gx/gx_state.h"

// Varyings interpolated across a primitive: colour 0 and 1 (RGBA, 0..1), then
// room for texture coordinates (s, t, q per generator) for the texturing stage.
enum : uint32_t { kGXVaryColor0 = 0, kGXVaryColor1 = 4, kGXVaryTex = 8, kGXMaxVaryings = 8 + 3 * 8 };

struct GXVertexOut {
  float clip[4];               // x, y, z, w in clip space
  float vary[kGXMaxVaryings];
};

struct GXEfb {
  uint32_t color[640 * 528];   // 0xRRGGBBAA
  uint32_t depth[640 * 528];   // 24 bits
};
inline GXEfb gxEfb;

// Draws with the GPU's state `st`; `numVary` varyings are live.
void gxRasterTriangle(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, const GXVertexOut& c,
                      uint32_t numVary);
void gxRasterLine(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, uint32_t numVary);
void gxRasterPoint(const GXHostState& st, const GXVertexOut& a, uint32_t numVary);
void gxCopyDisplay(const GXHostState& st, uint8_t* dest, bool clear);
void gxCopyTexture(const GXHostState& st, uint8_t* dest, bool clear);
