/*
 * Registers the rolling-ball actor with the entity registry and, when the script VM is up, with
 * scripts, which get seven float setters. setup() builds one physics body with one sphere geom
 * sized from the model's box and hooks the body's moved callback to simUpdate(). process() runs
 * each frame: it copies the local controls into the camera block, then pushes the body. Drag and
 * velocity limits are set first. Then come edge-triggered jump and burst forces, and stick torques
 * about axes taken from the main view's flattened heading. The field values set by scripts or
 * properties are read again on every frame.
 */
#include "characters/physball_actor.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "core/quaternion.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "characters/logical_control.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "platform/controls.h"
#include "render/baseview.h"
#include "render/display_list.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CPhysBallActor::fileVersion = 1;
CEntityClassType CPhysBallActor::registryEntry("CPhysBallActor", &CPhysBallActor::CreateFunc,
                                               &CPhysBallActor::fileVersion, 1, &CVehicle::registryEntry,
                                               int(sizeof(CPhysBallActor)), nullptr);

namespace {

using VM = VelmorVirtualMachine;


constexpr float kStickDeadZone = 0.1f;

// Copies the 3 x 3 rotation into the 12-float row layout BodySetRotation takes, with the fourth
// entry of each row zeroed; R must hold 12 floats.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

// Each native: the object, then the float argument.
template <float CPhysBallActor::*Field>
void storeNative(uint8_t* f, const char* name) {
  if (CPhysBallActor* ball = frameThis<CPhysBallActor>(f, 0, name)) ball->*Field = frameFloat(f, 4);
}
// Goes through setMass() rather than storeNative so the live body's mass changes too, not just the
// field.
void setMass_proxy(uint8_t* f) {
  if (CPhysBallActor* ball = frameThis<CPhysBallActor>(f, 0, "setMass")) ball->setMass(frameFloat(f, 4));
}
void setTorque_proxy(uint8_t* f) { storeNative<&CPhysBallActor::torque>(f, "setTorque"); }
void setMaxAngularVelocity_proxy(uint8_t* f) {
  storeNative<&CPhysBallActor::maxAngularVelocity>(f, "setMaxAngularVelocity");
}
void setMaxLinearVelocity_proxy(uint8_t* f) {
  storeNative<&CPhysBallActor::maxLinearVelocity>(f, "setMaxLinearVelocity");
}
void setDampening_proxy(uint8_t* f) { storeNative<&CPhysBallActor::dampeningForce>(f, "setDampening"); }
void setBurstForce_proxy(uint8_t* f) { storeNative<&CPhysBallActor::burstForce>(f, "setBurstForce"); }
void setJumpForce_proxy(uint8_t* f) { storeNative<&CPhysBallActor::jumpForce>(f, "setJumpForce"); }

// One edge of a button: triggered in the frame of a new press only.
void edge(int32_t held, int32_t& latch, int32_t& triggered) {
  triggered = 0;
  if (latch && !held) {
    latch = 0;
  } else if (held && !latch) {
    triggered = 1;
    latch = 1;
  }
}

}  // namespace

// Nothrow new: the factory returns null instead of throwing when allocation fails.
CEntity* CPhysBallActor::CreateFunc() { return new (std::nothrow) CPhysBallActor; }

CPhysBallActor::CPhysBallActor() { model.setModelName(kPhysBallDefualtModel); }

CPhysBallActor::~CPhysBallActor() { model.releaseAssets(); }

// Properties are added after inheritFromParent(); the script class and natives are skipped
// entirely when the VM is not initialized.
void CPhysBallActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CPhysBallActor", "CVehicle", -1);
  initClass_IMPL();
}

