/*
 * Registers the game's rigid-body prop, its "Chunk created event" property and a script
 * addVelocity native. getHurt() lets hits below the definition's hurt threshold add up until their
 * total passes it, then hands the base one hit carrying the whole total. onChunkCreated() passes
 * the event on to chunks that are themselves CPhysicsObjects and raises it with both objects when
 * a handler is bound.
 */
#include "characters/physics_object.h"

#include <new>

#include "actors/actor_helpers.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/damage_info.h"
#include "physics/physics_object_def.h"
#include "physics/physics_object_props.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CPhysicsObject::fileVersion = 1;
CEntityClassType CPhysicsObject::registryEntry("CPhysicsObject", &CPhysicsObject::CreateFunc,
                                               &CPhysicsObject::fileVersion, 1, &CPhysicsObjectBase::registryEntry,
                                               int(sizeof(CPhysicsObject)), nullptr);

// Nothrow new: null on allocation failure.
CEntity* CPhysicsObject::CreateFunc() { return new (std::nothrow) CPhysicsObject; }

CPhysicsObject::CPhysicsObject() { definitionName = "50Gallondrumgreen.phys2"; }

CPhysicsObject::~CPhysicsObject() {}

namespace {

// Frame layout: object at 0, velocity at 4, then an optional reference to the impact point at 16;
// without a point the impulse has no point of application.
void addVelocity_proxy(uint8_t* f) {
  // A null object is ignored without a script exception.
  auto* o = frameEntityAs<CPhysicsObject>(f, 0);
  if (!o) return;
  const uint8_t* point = frameObject(f, 16, 12);
  if (point) {
    const CVector p = frameVector(point, 0);
    o->addVelocity(frameVector(f, 4), &p);
  } else {
    o->addVelocity(frameVector(f, 4), nullptr);
  }
}

}  // namespace

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  DECLARE_ACTOR_PROPERTY(registryEntry, CPhysicsObject, chunkCreatedEvent, eDataType_CEventCommand,
                         "Chunk created event");
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CPhysicsObject", "CPhysicsObjectBase", -1);
  VelmorVirtualMachine::exportNativeFunction("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)",
                                             addVelocity_proxy);
}

bool CPhysicsObject::setup(String& error, CStrList& warnings) {
  if (!CPhysicsObjectBase::setup(error, warnings)) return false;
  // Set-up fails also when the event cannot bind, with its message in error.
  return chunkCreatedEvent.setup(error);
}

float CPhysicsObject::damageThreshold() const {
  const CPhysicsObjectProperties* props = objectProperties();
  return props ? props->hurtValue : 0.0f;
}

bool CPhysicsObject::getHurt(SDamageInfo& damage) {
  const float threshold = damageThreshold();
  const bool damaged = definition && hitPoints != definition->hitPointThreshold;
  // Already-damaged objects, objects without a positive threshold and objects whose total has
  // reached it take the hit as the base does.
  if (damaged || threshold <= 0.0f || m_fAccumulatedDamage >= threshold) return CPhysicsObjectBase::getHurt(damage);

  damage.flag292 = 1;
  // A hit the game says did not damage this actor adds only its continuous strength.
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
  m_fAccumulatedDamage += damage.strength + damage.continuousStrength;
  // With a threshold of 10, hits of 4 and 4 are absorbed (totals 4, 8); a third 4 gives 12, which
  // passes as one hit of strength 12 under a fresh attack id.
  if (m_fAccumulatedDamage <= threshold) return false;

  SDamageInfo total = damage;
  total.attackId = SDamageInfo::getNextAttackId();
  total.strength = m_fAccumulatedDamage;
  total.continuousStrength = 0.0f;
  return CPhysicsObjectBase::getHurt(total);
}

void CPhysicsObject::onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage) {
  // A chunk that is not a CPhysicsObject gets no copy of the event but still goes to the base.
  auto* gameChunk = static_cast<CPhysicsObject*>(chunk ? CEntity::cast(chunk, registryEntry.nameHash) : nullptr);
  if (gameChunk) gameChunk->chunkCreatedEvent = chunkCreatedEvent;
  CPhysicsObjectBase::onChunkCreated(chunk, damage);
  // The event is raised only when it names a function or is native or script bound, with this
  // object at 0 and the chunk at 4.
  const bool bound = chunkCreatedEvent.functionName()[0] || chunkCreatedEvent.kind() == eEventKind_Native ||
                     chunkCreatedEvent.kind() == eEventKind_Script;
  if (!bound || !chunk) return;
  uint8_t frame[8];
  setFrameEntity(frame, 0, this);
  setFrameEntity(frame, 4, chunk);
  chunkCreatedEvent.call(frame, int(sizeof frame), nullptr);
}

void CPhysicsObject::addVelocity(const CVector& velocity, const CVector* point) {
  // e.g. velocity (0, 5, 0) on a mass of 20 gives impulse (0, 100, 0); the object is woken first.
  const CVector impulse = velocity * getMass();
  wakeUp();
  receiveImpulseForce(impulse, point);
}
