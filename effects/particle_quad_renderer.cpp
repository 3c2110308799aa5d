// The quad renderer: one quad per particle through the quad builders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "render/quadlist.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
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

constexpr uint32_t bit(int attrib) { return 1u << attrib; }

CVector cameraPosition() { return CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz); }

void setColumn(CMatrix& m, int c, const CVector& v) {
  m.m[0][c] = v.x;
  m.m[1][c] = v.y;
  m.m[2][c] = v.z;
}

// A chance at or below 0 never flips, at or above 100 always; between, the
// particle's own bit decides (set at birth).
bool flipped(float chance, bool hasFlags, int32_t flags, int32_t bitValue) {
  if (chance >= 100.0f) return true;
  if (!(chance > 0.0f)) return false;
  return hasFlags && (flags & bitValue);
}
bool drawAtBirth(float chance) {
  if (chance >= 100.0f) return true;
  if (!(chance > 0.0f)) return false;
  return chance > 100.0f * randomUnit();
}
bool strictlyBetween(float chance) { return chance > 0.0f && chance < 100.0f; }

bool isRandomVariable(const CPyrelleVariable* v) {
  return v && v->type >= 0 && v->type < ePyrelleVariableType_Count && kIsPyrelleVarRandom[v->type];
}

// One particle's quad, ready for a builder.
struct SParticleQuad {
  CMatrix m;             // body axes in world space (columns)
  CVector p;             // world centre after the pivot
  CVector corner[4];
  float u[4], v[4];
  uint32_t color;
};

}  // namespace

int getLodAlpha(float scale, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  const float scaled = 255.0f * scale;
  const int i = std::clamp(truncToInt(scaled), 0, 255);
  const int a = CPyrelle::lodAlpha[i][alpha];
  if (i >= 255) return a;
  const int b = CPyrelle::lodAlpha[i + 1][alpha];
  if (a == b) return a;
  return truncToInt(0.5 + double(a) + double(scaled - float(i)) * double(b - a));
}

// ---- set-up ------------------------------------------------------------------------

CQuadRendererModule::CQuadRendererModule() : pivot(&kPyrelleConstantZeroVector) {
  classFlags |= 0x30;
  sortKey = 1;
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribInitialSize) | bit(eParticleAttribAge) |
               bit(eParticleAttribLifetime);
  CMini3D::getWhiteTexture(&texture);
  materialName = "stock\\white_diffuse";
  input1[0].componentCount = 3;
  input2[0].componentCount = 3;
}

// Releases the cache reference taken by cache() through loadRendererMaterial.
CQuadRendererModule::~CQuadRendererModule() {
  CMaterialCache::removeReference(material);
  material = nullptr;
}

// Fields must be read in exactly this order, after the base module's own data. An empty texture
// name keeps the white texture set by the constructor. The pivot falls back to the zero-vector
// constant.
void CQuadRendererModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readS32(in, billboardAxis);
  pyl::readS32(in, billboardStyle);
  pyl::readS32(in, blendMode);
  pyl::readS32(in, sortMode);
  pyl::readFlag(in, polyFlag80);
  pyl::readFlag(in, polyFlag40);
  DynamicString textureName;
  textureName.readBinary(in, -4);
  if (static_cast<const char*>(textureName)[0]) texture.setName(textureName);
  pyl::readFlag(in, useMaterial);
  materialName.readBinary(in, -4);
  pyl::readFlag(in, roundNormals);
  pyl::readFloat(in, roundness);
  pyl::readFlag(in, input1AsScalars);
  for (SPYLGeneralParam& p : input1) p.loadBinary(owner, in);
  pyl::readFlag(in, input2AsScalars);
  for (SPYLGeneralParam& p : input2) p.loadBinary(owner, in);
  pyl::readFloat(in, flipUChance);
  pyl::readFloat(in, flipVChance);
  pivot = static_cast<CVectorBase*>(readVariable(in, 1, &kPyrelleConstantZeroVector));
  pyl::readS32(in, allRenderModes);
  pyl::readFlag(in, displayListOptionA);
  pyl::readFlag(in, displayListOptionB);
  pyl::readFloat(in, nearFadeDistance);
  pyl::readFloat(in, nearCutDistance);
  pyl::readS32(in, maxDistanceFadeAlpha);
  pyl::readFlag(in, doubleSided);
  pyl::readFlag(in, facePosZ);
}

