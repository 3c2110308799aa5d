#pragma once
// Mirrors: CMirrorGizmo, an invisible box standing for the reflecting surface
// and owning its reflection texture; CMirror, the visible model, whose
// "*mirror*" part shows the reflection texture and whose "*reflection*" part
// stands in for the surface inside a reflection; CMirrorGizmoManager, which
// lists the gizmos that have mirrors and reserves the reflection texture.
// The manager adds no reflection scenes, so mirrors show the black texture.

#include <cstdint>

#include "core/vector.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "render/model_instance.h"

class CDisplayList;
class CWriter;
struct SDisplayListCallbackInfo;

inline constexpr int kMirrorTextureStage = 33;

class CMirrorGizmo : public CActor {
public:
  static CEntityClassType registryEntry;   // "CMirrorGizmo", version 1, parent CActor
  static int fileVersion;
  static constexpr int kMaxReferences = 256;

  CMirrorGizmo() {}
  ~CMirrorGizmo() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;          // then "size"
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList&) override { return false; }

  // The reflection texture on stage 33, or the black texture without one.
  void selectReflectionMap() const;
  // Black fog from fogStart to the far clip, for the gizmo's mirror scene.
  void applyFog() const;
  void addActorReference(CActor* actor);
  void removeActorReference(CActor* actor);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  float farClip = 50.0f;       // "farClip"
  float fogStart = 30.0f;      // "fogStart"
  bool ambientOnly = true;     // "ambientOnly": kept with the level
  CVector size{2.0f, 2.0f, 0.5f};   // "size", outside the table: width, height, depth

  int32_t renderTextureIndex = -1;
  CVector reflectionPlaneNormal{0, 0, 0};
  float reflectionPlaneDistance = 0.0f;
  int32_t referenceCount = 0;
  CActor* references[kMaxReferences] = {};
};

class CMirror : public CActor {
public:
  static CEntityClassType registryEntry;   // "CMirror", version 1, parent CActor
  static int fileVersion;

  CMirror() { modelInstance.setModelName("nmmirrors.smf"); }
  ~CMirror() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList& list) override;
  void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* data) override;
  bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
  CModelInstance* getModelInstancePtr() override { return &modelInstance; }

  CMirrorGizmo* gizmo() const;   // the gizmo the handle names, or null

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CModelInstance modelInstance;   // "modelInstance": default "nmmirrors.smf"
  HActor hMirrorGizmo;            // "hMirrorGizmo"
  int32_t mirrorPart = -1;
  int32_t reflectionPart = -1;
};

class CMirrorGizmoManager {
public:
  static constexpr int kMaxGizmos = 128;

  void setupSpecialTextures();
  void reset();
  int addScenesToDisplayList(CDisplayList&) { return 0; }   // reflections are not rendered
  void addGizmo(CMirrorGizmo* gizmo);
  void removeGizmo(CMirrorGizmo* gizmo);

  int32_t gizmoCount = 0;
  CMirrorGizmo* gizmos[kMaxGizmos] = {};
  int32_t textureIndex = -1;
  int32_t resolution = 256;
  int32_t scenesAdded = 0;
};

extern CMirrorGizmoManager theMirrorGizmoManager;
extern CMirrorGizmoManager* gMirrorGizmoManager;
