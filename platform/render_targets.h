#pragma once
// Render back end: render targets, back-buffer copies, special textures and
// the skinned-vertex cache.

#include <cstdint>

#include "core/remote_heap.h"

// ---- Render targets ---------------------------------------------------------
extern int curRenderTextureSlot;  // the render texture being drawn into; -1 none

int APIDLLresetTextureCache();    // 1
void APIDLLcreateSpecialTextures();
int APIDLLfreeSpecialTextures();  // 0
int APIDLLbeginRenderToTexture(int index, int flags);  // 1, 0 for a bad index
int APIDLLendRenderToTexture();                        // 1
int APIDLLselectRenderTexture(int index, int stage);   // 1, 0 when refused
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

// A new entry of `bytes` for this frame, or null when the frame's load is over
// the limit, every entry is taken or the heap has no room.
SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int identifier, const void* key, int bytes);
// Returns the memory of every entry of frame `lastFinishedFrame` or older to the heap.
void freeFinishedSkeletalRenderCacheEntries(int lastFinishedFrame);
// Frees every entry holding memory, then empties all entries and counters.
void clearSkeletalRenderCache();
