/*
 * Builds and drives a four-wheeled vehicle. setup forces the chassis weight, swaps the truck model
 * for the car model, hides damage and wheel parts, and places tires from the model's tags. On the
 * first setup it builds the chassis body from collision boxes and joins each tire. Each frame
 * process reads controls, stores tire poses for drawing, sets steering stops and wheel motors, and
 * adds downforce. addToDisplayList draws the body in the actor's frame and each wheel mesh at its
 * tire's world pose. getHurt pushes the chassis once per attack.
 */
#include "characters/car.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/script_vm.h"
#include "framework/damage_info.h"
#include "characters/logical_control.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "platform/controls.h"
#include "render/display_list.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CCar::fileVersion = 43;
CEntityClassType CCar::registryEntry("CCar", &CCar::CreateFunc, &CCar::fileVersion, 43, &CVehicle::registryEntry,
                                     int(sizeof(CCar)), nullptr);

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kWheelVelocity = 0x100 | dParamVel;   // the wheel axis's motor
constexpr int kWheelForce = 0x100 | dParamFMax;

// Copies a 3x3 rotation into three rows of four floats, with each fourth slot zero.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

CVector vec(const float* v) { return CVector(v[0], v[1], v[2]); }

void hideBrokenAndWheelParts(CModelInstance& model) {
  const CModel* m = model.getModelPtr();
  if (!m) return;
  // Broken pieces stay hidden on an intact car. The model's own wheel parts are hidden because
  // each tire draws its own wheel mesh.
  for (int part = 0; part < m->partCount(); ++part)
    for (const char* pattern : {"*chunk", "*damaged", "Wheel*"})
      if (simplePatternMatch(pattern, m->partName(part), false)) model.setPartStatus(part, false);
}

// Equal low and high stops lock the steering axis at this angle.
void holdSteering(dxJoint* joint, float angle) {
  JointSetHinge2Param(joint, dParamLoStop, angle);
  JointSetHinge2Param(joint, dParamHiStop, angle);
}

}  // namespace

// ---- tires -------------------------------------------------------------------------------------

SCarTire::~SCarTire() {
  GeomDestroy(geom);
  if (body) BodyDestroy(body);
  if (joint) JointDestroy(joint);
  geom = nullptr;
  body = nullptr;
  joint = nullptr;
  model.releaseAssets();
}

bool SCarTire::setup(const CVector& actorPosition, const CMatrix& actorRotation, dxBody* chassis, int, String& error,
                     CStrList& warnings) {
  // The wheel part is found again on every call, even when the body already exists.
  if (!model.cache(error, warnings, true)) return false;
  const CModel* m = model.getModelPtr();
  wheelPart = model.findPartByName("Wheel");
  if (wheelPart < 0) {
    error.printf("SCarTire::setup - model %s doesn't have a part 'Wheel'", model.modelName);
    return false;
  }
  wheelPartData = &m->parts[size_t(wheelPart)];
  wheelMesh = wheelPartData->mesh.get();
  const CBoundingBox3D box = m->getPartBoundingBox(wheelPart);
  centre = box.center();
  // The radius is half the box's Z depth: a box from -1 to 1 ft gives 1 ft.
  radius = box.max.z - centre.z;
  if (body) return true;

  geom = CreateSphere(gPhysics->mainSpace, radius);
  body = BodyCreate(gPhysics->mainWorld);
  Mass mass;
  MassSetSphereTotal(&mass, gPhysics->convertLbsToMass(32.0f), radius);
  BodySetMass(body, &mass);
  GeomSetBody(geom, body);
  GeomSetMaterial(geom, 6);
  GeomSetCategoryBits(geom, 0x40000);
  GeomSetCollideBits(geom, 0x410c7);

  // The tire's world place is the actor position plus its actor-space place turned by the actor
  // rotation. The joint is anchored there.
  const CVector at = actorPosition + actorRotation.xformB2I(localPos);
  float R[12];
  widen(actorRotation, R);
  BodySetPosition(body, at.x, at.y, at.z);
  BodySetRotation(body, R);

  joint = JointCreateHinge2(gPhysics->mainWorld, nullptr);
  if (!joint) {
    error = "SCarTire::setup - can't create the wheel joint";
    return false;
  }
  JointAttach(joint, chassis, body);
  JointSetHinge2Anchor(joint, at.x, at.y, at.z);
  const CVector steering = actorRotation.getBodyYAxisInInertialSpace();
  const CVector spin = actorRotation.getBodyXAxisInInertialSpace();
  // The first axis is the actor's up axis, for steering. The second is its side axis, for the
  // wheel's spin.
  JointSetHinge2Axis1(joint, steering.x, steering.y, steering.z);
  JointSetHinge2Axis2(joint, spin.x, spin.y, spin.z);
  // Steering starts locked straight. process then moves the stops each frame.
  holdSteering(joint, 0.0f);
  JointSetHinge2Param(joint, dParamSuspensionERP, suspensionERP);
  JointSetHinge2Param(joint, dParamSuspensionCFM, suspensionCFM);

  BodySetFiniteRotationMode(body, 1);
  BodyEnable(body);
  GeomEnable(geom);
  return true;
}

