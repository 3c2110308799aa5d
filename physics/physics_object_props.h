#pragma once
// The physics property record files hold: the engine's base record plus a game
// block (an effect the file must be able to cache, a second name, three
// values and the game flags). Physics definition files hold these.

#include <cstdint>

#include "physics/physics_object_props_base.h"

inline constexpr uint32_t kPhysPropsBinaryVersion = 1;

class CPhysicsObjectProperties : public CPhysicsObjectPropertiesBase {
public:
  CPhysicsObjectProperties() { setDefaults(); }
  ~CPhysicsObjectProperties() override;
  void setDefaults() override;
  // The base block, then the game block: hurt value, game flags, game effect
  // (padded), second value, second name (padded), third value.
  bool loadBinary(CInStream& in) override;
  // The base's warnings, then the game effect: its failure fails the file.
  bool cache(String& error, CStrList& warnings) override;

  float hurtValue = 0.0f;       // acted on when the object is hurt and it is above 0
  FastString gameEffectName;
  float secondValue = 0.0f;
  FastString secondName;        // not cached
  float thirdValue = -1.0f;
  int32_t gameFlags = 0;
};
