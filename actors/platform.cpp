/*
 * Moves an actor along a camera path and keeps an optional rigid body in step with it, so the
 * platform pushes, carries and crushes what it meets. Scripts and event conditions call
 * startMoving or the key helpers to set a goal time and a rate. Each frame, process runs the state
 * machine in stateStep, which advances param, then positionPlatform evaluates the path at param
 * and drives the body's linear and angular motors toward that pose. The body's moved callback
 * writes the body pose back into the actor through simUpdate. setup must run before processing,
 * because it builds the body, motors and geoms that the frame code reads.
 */
#include "actors/platform.h"

#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/camera_path_actor.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "core/time_factor.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "physics/geomutil.h"
#include "physics/joint.h"
#include "physics/math_and_rotation.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CPlatform::fileVersion = 30;
CEntityClassType CPlatform::registryEntry("CPlatform", &CPlatform::CreateFunc, &CPlatform::fileVersion, 30,
                                          &CActor::registryEntry, int(sizeof(CPlatform)), nullptr);

namespace {

using VM = VelmorVirtualMachine;

// Bounding box used in place of a model's box when modelType is 2, which caches no model.
const CBoundingBox3D kNoModelBox{{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}};

// Copies a 3x3 rotation into a 12-float array with a row stride of 4 and zeroes the fourth column,
// the same layout bodyRotation reads back.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

CMatrix bodyRotation(const dxBody* body) {
  const float* R = BodyGetRotation(body);
  CMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = R[4 * r + c];
  return m;
}

CVector bodyPosition(const dxBody* body) {
  const float* p = BodyGetPosition(body);
  return CVector(p[0], p[1], p[2]);
}

// One addition or subtraction of a whole turn.
float wrapOnce(float a) {
  // One correction only: an input within (-3π, 3π) lands in [-π, π]; for example 3.5 becomes 3.5 -
  // 6.283 = -2.783.
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

// ---- natives ----

void getParameter_proxy(uint8_t* f) {
  // Natives that return a value write the result at offset 0 and read the object at offset 4. The
  // others read the object at 0, with arguments following from offset 4.
  if (CPlatform* p = frameThis<CPlatform>(f, 4, "getParameter")) setFrameFloat(f, 0, p->param);
}
void setParameter_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "setParameter")) p->setParameter(frameFloat(f, 4));
}
void startMoving_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "startMoving")) p->startMoving(frameFloat(f, 4), frameFloat(f, 8));
}
void moveToStart_proxy(uint8_t* f) {
  // The stored backward rate is passed through, so a value of zero or below takes startMoving's
  // rules for such rates.
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "moveToStart")) p->startMoving(0.0f, p->backwardMovementRate);
}
void moveToEnd_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "moveToEnd"))
    p->startMoving(p->getPathTotalTime(), p->forwardMovementRate);
}
void moveToNextKey_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "moveToNextKey")) p->moveToNextKey(frameFloat(f, 4));
}
void moveToPrevKey_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "moveToPrevKey")) p->moveToPrevKey(frameFloat(f, 4));
}
void moveToKey_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "moveToKey")) p->moveToKey(frameInt(f, 4), frameFloat(f, 8));
}
void stopMoving_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "stopMoving")) p->stopMoving();
}
void getPathTotalTime_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 4, "getPathTotalTime")) setFrameFloat(f, 0, p->getPathTotalTime());
}
void getMovementRate_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 4, "getMovementRate")) setFrameFloat(f, 0, p->movementRate);
}
void setMovementRate_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 0, "setMovementRate")) p->movementRate = frameFloat(f, 4);
}
void enableParts_proxy(uint8_t* f) {
  if (CPlatform* p = frameThis<CPlatform>(f, 4, "enableParts"))
    setFrameInt(f, 0, p->enableParts(frameString(f, 8), frameBool(f, 12)));
}

}  // namespace

// ---- registration --------------------------------------------------------------------------

CEntity* CPlatform::CreateFunc() { return new (std::nothrow) CPlatform; }

// A placeholder model name is set, which level data can replace before setup caches it.
CPlatform::CPlatform() {
  modelInstance.setModelName("placeholder.smf");
  processPriority = kProcessPriority;
}

CPlatform::~CPlatform() {
  // The physics objects go first; the model assets go after them.
  destroyODEStuff();
  modelInstance.releaseAssets();
}

