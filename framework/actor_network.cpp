// The actor half of the network layer: synchronised-property callbacks,
// interpolation, remote calls and the join update. No transport exists in
// this program, so only the local effects run.
#include "framework/actor_network.h"

#include <cstring>

#include "core/mathutil.h"
#include "framework/actor.h"
#include "framework/game_base.h"

namespace {

// The callbacks treat a null result of this checked cast as nothing to do.
CActorBase* actorOf(CEntity* entity) {
  return static_cast<CActorBase*>(CEntity::cast(entity, CActorBase::registryEntry.nameHash));
}

// The 16-bit half value is stored low byte first, so the payload's byte order does not depend on
// the host; getHalf reads it back the same way.
void putHalf(uint8_t* p, float f) {
  const uint16_t h = floatToHalf(f);
  p[0] = uint8_t(h);
  p[1] = uint8_t(h >> 8);
}
float getHalf(const uint8_t* p) { return halfToFloat(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

void CActorBase_pos_send(CEntity*, const CSynchronizedProperty*) {}
void CActorBase_orient_send(CEntity*, const CSynchronizedProperty*) {}

void CActorBase_pos_interp(CEntity* entity, const CSynchronizedProperty* property, float) {
  CActorBase* actor = actorOf(entity);
  // Attached actors are left alone because positionAttachedActors places them from their parent.
  if (!actor || actor->attachParent || !actor->needPosUpdate()) return;
  const CNetworkHistory* history = property->getAs_networkHistory(actor);
  // Only history entry 0 is applied; dt is unused, so no blending happens between entries.
  const void* value = history ? history->getCurrentHistory(0) : nullptr;
  if (!value) return;
  CVector position;
  std::memcpy(&position, value, sizeof position);
  // A null rotation makes setPos change only the position, which marks the pos row when the value
  // differs.
  actor->setPos(&position, nullptr);
}

void CActorBase_orient_interp(CEntity* entity, const CSynchronizedProperty* property, float) {
  CActorBase* actor = actorOf(entity);
  if (!actor || actor->attachParent || !actor->needOrientUpdate()) return;
  const CNetworkHistory* history = property->getAs_networkHistory(actor);
  const void* value = history ? history->getCurrentHistory(0) : nullptr;
  if (!value) return;
  CEulerAngles angles;
  std::memcpy(&angles, value, sizeof angles);
  actor->setPosEulerAngles(nullptr, &angles);
}

bool CActorBase_pos_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int, float,
                                 int) {
  CActorBase* actor = actorOf(entity);
  if (!actor || !actor->needPosUpdate() || actor->attachParent) return false;
  // The bit tested is the one markRow and CNetVar_pos::setValue set for the row's index in
  // m_syncBits.
  return entityPropertyBit(actor->m_syncBits, property->index);
}

bool CActorBase_orient_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int, float,
                                    int) {
  CActorBase* actor = actorOf(entity);
  if (!actor || !actor->needOrientUpdate() || actor->attachParent) return false;
  return entityPropertyBit(actor->m_syncBits, property->index);
}

void CActorBase::CNetVar_pos::setValue(CActorBase& actor, const CVector& position) {
  // The pos row is found by the member's byte offset within the actor, and its bit is set in both
  // bit sets. If no row has that offset, only the value is written.
  if (const CEntityProperty* row = CActorBase::registryEntry.findPropertyByOffset(
          uintptr_t(reinterpret_cast<const uint8_t*>(&actor.pos) - reinterpret_cast<const uint8_t*>(&actor)))) {
    setEntityPropertyBit(actor.m_syncBits, row->index);
    setEntityPropertyBit(actor.m_propertyBits2, row->index);
  }
  actor.pos = position;
}

void CActorBase::processInterpolation(float dt) {
  // The network thread lock is a no-op without a transport.
  if (!m_netHandle.isValid()) return;
  // Walks from the actor's own class up through each parent, running the interpolate callback of
  // every synchronised property of classes that have a network description. Properties whose index
  // lies outside the class's table, or whose row is flagged netReplaced, are skipped.
  for (const CEntityClassType* type = getClassType(); type; type = type->parent) {
    const CNetEntityClassType* net = type->networkDescription;
    if (!net) continue;
    for (int i = 0; i < net->count; ++i) {
      const CSynchronizedProperty& property = net->properties[i];
      if (!property.interpolate || property.index < 0 || property.index >= type->propertyCount) continue;
      if (type->properties[property.index].flags & CEntityProperty::eFlag_netReplaced) continue;
      property.interpolate(this, &property, dt);
    }
  }
}

// ---- remote calls ------------------------------------------------------------------------------

void CActorBase_CRPC_net_warpToProxy::pack(uint8_t payload[12], const CVector& position, const CEulerAngles& angles) {
  // Six half-precision values of two bytes each fill the 12-byte payload in the order x, y, z,
  // pitch, heading, bank; unpack_exec_local reads them back at the same offsets.
  const float values[6] = {position.x, position.y, position.z, angles.pitch, angles.heading, angles.bank};
  for (int i = 0; i < 6; ++i) putHalf(payload + 2 * i, values[i]);
}

void CActorBase_CRPC_net_warpToProxy::unpack_exec_local(void* payload) {
  // Role 0 ignores the call.
  if (owner->getLocalRole() == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  const CVector position(getHalf(p), getHalf(p + 2), getHalf(p + 4));
  const CEulerAngles angles(getHalf(p + 6), getHalf(p + 8), getHalf(p + 10));
  CMatrix rotation;
  CActorBase::rotationFromAngles(angles, rotation);
  owner->warpTo(position, rotation, false);
}

void CActorBase_CRPC_net_enableProxy::unpack_exec_local(void* payload) {
  if (owner->getLocalRole() != 1 || !gGameBase) return;
  // Any non-zero first payload byte enables the actor, and zero disables it.
  gGameBase->enableActor(owner, *static_cast<const uint8_t*>(payload) != 0);
}

void CActorBase::sendJoinProgressUpdate() {
  if (createStatus == kCreateStatusDestroyed) return;
  // Offered to the transport first (none exists); the local effect is for role 1.
  if (getLocalRole() == 1 && gGameBase) gGameBase->enableActor(this, createStatus == kCreateStatusEnabled);
}
