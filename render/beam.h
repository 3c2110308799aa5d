#pragma once
// A shaft of light along the carrying object's local +z axis: rows of
// camera-facing squares (two layers) that grow and fade from the start to the
// end, added to the frame, and a flare at the origin seen when the camera
// looks into the beam. Drawn from a display-list callback while the render
// API's current frame is the carrier's.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"

class CMaterial;
struct textureStruct;

struct SBeamLayer {
  float length;         // along +z, object units
  float startSize;      // half-width of the first square
  float endSize;        // half-width of the last
  float spacing;        // between consecutive squares along z
  uint32_t startColor;  // ARGB
  uint32_t endColor;
};

struct SBeam {
  SBeamLayer layers[2];
};
static_assert(sizeof(SBeam) == 48, "twelve 32-bit fields");

// Each channel a + t(b - a), truncated and clamped to 0..255.
uint32_t lerpARGB(uint32_t a, uint32_t b, float t);
// Each channel a + b (add) or a - b, clamped to 0..255.
uint32_t modifyARGB(uint32_t a, uint32_t b, bool add);

class CBeamEffect {
public:
  static constexpr int kFlushVertices = 4092;

  SBeam beam;
  CMaterial* material = nullptr;  // released by the destructor; never drawn with

  CBeamEffect();
  ~CBeamEffect();
  CBeamEffect(const CBeamEffect&) = default;
  CBeamEffect& operator=(const CBeamEffect&) = default;

  // Makes the three shared textures resident, stopping at the first failure.
  static bool cache(String& error, CStrList& warnings);
  void setBeamInfo(const SBeam* info);
  void setAlpha(unsigned alpha);  // the low byte replaces both start colours' alpha
  float getLength() const { return beam.layers[1].length; }
  // layer < 0: both; 0 or 1: that one; above 1: nothing. A null texture
  // draws with "glowSoft2.tga". rotation in radians; phase in spacings.
  void render(textureStruct* texture, int layer, bool spin, float rotation, float phase) const;
  // colour 0: from layer 1's start colour.
  void renderFlare(uint32_t colour, float scale) const;

  static textureStruct flareTex, innerFlareTex, beamTex;
};