void CPlatform::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  // Parent properties are inherited before this class declares its own, and script exports happen
  // only when the VM is running.
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CPlatform", "CActor", -1);
  // Scripts see the path as a handle stored at pathActorRef, which setup fills from pathActor.
  VM::exportMemberVariable("CPlatform", "@CCameraPathActor pathActor", int(offsetof(CPlatform, pathActorRef)));
  VM::exportNativeFunction("CPlatform", "float getParameter()", getParameter_proxy);
  VM::exportNativeFunction("CPlatform", "void setParameter(float param)", setParameter_proxy);
  VM::exportNativeFunction("CPlatform", "void startMoving(float goalParam, float movementRate)", startMoving_proxy);
  VM::exportNativeFunction("CPlatform", "void moveToStart()", moveToStart_proxy);
  VM::exportNativeFunction("CPlatform", "void moveToEnd()", moveToEnd_proxy);
  VM::exportNativeFunction("CPlatform", "void moveToNextKey(float movementRate)", moveToNextKey_proxy);
  VM::exportNativeFunction("CPlatform", "void moveToPrevKey(float movementRate)", moveToPrevKey_proxy);
  VM::exportNativeFunction("CPlatform", "void moveToKey(int keyIndex, float movementRate)", moveToKey_proxy);
  VM::exportNativeFunction("CPlatform", "void stopMoving()", stopMoving_proxy);
  VM::exportNativeFunction("CPlatform", "float getPathTotalTime()", getPathTotalTime_proxy);
  VM::exportNativeFunction("CPlatform", "float getMovementRate()", getMovementRate_proxy);
  VM::exportNativeFunction("CPlatform", "void setMovementRate(float movementRate)", setMovementRate_proxy);
  VM::exportNativeFunction("CPlatform", "int enableParts(string namePattern, bool flag)", enableParts_proxy);
}

void CPlatform::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CPlatform, modelInstance, eDataType_CModelInstance, "Model");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, state, eDataType_int, "State");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, groundType, eDataType_int, "Ground Type");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, param, eDataType_float, "Current time");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, forwardMovementRate, eDataType_float, "Forward movement rate");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, backwardMovementRate, eDataType_float, "Backward movement rate");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, hPathActor, eDataType_HActor, "Path");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, toStartCondition, eDataType_CEventCondition, "Move to start condition");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, toEndCondition, eDataType_CEventCondition, "Move to end condition");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, stopCondition, eDataType_CEventCondition, "Stop condition");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, arriveAtEndEvent, eDataType_CEventCommand, "Arrive at End Event");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, arriveAtStartEvent, eDataType_CEventCommand, "Arrive at Start Event");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, startSound, eDataType_String, "Start sound");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, stopSound, eDataType_String, "Stop sound");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, activeSound, eDataType_String, "Active sound");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, oneShot, eDataType_int, "One Shot");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, plotAsBoxInShadow, eDataType_int, "Plot as a box in shadow");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, plotInShadowFlag, eDataType_int, "Plot in shadow flag");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, movingEvent, eDataType_CEventCommand, "Event to raise when moving");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, alwaysVisible, eDataType_bool, "Is always Visible ?");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, ignoreRot, eDataType_bool, "Should we ignore Rotation from interactions?");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, m_fWeightInLBS, eDataType_float, "Weight (lbs)");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, pushCamera, eDataType_bool, "Push Camera ?");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, loop, eDataType_int, "Should loop ?");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, damageStyle, eDataType_int, "Damage style");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, damageType, eDataType_int, "Damage type");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, geomType, eDataType_int, "Geom type");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, geomMaterial, eDataType_int, "Geom material type");
  DECLARE_ACTOR_PROPERTY(t, CPlatform, modelType, eDataType_int, "Model type");
}

bool CPlatform::readPropertyText(const char* key, CInStream& in, String& error) {
  if (!CActor::readPropertyText(key, in, error)) return false;
  // The typed pointer is resolved again each time the handle is read. The script reference is
  // cleared here and rebuilt in setup.
  if (__qel_stricmp(key, "hPathActor") == 0) {
    // Level data may name an actor of any class here: only a camera path is a path.
    pathActor = static_cast<CCameraPathActor*>(CEntity::cast(hPathActor.ptr(), CCameraPathActor::registryEntry.nameHash));
    pathActorRef = 0;
  }
  return true;
}

