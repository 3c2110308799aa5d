/*
 * Builds and runs a floating vehicle. setup caches the model and sizes a hull body and its geoms
 * from the model's box. It then hangs six buoyancy points on the hull, and each point's force
 * callback lifts it while it is below the water surface. Each frame, process adds propulsion, spin
 * damping, a steering torque and a force against sideways slip to the hull. getHurt pushes the
 * hull once per attack. process and getHurt return early while the hull body is null, so they only
 * act after setup has built it.
 */
#include "characters/boat.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "core/fatal.h"
#include "framework/script_vm.h"
#include "framework/damage_info.h"
#include "characters/logical_control.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/spring.h"
#include "platform/controls.h"
#include "render/display_list.h"
#include "world/water.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CBoat::fileVersion = 1;
CEntityClassType CBoat::registryEntry("CBoat", &CBoat::CreateFunc, &CBoat::fileVersion, 1, &CVehicle::registryEntry,
                                      int(sizeof(CBoat)), nullptr);

namespace {


// Copies a 3x3 rotation into three rows of four floats, zeroing each row's fourth slot, for the
// physics rotation calls below.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

// Reads the first three floats of a physics vector.
CVector vec(const float* v) { return CVector(v[0], v[1], v[2]); }

// The water's height at a point; false without water.
bool waterHeight(const CVector& at, float* height) { return gWater && gWater->getHeight(at, height); }

}  // namespace

// ---- buoyancy points ---------------------------------------------------------------------------

bool SBoatContact::setup(const CVector& actorPosition, const CMatrix& actorRotation, dxBody* hull, float weightLbs,
                         String& error, CStrList&) {
  // A point whose body already exists keeps it, so a repeated setup neither rebuilds nor reweighs
  // it.
  if (body) return true;
  weight = weightLbs;
  body = BodyCreate(gPhysics->mainWorld);
  Mass m;
  // Each point carries a sixth of the weight it is given. CBoat passes two thirds of the boat, so
  // a 320 lb boat gives 213.3 lb and about 35.6 lb per point.
  MassSetSphereTotal(&m, gPhysics->convertLbsToMass(weight / 6.0f), 1.0f);
  BodySetMass(body, &m);
  // Gravity is off so that the hull alone carries the boat's weight down while the points only
  // push up.
  BodySetGravityScale(body, 0.0f);
  // The point's world place is the actor position plus its actor-space offset turned by the
  // actor's rotation. The joint is anchored there, so the point starts at its rest place.
  const CVector at = actorPosition + actorRotation.xformB2I(offset);
  float R[12];
  widen(actorRotation, R);
  BodySetPosition(body, at.x, at.y, at.z);
  BodySetRotation(body, R);
  joint = JointCreateBall(gPhysics->mainWorld, nullptr);
  if (!joint) {
    error = "SBoatContact::setup - can't create the ball joint";
    return false;
  }
  JointAttach(joint, hull, body);
  JointSetBallAnchor(joint, at.x, at.y, at.z);
  BodyEnable(body);
  BodySetNotifyContext(body, this);
  BodySetDerivativeCallback(body, &derivativeCallback);
  return true;
}

void SBoatContact::applyBuoyancy(const CVector& position, CVector& force, CVector& torque) const {
  force.zero();
  torque.zero();
  float h = 0.0f;
  if (!body || !waterHeight(position, &h)) return;
  // Positive depth means the point is under the surface. A point at or above it gets the zeroed
  // force and torque.
  const float depth = h - position.y;
  if (depth <= 0.0f) return;
  const float m = BodyGetMassValue(body);
  CSpring spring;
  // The spring is tuned from the point body's own mass, so lift scales with the weight the point
  // carries.
  spring.calibrate(m, 32.0f, 0.5f, 1.0f);
  spring.maxTravel = 1.5f;
  const CVector v = vec(BodyGetLinearVel(body)), w = vec(BodyGetAngularVel(body));
  const float speed = v.length();
  // Drag grows with the square of speed: at 2 ft/s it is 0.04 times the mass, against the motion.
  // Its vertical part is replaced by the spring force below.
  const CVector drag = speed > 0.0f ? v * (-0.01f * m * speed) : CVector(0, 0, 0);
  force.set(drag.x, spring.calculateForce(depth, v.y), drag.z);
  // This damps the point's spin in proportion to its mass and angular speed.
  torque = w * (-0.125f * m);
}

