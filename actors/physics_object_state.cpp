// CPhysicsObjectBase: script joints, model tags, the saved-state record and
// the movement dataset.
#include <cstring>

#include "actors/physics_object_base.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/bounding_box.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/physics_joint.h"
#include "physics/physics_object_def.h"
#include "render/model.h"
#include "render/chunk_list.h"

namespace {

// Hinge stops arrive in degrees and are converted; universal and slider stops are passed through
// as they are.
constexpr float kDegreesToRadians = 0.017453292f;
// Position 4, last position 4, rotation 12 and quaternion 4 floats.
constexpr int kBodyStateBytes = 16 + 16 + 48 + 16;
constexpr int kOwnFixedBytes = 4 + 1 + kBodyStateBytes;   // 101
// Per component: enabled and damageState as 16-bit values, plus hit points as a float. Per part:
// one 32-bit status.
constexpr int kComponentBytes = 8;
constexpr int kPartBytes = 4;

// The record is big-endian, field by field.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void putU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// The float's bit pattern is stored, so the value round-trips exactly.
void putFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
uint32_t getU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
float getFloat(const uint8_t* p) {
  const uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// On a short read, error names the field and false stops loadState. Statuses read before the
// failure stay applied.
bool readField(CInStream& in, uint8_t* out, int bytes, const char* field, String& error) {
  if (in.read(out, bytes) == bytes) return true;
  error.printf("CPhysicsObjectBase::loadState - error reading %s", field);
  return false;
}

// The rebuild made every part whole; the saved statuses are applied as a
// damage pass leaves them: the anchor lock, the box of the parts still drawn
// or colliding, the geoms of parts gone for good destroyed and the others
// enabled or not, and the mass of what is left. The pass's own status update
// is not run: it would raise the break event or kill the object again.
void applyLoadedStatuses(CPhysicsObjectBase& o) {
  if (!o.definition) return;
  const CPhysicsObjectDefinition& d = *o.definition;
  // Whole means at or above the definition's threshold. Anchor type 3 anchors only while whole,
  // type 2 while alive, and type 1 always.
  const bool whole = o.hitPoints >= d.hitPointThreshold;
  o.lockFlags &= ~CPhysicsObjectBase::kLockAnchored;
  for (int i = 0; i < o.componentStatus.n() && i < d.components.n(); ++i) {
    if (!o.componentStatus[i].enabled) continue;
    const int anchor = d.components[i].getAnchorType();
    if (anchor == 1 || (anchor == 2 && o.hitPoints > 0.0f) || (anchor == 3 && whole))
      o.lockFlags |= CPhysicsObjectBase::kLockAnchored;
  }
  CBoundingBox3D box;
  box.setEmpty();
  for (int i = 0; i < o.logicalPartStatus.n() && i < d.logicalParts.n(); ++i)
    if (o.logicalPartStatus[i] & (CPhysicsObjectBase::kPartDrawn | CPhysicsObjectBase::kPartCollides))
      box.add(d.logicalParts[i].boundingBox);
  // With no drawn or colliding part, a unit cube around the origin is used.
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
    box.min.set(-0.5f, -0.5f, -0.5f);
    box.max.set(0.5f, 0.5f, 0.5f);
  }
  o.setBoundingBox(box);
  o.enableBodyAndGeoms();
  o.updateMassDistribution();
}

CPhysicsObjectBase* objectOf(CEntity* entity) {
  return static_cast<CPhysicsObjectBase*>(CEntity::cast(entity, CPhysicsObjectBase::registryEntry.nameHash));
}

}  // namespace

// ---- joints ----------------------------------------------------------------------------------

dxJoint* CPhysicsObjectBase::addJoint(const SJointData* data) {
  // Takes the first empty slot and clears its script reference. Returns nullptr when all
  // kMaxJoints slots are used.
  for (int i = 0; i < kMaxJoints; ++i) {
    if (joints[i]) continue;
    joints[i] = createJoint(data);
    jointReferences[i] = 0;
    return joints[i];
  }
  return nullptr;
}

void CPhysicsObjectBase::destroyJoint(int slot) {
  // slot is not range-checked, so callers pass 0..kMaxJoints-1.
  if (!joints[slot]) return;
  if (jointReferences[slot]) VelmorVirtualMachine::unregisterObject(jointReferences[slot]);
  jointReferences[slot] = 0;
  JointDestroy(joints[slot]);
  joints[slot] = nullptr;
}

void CPhysicsObjectBase::removeJoint(dxJoint* joint) {
  if (!joint) return;
  // Every slot holding this joint is cleared.
  for (int i = 0; i < kMaxJoints; ++i)
    if (joints[i] == joint) destroyJoint(i);
}

