// The strip renderer: one ribbon through the particles, oldest first.
#include <algorithm>
#include <cmath>
#include <vector>

#include "render/quadlist.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"

using namespace pylparticle;

namespace {

// Turns an attribute index into its flag in attribMask; index 3 gives 8.
constexpr uint32_t bit(int attrib) { return 1u << attrib; }
// Subdivisions past this only cost time: the stretch is already smooth.
constexpr int kMaxSegmentsPerParticle = 256;

// Clamps to 0..255 and truncates toward zero, so 254.9 gives 254 and 300 gives 255; a NaN fails
// the first test and gives 0.
uint8_t clampByte(float v) { return v > 0.0f ? (v < 255.0f ? uint8_t(v) : 255) : 0; }

// One point of the ribbon, in the world.
struct SStripPoint {
  // World position after the frame transform; for the first and last points this is the
  // interpolated tail or head, not a particle.
  CVector p;
  CVector w;             // half the ribbon's width, across it
  float v;               // texture coordinate along the ribbon
  // Packed ARGB from the particle's color, else its initial color, else opaque white.
  uint32_t color;
  CMatrix m;             // the particle's body axes
  float width;           // s.x
};

}  // namespace

// Expects each channel on a 0..255 scale and packs alpha into the top byte, then red, green and
// blue; out-of-range channels saturate through clampByte.
uint32_t ARGBFloat::toARGB() const {
  return uint32_t(clampByte(a)) << 24 | uint32_t(clampByte(r)) << 16 | uint32_t(clampByte(g)) << 8 | clampByte(b);
}

// Both variables start on the shared constant zero, which calculateBoundingBox compares against to
// skip width variation. The keep-order pass flag makes the system remove particles with memmove,
// so records stay in birth order, oldest first, which the ribbon depends on.
CStripRendererModule::CStripRendererModule()
    : textureOffset(&kPyrelleConstantZeroFloat), widthVariation(&kPyrelleConstantZeroFloat) {
  classFlags |= 0x30;
  sortKey = 1;
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribInitialSize);
  passFlags = kParticlePassKeepOrder;
  CMini3D::getWhiteTexture(&texture);
  materialName = "fx_default";
}

// Releases the material reference that cache took through loadRendererMaterial.
CStripRendererModule::~CStripRendererModule() {
  CMaterialCache::removeReference(material);
  material = nullptr;
}

// Fields are read in a fixed order after the base module's; the order must match the stream layout
// or every later field is misread.
void CStripRendererModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readS32(in, widthMode);
  pyl::readS32(in, blendMode);
  DynamicString textureName;
  textureName.readBinary(in, -4);
  // An empty texture name leaves the white texture set in the constructor.
  if (static_cast<const char*>(textureName)[0]) texture.setName(textureName);
  pyl::readFlag(in, useMaterial);
  materialName.readBinary(in, -4);
  pyl::readFloat(in, textureLength);
  // A missing variable, or one not of category 0, falls back to the constant zero through
  // readVariable.
  textureOffset = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantZeroFloat));
  widthVariation = static_cast<CFloatBase*>(readVariable(in, 0, &kPyrelleConstantZeroFloat));
  pyl::readS32(in, allRenderModes);
  pyl::readFlag(in, extendHead);
  pyl::readFlag(in, displayListOptionA);
  pyl::readS32(in, segmentsPerParticle);
}

// When the width variation has a random variable type, each particle needs its own sample, so the
// module asks for a birth value attribute and the new-particle pass. The range check on type
// guards the index into kIsPyrelleVarRandom.
void CStripRendererModule::cache() {
  CParticleSystemModule::cache();
  material = loadRendererMaterial(material, useMaterial, materialName, texture);
  animatedTexture = findAnimatedTexture(this);
  const int32_t type = widthVariation->type;
  if (type >= 0 && type < ePyrelleVariableType_Count && kIsPyrelleVarRandom[type]) {
    attribMask |= bit(eParticleAttribBirthValue);
    passFlags |= kParticlePassNew;
  }
}

