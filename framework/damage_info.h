#pragma once
// Damage records: every hurt in the game travels as one SDamageInfo handed
// to the hurt actor's getHurt; scripts build them too.
//
// Two forms. The host record below holds an actor handle per actor and the
// collision notice of this host. Scripts hold a 300-byte image in script
// memory with the console's layout (offsets kDamage*; native byte order as
// all script memory); natives and events convert field by field at the call,
// never writing a host record into script memory:
//   0 attack id (int)                 4 damage type (EDamageType)
//   8 strength (float)               12 continuous strength (float)
//  16 source of damage (3 floats)    28 weapon (object reference)
//  32 who fired (object reference)   36 collision notice (256 bytes; zeros)
// 292 flag   293 carries collision   294 constructed   296 flag
//
// Attack ids come from nextAttackId: 1, 2, ... through the negative numbers
// to -1, then 1; 0 is never handed out.

#include <cstdint>

#include "collision/collide_main.h"
#include "core/vector.h"
#include "framework/entity_handle.h"

enum EDamageType : int32_t {
  eDeathGeneric = 0,
  eDeathCrushed = 1,
  eDeathFallApart = 2,
  eDeathElectrocute = 3,
  eDamageGeneric = 100,
  eDamageBullet = 101,
  eDamageFire = 102,
  eDamageExplosion = 103,
  eDamageBlunt = 104,
  eDamageWater = 105,
  eDamageCrush = 106,
  eDamageSilent = 107,
  eDamageElectrocute = 108,
  eDamageNone = 109,
};

inline constexpr int kDamageScriptBytes = 300;
inline constexpr int kDamageAttackId = 0;
inline constexpr int kDamageType = 4;
inline constexpr int kDamageStrength = 8;
inline constexpr int kDamageContinuousStrength = 12;
inline constexpr int kDamageSource = 16;
inline constexpr int kDamageWeapon = 28;
inline constexpr int kDamageWhoFired = 32;
inline constexpr int kDamageNotify = 36;
inline constexpr int kDamageNotifyBytes = 256;
inline constexpr int kDamageFlag292 = 292;
inline constexpr int kDamageCarriesCollision = 293;
inline constexpr int kDamageConstructed = 294;
inline constexpr int kDamageFlag296 = 296;
static_assert(kDamageSource + 12 == kDamageWeapon && kDamageWhoFired + 4 == kDamageNotify &&
              kDamageNotify + kDamageNotifyBytes == kDamageFlag292 && kDamageFlag296 + 4 == kDamageScriptBytes);

extern int nextAttackId;   // 0 at program start

struct SDamageInfo {
  SDamageInfo();   // notice reset, constructed flag 1, then reset()

  // Type 100, zero strengths and source, no weapon or shooter, the notice
  // reset, flags 292, 293 and 296 cleared, a fresh attack id; the constructed
  // flag is left as it is.
  void reset();
  static int getNextAttackId();
  // The script class "SDamageInfo" (300 bytes), its constructor, destructor
  // and members: the game's export, defined with it (game/damage_info.cpp).
  static void initClass();

  // Conversions with the script image (kDamageScriptBytes bytes at `image`).
  // The image's notice bytes stay zero; reading an image resets the notice.
  void writeScriptImage(uint8_t* image) const;
  void readScriptImage(const uint8_t* image);

  int32_t attackId = 0;
  int32_t damageType = eDamageGeneric;
  float strength = 0.0f;
  float continuousStrength = 0.0f;
  CVector wSourceOfDamage{0, 0, 0};
  HActor weapon;
  HActor whoFired;
  SCollisionNotify collisionNotify;
  uint8_t flag292 = 0;
  uint8_t carriesCollision = 0;   // convertDamageToCollision queues the notice
  uint8_t constructed = 0;
  uint8_t flag296 = 0;
};
