// 2D drawing: screen rectangles, sprites and the 2D depth counter.

#include "render/mini3d.h"
#include "render/back_end_table.h"

void init2d() {}
void kill2d() {}

// Each call moves the 2D depth 0.01 nearer, but not past nearClip, so each later 2D draw gets a
// smaller z. Example: 0.50 becomes 0.49.
float CMini3D::getNext2DZ() {
  z2d -= 0.01f;
  if (z2d < nearClip) z2d = nearClip;
  return z2d;
}

void CMini3D::boxFill(int x1, int y1, int x2, int y2) {
  const float z = getNext2DZ();
  const float rhw = 1.0f / z;
  auto* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
  // The rectangle includes its right column and bottom row.
  const float l = float(x1), t = float(y1), r = float(x2 + 1), b = float(y2 + 1);
  const uint32_t c = constantColorARGB;
  // The corners run from the top-left; u and v of 0.5 sample the middle of the white texture
  // selected below.
  v[0] = {l, t, z, rhw, c, 0, 0.5f, 0.5f};
  v[1] = {r, t, z, rhw, c, 0, 0.5f, 0.5f};
  v[2] = {r, b, z, rhw, c, 0, 0.5f, 0.5f};
  v[3] = {l, b, z, rhw, c, 0, 0.5f, 0.5f};
  setDefaultMaterialStates();
  selectWhiteTexture(eTextureStage0);
  // The flags, colour and multi-texture blend are saved here and restored after the draw, so the
  // caller's state survives the fill.
  const int32_t savedFlag = polyFlag, savedBase = basePolyFlag;
  polyFlag = 0;
  basePolyFlag = 0x204;
  float sa, sr, sg, sb;
  getARGB(&sa, &sr, &sg, &sb);
  // c was read before this reset to white, so the quad is still drawn in the caller's constant
  // colour.
  setARGB(1.0f, 1.0f, 1.0f, 1.0f);
  const int savedBlend = getMultiTextureBlend();
  setMultiTextureBlend(0);
  quadList(kSD3DTLVertexDesc, v, 4);
  polyFlag = savedFlag;
  basePolyFlag = savedBase;
  setMultiTextureBlend(savedBlend);
  setARGB(sa, sr, sg, sb);
}

// Draws four fills, one pixel thick, along the top row, bottom row, left column and right column;
// the corners are drawn twice, and each fill takes a nearer 2D depth.
void CMini3D::boxOutline(int x1, int y1, int x2, int y2) {
  boxFill(x1, y1, x2, y1);
  boxFill(x1, y2, x2, y2);
  boxFill(x1, y1, x1, y2);
  boxFill(x2, y1, x2, y2);
}

void CMini3D::drawSprite(const int source[4], const int destination[4], int flags) {
  // Flags are set up before the back end is called; a null slot makes the call do nothing.
  setupFlags();
  if (gAPIDLLTable.pAPIDLLdrawSprite) gAPIDLLTable.pAPIDLLdrawSprite(source, destination, flags);
}
