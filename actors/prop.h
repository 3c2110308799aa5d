#pragma once
// CProp: a placed rigid model that does not move on its own. It draws its
// model, may turn towards the camera like a billboard, and on request turns
// every collision part of its model into a static collision geom in the
// physics world, placed by the prop and moved only when the prop moves (or
// its animation advances, in the animated model). The animated model and the
// game's attachable prop derive from it.
//
// Geoms: `collisionGeoms` holds one container per collision part of the
// model, in collision-part order, or nothing; never a partial set once
// set-up has returned.

#include <cstdint>

#include "core/qlarray.h"
#include "core/vector.h"
#include "framework/actor.h"
#include "render/model_instance.h"

class CGeomContainer;
struct CDisplayListNode;

class CProp : public CActor {
public:
  static CEntityClassType registryEntry;   // "CProp", version 1, parent CActor
  static int fileVersion;
  static constexpr float kMinGeomExtent = 0.5f;       // ft: thinner parts are widened to it
  static constexpr uint32_t kGeomCategoryBits = 0x1;   // with the static world
  static constexpr uint32_t kGeomCollideBits = 0x10D6;
  static constexpr float kConvexMass = 1.0f;

  CProp();
  ~CProp() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;    // the geoms follow the enabled state
  // Keeps the previous position for the node velocity; the geoms follow.
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void prepareRender(bool on) override { modelInstance.prepareRender(on); }
  void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(demand); }
  bool addToDisplayList(CDisplayList& list) override { return addPropToDisplayList(list) != nullptr; }
  bool collideWithMe(CCollisionInfo& query) override;   // the collision meshes when it uses them
  CModelInstance* getModelInstancePtr() override { return &modelInstance; }

  using CActorBase::warpTo;
  virtual void warpTo(const CVector& position, const CMatrix& rotation);   // the prop's setPos
  virtual bool updateGeoms();                                             // places every geom; true
  virtual bool createGeoms(String& error, CStrList& warnings);

  // A new container for collision part `index` (0-based), or null with the
  // reason in `error`.
  CGeomContainer* addCollisionGeom(int index, String& error, CStrList& warnings);
  // Adds the opaque and transparent nodes; the first one added (the opaque
  // one when there are two, linked to the transparent one), or null.
  CDisplayListNode* addPropToDisplayList(CDisplayList& list);
  void destroyGeoms();

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CModelInstance modelInstance;              // "modelInstance": default "placeholder.smf"
  bool useCollisionParts = false;            // "useCollisionParts"
  bool m_bAllowConvexCollision = false;      // "m_bAllowConvexCollision"
  uint32_t propFlags = 0;                    // "propFlags": 1 shadows, 2 heading to camera, 4 pitch to camera
  bool renderInFarShadowMap = false;         // "renderInFarShadowMap": node flag 0x4000
  bool doNotMotionBlur = false;              // "doNotMotionBlur": node flag 0x8000
  Array<CGeomContainer*> collisionGeoms;     // owned
  CVector prevPos{0, 0, 0};                  // before the last move
};
