#pragma once
// CBoneSimActorBase: a placed skinned model whose bones are moved by a
// simulation: a bone-chain cloth (the model's ".jug" setup) for secondary
// motion that wind and hits push about, and/or a soft body (the ".sbs"
// setup: one rigid body per bone, joined) that hits push, that one of its
// bones can drag along a camera path, and whose root displacement carries
// the actor. Level files place only the game's derived class; this base has
// no factory.
//
// Lengths in feet, times in seconds, forces in the physics' units.

#include "core/vector.h"
#include "anim/skeleton_modelinstance.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"

class CCameraPathActor;
class CClothSim;
class CSoftBodySim;

class CBoneSimActorBase : public CActor {
public:
  static CEntityClassType registryEntry;   // "CBoneSimActorBase", version 1, parent CActor, no factory
  static int fileVersion;
  static constexpr float kHitRadius = 1.0f, kHitForce = 2.5f;             // ft, for strengths up to 10
  static constexpr float kHardHitRadius = 2.0f, kHardHitForce = 5.0f;     // strength above 10
  static constexpr float kFollowDampRate = 15.0f;                         // per second, dt held to 1/30
  static constexpr int kClothGroundMode = 2;                              // the cloth tests the ground in the world

  CBoneSimActorBase();
  ~CBoneSimActorBase() override;   // both simulations and both model instances

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  void onEnabled(bool enabled) override;     // the soft body's hero collision follows
  void setPos(const CVector* position, const CMatrix* rotation) override;   // wakes the cloth
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void startProcessing() override;           // starts the soft body's physics
  void stopProcessing(EStopProcessingReason reason) override;
  void prepareRender(bool on) override { modelInstance.prepareRender(on); }
  void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(int(demand)); }
  bool addToDisplayList(CDisplayList& list) override;   // always false: nothing for the caller to chain
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;           // true
  dxBody* getODEBody(CVector* point) override;          // the soft body's body nearest the point
  float getMass() override;                             // all soft bodies together; 0 without
  CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
  CVector getInertialVelocity() override;               // the first soft body's linear velocity

  void recomputeBoundingBox();   // the union of the soft body's bone geoms, in the actor's frame
  void followPath(float dt);     // pulls the followed soft bone towards the path's point at the path time

  // Script natives.
  void setMaxWind(const CVector& windVelocity) { maxWind = windVelocity; }
  void setMinWind(const CVector& windVelocity) { minWind = windVelocity; }
  // Ignored without a camera path or soft body, while following, or for a
  // bone index outside the soft body.
  void followCameraPath(int boneIndex);
  void stopFollowingCameraPath() { following = false; }

  // The setup file names from a model file name (at most 255 characters):
  // the cloth's is the name with the extension ".jug", the soft body's the
  // name less a leading "skeletal" directory with the extension ".sbs".
  static void clothSetupName(const char* modelName, char* out, int outSize);
  static void softBodySetupName(const char* modelName, char* out, int outSize);

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  CDeformableModelInstance modelInstance;        // "modelInstance": default "placeholder.dfm"
  CDeformableModelInstance shadowModelInstance;  // "shadowModelInstance": no model by default
  int32_t hasClothSim = 0;                       // "hasClothSim"
  int32_t hasSoftBodySim = 1;                    // "hasSoftBodySim"
  bool collideWithActors = false;                // "collideWithActors"
  bool rendersShadow = true;                     // "rendersShadow"
  bool selfCollision = false;                    // "selfCollision"
  bool collideWithSetOnly = false;               // "collideWithSetOnly"
  HActor hCameraPath;                            // "hCameraPath"
  bool deleteAtEndOfPath = true;                 // "deleteAtEndOfPath"

  CClothSim* clothSim = nullptr;                 // owned
  CSoftBodySim* softBodySim = nullptr;           // owned
  CVector maxWind{0, 0, 0};                      // ft/s, per axis
  CVector minWind{0, 0, 0};
  CCameraPathActor* cameraPath = nullptr;        // resolved at setup
  bool following = false;
  int32_t followBone = 0;                        // soft bone index
  float pathTime = 0.0f;                         // seconds along the path

private:
  void startSoftBody();
  bool shadowModelLoaded() const { return shadowModelInstance.getModelPtr() != nullptr; }
};