// The material of a renderer: released, then loaded by a plain name (a name
// with a '.' is a file name, not a material) and cached.
namespace pylparticle {

// The held material is always released first, so the caller must store the return value in place
// of its old pointer, as cache() does. Returns null when materials are off, or when the name is
// missing, empty or contains a '.'. Without a material, the renderer's own texture is cached
// unless it is the white one or has no name.
CMaterial* loadRendererMaterial(CMaterial* held, bool useMaterial, const DynamicString& name,
                                   textureStruct& texture) {
  CMaterialCache::removeReference(held);
  if (useMaterial) {
    const char* n = name;
    if (!n || !n[0] || std::strchr(n, '.')) return nullptr;
    String error;
    CMaterial* m = CMaterialCache::loadByName(n, 0, error);
    if (m) m->cacheUngracefully();
    return m;
  }
  textureStruct white;
  // The white texture is the render API's own, cached with the 2D textures
  // (its slot is looked up when drawing).
  if (&textureToDraw(texture, white) == &texture && texture.name[0]) CMini3D::cacheTextureUngracefully(&texture);
  return nullptr;
}

// Refills white on every call and returns it when the names match, so the stock texture is drawn
// from the render API's own entry. The result refers to one of the two arguments, so the caller's
// white must outlive its use.
textureStruct& textureToDraw(textureStruct& own, textureStruct& white) {
  CMini3D::getWhiteTexture(&white);
  return std::strcmp(own.name, white.name) == 0 ? white : own;
}

// Searches the parent's children, in order, for the first module of the animated-texture type.
// Returns null if there is no parent or no such child.
CAnimatedTextureModule* findAnimatedTexture(const CPyrelleModule* m) {
  const CPyrelleModule* p = m->parent;
  if (!p) return nullptr;
  for (int i = 0; i < p->childCount; ++i)
    if (p->children[i]->getType() == ePyrelleModule_AnimatedTexture)
      return static_cast<CAnimatedTextureModule*>(p->children[i]);
  return nullptr;
}

// Boxes past 1,000,000 feet wide or with nothing in them become the origin.
void settleBox(CBoundingBox3D& box) {
  // Only the X width is checked against the limit. Inverted extents on any axis also reset the
  // box.
  if (box.max.x < box.min.x || box.max.y < box.min.y || box.max.z < box.min.z || box.max.x - box.min.x > 1000000.0f) {
    box.min = CVector(0, 0, 0);
    box.max = CVector(0, 0, 0);
  }
}

// Material states are reset to defaults before the texture and blend are set. Fog is disabled for
// every non-zero blend mode.
void selectTextureStates(SDisplayListCallbackInfo* info, textureStruct& texture, int32_t polyFlags,
                         int32_t blendMode) {
  CMini3D::setDefaultMaterialStates();
  CMini3D::texture(&texture, eTextureStage0);
  setMultiTextureBlend(info);
  CMini3D::setCullMode(2);
  setPolyType(polyFlags);
  CMini3D::setDestBlend(blendMode);
  if (blendMode != 0) setFogEnable(0);
}

// With materials on but no material loaded, the result is 2 without the 0x40 bit, whatever
// allRenderModes is. For example, with no material and allRenderModes false, the result is 2 |
// 0x40 = 0x42.
uint32_t rendererListFlags(bool useMaterial, const CMaterial* material, bool allRenderModes) {
  uint32_t flags = 2;
  if (useMaterial) {
    if (!material) return 2;
    flags = effectiveAlphaMode(material) < 2 ? 1 : 2;
  }
  if (!allRenderModes) flags |= 0x40;
  return flags;
}

}  // namespace pylparticle

// The per-particle flip and birth-value attributes are added only when a chance lies strictly
// between 0 and 100, or when the pivot is random. Each also asks for the new-particle pass, in
// which processNew fills them. Round normals depend only on roundness and facePosZ, so they are
// computed once here.
void CQuadRendererModule::cache() {
  CParticleSystemModule::cache();
  material = loadRendererMaterial(material, useMaterial, materialName, texture);
  animatedTexture = findAnimatedTexture(this);
  if (strictlyBetween(flipUChance) || strictlyBetween(flipVChance)) {
    attribMask |= bit(eParticleAttribFlipFlags);
    passFlags |= kParticlePassNew;
  }
  if (isRandomVariable(pivot)) {
    attribMask |= bit(eParticleAttribBirthValue);
    passFlags |= kParticlePassNew;
  }
  if (roundNormals) calculateRoundNormals();
}

