#pragma once
// not yet built: the debris chunk manager (gChunks), as the game base calls
// it. The chunk manager holds nothing.

#include <cstdint>

#include "world/navmesh.h"

class CInStream;

class CChunkManager {
public:
  void init() {}
  void kill() {}
  void reset() {}
};
extern CChunkManager* gChunks;

// Post-processing and the colour curves are built: the game base calls them
// through their own headers.
#include "world/colorcurves.h"
#include "world/post_process_fx.h"