// ---- set-up and the body -------------------------------------------------------------------

bool CPlatform::setup(String& error, CStrList& warnings) {
  if (!CActor::setup(error, warnings)) return false;
  // Model type 2 caches no model, so every later model access must allow a null model pointer.
  if (modelType != 2 && !modelInstance.cache(error, warnings, true)) return false;
  // Both flags are cleared first, so the model type alone decides them. Type 1 collides but is not
  // enabled, type 2 sets neither, and any other type sets both.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision);
  if (modelType == 1) {
    flags |= eFlag_Collision;
  } else if (modelType == 2) {
    // Without a model there is nothing to build geoms or a damage box from, so the body and damage
    // checks are turned off.
    geomType = 0;
    damageStyle = 0;
  } else {
    flags |= eFlag_Enabled | eFlag_Collision;
  }
  // A physics geom needs the collision flag even on a model of type 2, but geomType was already
  // forced to 0 there.
  if (geomType != 0) flags |= eFlag_Collision;
  setBoundingBox(modelType == 2 ? kNoModelBox : modelInstance.getBoundingBox());

  // Destroyed first, so that running setup again replaces the body instead of adding a second one.
  destroyODEStuff();
  if (!createODEStuff(error)) return false;
  positionPlatform(0);
  // The body stays disabled until startProcessing enables it.
  if (body) BodyDisable(body);

  CEventBase* const callbacks[] = {&toStartCondition, &toEndCondition,     &stopCondition,
                                   &arriveAtEndEvent, &arriveAtStartEvent, &movingEvent};
  for (CEventBase* callback : callbacks)
    if (!callback->setup(error)) return false;

  setProcessRadius(kProcessRadius);
  hActiveSound.cache(activeSound, error, warnings, true);
  hStopSound.cache(stopSound, error, warnings, true);
  hStartSound.cache(startSound, error, warnings, true);
  // The script handle is taken only after the path actor exists and the VM is up.
  if (pathActor && VM::isInitialized()) pathActorRef = pathActor->scriptReference();
  return true;
}

// The joints are destroyed before the body they are attached to. Pointers are nulled, so a second
// call from the destructor after setup does nothing.
void CPlatform::destroyODEStuff() {
  if (linearMotor) JointDestroy(linearMotor);
  if (angularMotor) JointDestroy(angularMotor);
  linearMotor = angularMotor = nullptr;
  delete geoms;
  geoms = nullptr;
  if (body) BodyDestroy(body);
  body = nullptr;
}

