#pragma once
// The engine's part of a physics definition file's property record: sound and
// effect names (cached when the file is cached), gravity scale, damage values
// and behaviour flags. The game extends it (CPhysicsObjectProperties,
// physics/physics_object_props.h); files hold records of that class.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "platform/sound_handle.h"

class CInStream;

inline constexpr uint32_t kPhysPropsBaseBinaryVersion = 4;
inline constexpr float kDefaultDamageThreshold = 1.0e30f;   // float bits 0x7149F2CA: collisions do no damage
inline constexpr uint32_t kDefaultPhysPropsFlags = 10;

class CPhysicsObjectPropertiesBase {
public:
  CPhysicsObjectPropertiesBase() {}   // names and handles empty; setDefaults is the game class's to call
  virtual ~CPhysicsObjectPropertiesBase();
  virtual void setDefaults();
  // Reads the base block (little-endian); false when the stream ends inside
  // it (the values read in full are kept).
  virtual bool loadBinary(CInStream& in);
  // Caches the effects (N8, N2, N10) and sounds (N1, N9, N3, N4, N7, N6, N5);
  // each failure is a warning "Can't cache '%s'.  %s". Always true.
  virtual bool cache(String& error, CStrList& warnings);

  float firstValue = 0.0f;
  float chance = 0.0f;                 // 0..1: chance that a damaged component breaks into gibs
  DynamicString damageSoundName;       // N1 -> damageSound
  DynamicString breakEffectName;       // N2, effect cache
  DynamicString soundName3;            // N3 -> sound2
  DynamicString soundName4;            // N4 -> sound3
  DynamicString soundName5;            // N5 -> sound7
  DynamicString soundName6;            // N6 -> sound6
  DynamicString soundName7;            // N7 -> sound4
  DynamicString effectName8;           // N8, effect cache
  DynamicString chunkSoundName;        // N9 -> chunkSound
  DynamicString chunkEffectName;       // N10, effect cache
  HSound damageSound;                  // H1
  HSound sound2;                       // H2
  HSound sound3;                       // H3
  HSound sound4;                       // H4
  HSound chunkSound;                   // H5
  HSound sound6;                       // H6
  HSound sound7;                       // H7
  float damageThreshold = 0.0f;        // subtracted from a collision's strength before damage
  float contactValue = 0.0f;
  float gravityScale = 0.0f;           // given to the body at set-up
  float forceFactor = 0.0f;
  uint32_t flags = 0;

private:
  void clear();                        // this class's defaults (the destructor's, not virtual)
};
