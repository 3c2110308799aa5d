#pragma once
// Host-side controls of the software GPU: how the GPU runs, what tests can
// read (state, recorded calls, EFB) and the start-up defaults. Not part of
// the console library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gx/gx_state.h"
#include "host/os/host_allocator.h"

enum GXHostGpuMode {
  kGXGpuThread,  // a GPU thread executes the FIFO as soon as it is flushed
  kGXGpuManual,  // the GPU runs only in hostGXRunGpu, GXDrawDone and a full FIFO
};
// Takes effect at the next GXInit. The default is kGXGpuThread.
void hostGXSetGpuMode(GXHostGpuMode mode);
// Stops the GPU thread and detaches the FIFO; GXInit starts again.
void hostGXShutdown();
// Manual mode: executes flushed commands until the FIFO is empty or the GPU
// stands at a break point. Returns the number of commands executed. Callbacks
// run on the calling thread, at interrupt level.
uint32_t hostGXRunGpu();
// Thread mode, for tests: while held, the GPU thread starts no run of its own,
// like a thread the host has not scheduled yet, and what is flushed waits.
// A thread that waits for the GPU (GXDrawDone, a full FIFO,
// hostGXWaitWritten) ends the hold, as do releasing it and stopping the
// thread (GXInit, hostGXShutdown).
void hostGXHoldGpuThread(bool hold);
// True when the GPU stands at an armed break point that its callback left in place.
bool hostGXGpuHalted();
// Returns once the GPU has executed and drawn every command written to the
// FIFO before the call, by any thread. It writes nothing to the FIFO, so a
// thread that does not hold the render lock may call it while another thread
// draws (a kit freeing images the GPU may still read); GXDrawDone may not.
// Not while a FIFO is being attached.
void hostGXWaitWritten();
// Running total of the wall time the GPU spent executing commands (with its
// raster workers), in nanoseconds, in either mode: on the GPU thread, or
// inline in hostGXRunGpu, GXDrawDone and a full FIFO. Benchmarks subtract it
// from a frame's time to get the CPU's share.
uint64_t hostGXGpuNanoseconds();
// Running totals of the CPU time (each thread's own clock) of the GPU's work,
// in nanoseconds: `run` on the thread executing its commands (the GPU thread,
// or the caller of an inline run), `helpers` on the raster helpers. A
// benchmark in manual mode subtracts `run` from its own thread's CPU time.
void hostGXGpuCpuNanoseconds(uint64_t& run, uint64_t& helpers);
void hostGXResetGpuTime();

// What the GPU drew, counted as it executes its commands (always on; a few
// additions per draw and triangle on the command thread), by the kind of
// work the state shows: benchmarks read where a frame's pixels go. The GPU
// sees no layers, so these are told apart by its state alone.
enum GXHostLayer : uint32_t {
  kGXLayerTarget,     // drawn on the host's render target: shadow and other render-to-texture passes
  kGXLayerOpaque,     // perspective, no blending, depth written: the world and the cast
  kGXLayerBlended,    // perspective, blended or no depth written: effects, water, glass, decals
  kGXLayer2D,         // orthographic: post-processing quads, the HUD, menus, movies, overlays
  kGXLayerTexCopy,    // texture copies (their clears included)
  kGXLayerDispCopy,   // display copies (their clears included)
  kGXLayerCount
};
struct GXHostCounters {
  uint64_t draws[kGXLayerCount];      // draw commands (a copy counts as one)
  uint64_t triangles[kGXLayerCount];  // triangles that reached set-up (culled and clipped-away ones not)
  uint64_t pixels[kGXLayerCount];     // pixels covered (triangle areas within the draw rectangle; a copy's source)
  uint64_t displayPixels;             // the last display copy's source rectangle, in pixels
};
// Running totals since the last reset; safe to read from any thread (each
// total on its own, so a read during a frame may mix two moments).
void hostGXCounters(GXHostCounters& out);
void hostGXResetCounters();

// The CPU side's copy of the GPU state (what the calls so far have set).
const GXHostState& hostGXGetState();

// Recorder: while on, each GX call is kept as "Name(arg,arg,...)" (integers in
// decimal, floats with %g, pointers as "ptr"/"null"; vertex writes not kept).
void hostGXRecord(bool on);
void hostGXClearRecord();
const std::vector<std::string>& hostGXRecorded();
size_t hostGXCountRecorded(const char* name);  // calls of exactly that name

// Render targets of the host's own, as a PC graphics library has them (the
// console draws render textures in a corner of the EFB): from this point of
// the command stream the GPU draws, tests depth, clears and copies on a
// surface of EFB size of its own (1), or on the frame's EFB again (0). The
// frame's colour and depth stay as they were meanwhile; the target's contents
// last until it is drawn on again. GXInit returns to the frame's EFB.
void hostGXSetRenderTarget(uint8_t target);
// The surface the commands sent from here draw on (as hostGXSetRenderTarget last chose).
uint8_t hostGXRenderTarget();

// The EFB after the GPU ran (call GXDrawDone first). Colour 0xRRGGBBAA, depth 24 bits.
enum : uint32_t { kGXEfbWidth = 640, kGXEfbMaxHeight = 528 };
uint32_t hostGXEfbColor(uint32_t x, uint32_t y);
uint32_t hostGXEfbDepth(uint32_t x, uint32_t y);
// Converts a YUV 4:2:2 frame buffer (`stride` pixels a line) to RGBA bytes
// (the second form for the host's own buffers).
void hostGXXfbToRGBA(const void* xfb, uint32_t stride, uint32_t width, uint32_t height,
                     std::vector<uint8_t>& rgba);
void hostGXXfbToRGBA(const void* xfb, uint32_t stride, uint32_t width, uint32_t height,
                     HostVector<uint8_t>& rgba);

// Interrupt level: GPU and video callbacks run while holding this lock, so
// code that must not be interrupted by them takes it too.
void hostEnterInterruptLevel();
void hostLeaveInterruptLevel();

// Rasterisation. The fast path bins triangles into screen tiles drawn by a
// pool of worker threads (README.md); every setting gives the same pixels.
// Workers: 0 = the default, the environment's HOST_GX_WORKERS or else the
// machine's hardware threads (at most hostGXMaxWorkers()). Takes effect at
// once; call these two while the GPU is idle (manual mode, or after GXDrawDone).
void hostGXSetWorkers(uint32_t workers);
uint32_t hostGXWorkers();
uint32_t hostGXMaxWorkers();
// True: the plain per-pixel path (no pipeline, cache or tiles), the reference
// the fast path is tested against.
void hostGXSetReferenceRaster(bool on);
// Pixels the fast path's span loops take at a time: 4, or 8 where the CPU
// has AVX2 (0 = the widest there is). Returns the count now in use.
uint32_t hostGXSetSpanLanes(uint32_t lanes);

// The fast path's decoded-texture cache (README.md): its entries and the
// bytes they hold now (host memory, not the console's), and its budget in
// bytes (0: the default, 64 MB); past it the least recently used entries go
// at the next GPU run. Call while the GPU is idle.
void hostGXTexCacheStats(size_t& entries, size_t& bytes);
void hostGXSetTexCacheBudget(size_t bytes);

// Bytes of one vertex of format `fmt` under the current description.
uint32_t hostGXVertexSize(uint32_t fmt);
