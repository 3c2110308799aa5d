#pragma once
// The game's script exports of the damage record (framework/damage_info.h):
// the script class SDamageInfo (SDamageInfo::initClass) and the global enum.

#include "framework/damage_info.h"

// The game's global script enums: "EDamageType" with its 14 values in order.
class GamesysGlobals {
public:
  static void initClass();
  static void initClass_IMPL();
};
