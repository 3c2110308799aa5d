/*
 * Registers CWaterActor with the entity class registry as version 21, with CWaterActorBase as its
 * parent, and exports it to the script machine when that machine is running.
 */
#include "cast/water_actor.h"

#include <new>

#include "framework/script_vm.h"

int CWaterActor::fileVersion = 21;
CEntityClassType CWaterActor::registryEntry("CWaterActor", &CWaterActor::CreateFunc, &CWaterActor::fileVersion, 21,
                                            &CWaterActorBase::registryEntry, int(sizeof(CWaterActor)), nullptr);

// With nothrow, a failed allocation returns null rather than throwing.
CEntity* CWaterActor::CreateFunc() { return new (std::nothrow) CWaterActor; }

void CWaterActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CWaterActor", "CWaterActorBase", -1);
}
