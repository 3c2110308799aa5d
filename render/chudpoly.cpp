// HUD polygons.

#include "render/chudpoly.h"

#include <cmath>

#include "core/fatal.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"

CHUDPoly::CHUDPoly() {
  reset();
  // Set after reset, because reset leaves this flag untouched.
  alphaTestTransparent = 1;
}

void CHUDPoly::reset() {
  x = y = width = height = 0.0f;
  leftU = topV = 0.0f;
  rightU = bottomV = 1.0f;
  angle = 0.0f;
  z = 1.0f;
  colour = 0xFFFFFFFFu;
  perCorner = 0;
  for (uint32_t& c : cornerColours) c = 0xFFFFFFFFu;
  alignX = alignY = 1;
  texture = nullptr;
  material = nullptr;
  rotateAboutCentre = 1;
  renderTexture = dynamicTexture = -1;
  textureStage = 0;
  multiTextureBlend = 0;
}

namespace {
// Turns the anchor into the left or top edge. Example: at = 100 and size = 40 give 100 for 1, 60
// for 2 and 80 for 3; any other alignment stops with a fatal error.
float alignedStart(float at, float size, int32_t align) {
  switch (align) {
    case 1: return at;
    case 2: return at - size;
    case 3: return at - size / 2.0f;
    default: GTFO("Invalid alignment in your CHUDPoly");
  }
}
}  // namespace

SD3DTLVertex* CHUDPoly::generateVertexList() {
  const float left = alignedStart(x, width, alignX);
  const float top = alignedStart(y, height, alignY);
  if (!perCorner)
    for (uint32_t& c : cornerColours) c = colour;
  auto* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
  const float rhw = 1.0f / z;
  v[0] = {left, top, z, rhw, cornerColours[0], 0, leftU, topV};
  v[1] = {left + width, top, z, rhw, cornerColours[1], 0, rightU, topV};
  v[2] = {left + width, top + height, z, rhw, cornerColours[2], 0, rightU, bottomV};
  v[3] = {left, top + height, z, rhw, cornerColours[3], 0, leftU, bottomV};
  if (angle != 0.0f) {
    float px, py;
    if (rotateAboutCentre) {
      px = left + width / 2.0f;
      py = top + height / 2.0f;
    } else {
      // The pivot is then the anchor point itself (x, y), rebuilt from the edge and the alignment.
      px = left + (alignX == 3 ? width / 2.0f : alignX == 2 ? width : 0.0f);
      py = top + (alignY == 3 ? height / 2.0f : alignY == 2 ? height : 0.0f);
    }
    // With screen y pointing down, a positive angle turns the quad clockwise on screen: a point at
    // (1, 0) from the pivot goes to (0, 1) at π/2.
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
      const float dx = v[i].x - px, dy = v[i].y - py;
      v[i].x = px + (dx * c - dy * s);
      v[i].y = py + (dx * s + dy * c);
    }
  }
  return v;
}

void CHUDPoly::drawQuad(const SD3DTLVertex* vertices, const uint16_t* indices) const {
  // An unrotated quad goes through quadList; a rotated one goes through the indexed list as two
  // triangles, 0-1-2 and 0-2-3.
  if (angle == 0.0f) CMini3D::quadList(kSD3DTLVertexDesc, vertices, 4);
  else CMini3D::polyList(vertices, 4, indices, 2);
}

void CHUDPoly::draw(EPolyBlend blend, EClampMode clamp) {
  // Nothing is drawn for an empty size, or when the colour in use has zero alpha (all four
  // corners, in per-corner mode).
  if (width <= 0.0f || height <= 0.0f) return;
  if (perCorner) {
    bool anyAlpha = false;
    for (uint32_t c : cornerColours) anyAlpha |= (c >> 24) != 0;
    if (!anyAlpha) return;
  } else if ((colour >> 24) == 0) {
    return;
  }
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  SD3DTLVertex* v = generateVertexList();
  float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::fmin(minX, v[i].x);
    maxX = std::fmax(maxX, v[i].x);
    minY = std::fmin(minY, v[i].y);
    maxY = std::fmax(maxY, v[i].y);
  }
  float wx1, wy1, wx2, wy2;
  CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
  // The quad is skipped when the bounding box of its corners, rotated or not, lies wholly outside
  // the window.
  if (maxX < wx1 || minX > wx2 || maxY < wy1 || minY > wy2) return;

  const ETextureStage stage = ETextureStage(textureStage);
  // With a material, any render or dynamic texture is bound to the chosen stage before the
  // material selects its own states; without one, the default states and the clamp apply.
  if (material) {
    if (renderTexture >= 0) CMini3D::selectRenderTexture(renderTexture, stage);
    else if (dynamicTexture >= 0) CMini3D::selectDynamicTexture(dynamicTexture, stage);
    material->select();
  } else {
    CMini3D::setDefaultMaterialStates();
    CMini3D::setTextureClamp(clamp, 0);
    if (renderTexture >= 0) {
      CMini3D::selectRenderTexture(renderTexture, stage);
    } else if (dynamicTexture >= 0) {
      CMini3D::selectDynamicTexture(dynamicTexture, stage);
    } else if (texture) {
      CMini3D::texture(texture, eTextureStage0);
      if (alphaTestTransparent && CMini3D::getTextureTransparency(texture) == 1)
        CMini3D::setAlphaRef(int(248.0f * CMini3D::constantColorA));
    } else {
      CMini3D::selectWhiteTexture(eTextureStage0);
    }
  }
  const int savedMtb = CMini3D::getMultiTextureBlend();
  CMini3D::setMultiTextureBlend(multiTextureBlend);
  const int32_t savedBlendFlag = CMini3D::blendFlag;
  if (blend >= ePolyBlend_Alpha && blend <= ePolyBlend_Multiply) {
    // These tables are indexed by the blend value: Alpha uses 0/1, Additive 1/1, Subtractive 1/5
    // and Multiply 2/2; entry 0 is never read because Opaque takes the other branch.
    static const int kSrc[5] = {0, 0, 1, 1, 2}, kDest[5] = {0, 0, 1, 5, 2};
    const ESourceBlend savedSrc = ESourceBlend(CMini3D::srcBlend);
    const int savedDest = CMini3D::destBlendFlag;
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(ESourceBlend(kSrc[blend]));
    CMini3D::setDestBlend(kDest[blend]);
    drawQuad(v, kIndices);
    CMini3D::setSrcBlend(savedSrc);
    CMini3D::setDestBlend(savedDest);
  } else if (blend == ePolyBlend_Opaque) {
    CMini3D::blendFlag = 0;
    drawQuad(v, kIndices);
  }
  // Any blend value outside 0..4 draws nothing but still restores the state.
  CMini3D::blendFlag = savedBlendFlag;
  if (material) CMini3D::setAlphaRef(0);
  CMini3D::setMultiTextureBlend(savedMtb);
}
