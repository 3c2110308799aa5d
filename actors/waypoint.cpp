/*
 * Registers the waypoint class with its one property, an auto-jump link. Set-up keeps the base
 * set-up and then clears three flags, so the waypoint is neither drawn, collided with nor
 * processed. It also gives the point a small fixed box.
 */
#include "actors/waypoint.h"

#include <new>

#include "actors/actor_helpers.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CWayPoint::fileVersion = 3;
CEntityClassType CWayPoint::registryEntry("CWayPoint", &CWayPoint::CreateFunc, &CWayPoint::fileVersion, 3,
                                          &CActor::registryEntry, int(sizeof(CWayPoint)), nullptr);

// Gives null instead of throwing when allocation fails.
CEntity* CWayPoint::CreateFunc() { return new (std::nothrow) CWayPoint; }

void CWayPoint::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // The script export happens only when the virtual machine is running; the class is registered
  // either way.
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CWayPoint", "CActor", -1);
}

void CWayPoint::initProperties() {
  DECLARE_ACTOR_PROPERTY(registryEntry, CWayPoint, m_hAutojumpToWaypoint, eDataType_HActor, "AutoJump To Waypoint");
}

bool CWayPoint::setup(String& error, CStrList& warnings) {
  // A failed base set-up stops here, with the flags and box left as they were.
  if (!CActorBase::setup(error, warnings)) return false;
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision | eFlag_Processable);
  setBoundingBox(CBoundingBox3D{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}});
  return true;
}
