/*
 * Registers CPathPoint as an entity class at version 5 with its four level-set properties and a
 * script class export. Its setup turns the actor into a passive marker box.
 */
#include "cast/path_point.h"

#include <new>

#include "actors/actor_helpers.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CPathPoint::fileVersion = 5;
CEntityClassType CPathPoint::registryEntry("CPathPoint", &CPathPoint::CreateFunc, &CPathPoint::fileVersion, 5,
                                           &CActor::registryEntry, int(sizeof(CPathPoint)), nullptr);

CEntity* CPathPoint::CreateFunc() { return new (std::nothrow) CPathPoint; }

void CPathPoint::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  // Declared before the script check, so the properties load from levels even without a script
  // machine.
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CPathPoint", "CActor", -1);
}

void CPathPoint::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CPathPoint, leftSide, eDataType_bool, "On Left Side");
  DECLARE_ACTOR_PROPERTY(t, CPathPoint, type, eDataType_unsigned, "Type flags");
  DECLARE_ACTOR_PROPERTY(t, CPathPoint, fleeCellRule, eDataType_int, "Rule");
  DECLARE_ACTOR_PROPERTY(t, CPathPoint, size, eDataType_CVector, "Size");
}

bool CPathPoint::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // After the base setup, restOnActorValid and the Enabled, Collision and Processable flags are
  // cleared, so nothing processes the point, collides with it or rests on it.
  restOnActorValid = false;
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision | eFlag_Processable);
  // The box is centred on x and z and runs from the floor at y 0 up to size.y; the default 1,1,1
  // spans -0.5 to 0.5 across.
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, 0.0f, -size.z * 0.5f}, {size.x * 0.5f, size.y, size.z * 0.5f}});
  return true;
}
