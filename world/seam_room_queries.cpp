#include "world/portal.h"

// not yet built: the rooms' potentially-visible sets (room a's list naming b).
bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int a, int b) const { return a >= 0 && a < roomCount; }