// Each corner gets the flat frame turned by roundness about one of the two diagonal axes. Corners
// 0 and 2 share r1, and corners 1 and 3 share r2. Corners 2 and 3 apply the transpose, which is
// the inverse rotation, so opposite corners tilt the opposite way. With roundness 0 all four equal
// the flat frame.
void CQuadRendererModule::calculateRoundNormals() {
  const CVector axisA(0.7071068f, 0.7071068f, 0.0f), axisB(0.7071068f, -0.7071068f, 0.0f);
  SCornerFrame flat;
  CXForm r1, r2;
  r1.identity();
  r2.identity();
  // Facing +Z flips the flat normal and du and swaps which diagonal gets the negative angle.
  if (facePosZ) {
    flat = {CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, -1, 0)};
    r1.setRotationFromQuat(quatRotAxis(-roundness, axisB));
    r2.setRotationFromQuat(quatRotAxis(roundness, axisA));
  } else {
    flat = {CVector(0, 0, -1), CVector(1, 0, 0), CVector(0, -1, 0)};
    r1.setRotationFromQuat(quatRotAxis(roundness, axisA));
    r2.setRotationFromQuat(quatRotAxis(-roundness, axisB));
  }
  // The block holds R transposed and turns row vectors: v * block = R v.
  auto turn = [](const CXForm& x, const CVector& v, bool transposed) {
    if (!transposed) return x.rotate(v);
    return CVector(x.m[0][0] * v.x + x.m[0][1] * v.y + x.m[0][2] * v.z,
                   x.m[1][0] * v.x + x.m[1][1] * v.y + x.m[1][2] * v.z,
                   x.m[2][0] * v.x + x.m[2][1] * v.y + x.m[2][2] * v.z);
  };
  const CXForm* rotations[4] = {&r1, &r2, &r1, &r2};
  for (int k = 0; k < 4; ++k) {
    // t selects the transposed (inverse) turn for corners 2 and 3.
    const bool t = k >= 2;
    cornerFrames[k] = {turn(*rotations[k], flat.normal, t), turn(*rotations[k], flat.du, t),
                       turn(*rotations[k], flat.dv, t)};
  }
}

// Bit 1 reports input1 and bit 2 reports input2. In vector mode only p[0] counts; in scalar mode
// only p[1] to p[3] do. Any non-zero result makes render() choose the material-inputs callback.
uint32_t CQuadRendererModule::getMaterialInputsUsed() const {
  auto used = [](bool asScalars, const SPYLGeneralParam (&p)[4]) {
    if (!asScalars) return p[0].kind != 0;
    return p[1].kind != 0 || p[2].kind != 0 || p[3].kind != 0;
  };
  return (used(input1AsScalars, input1) ? 1u : 0u) | (used(input2AsScalars, input2) ? 2u : 0u);
}

// The flip bits are drawn once at birth, bit 1 for U and bit 2 for V, matching what flipped()
// tests. The birth value stores the pivot evaluated at the instance's age, so a random pivot stays
// fixed for the particle's life.
void CQuadRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float, uint8_t* record) {
  const CParticleSystem* sys = system();
  if (sys->hasAttrib(eParticleAttribFlipFlags)) {
    int32_t flags = 0;
    if (drawAtBirth(flipUChance)) flags |= 1;
    if (drawAtBirth(flipVChance)) flags |= 2;
    *attribInt(record, eParticleAttribFlipFlags) = flags;
  }
  if (sys->hasAttrib(eParticleAttribBirthValue))
    *attribVector(record, eParticleAttribBirthValue) = pivot->get(instance->age, instance);
}

// ---- drawing -----------------------------------------------------------------------

