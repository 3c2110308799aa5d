#pragma once
// The fixed and universal joint actors: invisible placed actors that join two
// physics objects (or one to the static world) with a joint of the physics
// world. The fixed joint glues them in the pose they have on its first
// processed frame until a script breaks it. The universal joint turns about
// the actor's local x and y axes through its position with the same limits
// on both, damps the bodies' linear velocity, plays a bend sound whose pitch
// follows the bending rate, and breaks by itself when half the force it last
// applied to the first body exceeds `maxBreakVelocity`.
//
// Both make the joint unattached in setup and attach it on the first
// processed frame; breaking detaches it and disables the actor.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "physics/rigid_body.h"
#include "platform/sound_handle.h"

class CPhysicsObjectBase;
struct dxJoint;

class CFixedJointActor : public CActor {
public:
  static CEntityClassType registryEntry;   // "CFixedJointActor", version 1, parent CActor
  static int fileVersion;

  CFixedJointActor() {}
  ~CFixedJointActor() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void breakJoint();

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  HActor hObject1;   // "hObject1"
  HActor hObject2;   // "hObject2"
  dxJoint* joint = nullptr;
  CPhysicsObjectBase* object1 = nullptr;
  CPhysicsObjectBase* object2 = nullptr;
  bool activationPending = false;
};

class CUniversalJointActor : public CActor {
public:
  static CEntityClassType registryEntry;   // "CUniversalJointActor", version 1, parent CActor
  static int fileVersion;
  static constexpr float kDamping = 0.98f;

  CUniversalJointActor() {}
  ~CUniversalJointActor() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void breakJoint();
  // The bend sound's frequency factor at s degrees per second; a band of no
  // width gives the low frequency.
  float bendFrequency(float s) const;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  HActor hObject1;                  // "hObject1"
  HActor hObject2;                  // "hObject2"
  float minRot = -30.0f;            // "minRot", degrees, both axes
  float maxRot = 30.0f;             // "maxRot"
  float maxBreakVelocity = 0.0f;    // "maxBreakVelocity": a force threshold; 0 or less never breaks
  bool dampenMe = true;             // "dampenMe"
  String bentSound;                 // "bentSound"
  float bentLoFreq = 0.1f;          // "bentLoFreq"
  int32_t bentLoRate = 0;           // "bentLoRate", degrees per second
  float bentHiFreq = 1.0f;          // "bentHiFreq"
  int32_t bentHiRate = 30;          // "bentHiRate"

  dxJoint* joint = nullptr;
  JointFeedback feedback = {};      // filled by the physics world when the joint is solved
  CPhysicsObjectBase* object1 = nullptr;
  CPhysicsObjectBase* object2 = nullptr;
  bool activationPending = false;
  HSound bendSoundHandle;
  HSoundInstance bendInstance;
};
