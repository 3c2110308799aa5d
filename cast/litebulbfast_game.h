#pragma once
// CLiteBulbFastGame: The game's cheaper placed dynamic light. Level scripts recolour it at once or
// blended over a time (stage and room lights in time with a song); the base
// applies the on colour to the light every frame.

#include <cstdint>

#include "actors/lite_bulb_fast.h"

class CLiteBulbFastGame : public CLiteBulbFast {
public:
  static CEntityClassType registryEntry;   // "CLiteBulbFastGame", version 1, parent CLiteBulbFast
  static int fileVersion;

  CLiteBulbFastGame();

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CLiteBulbFast::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;

  // Components keep their low 8 bits; a time of 0 or less sets the colour at once.
  void vSetColor(int32_t r, int32_t g, int32_t b, float changeTime);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  float m_fColorChangeTime = 0.0f;   // seconds left in the running blend; 0 for none
  uint32_t m_nTargetColor = 0;       // at the end of the blend
  uint32_t m_nStartColor = 0;        // when the blend started
};