bool CPlatform::createODEStuff(String& error) {
  // geomType 0 means a platform with no body; this counts as success and every body-using path
  // checks for null.
  if (geomType == 0) return true;
  dxWorld* world = gPhysics->mainWorld;
  body = BodyCreate(world);
  BodySetNotifyContext(body, this);
  // Each time the simulation moves the body, notifyMovedFunc copies its pose back into the actor.
  BodySetNotifyMovedCallback(body, &notifyMovedFunc);

  geoms = new (std::nothrow) CGeomContainer;
  if (!geoms) GTFO("CPlatform::setup - Out of memory");
  char message[256] = {};
  // geomOffset is filled by the geom setup and is the body's centre relative to the actor origin,
  // in body space.
  if (!geoms->setup(&modelInstance, body, gPhysics->convertLbsToMass(m_fWeightInLBS), EGeomType(geomType), localBox,
                    kGeomCategoryBits, kGeomCollideBits, geomOffset, message, int(sizeof message))) {
    error = message;
    // On failure the offset is reset, so later position maths falls back to body origin equals
    // actor origin.
    geomOffset.zero();
    return false;
  }
  geoms->setMaterial(EGeomMaterial(geomMaterial));
  geoms->setActor(this);

  // The linear motor holds the body on world X, Y and Z, with zero velocity until positionPlatform
  // sets one and with unlimited stops.
  linearMotor = JointCreateLMotor(world, nullptr);
  JointAttach(linearMotor, body, nullptr);
  JointSetLMotorNumAxes(linearMotor, 3);
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    JointSetLMotorAxis(linearMotor, i, 0, axes[i][0], axes[i][1], axes[i][2]);
    // Parameters for axis i sit 0x100 apart, so block plus dParamVel selects that axis's velocity.
    const int block = 0x100 * i;
    JointSetLMotorParam(linearMotor, block + dParamVel, 0.0f);
    JointSetLMotorParam(linearMotor, block + dParamFMax, kMotorForce);
    JointSetLMotorParam(linearMotor, block + dParamLoStop, -kPhysInfinity);
    JointSetLMotorParam(linearMotor, block + dParamHiStop, kPhysInfinity);
    JointSetLMotorParam(linearMotor, block + dParamCFM, 0.0f);
  }

  // Euler axes: 0 heading (world Y), 1 pitch (world X), 2 bank (world Z).
  angularMotor = JointCreateAMotor(world, nullptr);
  JointAttach(angularMotor, body, nullptr);
  JointSetAMotorMode(angularMotor, dAMotorEuler);
  JointSetAMotorNumAxes(angularMotor, 3);
  const float eulerAxes[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    JointSetAMotorAxis(angularMotor, i, 0, eulerAxes[i][0], eulerAxes[i][1], eulerAxes[i][2]);
    const int block = 0x100 * i;
    JointSetAMotorParam(angularMotor, block + dParamVel, 0.0f);
    // With ignoreRot set, each Euler axis gets zero force and zero stops in place of the unlimited
    // ones.
    if (!ignoreRot) {
      JointSetAMotorParam(angularMotor, block + dParamFMax, kMotorForce);
      JointSetAMotorParam(angularMotor, block + dParamLoStop, -kPhysInfinity);
      JointSetAMotorParam(angularMotor, block + dParamHiStop, kPhysInfinity);
    } else {
      JointSetAMotorParam(angularMotor, block + dParamFMax, 0.0f);
      JointSetAMotorParam(angularMotor, block + dParamLoStop, 0.0f);
      JointSetAMotorParam(angularMotor, block + dParamHiStop, 0.0f);
      JointSetAMotorParam(angularMotor, block + dParamCFM, 0.0f);
    }
  }

  // The body is placed at the geom centre, that is the actor position plus the offset rotated into
  // world space.
  const CVector at = pos + rotation.xformB2I(geomOffset);
  BodySetPosition(body, at.x, at.y, at.z);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
  return true;
}

void CPlatform::notifyMovedFunc(void* context) {
  // A static trampoline: the context pointer set in createODEStuff is the platform itself.
  if (context) static_cast<CPlatform*>(context)->simUpdate();
}

void CPlatform::simUpdate() {
  if (!body) return;
  const CMatrix m = bodyRotation(body);
  // The rotated geom offset is taken off the body position to get the actor origin. The base
  // setPos is called so that the pose is not pushed back into the body.
  const CVector at = bodyPosition(body) - m.xformB2I(geomOffset);
  CActorBase::setPos(&at, &m);
}

// Each argument may be null, and only the parts given are copied to the body.
void CPlatform::setPos(const CVector* position, const CMatrix* newRotation) {
  CActorBase::setPos(position, newRotation);
  if (!body) return;
  if (position) {
    const CVector at = *position + rotation.xformB2I(geomOffset);
    BodySetPosition(body, at.x, at.y, at.z);
  }
  if (newRotation) {
    float R[12];
    widen(*newRotation, R);
    BodySetRotation(body, R);
  }
}

void CPlatform::onEnabled(bool enabled) {
  CActor::onEnabled(enabled);
  if (!geoms) return;
  // Geoms follow the enabled state so a disabled platform stops colliding physically.
  if (enabled)
    geoms->enable();
  else
    geoms->disable();
}

void CPlatform::startProcessing() {
  CActor::startProcessing();
  // The body simulates only while the actor processes.
  if (body) BodyEnable(body);
}

void CPlatform::stopProcessing(EStopProcessingReason reason) {
  CActor::stopProcessing(reason);
  if (body) BodyDisable(body);
}

// ---- the path ------------------------------------------------------------------------------

float CPlatform::getPathTotalTime() const { return pathActor ? pathActor->getTotalTime() : 0.0f; }

