/*
 * Joins two physics objects with a hinge joint of the main physics world, placed at the actor's
 * position along its local x axis. setup creates this hinge and a second spring hinge unattached,
 * caches the jointed objects, the driving hinge and the sound handles, and sets activationPending;
 * the first process call then attaches and configures both joints through activate. Later process
 * calls keep turning bodies awake, move a ratchet stop after the angle, copy the driving hinge's
 * rate into this motor and drive both sounds from the rate. Script natives unpack a VM frame and
 * call the public methods, whose angle queries give neutral values until activation.
 */
#include "actors/hinge_actor.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/physics_object_base.h"
#include "core/quaternion.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/joint.h"
#include "physics/physics.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CHingeActor::fileVersion = 1;
CEntityClassType CHingeActor::registryEntry("CHingeActor", &CHingeActor::CreateFunc, &CHingeActor::fileVersion, 1,
                                            &CActor::registryEntry, int(sizeof(CHingeActor)), nullptr);

namespace {
constexpr float kPi = 3.14159265f;
}

// Called once per object from setup of each joint actor in these files and cached there, so a
// handle changed later takes effect only after setup runs again.
CPhysicsObjectBase* jointedObject(const HActor& handle) {
  return static_cast<CPhysicsObjectBase*>(CEntity::cast(handle.ptr(), CPhysicsObjectBase::registryEntry.nameHash));
}

CEntity* CHingeActor::CreateFunc() { return new (std::nothrow) CHingeActor; }

CHingeActor::~CHingeActor() {
  destroyJoints();
  hObject1 = HActor();
  hObject2 = HActor();
  hHinge = HActor();
}

// The null checks allow a call before setup, and resetting both pointers lets setup and then the
// destructor call this in turn without destroying a joint twice.
void CHingeActor::destroyJoints() {
  if (hingeJoint) JointDestroy(hingeJoint);
  if (springJoint) JointDestroy(springJoint);
  hingeJoint = springJoint = nullptr;
}

void CHingeActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CHingeActor", "CActor", -1);
  initClass_IMPL();
}

void CHingeActor::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, hObject1, eDataType_HActor, "Object 1");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, hObject2, eDataType_HActor, "Object 2");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, useDryFriction, eDataType_bool, "Use joint friction");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, maxFrictionForce, eDataType_float, "Maximum friction force");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, useRotationalLimits, eDataType_bool, "Use rotational limits");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, minRot, eDataType_float, "Minimum rotation in degrees");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, maxRot, eDataType_float, "Maximum rotation in degrees");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, ratchet, eDataType_int, "Ratchet");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, springFlag, eDataType_bool, "Spring back");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, springERP, eDataType_float, "Spring ERP");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, springCFM, eDataType_float, "Spring CFM");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, hHinge, eDataType_HActor, "Dependent hinge");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, rotationScalar, eDataType_float, "Rotation scalar");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, collideWithSet, eDataType_bool, "Collide with set");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, bentSound, eDataType_String, "Bend Sound");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, bentLoFreq, eDataType_float, "Lo Frequency Bend");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, bentLoRate, eDataType_float, "Lo Rotation Rate");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, bentHiFreq, eDataType_float, "Hi Frequency Bend");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, bentHiRate, eDataType_float, "Hi Rotation Rate");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, cyclicSound, eDataType_String, "Cyclic Sound");
  DECLARE_ACTOR_PROPERTY(t, CHingeActor, cyclicSoundPerRevolution, eDataType_int, "Cyclic Sounds per revolution");
}

// A failing base setup returns before any joint exists. Existing joints are destroyed first so a
// repeated setup does not leak them; both new joints start unattached, and activationPending
// defers attaching to the first process call.
bool CHingeActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  destroyJoints();
  flags &= ~uint32_t(eFlag_Enabled);
  flags |= eFlag_Processable;
  setBoundingBox(CBoundingBox3D{{-1.0f, -0.1f, -0.25f}, {1.0f, 0.6f, 0.25f}});
  hingeJoint = JointCreateHinge(gPhysics->mainWorld, nullptr);
  springJoint = JointCreateHinge(gPhysics->mainWorld, nullptr);
  activationPending = true;
  object1 = jointedObject(hObject1);
  object2 = jointedObject(hObject2);
  // Without limits the stops open to a full turn, overwriting the stored minRot and maxRot that
  // the at-limit queries compare against.
  if (!useRotationalLimits) {
    minRot = -180.0f;
    maxRot = 180.0f;
  }
  // Null when hHinge is empty or names an actor that is not a CHingeActor, which turns off the
  // drive in process.
  dependentHinge = static_cast<CHingeActor*>(CEntity::cast(hHinge.ptr(), registryEntry.nameHash));
  bendSoundHandle.release();
  cyclicSoundHandle.release();
  bendSoundHandle.find(bentSound);
  cyclicSoundHandle.find(cyclicSound);
  return true;
}