void CPhysBallActor::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  t.add(R::eDataType_CModelInstance, "Model", "modelInstance", offsetof(CPhysBallActor, model), true,
        int(sizeof(CModelInstance)));
  // Each row becomes an editable 4-byte float property whose key names the field at that offset.
  const struct {
    const char* label;
    const char* key;
    size_t offset;
  } floats[] = {
      {"Mass", "mass", offsetof(CPhysBallActor, mass)},
      {"Torque", "torque", offsetof(CPhysBallActor, torque)},
      {"Max Angular Velocity", "maxAngularVelocity", offsetof(CPhysBallActor, maxAngularVelocity)},
      {"Max Linear Velocity", "maxLinearVelocity", offsetof(CPhysBallActor, maxLinearVelocity)},
      {"Dampening", "dampeningForce", offsetof(CPhysBallActor, dampeningForce)},
      {"Burst Force", "burstForce", offsetof(CPhysBallActor, burstForce)},
      {"Jump Force", "jumpForce", offsetof(CPhysBallActor, jumpForce)},
  };
  for (const auto& f : floats) t.add(R::eDataType_float, f.label, f.key, f.offset, true, 4);
}

void CPhysBallActor::initClass_IMPL() {
  VM::exportNativeFunction("CPhysBallActor", "void setMass(float _mass)", setMass_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setTorque(float _torque)", setTorque_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setMaxAngularVelocity(float _max)", setMaxAngularVelocity_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setMaxLinearVelocity(float _max)", setMaxLinearVelocity_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setDampening(float _dampen)", setDampening_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setBurstForce(float _busrt)", setBurstForce_proxy);
  VM::exportNativeFunction("CPhysBallActor", "void setJumpForce(float _jump)", setJumpForce_proxy);
}

// The context is the actor given at BodySetNotifyContext in setup; a null context is ignored.
void CPhysBallActor::notifyMovedFunc(void* context) {
  if (context) static_cast<CPhysBallActor*>(context)->simUpdate();
}

void CPhysBallActor::setMyBoundingBox() { setBoundingBox(model.getBoundingBox()); }

bool CPhysBallActor::setup(String& error, CStrList& warnings) {
  // Both the base set-up and caching the model must succeed before any body is made.
  if (!CActorBase::setup(error, warnings) || !model.cache(error, warnings, true)) return false;
  setMyBoundingBox();
  flags |= eFlag_Collision;
  if (const CModel* m = model.getModelPtr()) {
    for (int part = 0; part < m->partCount(); ++part)
      for (const char* pattern : {"*chunk", "*damaged", "Wheel*"})
        if (simplePatternMatch(pattern, m->partName(part), false)) model.setPartStatus(part, false);
  }
  // A body left from an earlier set-up is destroyed so a repeated set-up owns exactly one.
  if (body) {
    BodyDestroy(body);
    body = nullptr;
  }
  float largest = -1.0f;
  // The radius is half the box's largest extent: a box 3 x 4 x 2 wide gives radius 2.
  for (int a = 0; a < 3; ++a) largest = std::fmax(largest, localBox.max[a] - localBox.min[a]);
  radius = 0.5f * largest;

  body = BodyCreate(gPhysics->mainWorld);
  BodySetNotifyContext(body, this);
  BodySetNotifyMovedCallback(body, &notifyMovedFunc);

  centerOfMassOffset.zero();
  SGeomInfo sphere;
  sphere.setDefaults();
  sphere.type = eGeomTypeSphere;
  // The size is the diameter on every axis, centred on the middle of the model's local box.
  sphere.size.set(2 * radius, 2 * radius, 2 * radius);
  sphere.centre = localBox.center();
  char message[256] = {};
  // On failure the geom container's message becomes the error and set-up fails before the body is
  // enabled.
  if (!geomContainer.setup(1, &sphere, body, mass, 0x4, 0x10D7, centerOfMassOffset, message, int(sizeof message))) {
    error = message;
    return false;
  }
  geomContainer.setActor(this);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
  // The body sits at pos plus the centre-of-mass offset turned into world space; the offset was
  // zeroed above, so this is pos.
  const CVector at = pos + rotation.xformB2I(centerOfMassOffset);
  BodySetPosition(body, at.x, at.y, at.z);
  BodyEnable(body);
  geomContainer.enable();
  flags |= eFlag_Enabled;
  return true;
}

// Without local controls the camera block keeps its last values, so the ball still receives the
// last stick and button states.
void CPhysBallActor::process(float) {
  if (SControlInstance* controls = localControls()) {
    stickX = controls->getControlState(eControlCharacterX);
    stickZ = controls->getControlState(eControlCharacterZ);
    cameraH = controls->getControlState(eControlCameraH);
    cameraP = controls->getControlState(eControlCameraP);
    jumpHeld = controls->isPressed(eControlAction3);
    burstHeld = controls->isPressed(eControlAction5);
  }
  // Without a body (set-up not run, or failed before the body) there is
  // nothing to push.
  if (!body) return;
  BodySetAutoDisableTimerToMax(body);
  BodyAddDrag(body, dampeningForce);
  BodySetAngularVelLimit(body, maxAngularVelocity);
  BodySetLinearVelLimit(body, maxLinearVelocity);

  // d is the main view's facing with its height removed, of length 1, or zero when there is no
  // view or the view looks straight up or down; a zero d leaves burst and torques at zero.
  CVector d(0, 0, 0);
  if (gMainView) {
    d = orient2Delta(gMainView->orientation);
    d.y = 0.0f;
    if (d.length() > 0.0f) d.normalize();
    else d.zero();
  }
  edge(jumpHeld, jumpLatch, jumpTriggered);
  edge(burstHeld, burstLatch, burstTriggered);
  if (jumpTriggered) BodyAddExternalForce(body, 0.0f, jumpForce, 0.0f);
  // The burst is horizontal because d.y is zero.
  if (burstTriggered) BodyAddExternalForce(body, burstForce * d.x, burstForce * d.y, burstForce * d.z);
  // Each stick axis is tested against the dead zone on its own, so a slight X with a full Z gives
  // only the Z torque.
  if (std::fabs(stickZ) > kStickDeadZone || std::fabs(stickX) > kStickDeadZone) {
    // a is horizontal and at right angles to d, e.g. d = (1, 0, 0) gives a = (0, 0, 1); a torque
    // about a rolls the ball along d's line, while the X torque below is about d itself.
    CVector a(-d.z, 0.0f, d.x);   // d x (0, 1, 0)
    if (a.length() > 0.0f) a.normalize();
    else a.zero();
    if (std::fabs(stickZ) > kStickDeadZone) {
      const float s = stickZ * torque;
      BodyAddExternalTorque(body, a.x * s, a.y * s, a.z * s);
    }
    if (std::fabs(stickX) > kStickDeadZone) {
      const float s = -stickX * torque;
      BodyAddExternalTorque(body, d.x * s, d.y * s, d.z * s);
    }
  }
}

// The model box's centre is turned by the rotation rows and added to pos, so it follows the body
// as it rolls.
CVector CPhysBallActor::getCenterOfBall() const {
  const CVector c = (localBox.min + localBox.max) * 0.5f;
  // Row i of the orientation dotted with c.
  return pos + CVector(rotation.m[0][0] * c.x + rotation.m[0][1] * c.y + rotation.m[0][2] * c.z,
                       rotation.m[1][0] * c.x + rotation.m[1][1] * c.y + rotation.m[1][2] * c.z,
                       rotation.m[2][0] * c.x + rotation.m[2][1] * c.y + rotation.m[2][2] * c.z);
}

void CPhysBallActor::setMass(float newMass) {
  // The field is stored even without a body, so a later set-up builds the geom with it.
  mass = newMass;
  if (!body) return;
  // The whole mass record is read back and only the total mass replaced, keeping inertia and
  // centre.
  Mass m;
  BodyGetMass(body, &m);
  m.mass = newMass;
  BodySetMass(body, &m);
}

bool CPhysBallActor::addToDisplayList(CDisplayList& displayList) {
  instance(displayList);
  int flagsForList = model.getDisplayListFlags();
  if (flagsForList & 0x1) flagsForList |= 0x4;
  // The model is offered to the list only when the box check returns one of the bits in 0x807, and
  // the result says whether it was added.
  const int check = displayList.checkBox(localBox, flagsForList);
  bool added = false;
  if (check & 0x807) {
    SModelRenderOptions options;
    options.setDefaults();
    added = model.addToDisplayListNoTrivialReject(displayList, check, this, options) != nullptr;
  }
  // Balances the depth raised by instance() on every path.
  --displayList.instanceDepth;
  return added;
}