void SBoatContact::derivativeCallback(void* context, float* forceOut, float* torqueOut, float dt) {
  // With a null pointer or a zero step, the outputs are left as they were.
  if (!context || !forceOut || !torqueOut || dt == 0.0f) return;
  const SBoatContact* point = static_cast<const SBoatContact*>(context);
  if (!point->body) return;
  CVector force, torque;
  // Buoyancy is measured at the point body's current simulated position, not at its actor-space
  // offset.
  point->applyBuoyancy(vec(BodyGetPosition(point->body)), force, torque);
  for (int i = 0; i < 3; ++i) {
    forceOut[i] = force[i];
    torqueOut[i] = torque[i];
  }
}

// ---- the boat ----------------------------------------------------------------------------------

CEntity* CBoat::CreateFunc() { return new (std::nothrow) CBoat; }

// The default model; a placed boat can name another through the "modelInstance" property.
CBoat::CBoat() { model.setModelName("50GallonDrumGreen.smf"); }

CBoat::~CBoat() {
  // Each point owns its body and joint. Nulling them keeps a second pass from destroying them
  // again.
  for (SBoatContact& c : contacts) {
    if (c.body) BodyDestroy(c.body);
    if (c.joint) JointDestroy(c.joint);
    c.body = nullptr;
    c.joint = nullptr;
  }
  model.releaseAssets();
}

void CBoat::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  // Inherited properties are added to the class entry before the boat's own ones.
  registryEntry.inheritFromParent();
  initProperties();
  // The class is exported to the script machine only when that machine is running.
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CBoat", "CVehicle", -1);
}

void CBoat::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  t.add(R::eDataType_CModelInstance, "Model", "modelInstance", offsetof(CBoat, model), true,
        int(sizeof(CModelInstance)));
  t.add(R::eDataType_float, "weightLBS", "weightLBS", offsetof(CBoat, weightLBS), true, 4);
  t.add(R::eDataType_float, "waterLine", "waterLine", offsetof(CBoat, waterLine), true, 4);
}

void CBoat::notifyMovedFunc(void* context) {
  if (context) static_cast<CBoat*>(context)->simUpdate();
}

void CBoat::setMyBoundingBox() {
  const int part = model.findPartByName("IntactCylinder");
  // A model without this part stops the program rather than failing setup.
  if (part < 0) GTFO("%s - model %s doesn't have a part 'IntactCylinder'", getName(), model.modelName);
  setBoundingBox(model.getModelPtr()->getPartBoundingBox(part));
}

bool CBoat::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings) || !model.cache(error, warnings, true)) return false;
  setMyBoundingBox();
  flags |= eFlag_Collision;
  // The hull and points are built only on the first successful setup. Later calls redo the model
  // and box but keep the physics.
  if (!body) {
    // The hull takes a third of the weight. The six points share the other two thirds.
    const float hullMass = gPhysics->convertLbsToMass(weightLBS / 3.0f);
    const CVector size = localBox.max - localBox.min;
    Mass m;
    MassSetBoxTotal(&m, hullMass, size.x, size.y, size.z);
    // The mass centre moves down by half the box diagonal, which keeps the boat upright. A box of
    // 4 x 2 x 6 ft has a 7.48 ft diagonal, so the shift is 3.74 ft.
    MassTranslate(&m, 0.0f, -0.5f * size.length(), 0.0f);
    body = BodyCreate(gPhysics->mainWorld);
    BodySetMass(body, &m);
    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &notifyMovedFunc);

    // The geom container writes the centre-of-mass offset, and it is used to place the body and
    // the points.
    centerOfMassOffset.zero();
    char message[256] = {};
    if (!geomContainer.setup(&model, nullptr, hullMass, eGeomTypePrimList, localBox, 0x40000, 0x410c7,
                             centerOfMassOffset, message, int(sizeof message))) {
      error = message;
      return false;
    }
    geomContainer.setActor(this);
    geomContainer.setBody(body);
    float R[12];
    widen(rotation, R);
    BodySetRotation(body, R);
    const CVector at = pos + rotation.xformB2I(centerOfMassOffset);
    BodySetPosition(body, at.x, at.y, at.z);

    // y0 puts every point waterLine feet above the bottom of the box. With min.y of -0.5 and
    // waterLine 1, that is 0.5 ft in actor space.
    const float hx = 0.5f * size.x, hz = 0.5f * size.z, y0 = waterLine + localBox.min.y;
    const CVector& o = centerOfMassOffset;
    // Left and right edges at the front, middle and back, around the mass centre.
    const CVector places[kContactCount] = {{o.x - hx, y0, o.z + hz}, {o.x + hx, y0, o.z + hz},
                                           {o.x - hx, y0, o.z},      {o.x + hx, y0, o.z},
                                           {o.x - hx, y0, o.z - hz}, {o.x + hx, y0, o.z - hz}};
    for (int i = 0; i < kContactCount; ++i) {
      contacts[i].offset = places[i];
      if (!contacts[i].setup(pos, rotation, body, weightLBS - weightLBS / 3.0f, error, warnings)) return false;
    }
    BodyEnable(body);
    geomContainer.enable();
  }
  flags |= eFlag_Enabled;
  return true;
}