// Runs once, from the first process call after setup. Both bodies are woken even when the hinge
// joint is missing; a missing object leaves a null body, and attaching with it joins the other
// object to the static world.
void CHingeActor::activate() {
  activationPending = false;
  dxBody* b1 = object1 ? object1->getODEBody(nullptr) : nullptr;
  dxBody* b2 = object2 ? object2->getODEBody(nullptr) : nullptr;
  for (dxBody* b : {b1, b2}) {
    if (!b) continue;
    BodyUnlock(b);
    BodyEnable(b);
  }
  if (!hingeJoint) return;
  JointAttach(hingeJoint, b1, b2);
  const CVector axis = rotation.getBodyXAxisInInertialSpace();
  JointSetHingeAnchor(hingeJoint, pos.x, pos.y, pos.z);
  JointSetHingeAxis(hingeJoint, axis.x, axis.y, axis.z);
  // Friction is a motor aimed at zero velocity whose force is capped at maxFrictionForce, so it
  // resists turning up to that force.
  if (useDryFriction) {
    JointSetHingeParam(hingeJoint, dParamFMax, maxFrictionForce);
    JointSetHingeParam(hingeJoint, dParamVel, 0.0f);
  }
  JointSetHingeParam(hingeJoint, dParamLoStop, minRot * kDegreesToRadians);
  JointSetHingeParam(hingeJoint, dParamHiStop, maxRot * kDegreesToRadians);
  // The spring is a second hinge on the same anchor and axis with both stops at 0, so it pulls the
  // bodies back towards the starting angle, as softly as ERP and CFM allow. Negative values are
  // clamped to 0 and written back to the properties.
  if (springFlag && springJoint) {
    JointAttach(springJoint, b1, b2);
    JointSetHingeAnchor(springJoint, pos.x, pos.y, pos.z);
    JointSetHingeAxis(springJoint, axis.x, axis.y, axis.z);
    JointSetHingeParam(springJoint, dParamLoStop, 0.0f);
    JointSetHingeParam(springJoint, dParamHiStop, 0.0f);
    if (springERP < 0.0f) springERP = 0.0f;
    if (springCFM < 0.0f) springCFM = 0.0f;
    JointSetHingeParam(springJoint, dParamStopERP, springERP);
    JointSetHingeParam(springJoint, dParamStopCFM, springCFM);
  }
  // Clears the lowest collide bit of both objects; breakJoint makes the opposite call, so set
  // collisions resume once the joint is broken.
  if (!collideWithSet) {
    if (object1) object1->maskCollideBits(~1u, 0u);
    if (object2) object2->maskCollideBits(~1u, 0u);
  }
}

// Clamps s into the band from bentLoRate to bentHiRate and maps it linearly onto the frequencies:
// with the defaults, s = 15 gives 0.1 + 15/30 * 0.9 = 0.55, and s = 45 is clamped to 30 and gives
// 1.0.
float CHingeActor::bendFrequency(float s) const {
  if (s < bentLoRate) s = bentLoRate;
  if (s > bentHiRate) s = bentHiRate;
  const float width = bentHiRate - bentLoRate;
  if (width == 0.0f) return bentLoFreq;
  return bentLoFreq + (s - bentLoRate) / width * (bentHiFreq - bentLoFreq);
}

