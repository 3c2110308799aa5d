// not yet built: the level container's set loading and scene (see portal.h's
// game-base block), the debris chunk manager, the navigation mesh reset,
// post-processing and the colour-curve package handlers.
#include <cstdio>

#include "core/str_list.h"
#include "core/string_utils.h"
#include "world/portal.h"
#include "world/seam_game_base.h"

bool CPortalSet::load(const char* setName, String& error, CStrList&) {
  error.printf("Can't load set '%s': set loading is not built", setName ? setName : "");
  return false;
}
void CPortalSet::unload() { loadedSetName[0] = '\0'; }
void CPortalSet::resetState() {}
bool CPortalSet::isSetLoaded(const char* setName) const {
  return loadedSetName[0] && setName && __qel_stricmp(loadedSetName, setName) == 0;
}
bool CPortalSet::initStreamingHeap(int, String&) { return true; }
bool CPortalSet::initScene(String&) { return true; }
void CPortalSet::setupEvents(CStrList&) {}
bool CPortalSet::cache() { return true; }
void CPortalSet::resetChunks() {}
void CPortalSet::processQueuedEnableRoomParts() {}
void CPortalSet::resetSimDistances() {
  for (float& d : seamRoomSimDistances) d = 3.4e38f;
}
void CPortalSet::updateSimDistancesFromPoint(const CVector& point) {
  // The room holding the point is at distance 0; the doorway walk that
  // measures the others is not built: its result is what was supplied.
  for (int room = 0; room < kMaxRooms; ++room)
    if (seamMeasuredDistances[room] > 0.0f && seamMeasuredDistances[room] < seamRoomSimDistances[room])
      seamRoomSimDistances[room] = seamMeasuredDistances[room];
  const int room = findRoomForPoint(point);
  if (room >= 0 && room < kMaxRooms) seamRoomSimDistances[room] = 0.0f;
}
float CPortalSet::getRoomSimDistance(int room) const {
  return room >= 0 && room < kMaxRooms ? seamRoomSimDistances[room] : 3.4e38f;
}
void CPortalSet::setRoomSimDistance(int room, float distance) {
  if (room >= 0 && room < kMaxRooms) seamRoomSimDistances[room] = distance;
}
const char* CPortalSet::getRoomName(int) const { return nullptr; }
int CPortalSet::getPortalLightCount() const { return 0; }
const char* CPortalSet::getPortalLightName(int) const { return nullptr; }
uint32_t CPortalSet::getPortalLightScriptReference(int) { return 0; }
int CPortalSet::getBreakerCount() const { return 0; }
const char* CPortalSet::getBreakerName(int) const { return nullptr; }
uint32_t CPortalSet::getBreakerScriptReference(int) { return 0; }

CChunkManager gChunkManager;
CChunkManager* gChunks = &gChunkManager;
