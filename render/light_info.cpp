// Light descriptions: defaults, derived sizes and matrices, visibility and
// strength tests, render state, shared texture slots.

#include "render/light_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "render/mini3d.h"
#include "render/texture.h"

// Shared texture slots for named falloff and gobo textures. A slot whose name is empty is free.
// findTexture fills slots in order, and only resetTextureList empties them, so no used slot ever
// follows an empty one.
textureStruct CBasicLightInfo::textureList[kTextureSlots];
textureStruct CBasicLightInfo::spotTex, CBasicLightInfo::spotFalloffTex, CBasicLightInfo::omniFalloffTex,
    CBasicLightInfo::fakeSpotTex, CBasicLightInfo::fakeSpotFalloffTex;

namespace {

// worldBox starts inverted, with min at +kEmptyBox and max at -kEmptyBox, so the first corner
// added sets both bounds.
constexpr float kEmptyBox = 1e37f;

// The five defaults are named on first use, so that no static order matters.
void nameDefaults() {
  // A function-local static is initialised once, on the first call. getDefaultLightTextures and
  // cacheDefaultLightTextures call this before touching any of the five textures.
  static bool named = [] {
    CBasicLightInfo::spotTex.setName("lights\\default_spot.tga");
    CBasicLightInfo::spotFalloffTex.setName("lights\\default_spot_falloff.tga");
    CBasicLightInfo::omniFalloffTex.setName("lights\\default_omni_falloff.tga");
    CBasicLightInfo::fakeSpotTex.setName("lights\\default_fake_spot.tga");
    CBasicLightInfo::fakeSpotFalloffTex.setName("lights\\default_fake_spot_falloff.tga");
    return true;
  }();
  (void)named;
}

// Column c of the 3x3 part, read as m.m[row][c]; for rotation, the columns are the light's X, Y
// and Z axes in world space.
CVector column(const CMatrix& m, int c) { return CVector(m.m[0][c], m.m[1][c], m.m[2][c]); }

// Multiplies v as a column vector by m, turning a light-space offset into a world-space direction;
// callers add position afterwards.
CVector turn(const CMatrix& m, const CVector& v) {
  return CVector(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                 m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z);
}

// Writes the values in order from out[0]; every caller here passes exactly 16.
void setMatrix(float out[16], std::initializer_list<float> values) {
  int i = 0;
  for (float v : values) out[i++] = v;
}

// Types whose z extent is centred, running from -h.z to +h.z, in isBoxVisible; the other types
// there run from 0 to size.z.
bool isBoxType(int t) { return t == 1 || t == 3 || t == 4 || t == 7 || t == 8; }

}  // namespace

// All 32 bits of effectGroupMask are set.
CBasicLightInfo::CBasicLightInfo() : effectGroupMask(0xFFFFFFFFu) {}

// Sets every field except name, rotation, the matrices, worldBox, effectGroupMask and
// extraTexture; halfSize is set by hand to match the 32-unit size.
void CBasicLightInfo::setDefaults() {
  lightType = eLightOmni;
  position = CVector(0, 0, 0);
  innerFalloff = 0;
  fallOff = 32.0f;
  size = CVector(32, 32, 32);
  color = 0xFFFFFF;
  intensity = 1.0f;
  lightSetFlag = worldFlag = lightActorFlag = 1;
  castActorShadows = castSetShadows = 0;
  staticLightSwitch1 = staticLightSwitch2 = 1;
  spareWord0 = 0;
  orientation = CEulerAngles(0, 0, 0);
  focalLength = 28.0f;
  aspect = 1.0f;
  spareFloat = 0;
  nearClip = 1.0f;
  cheapShadowFlag = boxOnlyFlag = 0;
  halfSize = CVector(16, 16, 16);
  // i % 5 == 0 hits indices 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so spareMatrix becomes
  // the identity.
  for (int i = 0; i < 16; ++i) spareMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  spareWord1 = 0;
  cheapShadowId = 0;
  // These only drop the pointers; they point into shared static textures and own nothing.
  falloffTexture = goboTexture = nullptr;
}

// Starts from the basic defaults, then turns off both static switches and sets blendMode to 2.
void CDynamicLightInfo::setDefaults() {
  CBasicLightInfo::setDefaults();
  castActorShadows = castSetShadows = 0;
  staticLightSwitch1 = staticLightSwitch2 = 0;
  blendMode = 2;
}

