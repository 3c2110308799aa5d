#pragma once
// Helpers shared only by the particle system's units.

#include <cstdint>

#include "core/matrix.h"
#include "render/quadlist.h"

struct SDisplayListCallbackInfo;
struct SPylFrameInstance;
struct textureStruct;
class CAnimatedTextureModule;
class CBoundingBox3D;
class CMaterial;
class CPyrelleModule;
class DynamicString;

namespace pylparticle {

// The integer part of x, held to the int range (NaN gives 0).
int truncToInt(double x);
CMatrix multiply(const CMatrix& a, const CMatrix& b);   // rows of a by columns of b
CMatrix rotationColumns(const CXForm& x);               // the block's rows as columns
// A frame instance's transforms; identity for a module without a frame.
const CXForm& localToParent(const SPylFrameInstance* f);
const CXForm& parentToLocal(const SPylFrameInstance* f);
// The renderers' cache step: releases held, then loads and caches the named
// material (use-material) or caches the named texture.
CMaterial* loadRendererMaterial(CMaterial* held, bool useMaterial, const DynamicString& name, textureStruct& texture);
CAnimatedTextureModule* findAnimatedTexture(const CPyrelleModule* m);   // first sibling of type 14
// The texture a quad or strip renderer draws with: its own, or, when that is
// the white texture, the render API's white texture as it is now. The white
// texture is cached again (a new slot) whenever the texture cache is reset,
// and a level caches its 2D textures after its actors have cached their
// effects, so a copy taken when the effect was loaded or cached names no
// slot, or a stale one. `white` holds the current white texture.
textureStruct& textureToDraw(textureStruct& own, textureStruct& white);
// An empty box, or one wider than 1,000,000 feet in X, becomes the origin.
void settleBox(CBoundingBox3D& box);

// The render states a renderer's draw callback changes, put back when it
// returns (the members restore in reverse order, as locals would).
struct SSavedRenderStates {
  CSaveMultiTextureBlend blend;
  CSaveCullMode cull;
  CSavePolyType poly;
  CSaveDestBlend dest;
  CSaveFogEnable fog;
};
// The states of a textured (no material) draw: the default material states
// with `texture` on stage 0, the callback's multi-texture blend, no culling,
// `polyFlags`, and the destination blend; a blending renderer draws unfogged.
void selectTextureStates(SDisplayListCallbackInfo* info, textureStruct& texture, int32_t polyFlags,
                         int32_t blendMode);
// A quad or strip renderer's display-list flags: opaque (1) or blended (2)
// by its material's alpha mode (blended without a material or with one that
// did not load), with 0x40 unless it draws in every render mode.
uint32_t rendererListFlags(bool useMaterial, const CMaterial* material, bool allRenderModes);

}  // namespace pylparticle
