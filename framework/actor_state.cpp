// Actor damage, collision responses, physical quantities and saved state.
#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"
#include "framework/actor.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "world/portal_set.h"
#include "collision/collide_main.h"

namespace {

CVector cross(const CVector& a, const CVector& b) {
  return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float dot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const CVector& v) { return std::sqrt(dot(v, v)); }

// ---- big-endian record fields ----
void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t getU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// The float's bit pattern travels as a big-endian word, and getFloat reverses it exactly.
void putFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(p, v);
}
float getFloat(const uint8_t* p) {
  const uint32_t v = getU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// A fixed 32-byte name field, zero-filled. At most 31 characters are copied, so the last byte is
// always a terminator and longer names are cut.
void putName(uint8_t* p, const char* text) {
  std::memset(p, 0, 32);
  const size_t n = text ? std::strlen(text) : 0;
  std::memcpy(p, text, n < 31 ? n : 31);
}

// Every loadState read goes through here. A short read sets error naming the field and stops the
// load; the fields already read stay applied.
bool readField(CInStream& in, uint8_t* out, int bytes, const char* name, String& error) {
  if (in.read(out, bytes) == bytes) return true;
  error.printf("CActorBase::loadState - error reading %s", name);
  return false;
}

}  // namespace

// ---- damage and collision responses -------------------------------------------------------------

bool CActorBase::getHurt(SDamageInfo& damage) {
  // An actor that is not enabled skips damage processing but still reports true.
  if (createStatus != kCreateStatusEnabled) return true;
  using VM = VelmorVirtualMachine;
  // The filter sees the record as its 300-byte script image; what it changes comes back.
  uint8_t image[kDamageScriptBytes];
  damage.writeScriptImage(image);
  // Registered so the script filter can address the image as an object; the frame holds the
  // actor's reference at 0 and this reference at 4.
  const uint32_t reference = VM::registerObject(image, kDamageScriptBytes);
  uint8_t frame[8];
  const int32_t self = int32_t(scriptReference());
  std::memcpy(frame, &self, 4);
  std::memcpy(frame + 4, &reference, 4);
  damageFilterEvent.call(frame, sizeof frame, nullptr);
  // With a zero reference the script had nothing to edit, so nothing is read back.
  if (reference) {
    VM::unregisterObject(reference);
    const SCollisionNotify notice = damage.collisionNotify;   // scripts never see the notice
    damage.readScriptImage(image);
    damage.collisionNotify = notice;
  }
  // Returns true on every path.
  return true;
}

void CActorBase::collisionNotify(int count, SCollisionNotify* notices) {
  for (int i = 0; i < count; ++i) {
    if (!notices[i].flags[0]) continue;   // the respond flag
    CVector impulse;
    // Only notices with the respond flag set can push the actor, and each accepted impulse is
    // applied at its contact point.
    if (computeCollisionResponse(notices[i], &impulse)) receiveImpulseForce(impulse, &notices[i].result.position);
  }
  // Runs for every notice, flagged or not, after all impulses have been applied.
  convertCollisionToDamage(count, notices);
}

// Returns false, with no impulse, when there is no positive mass, the relative speed is near zero,
// or the impulse would be under 0.05.
bool CActorBase::computeCollisionResponse(const SCollisionNotify& notice, CVector* impulse) {
  float ownInverseMass;
  if (dxBody* body = getODEBody(nullptr)) {
    ownInverseMass = computeInvEffectiveMass(body, notice.result);
  } else {
    const float mass = getMass();
    // Written as !(mass > 0) so that a NaN mass also gives up.
    if (!(mass > 0.0f)) return false;
    ownInverseMass = 1.0f / mass;
  }
  // The notice's first vector is the other side's velocity at the contact; its
  // values are the other side's inverse effective mass and the restitution.
  const CVector r = notice.vectors[0] - getPointVelocity(notice.result.position);
  const CVector& normal = notice.result.normal;
  CVector n;
  float approach;
  // A zero normal gives no direction, so the push goes against the relative motion, n = -r/|r|,
  // with the full speed as the approach.
  if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) {
    const float speed = length(r);
    if (speed < 0.0001f) return false;
    n = r * (-1.0f / speed);
    approach = speed;
  } else {
    n = normal;
    approach = -dot(r, n);
  }
  // Worked example: mass 2 (own inverse 0.5), a static floor (other inverse 0, restitution 0.5),
  // normal (0,-1,0), actor falling at (0,-3,0). Then r is (0,3,0), the approach is 3, j = 4.5, and
  // the impulse is (0,9,0), which changes the actor's velocity by 4.5 upward.
  const float j = approach * (1.0f + notice.values[1]);
  // A NaN j also fails this test.
  if (!(j >= 0.05f)) return false;
  *impulse = n * (-j / (notice.values[0] + ownInverseMass));
  return true;
}

