#pragma once
// Navigation fixtures: meshes described with the block writer of tools/,
// loaded through the engine's own loader.

#include <gtest/gtest.h>

#include <vector>

#include "core/memory_stream.h"
#include "tools/nav_mesh_writer.h"
#include "world/navmesh.h"

namespace navtest {

// Loads the block (its version word skipped, as the world file loader does).
inline bool load(CNavMesh& mesh, const std::vector<uint8_t>& block, String* error = nullptr) {
  CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
  return mesh.loadBinary(in, error);
}
inline bool load(CNavMesh& mesh, const SNavMeshDesc& desc, String* error = nullptr) {
  return load(mesh, writeNavMeshBlock(desc), error);
}

// The clearances the world builder stores: the engine's own computation over
// the written mesh, copied back into the description.
inline void computeClearances(SNavMeshDesc& desc) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, desc));
  for (int i = 0; i < mesh.polygonCount; ++i) {
    const SNavPoly& p = mesh.polygons[i];
    for (int e = 0; e < p.vertexCount; ++e) {
      if (!p.neighbours[e] || p.neighbours[e] < &p) continue;
      SNavEdge& edge = mesh.edges[p.edgeIndices[e]];
      mesh.calculateEdgeClearance(&p, p.neighbours[e], mesh.vertices[p.vertexIndices[e]],
                                  mesh.vertices[p.vertexIndices[e + 1]], &edge);
      for (int m = 0; m < 7; ++m) desc.edgeClearances[p.edgeIndices[e]][m] = edge.clearance[m];
    }
  }
}

// One square polygon with corners (x0, z0) and (x1, z1) at height y, wound
// so that its normal points up; vertices appended.
inline int addQuad(SNavMeshDesc& d, float x0, float z0, float x1, float z1, float y, int part = 0) {
  const int32_t b = int32_t(d.vertices.size());
  d.vertices.push_back(CVector(x0, y, z0));
  d.vertices.push_back(CVector(x0, y, z1));
  d.vertices.push_back(CVector(x1, y, z1));
  d.vertices.push_back(CVector(x1, y, z0));
  SNavPolyDesc p;
  p.vertices = {b, b + 1, b + 2, b + 3};
  p.part = part;
  d.polygons.push_back(p);
  return int(d.polygons.size()) - 1;
}

inline SNavPartDesc part(const char* name, int32_t terrain = 1, float cost = 1.0f) {
  SNavPartDesc p;
  p.name = name;
  p.terrainType = terrain;
  p.costMultiplier = cost;
  return p;
}

}  // namespace navtest
