/*
 * Lays out world files and their sub-blocks as little-endian byte vectors. Collision triangles
 * become a median-split tree through featureFlags, build and writeNode, and room bounds become a
 * box BSP through SBspBuilder. writeWorldFile writes every block in a fixed order and records
 * where each one starts. Each room record gets a placeholder stream offset and size; the rooms'
 * streamed blocks are appended at the end of the file, and the placeholders are then patched with
 * their real values.
 */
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
// Points match only when every coordinate compares equal; there is no tolerance.
Key keyOf(const CVector& v) { return {v.x, v.y, v.z}; }

CVector unitNormal(const STreeTriangle& t) {
  CVector n = (t.b - t.a) % (t.c - t.a);
  float l = n.length();
  // A zero-length normal (a degenerate triangle) is returned undivided; its dot product with any
  // normal is then 0, so it is never coplanar with anything.
  return l > 0.0f ? n / l : n;
}

bool coplanar(const STreeTriangle& s, const STreeTriangle& t) {
  CVector n = unitNormal(s), m = unitNormal(t);
  // The normals must face the same way and agree to within about 0.8 degrees, so opposite-facing
  // triangles on one plane are not coplanar here.
  if (n * m < 0.9999f) return false;
  // The other triangle's first corner must then lie within 1e-4 of this triangle's plane.
  return std::fabs(n * (t.a - s.a)) < 1e-4f;
}

// Feature flags of each triangle: bits 0-2 edges AB, BC, CA, bits 3-5 vertices.
std::vector<uint32_t> featureFlags(const std::vector<STreeTriangle>& tris) {
  using EdgeKey = std::pair<Key, Key>;
  // Each undirected edge is keyed by its endpoints in sorted order, so AB and BA share one entry
  // listing every triangle that uses the edge.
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
      // An edge is smooth when another triangle of the same part shares it and is coplanar. An
      // exact duplicate triangle in the same part also counts, so the edges it shares are not
      // flagged.
      for (size_t j : edges[edgeKey(v[e], v[(e + 1) % 3])])
        if (j != i && tris[j].part == tris[i].part && coplanar(tris[i], tris[j])) smooth = true;
      if (smooth) continue;
      // A feature edge also flags both its end vertices, since edge e runs from corner e to corner
      // (e+1)%3. A lone triangle gets 0x3F. Two coplanar same-part triangles forming a square each
      // get two edge bits and all three vertex bits, because every corner touches an outer edge.
      flags[i] |= 1u << e;
      flags[i] |= 1u << (3 + e) | 1u << (3 + (e + 1) % 3);
    }
  }
  return flags;
}

// Pairs a triangle with its feature flags so both travel together through the sorting in build.
struct SItem {
  STreeTriangle tri;
  uint32_t flags;
};

// Sorts the corner keys and drops exact repeats; sixteen triangles can give at most 48.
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
  // The box is grown from every corner first, so an interior node bounds its whole subtree.
  for (const SItem& it : items) {
    node->box.add(it.tri.a);
    node->box.add(it.tri.b);
    node->box.add(it.tri.c);
  }
  // A leaf holds at most 16 faces and 32 distinct vertices; the vertex cap keeps each local index
  // within the 5 bits makeFaceWord gives it. A single triangle always fits, so any split below has
  // at least two items and both halves are non-empty.
  if (items.size() <= 16 && distinctVertices(items) <= 32) {
    for (const SItem& it : items) {
      int index[3];
      const CVector* p[3] = {&it.tri.a, &it.tri.b, &it.tri.c};
      for (int k = 0; k < 3; ++k) {
        // Vertices are shared within the leaf by linear search: a corner takes the index of its
        // first equal entry and is appended when none exists.
        auto found = std::find(node->vertices.begin(), node->vertices.end(), *p[k]);
        index[k] = int(found - node->vertices.begin());
        if (found == node->vertices.end()) node->vertices.push_back(*p[k]);
      }
      // The face word stores leaf-local indices, which only have meaning alongside this node's
      // vertex list.
      node->faces.push_back(makeFaceWord(index[0], index[1], index[2], it.flags, it.tri.part));
    }
    return node;
  }
  // Split at the median centroid along the box's longest axis.
  CVector extent = node->box.max - node->box.min;
  // On equal extents x wins, then y.
  int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
  // The coordinate sum is three times the centroid and sorts the same way without dividing.
  auto centre = [axis](const SItem& it) { return it.tri.a[axis] + it.tri.b[axis] + it.tri.c[axis]; };
  // The stable sort keeps items with equal centres in input order, so the split is repeatable.
  // With 17 items, half is 8: 8 items go left and 9 go right.
  std::stable_sort(items.begin(), items.end(), [&](const SItem& l, const SItem& r) { return centre(l) < centre(r); });
  size_t half = items.size() / 2;
  node->left = build(std::vector<SItem>(items.begin(), items.begin() + long(half)));
  node->right = build(std::vector<SItem>(items.begin() + long(half), items.end()));
  return node;
}

}  // namespace

