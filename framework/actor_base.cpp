#include "framework/actor.h"

#include "framework/script_vm.h"

int CActorBase::fileVersion = 8;
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8, &CEntity::registryEntry,
                                           int(sizeof(CActorBase)), nullptr);
int CActor::fileVersion = 1;
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       int(sizeof(CActor)), nullptr);

void CActorBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  VelmorVirtualMachine::exportClass("CActorBase", "CEntity", -1);   // not yet built: properties and natives
}

void CActor::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  VelmorVirtualMachine::exportClass("CActor", "CActorBase", -1);   // not yet built: properties and natives
}
