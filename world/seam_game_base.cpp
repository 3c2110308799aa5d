// not yet built: see the game-base block of portal.h and seam_game_base.h.
#include "world/portal.h"
#include "world/seam_game_base.h"

void CPortalSet::processQueuedEnableRoomParts() {}
uint32_t CPortalSet::getPortalLightScriptReference(int) { return 0; }
uint32_t CPortalSet::getBreakerScriptReference(int) { return 0; }

CChunkManager gChunkManager;
CChunkManager* gChunks = &gChunkManager;