// The self-check matters because freeMemory deletes extraTexture before it would be copied. The
// two texture pointers are shared with o, while extraTexture gets its own heap copy. If o has
// none, this stays null because freeMemory already cleared it.
CBasicLightInfo& CBasicLightInfo::operator=(const CBasicLightInfo& o) {
  if (this == &o) return *this;
  // Releasing first keeps the old extraTexture from leaking when it is replaced or left null.
  freeMemory();
  std::memcpy(name, o.name, sizeof name);
  lightType = o.lightType;
  position = o.position;
  innerFalloff = o.innerFalloff;
  fallOff = o.fallOff;
  size = o.size;
  color = o.color;
  intensity = o.intensity;
  lightSetFlag = o.lightSetFlag;
  worldFlag = o.worldFlag;
  lightActorFlag = o.lightActorFlag;
  castActorShadows = o.castActorShadows;
  castSetShadows = o.castSetShadows;
  staticLightSwitch1 = o.staticLightSwitch1;
  staticLightSwitch2 = o.staticLightSwitch2;
  spareWord0 = o.spareWord0;
  orientation = o.orientation;
  focalLength = o.focalLength;
  aspect = o.aspect;
  spareFloat = o.spareFloat;
  nearClip = o.nearClip;
  cheapShadowFlag = o.cheapShadowFlag;
  boxOnlyFlag = o.boxOnlyFlag;
  rotation = o.rotation;
  std::memcpy(worldToLight, o.worldToLight, sizeof worldToLight);
  std::memcpy(projection, o.projection, sizeof projection);
  halfSize = o.halfSize;
  worldBox = o.worldBox;
  std::memcpy(spareMatrix, o.spareMatrix, sizeof spareMatrix);
  spareWord1 = o.spareWord1;
  cheapShadowId = o.cheapShadowId;
  effectGroupMask = o.effectGroupMask;
  std::memcpy(spareWords, o.spareWords, sizeof spareWords);
  falloffTexture = o.falloffTexture;
  goboTexture = o.goboTexture;
  if (o.extraTexture) {
    extraTexture = new (std::nothrow) textureStruct(*o.extraTexture);
    // Running out of memory here is fatal rather than leaving a half-copied light.
    if (!extraTexture) GTFO("CBasicLightInfo::operator= - Out of memory");
  }
  return *this;
}

// Of the three texture pointers, only extraTexture is owned and deleted.
void CBasicLightInfo::freeMemory() {
  falloffTexture = goboTexture = nullptr;
  delete extraTexture;
  extraTexture = nullptr;
}

// For types 0 and 3, scales light-space x and y so the cone edge lands at |x| = z. For size
// (16,16,32), f = 4, and the far corner x = 8 at z = 32 becomes 32.
float CBasicLightInfo::xyFactor() const {
  return (lightType == 0 || lightType == 3) ? 2.0f * size.z / size.x : 1.0f;
}

// Derives fallOff, plus focalLength and aspect for the cone types, from size, then rebuilds the
// matrices and worldBox. For type 0 with size (36,27,50): focalLength = 50 and aspect = 1.333. For
// type 1 with size (10,10,10): fallOff = 8.66, half the diagonal. Unknown types are fatal.
void CBasicLightInfo::precomputeStuff() {
  const float diagonal = 0.5f * size.length();
  switch (lightType) {
    case 0: case 6:
      fallOff = size.z;
      focalLength = 36.0f * size.z / size.x;
      aspect = size.x / size.y;
      break;
    case 1: case 4: case 7: case 8: fallOff = diagonal; break;
    case 2: case 5: fallOff = size.z; break;
    case 3:
      fallOff = size.z / 2;
      focalLength = 18.0f * size.z / size.x;
      aspect = size.x / size.y;
      break;
    default: GTFO("CBasicLightInfo::precomputeStuff - Shouldn't have type here %d", int(lightType));
  }
  computeWorldToLightMatrix(nullptr);
  // This check follows the matrix rebuild and overrides whatever shadow flags the light had.
  if (boxOnlyFlag) castActorShadows = castSetShadows = 0;
}

