/*
 * Builds and drives the special render textures and the skinned-vertex cache.
 * APIDLLcreateSpecialTextures lays the configured render textures, the optional save texture and
 * the back-buffer texture out in slots of renderTextureList, all backed by one pool from
 * ourMemAlign2. Selecting, beginning and copying into a render texture must come after a create,
 * and each begin is paired with an end, with curRenderTextureSlot recording the open one between
 * them. The skinned-vertex cache hands out skeletalHeap blocks stamped with the frame number, and
 * frees them once a later call names that frame as finished.
 */
#include "render/render_targets.h"

#include <cstdint>
#include <new>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"

CTexture renderTextureList[kMaxRenderTextureSlots];
int renderTextureCount = 0;
int curRenderTextureSlot = -1;
int frameBufferSaveTextureSlot = -1;
int backBufferAsRenderTexture = -1;
void* renderTexturePoolPtr = nullptr;
int renderTexturePoolSize = 0;

SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
CRemoteHeap skeletalHeap;
void* skeletalHeapMemory = nullptr;
int lastEntryIndex = 0;
int currentFramesLoad = 0;

namespace {

// Configured sizes of the render textures made by the last create.
int gConfiguredCount = 0;
// Logical sizes of the configured render textures, used for the viewport and for the scale while
// drawing into them.
int gConfiguredWidth[kMaxConfiguredRenderTextures];
int gConfiguredHeight[kMaxConfiguredRenderTextures];

// Any code other than the three listed falls back to RGBA8.
GXTexFmt gpuFormat(int32_t code) {
  switch (code) {
    case kTexGCGrayscale8:
      return GX_TF_I8;
    case kTexGCGrayscaleAlpha8:
      return GX_TF_IA8;
    case kTex565:
      return GX_TF_RGB565;
    default:
      return GX_TF_RGBA8;
  }
}

// Texels stay unset here: the pool layout in APIDLLcreateSpecialTextures assigns them. dataSize
// comes from GX for this size and format without mipmaps, and a failed GXTexObj allocation stops
// the program.
void setSlot(CTexture& t, int width, int height, int32_t code) {
  t = CTexture();
  t.width = uint16_t(width);
  t.height = uint16_t(height);
  t.type = code;
  t.dataSize = int32_t(GXGetTexBufferSize(uint16_t(width), uint16_t(height), gpuFormat(code), false, 0));
  void* obj = ourMemAlign2(64, int(sizeof(GXTexObj)));
  if (!obj) GTFO("Out of memory");
  t.gxTex = new (obj) GXTexObj{};
}

// Copies the EFB rectangle (0, 0, w, h) into `dest`, without anti-aliasing
// or vertical filtering, then restores the mode's copy filter.
void copyCorner(void* dest, int w, int h, GXTexFmt format, bool halve, bool clear) {
  // Flushing first sends the queued drawing to the GPU before the copy settings change.
  GXFlush();
  GXSetCopyFilter(false, mode.sample_pattern, false, mode.vfilter);
  GXSetTexCopySrc(0, 0, uint16_t(w), uint16_t(h));
  // With halve set, the destination is half size and GX box-filters the copy, so a 640x528 source
  // gives a 320x264 texture.
  GXSetTexCopyDst(uint16_t(halve ? w / 2 : w), uint16_t(halve ? h / 2 : h), format, halve);
  GXCopyTex(dest, clear);
  GXSetCopyFilter(mode.aa != 0, mode.sample_pattern, true, mode.vfilter);
}

void finishCopy() {
  // Waits for the pixel pipeline so the copy is done before the texture cache is invalidated, and
  // later sampling sees the new texels.
  GXPixModeSync();
  GXInvalidateTexAll();
  GXFlush();
}

// White, unlit, untextured-state quad of `texture` over (0, 0)-(w, h) at the far plane.
void drawTextureQuad(CTexture* texture, float w, float h, float s1, float t1, float s2, float t2) {
  APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
  enableLighting = false;
  setRenderStates(0, eWiiVertexColored, nullptr);
  // A depth just inside zMax keeps the quad behind everything else drawn into the target.
  renderQuad(0.0f, 0.0f, w, h, 0.99999f * zMax, s1, t1, s2, t2, texture);
  // Restores the colour and lighting from CMini3D's current settings, so the quad leaves no state
  // behind.
  CMini3D::setARGB(CMini3D::constantColorARGB);
  enableLighting = CMini3D::useLighting != 0;
}

// Only configured render textures are valid here, never the save or back-buffer slots.
bool validRenderTexture(int index) { return index >= 0 && index < gConfiguredCount; }

}  // namespace

// ---- Special textures --------------------------------------------------------------

int APIDLLresetTextureCache() {
  freeAllTextureSlots();
  return 1;
}