namespace {

// What every quad of one draw shares: the layout's offsets (-1 absent), the
// system's placement, the camera, and the renderer frame's rotation when the
// frame kind does not depend on the particle.
struct SQuadContext {
  const CQuadRendererModule* q;
  CEffectInstance* instance;
  const CParticleSystem* sys;
  const CXForm* toWorld;
  CVector camera, screenZ;
  bool fixedFrame;
  CMatrix frameRotation;
  int oPos, oSize, oColor, oLod, oFrame, oFlip, oBirth, oOrient;
  bool aged;
};

// Built once per callback so the per-particle loop only reads offsets. Size falls back to initial
// size, and colour to initial colour. Velocity and face-camera frames vary per particle, so for
// those buildQuad asks getParticleToWorld per record.
SQuadContext makeQuadContext(const CQuadRendererModule& q, CEffectInstance* instance) {
  SQuadContext c;
  c.q = &q;
  c.instance = instance;
  c.sys = q.system();
  c.toWorld = &localToParent(instance->getFrameInstance(c.sys));
  c.camera = cameraPosition();
  c.screenZ = gPylScreenFrameInstance->localToParent.getRow(2);
  const int kind = q.referenceFrame ? q.referenceFrame->getFrameType() : 0;
  c.fixedFrame = kind != ePylFrameType_Velocity && kind != ePylFrameType_FaceCamera;
  if (c.fixedFrame) c.frameRotation = rotationColumns(localToParent(instance->getFrameInstance(&q)));
  const int* o = c.sys->attribOffsets;
  c.oPos = o[eParticleAttribPosition];
  c.oSize = o[eParticleAttribSize] >= 0 ? o[eParticleAttribSize] : o[eParticleAttribInitialSize];
  c.oColor = o[eParticleAttribColor] >= 0 ? o[eParticleAttribColor] : o[eParticleAttribInitialColor];
  c.oLod = o[eParticleAttribLodScale];
  c.oFrame = o[eParticleAttribTextureFrame];
  c.oFlip = o[eParticleAttribFlipFlags];
  c.oBirth = o[eParticleAttribBirthValue];
  c.oOrient = o[eParticleAttribOrientation];
  c.aged = o[eParticleAttribAge] >= 0 && o[eParticleAttribLifetime] >= 0;
  return c;
}

// memcpy reads packed record fields without alignment or aliasing assumptions.
template <class T>
T readAt(const uint8_t* record, int offset) {
  T v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// The particle's body axes with the billboard rule applied; w its world
// position before the pivot.
CMatrix billboarded(const SQuadContext& c, uint8_t* record, const CVector& w) {
  const CQuadRendererModule& q = *c.q;
  CMatrix m;
  if (!c.fixedFrame) m = getParticleToWorld(&q, c.instance, record);
  else if (c.oOrient >= 0) m = multiply(c.frameRotation, pylGenMatrix(readAt<CEulerAngles>(record, c.oOrient)));
  else m = c.frameRotation;
  // Only axis modes 1 and 2 billboard; any other value keeps the frame's axes.
  if (q.billboardAxis != 1 && q.billboardAxis != 2) return m;
  // Style 0 uses the screen's Z row, the same direction for every particle; other styles use the
  // camera-to-particle vector, so each particle turns on its own.
  const CVector r = q.billboardStyle == 0 ? c.screenZ : w - c.camera;
  // Mode 1 keeps body X and rebuilds Y perpendicular to X and r, then Z = X × Y. Mode 2 keeps body
  // Y and rebuilds X = r × Y.
  if (q.billboardAxis == 1) {
    const CVector x = m.getBodyXAxisInInertialSpace();
    CVector y = crossProduct(x, r);
    if (y.normalize() == 0.0f) return m;   // looking along the axis: no turn defined
    setColumn(m, 1, y);
    setColumn(m, 2, crossProduct(x, y));
  } else {
    const CVector y = m.getBodyYAxisInInertialSpace();
    CVector x = crossProduct(r, y);
    if (x.normalize() == 0.0f) return m;
    setColumn(m, 0, x);
    setColumn(m, 2, crossProduct(x, y));
  }
  return m;
}

// Current size is preferred, then initial size; without either the size is zero.
CVector sizeOf(const CParticleSystemModule& q, const CParticleSystem* sys, uint8_t* record) {
  if (sys->hasAttrib(eParticleAttribSize)) return *q.attribVector(record, eParticleAttribSize);
  if (sys->hasAttrib(eParticleAttribInitialSize)) return *q.attribVector(record, eParticleAttribInitialSize);
  return CVector(0, 0, 0);
}

// A stored birth value wins. Otherwise the pivot is evaluated at the age fraction from getAgeT, or
// at 0 when age or lifetime is absent.
CVector pivotOf(const CQuadRendererModule& q, const CParticleSystem* sys, CEffectInstance* instance,
                uint8_t* record) {
  if (sys->hasAttrib(eParticleAttribBirthValue)) return *q.attribVector(record, eParticleAttribBirthValue);
  const float t = sys->hasAttrib(eParticleAttribLifetime) && sys->hasAttrib(eParticleAttribAge) ? q.getAgeT(record)
                                                                                                 : 0.0f;
  return q.pivot->get(t, instance);
}

// False when the particle is not drawn (near cut or faded out).
bool buildQuad(const SQuadContext& c, uint8_t* record, int pass, bool blending, bool facePositiveZ,
               SParticleQuad& out) {
  const CQuadRendererModule& q = *c.q;
  // Without a size the quad collapses to its centre; without a colour it is opaque white.
  const CVector s = c.oSize >= 0 ? readAt<CVector>(record, c.oSize) : CVector(0, 0, 0);
  uint32_t color = c.oColor >= 0 ? readAt<uint32_t>(record, c.oColor) : 0xFFFFFFFFu;
  CVector p = c.toWorld->transform(readAt<CVector>(record, c.oPos));
  out.m = billboarded(c, record, p);
  // The pivot is scaled per axis by the size, turned into world space by the body axes and
  // subtracted. For example, pivot (1,0,0) with size (2,3,1) moves the centre 2 units back along
  // body X.
  if (q.pivot != &kPyrelleConstantZeroVector) {
    const CVector k = pivotOf(q, c.sys, c.instance, record);
    p -= out.m.xformB2I(CVector(k.x * s.x, k.y * s.y, k.z * s.z));
  }
  // For example, with fade 10 and cut 2, d = 6 gives ratio 0.5 and alpha is scaled by 0.5, while d
  // = 1 drops the particle. A NaN or non-positive ratio also drops it.
  if (q.nearFadeDistance > 0.0f) {
    const float d = (p - c.camera).length();
    if (d < q.nearFadeDistance) {
      const float ratio = (d - q.nearCutDistance) / (q.nearFadeDistance - q.nearCutDistance);
      if (d < q.nearCutDistance || !(ratio > 0.0f)) return false;
      if (ratio < 1.0f) color = blendAlpha(color, ratio);
    }
  }
  // Only scales below 1 change alpha: the table value is capped by maxDistanceFadeAlpha, clamped
  // to 0..255, and written into the top byte.
  if (c.oLod >= 0) {
    const float scale = readAt<float>(record, c.oLod);
    if (scale < 1.0f) {
      const int a = std::max(0, std::min(getLodAlpha(scale, int(color >> 24)), q.maxDistanceFadeAlpha));
      color = (color & 0x00FFFFFFu) | uint32_t(std::min(a, 255)) << 24;
    }
  }
  float ua = 0.0f, ub = 1.0f, va = 0.0f, vb = 1.0f;
  const CAnimatedTextureModule* anim = q.animatedTexture;
  // With no frames there is nothing to divide U by: the whole texture is used.
  if (anim && anim->frameCount > 0 && c.oFrame >= 0) {
    const float frame = readAt<float>(record, c.oFrame);
    const int n = anim->frameCount;
    int k = truncToInt(frame);
    // Pass 1 draws frame k with weight 1−f, and pass 2 draws the next frame, wrapping to 0, with
    // weight f. For example, frame 2.25 with n = 4 gives pass 1 U 0.5..0.75 at 0.75 weight and
    // pass 2 U 0.75..1 at 0.25 weight; frame 3.6 wraps pass 2 to frame 0.
    if (blending) {
      const float f = frame - float(k);
      if (pass == 1) {
        color = blendAlpha(color, 1.0f - f);
      } else {
        k = k + 1 >= n ? 0 : k + 1;
        color = blendAlpha(color, f);
      }
    }
    // Frame k occupies the k-th of n equal U ranges; V always spans the whole texture.
    ua = float(k) / float(n);
    ub = float(k + 1) / float(n);
  }
  const bool hasFlags = c.oFlip >= 0;
  const int32_t flags = hasFlags ? readAt<int32_t>(record, c.oFlip) : 0;
  // Swapping the ends mirrors the texture along that direction.
  if (flipped(q.flipUChance, hasFlags, flags, 1)) std::swap(ua, ub);
  if (flipped(q.flipVChance, hasFlags, flags, 2)) std::swap(va, vb);

  // Corners lie at p ± x ± y, so the quad is 2·s.x wide and 2·s.y tall. The two orders mirror the
  // quad across body Y while keeping the same UV per corner index.
  const CVector x = out.m.getBodyXAxisInInertialSpace() * s.x;
  const CVector y = out.m.getBodyYAxisInInertialSpace() * s.y;
  if (facePositiveZ) {
    out.corner[0] = p + x + y;
    out.corner[1] = p + x - y;
    out.corner[2] = p - x - y;
    out.corner[3] = p - x + y;
  } else {
    out.corner[0] = p - x + y;
    out.corner[1] = p - x - y;
    out.corner[2] = p + x - y;
    out.corner[3] = p + x + y;
  }
  // Corner 0 gets (ua,va), 1 gets (ua,vb), 2 gets (ub,vb) and 3 gets (ub,va).
  const float us[4] = {ua, ua, ub, ub}, vs[4] = {va, vb, vb, va};
  std::memcpy(out.u, us, sizeof us);
  std::memcpy(out.v, vs, sizeof vs);
  out.p = p;
  out.color = color;
  return true;
}

// Turns the two loaded flags into the bits passed to setPolyType.
int32_t quadPolyFlags(const CQuadRendererModule& q) { return (q.polyFlag80 ? 0x80 : 0) | (q.polyFlag40 ? 0x40 : 0); }

// The tangent frame of corner k in world space.
CQuadRendererModule::SCornerFrame cornerFrame(const CQuadRendererModule& q, const SParticleQuad& quad, int k,
                                              bool backFacing) {
  const CMatrix& m = quad.m;
  // Flat quads use the body axes directly; the back face negates the normal and du.
  if (!q.roundNormals) {
    const CVector x = m.getBodyXAxisInInertialSpace(), y = m.getBodyYAxisInInertialSpace(),
                  z = m.getBodyZAxisInInertialSpace();
    if (backFacing) return {z, -x, -y};
    return {-z, x, -y};
  }
  // Round normals take the corner's precomputed body-space frame into world space.
  if (!backFacing) {
    const auto& f = q.cornerFrames[k];
    return {m.xformB2I(f.normal), m.xformB2I(f.du), m.xformB2I(f.dv)};
  }
  // The back side uses the mirrored corner 3−k, turned 180° about Y, so the tilts follow the
  // reversed face.
  const auto& f = q.cornerFrames[3 - k];
  return {m.xformB2I(rot180AboutY(f.normal)), m.xformB2I(rot180AboutY(f.du)), m.xformB2I(rot180AboutY(f.dv))};
}

// Single-sided quads never count as back-facing. Otherwise the camera direction from the centre is
// dotted with the facing normal, and a negative result means the camera sees the back.
bool isBackFacing(const CQuadRendererModule& q, const SParticleQuad& quad, bool facePositiveZ) {
  if (!q.doubleSided) return false;
  const CVector z = quad.m.getBodyZAxisInInertialSpace();
  return (cameraPosition() - quad.p) * (facePositiveZ ? z : -z) < 0.0f;
}

}  // namespace

// States are set once, then each particle that buildQuad keeps becomes one builder quad. Records
// are found at base + i × recordSize, and the builder is sized for every particle, including
// skipped ones.
void CQuadRendererModule::quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info,
                                                             CEffectInstance* instance, int pass, bool blending,
                                                             bool facePositiveZ) {
  SSavedRenderStates saved;
  textureStruct white;
  selectTextureStates(info, textureToDraw(texture, white), quadPolyFlags(*this), blendMode);
  SParticleSystemInstance* block = system()->getBlock(instance);
  CQuadBuilder3 builder(block->count);
  SParticleQuad quad;
  const SQuadContext context = makeQuadContext(*this, instance);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(context.sys->recordSize);
    if (!buildQuad(context, record, pass, blending, facePositiveZ, quad)) continue;
    builder.start();
    for (int k = 0; k < 4; ++k) {
      builder.position(k, quad.corner[k]);
      builder.color(k, quad.color);
      builder.uv(k, quad.u[k], quad.v[k]);
    }
    builder.end();
  }
  builder.allDone();
}

