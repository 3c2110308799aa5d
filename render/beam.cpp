/*
 * Draws a beam effect and its flare, with two helpers that blend ARGB colours channel by channel.
 * render lays rows of squares along +z in the current object frame, using the first two columns of
 * the render API's current matrix as each square's right and up axes. renderFlare draws two
 * stacked squares at the origin, sized by how nearly the view vector points along z. Both save the
 * render API's blend, fog and poly-flag state, set their own, and fill quads into the shared
 * scratch vertex buffer through SQuadBatch before restoring that state. The three shared textures
 * are made resident by cache.
 */
#include "render/beam.h"

#include <algorithm>
#include <cmath>

#include "core/fatal.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"

namespace {

textureStruct namedTexture(const char* name) {
  textureStruct t{};
  t.setName(name);
  return t;
}

// Extracts the 8-bit field at `shift`; shift 24 is the alpha of an ARGB value.
int channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
// Truncates toward zero and then clamps, so 255.9 gives 255 and -3.2 gives 0.
uint32_t clampChannel(float v) { return uint32_t(std::clamp(int(v), 0, 255)); }

// Quads written straight into the render API's scratch vertex buffer.
class SQuadBatch {
public:
  // Every batch writes from the start of the same tempVertexBuffer, so two batches alive at once
  // would overwrite each other's vertices.
  SQuadBatch() : vertices(static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer)) {}
  ~SQuadBatch() {
    // Stopping on leftover vertices means every run of add calls must end with flush.
    if (count) GTFO("CQuadBuilder - Data left");
  }
  void add(const CVector& p, float u, float v, uint32_t colour) {
    vertices[count++] = SD3DLVertex{p.x, p.y, p.z, 0, colour, 0, u, v};
  }
  int size() const { return count; }
  void flush() {
    if (count) CMini3D::quadList(kSD3DLVertexDesc, vertices, count);
    count = 0;
  }

private:
  SD3DLVertex* vertices;
  int count = 0;
};

// A zero-length column gives the zero vector rather than dividing by zero.
CVector normalisedColumn(const float m[4][4], int c) {
  const CVector v(m[0][c], m[1][c], m[2][c]);
  const float length = v.length();
  return length > 0 ? v * (1.0f / length) : CVector(0, 0, 0);
}

}  // namespace

textureStruct CBeamEffect::flareTex = namedTexture("hotspot1.tga");
textureStruct CBeamEffect::innerFlareTex = namedTexture("spikeyglow.tga");
textureStruct CBeamEffect::beamTex = namedTexture("glowSoft2.tga");

// Example: a = 0xFF000000, b = 0, t = 0.5 gives an alpha of 255 + 0.5 × (0 - 255) = 127.5,
// truncated to 127, so the result is 0x7F000000.
uint32_t lerpARGB(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = float(channel(a, shift)), y = float(channel(b, shift));
    out |= clampChannel(x + t * (y - x)) << shift;
  }
  return out;
}

// Example: 0xFF320050 add 0x00505050 gives 0xFF8250A0; alpha FF + 00 stays FF and blue 50 + 50 =
// A0.
uint32_t modifyARGB(uint32_t a, uint32_t b, bool add) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int v = add ? channel(a, shift) + channel(b, shift) : channel(a, shift) - channel(b, shift);
    out |= uint32_t(std::clamp(v, 0, 255)) << shift;
  }
  return out;
}

CBeamEffect::CBeamEffect() {
  // With these defaults, layer 0 holds 10 / 2 = 5 squares and layer 1 holds int(20 / 0.75) = 26
  // squares.
  beam.layers[0] = {10.0f, 0.35f, 2.0f, 0.4f, 0xFF333333u, 0x00000000u};
  beam.layers[1] = {20.0f, 0.55f, 5.0f, 0.75f, 0xFF320050u, 0x00000000u};
}

CBeamEffect::~CBeamEffect() {
  CMaterialCache::removeReference(material);
  material = nullptr;
}

bool CBeamEffect::cache(String& error, CStrList& warnings) {
  for (textureStruct* t : {&flareTex, &innerFlareTex, &beamTex})
    if (!CMini3D::cacheTexture(t, error, warnings)) return false;
  return true;
}

void CBeamEffect::setBeamInfo(const SBeam* info) {
  if (info) beam = *info;
}

void CBeamEffect::setAlpha(unsigned alpha) {
  // Only the low byte of `alpha` is kept, so 0x1FF sets the alpha to 0xFF; the RGB bits are
  // unchanged.
  for (SBeamLayer& l : beam.layers) l.startColor = (l.startColor & 0x00FFFFFFu) | (uint32_t(alpha & 0xFF) << 24);
}

