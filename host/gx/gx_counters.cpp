// The GPU's work counters (hostGXCounters). Only the thread executing the
// GPU's commands writes them, so an addition is a relaxed load and store;
// readers on other threads see each total whole.

#include <atomic>

#include "host/gx/gx_host.h"
#include "host/gx/gx_raster.h"

namespace {

// Keeps running totals of draws, triangles and pixels for each layer, plus the pixel count of the
// latest display copy, for callers on other threads to read. The GPU side calls the gxCount
// functions as it works, and hostGXCounters copies the totals out. A draw's layer comes from the
// render-target flag that gxCountTarget sets and from the current projection, blend and depth
// state.
struct Counters {
  std::atomic<uint64_t> draws[kGXLayerCount];
  std::atomic<uint64_t> triangles[kGXLayerCount];
  std::atomic<uint64_t> pixels[kGXLayerCount];
  std::atomic<uint64_t> displayPixels;
  std::atomic<bool> onTarget;
};
Counters gCounters;

// A separate load and store, not a fetch_add, so two concurrent writers could lose counts.
void add(std::atomic<uint64_t>& total, uint64_t n) {
  total.store(total.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

GXHostLayer layerOf(const GXHostState& st) {
  // The checks run in priority order: an orthographic, blended draw while on target counts as
  // target, and off target as 2D.
  if (gCounters.onTarget.load(std::memory_order_relaxed)) return kGXLayerTarget;
  if (st.projType == GX_ORTHOGRAPHIC) return kGXLayer2D;
  if (st.blendType != GX_BM_NONE || !st.zEnable || !st.zUpdate) return kGXLayerBlended;
  return kGXLayerOpaque;
}

}  // namespace

void gxCountDraw(const GXHostState& st) { add(gCounters.draws[layerOf(st)], 1); }

void gxCountTriangle(const GXHostState& st, double pixels) {
  const GXHostLayer layer = layerOf(st);
  add(gCounters.triangles[layer], 1);
  // Rounds to nearest, so 2.4 counts 2 and 2.5 counts 3; a negative or NaN area counts 0.
  add(gCounters.pixels[layer], pixels > 0 ? static_cast<uint64_t>(pixels + 0.5) : 0);
}

void gxCountCopy(bool display, uint64_t pixels) {
  const GXHostLayer layer = display ? kGXLayerDispCopy : kGXLayerTexCopy;
  add(gCounters.draws[layer], 1);
  add(gCounters.pixels[layer], pixels);
  // Replaced each time rather than summed, so it holds the size of the last display copy only.
  if (display) gCounters.displayPixels.store(pixels, std::memory_order_relaxed);
}

void gxCountTarget(bool onTarget) { gCounters.onTarget.store(onTarget, std::memory_order_relaxed); }

void hostGXCounters(GXHostCounters& out) {
  for (uint32_t i = 0; i < kGXLayerCount; ++i) {
    out.draws[i] = gCounters.draws[i].load(std::memory_order_relaxed);
    out.triangles[i] = gCounters.triangles[i].load(std::memory_order_relaxed);
    out.pixels[i] = gCounters.pixels[i].load(std::memory_order_relaxed);
  }
  out.displayPixels = gCounters.displayPixels.load(std::memory_order_relaxed);
}

// Leaves displayPixels and the target flag as they are.
void hostGXResetCounters() {
  for (uint32_t i = 0; i < kGXLayerCount; ++i) {
    gCounters.draws[i].store(0, std::memory_order_relaxed);
    gCounters.triangles[i].store(0, std::memory_order_relaxed);
    gCounters.pixels[i].store(0, std::memory_order_relaxed);
  }
}
