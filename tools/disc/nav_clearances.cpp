/*
 * Fills a mesh description's edge clearances: the description is written as a world block, loaded
 * back as the game loads it, and the engine's clearance routine runs over each shared edge, its
 * seven values copied back.
 */
#include "tools/disc/nav_clearances.h"

#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "world/navmesh.h"

bool computeNavClearances(SNavMeshDesc& desc, std::string& error) {
  if (desc.polygons.empty()) return true;
  const std::vector<uint8_t> block = writeNavMeshBlock(desc);
  CNavMesh mesh;
  // The world loader reads the version word before handing the block over.
  CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
  String why;
  if (!mesh.loadBinary(in, &why)) {
    error = static_cast<const char*>(why);
    return false;
  }
  for (int i = 0; i < mesh.polygonCount; ++i) {
    const SNavPoly& p = mesh.polygons[i];
    for (int e = 0; e < p.vertexCount; ++e) {
      const int index = p.edgeIndices[e];
      // Each shared edge is computed once, from its polygon lower in memory; edges without a
      // neighbour or with an index past the description's clearances are skipped.
      if (!p.neighbours[e] || p.neighbours[e] < &p || index < 0 || index >= int(desc.edgeClearances.size())) continue;
      SNavEdge edge = mesh.edges[index];
      mesh.calculateEdgeClearance(&p, p.neighbours[e], mesh.vertices[p.vertexIndices[e]],
                                  mesh.vertices[p.vertexIndices[e + 1]], &edge);
      for (int m = 0; m < 7; ++m) desc.edgeClearances[size_t(index)][size_t(m)] = edge.clearance[m];
    }
  }
  return true;
}
