#pragma once
// not yet built: the debris chunk manager (gChunks), post-processing and the
// colour-curve managers' package handlers, as the game base calls them. The
// chunk manager holds nothing, post-processing does nothing, and colour-curve
// chunks are left unread.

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

class CPostProcessFx {
public:
  static void process(float) {}
  static void reset() {}
};

class CColorCurvesManager {
public:
  static void packageHandler__ccf(int32_t, const char*, CInStream&) {}
};
class CColorCurvesHDRManager {
public:
  static void packageHandler__cch(int32_t, const char*, CInStream&) {}
};
