/*
 * Implements the fixed and universal joint actors. Each setup creates its joint unattached in the
 * main physics world, caches the jointed objects from their handles and sets activationPending;
 * the next process call wakes both bodies through wakeBodies and attaches the joint. The fixed
 * joint does nothing further, while the universal joint checks and clears its force feedback,
 * damps the bodies and drives the bend sound on every frame. Both export one native, breakJoint,
 * which detaches the joint and disables the actor.
 */
#include "actors/joint_actors.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/hinge_actor.h"
#include "actors/physics_object_base.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/joint.h"
#include "physics/physics.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CFixedJointActor::fileVersion = 1;
CEntityClassType CFixedJointActor::registryEntry("CFixedJointActor", &CFixedJointActor::CreateFunc,
                                                 &CFixedJointActor::fileVersion, 1, &CActor::registryEntry,
                                                 int(sizeof(CFixedJointActor)), nullptr);
int CUniversalJointActor::fileVersion = 1;
CEntityClassType CUniversalJointActor::registryEntry("CUniversalJointActor", &CUniversalJointActor::CreateFunc,
                                                     &CUniversalJointActor::fileVersion, 1, &CActor::registryEntry,
                                                     int(sizeof(CUniversalJointActor)), nullptr);

namespace {

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

// The two objects' bodies, unlocked and woken; null for a missing object.
void wakeBodies(CPhysicsObjectBase* a, CPhysicsObjectBase* b, dxBody** b1, dxBody** b2) {
  *b1 = a ? a->getODEBody(nullptr) : nullptr;
  *b2 = b ? b->getODEBody(nullptr) : nullptr;
  for (dxBody* body : {*b1, *b2}) {
    if (!body) continue;
    BodyUnlock(body);
    BodyEnable(body);
  }
}

// These natives have no result, so the actor is found at frame offset 0; without an actor nothing
// is called.
void breakFixed_proxy(uint8_t* f) {
  if (auto* a = frameThis<CFixedJointActor>(f, 0, "breakJoint")) a->breakJoint();
}
void breakUniversal_proxy(uint8_t* f) {
  if (auto* a = frameThis<CUniversalJointActor>(f, 0, "breakJoint")) a->breakJoint();
}

}  // namespace

// ---- fixed joint ----------------------------------------------------------------------------

CEntity* CFixedJointActor::CreateFunc() { return new (std::nothrow) CFixedJointActor; }

CFixedJointActor::~CFixedJointActor() {
  if (joint) JointDestroy(joint);
  hObject1 = HActor();
  hObject2 = HActor();
}

void CFixedJointActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CFixedJointActor, hObject1, eDataType_HActor, "Object 1");
  DECLARE_ACTOR_PROPERTY(t, CFixedJointActor, hObject2, eDataType_HActor, "Object 2");
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CFixedJointActor", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CFixedJointActor", "void breakJoint()", breakFixed_proxy);
}

// A previous joint is destroyed so a repeated setup does not leak it; the new one starts
// unattached and is joined to the bodies on the first process call.
bool CFixedJointActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  if (joint) JointDestroy(joint);
  flags &= ~uint32_t(eFlag_Enabled);
  flags |= eFlag_Processable;
  setBoundingBox(CBoundingBox3D{{-0.25f, -1.0f, -0.25f}, {0.25f, 1.0f, 0.25f}});
  joint = JointCreateFixed(gPhysics->mainWorld, nullptr);
  activationPending = true;
  object1 = jointedObject(hObject1);
  object2 = jointedObject(hObject2);
  return true;
}

// Works only on the first call after setup. Fixing after attaching makes the joint hold whatever
// relative pose the bodies have at that moment.
void CFixedJointActor::process(float) {
  if (!activationPending || !joint) return;
  activationPending = false;
  dxBody *b1, *b2;
  wakeBodies(object1, object2, &b1, &b2);
  JointAttach(joint, b1, b2);
  JointSetFixed(joint, -1.0f, -1.0f);
}

// Detaches the joint but keeps it allocated until the destructor or the next setup, and disables
// the actor.
void CFixedJointActor::breakJoint() {
  if (joint) JointAttach(joint, nullptr, nullptr);
  if (gGameBase) gGameBase->enableActor(this, false);
}

// ---- universal joint --------------------------------------------------------------------------

CEntity* CUniversalJointActor::CreateFunc() { return new (std::nothrow) CUniversalJointActor; }

CUniversalJointActor::~CUniversalJointActor() {
  if (joint) JointDestroy(joint);
  hObject1 = HActor();
  hObject2 = HActor();
}

void CUniversalJointActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CUniversalJointActor", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CUniversalJointActor", "void breakJoint()", breakUniversal_proxy);
}