void APIDLLcreateSpecialTextures() {
  // Freeing first lets a repeated create reuse the slots without leaking the previous pool.
  APIDLLfreeSpecialTextures();
  gSpecialTextures.clearStatus();
  const int n = gSpecialTextures.renderTextureCount;
  // The save and back-buffer textures take the two slots after them.
  if (n > kMaxConfiguredRenderTextures)
    GTFO("APIDLLcreateSpecialTextures - %d render textures configured, at most %d", n,
         kMaxConfiguredRenderTextures);
  int slots = 0, saveW = 0, saveH = 0;
  gConfiguredCount = n > 0 ? n : 0;
  for (int i = 0; i < gConfiguredCount; ++i) {
    const int w = gSpecialTextures.renderTextureSize[i][0], h = gSpecialTextures.renderTextureSize[i][1];
    gConfiguredWidth[i] = w;
    gConfiguredHeight[i] = h;
    // Configured texture i always lands in slot i. The save size takes the widest width and the
    // tallest height separately, so 256x128 and 128x256 give a 256x256 save texture.
    setSlot(renderTextureList[slots++], w, h, kTex565);
    if (w > saveW) saveW = w;
    if (h > saveH) saveH = h;
  }
  if (gConfiguredCount >= 1 && saveW >= 1) {
    frameBufferSaveTextureSlot = slots;
    setSlot(renderTextureList[slots++], saveW, saveH, kTex32Bit);
  }
  backBufferAsRenderTexture = slots;
  setSlot(renderTextureList[slots++], int(efbSizeXOversized * 0.5f), int(efbSizeYOversized * 0.5f), kTex565);
  renderTextureCount = slots;

  const int saveSize = frameBufferSaveTextureSlot >= 0 ? renderTextureList[frameBufferSaveTextureSlot].dataSize : 0;
  int renderSum = 0;
  for (int i = 0; i < gConfiguredCount; ++i) renderSum += renderTextureList[i].dataSize;
  const int backSize = renderTextureList[backBufferAsRenderTexture].dataSize;
  // The back-buffer texture shares the render textures' region, so the pool holds the save texture
  // plus the larger of the two. For example, save 4000 bytes, render textures 2000+1000, back
  // buffer 5000: the pool is 9000.
  renderTexturePoolSize = saveSize + (renderSum > backSize ? renderSum : backSize);
  renderTexturePoolPtr = ourMemAlign2(64, renderTexturePoolSize);
  if (!renderTexturePoolPtr) GTFO("Out of memory");

  uint8_t* pool = static_cast<uint8_t*>(renderTexturePoolPtr);
  if (frameBufferSaveTextureSlot >= 0) renderTextureList[frameBufferSaveTextureSlot].texels = pool;
  uint8_t* next = pool + saveSize;
  for (int i = 0; i < gConfiguredCount; ++i) {
    renderTextureList[i].texels = next;
    next += renderTextureList[i].dataSize;
  }
  // The back-buffer texels start at the same address as render texture 0's.
  renderTextureList[backBufferAsRenderTexture].texels = pool + saveSize;

  for (int i = 0; i < renderTextureCount; ++i) {
    CTexture& t = renderTextureList[i];
    GXInitTexObj(t.gxTex, t.texels, t.width, t.height, gpuFormat(t.type), GX_CLAMP, GX_CLAMP, false);
    // Nearest sampling applies to the save texture only; no slot uses mip levels.
    const GXTexFilter filter = i == frameBufferSaveTextureSlot ? GX_NEAR : GX_LINEAR;
    GXInitTexObjLOD(t.gxTex, filter, filter, 0.0f, 0.0f, 0.0f, false, false, 1);
  }
}

int APIDLLfreeSpecialTextures() {
  if (renderTexturePoolPtr) ourFree2(renderTexturePoolPtr);
  renderTexturePoolPtr = nullptr;
  renderTexturePoolSize = 0;
  for (CTexture& t : renderTextureList) {
    forgetTexture(&t);
    if (t.gxTex) ourFree2(t.gxTex);
    t = CTexture();
  }
  renderTextureCount = 0;
  gConfiguredCount = 0;
  curRenderTextureSlot = -1;
  frameBufferSaveTextureSlot = -1;
  backBufferAsRenderTexture = -1;
  return 0;
}

int APIDLLselectRenderTexture(int index, int stage) {
  // A stage with no texture map refuses the selection; otherwise only desiredTexture changes, and
  // the binding is left to whatever reads it later.
  if (!validRenderTexture(index) || stage < 0 || stage >= kMaxTextureStages || textureStageMapID[stage] == kNoTexMap)
    return 0;
  desiredTexture[stage] = &renderTextureList[index];
  return 1;
}

