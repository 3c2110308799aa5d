#pragma once
// GPU side, shared by the command executor (gx_gpu.cpp) and the rasteriser and
// pixel engine (gx_raster.cpp). Not for other folders.
//
// Pipeline: vertex decode -> transform and lighting channels (GXVertexOut) ->
// primitive assembly -> clipping -> rasterisation -> shading (combiner slot) ->
// pixel engine (fog, alpha compare, depth, blend) -> EFB.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/gx/gx_state.h"
#include "host/os/host_allocator.h"

// Varyings interpolated across a primitive: colour 0 and 1 (RGBA, 0..1), then
// room for texture coordinates (s, t, q per generator) for the texturing stage.
enum : uint32_t { kGXVaryColor0 = 0, kGXVaryColor1 = 4, kGXVaryTex = 8, kGXMaxVaryings = 8 + 3 * 8 };

struct GXVertexOut {
  float clip[4];               // x, y, z, w in clip space
  float vary[kGXMaxVaryings];
};

struct GXEfbSurface {
  uint32_t color[640 * 528];   // 0xRRGGBBAA
  uint32_t depth[640 * 528];   // 24 bits
};
// The surfaces the GPU can draw into: the frame's EFB and one render target
// of the host's own (hostGXSetRenderTarget), each 640 pixels a row.
inline GXEfbSurface gxFrameSurface;
inline GXEfbSurface gxTargetSurface;
// The surface being drawn into. Switched only on the command thread while no
// tile job runs (after a finish), so the workers always see one surface.
struct GXEfb {
  uint32_t* color = gxFrameSurface.color;
  uint32_t* depth = gxFrameSurface.depth;
};
inline GXEfb gxEfb;

// Draws with the GPU's state `st`; `numVary` varyings are live.
// A fragment for the combiner: the interpolated varyings and, per texture
// coordinate, s and t (after the divide by q) with their screen derivatives.
struct GXFragment {
  const float* vary;
  uint32_t numTexCoords;
  float st[8][2];
  float dx[8][2], dy[8][2];    // change of (s, t) per pixel right and down
};

// Combiner (gx_tev.cpp): the fragment's colour, 0..255 per component.
void gxTevShade(const GXHostState& st, const GXFragment& f, uint32_t rgba[4]);
// Texture sampling (gx_texture.cpp). A texel of one level whose image starts at
// `base` (`width` x `height` texels), as 0xRRGGBBAA; (x, y) must lie in the level.
uint32_t gxTexel(const GXHostState& st, const GXTexObj& t, const uint8_t* base, uint32_t width, uint32_t height,
                 uint32_t x, uint32_t y);
// Map `map` at (s, t) with level of detail `lod` (before the bias); 0 without a texture.
uint32_t gxSampleTexture(const GXHostState& st, uint32_t map, float s, float t, float lod);

// Pixels, half-open.
struct GXRect {
  int x0, y0, x1, y1;
};

// A screen triangle ready to rasterise: fixed-point edge functions (4
// fraction bits; E = A x + B y + C at pixel centres, >= 0 inside), its pixel
// bounds, and planes of depth, 1/w and the varyings (divided by w) in pixels
// from the first vertex at (fx0, fy0).
struct GXTriSetup {
  int64_t A[3], B[3], C[3];
  int minX, minY, maxX, maxY;          // half-open, inside the draw rectangle
  float fx0, fy0;
  float z0, zdx, zdy, w0, wdx, wdy;
  uint32_t numVary;
  float v0[kGXMaxVaryings], vdx[kGXMaxVaryings], vdy[kGXMaxVaryings];
};

// Decoded-texture cache (gx_texture_cache.cpp): the levels a texture object
// can sample, as 0xRRGGBBAA texels row by row.
struct GXDecodedTexture {
  uint32_t levels = 0;
  HostVector<uint32_t> texels[11];
  int w[11] = {}, h[11] = {};
  // Every texel of every level alike (a white or flat-colour texture): any
  // sample, nearest, bilinear or between levels, is that texel exactly.
  bool uniform = false;
  uint32_t uniformTexel = 0;
};
// The decoded texture of map `map` under `st`, checked against its memory
// when invalidated since; null without an image. Valid until the next call
// that decodes (which first waits for the tile workers) or gxTexCacheClear.
const GXDecodedTexture* gxTexCacheGet(const GXHostState& st, uint32_t map);
void gxTexCacheInvalidate();  // memory or registers may have changed: check at next use
void gxTexCacheClear();       // drops every entry (GXInit)
// Between GPU runs and at display copies (no triangle waits for the tile
// workers then): drops the entries of memory the program has freed since
// they were made, and the least recently used ones over the budget.
void gxTexCacheTrim();
// A texture copy decodes what it writes (gx_copy.cpp) for the entry the
// texture (image, format, w x h, no mip levels) samples: Begin gives w x h
// texels to fill beside the entry's own (the triangles drawn in the copy's
// job may still read those) and, at *bytes, room for the level's bytes as
// written, which the entry is checked against at its next use after an
// invalidation (in place of a hash of the memory); End makes the texels
// the entry's.
// A copy's job may outlast the command that made it (gxParallelForAfterTiles
// with an end): End then trusts the texels only as of Begin's invalidation.
uint32_t* gxTexCacheBeginCopy(const void* image, uint32_t format, uint32_t w, uint32_t h, uint8_t** bytes);
void gxTexCacheEndCopy(const void* image, uint32_t format, uint32_t w, uint32_t h, bool uniform, uint32_t texel);