void CBeamEffect::render(textureStruct* texture, int layer, bool spin, float rotation, float phase) const {
  if (layer > 1) return;
  const CVector A = normalisedColumn(CMini3D::vptr->matrix, 0), B = normalisedColumn(CMini3D::vptr->matrix, 1);
  const int fog = CMini3D::fogFlag, clip = CMini3D::getClipEnable(), blend = CMini3D::blendFlag;
  const int dest = CMini3D::destBlendFlag, flags = CMini3D::polyFlag;
  CMini3D::fogFlag = 0;
  CMini3D::enableClipping();
  CMini3D::blendFlag = 1;
  CMini3D::setDestBlend(1);
  CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
  CMini3D::polyFlag = 0x40;
  CMini3D::texture(texture ? texture : &beamTex, eTextureStage0);

  SQuadBatch batch;
  // A negative layer walks indices 0 and 1; layer 0 or 1 walks only that index.
  for (int index = layer < 0 ? 0 : layer; index <= (layer < 0 ? 1 : layer); ++index) {
    const SBeamLayer& l = beam.layers[index];
    // n counts the whole squares that fit in the length; a spacing of zero or less draws none.
    const int n = l.spacing > 0 ? int(l.length / l.spacing) : 0;
    // phase moves the first square by phase spacings along z and adds phase / n to u, so raising
    // phase slides the squares along the beam.
    CVector P(0, 0, phase * l.spacing);
    for (int i = 0; i < n; ++i) {
      // Example: n = 5, i = 2, phase 0.5 gives u = 0.4 + 0.1 = 0.5, halfway between the start and
      // end size and colour.
      const float u = std::clamp(float(i) / float(n) + phase / float(n), 0.0f, 1.0f);
      const float s = l.startSize + u * (l.endSize - l.startSize);
      const uint32_t c = lerpARGB(l.startColor, l.endColor, u);
      CVector R = A * s, U = B * s;
      if (spin) {
        // Over u from 0 to 1 the square turns 4π, which is two full turns, offset by `rotation`.
        const float theta = 4.0f * 3.14159265f * u + rotation;
        R = (A * std::cos(theta) + B * std::sin(theta)) * s;
        U = (B * std::cos(theta) - A * std::sin(theta)) * s;
      }
      batch.add(P + R - U, 1, 1, c);
      batch.add(P - R - U, 0, 1, c);
      batch.add(P - R + U, 0, 0, c);
      batch.add(P + R + U, 1, 0, c);
      // Flushing on the last square empties the batch before the next layer and before the
      // destructor checks it; the size test caps a batch at kFlushVertices vertices (4092, which
      // is 1023 quads).
      if (i == n - 1 || batch.size() >= kFlushVertices) batch.flush();
      P.z += l.spacing;
    }
  }
  CMini3D::polyFlag = flags;
  CMini3D::setDestBlend(dest);
  CMini3D::blendFlag = blend;
  // Clipping goes back to its saved state because it was forced on above.
  if (clip)
    CMini3D::enableClipping();
  else
    CMini3D::disableClipping();
  CMini3D::fogFlag = fog;
}

void CBeamEffect::renderFlare(uint32_t colour, float scale) const {
  const CVector view = CMini3D::getViewVector();
  const float length = view.length();
  // d is the z component of the unit view vector; a zero-length view gives 0.
  const float d = length > 0 ? view.z / length : 0.0f;
  uint32_t outer = colour, inner = colour;
  // A colour of 0 derives both colours from layer 1's start colour: the outer square is 0x50
  // brighter per RGB channel, and the inner square is 0x20 darker with 0x77 less alpha.
  if (colour == 0) {
    outer = modifyARGB(beam.layers[1].startColor, 0x00505050u, true);
    inner = modifyARGB(beam.layers[1].startColor, 0x77202020u, false);
  }
  // Example: length 10 and scale 1 give h = 6; d = 0.75 then gives 6 × 2 × 0.25 = 3, and any d of
  // 0.5 or less hides the flare.
  float h = std::clamp(beam.layers[0].length, 1.0f, 15.0f) * 0.6f * scale;
  h = d > 0.5f ? h * 2.0f * (d - 0.5f) : 0.0f;
  // The frame is turned about z by π(1 - d), so the flare turns as the view direction changes;
  // instanceRestore below undoes it.
  CMini3D::instance(CEulerAngles(0, 0, 3.14159265f * (1.0f - d)), CVector(0, 0, 0));
  const int dest = CMini3D::destBlendFlag, fog = CMini3D::fogFlag, flags = CMini3D::polyFlag;
  const int blend = CMini3D::blendFlag;
  CMini3D::setDestBlend(1);
  CMini3D::blendFlag = 1;
  CMini3D::fogFlag = 0;
  CMini3D::polyFlag = 0x40;
  const auto square = [](textureStruct* t, float half, uint32_t c) {
    CMini3D::texture(t, eTextureStage0);
    SQuadBatch batch;
    batch.add(CVector(-half, half, 0), 1, 1, c);
    batch.add(CVector(-half, -half, 0), 0, 1, c);
    batch.add(CVector(half, -half, 0), 0, 0, c);
    batch.add(CVector(half, half, 0), 1, 0, c);
    batch.flush();
  };
  square(&flareTex, h, outer);
  square(&innerFlareTex, h / 2, inner);
  CMini3D::instanceRestore();
  CMini3D::setDestBlend(dest);
  CMini3D::fogFlag = fog;
  CMini3D::polyFlag = flags;
  CMini3D::blendFlag = blend;
}
