#pragma once
// The quick-travel map: the eleven places the player can travel to, each with
// its state, map graphic and the script function that warps there. Level
// scripts set the places up at every level start (the map is emptied then);
// the map screen shows them and warps through warpToLocation. Nothing of it
// is saved. Main thread only.

#include <cstdint>

#include "framework/script_event.h"
#include "cast/script_vocabulary.h"

inline constexpr int kMapGraphicBytes = 256;
inline constexpr const char kWarpEventDeclaration[] = "void <actor>_onWarpEvent(ELocation eLocation)";

struct SLocation {
  SLocation() : warpEvent(kWarpEventDeclaration, 4) {}
  int32_t location = eLocation_Total;       // ELocation
  int32_t state = eLocationState_Hidden;    // ELocationState
  char mapGraphic[kMapGraphicBytes] = "";
  CEventCommand warpEvent;                  // argument frame: the location (4 bytes)
};

class CQuickTravelMap {
public:
  static void initClass();   // the script class, "@CQuickTravelMap gMap" and its three natives
  static void init() { reset(); }
  static void kill() { reset(); }
  // Every place hidden, unbound, in ELocation order with its map graphic.
  static void reset();
  // Binds the place's warp event to `function` (0: the no-op) and stores the
  // state; opening a place during play (not from the quest state) shows the
  // HUD notice. Places outside 0..10 are ignored.
  static void setupLocation(int location, int state, int32_t function);
  // Calls the place's warp event with the place, unless it is unbound and
  // unnamed, the no-op or the constant false.
  static void warpToLocation(int location);
  static void displayMap();   // pauses the game and opens the map screen
};

extern SLocation theMap[eLocation_Total];
extern SLocation* gMap;
extern const char* const kMapGraphicNames[eLocation_Total];
