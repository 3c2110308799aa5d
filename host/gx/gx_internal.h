#pragma once
// Shared between the CPU side (gx_api.cpp, gx_fifo.cpp) and the GPU side
// (gx_gpu.cpp, gx_raster.cpp) of the software GPU. Not for other folders.
//
// The command stream (README.md lists the opcodes): the CPU appends commands
// to a ring of `size` bytes; `written` counts every byte ever appended,
// `published` the bytes the GPU may read (up to the last flush), `readTotal`
// the bytes the GPU consumed. Always readTotal <= published <= written and
// written - readTotal <= size. A position T lies at base[(startOff + T) % size].
// One thread at a time writes the stream (the render lock's holder); any
// thread may read `written` to wait for what was written so far.

#include <atomic>
#include <cstdint>

#include "host/gx/gx_state.h"

enum GXOpcode : uint8_t {
  kGXOpNop = 0x00,                 // padding
  kGXOpInvalidateVtxCache = 0x08,  // no operands
  // Host-only commands, never in display lists:
  kGXOpCallList = 0x40,            // pointer (8 bytes, host order), u32 size
  kGXOpState = 0x41,               // u16 offset, u16 length, bytes into GXHostState
  kGXOpCopyDisp = 0x42,            // pointer, u8 clear
  kGXOpCopyTex = 0x43,             // pointer, u8 clear
  kGXOpDrawSync = 0x44,            // u16 token
  kGXOpDrawDone = 0x45,            // u32 sequence number
  kGXOpPixModeSync = 0x46,
  kGXOpInvalidateTex = 0x47,
  kGXOpRenderTarget = 0x48,        // u8: 0 the frame's EFB, 1 the host's render target
  // Draws: 0x80 | kind << 3 | vertex format; u16 big-endian count; vertices.
  kGXOpDrawFirst = 0x80,
  kGXOpDrawLast = 0xB7,
};

struct GXRing {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t startOff = 0;
  uint32_t hiWater = 0, loWater = 0;
  std::atomic<uint64_t> written{0};     // stored only by the writing thread
  std::atomic<uint64_t> published{0};
  std::atomic<uint64_t> readTotal{0};
  uint8_t at(uint64_t pos) const { return base[(startOff + pos) % size]; }
};

inline GXRing gxRing;
inline constexpr uint32_t kGXMaxVertexBytes = 160;  // largest vertex any description can make

void gxDefaultState(GXHostState& st);
// Bytes of one vertex of format `fmt` under the description in `st`.
uint32_t gxVertexSize(const GXHostState& st, uint32_t fmt);

// GPU side.
void gxGpuReset(const GXHostState& st);
// Executes one step: a whole command, or one vertex of the current draw.
// Returns false when the published bytes do not yet hold the step.
bool gxGpuStep();
void gxGpuRunStart();                            // around every run of steps
void gxGpuRunEnd();
uint16_t gxGpuDrawSync();
uint32_t gxGpuDrawDoneSeq();

// Runs fn(i, ctx) for i in 0 .. count-1 with the tiles finished, like
// gxParallelFor, but may leave the items to the helpers while the command
// thread goes on: until the next finish, job or EFB access joins them (each
// does first), nothing reads what they write or writes what they read but
// the work gxParallelFor runs beside a job in flight. end() runs once they
// are all done. For the display copy (gx_copy.cpp).
void gxParallelForBehind(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels,
                         void (*end)());

// CPU side (gx_fifo.cpp).
void gxCpuStartCommand(uint32_t bytes);          // refuses inside GXBegin's vertices; waits for room
void gxCpuPut(const void* bytes, uint32_t n);    // after gxCpuStartCommand or for vertex data
void gxCpuPut8(uint8_t v);
void gxCpuPut16(uint16_t v);                     // big-endian
void gxCpuPut32(uint32_t v);                     // big-endian
void gxCpuBeginVertices(uint64_t bytes);         // the vertex bytes GXBegin announced
void gxCpuVertexBytes(uint32_t n);               // counts n vertex bytes about to be put
void gxCpuReserve(uint32_t n);
void gxFifoReset(uint8_t* base, uint32_t size, uint32_t startOff, uint32_t hi, uint32_t lo);
void gxFifoStartGpu();
// Calls fn(arg) with no GPU run under way; a run that wants to start waits for it.
void gxFifoBetweenRuns(void (*fn)(uint32_t), uint32_t arg);
void gxFifoStopGpu();
void gxFifoPublish();
// Where an armed break point stands (a stream position), else UINT64_MAX.
uint64_t gxFifoBreakPoint();
void gxFifoWaitDrawDone(uint32_t seq);
// GPU side: every command before `total` is executed and its triangles drawn;
// wakes the CPU threads waiting for the GPU.
void gxFifoFinishedThrough(uint64_t total);