// Waits until every triangle handed to the tile workers is in the EFB.
void gxTilesFinish();
// Waits for the job handed to the helpers, if any, leaving the triangles
// still waiting for the tile workers where they are.
void gxTilesJoin();
// True while a texture copy left to the helpers writes memory in [begin, end):
// what reads that memory joins it first (gxTilesJoin).
bool gxTilesWriting(const void* begin, const void* end);
// Makes `next` the surface drawn on from here: the triangles before are
// drawn on the old one, possibly by the helpers while the command thread
// goes on (in flight until the next finish, job or EFB access joins them).
void gxTilesSwitchSurface(const GXEfb& next);
// True while such a job is in flight: the EFB is not yet what the commands
// executed so far made it.
bool gxTilesInFlight();
// True when a triangle waiting for the tile workers samples a texture whose
// image is at `image` (a copy there that does not keep what it writes
// decoded must draw them first). A job already handed to the helpers is not
// asked: every job, the copy's included, joins it before it starts.
bool gxTilesSample(const void* image);
// Draws the waiting triangles and runs fn(i, ctx) for i in 0 .. count-1 in
// one job: item i reads and writes only EFB rows [y0, y1) as rowsOf gives
// them, and starts once the tiles over those rows are drawn. Without
// waiting triangles, gxParallelFor. With `end`, the job may be left to the
// helpers while the command thread goes on, like gxParallelForBehind: the
// items and end() write only memory in [writesBegin, writesEnd) besides the
// EFB rows, and ctx must outlive the call; end() runs once they are done.
void gxParallelForAfterTiles(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels,
                             void (*rowsOf)(uint32_t item, void* ctx, uint32_t& y0, uint32_t& y1),
                             void (*end)() = nullptr, const void* writesBegin = nullptr,
                             const void* writesEnd = nullptr);
// The GPU's run is over: helpers may go back to sleep once idle a while.
void gxWorkersRest();
// Runs fn(i, ctx) for i in 0 .. count-1 on the workers (items must not share
// what they write); returns when all are done. Call with the tiles finished
// unless the items touch neither the EFB nor decoded textures (hashing).
// `pixels`, the work's size, decides how many helpers are worth waking: a
// small job runs on the calling thread alone.
void gxParallelFor(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels);

// The counters behind hostGXCounters, on the command thread: a draw started
// under `st`, a triangle set up with its pixel area, a copy of `pixels`; the
// render target switched (draws there count as kGXLayerTarget).
void gxCountDraw(const GXHostState& st);
void gxCountTriangle(const GXHostState& st, double pixels);
void gxCountCopy(bool display, uint64_t pixels);
void gxCountTarget(bool onTarget);

// CPU time of the thread running the GPU's commands: marked at a run's start,
// counted up to each end (the calling thread's clock; a run is on one thread).
void gxGpuCpuTime(bool start);

// True: draw every pixel the plain way (gxTevShade, gxSampleTexture). Tests compare both paths.
inline std::atomic<bool> gxUseReferenceRaster{false};

// The fast path (gx_pipeline.cpp): resolves the state into a per-draw pipeline
// when it changed and rasterises the triangle (or hands it to the tile workers).
void gxFastTriangle(const GXHostState& st, const GXTriSetup& T);
// Marks the per-draw pipeline stale (any state change).
void gxPipelineStateChanged();
// The first byte of the GPU state that the pixel pipeline reads: a state write
// wholly before it (vertex formats, arrays, matrices, viewport, scissor,
// culling, lighting channels) changes only the vertex stage and the set-up.
inline constexpr uint32_t kGXPipelineStateFirst = offsetof(GXHostState, numTexGens);

void gxRasterTriangle(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, const GXVertexOut& c,
                      uint32_t numVary);
void gxRasterLine(const GXHostState& st, const GXVertexOut& a, const GXVertexOut& b, uint32_t numVary);
void gxRasterPoint(const GXHostState& st, const GXVertexOut& a, uint32_t numVary);
void gxCopyDisplay(const GXHostState& st, uint8_t* dest, bool clear);
// Held for the whole of a display copy (its workers' writes included) and by
// whoever reads a display buffer back: the video interface shows, and
// captures, a frame as soon as the GPU reaches the end of its commands, which
// is just before the copy that fills its buffer.
inline std::mutex gxDisplayCopyMutex;
void gxCopyTexture(const GXHostState& st, uint8_t* dest, bool clear);