// direct, a missing body or a locked body all place the actor on the path pose straight away.
// Otherwise the body is steered toward that pose through its motors.
void CPlatform::positionPlatform(int direct) {
  if (!pathActor) return;
  CCameraPathActor::CameraPathSKey key;
  pathActor->wEval(param, key);
  // targetPos is kept for checkForDamage, which compares its height with the current position.
  targetPos = key.position;
  if (direct || !body || BodyIsLocked(body)) {
    setPosEulerAngles(&key.position, &key.orient);
    return;
  }
  const CMatrix m = bodyRotation(body);
  // The actor is first brought to where the simulation actually left the body, so the errors below
  // are measured from there.
  const CVector at = bodyPosition(body) - rotation.xformB2I(geomOffset);
  CActorBase::setPos(&at, &m);

  const CEulerAngles now = m.extractPBH();
  const float pitchErr = wrapOnce(key.orient.pitch - now.pitch);
  const float headingErr = wrapOnce(key.orient.heading - now.heading);
  const float bankErr = wrapOnce(key.orient.bank - now.bank);

  const CVector d = key.position - pos;
  // Only position decides the lock; any orientation error left is not checked. A locked body takes
  // the direct branch next frame.
  if (d * d <= kLockDistanceSq) {
    BodyLock(body);
    return;
  }
  const float t = gameBaseFrameTime();
  CVector v(0, 0, 0), w(0, 0, 0);
  if (t > 0.0f) {
    // The speed is chosen to cover the whole error in one frame. For example, an error of 0.3 on Y
    // at t = 1/30 gives a Y velocity of 9.
    v = d * (1.0f / t);
    // Pitch error is negated, and the world-space angular velocity is projected below onto body Y,
    // X and Z to match Euler axes 0, 1 and 2.
    w = CVector(-pitchErr, headingErr, bankErr) * (1.0f / t);
  }
  for (int i = 0; i < 3; ++i) JointSetLMotorParam(linearMotor, 0x100 * i + dParamVel, v[i]);
  JointSetAMotorParam(angularMotor, dParamVel, w * rotation.getBodyYAxisInInertialSpace());
  JointSetAMotorParam(angularMotor, 0x100 + dParamVel, w * rotation.getBodyXAxisInInertialSpace());
  JointSetAMotorParam(angularMotor, 0x200 + dParamVel, w * rotation.getBodyZAxisInInertialSpace());
  BodyUnlock(body);
  BodyEnable(body);
}

// The goal is clamped to [0, total]. When param already equals the goal, the state is left as it
// was.
void CPlatform::startMoving(float goal, float rate) {
  const float total = getPathTotalTime();
  if (goal < 0.0f) goal = 0.0f;
  if (goal > total) goal = total;
  goalParam = goal;
  if (param < goal)
    state = eState_MovingForward;
  else if (param > goal)
    state = eState_MovingBackward;
  // A positive rate is used as given, a negative one picks the stored forward or backward rate by
  // direction, and zero keeps the current rate. For example, with total 8 and param 3,
  // startMoving(12, -1) gives goal 8, MovingForward and forwardMovementRate.
  if (rate > 0.0f) {
    movementRate = rate;
  } else if (rate < 0.0f) {
    if (state == eState_MovingForward)
      movementRate = forwardMovementRate;
    else if (state == eState_MovingBackward)
      movementRate = backwardMovementRate;
  }
  if (!startSound.isEmpty()) hStartSound.start(pos, this);
  // A body locked on arrival at a goal is freed so the motors can move it again.
  if (body) BodyUnlock(body);
}

int CPlatform::keyAtParameter() const {
  // The small bias keeps a time exactly at a key's start, evaluated slightly low, counted as that
  // key. Callers make sure pathActor is set.
  const float k = std::floor(pathActor->getKeyForTime(param) + 0.0001f);
  const float last = float(pathActor->getKeyCount());
  // Held inside the key range before the conversion: the position comes from level data.
  if (!(k >= -1.0f)) return -1;
  return k > last ? int(last) : int(k);
}

void CPlatform::moveToNextKey(float rate) {
  // A path without keys has nothing to move to.
  if (!pathActor || pathActor->getKeyCount() < 1) return;
  const int count = pathActor->getKeyCount();
  // The result is clamped to [1, count-1], then to at least 0 for a path with a single key. At key
  // 4 of 5 keys, 5 becomes 4.
  int index = keyAtParameter() + 1;
  if (index < 1) index = 1;
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  startMoving(pathActor->getKey(index)->startTime, rate);
}

