#pragma once
// CWayPoint: a placed marker, a named point with an orientation that never
// processes, is never drawn and answers no world query of its own. It may
// name another waypoint to auto-jump to; nothing here reads that link. The
// game's conversation nodes derive from it.

#include "framework/actor.h"
#include "framework/entity_handle.h"

class CWayPoint : public CActor {
public:
  static CEntityClassType registryEntry;   // "CWayPoint", version 3, parent CActor
  static int fileVersion;

  CWayPoint() {}
  ~CWayPoint() override { m_hAutojumpToWaypoint = HActor(); }

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  // Clears drawn (0x1), collidable (0x4) and processed (0x8); the box is one
  // foot square around the point and one foot tall, standing on it.
  bool setup(String& error, CStrList& warnings) override;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  HActor m_hAutojumpToWaypoint;   // "m_hAutojumpToWaypoint": kept with the level for other code
};