// Works the reverse of precomputeStuff, building size from focalLength, aspect and fallOff. For
// type 0 with focalLength 36, aspect 1 and fallOff 50: k = 2, so size is (50, 50, 50). Types 2 and
// 5 take only x and y from the lens. Box types become a cube of side 2 * fallOff.
void CBasicLightInfo::deriveSize() {
  const float k = focalLength / 18.0f;
  switch (lightType) {
    case 0: case 6: size = CVector(2 * fallOff / k, 2 * fallOff / (k * aspect), fallOff); break;
    case 2: case 5: size = CVector(2 / k, 2 / (k * aspect), fallOff); break;
    case 1: case 3: case 4: case 7: case 8: size = CVector(2 * fallOff, 2 * fallOff, 2 * fallOff); break;
    default: GTFO("CBasicLightInfo::deriveSize - Shouldn't have type here %d", int(lightType));
  }
  halfSize = size * 0.5f;
}

// A given matrix replaces rotation; otherwise rotation is built from heading, pitch and bank. Then
// come worldToLight, the per-type projection, halfSize and worldBox, in that order, because
// worldBox reads halfSize and xyFactor.
void CBasicLightInfo::computeWorldToLightMatrix(const CMatrix* matrix) {
  if (matrix) {
    rotation = *matrix;
  } else {
    const float sp = std::sin(orientation.pitch), cp = std::cos(orientation.pitch);
    const float sh = std::sin(orientation.heading), ch = std::cos(orientation.heading);
    const float sb = std::sin(orientation.bank), cb = std::cos(orientation.bank);
    // With all three angles at zero, this is the identity, and the light looks along +Z.
    const float r[3][3] = {{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
                           {cp * sb, cp * cb, -sp},
                           {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}};
    std::memcpy(rotation.m, r, sizeof r);
  }
  const CVector X = column(rotation, 0), Y = column(rotation, 1), Z = column(rotation, 2), P = position;
  const float f = xyFactor();
  // Row-vector layout with the translation in elements 12 to 14, as toLightSpace reads it, so
  // light x = f * ((v - P) · X).
  setMatrix(worldToLight, {f * X.x, f * Y.x, Z.x, 0, f * X.y, f * Y.y, Z.y, 0, f * X.z, f * Y.z, Z.z, 0,
                           -f * (P * X), -f * (P * Y), -(P * Z), 1});
  // d1 maps depth nearClip to 0 and size.z to 1 before any divide; with nearClip 1 and size.z 33,
  // d1 = 1/32.
  const float d1 = 1.0f / (size.z - nearClip);
  switch (lightType) {
    // The output w is z, so after the divide u = 0.5 * x / z + 0.5, which lies in 0..1 for scaled
    // x within ±z.
    case 0: setMatrix(projection, {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, d1, 1, 0, 0, -d1 * nearClip, 0}); break;
    case 1: case 4:
      setMatrix(projection, {1 / size.x, 0, 0, 0, 0, -1 / size.y, 0, 0, 0, 0, 1 / size.z, 0, 0.5f, 0.5f, 0.5f, 1});
      break;
    case 2:
      setMatrix(projection, {1 / size.x, 0, 0, 0, 0, -1 / size.y, 0, 0, 0, 0, d1, 0, 0.5f, 0.5f, -d1 * nearClip, 1});
      break;
    case 3: setMatrix(projection, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 1 / size.z, 1, 0, 0, 0.5f, 0}); break;
    case 5:
      setMatrix(projection, {1 / size.x, 0, 0, 0, 0, -1 / size.y, 0, 0, 0, 0, -1, 0, 0.5f, 0.5f, size.z, 1});
      break;
    // These types leave projection as it was.
    case 6: case 7: case 8: break;
    default: GTFO("CBasicLightInfo::computeWorldToLightMatrix - Don't know light of %d type", int(lightType));
  }
  halfSize = size * 0.5f;
  worldBox.min = CVector(kEmptyBox, kEmptyBox, kEmptyBox);
  worldBox.max = CVector(-kEmptyBox, -kEmptyBox, -kEmptyBox);
  auto add = [&](float x, float y, float z) { worldBox.add(turn(rotation, CVector(x, y, z)) + P); };
  const CVector& h = halfSize;
  // Corner index bit 0 picks the x sign and bit 1 the y sign. For cone types, bit 2 picks the
  // depth, nearClip or fallOff, and the cross-section there is ±depth / f.
  for (int i = 0; i < 8; ++i) {
    const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
    if (lightType == 0 || lightType == 6) {
      const float s = i < 4 ? nearClip : fallOff;
      add(sx * s / f, sy * s / f, s);
    } else if (lightType == 2 || lightType == 5) {
      add(sx * h.x, sy * h.y, i < 4 ? size.z : 0.0f);
    } else {
      add(sx * h.x, sy * h.y, (i & 4) ? h.z : -h.z);
    }
  }
}