void CHingeActor::process(float dt) {
  if (!hingeJoint) return;
  if (activationPending) {
    activate();
  } else if (useDryFriction && maxFrictionForce > 0.0f) {
    // While turning faster than 0.1 degrees per second against friction, each attached body's
    // auto-disable timer is set to its maximum so the world does not put it to sleep mid-turn.
    const float rate = JointGetHingeAngleRate(hingeJoint) * kRadiansToDegrees;
    if (rate < -0.1f || rate > 0.1f) {
      for (int i = 0; i < 2; ++i)
        if (dxBody* b = JointGetBody(hingeJoint, i)) BodySetAutoDisableTimerToMax(b);
    }
  }
  const float a = JointGetHingeAngle(hingeJoint);
  // Without limits the joint angle wraps between +pi and -pi, seen as a jump of more than pi
  // between frames. Ratchet 1 resets its low stop to -pi only for a wrap from positive to
  // negative, so its raised stop does not block the next turn; ratchet 2 resets its high stop to
  // +pi on any wrap.
  if (!useRotationalLimits && ratchet != 0 && std::fabs(a - previousAngle) > kPi) {
    if (previousAngle > 0.0f && a < 0.0f && ratchet == 1) {
      minRot = -180.0f;
      JointSetHingeParam(hingeJoint, dParamLoStop, -kPi);
    } else if (ratchet == 2) {
      maxRot = 180.0f;
      JointSetHingeParam(hingeJoint, dParamHiStop, kPi);
    }
  }
  // On each frame the angle sits strictly inside the stops, a ratchet moves one stop to it, so the
  // hinge cannot go back: with ratchet 1 and the angle at 0.5 radians, the low stop becomes 0.5
  // and minRot about 28.6 degrees, and a later pull back to 0.4 meets that stop.
  const float lo = minRot * kDegreesToRadians, hi = maxRot * kDegreesToRadians;
  if (ratchet == 1 && a > lo && a < hi) {
    JointSetHingeParam(hingeJoint, dParamLoStop, a);
    minRot = a * kRadiansToDegrees;
  } else if (ratchet == 2 && a > lo && a < hi) {
    JointSetHingeParam(hingeJoint, dParamHiStop, a);
    maxRot = a * kRadiansToDegrees;
  }
  // Drives this motor at the dependent hinge's rate times rotationScalar with force up to
  // maxFrictionForce, replacing the friction motor's zero velocity every frame. A driving hinge
  // whose stops are under 0.01 radians apart counts as locked and drives at 0.
  if (dependentHinge && dependentHinge->hingeJoint) {
    dxJoint* other = dependentHinge->hingeJoint;
    float r = JointGetHingeAngleRate(other);
    if (std::fabs(JointGetHingeParam(other, dParamHiStop) - JointGetHingeParam(other, dParamLoStop)) < 0.01f) r = 0.0f;
    JointSetHingeParam(hingeJoint, dParamFMax, maxFrictionForce);
    JointSetHingeParam(hingeJoint, dParamVel, r * rotationScalar);
  }

  const float s = std::fabs(JointGetHingeAngleRate(hingeJoint) * kRadiansToDegrees);
  if (s > bentLoRate && s <= bentHiRate && !bendInstance.isActive() && !bentSound.isEmpty())
    bendInstance = bendSoundHandle.start(pos, this);
  if (bendInstance.isActive()) {
    if (s <= bentLoRate || s > bentHiRate) {
      bendInstance.stop();
    } else {
      bendInstance.setPosition(pos);
      bendInstance.setFrequency(bendFrequency(s));
      bendInstance.setVolume(1.0f);
    }
  }
  // A full turn takes 360 / s seconds, split into cyclicSoundPerRevolution intervals: at 90
  // degrees per second and 4 per turn the sound restarts every second. Subtracting the period
  // keeps the leftover time; at most one start happens per frame, and the timer is left untouched
  // while the hinge is still.
  if (!cyclicSound.isEmpty() && cyclicSoundPerRevolution > 0 && s > 0.0f) {
    const float period = (360.0f / s) / float(cyclicSoundPerRevolution);
    cyclicTimer += dt;
    if (cyclicTimer >= period) {
      cyclicTimer -= period;
      if (cyclicInstance.isActive()) cyclicInstance.stop();
      cyclicInstance = cyclicSoundHandle.start(pos, this);
    }
  }
  if (cyclicInstance.isActive()) {
    if (s < 0.01f) {
      cyclicInstance.stop();
    } else {
      cyclicInstance.setPosition(pos);
      cyclicInstance.setFrequency(1.0f);
      cyclicInstance.setVolume(1.0f);
    }
  }
  previousAngle = a;
}

void CHingeActor::stopProcessing(EStopProcessingReason reason) {
  CActorBase::stopProcessing(reason);
  bendInstance.stop();
  cyclicInstance.stop();
}

void CHingeActor::setMinimumRotation(float degrees) {
  minRot = degrees;
  if (hingeJoint) JointSetHingeParam(hingeJoint, dParamLoStop, degrees * kDegreesToRadians);
}

void CHingeActor::setMaximumRotation(float degrees) {
  maxRot = degrees;
  if (hingeJoint) JointSetHingeParam(hingeJoint, dParamHiStop, degrees * kDegreesToRadians);
}

// Within 1 degree of the stored limit counts as at it; false before activation, when the
// unattached joint's angle means nothing.
bool CHingeActor::atMinimumRotation() const {
  if (activationPending || !hingeJoint) return false;
  return std::fabs(JointGetHingeAngle(hingeJoint) * kRadiansToDegrees - minRot) <= 1.0f;
}

bool CHingeActor::atMaximumRotation() const {
  if (activationPending || !hingeJoint) return false;
  return std::fabs(JointGetHingeAngle(hingeJoint) * kRadiansToDegrees - maxRot) <= 1.0f;
}

