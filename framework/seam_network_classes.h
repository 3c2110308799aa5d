#pragma once
// not yet built: the inert network session layer (the state machine's
// session, level hand-over and round time). What exists is the two class
// records, by name and parent, so that the class registry's order is whole.

#include "framework/entity.h"
#include "framework/entity_class_type.h"

class CNetworkStateMachine {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CNetworkStateMachine", nullptr, &fileVersion, 1,
                                               &CEntity::registryEntry, int(sizeof(void*)), nullptr};
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
};

class CDemoNetworkStateMachine {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CDemoNetworkStateMachine", nullptr, &fileVersion, 1,
                                               &CNetworkStateMachine::registryEntry, int(sizeof(void*)), nullptr};
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
};