void CBoat::process(float) {
  float steer = 0.0f, throttle = 0.0f;
  // Only the local player's controls steer. Otherwise steer and throttle stay zero.
  if (SControlInstance* controls = localControls()) {
    steer = controls->getControlState(eControlCharacterTurn);
    throttle = controls->getControlState(eControlCharacterZ);
  }
  if (!body) return;
  const CVector forward = rotation.getBodyZAxisInInertialSpace();
  // The propulsion point is the bottom-back edge of the box. It must be under water for any push.
  const CVector propulsion = pos + rotation.xformB2I(CVector(0.0f, localBox.min.y, localBox.min.z));
  float h = 0.0f;
  if (waterHeight(propulsion, &h) && h >= propulsion.y) {
    // The push runs against the boat's Z axis for positive throttle: a throttle of 1 gives 5 along
    // -Z.
    const CVector push = forward * (kThrottleScale * -throttle);
    BodyAddExternalForce(body, push.x, push.y, push.z);
  }
  Mass m;
  BodyGetMass(body, &m);
  const CVector w = vec(BodyGetAngularVel(body));
  // The inertia's three diagonal terms combined into one damping factor. It resists every axis of
  // spin, including the turn from steering.
  const float spin = std::sqrt(m.I[0] * m.I[0] + m.I[5] * m.I[5] + m.I[10] * m.I[10]);
  BodyAddExternalTorque(body, -spin * w.x, -spin * w.y, -spin * w.z);
  BodyAddExternalTorque(body, 0.0f, 3.0f * steer * m.I[5], 0.0f);
  const CVector side = rotation.getBodyXAxisInInertialSpace();
  // This cancels sideways slip. With a side speed of 2 ft/s, the force is 20 times the mass back
  // along the side axis.
  const CVector slide = side * (-10.0f * m.mass * (vec(BodyGetLinearVel(body)) * side));
  BodyAddExternalForce(body, slide.x, slide.y, slide.z);
}

bool CBoat::getHurt(SDamageInfo& damage) {
  // One attack id pushes at most once. A repeat is refused before anything else is checked.
  if (damage.attackId == lastAttackId) return false;
  lastAttackId = damage.attackId;
  // A record with no source position and no shooter is refused.
  if (damage.wSourceOfDamage == CVector(0, 0, 0) && !damage.whoFired.ptr()) return false;
  if (!body) return false;
  wake();
  const CVector push =
      damage.collisionNotify.vectors[1] * (weightLBS * 0.03125f * gPhysics->getImpulseScalar());
  BodyAddForce(body, push.x, push.y, push.z);
  return true;
}

bool CBoat::addToDisplayList(CDisplayList& displayList) {
  instance(displayList);
  SModelRenderOptions options;
  options.setDefaults();
  const bool added = model.addToDisplayList(displayList, this, options) != nullptr;
  // This pops the transform that instance() pushed above.
  --displayList.instanceDepth;
  return added;
}
