#pragma once
// GameGlobals: the script pseudo-class through which level scripts reach the
// game object: debug messages, the screen fade, lights, gravity, level
// chaining, quitting and restarting, the rhythm-game player queries, the HUD
// and cursor switches. The free functions are what the natives call.
// Main thread only.

#include "core/vector.h"

class CPersistData;

class GameGlobals {
public:
  static void initClass();   // the enum ELogicalControl and the 43 natives
};

inline constexpr int kDebugDisplayAnimation = 0x40;
inline constexpr int kDebugDisplayGoal = 0x04;
inline constexpr int kDebugDisplayChannels = 0x20;
inline constexpr int kDebugDisplayTeam = 0x80;

// Stores the name lower-cased (bounded by the field); a known rhythm level
// becomes available and the progress is marked for writing.
// Both save the game and end the level towards the named one. A name too long
// for the pending-level buffer refuses the chain (debug line); one too long
// for the progress record is chained but not recorded.
void chainToLevel(const char* levelName);
void chainToRhythmLevel(const char* rhythmName, const char* levelName);
void quitLevel();
void restartLevel();
void setDisplayColor(int slot, float red, float green, float blue);
void setDisplayARGB(int slot, float alpha, float red, float green, float blue);
float getFPS();
