// The quick-travel map and its script natives.

#include "ui/quick_travel_map.h"

#include <cstdio>
#include <cstring>

#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/ombrel_globals.h"
#include "ui/menu_wrapper.h"

using VM = VelmorVirtualMachine;

// One entry per ELocation, indexed by location. gMap gives scripts the same array.
SLocation theMap[eLocation_Total];
SLocation* gMap = theMap;
uint32_t gMapReference = 0;   // the script word of "@CQuickTravelMap gMap"

const char* const kMapGraphicNames[eLocation_Total] = {
    "Map_Locker_HUB_01",  "Map_Nelkas_House_01",    "Map_Brickway_01",        "Map_Janitor_01",
    "Map_Mardrake_01",    "Map_Art_Classroom_01",   "Map_Music_Classroom_01", "Map_Black_Box_01",
    "Map_Auditorium_01",  "Map_Karaoke_01",         "Map_Tassiro_01"};

namespace {

constexpr float kOpenedNoticeSeconds = 3.0f;

// Each native first checks that the frame's first word resolves to a script object. If it does
// not, a native exception with code -10 is raised and the call is skipped. The natives' own
// arguments start after that word, at offset 4.
bool mapOf(const uint8_t* f, const char* function) {
  if (VM::objectFromReference(frameWord(f, 0))) return true;
  FastString message;
  message.printf("CQuickTravelMap::%s - called on NULL object", function);
  VM::nativeFunctionException(message, -10);
  return false;
}

void setupLocation_proxy(uint8_t* f) {
  if (mapOf(f, "setupLocation")) CQuickTravelMap::setupLocation(frameInt(f, 4), frameInt(f, 8), frameInt(f, 12));
}

void warpToLocation_proxy(uint8_t* f) {
  if (mapOf(f, "warpToLocation")) CQuickTravelMap::warpToLocation(frameInt(f, 4));
}

void displayMap_proxy(uint8_t* f) {
  if (mapOf(f, "displayMap")) CQuickTravelMap::displayMap();
}

}  // namespace

void CQuickTravelMap::initClass() {
  VM::exportClass("CQuickTravelMap", nullptr, -1);
  VM::exportNativeFunction("CQuickTravelMap",
                           "void setupLocation(ELocation eLocation, ELocationState eLocationState, "
                           "(void(ELocation)) warpToFunction)",
                           setupLocation_proxy);
  VM::exportNativeFunction("CQuickTravelMap", "void warpToLocation(ELocation eLocation)", warpToLocation_proxy);
  VM::exportNativeFunction("CQuickTravelMap", "void displayMap()", displayMap_proxy);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gMapReference) != gMap) gMapReference = VM::registerObject(gMap, 0);
  // The script global is a 4-byte window over gMapReference.
  VM::exportGlobalVariable("@CQuickTravelMap gMap", VM::mapNativeWindow(&gMapReference, 4));
}

// The first pass clears the state, graphic and warp event and sets each index. The second pass
// copies each name from kMapGraphicNames, with snprintf cutting it to at most 255 characters.
void CQuickTravelMap::reset() {
  for (int i = 0; i < eLocation_Total; ++i) {
    SLocation& place = theMap[i];
    place.location = eLocation_Total;
    place.state = eLocationState_Hidden;
    place.mapGraphic[0] = 0;
    place.warpEvent.setData("");
    place.location = i;
  }
  for (int i = 0; i < eLocation_Total; ++i)
    std::snprintf(theMap[i].mapGraphic, sizeof theMap[i].mapGraphic, "%s", kMapGraphicNames[i]);
}

// The old state is read before it is overwritten, so the notice shows only when a place opens from
// any state other than quest, during play. Hidden to open shows it for 3 seconds, and re-opening
// an open place shows it again, but quest to open does not.
void CQuickTravelMap::setupLocation(int location, int state, int32_t function) {
  if (location < 0 || location >= eLocation_Total) return;
  SLocation& place = theMap[location];
  const int oldState = place.state;
  place.state = state;
  place.warpEvent.setFunctionAddress(function);
  if (gGameBase && gGameBase->gameLoopRunning && state == eLocationState_Open && oldState != eLocationState_Quest)
    hudPlayStatusUpdate(eStatusIcon_Map, "", kOpenedNoticeSeconds, eInventoryNothing);
}

void CQuickTravelMap::warpToLocation(int location) {
  if (location < 0 || location >= eLocation_Total) return;
  CEventCommand& event = theMap[location].warpEvent;
  const int kind = event.kind();
  if (kind == eEventKind_Nop || kind == eEventKind_ConstantFalse) return;
  if (kind == eEventKind_Unresolved && !event.functionName()[0]) return;
  // The location is packed into a 4-byte frame that matches the size the warp event declares.
  uint8_t frame[4];
  const int32_t value = location;
  std::memcpy(frame, &value, 4);
  event.call(frame, 4, nullptr);
}

void CQuickTravelMap::displayMap() {
  if (gGameBase) gGameBase->gameLoopPause(false, true);
  gMenuController->prepMapScreen();
  gMenuController->activateMenuSystem();
}
