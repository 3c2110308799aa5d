#pragma once
// Shared by the character's source files only.

#include "framework/game_base.h"

// The game's frame time in seconds; the fixed 1/30 s step before a game
// object exists, so no division by the frame time can meet a zero.
inline float characterFrameTime() {
  const float dt = gameBaseFrameTime();
  return dt > 0.0f ? dt : 1.0f / 30.0f;
}