// ---- the car -----------------------------------------------------------------------------------

CEntity* CCar::CreateFunc() { return new (std::nothrow) CCar; }

CCar::CCar() { model.setModelName(kDefaultCarModel); }

CCar::~CCar() { model.releaseAssets(); }

void CCar::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CCar", "CVehicle", -1);
}

void CCar::initProperties() {
  registryEntry.add(CEntityProperty::eDataType_CModelInstance, "Model", "modelInstance", offsetof(CCar, model), true,
                    int(sizeof(CModelInstance)));
}

void CCar::notifyMovedFunc(void* context) {
  if (context) static_cast<CCar*>(context)->simUpdate();
}

void CCar::setMyBoundingBox() { setBoundingBox(model.getBoundingBox()); }

bool CCar::setup(String& error, CStrList& warnings) {
  // Any stored weight is overwritten, so the chassis is always 2000 lb.
  weightLBS = 2000.0f;
  if (!CActorBase::setup(error, warnings)) return false;
  if (__qel_stricmp(model.modelName, kDefaultTruckModel) == 0) model.setModelName(kDefaultCarModel);
  if (!model.cache(error, warnings, true)) return false;
  setMyBoundingBox();
  flags |= eFlag_Collision;
  hideBrokenAndWheelParts(model);

  const CModel* m = model.getModelPtr();
  const int wheel = model.findPartByName("Wheel");
  // A model without a wheel part stops the program, while a missing tag below only fails setup.
  if (wheel < 0) GTFO("%s - model %s doesn't have a part 'Wheel'", getName(), model.modelName);
  const CBoundingBox3D wheelBox = m->getPartBoundingBox(wheel);
  // q is a quarter of the wheel box's width. Each tire moves that far outward from its tag: a box
  // from -0.4 to 0.4 gives q 0.2, and a left tag at x -3 becomes -3.2.
  const float q = 0.5f * (wheelBox.max.x - wheelBox.center().x);
  static const struct {
    const char* tag;
    float side;
  } kTags[eTireCount] = {{"Chassis_Wheel_LF", -1}, {"Chassis_Wheel_RF", 1}, {"Chassis_Wheel_LR", -1},
                         {"Chassis_Wheel_RR", 1}};
  for (int i = 0; i < eTireCount; ++i) {
    CXForm x;
    if (!m->getTagToBodyMatrix(kTags[i].tag, x, 0.0f)) {
      error.printf("%s - model %s doesn't have a tag '%s'", getName(), model.modelName, kTags[i].tag);
      return false;
    }
    tires[i].localPos = x.getTrans() + CVector(kTags[i].side * q, 0, 0);
  }

  if (!body) {
    const float chassisMass = gPhysics->convertLbsToMass(weightLBS);
    const CVector size = localBox.max - localBox.min;
    Mass mass;
    MassSetBoxTotal(&mass, chassisMass, size.x, size.y, size.z);
    // The mass centre sits 2 ft lower, which steadies the car against rolling.
    MassTranslate(&mass, 0.0f, -2.0f, 0.0f);
    body = BodyCreate(gPhysics->mainWorld);
    BodySetMass(body, &mass);
    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &notifyMovedFunc);
    centerOfMassOffset.zero();

    SGeomInfo boxes[kMaxChassisBoxes];
    int count = 0;
    for (int i = 0; i < int(m->collisionParts.size()) && count < kMaxChassisBoxes; ++i) {
      // Collision part names follow the render parts in the model's name list, hence the offset by
      // partCount.
      if (!simplePatternMatch("Chassis_Intact.Collision*", m->partName(m->partCount() + i), false)) continue;
      const CBoundingBox3D& partBox = m->getCollisionPartByIndex(i)->boundingBox;
      boxes[count].setDefaults();
      boxes[count].type = eGeomTypeBox;
      boxes[count].centre = partBox.center();
      boxes[count].size = partBox.max - partBox.min;
      ++count;
    }
    char message[256] = {};
    // At most five matching boxes are used, and any others are skipped.
    if (!geomContainer.setup(count, boxes, body, chassisMass, 0x4, 0x10d7, centerOfMassOffset, message,
                             int(sizeof message))) {
      error = message;
      return false;
    }
    geomContainer.setActor(this);
    float R[12];
    widen(rotation, R);
    BodySetRotation(body, R);
    const CVector at = pos + rotation.xformB2I(centerOfMassOffset);
    BodySetPosition(body, at.x, at.y, at.z);
    for (int i = 0; i < eTireCount; ++i) {
      // Tires are set up after the chassis has its pose, so each one is placed against the
      // chassis.
      if (!tires[i].setup(pos, rotation, body, i < 2, error, warnings)) return false;
      GeomSetActor(tires[i].geom, this);
    }
    BodyEnable(body);
    geomContainer.enable();
  }
  flags |= eFlag_Enabled;
  return true;
}

