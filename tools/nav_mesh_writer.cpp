/*
 * Writes a navigation block and fills in its derived topology. writeNavMeshBlock writes a
 * description as given. buildNavMeshTopology derives neighbours, edge records, components and
 * centres from the vertices and the polygons' vertex lists. addNavGridFloor appends grid cells but
 * leaves their neighbours and edges empty, so the topology step runs after the last floor and
 * before writing.
 */
#include "tools/nav_mesh_writer.h"

#include <cstring>
#include <map>
#include <utility>

#include "core/string_utils.h"

namespace {

void putWord(std::vector<uint8_t>& out, int32_t value) {
  // Negative values become two's-complement words, so -1 is written as FF FF FF FF.
  const uint32_t u = uint32_t(value);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float value) {
  int32_t w;
  std::memcpy(&w, &value, 4);
  putWord(out, w);
}

void putVector(std::vector<uint8_t>& out, const CVector& v) {
  putFloat(out, v.x);
  putFloat(out, v.y);
  putFloat(out, v.z);
}

}  // namespace

std::vector<uint8_t> writeNavMeshBlock(const SNavMeshDesc& d, int32_t version) {
  std::vector<uint8_t> out;
  putWord(out, version);
  putWord(out, int32_t(d.vertices.size()));
  putWord(out, int32_t(d.polygons.size()));
  putWord(out, d.componentCount);
  putWord(out, int32_t(d.parts.size()));
  putWord(out, int32_t(d.edgeClearances.size()));
  for (const CVector& v : d.vertices) putVector(out, v);
  for (const SNavPolyDesc& p : d.polygons) {
    putWord(out, p.component);
    putVector(out, p.centre);
    putFloat(out, p.altitudeMin);
    putFloat(out, p.altitudeMax);
    putVector(out, p.lowerBandNormal);
    putVector(out, p.upperBandNormal);
    const size_t n = p.vertices.size();
    putWord(out, int32_t(n));
    for (size_t i = 0; i < n; ++i) putWord(out, p.vertices[i]);
    // Short neighbour or edge lists are padded with -1, so each polygon still writes n entries per
    // list.
    for (size_t i = 0; i < n; ++i) putWord(out, i < p.neighbours.size() ? p.neighbours[i] : -1);
    for (size_t i = 0; i < n; ++i) putWord(out, i < p.edges.size() ? p.edges[i] : -1);
    putWord(out, p.part);
  }
  for (const SNavPartDesc& part : d.parts) {
    // Uses the case-insensitive hash of the name with seed 0, unless an explicit hash is supplied.
    putWord(out, part.useNameHash ? part.nameHash : computeStringHashIgnoreCase(part.name.c_str(), 0));
    putWord(out, part.terrainType);
    putFloat(out, part.costMultiplier);
    putWord(out, int32_t(part.links.size()));
    for (const auto& link : part.links)
      for (int32_t v : link) putWord(out, v);
  }
  for (const auto& clearances : d.edgeClearances)
    for (float c : clearances) putFloat(out, c);
  return out;
}

void buildNavMeshTopology(SNavMeshDesc& d, float clearance) {
  const int count = int(d.polygons.size());
  // Keys each undirected edge by its (low, high) vertex indices, so both windings of a shared edge
  // match.
  std::map<std::pair<int32_t, int32_t>, std::pair<int, int>> firstSide;   // (low, high) -> (polygon, edge)
  d.edgeClearances.clear();
  for (SNavPolyDesc& p : d.polygons) {
    // Resets the per-edge lists first, so running this twice gives the same result.
    p.neighbours.assign(p.vertices.size(), -1);
    p.edges.assign(p.vertices.size(), -1);
  }
  for (int i = 0; i < count; ++i) {
    SNavPolyDesc& p = d.polygons[i];
    const size_t n = p.vertices.size();
    CVector sum(0.0f, 0.0f, 0.0f);
    for (size_t k = 0; k < n; ++k) {
      sum += d.vertices[p.vertices[k]];
      // Edge k runs from vertex k to the next one, wrapping: a quad's edge 3 joins vertex 3 and
      // vertex 0.
      const int32_t a = p.vertices[k], b = p.vertices[(k + 1) % n];
      const auto key = std::make_pair(a < b ? a : b, a < b ? b : a);
      auto found = firstSide.find(key);
      // The first time an edge is seen it is only remembered; an edge that no other polygon shares
      // keeps -1.
      if (found == firstSide.end()) {
        firstSide[key] = {i, int(k)};
        continue;
      }
      const auto [other, otherEdge] = found->second;
      // The second side of an edge creates one edge record and links both polygons to each other
      // under that same edge index.
      const int32_t edge = int32_t(d.edgeClearances.size());
      std::array<float, 7> c;
      c.fill(clearance);
      d.edgeClearances.push_back(c);
      p.neighbours[k] = other;
      p.edges[k] = edge;
      d.polygons[other].neighbours[otherEdge] = i;
      d.polygons[other].edges[otherEdge] = edge;
    }
    // The centre is the mean of the vertices; a polygon with no vertices keeps its old centre.
    if (n) p.centre = sum / float(n);
  }
  // Components: flood over the neighbours.
  std::vector<int> component(count, -1);
  int components = 0;
  std::vector<int> stack;
  for (int i = 0; i < count; ++i) {
    if (component[i] >= 0) continue;
    component[i] = components;
    stack.push_back(i);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      for (int32_t nb : d.polygons[at].neighbours)
        if (nb >= 0 && component[nb] < 0) {
          component[nb] = components;
          stack.push_back(nb);
        }
    }
    ++components;
  }
  for (int i = 0; i < count; ++i) d.polygons[i].component = component[i];
  d.componentCount = components;
}

void addNavGridFloor(SNavMeshDesc& d, int columns, int rows, float size, float x0, float z0, float y, int32_t part,
                     bool (*keep)(int, int)) {
  const int32_t base = int32_t(d.vertices.size());
  // Adds all (columns+1) x (rows+1) lattice vertices, including those used only by holes.
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c) d.vertices.push_back(CVector(x0 + c * size, y, z0 + r * size));
  // Vertices are row-major from base: in a 2x1 grid, cell (1,0) uses base+1, base+4, base+5,
  // base+2.
  auto vertex = [&](int c, int r) { return base + r * (columns + 1) + c; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Without a keep function, every cell is kept.
      if (keep && !keep(c, r)) continue;
      SNavPolyDesc p;
      // Wound so that the Newell normal points up.
      p.vertices = {vertex(c, r), vertex(c, r + 1), vertex(c + 1, r + 1), vertex(c + 1, r)};
      p.part = part;
      d.polygons.push_back(p);
    }
}
