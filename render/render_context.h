#pragma once
// The render context every display-list pass hands its node callbacks: the
// render mode, the multitexture blend choices and a copy of the render
// options.

#include <cstdint>

class CBasicLightInfo;
class CMesh;
class CMaterial;
class CXForm;
class CVector;

enum ELightingMode : int32_t { eLightingNormal = 0, eLightingBasic = 1, eLightingBasicUnlit = 2, eLightingProbes = 5 };

struct SRenderOptions {
  ELightingMode lightingMode = eLightingNormal;
  bool unlit = false;
  bool spareSwitch0 = true;
  bool staticLightTest = true;
  bool useLightingProbes = false;
  int32_t shadowKind = 2;
  bool visibleRoomLightsOnly = true;
  bool portalVisibility = true;
  bool postProcessing = true;
  bool spareSwitch1 = false;
  bool halfOpacity = false;
  int32_t renderCollisionGeometry = 0;
  int32_t spareSetting0 = 1;
  float spareSetting1 = 0.5f;
  int32_t spareSetting2 = 128;
  bool worldSwitch = false;
  bool spareSwitch2 = false, spareSwitch3 = false;

  void setDefaults();
  // 1 and 2 draw unlit basic lighting, 5 takes ambient from probes; anything
  // else (3 and 4 too) is stored as 0.
  void setLightingMode(ELightingMode mode);
  // 0 none, 3 shadow maps.
  int getLightShadowMethod(const CBasicLightInfo& light) const;
};

struct SRenderContext {
  int32_t mode = 0;  // the pass: 0 direct, 1 shadow scene, 3 lit colour, 8 depth, 11 flat
  int32_t words0[3] = {};
  int32_t blendModes[6] = {};
  int32_t words1[2] = {};
  int32_t baseBlendMode = 55;
  SRenderOptions options;

  SRenderContext() { reset(); }
  void reset();
  void setRenderOptions(const SRenderOptions& o);
  void determineMultiTextureBlendModes();
  void applyBasicLightingState() const;
  // not yet built: drawing a mesh list with its materials and transforms.
  void renderMesh(CMesh* const*, CMaterial* const*, int, const CXForm*) {}
};

// Up to eight lights chosen for one drawn object or world piece, strongest
// first, and the ambient colour.
struct SGen2SimpleLightContext {
  static constexpr int kMaxLights = 8;

  int8_t lightCount = 0;  // -1: lighting off; -2: lighting left as it is
  uint8_t priorities[kMaxLights] = {};
  float ambient[3] = {};
  const CBasicLightInfo* lights[kMaxLights] = {};

  // The index the light went to, or -1 when it does not fit. Equal
  // priorities keep the order they came in; front puts it first.
  int insert(const CBasicLightInfo* light, int priority, bool front);
  // Loads the chosen lights into the render API's slots; the low 8 bits of
  // lightMask select the lights whose effect-group mask shares a bit.
  void setRenderState(const CVector& position, bool rimLight, int lightMask) const;
};