// Stores one width variation sample, taken at the instance's age, in the new particle's birth
// value; calculateBoundingBox reads it back instead of sampling again.
void CStripRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float, uint8_t* record) {
  if (system()->hasAttrib(eParticleAttribBirthValue))
    attribVector(record, eParticleAttribBirthValue)->x = widthVariation->get(instance->age, instance);
}

// Catmull-Rom interpolation between p1 and p2 with p0 and p3 as neighbours; t = 0 reduces to p1
// and t = 1 to p2, so consecutive stretches join without gaps.
CVector CStripRendererModule::getSplinePoint(const CVector& p0, const CVector& p1, const CVector& p2,
                                             const CVector& p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
         0.5f;
}

// Needs at least two particles, which render checks, since it reads particles 0, 1, n-2 and n-1.
// The fractions give how much of the first and last particle spacing the ribbon covers, and
// drawRibbon uses them to spread the texture.
void CStripRendererModule::getStripEndPositions(SParticleSystemInstance* block, CVector& tail, float& tailFraction,
                                                CVector& head, float& headFraction) {
  const CParticleSystem* sys = system();
  const int n = block->count;
  const size_t size = size_t(sys->recordSize);
  auto rec = [&](int i) { return block->records() + size_t(i) * size; };
  auto pos = [&](int i) { return *attribVector(rec(i), eParticleAttribPosition); };
  tail = pos(0);
  tailFraction = 1.0f;
  head = pos(n - 1);
  headFraction = 1.0f;
  // Without ages and lifetimes the ends stay on the particles.
  if (!sys->hasAttrib(eParticleAttribAge) || !sys->hasAttrib(eParticleAttribLifetime)) return;
  auto age = [&](int i) { return *attribFloat(rec(i), eParticleAttribAge); };
  auto life = [&](int i) { return *attribFloat(rec(i), eParticleAttribLifetime); };

  // d is how much longer particle 1 has to live than particle 0, its spacing in time; x is how far
  // particle 0's remaining life has fallen below that spacing. Example: remaining lives 0.1 and
  // 0.4 give d = 0.3 and x = 0.2, so t is about 0.67 and the tail sits two thirds of the way
  // toward particle 1 with tailFraction about 0.33.
  const float d = (life(1) - age(1)) - (life(0) - age(0));
  const float x = age(0) - life(0) + d;
  if (x > 0.0f) {
    // Past its life (x > 0 with no spacing left) particle 0 has gone: the
    // ribbon starts at particle 1.
    const float t = d > 0.0f ? x / d : 1.0f;
    if (t < 1.0f) {
      tail = pos(0) + (pos(1) - pos(0)) * t;
      tailFraction = 1.0f - t;
    } else {
      tail = pos(1);
      tailFraction = 0.0f;
    }
  }
  // spacing is the time between the last two births. Example: spacing 0.2 and newest age 0.05 give
  // headFraction 0.25; without extendHead the head sits a quarter of the way from particle n-2 to
  // n-1, with it a quarter of that gap beyond particle n-1. A newest particle as old as the
  // spacing leaves the head on it.
  const float a = age(n - 1);
  const float spacing = age(n - 2) - a;
  if (spacing <= a || spacing <= 0.0f) return;
  headFraction = a / spacing;
  if (extendHead) head = pos(n - 1) + (pos(n - 1) - pos(n - 2)) * headFraction;
  else head = pos(n - 2) + (pos(n - 1) - pos(n - 2)) * headFraction;
}

