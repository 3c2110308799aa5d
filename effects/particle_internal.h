#pragma once
// Helpers shared only by the particle system's units.

#include "core/matrix.h"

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
// An empty box, or one wider than 1,000,000 feet in X, becomes the origin.
void settleBox(CBoundingBox3D& box);

}  // namespace pylparticle
