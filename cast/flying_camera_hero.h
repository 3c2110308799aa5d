#pragma once
// CFlyingCameraHero: an invisible stand-in for the player where a level has
// no player character (the camera flies freely). It owns a local player
// index and lets level scripts ask about that player's buttons.

#include "framework/actor.h"

class CFlyingCameraHero : public CActor {
public:
  static CEntityClassType registryEntry;   // "CFlyingCameraHero", version 1, parent CActor
  static int fileVersion;

  CFlyingCameraHero() {}
  ~CFlyingCameraHero() override;   // leaves the hero list

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList&) override { return false; }
  int getLocalPlayerIndex() const override { return m_nLocalPlayerIndex; }
  void setLocalPlayerIndex(int index) override { m_nLocalPlayerIndex = index; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  int32_t m_nLocalPlayerIndex = -1;   // no player
};