// The display list argument is unused. Types 2 and 5 set projection mode 1 with zoom focalLength /
// 18; the others set mode 0 with the focal length.
void CBasicLightInfo::setMini3dCamera(CDisplayList*) const {
  if (lightType == 2 || lightType == 5) {
    CMini3D::setProjectionMode(1);
    CMini3D::setZoom(focalLength / 18.0f, eZoomMethod_Default);
  } else {
    CMini3D::setProjectionMode(0);
    CMini3D::setFocalLength(focalLength, eZoomMethod_Default);
  }
  CMini3D::setViewPosition(position);
  CMini3D::setViewOrientation(rotation);
}

CVector CBasicLightInfo::getLightPos() const {
  // Type 4 sits half of size.y along its Y axis; with size.y 20, that is 10 units.
  if (lightType == 4) return position + column(rotation, 1) * (size.y / 2);
  return position;
}

void CBasicLightInfo::setRenderState() const {
  CMini3D::setWorldToLightMatrix(worldToLight, projection, nearClip, fallOff);
  // color is packed as 0xRRGGBB and scaled by intensity. With 0xFF8000 and intensity 0.5, the
  // result is r 0.5, g about 0.251 and b 0.
  const float r = float(color >> 16 & 255) * intensity / 255.0f, g = float(color >> 8 & 255) * intensity / 255.0f,
              b = float(color & 255) * intensity / 255.0f;
  CMini3D::setLightColor(r, g, b, 0);
  CMini3D::setLightVector(column(rotation, 2), 0);
  if (falloffTexture) CMini3D::texture(falloffTexture, ETextureStage(8));
  if (goboTexture) CMini3D::texture(goboTexture, ETextureStage(35));
  // Clamping is set on stages 8 and 35 even when no texture was bound there.
  CMini3D::setTextureClamp(3, 8);
  CMini3D::setTextureClamp(3, 35);
  CMini3D::setOmniLight(getLightPos(), fallOff, r, g, b);
}

// Light-space box: types 0, 2, 5 and 6 run from z = 0 to size.z, and all other types are centred
// on the origin.
CBoundingBox3D CBasicLightInfo::getBodyBoundingBox() const {
  CBoundingBox3D box;
  box.min = CVector(-size.x / 2, -size.y / 2, 0);
  box.max = CVector(size.x / 2, size.y / 2, size.z);
  if (!(lightType == 0 || lightType == 2 || lightType == 5 || lightType == 6)) {
    box.min.z = -size.z / 2;
    box.max.z = size.z / 2;
  }
  return box;
}

// Returns the plane count, 6, or 0 for unknown types. A point q is inside when q · normal <=
// distance for every plane. For example, normal Z with distance P · Z + size.z means (q - P) · Z
// <= size.z. Here type 8 shares the 0..size.z depth of types 2 and 5.
int CBasicLightInfo::getWorldSpaceClipPlanes(CVector normals[6], float distances[6]) const {
  const CVector X = column(rotation, 0), Y = column(rotation, 1), Z = column(rotation, 2), P = position;
  const CVector& h = halfSize;
  auto axis = [&](int at, const CVector& A, float half) {
    normals[at] = -A;
    distances[at] = half - P * A;
    normals[at + 1] = A;
    distances[at + 1] = half + P * A;
  };
  switch (lightType) {
    case 0: case 6: {
      auto far = [&](float x, float y) { return P + turn(rotation, CVector(x, y, size.z)); };
      const CVector c0 = far(h.x, h.y), c1 = far(-h.x, h.y), c2 = far(h.x, -h.y), c3 = far(-h.x, -h.y);
      normals[0] = computeNormal(P, c3, c1);
      normals[1] = computeNormal(P, c1, c0);
      normals[2] = computeNormal(P, c0, c2);
      normals[3] = computeNormal(P, c2, c3);
      // The four side planes pass through the apex P, so each distance is P · normal.
      for (int i = 0; i < 4; ++i) distances[i] = P * normals[i];
      normals[4] = -Z;
      distances[4] = -(P * Z) - nearClip;
      normals[5] = Z;
      distances[5] = P * Z + size.z;
      return 6;
    }
    case 1: case 3: case 4: case 7:
      axis(0, X, h.x);
      axis(2, Y, h.y);
      axis(4, Z, h.z);
      return 6;
    case 2: case 5: case 8:
      axis(0, X, h.x);
      axis(2, Y, h.y);
      normals[4] = -Z;
      distances[4] = -(P * Z);
      normals[5] = Z;
      distances[5] = size.z + P * Z;
      return 6;
    default: return 0;
  }
}