// Packs three 5-bit indices at bits 0, 5 and 10, six flag bits at 15 and the part from bit 21 up.
// For example, a=1, b=2, c=3, flags 0 and part 1 give 1 + 64 + 3072 + 2097152 = 2100289, and parts
// up to 2047 fit the top 11 bits.
uint32_t makeFaceWord(int a, int b, int c, uint32_t flags, int part) {
  return uint32_t(a & 31) | uint32_t(b & 31) << 5 | uint32_t(c & 31) << 10 | (flags & 63) << 15 |
         uint32_t(part) << 21;
}

std::unique_ptr<STreeNodeData> buildTriangleTree(const std::vector<STreeTriangle>& triangles) {
  if (triangles.empty()) return nullptr;
  // Flags are computed over the whole list before splitting, so an edge shared by triangles that
  // end up in different leaves is still judged correctly.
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
  // For example, a leaf with 4 vertices and 2 faces counts 36 + 20 + 48 + 8 = 112.
  if (n.isLeaf()) return int32_t(36 + 20 + 12 * n.vertices.size() + 4 * n.faces.size());
  return 36 + treeByteSize(*n.left) + treeByteSize(*n.right);
}

// Writes the node's box and a word that is 1 for interior nodes and 0 for leaves. An interior node
// then writes both children, left first; a leaf writes 16-bit vertex and face counts, low byte
// first, then its vertices and face words.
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
  // The empty block has no leaf-count word.
  if (!root) {
    put32(out, uint32_t(o.setByteSize ? o.byteSize : 0));
    return;
  }
  // Overrides replace only the header counts, and the nodes are still written from the tree, so a
  // test can produce a header that disagrees with its contents.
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

// Each record is 48 bytes: the normal, the distance, four 16-bit halves (room, front, back and a
// zero pad) and the box.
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
  // The nine words are written in array order, 36 bytes in all.
  for (int32_t v : header.versions) put32(out, uint32_t(v));
}

void writeDoorwayRecord(std::vector<uint8_t>& out, const SDoorwayRecord& d) {
  put32(out, 2);   // neighbours: the two rooms
  // The 30 neighbour slots hold room A, room B and then zeros, matching the neighbour count of 2
  // written above.
  for (int i = 0; i < 30; ++i) put32(out, uint32_t(i == 0 ? d.roomA : (i == 1 ? d.roomB : 0)));
  put32(out, uint32_t(d.setPointCount ? d.pointCount : int32_t(d.polygon.size())));
  // Exactly eleven point slots are written, zero-filled past the end of the polygon.
  for (size_t i = 0; i < 11; ++i) putVector(out, i < d.polygon.size() ? d.polygon[i] : CVector(0, 0, 0));
  put32(out, 0);
  put32(out, uint32_t(d.roomA));
  put32(out, uint32_t(d.roomB));
  put32(out, uint32_t(d.blocking[0]));
  put32(out, uint32_t(d.blocking[1]));
}

