#pragma once
// One light: kind, placement, extent, colour, what it lights and shadows, the
// textures that shape it, and what is derived from all that (rotation,
// world-to-light and projection matrices, world box). Serves the world's
// lights, the lights actors carry, the moon, the frame's accepted lights and
// the queued dynamic lights.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "core/clip_volume.h"

struct textureStruct;
class CDisplayList;
class CStrList;

// 0 frustum spot, 1 box omni, 2 parallel slab, 3 centred perspective box,
// 4 fake spot box, 5 reversed parallel slab, 6 frustum, 7 and 8 boxes without
// projection.
enum ELightType : int32_t {
  eLightSpot = 0, eLightOmni = 1, eLightParallel = 2, eLightCentredSpot = 3, eLightFakeSpot = 4,
  eLightReversedParallel = 5, eLightFrustum = 6, eLightBox = 7, eLightBox2 = 8,
};

class CBasicLightInfo {
public:
  static constexpr int kTextureSlots = 128;

  char name[32];
  ELightType lightType;
  CVector position;
  float innerFalloff;
  float fallOff;
  CVector size;
  uint32_t color;          // 0xRRGGBB
  float intensity;
  int32_t lightSetFlag;
  int32_t worldFlag;       // from the world file; travels with the record
  int32_t lightActorFlag;
  int32_t castActorShadows;
  int32_t castSetShadows;
  int32_t staticLightSwitch1;
  int32_t staticLightSwitch2;
  int32_t spareWord0;
  CEulerAngles orientation;
  float focalLength;
  float aspect;
  float spareFloat;
  float nearClip;
  int32_t cheapShadowFlag;
  int32_t boxOnlyFlag;
  CMatrix rotation;            // columns: the light's x, y, z axes in the world
  float worldToLight[16];      // 4x4, row-vector convention
  float projection[16];
  CVector halfSize;
  CBoundingBox3D worldBox;
  float spareMatrix[16];
  int32_t spareWord1;
  int32_t cheapShadowId;
  uint32_t effectGroupMask;
  int32_t spareWords[12];
  textureStruct* extraTexture = nullptr;    // owned
  textureStruct* falloffTexture = nullptr;  // shared: a slot or a default
  textureStruct* goboTexture = nullptr;

  static textureStruct textureList[kTextureSlots];
  static textureStruct spotTex, spotFalloffTex, omniFalloffTex, fakeSpotTex, fakeSpotFalloffTex;

  CBasicLightInfo();
  CBasicLightInfo(const CBasicLightInfo& o) : CBasicLightInfo() { *this = o; }
  ~CBasicLightInfo() { freeMemory(); }
  CBasicLightInfo& operator=(const CBasicLightInfo& o);

  void setDefaults();
  void freeMemory();
  void precomputeStuff();
  void deriveSize();
  void computeWorldToLightMatrix(const CMatrix* matrix);
  void setMini3dCamera(CDisplayList* displayList) const;
  CVector getLightPos() const;
  void setRenderState() const;
  bool useCubeShadow() const { return lightType == 1 || lightType == 3 || lightType == 4; }
  CBoundingBox3D getBodyBoundingBox() const;
  int getWorldSpaceClipPlanes(CVector normals[6], float distances[6]) const;
  void getWorldSpaceClipVolume(CClipVolume& volume) const;
  void setFalloffTexture(const char* textureName);
  void setGoboTexture(const char* textureName);
  void setFalloffTexturePtr(textureStruct* t) { falloffTexture = t; }
  void setGoboTexturePtr(textureStruct* t) { goboTexture = t; }
  void setDefaultFalloffTexture();
  void setDefaultGoboTexture();
  bool isVisible() const;
  bool isBoxVisible(const CBoundingBox3D& box) const;
  bool isSphereVisible(const CVector& centre, float radius) const;
  float getScreenArea() const;
  float getStrengthBasedOnLinearFalloff(const CVector& point) const;

  static void getDefaultLightTextures(ELightType type, textureStruct*& gobo, textureStruct*& falloff);
  static bool cacheDefaultLightTextures(CStrList& errors, CStrList& warnings);
  static void resetTextureList();

  // A world point in light space (with the type's x/y factor).
  CVector toLightSpace(const CVector& v) const;

private:
  float xyFactor() const;
  static textureStruct* findTexture(const char* textureName);
};

// A light queued for the next frame.
class CDynamicLightInfo : public CBasicLightInfo {
public:
  int32_t blendMode = 2;  // over world geometry: 0 subtract, 1 add white, 2 add with the world's materials
  CDynamicLightInfo() { setDefaults(); }
  CDynamicLightInfo(const CDynamicLightInfo& o) : CBasicLightInfo(o), blendMode(o.blendMode) {}
  CDynamicLightInfo& operator=(const CDynamicLightInfo& o) {
    CBasicLightInfo::operator=(o);
    blendMode = o.blendMode;
    return *this;
  }
  using CBasicLightInfo::operator=;  // the base record alone: blendMode stays
  void setDefaults();
};

// One of the frame's accepted lights.
class CActiveLightInfo : public CBasicLightInfo {
public:
  CClipVolume lightVolume;
  CClipVolume shadowCasterVolume;
  int32_t shadowMapIndex = -1;
  CActiveLightInfo() {}
  ~CActiveLightInfo() { freeMemory(); }
};
