#pragma once
// CRTTGizmo: an invisible placed camera with its own lens, aspect, clip
// planes, clear colour and border, whose picture is rendered into a special
// render texture. Actors showing the picture register as references; the
// first brings the gizmo into the manager's list. CRTTGizmoManager reserves
// one 256 x 256 texture and each frame adds a render-to-texture scene for
// the first listed gizmo that qualifies.

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "framework/actor.h"

class CDisplayList;

class CRTTGizmo : public CActor {
public:
  static CEntityClassType registryEntry;   // "CRTTGizmo", version 1, parent CActor
  static int fileVersion;
  static constexpr int kMaxReferences = 64;
  static constexpr float kDefaultZoom = 1.27f;
  static constexpr float kDefaultNearClip = 0.25f;
  static constexpr float kDefaultFarClip = 64.0f;

  // Settings flags.
  enum : uint32_t {
    kOwnFocalLength = 0x2,
    kOwnFOV = 0x4,
    kDerivedAspect = 0x8,
    kOwnAspect = 0x10,
    kOwnNearClip = 0x20,
    kOwnFarClip = 0x40,
    kNoRender = 0x80,
    kSkipVisibilityTest = 0x100,
    kClearToColor = 0x200,
  };

  CRTTGizmo() {}
  ~CRTTGizmo() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList&) override { return false; }

  virtual void vSetOwnFocalLength(float f);
  virtual void vSetOwnFOV(float f);
  virtual void vUseDerivedAspectRatio(bool on);
  virtual void vSetOwnAspectRatio(float a);
  virtual void vSetOwnNearClip(float n);
  virtual void vSetOwnFarClip(float f);
  virtual void vSetNoRenderSetting(bool on);
  virtual void vSetClearToColor(int colour);
  virtual void vSetBorderSize(float s);
  virtual void vSetBorderSizeOffsets(float x, float y);
  virtual bool bClearToColor() { return (settings & kClearToColor) != 0; }
  virtual CVector getViewPos(CDisplayList&) { return pos; }
  virtual CMatrix getViewOrient(CDisplayList&) { return rotation; }
  virtual void addActorReference(CActor* actor, bool skipVisibilityTest);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  float zoom = kDefaultZoom;                 // "zoom": kept; the scene reads the focal length
  float focalLength = 18.0f * kDefaultZoom;  // "focalLength"
  float farClip = kDefaultFarClip;           // "farClip"
  float nearClip = kDefaultNearClip;         // "nearClip"
  float fov = -1.0f;                         // "fov", radians
  float aspect = -1.0f;                      // "aspect"

  uint32_t settings = 0;
  uint32_t clearColour = 0xFFFFFFFFu;
  float borderOffsetX = 0.0f, borderOffsetY = 0.0f, borderSize = 0.0f;
  int32_t renderTextureIndex = -1;
  CVector clipPlaneNormal{0, 0, 1};
  float clipPlaneDistance = 0.0f;
  int32_t referenceCount = 0;
  CActor* references[kMaxReferences] = {};
};

class CRTTGizmoManager {
public:
  static constexpr int kMaxGizmos = 32;
  static constexpr int kTextureSize = 256;

  void setupSpecialTextures();
  void reset();
  // 0 or 1: the scene added after the list's current scenes; the caller counts it.
  int addScenesToDisplayList(CDisplayList& list);
  void addGizmo(CRTTGizmo* gizmo);
  void removeGizmo(CRTTGizmo* gizmo);

  int32_t gizmoCount = 0;
  CRTTGizmo* gizmos[kMaxGizmos] = {};
  int32_t textureIndex = -1;
  int32_t chosenCount = 0;
  CRTTGizmo* chosen[1] = {};

private:
  bool qualifies(CRTTGizmo* gizmo, CDisplayList& list) const;
};

extern CRTTGizmoManager theRTTGizmoManager;
extern CRTTGizmoManager* gRTTGizmoManager;
