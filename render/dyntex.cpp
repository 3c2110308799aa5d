// Render targets, the built-in textures and the cache reset.

#include "render/dyntex.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/back_end_table.h"

SSpecialTextures gSpecialTextures = {};
textureStruct CMini3D::renderTextureList[kMaxRenderTextures];
textureStruct CMini3D::cubeMapList[kMaxRenderCubeMaps];
CTextureDecalManager ourTextureDecalManager;

// The software drawing's texture pointers; the cache reset clears them.
void* texture_base = nullptr;
void* opacity_base = nullptr;
void* texturePal = nullptr;

namespace {
// T is a short alias for the global back-end table. Most hook calls below check the pointer first
// and skip a hook that is absent; beginRenderToTexture stops with a fatal error instead.
SAPIDLLTable& T = gAPIDLLTable;
}  // namespace

void CMini3D::resetTextureCache() {
  const bool locked = lockMutex();
  // The slots of the built-in textures are zeroed after the free, so none of them keeps a slot
  // index from before the reset.
  if (slotList) freeAllTextures();
  texture_base = opacity_base = texturePal = nullptr;
  for (textureStruct* t : {&whiteTexture, &blackTexture, &whiteCubeTexture, &blackCubeTexture, &flatBumpTexture,
                           &randomTexture})
    t->slot = 0;
  String error;
  CStrList warnings;
  // Both loops stop at the configured count or at the array size, whichever is smaller, so a
  // renderTextureCount of 70 names only 64 targets. Names are written even when slotCountTotal is
  // 0, and in that case nothing is cached. Errors and warnings go into locals and are dropped.
  for (int i = 0; i < gSpecialTextures.renderTextureCount && i < kMaxRenderTextures; ++i) {
    std::snprintf(renderTextureList[i].name, sizeof renderTextureList[i].name, "renderTexture%d", i);
    if (slotCountTotal > 0) cacheTexture(&renderTextureList[i], error, warnings);
  }
  for (int i = 0; i < gSpecialTextures.cubeMapCount && i < kMaxRenderCubeMaps; ++i) {
    std::snprintf(cubeMapList[i].name, sizeof cubeMapList[i].name, "renderCubeMap%d", i);
    if (slotCountTotal > 0) cacheTexture(&cubeMapList[i], error, warnings);
  }
  if (locked) unlockMutex();
}

void CMini3D::createSpecialTextures() {
  if (T.pAPIDLLcreateSpecialTextures) T.pAPIDLLcreateSpecialTextures();
  // Every call here that can change what the back end has bound is followed by
  // forgetAllStageBindings.
  forgetAllStageBindings();
}

void CMini3D::freeSpecialTextures() {
  if (T.pAPIDLLfreeSpecialTextures) T.pAPIDLLfreeSpecialTextures();
  forgetAllStageBindings();
}

void CMini3D::cache2DTextures() {
  String error;
  CStrList warnings;
  cacheTexture(&whiteTexture, error, warnings);
  cacheTexture(&blackTexture, error, warnings);
  CMaterialCache::cacheStockMaterials();
}

void CMini3D::getWhiteTexture(textureStruct* out) {
  if (out) *out = whiteTexture;
}
void CMini3D::selectWhiteTexture(ETextureStage stage) { texture(&whiteTexture, stage); }
void CMini3D::selectBlackTexture(ETextureStage stage) { texture(&blackTexture, stage); }
void CMini3D::selectBlackCubeTexture(ETextureStage stage) { texture(&blackCubeTexture, stage); }

void CMini3D::beginRenderToTexture(int target, int mode) {
  // Render-to-texture does not nest: begin while active is fatal, and so is end while inactive.
  // The target number is kept so that selectRenderTexture can refuse to sample the target being
  // drawn into.
  if (renderToTextureFlag) GTFO("CMini3D::beginRenderToTexture - Already doing it");
  if (!T.pAPIDLLbeginRenderToTexture) GTFO("Need DX8 driver to render to texture");
  T.pAPIDLLbeginRenderToTexture(target, mode);
  renderToTextureFlag = 1;
  renderToTextureNumber = target;
  forgetAllStageBindings();
}

void CMini3D::endRenderToTexture() {
  if (!renderToTextureFlag) GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
  if (T.pAPIDLLendRenderToTexture) T.pAPIDLLendRenderToTexture();
  renderToTextureFlag = 0;
  forgetAllStageBindings();
}

void CMini3D::selectRenderTexture(int target, ETextureStage stage) {
  if (renderToTextureFlag && target == renderToTextureNumber)
    GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", target);
  if (T.pAPIDLLselectRenderTexture) T.pAPIDLLselectRenderTexture(target, stage);
  forgetAllStageBindings();
}

void CMini3D::copyBackBufferToRenderTexture(int target, float x1, float y1, float x2, float y2, int blend) {
  // All four coordinates at zero mean the whole current window, so the rectangle falls back to
  // winX1, winY1, winX2 and winY2.
  if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
    x1 = winX1;
    y1 = winY1;
    x2 = winX2;
    y2 = winY2;
  }
  // The back end takes the blend as part of its own copy set-up.
  (void)blend;
  if (T.pAPIDLLcopyBackBufferToRenderTexture) T.pAPIDLLcopyBackBufferToRenderTexture(target, x1, y1, x2, y2);
}

void CMini3D::renderRenderTextureToScreen(int target) {
  // The blend and poly flags are saved and restored around the draw. The quad covers 256 by 256
  // pixels from the origin with UVs 0 to 1. It is drawn from the shared temporary vertex buffer as
  // the two triangles 0,1,2 and 0,2,3.
  const int32_t savedBlend = blendFlag, savedFlags = polyFlag;
  blendFlag = 0;
  polyFlag = 0xC0;
  selectRenderTexture(target, eTextureStage0);
  auto* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
  v[0] = {0, 0, 1, 1, 0xFFFFFFFFu, 0, 0, 0};
  v[1] = {256, 0, 1, 1, 0xFFFFFFFFu, 0, 1, 0};
  v[2] = {256, 256, 1, 1, 0xFFFFFFFFu, 0, 1, 1};
  v[3] = {0, 256, 1, 1, 0xFFFFFFFFu, 0, 0, 1};
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  polyList(v, 4, kIndices, 2);
  blendFlag = savedBlend;
  polyFlag = savedFlags;
}

int CMini3D::selectDynamicTexture(int, ETextureStage) {
  forgetAllStageBindings();
  return 0;  // the back end has no dynamic textures
}

void CMini3D::endCubeMapRender() {
  if (T.pAPIDLLendCubeMapRender) T.pAPIDLLendCubeMapRender();
  inCubeMapRender = 0;
  forgetAllStageBindings();
}

void CMini3D::endShadowMapRender() {
  if (T.pAPIDLLendShadowMapRender) T.pAPIDLLendShadowMapRender();
  inShadowMapRender = 0;
  forgetAllStageBindings();
}

void CMini3D::endShadowCubeRender() {
  // No back-end hook is called; only the flag and the stage bindings are reset.
  inShadowCubeRender = 0;  // the back end has no shadow cube maps
  forgetAllStageBindings();
}

void CTextureDecalManager::kill(int handle) {
  // The low 16 bits of the handle, minus one, pick the list. Handle 1 is list 0 and 0x10005 is
  // list 4, while 0, or a low part of 257 or more, names no list.
  const int list = (handle & 0xFFFF) - 1;
  if (list < 0 || list >= 256) return;  // 256 lists; a wider handle names none
  for (STextureDecal* d = heads[list]; d;) {
    STextureDecal* next = d->next;
    d->prev = d->next = nullptr;
    d = next;
  }
}