void CCar::process(float) {
  if (SControlInstance* controls = localControls()) {
    steer = controls->getControlState(eControlCharacterTurn);
    // The control is scaled by -0.4, so a full forward input of 1 gives a throttle of -0.4 and a
    // wheel speed of 40.
    throttle = -0.4f * controls->getControlState(eControlCharacterZ);
  }
  // Timers are reset each frame so neither the chassis nor the tires go to sleep.
  if (body) BodySetAutoDisableTimerToMax(body);
  for (SCarTire& tire : tires) {
    if (!tire.body) continue;
    BodySetAutoDisableTimerToMax(tire.body);
    // The pose is copied here for addToDisplayList, skipping each rotation row's fourth slot.
    tire.worldPos = vec(BodyGetPosition(tire.body));
    const float* R = BodyGetRotation(tire.body);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) tire.worldRot.m[r][c] = R[4 * r + c];
  }

  // A full input of 1 gives -30 degrees, or -0.524 rad. The wheel on the steered side turns 1.25
  // times as far, to -0.654 rad.
  const float angle = -30.0f * steer / 180.0f * kPi;
  float right = angle, left = angle;
  if (steer > 0.01f) right = 1.25f * angle;
  else if (steer < -0.01f) left = 1.25f * angle;
  if (tires[eRightFront].joint) holdSteering(tires[eRightFront].joint, right);
  if (tires[eLeftFront].joint) holdSteering(tires[eLeftFront].joint, left);

  CVector v(0, 0, 0), forward(0, 0, 1);
  if (body) {
    v = vec(BodyGetLinearVel(body));
    const float* R = BodyGetRotation(body);
    // The third column of the body rotation is its Z axis in the world, so s is the forward speed.
    forward.set(R[2], R[6], R[10]);
  }
  const float s = v * forward;
  float force = 2.0f;
  if (std::fabs(throttle) <= 0.05f) force = 0.0f;
  // Above 25 ft/s, a throttle against the motion gets no motor force.
  if (std::fabs(s) > 25.0f && s * throttle < 0.0f) force = 0.0f;
  // A parked car (nobody drives it and nothing set a throttle) holds its
  // wheels at rest with the drive's force: free wheels have nothing to stop
  // them, and it would roll away for ever after settling on its springs.
  if (throttle == 0.0f && getLocalPlayerIndex() < 0) force = 2.0f;
  for (int i : {int(eLeftRear), int(eRightRear), int(eLeftFront), int(eRightFront)}) {
    if (!tires[i].joint) continue;
    JointSetHinge2Param(tires[i].joint, kWheelVelocity, -100.0f * throttle);
    JointSetHinge2Param(tires[i].joint, kWheelForce, force);
  }
  // The downforce is the speed squared, capped at 25: 3 ft/s gives 9, and 5 ft/s or more gives 25.
  if (body) BodyAddExternalForce(body, 0.0f, -std::fmin(v.lengthSq(), 25.0f), 0.0f);
}

bool CCar::getHurt(SDamageInfo& damage) {
  // A repeated attack id is refused before anything else is checked.
  if (damage.attackId == lastAttackId) return false;
  lastAttackId = damage.attackId;
  if (damage.wSourceOfDamage == CVector(0, 0, 0) && !damage.whoFired.ptr()) return false;
  if (!body) return false;
  wake();
  const CVector push = damage.collisionNotify.vectors[1] *
                       (gPhysics->convertLbsToMass(weightLBS) * gPhysics->getImpulseScalar() * 0.1f);
  BodyAddForce(body, push.x, push.y, push.z);
  return true;
}

bool CCar::addToDisplayList(CDisplayList& displayList) {
  instance(displayList);
  SModelRenderOptions options;
  options.setDefaults();
  bool added = model.addToDisplayList(displayList, this, options) != nullptr;
  // The wheels are posed in the world, not in the actor's frame.
  displayList.instanceRestore();
  for (SCarTire& tire : tires) {
    if (!tire.wheelMesh || !tire.wheelPartData) continue;
    const CModel* m = tire.model.getModelPtr();
    CMaterial* material = m ? m->partMaterial(tire.wheelPart, options) : nullptr;
    displayList.instance(tire.worldPos, tire.worldRot);
    // Shifting by the part's centre puts the wheel's middle on the tire body's position.
    displayList.translate(-tire.centre);
    added |= displayList.addMeshList(&tire.wheelMesh, &material, 1) != nullptr;
    displayList.instanceRestore();
    // Both restores follow each wheel, so the next wheel starts from the same state.
    displayList.instanceRestore();
  }
  return added;
}