void CPhysicsObjectBase::removeAllJoints() {
  for (int i = 0; i < kMaxJoints; ++i) destroyJoint(i);
}

dxJoint* CPhysicsObjectBase::createJoint(const SJointData* data) {
  if (!data) return nullptr;
  CActor* other = nullptr;
  if (data->actor)
    other = static_cast<CActor*>(
        CEntity::cast(VelmorVirtualMachine::entityFromReference(data->actor), CActor::registryEntry.nameHash));
  // The other actor's body is enabled so the joint acts on it at once. A null body attaches the
  // joint to the static world, as in ODE.
  dxBody* otherBody = other ? other->getODEBody(nullptr) : nullptr;
  if (otherBody) BodyEnable(otherBody);

  dxWorld* world = gPhysics->mainWorld;
  // The anchor is already in world space, while the axis is turned from body to world space.
  const CVector anchor(data->wPos[0], data->wPos[1], data->wPos[2]);
  const CVector axis = rotation.xformB2I(CVector(data->axis[0], data->axis[1], data->axis[2]));
  dxJoint* joint = nullptr;
  switch (data->type) {
    case ePhysicsJointBasic:
    case ePhysicsJointUniversal: {
      joint = JointCreateUniversal(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetUniversalAnchor(joint, anchor.x, anchor.y, anchor.z);
      // Universal axes come from the direction to the other actor, or from the centre of mass to
      // the anchor, taken as the x and y axes of a frame facing that way.
      CVector d = otherBody ? other->pos - pos : anchor - worldCenterOfMass();
      d.normalize();
      CMatrix m;
      CActorBase::rotationFromAngles(delta2Orient(d), m);
      const CVector x = m.getBodyXAxisInInertialSpace(), y = m.getBodyYAxisInInertialSpace();
      JointSetUniversalAxis1(joint, x.x, x.y, x.z);
      JointSetUniversalAxis2(joint, y.x, y.y, y.z);
      if (data->type == ePhysicsJointUniversal) {
        JointSetUniversalParam(joint, dParamLoStop, data->loStop);
        JointSetUniversalParam(joint, dParamHiStop, data->hiStop);
        JointSetUniversalParam(joint, dParamStopERP, data->stopERP);
        JointSetUniversalParam(joint, dParamStopCFM, data->stopCFM);
      }
      break;
    }
    case ePhysicsJointBall:
      joint = JointCreateBall(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetBallAnchor(joint, anchor.x, anchor.y, anchor.z);
      break;
    case ePhysicsJointHinge:
      joint = JointCreateHinge(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetHingeAnchor(joint, anchor.x, anchor.y, anchor.z);
      JointSetHingeAxis(joint, axis.x, axis.y, axis.z);
      JointSetHingeParam(joint, dParamLoStop, data->loStop * kDegreesToRadians);
      JointSetHingeParam(joint, dParamHiStop, data->hiStop * kDegreesToRadians);
      JointSetHingeParam(joint, dParamStopERP, data->stopERP);
      JointSetHingeParam(joint, dParamStopCFM, data->stopCFM);
      break;
    case ePhysicsJointSlider:
      joint = JointCreateSlider(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetSliderAxis(joint, axis.x, axis.y, axis.z);
      JointSetSliderParam(joint, dParamLoStop, data->loStop);
      JointSetSliderParam(joint, dParamHiStop, data->hiStop);
      JointSetSliderParam(joint, dParamStopERP, data->stopERP);
      JointSetSliderParam(joint, dParamStopCFM, data->stopCFM);
      break;
    case ePhysicsJointFixed:
      joint = JointCreateFixed(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetFixed(joint, data->stopERP, data->stopCFM);
      break;
    case ePhysicsJointHinge2:
      joint = JointCreateHinge2(world, nullptr);
      if (!joint) break;
      JointAttach(joint, body, otherBody);
      JointSetHinge2Anchor(joint, anchor.x, anchor.y, anchor.z);
      break;
    default:
      // Unknown joint types and failed creation are fatal rather than returning null.
      GTFO("Invalid Joint Type");
  }
  if (!joint) GTFO("CPhysicsObjectBase::createJoint - failed");
  JointSetActor(joint, this);
  return joint;
}

bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tag, CXForm* out) {
  if (!definition || !definition->file || !out) return false;
  CPhysicsFile& file = *definition->file;
  // The first model that knows the tag wins.
  for (int i = 0; i < file.models.n(); ++i)
    if (file.models[i].model && file.models[i].model->getTagToBodyMatrix(tag, *out, 0.0f)) return true;
  return false;
}

// ---- saved state ------------------------------------------------------------------------------

int CPhysicsObjectBase::getSaveStateSize() {
  // Must match saveState byte for byte: the base record, 101 bytes, 8 per component and 4 per
  // part.
  return CActorBase::getSaveStateSize() + kOwnFixedBytes + kComponentBytes * componentStatus.n() +
         kPartBytes * logicalPartStatus.n();
}

void CPhysicsObjectBase::saveState(COutStream& out) {
  CActorBase::saveState(out);
  // Zero-filled, so an object without a body saves its body state as zeros.
  uint8_t record[kOwnFixedBytes] = {};
  putFloat(record, hitPoints);
  record[4] = dieCalled;
  if (body) {
    // Offsets from 5: position, then last position at +16, rotation at +32 and quaternion at +80.
    uint8_t* p = record + 5;
    for (int i = 0; i < 4; ++i) putFloat(p + 4 * i, body->position[i]);
    for (int i = 0; i < 4; ++i) putFloat(p + 16 + 4 * i, body->lastPosition[i]);
    for (int i = 0; i < 12; ++i) putFloat(p + 32 + 4 * i, body->rotation[i]);
    // The quaternion as w, x, y, z, whatever the host keeps.
    for (int i = 0; i < 4; ++i) putFloat(p + 80 + 4 * i, body->quaternion[i]);
  }
  out.write(record, kOwnFixedBytes);
  for (int i = 0; i < componentStatus.n(); ++i) {
    uint8_t b[kComponentBytes];
    putU16(b, componentStatus[i].enabled);
    putU16(b + 2, componentStatus[i].damageState);
    putFloat(b + 4, componentStatus[i].hitPoints);
    out.write(b, kComponentBytes);
  }
  for (int i = 0; i < logicalPartStatus.n(); ++i) {
    uint8_t b[kPartBytes];
    putU32(b, logicalPartStatus[i]);
    out.write(b, kPartBytes);
  }
}

bool CPhysicsObjectBase::loadState(CInStream& in, String& error) {
  if (!CActorBase::loadState(in, error)) return false;
  // Large enough for the rotation, the largest field.
  uint8_t b[48];
  if (!readField(in, b, 4, "hitPoints", error)) return false;
  // The fixed record goes into locals first, because setDefaults and setup below would overwrite
  // the members.
  const float loadedHitPoints = getFloat(b);
  if (!readField(in, b, 1, "dieCalled", error)) return false;
  const uint8_t loadedDieCalled = b[0];
  float position[4], lastPosition[4], R[12], q[4];
  if (!readField(in, b, 16, "pos", error)) return false;
  for (int i = 0; i < 4; ++i) position[i] = getFloat(b + 4 * i);
  if (!readField(in, b, 16, "lastPos", error)) return false;
  for (int i = 0; i < 4; ++i) lastPosition[i] = getFloat(b + 4 * i);
  if (!readField(in, b, 48, "R", error)) return false;
  for (int i = 0; i < 12; ++i) R[i] = getFloat(b + 4 * i);
  if (!readField(in, b, 16, "q", error)) return false;
  for (int i = 0; i < 4; ++i) q[i] = getFloat(b + 4 * i);

  // Counts come from the current arrays, so they must match what was saved for this definition.
  auto readStatuses = [&]() {
    for (int i = 0; i < componentStatus.n(); ++i) {
      if (!readField(in, b, 2, "componentStatus[i].enabled", error)) return false;
      componentStatus[i].enabled = getU16(b);
      if (!readField(in, b, 2, "componentStatus[i].damageState", error)) return false;
      componentStatus[i].damageState = getU16(b);
      if (!readField(in, b, 4, "componentStatus[i].hitPoints", error)) return false;
      componentStatus[i].hitPoints = getFloat(b);
    }
    for (int i = 0; i < logicalPartStatus.n(); ++i) {
      if (!readField(in, b, 4, "logicalPartStatus[i]", error)) return false;
      logicalPartStatus[i] = getU32(b);
    }
    return true;
  };

  // A dead object only needs its statuses; the saved body state is read but not used.
  if (loadedDieCalled) {
    if (!readStatuses()) return false;
    die();
    return true;
  }

  // Loose gibs from before the load are cleared.
  if (definition && definition->file)
    for (int i = 0; i < definition->file->models.n(); ++i)
      if (CChunkList* list = definition->file->models[i].chunkList) list->empty();
  const uint32_t savedFlags = flags;
  const uint32_t savedStatus = createStatus;
  // The live velocities from before the load are kept and reapplied; the record holds none.
  float linear[3] = {0, 0, 0}, angular[3] = {0, 0, 0};
  if (body) {
    std::memcpy(linear, BodyGetLinearVel(body), sizeof linear);
    std::memcpy(angular, BodyGetAngularVel(body), sizeof angular);
  }
  setDefaults();
  CStrList warnings;
  // The rebuild resets flags, so they are restored right after it.
  if (!setupGracefully(error, warnings)) return false;
  flags = savedFlags;
  hitPoints = loadedHitPoints;
  if (!readStatuses()) return false;
  applyLoadedStatuses(*this);
  // The rebuild enables the actor; one saved disabled stays disabled.
  if (savedStatus != kCreateStatusEnabled && gGameBase) gGameBase->enableActor(this, false);
  // Last, so that nothing above moves the body from where it was saved.
  if (body) {
    for (int i = 0; i < 4; ++i) {
      body->position[i] = position[i];
      body->lastPosition[i] = lastPosition[i];
      body->quaternion[i] = q[i];
    }
    std::memcpy(body->rotation, R, sizeof R);
    BodySetLinearVel(body, linear[0], linear[1], linear[2]);
    BodySetAngularVel(body, angular[0], angular[1], angular[2]);
    // Only objects flagged for processing have their island woken.
    if (flags & (eFlag_Processable | eFlag_Processing | eFlag_ProcessAlways)) gPhysics->activateIsland(body);
  }
  return true;
}

// ---- movement dataset ------------------------------------------------------------------------

void CNetVar_MovementData::update(CPhysicsObjectBase& object) {
  // Without a body, velocities are sent as zero.
  float linear[3] = {0, 0, 0}, angular[3] = {0, 0, 0};
  if (object.body) {
    BodyGetAvgLinearVel(object.body, linear);
    BodyGetAvgAngularVel(object.body, angular);
  }
  // Twelve values: position, average linear velocity, pitch, heading, bank, then average angular
  // velocity.
  const float source[kValueCount] = {object.pos.x,         object.pos.y,           object.pos.z,        linear[0],
                                     linear[1],            linear[2],              object.orient.pitch, object.orient.heading,
                                     object.orient.bank,   angular[0],             angular[1],          angular[2]};
  std::memcpy(values, source, sizeof values);
}

void packMovementData(const float values[CNetVar_MovementData::kValueCount],
                      uint8_t bytes[CNetVar_MovementData::kPackedBytes]) {
  for (int i = 0; i < CNetVar_MovementData::kValueCount; ++i) {
    // Each value becomes a half float, stored low byte first, unlike the big-endian save record.
    const uint16_t h = floatToHalf(values[i]);
    bytes[2 * i] = uint8_t(h);
    bytes[2 * i + 1] = uint8_t(h >> 8);
  }
}

void unpackMovementData(const uint8_t bytes[CNetVar_MovementData::kPackedBytes],
                        float values[CNetVar_MovementData::kValueCount]) {
  // destination must hold kValueCount floats.
  for (int i = 0; i < CNetVar_MovementData::kValueCount; ++i)
    values[i] = halfToFloat(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
}

void CPhysicsObjectBase_MovementData_send(CEntity* entity, const CSynchronizedProperty*) {
  // Sending restarts the update timer.
  if (CPhysicsObjectBase* o = objectOf(entity)) o->sendTimer = 0.0f;
}

void CPhysicsObjectBase_MovementData_recv(CEntity* entity, const CSynchronizedProperty*) {
  // No history record ever arrives without a network session: only the timer.
  if (CPhysicsObjectBase* o = objectOf(entity)) o->sendTimer = 0.0f;
}

bool CPhysicsObjectBase_MovementData_shouldUpdate(CEntity* entity, const CSynchronizedProperty*, float time,
                                                 unsigned int, float, int) {
  CPhysicsObjectBase* o = objectOf(entity);
  // No updates for attached, bodiless, disabled or locked bodies.
  if (!o || o->attachParent || !o->body || !BodyIsEnabled(o->body) || BodyIsLocked(o->body)) return false;
  // Time accumulates until 0.5 is reached and send resets it. Example: frames of 0.1 ask on the
  // fifth call.
  o->sendTimer += time;
  return o->sendTimer >= 0.5f;   // without a sent record nothing else can be compared
}

void CPhysicsObjectBase_MovementData_interp(CEntity*, const CSynchronizedProperty*, float) {
  // Nothing is ever received to steer towards.
}

int CPhysicsObjectBase_MovementData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes) {
  CPhysicsObjectBase* o = objectOf(entity);
  // Returns 0 on null input; otherwise returns the number of bytes written.
  if (!o || !bytes) return 0;
  packMovementData(o->movementData.values, bytes);
  return CNetVar_MovementData::kPackedBytes;
}

int CPhysicsObjectBase_MovementData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes,
                                           void* destination) {
  if (!bytes || !destination) return 0;
  unpackMovementData(bytes, static_cast<float*>(destination));
  return CNetVar_MovementData::kPackedBytes;
}