// Adds a world-space normal and tangents per corner. The destination blend is set only in the
// first-pass mode.
void CQuadRendererModule::quadRendererRenderCallback_material(SDisplayListCallbackInfo* info,
                                                              CEffectInstance* instance, int pass, bool blending,
                                                              bool facePositiveZ) {
  SSavedRenderStates saved;
  material->select();
  if (facePositiveZ && !allRenderModes) setMultiTextureBlend(info);
  CMini3D::setCullMode(2);
  setPolyType(quadPolyFlags(*this));
  if (isFirstPass(info->mode)) CMini3D::setDestBlend(blendMode);
  if (blendMode != 0) setFogEnable(0);
  SParticleSystemInstance* block = system()->getBlock(instance);
  CBumpQuadBuilder3 builder(block->count);
  SParticleQuad quad;
  const SQuadContext context = makeQuadContext(*this, instance);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(context.sys->recordSize);
    if (!buildQuad(context, record, pass, blending, facePositiveZ, quad)) continue;
    const bool back = isBackFacing(*this, quad, facePositiveZ);
    builder.start();
    for (int k = 0; k < 4; ++k) {
      const SCornerFrame f = cornerFrame(*this, quad, k, back);
      builder.position(k, quad.corner[k]);
      builder.normal(k, f.normal);
      builder.du(k, f.du);
      builder.dv(k, f.dv);
      builder.u1v1(k, quad.u[k], quad.v[k]);
      builder.color(k, quad.color);
    }
    builder.end();
  }
  builder.allDone();
}