// The view draws on the GPU's render target of its own, not in a corner of
// the frame: a render texture made mid-frame (a shadow after the opaque
// geometry) leaves the frame's colour and depth as they were, where saving
// and drawing back the corner's colour would lose its depth.
int APIDLLbeginRenderToTexture(int index, int flags) {
  if (!validRenderTexture(index)) return 0;
  curRenderTextureSlot = index;
  forceZBufferOff = true;
  GXFlush();
  // Drawing now goes to GPU target 1 until APIDLLendRenderToTexture switches back.
  hostGXSetRenderTarget(1);
  CTexture& slot = renderTextureList[index];
  scaleX = float(slot.width) / float(gConfiguredWidth[index]);
  scaleY = float(slot.height) / float(gConfiguredHeight[index]);
  APIDLLsetViewport(0, 0, gConfiguredWidth[index], gConfiguredHeight[index]);
  // Flag value 2 redraws the texture's stored contents as a full-size quad, so new drawing lands
  // on top of them.
  if (flags & 2) drawTextureQuad(&slot, float(slot.width), float(slot.height), 0.0f, 0.0f, 1.0f, 1.0f);
  return 1;
}

int APIDLLendRenderToTexture() {
  // With no render texture open, ending does nothing but still reports success.
  if (curRenderTextureSlot < 0) return 1;
  CTexture& slot = renderTextureList[curRenderTextureSlot];
  // The clear flag wipes the copied region of the target, so the next render texture starts from a
  // clear target.
  copyCorner(slot.texels, slot.width, slot.height, GX_TF_RGB565, false, true);
  finishCopy();
  hostGXSetRenderTarget(0);
  GXFlush();
  curRenderTextureSlot = -1;
  forceZBufferOff = false;
  // Scale and viewport return to the screen's values, undoing the begin.
  scaleX = screenScaleX;
  scaleY = screenScaleY;
  APIDLLsetViewport(0, 0, PIXX, PIXY);
  return 1;
}

int APIDLLcopyBackBufferToRenderTexture(int index, float left, float top, float right, float bottom) {
  if (!validRenderTexture(index)) return 0;
  CTexture& back = renderTextureList[backBufferAsRenderTexture];
  // The whole EFB goes into the back-buffer texture at half size; this overwrites the render
  // textures that share its pool region.
  copyCorner(back.texels, int(efbSizeX), int(efbSizeY), GX_TF_RGB565, true, false);
  finishCopy();
  APIDLLbeginRenderToTexture(index, 0);
  // h and v are the fraction of the back texture that the halved EFB fills. With efbSizeX 640 and
  // a back width of 320, h is 1, and left 160 of PIXX 640 maps to s = 0.25.
  const float h = 0.5f * efbSizeX / float(back.width), v = 0.5f * efbSizeY / float(back.height);
  drawTextureQuad(&back, float(gConfiguredWidth[index]), float(gConfiguredHeight[index]), h * left / float(PIXX),
                  v * top / float(PIXY), h * right / float(PIXX), v * bottom / float(PIXY));
  APIDLLendRenderToTexture();
  return 1;
}

// ---- Skinned-vertex cache ------------------------------------------------------------

SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int identifier, const void* key, int bytes) {
  // A zero identifier, no heap memory or a non-positive size gets no entry.
  if (identifier == 0 || !skeletalHeapMemory || bytes <= 0) return nullptr;
  // Checked before the allocation: the last allocation of a frame may pass the limit.
  if (currentFramesLoad > kSkeletalFrameLoadLimit) return nullptr;
  int found = -1;
  // The search starts at the last entry found and wraps: from 510 it checks 510, 511, 0, 1 and so
  // on.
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
  // A failed heap allocation leaves the found entry free.
  if (!memory) return nullptr;
  SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[found];
  // The frame stamp lets freeFinishedSkeletalRenderCacheEntries release the block once that frame
  // is done.
  e = {currentFrameNumber, reinterpret_cast<void*>(memory), identifier, key};
  currentFramesLoad += bytes;
  return &e;
}

// currentFramesLoad is left as it is; only clearSkeletalRenderCache resets it.
void freeFinishedSkeletalRenderCacheEntries(int lastFinishedFrame) {
  for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
    if (e.memory && e.frameNumber <= lastFinishedFrame) {
      skeletalHeap.freeMemory(reinterpret_cast<uintptr_t>(e.memory));
      // An empty entry has null memory, which marks it free for the search in
      // addSkeletalRenderCacheEntry.
      e = {};
    }
  }
}

void clearSkeletalRenderCache() {
  for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
    // Without heap descriptors the entries are only wiped, without calling into the heap.
    if (e.memory && skeletalHeap.descriptors) skeletalHeap.freeMemory(reinterpret_cast<uintptr_t>(e.memory));
    e = {};
  }
  lastEntryIndex = 0;
  currentFramesLoad = 0;
}
