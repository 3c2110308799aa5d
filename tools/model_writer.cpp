/*
 * Writes a rigid model description as one little-endian byte vector, in the order the header
 * lists. A count given as -1 is taken from its list's size. The data itself is always written from
 * the lists, so an explicit count can differ from what follows. Each visible part adds a mesh
 * header in the front section and its packet data after the 16-byte padding.
 */
#include "tools/model_writer.h"

#include <cstring>

#include "tools/tex_file_writer.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putF(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(out, v);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void putName(std::vector<uint8_t>& out, const std::string& name) {
  uint8_t field[48] = {};
  // Names take a fixed 48-byte field, cut to 47 bytes to leave a terminating NUL.
  std::memcpy(field, name.data(), name.size() < 47 ? name.size() : 47);
  out.insert(out.end(), field, field + 48);
}
int32_t orCount(int32_t given, size_t actual) { return given >= 0 ? given : int32_t(actual); }

}  // namespace

std::vector<uint8_t> writeModelFile(const SModelDesc& m) {
  std::vector<uint8_t> out;
  for (uint32_t v : m.versions) put32(out, v);
  writeAssetBuildDependencyList(out, m.dependencies);
  // The tag count is kept because it also decides below whether the animation section is written.
  const int32_t tags = orCount(m.tagCount, m.tags.size());
  put32(out, uint32_t(orCount(m.partCount, m.parts.size())));
  put32(out, uint32_t(orCount(m.collisionCount, m.collision.size())));
  put32(out, uint32_t(tags));
  put32(out, uint32_t(orCount(m.materialCount, m.materials.size())));
  put32(out, uint32_t(m.frameCount));
  putF(out, m.frameRate);
  for (const SModelMaterialRef& r : m.materials) {
    if (r.inlineRecord) writeInlineMaterialReference(out, r.record);
    else writeNamedMaterialReference(out, r.name);
  }
  for (const SCollisionMeshDesc& c : m.collision) {
    putName(out, c.name);
    put32(out, c.version);
    put32(out, uint32_t(c.surface));
    // The vertex count defaults to the number of floats divided by 3. The triangle count defaults
    // to the number of flag bytes, not the number of indices.
    put32(out, uint32_t(orCount(c.vertexCount, c.vertices.size() / 3)));
    put32(out, uint32_t(orCount(c.triangleCount, c.flags.size())));
    for (float f : c.vertices) putF(out, f);
    for (uint16_t i : c.indices) put16(out, i);
    out.insert(out.end(), c.flags.begin(), c.flags.end());
    out.insert(out.end(), c.treeRecord.begin(), c.treeRecord.end());
  }
  for (const std::string& t : m.tags) putName(out, t);
  for (float f : m.boxMin) putF(out, f);
  for (float f : m.boxMax) putF(out, f);
  for (const SModelPartDesc& p : m.parts) {
    putName(out, p.name);
    put32(out, uint32_t(p.materialIndex));
    appendMeshHeader(out, p.packet, p.boxMin, p.boxMax);
  }
  // The part tree and frames appear only for animated models or models with tags. Frames are
  // written node by node, quaternion then position, 28 bytes each.
  if (m.frameCount > 1 || tags > 0) {
    for (uint16_t parent : m.partTree) put16(out, parent);
    for (const auto& frame : m.frames)
      for (const SModelFrameNode& n : frame) {
        for (float f : n.quat) putF(out, f);
        for (float f : n.pos) putF(out, f);
      }
  }
  while (out.size() % 16) out.push_back(0);
  // A header-only body stops here, without packet data.
  if (m.headerOnly) return out;
  for (const SModelPartDesc& p : m.parts) appendRenderPacketData(out, p.packet);
  return out;
}
