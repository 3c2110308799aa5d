/*
 * Implements the script-started gravity volume. setup leaves the actor processable but not enabled
 * and sizes its box. startShift gathers the matching bodies inside the box into m_oItems. Each
 * frame, process advances a phase and pushes every listed body with a force built from
 * shiftedGravity. Scripts reach startShift, stopShift and setSpeed through the three proxies,
 * which initClass exports only when the script machine is up. A stop request is honoured at the
 * next process, and the item list is kept across stops, so a later start adds newly found actors
 * to those already held.
 */
#include "cast/gravity_shift.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/bone_sim_actor.h"
#include "physics/softbody.h"
#include "characters/physics_object.h"
#include "characters/bonesim_actor.h"
#include "core/string_utils.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/rigid_body.h"
#include "world/portal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CGravityShift::fileVersion = 1;
CEntityClassType CGravityShift::registryEntry("CGravityShift", &CGravityShift::CreateFunc, &CGravityShift::fileVersion,
                                              1, &CActor::registryEntry, int(sizeof(CGravityShift)), nullptr);

namespace {

constexpr float kPi = 3.14159265f;

// Each proxy takes the object from the frame's first slot and skips the call when none comes back;
// setSpeed's period follows at byte 4.
void startShift_proxy(uint8_t* f) {
  if (CGravityShift* g = frameThis<CGravityShift>(f, 0, "startShift")) g->startShift();
}
void stopShift_proxy(uint8_t* f) {
  if (CGravityShift* g = frameThis<CGravityShift>(f, 0, "stopShift")) g->stopShift();
}
void setSpeed_proxy(uint8_t* f) {
  if (CGravityShift* g = frameThis<CGravityShift>(f, 0, "setSpeed")) g->setSpeed(frameFloat(f, 4));
}

}  // namespace

// Returns null rather than throwing when allocation fails.
CEntity* CGravityShift::CreateFunc() { return new (std::nothrow) CGravityShift; }

void CGravityShift::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  // Properties are declared before the script check, so levels can set them even when no script
  // machine runs.
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CGravityShift", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CGravityShift", "void startShift()", startShift_proxy);
  VelmorVirtualMachine::exportNativeFunction("CGravityShift", "void stopShift()", stopShift_proxy);
  VelmorVirtualMachine::exportNativeFunction("CGravityShift", "void setSpeed(float period = 8.0f)", setSpeed_proxy);
}

void CGravityShift::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CGravityShift, size, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CGravityShift, period, eDataType_float, "Period");
  DECLARE_ACTOR_PROPERTY(t, CGravityShift, direction, eDataType_CVector, "Direction");
  DECLARE_ACTOR_PROPERTY(t, CGravityShift, filterBaseName, eDataType_charArray, "Actor name filter wildcard");
}

bool CGravityShift::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // Enabled is cleared while Processable is set; process is what advances the phase and pushes the
  // bodies.
  flags &= ~uint32_t(eFlag_Enabled);
  flags |= eFlag_Processable;
  // The phase divides by the period: a level's 0 or less would make it NaN.
  if (!(period >= kMinPeriod)) period = kMinPeriod;
  // The local box is centred on x and z and rises from the origin to size.y, with 0.1 of slack
  // below and above; startShift tests bodies against it. The default 5,5,5 gives x and z from -2.5
  // to 2.5 and y from -0.1 to 5.1.
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -0.1f, -size.z * 0.5f}, {size.x * 0.5f, size.y + 0.1f, size.z * 0.5f}});
  return true;
}

// Anything under 1 becomes 1; process repeats the clamp each frame.
void CGravityShift::setSpeed(float newPeriod) { period = newPeriod < kMinPeriod ? kMinPeriod : newPeriod; }

dxBody* CGravityShift::bodyOf(CActor* actor) {
  if (!actor) return nullptr;
  // Physics objects are tried first. An actor that casts to neither kind gives null, and both
  // callers skip it.
  if (auto* object = static_cast<CPhysicsObject*>(CEntity::cast(actor, CPhysicsObject::registryEntry.nameHash)))
    return object->getODEBody(nullptr);
  if (auto* sim = static_cast<CBoneSimActor*>(CEntity::cast(actor, CBoneSimActor::registryEntry.nameHash))) {
    // Without a soft body there is nothing to push.
    const CSoftBodySim* soft = sim->softBodySim;
    if (soft && soft->bodyCount > 0 && soft->bones[0]) return soft->bones[0]->body;
  }
  return nullptr;
}

bool CGravityShift::nameMatches(const CActor* actor) const {
  // filterBaseName may fill all 32 bytes with no terminator, so it is copied into a buffer one
  // byte longer and terminated.
  char filter[sizeof filterBaseName + 1];
  std::memcpy(filter, filterBaseName, sizeof filterBaseName);
  filter[sizeof filterBaseName] = '\0';
  // A lone star, the default, accepts every name without calling the matcher.
  if (strcasecmp(filter, "*") == 0) return true;
  return simplePatternMatch(filter, actor->name, false);
}

