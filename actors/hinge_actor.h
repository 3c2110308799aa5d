#pragma once
// CHingeActor: an invisible placed actor that joins two physics objects (or
// one to the static world) with a hinge about its own local x axis through
// its position. It offers rotation limits, dry friction, a one-way ratchet, a
// spring back to the starting angle, a drive at the rate of another hinge, a
// bend sound whose pitch follows the rotation rate and a cyclic sound started
// a set number of times per turn.
//
// The joints are made unattached in setup and attached on the first
// processed frame; breakJoint detaches them and disables the actor. Angles
// are degrees in properties and natives, radians at the joint.

#include <cstdint>

#include "core/ql_string.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "platform/sound_handle.h"

class CPhysicsObjectBase;
struct dxJoint;

class CHingeActor : public CActor {
public:
  static CEntityClassType registryEntry;   // "CHingeActor", version 1, parent CActor
  static int fileVersion;
  static constexpr float kRadiansToDegrees = 57.2957764f;
  static constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

  CHingeActor() {}
  ~CHingeActor() override;   // destroys both joints

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void stopProcessing(EStopProcessingReason reason) override;   // silences both sounds

  // ---- what the natives do ----
  void setMinimumRotation(float degrees);
  void setMaximumRotation(float degrees);
  bool atMinimumRotation() const;   // false before the first processed frame
  bool atMaximumRotation() const;
  float getAngle() const;           // degrees; 0 before the first processed frame
  float getAngleRate() const;       // degrees per second; 0 before the first processed frame
  void breakJoint();
  void setJointFriction(float value);
  void alignHingeAxis(const CVector& axis);   // only aims the joint before its activation

  // The bend sound's frequency factor at s degrees per second (s taken into the band).
  float bendFrequency(float s) const;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the nine natives

  // Level-text properties, in declaration order.
  HActor hObject1;                      // "hObject1"
  HActor hObject2;                      // "hObject2"
  bool useDryFriction = false;          // "useDryFriction"
  float maxFrictionForce = 100.0f;      // "maxFrictionForce"
  bool useRotationalLimits = false;     // "useRotationalLimits"
  float minRot = -90.0f;                // "minRot", degrees
  float maxRot = 90.0f;                 // "maxRot", degrees
  int32_t ratchet = 0;                  // "ratchet": 0 none, 1 turns up only, 2 turns down only
  bool springFlag = false;              // "springFlag"
  float springERP = 0.1f;               // "springERP"
  float springCFM = 0.1f;               // "springCFM"
  HActor hHinge;                        // "hHinge": the hinge whose rate drives this one
  float rotationScalar = 1.0f;          // "rotationScalar"
  bool collideWithSet = true;           // "collideWithSet"
  String bentSound;                     // "bentSound"
  float bentLoFreq = 0.1f;              // "bentLoFreq"
  float bentLoRate = 0.0f;              // "bentLoRate", degrees per second
  float bentHiFreq = 1.0f;              // "bentHiFreq"
  float bentHiRate = 30.0f;             // "bentHiRate", degrees per second
  String cyclicSound;                   // "cyclicSound"
  int32_t cyclicSoundPerRevolution = 1; // "cyclicSoundPerRevolution"

  dxJoint* hingeJoint = nullptr;
  dxJoint* springJoint = nullptr;
  CPhysicsObjectBase* object1 = nullptr;
  CPhysicsObjectBase* object2 = nullptr;
  CHingeActor* dependentHinge = nullptr;
  bool activationPending = false;
  float previousAngle = 0.0f;           // radians
  float cyclicTimer = 0.0f;
  HSound bendSoundHandle, cyclicSoundHandle;
  HSoundInstance bendInstance, cyclicInstance;

private:
  void activate();
  void destroyJoints();
};

// Shared by the joint actors: the physics object a handle names, or null
// for an empty handle or an actor of another class.
CPhysicsObjectBase* jointedObject(const HActor& handle);
