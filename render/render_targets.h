#pragma once
// Render back end: render targets, back-buffer copies, special textures and
// the skinned-vertex cache.
//
// Render textures are drawn on a render target of the GPU's own (the host
// GPU's stand-in for what a PC graphics library has; the console borrows the
// frame buffer's top-left corner): beginning switches the GPU to it, the view
// draws in its top-left corner, ending copies that corner out into the render
// texture and switches back, so the frame's colour and depth are untouched.
// All of them share one MEM2 pool; the back-buffer texture (half the frame
// buffer, RGB565) overlaps the render textures, so a back-buffer copy
// overwrites their contents. The save texture keeps its slot and its place in
// the pool, and nothing draws it.

#include <cstdint>

#include "core/remote_heap.h"

class CTexture;

// ---- Render targets ---------------------------------------------------------
inline constexpr int kMaxRenderTextureSlots = 16;
inline constexpr int kMaxConfiguredRenderTextures = 14;  // the save and back-buffer textures take two slots

// The configuration of the render textures is the render API's gSpecialTextures (render/dyntex.h).

extern CTexture renderTextureList[kMaxRenderTextureSlots];
extern int renderTextureCount;          // slots in use
extern int curRenderTextureSlot;        // the render texture being drawn into; -1 none
extern int frameBufferSaveTextureSlot;  // -1 none
extern int backBufferAsRenderTexture;   // -1 none
extern void* renderTexturePoolPtr;
extern int renderTexturePoolSize;       // bytes

int APIDLLresetTextureCache();    // 1
// Frees the previous set, then makes the configured render textures (RGB565),
// the save texture (RGBA8, nearest sampling; as wide and high as the largest)
// and the back-buffer texture. More than 14 configured render textures stop
// the program; so does a lack of memory.
void APIDLLcreateSpecialTextures();
int APIDLLfreeSpecialTextures();  // 0
int APIDLLbeginRenderToTexture(int index, int flags);  // 1, 0 for a bad index; flags bit 1 keeps the old contents
int APIDLLendRenderToTexture();                        // 1
int APIDLLselectRenderTexture(int index, int stage);   // 1, 0 when refused
// Copies the whole frame buffer at half size, then stretches the logical
// rectangle (left, top)-(right, bottom) over render texture `index`. 1, 0 for a bad index.
int APIDLLcopyBackBufferToRenderTexture(int index, float left, float top, float right, float bottom);

// ---- Skinned-vertex cache ------------------------------------------------------
// Per-frame storage for CPU-skinned positions and normals, freed only once the
// GPU has finished the frame that used it (lastFrameRendered).
inline constexpr int kSkeletalCacheEntries = 512;
inline constexpr int kSkeletalHeapSize = 0x220000;      // 2,228,224 bytes of MEM2
inline constexpr int kSkeletalHeapGrain = 32;
inline constexpr int kSkeletalFrameLoadLimit = 0x198000;  // bytes a frame may take before requests fail

struct SSkeletalRenderCacheEntry {
  int frameNumber;
  void* memory;      // null: the entry is free
  int identifier;    // the render API's bone-cache identifier
  const void* key;   // the packet
};

extern SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
extern CRemoteHeap skeletalHeap;
extern void* skeletalHeapMemory;  // the MEM2 block under skeletalHeap; null when none
extern int lastEntryIndex;        // where the search for a free entry starts
extern int currentFramesLoad;     // bytes given out since the last present

// A new entry of `bytes` for this frame, or null for identifier 0, when the
// frame's load is already over the limit (checked before the allocation, so
// the last allocation of a frame may pass it), every entry is taken or the
// heap has no room.
SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int identifier, const void* key, int bytes);
// Returns the memory of every entry of frame `lastFinishedFrame` or older to the heap.
void freeFinishedSkeletalRenderCacheEntries(int lastFinishedFrame);
// Frees every entry holding memory, then empties all entries and counters.
void clearSkeletalRenderCache();