void CPlatform::moveToPrevKey(float rate) {
  if (!pathActor || pathActor->getKeyCount() < 1) return;
  const int count = pathActor->getKeyCount();
  // Before the first key, -1 or -2 is clamped to key 0.
  int index = keyAtParameter() - 1;
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  startMoving(pathActor->getKey(index)->startTime, rate);
}

void CPlatform::moveToKey(int keyIndex, float rate) {
  if (!pathActor || pathActor->getKeyCount() < 1) return;
  const int count = pathActor->getKeyCount();
  // An out-of-range index is clamped to the first or last key rather than rejected.
  if (keyIndex > count - 1) keyIndex = count - 1;
  if (keyIndex < 0) keyIndex = 0;
  startMoving(pathActor->getKey(keyIndex)->startTime, rate);
}

void CPlatform::setParameter(float value) {
  param = value;
  // Leaving AtStart or AtEnd stops stateStep from snapping param back to 0 or to the total next
  // frame.
  if (state == eState_AtStart || state == eState_AtEnd) state = eState_Stopped;
  positionPlatform(0);
}

void CPlatform::stop() {
  // The guard means the stop sound plays once, even when stop is reached more than once.
  if (state == eState_Stopped) return;
  state = eState_Stopped;
  if (!stopSound.isEmpty()) hStopSound.start(pos, this);
}

void CPlatform::stopMoving() { stop(); }

CVector CPlatform::getInertialVelocity() {
  // Path velocity is scaled by the rate and reversed when moving backward; a platform that is not
  // moving reports zero.
  if (!pathActor || (state != eState_MovingForward && state != eState_MovingBackward)) return CVector(0, 0, 0);
  CVector v = pathActor->getVelocity(param, true) * movementRate;
  return state == eState_MovingBackward ? -v : v;
}

// ---- the frame -----------------------------------------------------------------------------

bool CPlatform::holds(const CEventCondition& condition) {
  // -1 is a call that failed: that is no reason to move.
  return callEventConditionPassingThis(condition) > 0;
}

// Returns true only while still moving toward the goal this frame, and process uses that to drive
// the active sound and damage checks. At the ends param is pinned to 0 or the total.
bool CPlatform::stateStep(float dt) {
  const float total = getPathTotalTime();
  switch (state) {
    case eState_AtStart:
      if (holds(toEndCondition)) startMoving(total, forwardMovementRate);
      param = 0.0f;
      return false;
    case eState_AtEnd:
      if (holds(toStartCondition)) startMoving(0.0f, backwardMovementRate);
      param = total;
      return false;
    case eState_Stopped:
      if (holds(toEndCondition))
        startMoving(total, forwardMovementRate);
      else if (holds(toStartCondition))
        startMoving(0.0f, backwardMovementRate);
      return false;
    case eState_MovingForward:
      if (holds(stopCondition)) {
        stop();
        return false;
      }
      param += dt * movementRate;
      callEventCommandPassingThis(movingEvent);
      // Past an intermediate goal, param is clamped to it and the platform stops with no arrival
      // event.
      if (param <= goalParam) return true;
      if (param < total) {
        param = goalParam;
        stop();
        return false;
      }
      // For example, with total 10, param 9.5, dt 0.1 and rate 10, param becomes 10.5. With loop
      // it wraps to 0.5 and keeps moving forward; otherwise it is set to 10 and the state becomes
      // AtEnd.
      if (loop) {
        param -= total;
      } else {
        param = goalParam;
        stop();
        // stop leaves the state Stopped and plays the stop sound, then the state is overwritten
        // with the end state.
        state = eState_AtEnd;
      }
      callEventCommandPassingThis(arriveAtEndEvent);
      break;
    case eState_MovingBackward:
      if (holds(stopCondition)) {
        stop();
        return false;
      }
      param -= dt * movementRate;
      callEventCommandPassingThis(movingEvent);
      if (param >= goalParam) return true;
      if (param > 0.0f) {
        param = goalParam;
        stop();
        return false;
      }
      // With loop the state becomes AtEnd and param is moved up by one path length.
      if (loop) {
        state = eState_AtEnd;
        param += total;
      } else {
        param = goalParam;
        stop();
        state = eState_AtStart;
      }
      callEventCommandPassingThis(arriveAtStartEvent);
      break;
    default:
      return false;
  }
  // After any arrival a one-shot platform locks its body and sets 2, which process treats as
  // finished for good.
  if (oneShot) {
    if (body) BodyLock(body);
    oneShot = 2;
  }
  return false;
}

