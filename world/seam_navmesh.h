#pragma once
// not yet built: the navigation mesh (being built in world/navmesh). Until it
// lands the world file's navigation block may hold no vertices, polygons,
// components, parts or edges: anything else is refused.

#include <cstdint>

#include "core/stream.h"

class CNavMesh {
public:
  // The block after its version word.
  bool loadBinary(CInStream& stream) {
    for (int i = 0; i < 5; ++i) {
      uint8_t b[4];
      if (stream.read(b, 4) != 4) return false;
      if (b[0] | b[1] | b[2] | b[3]) return false;
    }
    return true;
  }
  void empty() {}
  void reset() {}
};

inline CNavMesh theNavMesh;
inline CNavMesh* gNavMesh = &theNavMesh;