// Fills slabs as a normal with a low and high projection. Type 0 uses five slabs, with depth from
// nearClip to fallOff. Each side slab runs from the far corner opposite its plane to the plane
// through the apex.
void CBasicLightInfo::getWorldSpaceClipVolume(CClipVolume& volume) const {
  const CVector X = column(rotation, 0), Y = column(rotation, 1), Z = column(rotation, 2), P = position;
  const CVector& h = halfSize;
  auto slab = [&](int at, const CVector& n, float lo, float hi) { volume.slabs[at] = {n, lo, hi}; };
  switch (lightType) {
    case 0: {
      auto far = [&](float x, float y) { return P + turn(rotation, CVector(x, y, size.z)); };
      const CVector c0 = far(h.x, h.y), c1 = far(-h.x, h.y), c2 = far(h.x, -h.y), c3 = far(-h.x, -h.y);
      const CVector n0 = computeNormal(P, c3, c1), n1 = computeNormal(P, c1, c0), n2 = computeNormal(P, c0, c2),
                    n3 = computeNormal(P, c2, c3);
      slab(0, n0, c0 * n0, P * n0);
      slab(1, n1, c2 * n1, P * n1);
      slab(2, n2, c3 * n2, P * n2);
      slab(3, n3, c1 * n3, P * n3);
      slab(4, Z, P * Z + nearClip, P * Z + fallOff);
      volume.count = 5;
      return;
    }
    case 1: case 3: case 4:
      slab(0, X, P * X - h.x, P * X + h.x);
      slab(1, Y, P * Y - h.y, P * Y + h.y);
      slab(2, Z, P * Z - h.z, P * Z + h.z);
      volume.count = 3;
      return;
    case 2: case 5:
      slab(0, X, P * X - h.x, P * X + h.x);
      slab(1, Y, P * Y - h.y, P * Y + h.y);
      slab(2, Z, P * Z, P * Z + size.z);
      volume.count = 3;
      return;
    default: return;  // 6, 7, 8 keep what they held
  }
}

// The scan stops at the first empty slot, because no used slot can follow it, and claims that slot
// for the new name. Names match regardless of case. A full table is fatal.
textureStruct* CBasicLightInfo::findTexture(const char* textureName) {
  for (textureStruct& slot : textureList) {
    if (!slot.name[0]) {
      slot.setName(textureName);
      return &slot;
    }
    if (strcasecmp(slot.name, textureName) == 0) return &slot;
  }
  GTFO("CBasicLightInfo::findTexture - no free texture slots");
}

void CBasicLightInfo::setFalloffTexture(const char* textureName) {
  // A null or empty name clears the pointer instead of using a slot.
  falloffTexture = textureName && textureName[0] ? findTexture(textureName) : nullptr;
}

void CBasicLightInfo::setGoboTexture(const char* textureName) {
  goboTexture = textureName && textureName[0] ? findTexture(textureName) : nullptr;
}

// Types 0, 2, 3 and 5 get the spot pair, type 1 gets the spot gobo with the omni falloff, and type
// 4 gets the fake-spot pair. Other types leave both null.
void CBasicLightInfo::getDefaultLightTextures(ELightType type, textureStruct*& gobo, textureStruct*& falloff) {
  nameDefaults();
  gobo = falloff = nullptr;
  switch (type) {
    case 0: case 2: case 3: case 5: gobo = &spotTex; falloff = &spotFalloffTex; break;
    case 1: gobo = &spotTex; falloff = &omniFalloffTex; break;
    case 4: gobo = &fakeSpotTex; falloff = &fakeSpotFalloffTex; break;
    default: break;
  }
}