void CUniversalJointActor::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, hObject1, eDataType_HActor, "Object 1");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, hObject2, eDataType_HActor, "Object 2");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, minRot, eDataType_float, "Minimum rotation in degrees");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, maxRot, eDataType_float, "Maxmimum rotation in degrees");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, maxBreakVelocity, eDataType_float,
                         "Maximum Velocity(TM) to break joint");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, dampenMe, eDataType_bool, "Dampen bodies");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, bentSound, eDataType_String, "Bend Sound");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, bentLoFreq, eDataType_float, "Lo Frequency Bend");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, bentLoRate, eDataType_int, "Lo Rotation Rate");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, bentHiFreq, eDataType_float, "Hi Frequency Bend");
  DECLARE_ACTOR_PROPERTY(t, CUniversalJointActor, bentHiRate, eDataType_int, "Hi Rotation Rate");
}

// The feedback is zeroed and handed to the joint, which keeps its address so the physics world can
// write the joint's forces into it; nothing is registered when the joint could not be created.
bool CUniversalJointActor::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  if (joint) JointDestroy(joint);
  flags &= ~uint32_t(eFlag_Enabled);
  flags |= eFlag_Processable;
  setBoundingBox(CBoundingBox3D{{-0.25f, -0.25f, -1.0f}, {0.25f, 0.25f, 1.0f}});
  joint = JointCreateUniversal(gPhysics->mainWorld, nullptr);
  std::memset(&feedback, 0, sizeof feedback);
  if (joint) JointSetFeedback(joint, &feedback);
  activationPending = true;
  object1 = jointedObject(hObject1);
  object2 = jointedObject(hObject2);
  bendSoundHandle.release();
  bendSoundHandle.find(bentSound);
  return true;
}

// Unlike the hinge, s is not clamped; process calls this only for s inside the band. With the
// defaults, s = 10 gives 0.1 + 10/30 * 0.9 = 0.4.
float CUniversalJointActor::bendFrequency(float s) const {
  const float width = float(bentHiRate - bentLoRate);
  if (width == 0.0f) return bentLoFreq;
  return bentLoFreq + (s - float(bentLoRate)) / width * (bentHiFreq - bentLoFreq);
}

// The break test reads the force from the last physics step before the feedback is cleared, so
// each force is tested once: with maxBreakVelocity 100, a force of length 300 gives 150 and breaks
// the joint. The rest of the frame still runs after a break.
void CUniversalJointActor::process(float) {
  if (!joint) return;
  if (maxBreakVelocity > 0.0f) {
    const CVector force(feedback.f1[0], feedback.f1[1], feedback.f1[2]);
    if (0.5f * force.length() > maxBreakVelocity) breakJoint();
  }
  std::memset(&feedback, 0, sizeof feedback);
  if (activationPending) {
    activationPending = false;
    dxBody *b1, *b2;
    wakeBodies(object1, object2, &b1, &b2);
    JointAttach(joint, b1, b2);
    // Both axes come from the actor's current orientation, x first and y second, and get the same
    // stops; adding 0x100 to a parameter selects it on the second axis, as in ODE's parameter
    // groups.
    const CVector x = rotation.getBodyXAxisInInertialSpace(), y = rotation.getBodyYAxisInInertialSpace();
    JointSetUniversalAnchor(joint, pos.x, pos.y, pos.z);
    JointSetUniversalAxis1(joint, x.x, x.y, x.z);
    JointSetUniversalAxis2(joint, y.x, y.y, y.z);
    const float lo = minRot * kDegreesToRadians, hi = maxRot * kDegreesToRadians;
    JointSetUniversalParam(joint, dParamLoStop, lo);
    JointSetUniversalParam(joint, dParamHiStop, hi);
    JointSetUniversalParam(joint, 0x100 + dParamLoStop, lo);
    JointSetUniversalParam(joint, 0x100 + dParamHiStop, hi);
  }
  // Scales each body's linear velocity by kDamping per frame, not per second, so the damping
  // depends on frame rate: 10 frames leave 0.98^10, about 0.82.
  if (dampenMe) {
    for (CPhysicsObjectBase* o : {object1, object2}) {
      dxBody* b = o ? o->getODEBody(nullptr) : nullptr;
      if (!b) continue;
      const float* v = BodyGetLinearVel(b);
      BodySetLinearVel(b, v[0] * kDamping, v[1] * kDamping, v[2] * kDamping);
    }
  }
  const float r1 = JointGetUniversalAngle1Rate(joint) * CHingeActor::kRadiansToDegrees;
  const float r2 = JointGetUniversalAngle2Rate(joint) * CHingeActor::kRadiansToDegrees;
  // The bend rate combines both axes' rates: 3 and 4 degrees per second give 5. A sound is started
  // for any motion, then stopped in the same frame when the rate is outside the band.
  const float s = std::sqrt(r1 * r1 + r2 * r2);
  if (s > 0.0f && !bendInstance.isActive() && !bentSound.isEmpty()) bendInstance = bendSoundHandle.start(pos, this);
  if (bendInstance.isActive()) {
    if (s < float(bentLoRate) || s > float(bentHiRate)) {
      bendInstance.stop();
    } else {
      bendInstance.setPosition(pos);
      bendInstance.setFrequency(bendFrequency(s));
      bendInstance.setVolume(1.0f);
    }
  }
}

void CUniversalJointActor::breakJoint() {
  if (joint) JointAttach(joint, nullptr, nullptr);
  if (gGameBase) gGameBase->enableActor(this, false);
}