float CHingeActor::getAngle() const {
  if (activationPending || !hingeJoint) return 0.0f;
  return JointGetHingeAngle(hingeJoint) * kRadiansToDegrees;
}

float CHingeActor::getAngleRate() const {
  if (activationPending || !hingeJoint) return 0.0f;
  return JointGetHingeAngleRate(hingeJoint) * kRadiansToDegrees;
}

// Detaches both joints but keeps them allocated until the destructor or the next setup, disables
// the actor and turns set collisions back on when activate turned them off.
void CHingeActor::breakJoint() {
  if (hingeJoint) JointAttach(hingeJoint, nullptr, nullptr);
  if (springJoint) JointAttach(springJoint, nullptr, nullptr);
  if (gGameBase) gGameBase->enableActor(this, false);
  if (!collideWithSet) {
    if (object1) object1->maskCollideBits(0xFFFFFFFFu, 1u);
    if (object2) object2->maskCollideBits(0xFFFFFFFFu, 1u);
  }
}

// Sets the friction motor at once, even when useDryFriction is off; activate does not reset the
// motor force, so a value set before activation stays.
void CHingeActor::setJointFriction(float value) {
  maxFrictionForce = value;
  if (!hingeJoint) return;
  JointSetHingeParam(hingeJoint, dParamFMax, value);
  JointSetHingeParam(hingeJoint, dParamVel, 0.0f);
}

// Builds a rotation from the axis, exchanges the first and third columns of the matrix and passes
// it to setPos without a position; activate reads the local x axis, so this aims the hinge only
// while activation is pending.
void CHingeActor::alignHingeAxis(const CVector& axis) {
  CMatrix m;
  CActorBase::rotationFromAngles(delta2Orient(axis), m);
  for (int r = 0; r < 3; ++r) {
    const float x = m.m[r][0];
    m.m[r][0] = m.m[r][2];
    m.m[r][2] = x;
  }
  CActorBase::setPos(nullptr, &m);
}

// ---- natives --------------------------------------------------------------------------------

namespace {

// Natives without a result find the actor at frame offset 0 and their argument at 4; natives with
// a result find it at 4 and write the result at 0. Each proxy does nothing when no actor is found.
CHingeActor* self(uint8_t* f, int offset, const char* name) { return frameThis<CHingeActor>(f, offset, name); }

void setMinimumRotation_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 0, "setMinimumRotation")) h->setMinimumRotation(frameFloat(f, 4));
}
void setMaximumRotation_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 0, "setMaximumRotation")) h->setMaximumRotation(frameFloat(f, 4));
}
void atMinimumRotation_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 4, "atMinimumRotation")) setFrameBool(f, 0, h->atMinimumRotation());
}
void atMaximumRotation_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 4, "atMaximumRotation")) setFrameBool(f, 0, h->atMaximumRotation());
}
void getAngle_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 4, "getAngle")) setFrameFloat(f, 0, h->getAngle());
}
void getAngleRate_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 4, "getAngleRate")) setFrameFloat(f, 0, h->getAngleRate());
}
void breakJoint_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 0, "breakJoint")) h->breakJoint();
}
void setJointFriction_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 0, "setJointFriction")) h->setJointFriction(frameFloat(f, 4));
}
void alignHingeAxis_proxy(uint8_t* f) {
  if (CHingeActor* h = self(f, 0, "alignHingeAxis")) h->alignHingeAxis(frameVector(f, 4));
}

}  // namespace

void CHingeActor::initClass_IMPL() {
  using VM = VelmorVirtualMachine;
  VM::exportNativeFunction("CHingeActor", "void setMinimumRotation(float angleInDegrees)", setMinimumRotation_proxy);
  VM::exportNativeFunction("CHingeActor", "void setMaximumRotation(float angleInDegrees)", setMaximumRotation_proxy);
  VM::exportNativeFunction("CHingeActor", "bool atMinimumRotation()", atMinimumRotation_proxy);
  VM::exportNativeFunction("CHingeActor", "bool atMaximumRotation()", atMaximumRotation_proxy);
  VM::exportNativeFunction("CHingeActor", "float getAngle()", getAngle_proxy);
  VM::exportNativeFunction("CHingeActor", "float getAngleRate()", getAngleRate_proxy);
  VM::exportNativeFunction("CHingeActor", "void breakJoint()", breakJoint_proxy);
  VM::exportNativeFunction("CHingeActor", "void setJointFriction(float value)", setJointFriction_proxy);
  VM::exportNativeFunction("CHingeActor", "void alignHingeAxis(vector iHingeAxis)", alignHingeAxis_proxy);
}
