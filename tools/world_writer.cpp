#include "tools/world_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  put32(out, w);
}
void putVector(std::vector<uint8_t>& out, const CVector& v) {
  putFloat(out, v.x);
  putFloat(out, v.y);
  putFloat(out, v.z);
}

using Key = std::tuple<float, float, float>;
Key keyOf(const CVector& v) { return {v.x, v.y, v.z}; }

CVector unitNormal(const STreeTriangle& t) {
  CVector n = (t.b - t.a) % (t.c - t.a);
  float l = n.length();
  return l > 0.0f ? n / l : n;
}

bool coplanar(const STreeTriangle& s, const STreeTriangle& t) {
  CVector n = unitNormal(s), m = unitNormal(t);
  if (n * m < 0.9999f) return false;
  return std::fabs(n * (t.a - s.a)) < 1e-4f;
}

// Feature flags of each triangle: bits 0-2 edges AB, BC, CA, bits 3-5 vertices.
std::vector<uint32_t> featureFlags(const std::vector<STreeTriangle>& tris) {
  using EdgeKey = std::pair<Key, Key>;
  std::map<EdgeKey, std::vector<size_t>> edges;
  auto edgeKey = [](const CVector& p, const CVector& q) {
    Key a = keyOf(p), b = keyOf(q);
    return a < b ? EdgeKey{a, b} : EdgeKey{b, a};
  };
  for (size_t i = 0; i < tris.size(); ++i) {
    const CVector v[3] = {tris[i].a, tris[i].b, tris[i].c};
    for (int e = 0; e < 3; ++e) edges[edgeKey(v[e], v[(e + 1) % 3])].push_back(i);
  }
  std::vector<uint32_t> flags(tris.size(), 0);
  for (size_t i = 0; i < tris.size(); ++i) {
    const CVector v[3] = {tris[i].a, tris[i].b, tris[i].c};
    for (int e = 0; e < 3; ++e) {
      bool smooth = false;
      for (size_t j : edges[edgeKey(v[e], v[(e + 1) % 3])])
        if (j != i && tris[j].part == tris[i].part && coplanar(tris[i], tris[j])) smooth = true;
      if (smooth) continue;
      flags[i] |= 1u << e;
      flags[i] |= 1u << (3 + e) | 1u << (3 + (e + 1) % 3);
    }
  }
  return flags;
}

struct SItem {
  STreeTriangle tri;
  uint32_t flags;
};

int distinctVertices(const std::vector<SItem>& items) {
  std::vector<Key> keys;
  for (const SItem& it : items)
    for (const CVector* p : {&it.tri.a, &it.tri.b, &it.tri.c}) keys.push_back(keyOf(*p));
  std::sort(keys.begin(), keys.end());
  return int(std::unique(keys.begin(), keys.end()) - keys.begin());
}

std::unique_ptr<STreeNodeData> build(std::vector<SItem> items) {
  auto node = std::make_unique<STreeNodeData>();
  node->box.setEmpty();
  for (const SItem& it : items) {
    node->box.add(it.tri.a);
    node->box.add(it.tri.b);
    node->box.add(it.tri.c);
  }
  if (items.size() <= 16 && distinctVertices(items) <= 32) {
    for (const SItem& it : items) {
      int index[3];
      const CVector* p[3] = {&it.tri.a, &it.tri.b, &it.tri.c};
      for (int k = 0; k < 3; ++k) {
        auto found = std::find(node->vertices.begin(), node->vertices.end(), *p[k]);
        index[k] = int(found - node->vertices.begin());
        if (found == node->vertices.end()) node->vertices.push_back(*p[k]);
      }
      node->faces.push_back(makeFaceWord(index[0], index[1], index[2], it.flags, it.tri.part));
    }
    return node;
  }
  // Split at the median centroid along the box's longest axis.
  CVector extent = node->box.max - node->box.min;
  int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
  auto centre = [axis](const SItem& it) { return it.tri.a[axis] + it.tri.b[axis] + it.tri.c[axis]; };
  std::stable_sort(items.begin(), items.end(), [&](const SItem& l, const SItem& r) { return centre(l) < centre(r); });
  size_t half = items.size() / 2;
  node->left = build(std::vector<SItem>(items.begin(), items.begin() + long(half)));
  node->right = build(std::vector<SItem>(items.begin() + long(half), items.end()));
  return node;
}

}  // namespace

uint32_t makeFaceWord(int a, int b, int c, uint32_t flags, int part) {
  return uint32_t(a & 31) | uint32_t(b & 31) << 5 | uint32_t(c & 31) << 10 | (flags & 63) << 15 |
         uint32_t(part) << 21;
}

std::unique_ptr<STreeNodeData> buildTriangleTree(const std::vector<STreeTriangle>& triangles) {
  if (triangles.empty()) return nullptr;
  std::vector<uint32_t> flags = featureFlags(triangles);
  std::vector<SItem> items;
  for (size_t i = 0; i < triangles.size(); ++i) items.push_back({triangles[i], flags[i]});
  return build(std::move(items));
}

int treeLeafCount(const STreeNodeData& n) {
  return n.isLeaf() ? 1 : treeLeafCount(*n.left) + treeLeafCount(*n.right);
}
int treeNodeCount(const STreeNodeData& n) {
  return n.isLeaf() ? 1 : 1 + treeNodeCount(*n.left) + treeNodeCount(*n.right);
}
int32_t treeByteSize(const STreeNodeData& n) {
  if (n.isLeaf()) return int32_t(36 + 20 + 12 * n.vertices.size() + 4 * n.faces.size());
  return 36 + treeByteSize(*n.left) + treeByteSize(*n.right);
}

