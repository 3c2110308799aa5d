/*
 * Holds the render-target entry points, which return fixed values, and a cache of heap blocks for
 * CPU-skinned vertices. Each entry records the frame that took it, its block from skeletalHeap, an
 * identifier and a key; a null block marks it free. Adding claims an entry and a block and counts
 * the bytes in currentFramesLoad; freeing finished frames and clearing hand blocks back.
 */
#include "platform/render_targets.h"

#include <cstdint>

#include "platform/render_device.h"

int curRenderTextureSlot = -1;

SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
CRemoteHeap skeletalHeap;
void* skeletalHeapMemory = nullptr;
int lastEntryIndex = 0;
int currentFramesLoad = 0;

// not yet built: render targets, back-buffer copies and special textures.
int APIDLLresetTextureCache() { return 1; }
void APIDLLcreateSpecialTextures() {}
int APIDLLfreeSpecialTextures() { return 0; }
int APIDLLbeginRenderToTexture(int, int) { return 0; }
int APIDLLendRenderToTexture() { return 1; }
int APIDLLselectRenderTexture(int, int) { return 0; }
int APIDLLcopyBackBufferToRenderTexture(int, float, float, float, float) { return 0; }

SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int identifier, const void* key, int bytes) {
  if (!skeletalHeapMemory || bytes <= 0) return nullptr;
  // Checked before the allocation: the last allocation of a frame may pass the limit.
  if (currentFramesLoad > kSkeletalFrameLoadLimit) return nullptr;
  int found = -1;
  // The search wraps around from lastEntryIndex: with it at 510, entries 510, 511, 0, 1 and so on
  // are tried, each once.
  for (int n = 0; n < kSkeletalCacheEntries; ++n) {
    int i = (lastEntryIndex + n) % kSkeletalCacheEntries;
    if (!skeletalRenderCacheEntries[i].memory) {
      found = i;
      break;
    }
  }
  if (found < 0) return nullptr;
  lastEntryIndex = found;
  uintptr_t memory = skeletalHeap.allocMemory(bytes);
  if (!memory) return nullptr;
  SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[found];
  e = {currentFrameNumber, reinterpret_cast<void*>(memory), identifier, key};
  currentFramesLoad += bytes;
  return &e;
}

void freeFinishedSkeletalRenderCacheEntries(int lastFinishedFrame) {
  for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
    if (e.memory && e.frameNumber <= lastFinishedFrame) {
      skeletalHeap.freeMemory(reinterpret_cast<uintptr_t>(e.memory));
      e = {};
    }
  }
}

void clearSkeletalRenderCache() {
  for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
    // Blocks go back to the heap only while it has descriptors; the entry itself is emptied either
    // way.
    if (e.memory && skeletalHeap.descriptors) skeletalHeap.freeMemory(reinterpret_cast<uintptr_t>(e.memory));
    e = {};
  }
  lastEntryIndex = 0;
  currentFramesLoad = 0;
}