void writeLightingDefaults(std::vector<uint8_t>& out, const SLightingDefaultsRecord& d) {
  // Six floats and two words make the 32 bytes.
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
  // The NUL plus padding rounds the name up to a multiple of 4: "abc" takes 4 bytes, "abcd" takes
  // 8, and an empty name takes 4.
  for (size_t n = s.waterMaterialName.size() + 1; n % 4 != 0; ++n) out.push_back(0);
  for (float f : s.waterParameters) putFloat(out, f);
  for (int32_t w : s.waterParameterWords) put32(out, uint32_t(w));
  put32(out, uint32_t(s.largeAllOutdoorSetFlag));
  put32(out, uint32_t(s.reservedLast));
}

void writeHardwareBrushes(std::vector<uint8_t>& out, int32_t meshCount,
                          const std::vector<SBrushInstanceRecord>& instances, const std::vector<uint8_t>& meshBytes) {
  // meshCount comes from the caller, independently of meshBytes; the mesh bytes are appended after
  // the 52-byte instances as given.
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

// ---------------------------------------------------------------- whole files

#include "tools/tex_file_writer.h"

namespace {

// Writes exactly `field` bytes. Without fill, the text is cut to field - 1 characters so a NUL
// always follows ("abcd" in 4 bytes gives abc and a NUL). With fill, the text may use the whole
// field, the rest is filled with the letter x, and no NUL is written ("ab" in 4 bytes gives abxx).
void putText(std::vector<uint8_t>& out, const std::string& text, size_t field, bool fill) {
  for (size_t i = 0; i < field; ++i) {
    uint8_t c = 0;
    if (i < text.size() && (fill || i + 1 < field)) c = uint8_t(text[i]);
    if (fill && i >= text.size()) c = 'x';
    out.push_back(c);
  }
}

void putHalf(std::vector<uint8_t>& out, int16_t h) {
  out.push_back(uint8_t(h));
  out.push_back(uint8_t(uint16_t(h) >> 8));
}

// Appends zeros until the length measured from `base` is a multiple of `alignment`; a base of 0
// aligns the absolute file offset.
void padTo(std::vector<uint8_t>& out, size_t base, size_t alignment) {
  while ((out.size() - base) % alignment) out.push_back(0);
}

// Overwrites four bytes already in the buffer, which lets a placeholder be filled once its value
// is known.
void patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

void writeTextureRecord(std::vector<uint8_t>& out, const STextureRecordDesc& t) {
  put32(out, uint32_t(t.firstWord));
  put32(out, uint32_t(t.cacheLink));
  putText(out, t.name, 256, t.fillNameField);
  // Five format words, then the float and the last word: 8 + 256 + 28 = 292 bytes per record.
  for (int32_t w : {t.type, t.width, t.height, t.transparency, t.mipCount}) put32(out, uint32_t(w));
  putFloat(out, t.parameter);
  put32(out, uint32_t(t.parameter2));
}

namespace {
void putPaddedString(std::vector<uint8_t>& out, const std::string& text) {
  for (char c : text) out.push_back(uint8_t(c));
  out.push_back(0);
  for (size_t n = text.size() + 1; n % 4 != 0; ++n) out.push_back(0);
}
}  // namespace

namespace {
// This overload only truncates or zero-fills, so a text as long as the field leaves no NUL.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}
}  // namespace

void writeSkyLayerRecord(std::vector<uint8_t>& out, const SSkyLayerDesc& l) {
  put32(out, uint32_t(l.kind));
  // A kind outside 1..5 stops after the kind word, leaving a record with no body.
  if (l.kind < 1 || l.kind > 5) return;
  putText(out, l.textureName, 256);
  putText(out, l.materialName, 256);
  putFloat(out, l.opacity);
  putFloat(out, l.fogAmount);
  // The shared pieces below are written in whatever order the kind's case calls them.
  auto spin = [&] {
    putVector(out, l.spinInitial);
    putVector(out, l.spinRate);
  };
  auto translation = [&] {
    putVector(out, l.start);
    putVector(out, l.velocity);
    putFloat(out, l.wrapRadius);
  };
  auto size = [&] {
    putFloat(out, l.width);
    putFloat(out, l.height);
  };
  switch (l.kind) {
    case 1:
      putVector(out, l.position);
      putText(out, l.modelName, 128);
      spin();
      break;
    case 2:
      spin();
      putVector(out, l.rotationInitial);
      putVector(out, l.rotationRate);
      putFloat(out, l.orbitRadius);
      size();
      break;
    case 3:
      spin();
      translation();
      putFloat(out, l.fadeDistance);
      size();
      break;
    case 4: put32(out, uint32_t(l.starCount)); break;
    case 5:
      putText(out, l.modelName, 128);
      spin();
      translation();
      break;
  }
}

void writeBreakerRecord(std::vector<uint8_t>& out, const SBreakerDesc& b) {
  put32(out, uint32_t(b.version));
  // The 32-byte name field always ends in a NUL, because putText is called without fill.
  putText(out, b.name, 32, false);
  put32(out, uint32_t(b.propertiesVersion));
  putFloat(out, b.maxHitPoints);
  putFloat(out, b.damageThreshold);
  putFloat(out, b.weightInLbs);
  // Both events carry the same eventVersion word before their padded text.
  for (const std::string* e : {&b.hurtEvent, &b.brokenEvent}) {
    put32(out, uint32_t(b.eventVersion));
    putPaddedString(out, *e);
  }
  putPaddedString(out, b.breakSound);
  putPaddedString(out, b.breakEffect);
  putPaddedString(out, b.chunkSound);
  put32(out, 0);
  put32(out, 0);
  for (float f : b.orientation) putFloat(out, f);
  put32(out, 0);
  putVector(out, b.box.min);
  putVector(out, b.box.max);
  put32(out, uint32_t(b.parts.size()));
  put32(out, uint32_t(b.references.size()));
  // Each part is 44 bytes; after all the parts, each reference is three 16-bit halves, 6 bytes.
  for (const SBreakerPartDesc& p : b.parts) {
    put32(out, uint32_t(p.kind));
    put32(out, uint32_t(p.level));
    for (float f : p.orientation) putFloat(out, f);
    putVector(out, p.position);
    putVector(out, p.size);
  }
  for (const SBreakerReferenceDesc& r : b.references) {
    putHalf(out, r.logicalPart);
    putHalf(out, r.room);
    putHalf(out, r.part);
  }
}

std::vector<uint8_t> writeWorldFile(const SWorldDesc& w, SWorldLayout* layout) {
  SWorldLayout local;
  // Offsets go to a local copy when no layout is passed, so the recording below needs no null
  // checks.
  SWorldLayout& at = layout ? *layout : local;
  std::vector<uint8_t> out;
  writeWorldHeader(out, w.header);
  writeAssetBuildDependencyList(out, w.dependencies);

  at.blockStart[0] = out.size();
  put32(out, uint32_t(w.heapSizeOneView));
  put32(out, uint32_t(w.heapSizeTwoViews));
  put32(out, uint32_t(w.wantsOutdoorShadowMaps));
  at.blockStart[1] = out.size();
  writeLightingDefaults(out, w.lighting);
  at.blockStart[2] = out.size();
  // A skyLayerCount other than -1 replaces only the count word; every layer in skyLayers is still
  // written.
  put32(out, uint32_t(w.skyLayerCount != -1 ? w.skyLayerCount : int32_t(w.skyLayers.size())));
  for (const SSkyLayerDesc& layer : w.skyLayers) writeSkyLayerRecord(out, layer);
  putVector(out, w.moonDirection);
  for (int32_t c : w.moonColor) put32(out, uint32_t(c));
  for (int32_t g : w.skyGroups) put32(out, uint32_t(g));
  at.blockStart[3] = out.size();
  writeSceneParameters(out, w.scene);

  at.blockStart[4] = out.size();
  // The override changes only the count word: one record and one 16-bit mask still follow for
  // every material, with missing masks written as 0.
  put32(out, uint32_t(w.materialCountOverride >= 0 ? w.materialCountOverride : int32_t(w.materials.size())));
  for (const SMaterialRecord& m : w.materials) writeInlineMaterialReference(out, m);
  for (size_t i = 0; i < w.materials.size(); ++i)
    putHalf(out, int16_t(i < w.materialMasks.size() ? w.materialMasks[i] : 0));

  at.blockStart[5] = out.size();
  put32(out, uint32_t(w.roomCountOverride >= 0 ? w.roomCountOverride : int32_t(w.rooms.size())));
  // One entry is pushed per room in room order, so streamFields[i] is room i's placeholder for the
  // patching loops at the end.
  std::vector<size_t> streamFields;   // where each room's stream offset is
  for (const SRoomDesc& r : w.rooms) {
    putText(out, r.name, 64, r.fillNameField);
    for (int32_t v : {r.outdoor, r.reservedFlag, r.simpleVisibility, r.skyVisible, r.reservedWords[0],
                      r.reservedWords[1], r.dropped, r.skyLayerSelection})
      put32(out, uint32_t(v));
    writeTextureRecord(out, r.lightmap);
    put32(out, uint32_t(r.streamedTextures.size()));
    for (const STextureRecordDesc& t : r.streamedTextures) writeTextureRecord(out, t);
    put32(out, uint32_t(r.probeCountOverride >= 0 ? r.probeCountOverride : int32_t(r.probes.size())));
    for (int32_t p : r.probes) put32(out, uint32_t(p));
    put32(out, uint32_t(r.renderParts.size()));
    put32(out, uint32_t(r.collisionParts.size()));
    for (const SRenderPartDesc& p : r.renderParts) {
      putHalf(out, p.materialIndex);
      putText(out, p.name, 32, false);
      put32(out, p.flags);
      put32(out, uint32_t(p.type));
      put32(out, uint32_t(p.sortType));
      putFloat(out, p.sortBias);
      // Parts flagged 0x20000 name a brush instance in place of a mesh header, and the streaming
      // loop skips their packet data too.
      if (p.flags & 0x20000u) {
        put32(out, uint32_t(p.brushInstance));
      } else {
        const float lo[3] = {p.box.min.x, p.box.min.y, p.box.min.z}, hi[3] = {p.box.max.x, p.box.max.y, p.box.max.z};
        appendMeshHeader(out, p.packet, lo, hi);
      }
    }
    for (const SCollisionPartDesc& c : r.collisionParts) {
      putText(out, c.name, 32, false);
      put32(out, uint32_t(c.surface));
      put32(out, c.flags);
      putVector(out, c.bounds.min);
      putVector(out, c.bounds.max);
    }
    if (r.setTreeBlock) {
      out.insert(out.end(), r.treeBlock.begin(), r.treeBlock.end());
    } else {
      // Without a supplied block, the tree is built from the room's triangles; a room with no
      // triangles gets the empty block.
      std::vector<uint8_t> tree = writeTreeBlock(r.triangles);
      out.insert(out.end(), tree.begin(), tree.end());
    }
    auto list = [&](const std::vector<int32_t>& v, int32_t override) {
      put32(out, uint32_t(override >= 0 ? override : int32_t(v.size())));
      for (int32_t e : v) put32(out, uint32_t(e));
    };
    list(r.pvs, r.pvsCountOverride);
    // The light list takes no count override.
    list(r.lightList, -1);
    list(r.adjacent, r.adjacentCountOverride);
    streamFields.push_back(out.size());
    // Placeholder offset 0xFFFFFFFF and size 0; these stay as written for rooms whose streamed
    // block is empty or that are not streamed.
    put32(out, 0xFFFFFFFFu);
    put32(out, 0);
    putVector(out, r.bounds.min);
    putVector(out, r.bounds.max);
  }

  at.blockStart[6] = out.size();
  put32(out, uint32_t(w.lights.size()));
  for (const SPortalLightDesc& l : w.lights) {
    putText(out, l.name, 32, false);
    putVector(out, l.position);
    for (float f : l.orientation) putFloat(out, f);
    putFloat(out, l.spotAngle);
    put32(out, uint32_t(l.type));
    put32(out, l.color);
    putFloat(out, l.parameter0);
    putFloat(out, l.radius);
    for (int32_t o : l.options) put32(out, uint32_t(o));
    putFloat(out, l.parameter1);
    putVector(out, l.size);
    putFloat(out, l.intensity);
    put32(out, uint32_t(l.keptValues.size()));
    for (int32_t v : l.keptValues) put32(out, uint32_t(v));
    putText(out, l.falloffTexture, 256, false);
    putText(out, l.goboTexture, 256, false);
    putText(out, l.extraTexture, 256, false);
  }
  at.blockStart[7] = out.size();
  put32(out, uint32_t(w.probes.size()));
  for (const SProbeDesc& p : w.probes) {
    putVector(out, p.position);
    for (float f : p.orientation) putFloat(out, f);
    putVector(out, p.direction);
    writeTextureRecord(out, p.ambientCube);
    writeTextureRecord(out, p.environmentCube);
  }
  at.blockStart[8] = out.size();
  put32(out, uint32_t(w.doorways.size()));
  for (const SDoorwayRecord& d : w.doorways) writeDoorwayRecord(out, d);
  at.blockStart[9] = out.size();
  put32(out, uint32_t(w.breakers.size()));
  for (const SBreakerDesc& b : w.breakers) writeBreakerRecord(out, b);
  at.blockStart[10] = out.size();
  // Meshes are gathered into their own buffer first, because writeHardwareBrushes writes both
  // counts and every instance before any mesh bytes.
  std::vector<uint8_t> meshes;
  for (const SBrushMeshDesc& m : w.brushMeshes) {
    const float lo[3] = {m.box.min.x, m.box.min.y, m.box.min.z}, hi[3] = {m.box.max.x, m.box.max.y, m.box.max.z};
    appendMeshHeader(meshes, m.packet, lo, hi);
    appendRenderPacketData(meshes, m.packet);
  }
  writeHardwareBrushes(out, int32_t(w.brushMeshes.size()), w.brushInstances, meshes);
  at.blockStart[11] = out.size();
  for (size_t i = 0; i < w.rooms.size(); ++i)
    out.push_back(i < w.globalWaterVisibility.size() ? w.globalWaterVisibility[i] : 1);
  at.blockStart[12] = out.size();
  // When buildBsp is set, bsp and bspRoot are ignored and the tree is built from the rooms'
  // bounds, each room numbered by its position in the list.
  if (w.buildBsp) {
    std::vector<CBoundingBox3D> boxes;
    for (const SRoomDesc& r : w.rooms) boxes.push_back(r.bounds);
    int32_t root = -1;
    std::vector<SBspNodeRecord> nodes = buildBoxBsp(boxes, &root);
    writeBspBlock(out, nodes, root);
  } else {
    writeBspBlock(out, w.bsp, w.bspRoot);
  }
  at.blockStart[13] = out.size();
  // A non-empty navigationBlock replaces both the version word and the counts.
  if (!w.navigationBlock.empty()) {
    out.insert(out.end(), w.navigationBlock.begin(), w.navigationBlock.end());
  } else {
    put32(out, uint32_t(w.navigationVersion));
    for (int32_t c : w.navigationCounts) put32(out, uint32_t(c));
  }
  at.blockStart[14] = out.size();

  // Each room's streamed block: 64-byte aligned, the parts' packet data (and
  // the named textures' texels, each on a 64-byte boundary), padded to 32.
  for (size_t i = 0; i < w.rooms.size(); ++i) {
    const SRoomDesc& r = w.rooms[i];
    if (!r.streamed) continue;
    // Each block starts on an absolute 64-byte boundary. Because start is then 64-aligned, padding
    // relative to start below also keeps the texels 64-aligned in the file.
    padTo(out, 0, 64);
    const size_t start = out.size();
    for (const SRenderPartDesc& p : r.renderParts)
      if (!(p.flags & 0x20000u)) appendRenderPacketData(out, p.packet);
    auto texels = [&](const STextureRecordDesc& t) {
      // An unnamed texture adds nothing, even when it carries texels.
      if (t.name.empty()) return;
      padTo(out, start, 64);
      out.insert(out.end(), t.texels.begin(), t.texels.end());
    };
    texels(r.lightmap);
    for (const STextureRecordDesc& t : r.streamedTextures) texels(t);
    // Probe indices outside the probe list are skipped here, although the room record wrote them
    // as given.
    for (int32_t p : r.probes)
      if (p >= 0 && size_t(p) < w.probes.size()) {
        texels(w.probes[size_t(p)].ambientCube);
        texels(w.probes[size_t(p)].environmentCube);
      }
    // For example, 70 bytes of packet data pad to 96, and 96 is the size patched in.
    padTo(out, start, 32);
    // A block that stayed empty leaves the placeholders untouched.
    if (out.size() == start) continue;
    patch32(out, streamFields[i], uint32_t(start));
    patch32(out, streamFields[i] + 4, uint32_t(out.size() - start));
  }
  // setStream values are patched last, so they override a written block's real offset and size,
  // and they also apply to rooms that are not streamed.
  for (size_t i = 0; i < w.rooms.size(); ++i)
    if (w.rooms[i].setStream) {
      patch32(out, streamFields[i], uint32_t(w.rooms[i].streamOffset));
      patch32(out, streamFields[i] + 4, uint32_t(w.rooms[i].streamSize));
    }
  return out;
}

namespace {

// Nodes are appended as they are created, children before parents, and are referred to by 16-bit
// index; `boxes` is held by reference and must outlive the builder.
struct SBspBuilder {
  const std::vector<CBoundingBox3D>& boxes;
  std::vector<SBspNodeRecord> nodes;
  int16_t emptyLeaf = -1;

  // Returns the new node's index, narrowed to 16 bits.
  int16_t add(const SBspNodeRecord& n) {
    nodes.push_back(n);
    return int16_t(nodes.size() - 1);
  }
  CBoundingBox3D boundsOf(const std::vector<int>& list) const {
    CBoundingBox3D b;
    b.setEmpty();
    for (int r : list) b.add(boxes[size_t(r)]);
    return b;
  }
  // Room r's leaf behind the six planes of its box; outside them, `outside`.
  int16_t guarded(int r, int16_t outside) {
    // Adds the leaf first, then six plane nodes from z down to x, each with the previous node in
    // front and `outside` behind. The node returned is the last one added, the x-minimum plane, so
    // a point reaches the leaf only after passing all six planes.
    SBspNodeRecord leaf;
    leaf.room = int16_t(r);
    leaf.box = boxes[size_t(r)];
    int16_t node = add(leaf);
    const CBoundingBox3D& b = boxes[size_t(r)];
    for (int axis = 2; axis >= 0; --axis) {
      for (int side = 1; side >= 0; --side) {
        SBspNodeRecord n;
        CVector normal(0.0f, 0.0f, 0.0f);
        // Side 1 uses the negated axis with distance -max and side 0 the axis with distance min,
        // so on each plane the box lies on the side the normal points to.
        normal[axis] = side ? -1.0f : 1.0f;
        n.normal = normal;
        n.distance = side ? -b.max[axis] : b.min[axis];
        n.room = -1;
        n.front = node;
        n.back = outside;
        n.box = b;
        node = add(n);
      }
    }
    return node;
  }
  int16_t build(const std::vector<int>& list) {
    // A single room is guarded, with the shared roomless leaf behind its planes.
    if (list.size() == 1) return guarded(list[0], emptyLeaf);
    // The axis plane at some box's minimum that best halves the list, with
    // the fewest boxes crossing it.
    int bestAxis = -1;
    float bestPlane = 0.0f;
    size_t bestCost = ~size_t(0);
    for (int axis = 0; axis < 3; ++axis)
      for (int r : list) {
        const float d = boxes[size_t(r)].min[axis];
        size_t left = 0, right = 0, crossing = 0;
        for (int o : list) {
          const CBoundingBox3D& b = boxes[size_t(o)];
          // A box that touches the plane from one side counts on that side, not as crossing.
          if (b.max[axis] <= d) ++left;
          else if (b.min[axis] >= d) ++right;
          else ++crossing;
        }
        // Planes that leave no box wholly on one of their sides are skipped.
        if (left + crossing == list.size() || right + crossing == list.size()) continue;
        // Each crossing box costs four because it goes to both halves, and imbalance costs one per
        // box. For boxes [0,1], [1,2], [2,3], [3,4] on x, the plane at 2 gives 2 left, 2 right and
        // none crossing, cost 0; the plane at 1 gives 1 and 3, cost 2.
        const size_t cost = crossing * 4 + (left > right ? left - right : right - left);
        if (cost < bestCost) {
          bestCost = cost;
          bestAxis = axis;
          bestPlane = d;
        }
      }
    // When no axis plane separates the boxes, the first room is guarded with the rest's tree as
    // its outside, so points outside its box go on to test the other rooms.
    if (bestAxis < 0) {
      std::vector<int> rest(list.begin() + 1, list.end());
      return guarded(list[0], build(rest));
    }
    std::vector<int> front, back;
    for (int o : list) {
      const CBoundingBox3D& b = boxes[size_t(o)];
      // Boxes crossing the plane go to both lists; a box lying at or above the plane goes to the
      // front list, and one starting below it goes to the back list.
      if (b.max[bestAxis] > bestPlane || b.min[bestAxis] >= bestPlane) front.push_back(o);
      if (b.min[bestAxis] < bestPlane) back.push_back(o);
    }
    SBspNodeRecord n;
    CVector normal(0.0f, 0.0f, 0.0f);
    normal[bestAxis] = 1.0f;
    n.normal = normal;
    n.distance = bestPlane;
    n.room = -1;
    // An inner node's box bounds every room beneath it.
    n.box = boundsOf(list);
    // Children are built before the parent is added, so a parent's index is higher than its
    // children's and the root is the node added last.
    const int16_t f = build(front), b = build(back);
    n.front = f;
    n.back = b;
    return add(n);
  }
};

}  // namespace

// Only boxes with min ≤ max on every axis enter the list, but each room keeps its original
// position as its number. `root` must be non-null: it receives -1, with no nodes returned, when no
// box is valid, and otherwise the root's index.
std::vector<SBspNodeRecord> buildBoxBsp(const std::vector<CBoundingBox3D>& boxes, int32_t* root) {
  SBspBuilder b{boxes, {}, -1};
  std::vector<int> list;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const CBoundingBox3D& x = boxes[i];
    if (x.min.x <= x.max.x && x.min.y <= x.max.y && x.min.z <= x.max.z) list.push_back(int(i));
  }
  if (list.empty()) {
    *root = -1;
    return {};
  }
  SBspNodeRecord none;
  none.room = -1;
  none.box.setEmpty();
  // Node 0 is the roomless leaf with an empty box, the outside target of single-room guards.
  b.emptyLeaf = b.add(none);
  *root = b.build(list);
  return b.nodes;
}