static void writeNode(std::vector<uint8_t>& out, const STreeNodeData& n) {
  putVector(out, n.box.min);
  putVector(out, n.box.max);
  put32(out, n.isLeaf() ? 0 : 1);
  if (!n.isLeaf()) {
    writeNode(out, *n.left);
    writeNode(out, *n.right);
    return;
  }
  out.push_back(uint8_t(n.vertices.size()));
  out.push_back(uint8_t(n.vertices.size() >> 8));
  out.push_back(uint8_t(n.faces.size()));
  out.push_back(uint8_t(n.faces.size() >> 8));
  for (const CVector& v : n.vertices) putVector(out, v);
  for (uint32_t f : n.faces) put32(out, f);
}

void writeTreeBlock(std::vector<uint8_t>& out, const STreeNodeData* root, const STreeBlockOverrides& o) {
  put32(out, uint32_t(o.version));
  if (!root) {
    put32(out, uint32_t(o.setByteSize ? o.byteSize : 0));
    return;
  }
  put32(out, uint32_t(o.setByteSize ? o.byteSize : treeByteSize(*root)));
  put32(out, uint32_t(o.setLeafCount ? o.leafCount : treeLeafCount(*root)));
  writeNode(out, *root);
}

std::vector<uint8_t> writeTreeBlock(const std::vector<STreeTriangle>& triangles) {
  std::vector<uint8_t> out;
  auto root = buildTriangleTree(triangles);
  writeTreeBlock(out, root.get());
  return out;
}

void writeBspBlock(std::vector<uint8_t>& out, const std::vector<SBspNodeRecord>& nodes, int32_t root) {
  put32(out, uint32_t(nodes.size()));
  put32(out, uint32_t(root));
  for (const SBspNodeRecord& n : nodes) {
    putVector(out, n.normal);
    putFloat(out, n.distance);
    for (int16_t h : {n.room, n.front, n.back, int16_t(0)}) {
      out.push_back(uint8_t(h));
      out.push_back(uint8_t(uint16_t(h) >> 8));
    }
    putVector(out, n.box.min);
    putVector(out, n.box.max);
  }
}

void writeWorldHeader(std::vector<uint8_t>& out, const SWorldHeader& header) {
  for (int32_t v : header.versions) put32(out, uint32_t(v));
}

void writeDoorwayRecord(std::vector<uint8_t>& out, const SDoorwayRecord& d) {
  put32(out, 2);   // neighbours: the two rooms
  for (int i = 0; i < 30; ++i) put32(out, uint32_t(i == 0 ? d.roomA : (i == 1 ? d.roomB : 0)));
  put32(out, uint32_t(d.setPointCount ? d.pointCount : int32_t(d.polygon.size())));
  for (size_t i = 0; i < 11; ++i) putVector(out, i < d.polygon.size() ? d.polygon[i] : CVector(0, 0, 0));
  put32(out, 0);
  put32(out, uint32_t(d.roomA));
  put32(out, uint32_t(d.roomB));
  put32(out, uint32_t(d.blocking[0]));
  put32(out, uint32_t(d.blocking[1]));
}

void writeLightingDefaults(std::vector<uint8_t>& out, const SLightingDefaultsRecord& d) {
  for (float f : d.ambient) putFloat(out, f);
  for (float f : d.moonAmbient) putFloat(out, f);
  put32(out, uint32_t(d.moonOptionFlag));
  put32(out, uint32_t(d.levelOptionWord));
}

void writeSceneParameters(std::vector<uint8_t>& out, const SSceneParametersRecord& s) {
  // The moon word goes out byte for byte as it sits in memory.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(s.moonEnabledWord >> (8 * i)));
  put32(out, uint32_t(s.fogEnabled));
  for (int32_t c : s.fogColor) put32(out, uint32_t(c));
  putFloat(out, s.fogBegin);
  putFloat(out, s.fogEnd);
  putFloat(out, s.fogMaximum);
  put32(out, uint32_t(s.volFogEnabled));
  put32(out, uint32_t(s.volFogParticleCount));
  for (float f : s.volFogSize) putFloat(out, f);
  for (float f : s.volFogVelocity) putFloat(out, f);
  put32(out, uint32_t(s.fogStyleWord));
  for (float f : s.reservedFloats) putFloat(out, f);
  for (uint32_t w : s.reservedWords) put32(out, w);
  put32(out, uint32_t(s.waterEnabled));
  putFloat(out, s.waterHeight);
  for (int32_t c : s.waterColor) put32(out, uint32_t(c));
  putFloat(out, s.waterOpacity);
  put32(out, uint32_t(s.waterCustomMaterial));
  for (char c : s.waterMaterialName) out.push_back(uint8_t(c));
  out.push_back(0);
  for (size_t n = s.waterMaterialName.size() + 1; n % 4 != 0; ++n) out.push_back(0);
  for (float f : s.waterParameters) putFloat(out, f);
  for (int32_t w : s.waterParameterWords) put32(out, uint32_t(w));
  put32(out, uint32_t(s.largeAllOutdoorSetFlag));
  put32(out, uint32_t(s.reservedLast));
}

void writeHardwareBrushes(std::vector<uint8_t>& out, int32_t meshCount,
                          const std::vector<SBrushInstanceRecord>& instances, const std::vector<uint8_t>& meshBytes) {
  put32(out, uint32_t(meshCount));
  put32(out, uint32_t(instances.size()));
  for (const SBrushInstanceRecord& b : instances) {
    put32(out, uint32_t(b.meshIndex));
    putVector(out, b.position);
    for (const auto& row : b.orientation)
      for (float f : row) putFloat(out, f);
  }
  out.insert(out.end(), meshBytes.begin(), meshBytes.end());
}