// Draws only in the first pass unless allRenderModes is set with a loaded material. Fewer than two
// particles cannot form a ribbon. The texture path also needs textureToDraw to give a slot of at
// least 1.
void CStripRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
  CParticleSystem* sys = system();
  if (!info || !sys) return;
  if (!isFirstPass(info->mode) && !(allRenderModes && useMaterial && material)) return;
  SParticleSystemInstance* block = sys->getBlock(instance);
  if (!block || block->count < 2) return;
  if (useMaterial) {
    if (material) stripRendererRenderCallback_material(info, instance);
  } else {
    textureStruct white;
    if (textureToDraw(texture, white).slot >= 1) stripRendererRenderCallback_texture(info, instance);
  }
}

// Texture path: sets texture and blend states, then draws with the plain quad builder, which
// carries no normals.
void CStripRendererModule::stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info,
                                                               CEffectInstance* instance) {
  if (!isFirstPass(info->mode)) return;
  SSavedRenderStates saved;
  textureStruct white;
  selectTextureStates(info, textureToDraw(texture, white), 0x40, blendMode);
  drawRibbon(info, instance, false);
}

// Material path: cull mode and poly type are set in every pass, but the blend mode only in the
// first; any non-zero blend mode turns fog off. Draws with the bump builder.
void CStripRendererModule::stripRendererRenderCallback_material(SDisplayListCallbackInfo* info,
                                                                CEffectInstance* instance) {
  SSavedRenderStates saved;
  material->select();
  CMini3D::setCullMode(2);
  setPolyType(0x40);
  if (isFirstPass(info->mode)) CMini3D::setDestBlend(blendMode);
  if (blendMode != 0) setFogEnable(0);
  drawRibbon(info, instance, true);
}

namespace {

// Each builder type has its own specialisation. Corners run a+w, a-w, z-w, z+w, so u goes from 0
// to 1 across the ribbon while v runs along it.
template <class Builder>
void emitQuad(Builder& b, const SStripPoint& a, const SStripPoint& z, uint32_t colorA, uint32_t colorB,
              const CMatrix& m, bool withFrame);

// Plain quads ignore the matrix and the flag.
template <>
void emitQuad(CQuadBuilder3& b, const SStripPoint& a, const SStripPoint& z, uint32_t colorA, uint32_t colorB,
              const CMatrix&, bool) {
  b.start();
  b.position(0, a.p + a.w);
  b.uv(0, 0.0f, a.v);
  b.color(0, colorA);
  b.position(1, a.p - a.w);
  b.uv(1, 1.0f, a.v);
  b.color(1, colorA);
  b.position(2, z.p - z.w);
  b.uv(2, 1.0f, z.v);
  b.color(2, colorB);
  b.position(3, z.p + z.w);
  b.uv(3, 0.0f, z.v);
  b.color(3, colorB);
  b.end();
}

template <>
void emitQuad(CBumpQuadBuilder3& b, const SStripPoint& a, const SStripPoint& z, uint32_t colorA, uint32_t colorB,
              const CMatrix& m, bool) {
  // The same normal and tangent axes, taken from the end particle's body axes, go on all four
  // corners.
  const CVector normal = -m.getBodyZAxisInInertialSpace(), du = m.getBodyXAxisInInertialSpace(),
                dv = -m.getBodyYAxisInInertialSpace();
  const CVector corners[4] = {a.p + a.w, a.p - a.w, z.p - z.w, z.p + z.w};
  const float us[4] = {0.0f, 1.0f, 1.0f, 0.0f}, vs[4] = {a.v, a.v, z.v, z.v};
  const uint32_t colors[4] = {colorA, colorA, colorB, colorB};
  b.start();
  for (int k = 0; k < 4; ++k) {
    b.position(k, corners[k]);
    b.normal(k, normal);
    b.du(k, du);
    b.dv(k, dv);
    b.u1v1(k, us[k], vs[k]);
    b.color(k, colors[k]);
  }
  b.end();
}

// Each pair of consecutive points becomes segments quads. Inner cut points lie on the spline,
// while width and v are interpolated linearly. With segments = 4, t = 0.25, 0.5 and 0.75 go
// through the spline and k = 4 copies the end point exactly, so the next stretch starts where this
// one stops.
template <class Builder>
void drawStretches(Builder& builder, const std::vector<SStripPoint>& pts, int segments, bool lerpColors) {
  const int m = int(pts.size());
  for (int i = 1; i < m; ++i) {
    const SStripPoint& from = pts[size_t(i - 1)];
    const SStripPoint& to = pts[size_t(i)];
    // At the ends there is no neighbour, so one is mirrored: p0 = 2*from - to makes the curve
    // leave from along the straight line.
    const CVector p0 = i >= 2 ? pts[size_t(i - 2)].p : from.p * 2.0f - to.p;
    const CVector p3 = i + 1 < m ? pts[size_t(i + 1)].p : to.p * 2.0f - from.p;
    const ARGBFloat c0(from.color), dc = ARGBFloat(to.color) - c0;
    SStripPoint a = from;
    uint32_t colorA = from.color;
    for (int k = 1; k <= segments; ++k) {
      const float t = float(k) / float(segments);
      SStripPoint b = to;
      uint32_t colorB = to.color;
      if (k < segments) {
        b.p = CStripRendererModule::getSplinePoint(p0, from.p, to.p, p3, t);
        b.w = from.w + (to.w - from.w) * t;
        b.v = from.v + (to.v - from.v) * t;
        if (lerpColors) {
          ARGBFloat c = c0;
          c += dc.scale(t);
          colorB = c.toARGB();
        }
      }
      // Without lerpColors every sub-quad repeats the stretch's two end colors instead of a share
      // of the gradient.
      emitQuad(builder, a, b, lerpColors ? colorA : from.color, lerpColors ? colorB : to.color, to.m, true);
      a = b;
      colorA = colorB;
    }
  }
  // Called once, after every stretch has been emitted.
  builder.allDone();
}

}  // namespace