// Each particle's two input vectors are evaluated once and packed into extra channels, identical
// on all four corners: abc.x and abc.y go in UV set 1, abc.z and def.x in set 2, and def.y and
// def.z in the lightmap UVs.
void CQuadRendererModule::quadRendererRenderCallback_material_inputs(SDisplayListCallbackInfo* info,
                                                                     CEffectInstance* instance, int pass,
                                                                     bool blending, bool facePositiveZ) {
  SSavedRenderStates saved;
  material->select();
  if (facePositiveZ && !allRenderModes) setMultiTextureBlend(info);
  CMini3D::setCullMode(2);
  setPolyType(quadPolyFlags(*this));
  if (isFirstPass(info->mode)) CMini3D::setDestBlend(blendMode);
  if (blendMode != 0) setFogEnable(0);
  SParticleSystemInstance* block = system()->getBlock(instance);
  CGenericQuadBuilder3 builder(kSParticleVertexDesc);
  SParticleQuad quad;
  const SQuadContext context = makeQuadContext(*this, instance);
  auto input = [&](bool asScalars, const SPYLGeneralParam (&p)[4], uint8_t* record) {
    if (!asScalars) return p[0].getVector(instance, this, record);
    return CVector(p[1].getScalar(instance, this, record), p[2].getScalar(instance, this, record),
                   p[3].getScalar(instance, this, record));
  };
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(context.sys->recordSize);
    if (!buildQuad(context, record, pass, blending, facePositiveZ, quad)) continue;
    const bool back = isBackFacing(*this, quad, facePositiveZ);
    const CVector abc = input(input1AsScalars, input1, record);
    const CVector def = input(input2AsScalars, input2, record);
    builder.start();
    for (int k = 0; k < 4; ++k) {
      const SCornerFrame f = cornerFrame(*this, quad, k, back);
      builder.position(k, quad.corner[k]);
      builder.normal(k, f.normal);
      builder.du(k, 0, f.du);
      builder.dv(k, 0, f.dv);
      builder.uv(k, 0, quad.u[k], quad.v[k]);
      builder.uv(k, 1, abc.x, abc.y);
      builder.uv(k, 2, abc.z, def.x);
      builder.uvlm(k, def.y, def.z);
      builder.color(k, quad.color);
    }
    builder.end();
  }
  builder.allDone();
}

