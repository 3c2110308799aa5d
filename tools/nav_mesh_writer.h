#pragma once
// Writer of the world file's navigation block (version 62, little-endian),
// for fixtures, benchmarks and the world builder.
//
// Layout written: version, the five counts (vertices, polygons, components,
// parts, edges), the vertices (three float32 each), the polygons (56 + 12n
// bytes each: component, centre, altitude min and max, lower and upper band
// normals, n, n vertex indices, n neighbours, n edge indices, part), the
// parts (16 + 16m bytes: name hash, terrain type, cost multiplier, m, m links
// of four int32) and the edges (seven float32 clearances, masks 1..7).
// Nothing is checked: a broken description writes a broken block, which is
// what the loader's tests want.

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

struct SNavPolyDesc {
  int32_t component = 0;
  CVector centre{0.0f, 0.0f, 0.0f};
  float altitudeMin = -FLT_MAX, altitudeMax = FLT_MAX;
  CVector lowerBandNormal{0.0f, 1.0f, 0.0f}, upperBandNormal{0.0f, 1.0f, 0.0f};
  std::vector<int32_t> vertices;     // winding: interior on the inner side (see world/navmesh.h)
  std::vector<int32_t> neighbours;   // per edge, -1 none
  std::vector<int32_t> edges;        // per edge, index into the edge table (-1 on boundary edges)
  int32_t part = 0;
};

struct SNavPartDesc {
  std::string name;                  // hashed with computeStringHashIgnoreCase(name, 0) unless nameHash is set
  int32_t nameHash = 0;
  bool useNameHash = false;
  int32_t terrainType = 1;
  float costMultiplier = 1.0f;
  std::vector<std::array<int32_t, 4>> links;
};

struct SNavMeshDesc {
  std::vector<CVector> vertices;
  std::vector<SNavPolyDesc> polygons;
  int32_t componentCount = 0;
  std::vector<SNavPartDesc> parts;
  std::vector<std::array<float, 7>> edgeClearances;
};

// The block with its version word first.
std::vector<uint8_t> writeNavMeshBlock(const SNavMeshDesc& desc, int32_t version = 62);

// Fills in what follows from the vertices and the polygons' vertex lists:
// neighbours across shared edges (same two vertex indices), one edge record
// per shared edge with every clearance set to `clearance`, connected
// components (over shared edges) and each polygon's centre (the mean of its
// vertices).
void buildNavMeshTopology(SNavMeshDesc& desc, float clearance = 10.0f);

// A floor of square cells in the XZ plane at height y: cells (column, row)
// of `size` feet from (x0, z0), one polygon each, part `part`; cells where
// keep(column, row) is false are holes. Polygons are appended to desc (the
// vertices shared), in row-major order; the topology is left to
// buildNavMeshTopology.
void addNavGridFloor(SNavMeshDesc& desc, int columns, int rows, float size, float x0, float z0, float y,
                     int32_t part, bool (*keep)(int column, int row) = nullptr);