void CBasicLightInfo::setDefaultFalloffTexture() {
  textureStruct *gobo, *falloff;
  getDefaultLightTextures(lightType, gobo, falloff);
  falloffTexture = falloff;
}

void CBasicLightInfo::setDefaultGoboTexture() {
  textureStruct *gobo, *falloff;
  getDefaultLightTextures(lightType, gobo, falloff);
  goboTexture = gobo;
}

// Tries all five textures even after a failure and collects one error per failed texture. It
// returns false if any failed, and all five share the same warnings list.
bool CBasicLightInfo::cacheDefaultLightTextures(CStrList& errors, CStrList& warnings) {
  nameDefaults();
  bool ok = true;
  for (textureStruct* t : {&spotTex, &spotFalloffTex, &omniFalloffTex, &fakeSpotTex, &fakeSpotFalloffTex}) {
    String error;
    if (!CMini3D::cacheTexture(t, error, warnings)) {
      errors.add(error);
      ok = false;
    }
  }
  return ok;
}

// Clears every slot, so the next findTexture call takes slot 0 again.
void CBasicLightInfo::resetTextureList() {
  for (textureStruct& slot : textureList) slot = textureStruct();
}

// Multiplies v as a row vector by worldToLight and ignores the w column, so x and y include the
// xyFactor scaling.
CVector CBasicLightInfo::toLightSpace(const CVector& v) const {
  const float* m = worldToLight;
  return CVector(v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                 v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]);
}

// Builds the eight corners in light space and takes each world point's code from
// CMini3D::returnCode. ANDing the codes leaves a bit set only when all corners share that bit, so
// the light counts as hidden only then. For cone types, the x extent grows with depth s as s *
// size.x / size.z.
bool CBasicLightInfo::isVisible() const {
  CMini3D::setOrigin(CVector(0, 0, 0));
  const CVector& h = halfSize;
  int all = 0x3f;
  for (int i = 0; i < 8; ++i) {
    const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
    CVector p;
    switch (lightType) {
      case 0: case 6: {
        const float s = i < 4 ? nearClip : fallOff;
        p = CVector(sx * s * size.x / size.z, sy * s * size.y / size.z, s);
        break;
      }
      case 1: case 3: case 4: case 7: case 8: p = CVector(sx * h.x, sy * h.y, (i & 4) ? h.z : -h.z); break;
      case 2: case 5: p = CVector(sx * h.x, sy * h.y, i < 4 ? size.z : 0.0f); break;
      default: GTFO("CBasicLightInfo::isVisible - Don't know how to handle light of type %d", int(lightType));
    }
    const CVector w = turn(rotation, p) + position;
    const float q[3] = {w.x, w.y, w.z};
    all &= CMini3D::returnCode(q);
  }
  return all == 0;
}

// Uses six outcode bits per corner in light space. It returns true as soon as the running AND
// reaches zero, because then no single plane has every corner outside it. If all eight corners lie
// below nearClip, 0x10 survives and the result is false. Cone types compare x and y against |z|,
// since f has already scaled them.
bool CBasicLightInfo::isBoxVisible(const CBoundingBox3D& box) const {
  if (!(lightType >= 0 && lightType <= 8)) GTFO("CBasicLightInfo::isBoxVisible - Unknown light type %d", int(lightType));
  const CVector& h = halfSize;
  int all = 0x3f;
  for (int i = 0; i < 8; ++i) {
    const CVector l = toLightSpace(box.corner(i));
    int code = 0;
    if (lightType == 0 || lightType == 6) {
      const float az = std::fabs(l.z);
      if (l.z < nearClip) code |= 0x10;
      if (l.z > fallOff) code |= 0x20;
      if (l.x > az) code |= 0x1;
      if (l.x < -az) code |= 0x2;
      if (l.y > az) code |= 0x4;
      if (l.y < -az) code |= 0x8;
    } else {
      if (l.x > h.x) code |= 0x1;
      if (l.x < -h.x) code |= 0x2;
      if (l.y > h.y) code |= 0x4;
      if (l.y < -h.y) code |= 0x8;
      if (isBoxType(lightType)) {
        if (l.z > h.z) code |= 0x10;
        if (l.z < -h.z) code |= 0x20;
      } else {
        if (l.z > size.z) code |= 0x10;
        if (l.z < 0) code |= 0x20;
      }
    }
    all &= code;
    if (all == 0) return true;
  }
  return false;
}