// Keys come from CMini3D::rotateZ of each stored position. Mode 1 sorts descending, and every
// other mode ascending; std::sort may reorder equal keys. Records are copied through a scratch
// buffer and then written back in place.
void CQuadRendererModule::sortParticleList(SParticleSystemInstance* block) {
  const CParticleSystem* sys = system();
  if (!block || block->count < 2 || !sys->hasAttrib(eParticleAttribPosition)) return;
  const int n = block->count;
  const size_t size = size_t(sys->recordSize);
  std::vector<std::pair<float, int>> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const CVector& p = *attribVector(block->records() + size_t(i) * size, eParticleAttribPosition);
    const float xyz[3] = {p.x, p.y, p.z};
    order[size_t(i)] = {CMini3D::rotateZ(xyz), i};
  }
  if (sortMode == 1)
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  else
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> sorted(static_cast<size_t>(n) * size);
  for (int i = 0; i < n; ++i)
    std::memcpy(sorted.data() + size_t(i) * size, block->records() + size_t(order[size_t(i)].second) * size, size);
  std::memcpy(block->records(), sorted.data(), sorted.size());
}

// Passes other than the first are drawn only by a loaded material with allRenderModes set. Sorting
// happens only in the first pass and never for additive blending.
void CQuadRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
  CParticleSystem* sys = system();
  if (!info || !sys) return;
  const int mode = info->mode;
  if (!isFirstPass(mode) && !(allRenderModes && useMaterial && material)) return;
  SParticleSystemInstance* block = sys->getBlock(instance);
  if (!block || block->count <= 0) return;
  if (sortMode != 0 && isFirstPass(mode) && !isAdditiveBlend(blendMode)) sortParticleList(block);
  // Frame blending needs an animated texture with blending on, a texture-frame attribute and
  // additive blending; it then draws two passes with complementary weights.
  const bool blending = animatedTexture && animatedTexture->frameBlending &&
                        sys->hasAttrib(eParticleAttribTextureFrame) && isAdditiveBlend(blendMode);
  using Callback = void (CQuadRendererModule::*)(SDisplayListCallbackInfo*, CEffectInstance*, int, bool, bool);
  Callback callback = nullptr;
  if (useMaterial) {
    if (material)
      callback = getMaterialInputsUsed() ? &CQuadRendererModule::quadRendererRenderCallback_material_inputs
                                         : &CQuadRendererModule::quadRendererRenderCallback_material;
  } else {
    textureStruct white;
    // A texture whose slot is below 1 gets no callback, so nothing is drawn.
    if (textureToDraw(texture, white).slot >= 1) callback = &CQuadRendererModule::quadRendererRenderCallback_texture;
  }
  if (!callback) return;
  (this->*callback)(info, instance, 1, blending, facePosZ);
  if (blending) (this->*callback)(info, instance, 2, blending, facePosZ);
}

