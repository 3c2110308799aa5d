#pragma once
// CVideoToTexture: a placed model that shows a video texture gizmo's video.
// Its model node's callback is wrapped so that the gizmo's render texture is
// the renderer's video texture while the mesh is drawn, and nothing else's.
// While enabled it is a reference of its gizmo, which is what brings the
// gizmo into the video manager's list.

#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "render/display_list.h"
#include "render/model_instance.h"

class CVideoToTextureGizmo;

class CVideoToTexture : public CActor {
public:
  static CEntityClassType registryEntry;   // "CVideoToTexture", version 1, parent CActor
  static int fileVersion;

  // One per drawn model per frame, in the display list's user data.
  struct SChainRecord {
    SDisplayListChainData chain;
    CVideoToTextureGizmo* gizmo;
  };

  CVideoToTexture() { modelInstance.setModelName("placeholder.smf"); }
  ~CVideoToTexture() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;
  void setPos(const CVector* position, const CMatrix* rotation) override { CActorBase::setPos(position, rotation); }
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList& list) override;
  CModelInstance* getModelInstancePtr() override { return &modelInstance; }

  CVideoToTextureGizmo* gizmo() const;   // the gizmo the handle names, or null
  bool bDone() const;                    // true without a gizmo
  static void chainCallback(SDisplayListCallbackInfo* info);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CModelInstance modelInstance;          // "modelInstance": default "placeholder.smf"
  HActor hVideoToTextureGizmo;           // "hVideoToTextureGizmo"
  float fade = 1.0f;                     // kept; no drawing reads it
};