void CActorBase::standardActorODEContactNotify(void* context, const dxJointContactGroup* group) {
  // context is the actor registered with the contact group; a group that involves neither of its
  // geoms is ignored.
  CActor* actor = static_cast<CActor*>(context);
  if (!actor || !group || !gGameBase) return;
  const bool actorFirst = group->geom1 && group->geom1->actor == actor;
  if (!actorFirst && !(group->geom2 && group->geom2->actor == actor)) return;
  dxGeom* other = actorFirst ? group->geom2 : group->geom1;
  dxBody* otherBody = other ? other->body : nullptr;
  for (int i = 0; i < group->contactCount; ++i) {
    const ContactGeom& contact = contactGroupJoint(group, i)->contact.geom;
    SCollisionNotify notice;
    notice.result.context.actor = actor;
    notice.result.context.geom = other;
    notice.other.actor = other ? other->actor : nullptr;
    notice.result.position.set(contact.pos[0], contact.pos[1], contact.pos[2]);
    // The solver's normal points from the second geom towards the first.
    const float sign = actorFirst ? -1.0f : 1.0f;
    // Negated when the actor is the first geom, so either way the normal points from the actor
    // towards the other geom, the direction computeCollisionResponse expects.
    notice.result.normal.set(sign * contact.normal[0], sign * contact.normal[1], sign * contact.normal[2]);
    notice.result.depth = contact.depth;
    // Without a body on the other side, as with static geometry, its velocity and inverse mass
    // keep the notice's defaults.
    if (otherBody) {
      float velocity[3];
      BodyGetPointVel(otherBody, contact.pos[0], contact.pos[1], contact.pos[2], velocity);
      notice.vectors[0].set(velocity[0], velocity[1], velocity[2]);
      notice.values[0] = computeInvEffectiveMass(otherBody, notice.result);
    }
    // The third byte is the notice's valid flag, which delivery requires: it
    // stays set, or no physics contact would ever reach the actor.
    notice.flags[0] = 1;
    notice.flags[1] = 1;
    notice.flags[2] = 1;
    // Queued rather than delivered here; the game base hands the notices on later.
    gGameBase->queueCollisionNotify(notice);
  }
}

bool CActorBase::convertDamageToCollision(SDamageInfo& damage) {
  // Returns whether the damage carried a notice; this is true even with no game base to queue it
  // to.
  if (!damage.carriesCollision) return false;
  if (gGameBase) gGameBase->queueCollisionNotify(damage.collisionNotify);
  return true;
}

int CActorBase::getObstacleBoxCount(CBoundingBox3D* boxes, int max) {
  // Always reports one obstacle box, the local box, and writes it only when the caller has room
  // for one.
  if (boxes && max > 0) boxes[0] = localBox;
  return 1;
}

// ---- physical quantities ---------------------------------------------------------------------------

float CActorBase::getMass() {
  dxBody* body = getODEBody(nullptr);
  // 0 for an actor without a physics body, which computeCollisionResponse treats as unable to
  // respond.
  return body ? BodyGetMassValue(body) : 0.0f;
}

