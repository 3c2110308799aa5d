#pragma once
// CHUDPoly: a screen-space rectangle (window pixels before the 2D scale) with
// texture coordinates, one colour or four corner colours, an optional
// rotation (radians) and a texture, render target or material, drawn as one
// pre-transformed quad.

#include <cstdint>

#include "render/render_records.h"

struct textureStruct;
class CMaterialGen2;

enum EPolyBlend : int32_t {
  ePolyBlend_Opaque = 0, ePolyBlend_Alpha = 1, ePolyBlend_Additive = 2, ePolyBlend_Subtractive = 3,
  ePolyBlend_Multiply = 4,
};
using EClampMode = int32_t;  // the texture clamp code

class CHUDPoly {
public:
  CHUDPoly();
  virtual ~CHUDPoly() {}
  virtual void drawQuad(const SD3DTLVertex* vertices, const uint16_t* indices) const;
  virtual SD3DTLVertex* generateVertexList();  // four vertices in the scratch buffer

  void reset();                                // every field but the alpha-test flag
  void draw(EPolyBlend blend, EClampMode clamp);

  float x, y;                  // the anchor, pixels
  float width, height;
  float leftU, topV, rightU, bottomV;
  float angle;                 // radians; 0: not rotated
  float z;                     // depth of the vertices
  uint32_t colour;             // 0xAARRGGBB
  uint8_t perCorner;           // use the corner colours
  uint32_t cornerColours[4];   // top-left, top-right, bottom-right, bottom-left
  int32_t alignX, alignY;      // 1 left/top edge, 2 right/bottom edge, 3 centre
  textureStruct* texture;
  CMaterialGen2* material;
  int32_t alphaTestTransparent;  // alpha-test cut-out textures (constructor: 1)
  int32_t rotateAboutCentre;
  int32_t renderTexture;       // render target, -1 none
  int32_t dynamicTexture;      // -1 none
  int32_t textureStage;
  int32_t multiTextureBlend;
};