// Each particle adds its world centre with a margin of |s.x| + |s.y|, plus the scaled pivot
// offset. For example, size (2,3,z) with no pivot gives r = 5, more than the half-diagonal √13 ≈
// 3.6.
void CQuadRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
  box.setEmpty();
  const CParticleSystem* sys = system();
  SParticleSystemInstance* block = sys ? sys->getBlock(instance) : nullptr;
  if (!block || block->count <= 0) return;
  const SPylFrameInstance* sysFrame = instance->getFrameInstance(sys);
  const bool sized = sys->hasAttrib(eParticleAttribSize) || sys->hasAttrib(eParticleAttribInitialSize);
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    const CVector w = localToParent(sysFrame).transform(*attribVector(record, eParticleAttribPosition));
    float r = 0.0f;
    if (sized) {
      const CVector s = sizeOf(*this, sys, record);
      r = std::fabs(s.x) + std::fabs(s.y);
      if (pivot != &kPyrelleConstantZeroVector) {
        const CVector q = pivotOf(*this, sys, instance, record);
        r += std::fabs(q.x * s.x) + std::fabs(q.y * s.y) + std::fabs(q.z * s.z);
      }
    }
    box.add(w, r);
  }
  settleBox(box);
}

// The flags depend on the material state left by cache().
uint32_t CQuadRendererModule::getDisplayListFlags() const {
  return rendererListFlags(useMaterial, material, allRenderModes);
}