// Builds one world-space point per particle, the tail and head replacing the first and last, then
// hands the list to drawStretches with the builder that fits the path.
void CStripRendererModule::drawRibbon(SDisplayListCallbackInfo*, CEffectInstance* instance, bool withMaterial) {
  CParticleSystem* sys = system();
  SParticleSystemInstance* block = sys->getBlock(instance);
  const int n = block->count;
  const size_t size = size_t(sys->recordSize);
  auto rec = [&](int i) { return block->records() + size_t(i) * size; };
  const CXForm& toWorld = localToParent(instance->getFrameInstance(sys));

  CVector tail, head;
  float tailFraction = 1.0f, headFraction = 1.0f;
  getStripEndPositions(block, tail, tailFraction, head, headFraction);
  // total is the ribbon length in particle spacings. Example without extendHead: n = 5,
  // tailFraction 0.5 and headFraction 0.25 give 2 + 0.75 = 2.75. With extendHead the head lies
  // past particle n-1, so one more spacing counts.
  const float total = float(extendHead ? n - 2 : n - 3) + tailFraction + headFraction;
  const float offset = textureOffset->get(instance->age, instance);
  const bool hasColor = sys->hasAttrib(eParticleAttribColor);
  const CVector camera(CMini3D::vx, CMini3D::vy, CMini3D::vz);
  CMatrix view;
  CMini3D::getViewOrientation(view);
  const CVector viewAxis = view.getBodyZAxisInInertialSpace();

  std::vector<SStripPoint> pts;
  pts.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    uint8_t* r = rec(i);
    SStripPoint pt;
    const CVector local = i == 0 ? tail : i == n - 1 ? head : *attribVector(r, eParticleAttribPosition);
    pt.p = toWorld.transform(local);
    // A point at the same world position as the previous one is dropped: its direction would be
    // zero and the cross product below could not give a width.
    if (i > 0 && pt.p.x == pts.back().p.x && pt.p.y == pts.back().p.y && pt.p.z == pts.back().p.z) continue;
    if (i == 0) pt.v = offset;
    else if (i == n - 1) pt.v = offset + textureLength;
    else pt.v = total != 0.0f ? offset + textureLength * (tailFraction + float(i) - 1.0f) / total : offset;
    pt.color = hasColor ? *attribColor(r, eParticleAttribColor)
               : sys->hasAttrib(eParticleAttribInitialColor) ? *attribColor(r, eParticleAttribInitialColor)
                                                              : 0xFFFFFFFFu;
    pt.width = sys->hasAttrib(eParticleAttribSize) ? attribVector(r, eParticleAttribSize)->x
                                                    : attribVector(r, eParticleAttribInitialSize)->x;
    pt.m = getParticleToWorld(this, instance, r);
    // Mode 0 sets the width along the particle's body X axis; mode 1 crosses the ribbon direction
    // with the view Z axis, and other modes with the line from the camera to the stretch midpoint.
    if (widthMode == 0) {
      pt.w = pt.m.xformB2I(CVector(pt.width, 0.0f, 0.0f));
    } else if (!pts.empty()) {
      const CVector prev = pts.back().p;
      const CVector across = widthMode == 1 ? viewAxis : (prev + pt.p) * 0.5f - camera;
      CVector w = crossProduct(pt.p - prev, across);
      w.normalize();
      pt.w = w * pt.width;
    } else {
      pt.w = CVector(0, 0, 0);
    }
    pts.push_back(pt);
  }
  // The first point has no predecessor for the cross product, so in those modes it takes the
  // second point's width vector.
  if (widthMode != 0 && pts.size() >= 2) pts[0].w = pts[1].w;
  // Dropped duplicates can leave fewer than two points, and then nothing is drawn.
  if (pts.size() < 2) return;

  // A zero or negative segmentsPerParticle still draws one quad per stretch.
  const int segments = std::clamp(segmentsPerParticle, 1, kMaxSegmentsPerParticle);
  const bool lerpColors = hasColor && segments > 1;
  if (withMaterial) {
    CBumpQuadBuilder3 builder(n);
    drawStretches(builder, pts, segments, lerpColors);
  } else {
    CQuadBuilder3 builder(n);
    drawStretches(builder, pts, segments, lerpColors);
  }
}