void CPlatform::process(float dt) {
  // The damage cool-down counts down and is held at zero.
  damageTimer -= dt;
  if (damageTimer < 0.0f) damageTimer = 0.0f;
  if (body && gTimeFactor) BodySetTimeFactor(body, gTimeFactor->getRealTimeFactor(kTimeFactorGeneralType));
  // A finished one-shot platform, or one attached to a parent, runs no movement; the parent
  // notification positions an attached one.
  if (oneShot >= 2 || attachParent) return;

  const bool moving = stateStep(dt);
  if (moving && hActiveSound) {
    // A notified start: the instance reads as not playing once the sound has ended.
    if (!activeInstance.isPlaying()) hActiveSound.startNotified(pos, activeInstance, this);
  } else {
    activeInstance.stop();
  }
  // Damage is checked only on frames where stateStep reports motion.
  if (moving && damageStyle != 0) checkForDamage();

  const CVector before = pos;
  positionPlatform(0);
  // Velocity comes from how far the actor really moved this frame and feeds the sound's velocity.
  const CVector velocity = dt > 0.0f ? (pos - before) * (1.0f / dt) : CVector(0, 0, 0);
  activeInstance.setVelocity(velocity);
  // Geoms are moved only above a speed of 0.01, so still platforms skip the update.
  if (geomType != 0 && geoms && velocity * velocity > 0.0001f) {
    geoms->setPosition(pos + rotation.xformB2I(geomOffset));
    geoms->setRotation(rotation);
  }
}

void CPlatform::checkForDamage() {
  CBoundingBox3D box = localBox;
  // Style 1 lowers the box top by 0.25; style 2 applies only when the target is not below the
  // platform and insets each side by 0.25 on X and Z.
  if (damageStyle == 1) {
    box.max.y -= 0.25f;
  } else if (damageStyle == 2) {
    if (targetPos.y < pos.y) return;
    box.min.x += 0.25f;
    box.max.x -= 0.25f;
    box.min.z += 0.25f;
    box.max.z -= 0.25f;
  } else {
    return;
  }
  // The query is prepared and dropped: a crush deals no damage here.
  CCollisionInfo query;
  query.setupOrientedBox(box, pos, rotation, pos - targetPos);
  query.ignoreActor(this);
  // A new attack id is drawn at most once per 3 seconds of damage timer.
  if (damageTimer <= 0.0f) {
    damageTimer = 3.0f;
    attackId = SDamageInfo::getNextAttackId();
  }
}

// ---- collision, coupling and display -------------------------------------------------------

bool CPlatform::collideWithMe(CCollisionInfo& query) {
  // Purposes 4 and 7 get special handling here, and model type 2 collides only through the purpose
  // 7 bounding box.
  if (!pushCamera && query.purpose == 4) return false;
  if (query.purpose == 7) return collideWithMyBoundingBox(query);
  if (modelType == 2) return false;
  const CModel* model = modelInstance.modelPtr;
  if (!model || model->collisionPartCount < 1) return collideWithMyBoundingBox(query);
  bool hit = false;
  // Every part is tested without stopping early, so each hit part can add its results.
  for (int i = 0; i < model->collisionPartCount; ++i)
    if (collideWithMyMesh(query, i)) hit = true;
  return hit;
}

bool CPlatform::collideWithMyMesh(CCollisionInfo& query, int part) {
  const CModel* model = modelInstance.modelPtr;
  if (!model || part < 0 || part >= model->collisionPartCount) return false;
  CCollisionMesh* mesh = model->getCollisionPartByIndex(part);
  if (!mesh) return false;
  // Collision parts follow the render parts in the model's matrix table, so their index is offset
  // by partCount. The result is composed with the actor's pose.
  const CXForm partToWorld = model->getPartToWorldMatrix(model->partCount() + part, modelInstance.currentFrame) *
                             xformFromColumnRotation(pos, rotation);
  const CVector partPos = partToWorld.getTrans();
  const CMatrix partRot = columnRotationOf(partToWorld);
  CCollisionInfo local;
  // The query is moved into part space for the mesh test, then the result is mapped back to world
  // space.
  query.instance(partPos, partRot, &local);
  local.context.part = part;
  if (!local.intersectCollisionMesh(mesh)) return false;
  query.instanceRestore(partPos, partRot, local);
  // The newest result is tagged with this platform's ground type.
  if (query.resultCount > 0) query.results[query.resultCount - 1].context.surface = groundType;
  return true;
}