CVector CActorBase::getAngularVelocity() {
  // An attached actor turns with its parent, recursively up the attachment chain.
  if (attachParent) return attachParent->getAngularVelocity();
  if (dxBody* body = getODEBody(nullptr)) {
    const float* v = BodyGetAngularVel(body);
    return CVector(v[0], v[1], v[2]);
  }
  return CVector(0, 0, 0);
}

CVector CActorBase::getInertialVelocity() {
  // An attached actor moves as its parent's point at this actor's position, so the parent's spin
  // adds to the velocity.
  if (attachParent) return attachParent->getPointVelocity(pos);
  if (dxBody* body = getODEBody(nullptr)) {
    const float* v = BodyGetLinearVel(body);
    return CVector(v[0], v[1], v[2]);
  }
  return CVector(0, 0, 0);
}

CVector CActorBase::getPointVelocity(const CVector& point) {
  // v + ω × (point - pos). Example: at rest with ω = (0,1,0), a point offset by (1,0,0) moves at
  // (0,0,-1).
  return getInertialVelocity() + cross(getAngularVelocity(), point - pos);
}

CVector CActorBase::getWTargetPos() {
  CVector points[32];
  // Falls back to worldCenter when the actor lists no aim points; otherwise it uses the first aim
  // point, taken from body to world space.
  if (getAimPointList(points) <= 0) return worldCenter;
  return pos + rotation.xformB2I(points[0]);
}

// ---- saved state --------------------------------------------------------------------------------------

void CActorBase::saveState(COutStream& out) {
  // Zero-filled, so an absent body leaves both velocity blocks zero. Layout: status at 0, position
  // at 4, angles at 16, flags at 28, linear velocity at 32, angular velocity at 48, names at 64,
  // 96 and 128, rest part at 160.
  uint8_t record[kSaveStateBytes] = {};
  putU32(record + 0, createStatus);
  putFloat(record + 4, pos.x);
  putFloat(record + 8, pos.y);
  putFloat(record + 12, pos.z);
  putFloat(record + 16, orient.pitch);
  putFloat(record + 20, orient.heading);
  putFloat(record + 24, orient.bank);
  putU32(record + 28, flags);
  if (dxBody* body = getODEBody(nullptr)) {
    const float* linear = BodyGetLinearVel(body);
    const float* angular = BodyGetAngularVel(body);
    // Four floats per block. loadState reads the same 16 bytes and uses only the first three.
    for (int i = 0; i < 4; ++i) {
      putFloat(record + 32 + 4 * i, linear[i]);
      putFloat(record + 48 + 4 * i, angular[i]);
    }
  }
  putName(record + 64, attachParent ? attachParent->name : "");
  // The tag is saved only with a parent, so an unattached actor saves two empty names.
  putName(record + 96, attachParent ? static_cast<const char*>(attachTag) : "");
  putName(record + 128, restingOn ? restingOn->name : "");
  putU32(record + 160, uint32_t(restPart));
  out.write(record, kSaveStateBytes);
}

