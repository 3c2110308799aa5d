#pragma once
// CWwiseEnvironment: a volume that tells the sound engine which environments
// of the audio kit apply to sounds started inside it, and how strongly.
// Registered with the sound engine from set-up until destruction; never drawn
// or processed. The class has a type record but is not registered by class
// name, so no level places one.

#include "core/vector.h"
#include "framework/actor.h"
#include "platform/sound_engine.h"

class CWwiseEnvironment : public CActor {
public:
  static CEntityClassType registryEntry;   // "CWwiseEnvironment", version 35, parent CActor
  static int fileVersion;
  static constexpr int kSlots = 4;
  static constexpr int kNameBytes = 64;

  struct SEnvironmentSlot {
    char name[kNameBytes] = {};   // "" leaves the slot unused
    float amount = 1.0f;
  };

  CWwiseEnvironment() {}
  ~CWwiseEnvironment() override;   // unregisters from the sound engine

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  bool addToDisplayList(CDisplayList&) override { return false; }
  int getSaveStateSize() override;
  void saveState(COutStream& out) override;   // base record, then the enabled byte
  bool loadState(CInStream& in, String& error) override;

  // 0 when the point is inside the zone, else the side code (+1 / -1).
  int codePoint(const CVector& point) const;
  // The four slots in order: name, amount and 0.
  void vGetEnvironmentSettings(CSoundEngine::SoundEnvironmentValue values[kSlots]) const;
  // Fills a slot; a longer name is cut to the slot's size. Out-of-range slots are ignored.
  void setEnvironment(int slot, const char* name, float amount);

  static CEntity* CreateFunc();

  int shape = 0;               // 0 box, 1 upright cylinder
  CVector size{10, 10, 9};     // extent x, height y, extent z, feet
  SEnvironmentSlot slots[kSlots];
};