void CPlatform::attachParentMovedNotify(const CXForm& parentToWorld) {
  CPlatform* parent =
      static_cast<CPlatform*>(CEntity::cast(attachParent, CPlatform::registryEntry.nameHash));
  CXForm female, male;
  // Only a platform parent with a female tag, joined to a male tag here, is followed along the
  // path; anything else uses the plain attachment.
  if (parent && parent->getTagToBodyMatrix("female", &female) && getTagToBodyMatrix("male", &male)) {
    const CVector target = parent->pos + parent->rotation.xformB2I(female.getTrans());
    computeAttachPositionAlongPath(target, male.getTrans());
    return;
  }
  CActor::attachParentMovedNotify(parentToWorld);
}

void CPlatform::computeAttachPositionAlongPath(const CVector& target, const CVector& tagOffset) {
  // Searches param so that the tag, rotated by the path orientation, meets the target. The step
  // starts at 1 and is reversed and halved whenever the path velocity points away from the
  // remaining error, giving 1, -0.5, 0.25 and so on. It ends after kMaxAttachSearchRounds, at a
  // step below 0.0001, or when pushing outward at either end.
  if (!pathActor || pathActor->getKeyCount() < 2) return;
  const float total = pathActor->getTotalTime();
  float step = 1.0f;
  for (int round = 0; round < kMaxAttachSearchRounds && std::fabs(step) > 0.0001f; ++round) {
    CCameraPathActor::CameraPathSKey key;
    pathActor->wEval(param, key);
    const float sp = std::sin(key.orient.pitch), cp = std::cos(key.orient.pitch);
    const float sh = std::sin(key.orient.heading), ch = std::cos(key.orient.heading);
    const float sb = std::sin(key.orient.bank), cb = std::cos(key.orient.bank);
    const float x = tagOffset.x, y = tagOffset.y, z = tagOffset.z;
    // The tag offset is rotated by the heading, pitch and bank matrix of the path orientation at
    // param.
    const CVector rotated((ch * cb + sh * sp * sb) * x + (sh * sp * cb - ch * sb) * y + sh * cp * z,
                          cp * sb * x + cp * cb * y - sp * z,
                          (ch * sp * sb - sh * cb) * x + (sh * sb + ch * sp * cb) * y + ch * cp * z);
    const CVector d = target - (key.position + rotated);
    const CVector v = pathActor->getVelocity(param, true);
    if ((v * d) * step <= 0.0f) step = -0.5f * step;
    if (param <= 0.0f && step < 0.0f) {
      param = 0.0f;
      break;
    }
    if (param >= total && step > 0.0f) {
      param = total;
      break;
    }
    param += step;
    // An overshoot past either end clamps param and halves the step back inward.
    if (param <= 0.0f) {
      param = 0.0f;
      step = std::fabs(0.5f * step);
    } else if (param >= total) {
      param = total;
      step = -std::fabs(0.5f * step);
    }
  }
  positionPlatform(0);
}

void CPlatform::restingOnActorNotify(SRestingOnActorNotify& notify) {
  // Kind 1 only returns to the path pose; other nonzero kinds reposition and then run the base
  // handling, and kind 0 runs only the base handling.
  if (notify.kind == 1) {
    // The platform keeps to its path rather than riding its support.
    positionPlatform(0);
    return;
  }
  if (notify.kind != 0) positionPlatform(0);
  CActor::restingOnActorNotify(notify);
}

bool CPlatform::getTagToBodyMatrix(const char* tag, CXForm* out) {
  // A platform without a model (model type 2) has no tags.
  return modelInstance.modelPtr && modelInstance.getTagToBodyMatrix(tag, out);
}

bool CPlatform::addToDisplayList(CDisplayList& list) {
  // The actor transform is pushed for the model and popped after. The node is marked as a shadow
  // receiver, and the result reports whether a node was added.
  instance(list);
  SModelRenderOptions options;
  options.setDefaults();
  CDisplayListNode* node = modelInstance.addToDisplayList(list, this, options);
  if (node) node->flags |= kShadowReceiverFlag;
  list.instanceRestore();
  return node != nullptr;
}