bool CActorBase::loadState(CInStream& in, String& error) {
  uint8_t b[32];
  if (!readField(in, b, 4, "ct", error)) return false;
  // The status is applied first, through onEnabled, which is told whether the saved status was
  // enabled.
  onEnabled(getU32(b) == kCreateStatusEnabled);

  if (!readField(in, b, 12, "p", error)) return false;
  const CVector position(getFloat(b), getFloat(b + 4), getFloat(b + 8));
  if (!readField(in, b, 12, "o", error)) return false;
  const CEulerAngles angles(getFloat(b), getFloat(b + 4), getFloat(b + 8));
  // The position is set before the angles, each in its own call.
  setPos(&position, nullptr);
  setPosEulerAngles(nullptr, &angles);

  if (!readField(in, b, 4, "flgs", error)) return false;
  flags = getU32(b);

  float velocity[2][4];
  // Both blocks are read even for an actor without a body, so the stream stays aligned with
  // saveState's layout.
  for (int k = 0; k < 2; ++k) {
    if (!readField(in, b, 16, k == 0 ? "lvel" : "avel", error)) return false;
    for (int i = 0; i < 4; ++i) velocity[k][i] = getFloat(b + 4 * i);
  }
  if (dxBody* body = getODEBody(nullptr)) {
    BodySetLinearVel(body, velocity[0][0], velocity[0][1], velocity[0][2]);
    BodySetAngularVel(body, velocity[1][0], velocity[1][1], velocity[1][2]);
    // A body whose actor is flagged for processing has its island woken, so the restored
    // velocities take effect.
    if (flags & (eFlag_Processable | eFlag_Processing | eFlag_ProcessAlways)) gPhysics->activateIsland(body);
  }

  char parentName[32], tag[32], supportName[32];
  if (!readField(in, reinterpret_cast<uint8_t*>(parentName), 32, "attachParentName", error)) return false;
  if (!readField(in, reinterpret_cast<uint8_t*>(tag), 32, "attachedToTagName", error)) return false;
  // The forced terminators cover a record whose name field lacks one.
  parentName[31] = tag[31] = 0;
  // Only an actor not yet attached is attached. The parent must already exist under that name;
  // otherwise GTFO is called with both names.
  if (parentName[0] && !attachParent) {
    CActor* parent = gGameBase ? gGameBase->findActorByName(parentName) : nullptr;
    if (!parent) GTFO("Unable to find actor %s to attach to actor %s\n", parentName, name);
    CActor* self = static_cast<CActor*>(static_cast<void*>(this));
    // A saved tag attaches to that tag without keeping the current relative position; no tag means
    // a plain attach.
    if (tag[0]) parent->attachActorToTag(self, tag, false);
    else parent->attachActor(self);
  }

  if (!readField(in, reinterpret_cast<uint8_t*>(supportName), 32, "restingOnActorName", error)) return false;
  supportName[31] = 0;
  if (!readField(in, b, 4, "restPart", error)) return false;
  const int part = int32_t(getU32(b));
  if (supportName[0] && !restingOn) {
    CActor* support = gGameBase ? gGameBase->findActorByName(supportName) : nullptr;
    if (!support) GTFO("Unable to find actor %s to rest actor %s on\n", supportName, name);
    // The same lookup for the supporting actor, with the saved part index passed along.
    restOnActor(support, part);
  }
  return true;
}

// ---- collision queries ------------------------------------------------------------------------------

namespace {
constexpr int kActorBoxCategory = 7;
constexpr int kFloorProbeCategory = 8;
}  // namespace

bool CActorBase::collideWithMe(CCollisionInfo& query) {
  // Only purpose-7 queries, the actor-box category, test against this actor; every other category
  // misses.
  if (query.purpose != kActorBoxCategory) return false;
  return collideWithMyBoundingBox(query);
}

bool CActorBase::collideWithMyBoundingBox(CCollisionInfo& query) {
  // The query taken into the actor's space (a copy of the whole record), tested, merged back.
  CCollisionInfo local;
  query.instance(pos, rotation, &local);
  const bool hit = local.intersectBox(localBox);
  // instanceRestore is given the same pos and rotation that instance used, so the results map back
  // into the caller's space.
  query.instanceRestore(pos, rotation, local);
  return hit;
}

float CActorBase::getFloorHeight() {
  // The ray starts 2 units above the actor and runs 100 units straight down, ignoring the actor
  // itself.
  const CVector start(pos.x, pos.y + 2.0f, pos.z);
  CCollisionInfo query;
  query.setupRay(start, CVector(start.x, start.y - 100.0f, start.z));
  query.ignoreActor(static_cast<CActor*>(static_cast<void*>(this)));
  query.purpose = kFloorProbeCategory;
  const bool hit = gPortalSet && gPortalSet->collisionDetection(query);
  // t is the hit's fraction along the ray. Example: pos.y 10 gives a start of 12, and a hit at t
  // 0.12 returns 0. A miss returns pos.y - 98.
  return start.y - (hit ? query.t * 100.0f : 100.0f);
}
