// not yet built: the debris chunk manager, the queued room-part switches and
// the script objects of portal lights (see seam_game_base.h).
#include "world/portal.h"
#include "world/seam_game_base.h"

void CPortalSet::processQueuedEnableRoomParts() {}

CChunkManager gChunkManager;
CChunkManager* gChunks = &gChunkManager;
