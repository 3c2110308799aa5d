// not yet built: the debris chunk manager and the script objects of portal
// lights (see seam_game_base.h).
#include "world/portal.h"
#include "world/seam_game_base.h"

CChunkManager gChunkManager;
CChunkManager* gChunks = &gChunkManager;