// Turns the centre into light space without xyFactor and tests each axis interval widened by r.
// With halfSize.x 10, l.x 12 and r 3: 12 - 3 = 9 <= 10, so the x test passes. Cone types test
// their bounding box here, not the cone.
bool CBasicLightInfo::isSphereVisible(const CVector& c, float r) const {
  const CVector d = c - position;
  const CVector l(d * column(rotation, 0), d * column(rotation, 1), d * column(rotation, 2));
  float zLo, zHi;
  switch (lightType) {
    case 0: case 6: zLo = nearClip; zHi = size.z; break;
    case 1: case 3: case 4: case 7: case 8: zLo = -halfSize.z; zHi = halfSize.z; break;
    case 2: case 5: zLo = 0; zHi = size.z; break;
    default: GTFO("CBasicLightInfo::isSphereVisible - Unknown light type %d", int(lightType));
  }
  auto meets = [&](float v, float lo, float hi) { return v + r >= lo && v - r <= hi; };
  return meets(l.x, -halfSize.x, halfSize.x) && meets(l.y, -halfSize.y, halfSize.y) && meets(l.z, zLo, zHi);
}

// Scores a sphere around worldBox by the value rotateZ gives for its centre plus the radius. It
// returns 0 when that is 1 or less, otherwise 100 / w. For example, w = 10 gives 10. Since 100 / w
// is below 100 when w > 1, subtracting 200 makes every cheap-shadow light score below -100.
float CBasicLightInfo::getScreenArea() const {
  CMini3D::setOrigin(CVector(0, 0, 0));
  const CVector c = (worldBox.min + worldBox.max) * 0.5f;
  const float r = 0.5f * (worldBox.max - worldBox.min).length();
  const float q[3] = {c.x, c.y, c.z};
  const float w = CMini3D::rotateZ(q) + r;
  if (w <= 1.0f) return 0;
  return 100.0f / w - (cheapShadowFlag ? 200.0f : 0.0f);
}

// Cone types multiply a linear distance fade by a cone fade. With innerFalloff 10, fallOff 50 and
// distance 30: e = 20 and s = 30 / 40 = 0.75. A point with a / b at (0.5, 0) then halves that.
// Type 3 mirrors points behind it instead of dropping them.
float CBasicLightInfo::getStrengthBasedOnLinearFalloff(const CVector& v) const {
  float s = 0;
  switch (lightType) {
    case 0: case 3: case 4: case 6: {
      const float e = (v - position).length() - innerFalloff;
      if (e < 0) {
        s = 1;
      } else if (e > fallOff) {
        return 0;
      } else {
        s = fallOff <= innerFalloff ? 0.0f : (fallOff - e) / (fallOff - innerFalloff);
        if (s <= 0) return 0;
      }
      CVector l = toLightSpace(v);
      if (l.z <= 0) {
        if (lightType != 3) return 0;
        l.z = std::fabs(l.z);
      }
      if (l.x > l.z || l.x < -l.z || l.y > l.z || l.y < -l.z) return 0;
      const float a = l.x / l.z, b = aspect * l.y / l.z;
      const float c = std::min(1.0f, std::sqrt(a * a + b * b));
      s *= 1 - c;
      break;
    }
    // These types give full strength inside both fallOff and the box, and zero otherwise.
    case 2: case 5: case 8:
      if ((position - v).length() > fallOff) return 0;
      s = isSphereVisible(v, 0) ? 1.0f : 0.0f;
      break;
    case 1: case 7: {
      const float d = (v - position).length();
      if (d > fallOff || fallOff <= 0) return 0;
      // The fade is linear from the centre. At d = 8 with fallOff 32, s = 0.75; d = 0 gives 1.
      s = d <= 0 ? 1.0f : 1 - d / fallOff;
      break;
    }
    default: break;
  }
  return std::clamp(s, 0.0f, 1.0f);
}
