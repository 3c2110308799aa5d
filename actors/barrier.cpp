/*
 * Registers CBarrier, builds its static box geom for the physics world, and answers world
 * collision queries with its bounding box. setup clears the enabled and processable flags, sets
 * the collision flag, sizes the bounding box from size, then initODE builds the geom once and adds
 * the collide filter only when some filter is set. passesThrough is the one test behind both the
 * physics filter and collideWithMe, so both let the same actors through. setPos and onEnabled keep
 * the geom's place and on/off state in step with the actor.
 */
#include "actors/barrier.h"

#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "physics/geomutil.h"
#include "physics/physics.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CBarrier::fileVersion = 6;
CEntityClassType CBarrier::registryEntry("CBarrier", &CBarrier::CreateFunc, &CBarrier::fileVersion, 6,
                                         &CActor::registryEntry, int(sizeof(CBarrier)), nullptr);

CEntity* CBarrier::CreateFunc() { return new (std::nothrow) CBarrier; }

CBarrier::~CBarrier() { delete geoms; }

void CBarrier::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CBarrier", "CActor", -1);
}

void CBarrier::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CBarrier, size, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CBarrier, ignoredClasses, eDataType_String, "Ignored Actor Classes");
  DECLARE_ACTOR_PROPERTY(t, CBarrier, filterBaseName, eDataType_String, "Actor name filter wildcard");
  DECLARE_ACTOR_PROPERTY(t, CBarrier, ignoreHeroes, eDataType_bool, "Ignore Heroes");
  DECLARE_ACTOR_PROPERTY(t, CBarrier, pushCamera, eDataType_int, "Push camera");
}

bool CBarrier::readPropertyText(const char* key, CInStream& in, String& error) {
  if (!CActor::readPropertyText(key, in, error)) return false;
  // A failed base read stops here; the legacy key is compared without regard to case.
  if (__qel_stricmp(key, "filterIgnoredClasses") == 0) return CRWBase::readText_String(in, &ignoredClasses, error);
  return true;
}

bool CBarrier::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // The barrier starts disabled, with the processable flag cleared.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Processable);
  flags |= eFlag_Collision;
  // Example: a size of 5,5,5 gives x and z from -2.5 to 2.5 and y from -0.1 to 5.1, a box centred
  // on the footprint with its base at the origin and padded by 0.1.
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -0.1f, -size.z * 0.5f}, {size.x * 0.5f, size.y + 0.1f, size.z * 0.5f}});
  return initODE(error);
}

bool CBarrier::initODE(String& error) {
  // The geom container is created once and reused on later setups; running out of memory is fatal.
  if (!geoms) {
    geoms = new (std::nothrow) CGeomContainer;
    if (!geoms) GTFO("CBarrier::setup - Out of memory allocating geomX");
  }
  char message[256] = {};
  // The box geom is built with no model, using the mass converted from pounds; on failure the
  // geom's message becomes the error.
  if (!geoms->setup(static_cast<CModel*>(nullptr), nullptr, gPhysics->convertLbsToMass(kMassLbs), eGeomTypeBox,
                    localBox, kCategoryBits, kCollideBits, geomOffset, message, int(sizeof message))) {
    error = message;
    return false;
  }
  // The barrier is set as the notify context, which collideFilter receives as its context.
  geoms->setActor(this);
  geoms->setNotifyContext(this);
  // Without a filter every contact is made, so none is installed.
  if (ignoreHeroes || !ignoredClasses.isEmpty() || !filterBaseName.isEmpty()) geoms->setCollideFilterCallback(&collideFilter);
  // The geom is placed before it is enabled.
  placeGeoms();
  geoms->enable();
  return true;
}

void CBarrier::placeGeoms() {
  // geomOffset is in actor space, so it is rotated into world space before being added to pos.
  geoms->setPosition(pos + rotation.xformB2I(geomOffset));
  geoms->setRotation(rotation);
}

bool CBarrier::passesThrough(const CActor* actor) const {
  if (!actor) return false;
  // The tests run in order (hero switch, class expression, name filter), and the first that
  // matches lets the actor through.
  if (ignoreHeroes && isHero(actor)) return true;
  if (!ignoredClasses.isEmpty() && actor->isOfType(ignoredClasses)) return true;
  // The name test is inverted: a set filter lets through every actor whose name does not match it.
  if (!filterBaseName.isEmpty() && !simplePatternMatch(filterBaseName, actor->getName(), false)) return true;
  return false;
}

bool CBarrier::collideFilter(void* context, dxGeom*, dxGeom* other) {
  // Without a context, a geom or an actor, the contact is always made.
  if (!context || !other || !other->actor) return true;
  return !static_cast<const CBarrier*>(context)->passesThrough(other->actor);
}

bool CBarrier::collideWithMe(CCollisionInfo& query) {
  switch (query.purpose) {
    case 4:
      // This purpose value tests only the camera-push switch; the purposes listed below apply the
      // pass-through filters, and every other purpose never hits.
      return pushCamera != 0 && collideWithMyBoundingBox(query);
    case 0:
    case 2:
    case 5:
    case 8:
    case 12:
      if (passesThrough(query.sourceActor)) return false;
      return collideWithMyBoundingBox(query);
    default:
      return false;
  }
}

void CBarrier::setPos(const CVector* position, const CMatrix* newRotation) {
  CActorBase::setPos(position, newRotation);
  // Before setup there are no geoms, so only the actor moves.
  if (geoms) placeGeoms();
}

void CBarrier::onEnabled(bool enabled) {
  if (geoms) {
    if (enabled)
      geoms->enable();
    else
      geoms->disable();
  }
  // The geoms are switched before the actor base hears of the change.
  CActorBase::onEnabled(enabled);
}

// This size must stay in step with saveState: the base record plus the single enabled byte.
int CBarrier::getSaveStateSize() { return CActorBase::getSaveStateSize() + kEnabledStateBytes; }

void CBarrier::saveState(COutStream& out) {
  CActorBase::saveState(out);
  saveEnabledState(out, *this);
}

bool CBarrier::loadState(CInStream& in, String& error) {
  if (!CActorBase::loadState(in, error)) return false;
  return loadEnabledState(in, *this, "CBarrier::loadState - error reading bIsEnabled", error);
}
