#pragma once
// The render context every display-list pass hands its node callbacks: the
// render mode, the multitexture blend choices and a copy of the render
// options.

#include <cstdint>

class CBasicLightInfo;
class CBonePacket;
struct SMorph;
struct SDisplayListCallbackInfo;
class CDisplayList;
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
  // Draws `count` meshes under the context's mode, consecutive meshes of one
  // material as one batch of at most 256 packets; with `transforms` (one per
  // mesh, or null) each mesh is drawn alone under its own transform.
  void renderMesh(CMesh* const* meshes, CMaterial* const* materials, int count, const CXForm* transforms) const;
  // Skinned-model packets in runs of one material; never culled. Modes 2, 5,
  // 6, 7, 10 and above 19 are fatal. Drawn by the skinned models' own code
  // (anim/bone_mesh_render.cpp).
  void renderBoneMesh(CBonePacket* const* packets, CMaterial* const* materials, int count) const;
  void renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* morph) const;  // fatal
};

// A material's alpha mode as the passes see it: 8 for blend modes 1-3, else
// its alpha mode; below 2 is the opaque pass. 0 for no material.
int effectiveAlphaMode(const CMaterial* material);

// The render API's lighting, polygon, cull, blend, alpha-test and fog state
// kept across a run of material selections, and put back after it.
void saveMaterialRenderState();
void restoreMaterialRenderState();

// The render texture that replaces the base texture of a mesh list's first
// material; -1 when none (set by the video-to-texture gizmo).
extern int32_t video_render_target;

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
  // Chooses the lights and ambient for a point in `room` (-1: in none);
  // radius is not used. A room past the level's rooms is fatal. These four
  // read the level's rooms and lights, so they are the world's
  // (world/light_context.cpp).
  void setup(const CVector& position, float radius, int room, const CDisplayList& displayList, bool worldGeometry,
             bool shadow);
  void setupForPoint(const CVector& position, float radius, int room, const CDisplayList& displayList, bool shadow);
  // For the current node's bounding sphere, in the room holding its centre.
  void setupForNode(const SDisplayListCallbackInfo* info);
  void setupForShadowNode(const SDisplayListCallbackInfo* info);
  // Loads the chosen lights into the render API's slots; the low 8 bits of
  // lightMask select the lights whose effect-group mask shares a bit.
  void setRenderState(const CVector& position, bool rimLight, int lightMask) const;
};
