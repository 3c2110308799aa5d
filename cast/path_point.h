#pragma once
// CPathPoint: a passive marker box with a side flag, type flags, a rule
// number and a size. Nothing reads the values but the level data; the point
// is neither processed nor collidable, and nothing rests on it.

#include "core/vector.h"
#include "framework/actor.h"

class CPathPoint : public CActor {
public:
  static CEntityClassType registryEntry;   // "CPathPoint", version 5, parent CActor
  static int fileVersion;

  CPathPoint() {}
  ~CPathPoint() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  bool leftSide = true;        // "leftSide"
  uint32_t type = 0;           // "type"
  int32_t fleeCellRule = 0;    // "fleeCellRule"
  CVector size{1, 1, 1};       // "size"
};
