// The render API's texture and render-target members.
// not yet built: the texture cache (initTextureHeap, resetTextureCache, the
// white texture, removeTextureFromCache, the stage bindings); the members
// below forward to the back end's table or do nothing yet.

#include "core/fatal.h"
#include "platform/render_textures.h"
#include "render/mini3d.h"
#include "render/special.h"

namespace {
SAPIDLLTable& T = gAPIDLLTable;
}

void CMini3D::initTextureHeap() {}    // not yet built: the texture heap
void CMini3D::resetTextureCache() {}  // not yet built: the texture cache
void CMini3D::selectWhiteTexture(ETextureStage) {}  // not yet built: the cached white texture
void CMini3D::removeTextureFromCache(void*) {}      // not yet built: the texture cache

void CMini3D::setDefaultMaterialStates() {
  // not yet built: the material side of the default states
  APIDLLselectMaterial(nullptr);
}

void CMini3D::setMultiTextureBlend(int mode) {
  multiTextureBlend = mode;
  if (T.pAPIDLLsetMultiTextureBlend) T.pAPIDLLsetMultiTextureBlend(mode);
}
int CMini3D::getMultiTextureBlend() { return multiTextureBlend; }

void CMini3D::setTextureClamp(int mode, int stage) {
  if (T.pAPIDLLsetTextureClamp) T.pAPIDLLsetTextureClamp(mode, stage);
}
void CMini3D::setTextureTransform(const float* matrix2x4, int index) {
  if (T.pAPIDLLsetTextureTransform) T.pAPIDLLsetTextureTransform(matrix2x4, index);
}
void CMini3D::invalidateTextureStage(int stage) {
  if (T.pAPIDLLinvalidateTextureStage) T.pAPIDLLinvalidateTextureStage(stage);
}

void CMini3D::beginRenderToTexture(int target, int mode) {
  if (renderToTextureFlag) GTFO("CMini3D::beginRenderToTexture - Already doing it");
  if (!T.pAPIDLLbeginRenderToTexture) GTFO("Need DX8 driver to render to texture");
  T.pAPIDLLbeginRenderToTexture(target, mode);
  renderToTextureFlag = 1;
  renderToTextureNumber = target;
}

void CMini3D::endRenderToTexture() {
  if (!renderToTextureFlag) GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
  if (T.pAPIDLLendRenderToTexture) T.pAPIDLLendRenderToTexture();
  renderToTextureFlag = 0;
}