bool CGravityShift::listed(const CActor* actor) const {
  // A linear scan by actor pointer; it keeps startShift from listing an actor twice.
  for (const SItem& item : m_oItems)
    if (item.actor.ptr() == actor) return true;
  return false;
}

void CGravityShift::startShift() {
  // Starting while active does nothing, and the running list stays as it is.
  if (m_bActive) return;
  // A stop asked for since the last one took effect belongs to the old run.
  m_bStopRequested = false;
  const CBoundingBox3D& box = localBox;
  // The world centre of the local box and half its diagonal give a sphere through the box's
  // corners, so the vicinity search cannot miss a body inside the box. The default box spans 5 by
  // 5.2 by 5, which gives a radius of about 4.39.
  const CVector centre = rotation.xformB2I((box.min + box.max) * 0.5f) + pos;
  const float radius = (box.max - box.min).length() * 0.5f;
  // Room for both searches: each may return up to kMaxFoundPerClass actors, and the second writes
  // after the first.
  CActor* found[2 * kMaxFoundPerClass];
  int count = 0;
  // Without a portal set nothing new is found, but the bodies already listed are still woken and
  // the shift still starts.
  if (gPortalSet) {
    count = gPortalSet->findActorsInVicinity(centre, radius, found, kMaxFoundPerClass, "CPhysicsObject", 0xFFFFFFFFu);
    count += gPortalSet->findActorsInVicinity(centre, radius, found + count, kMaxFoundPerClass, "CBoneSimActor",
                                              0xFFFFFFFFu);
  }
  for (int i = 0; i < count; ++i) {
    CActor* actor = found[i];
    if (!nameMatches(actor) || listed(actor)) continue;
    dxBody* body = bodyOf(actor);
    if (!body) continue;
    const float* p = BodyGetPosition(body);
    // The body's world position is moved into the box's frame, where the box is axis-aligned, so a
    // plain per-axis test works. A body exactly on a face counts as inside.
    const CVector local = rotation.xformI2B(CVector(p[0], p[1], p[2]) - pos);
    if (local.x < box.min.x || local.y < box.min.y || local.z < box.min.z || local.x > box.max.x ||
        local.y > box.max.y || local.z > box.max.z)
      continue;
    m_oItems.push_back(SItem{CEntityHandle<CActor>(actor)});
  }
  // Every listed body is woken, including those kept from earlier runs.
  for (const SItem& item : m_oItems)
    if (dxBody* body = bodyOf(item.actor.ptr())) BodyEnable(body);
  m_bActive = true;
}

CVector CGravityShift::shiftedGravity() const {
  // Theta makes one full turn each time the phase wraps past the period. At phase 0 the vector is
  // (0, -32, 0). At a quarter period with direction (1,0,0) it is (32, 0, 0). The absolute cosine
  // keeps y from ever pointing up, and direction is not normalised, so its length scales the
  // sideways part.
  const float theta = 2.0f * kPi * m_fPhase / period;
  return CVector(kGravity * direction.x * std::sin(theta), -kGravity * std::fabs(std::cos(theta)),
                 kGravity * direction.z * std::sin(theta));
}

void CGravityShift::process(float dt) {
  // The clamp is repeated here because the field is public and level-set, not only written through
  // setSpeed; a NaN fails the test and is clamped too.
  if (!(period >= kMinPeriod)) period = kMinPeriod;
  // The phase grows by pi per second and wraps at period, so one full swing takes period/pi
  // seconds: about 2.55 s for the default 8.
  m_fPhase += kPi * dt;
  if (m_fPhase > period) m_fPhase -= period;
  const CVector g = shiftedGravity();
  // The phase keeps moving while inactive, so a restart picks up wherever the swing has got to.
  if (!m_bActive) return;
  // A pending stop ends the run before any force is applied this frame; the list is kept.
  if (m_bStopRequested) {
    m_bActive = false;
    m_bStopRequested = false;
    return;
  }
  for (const SItem& item : m_oItems) {
    dxBody* body = bodyOf(item.actor.ptr());
    if (!body) continue;
    const float mass = BodyGetMassValue(body);
    BodyAddForce(body, 0.0f, 0.0f, 0.0f);   // keeps the body awake
    // The y part adds mass times kGravity to g.y, so if the world pulls down by kGravity the
    // body's total pull becomes g. At phase 0 this adds nothing; at a quarter period it adds
    // mass*32 upward.
    BodyAddExternalForce(body, mass * g.x, mass * (kGravity + g.y), mass * g.z);
  }
}