// Pads each particle position by its absolute width. With a width variation set, the pad becomes
// |sx|*(1 + |v|): sx = 2 and v = -0.5 give 3. The stored birth value is used when it exists,
// otherwise the variable is sampled at the particle's age fraction.
void CStripRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
  box.setEmpty();
  const CParticleSystem* sys = system();
  SParticleSystemInstance* block = sys ? sys->getBlock(instance) : nullptr;
  if (!block || block->count <= 0) return;
  const CXForm& toWorld = localToParent(instance->getFrameInstance(sys));
  const bool varied = widthVariation != &kPyrelleConstantZeroFloat;
  const bool aged = sys->hasAttrib(eParticleAttribAge) && sys->hasAttrib(eParticleAttribLifetime);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* r = block->records() + size_t(i) * size_t(sys->recordSize);
    const float sx = sys->hasAttrib(eParticleAttribSize) ? attribVector(r, eParticleAttribSize)->x
                                                          : attribVector(r, eParticleAttribInitialSize)->x;
    float radius = std::fabs(sx);
    if (varied) {
      const float v = sys->hasAttrib(eParticleAttribBirthValue) ? attribVector(r, eParticleAttribBirthValue)->x
                                                                 : widthVariation->get(aged ? getAgeT(r) : 0.0f, instance);
      radius = std::fabs(sx * (1.0f + std::fabs(v)));
    }
    box.add(toWorld.transform(*attribVector(r, eParticleAttribPosition)), radius);
  }
  settleBox(box);
}

// Takes the same inputs that render checks for its pass gating.
uint32_t CStripRendererModule::getDisplayListFlags() const {
  return rendererListFlags(useMaterial, material, allRenderModes);
}
