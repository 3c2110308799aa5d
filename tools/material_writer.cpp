/*
 * Writes material records as little-endian bytes in the field order of SMaterialRecord. It also
 * writes the two forms of reference to a material from another file: the marker word 0 followed by
 * a whole record, or a zero-padded name.
 */
#include "tools/material_writer.h"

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
}  // namespace

std::vector<uint8_t> writeMaterialRecord(const SMaterialRecord& m) {
  std::vector<uint8_t> out;
  put32(out, m.version);
  writeAssetBuildDependencyList(out, m.dependencies);
  for (const std::string& t : m.textures) {
    std::vector<uint8_t> field(256, 0);
    // Each texture name fills a fixed 256-byte field, cut to 255 bytes so at least one NUL ends
    // it.
    std::memcpy(field.data(), t.data(), t.size() < 255 ? t.size() : 255);
    out.insert(out.end(), field.begin(), field.end());
  }
  put32(out, uint32_t(m.alphaMode));
  put32(out, uint32_t(m.clampMode));
  put32(out, m.flags);
  put32(out, m.polyFlags);
  // Floats are stored as their raw IEEE bit pattern, copied through memcpy.
  putF(out, m.maxSpecularPower);
  putF(out, m.embossTexelOffset);
  put32(out, m.uvChannels);
  put32(out, uint32_t(m.alphaRef));
  put32(out, uint32_t(m.alphaCompareFunc));
  put32(out, uint32_t(m.blendMode));
  put32(out, uint32_t(m.cullMode));
  put32(out, uint32_t(m.selfIlluminationColor));
  put32(out, uint32_t(m.cached));
  write2DTransformRecord(out, m.transform);
  return out;
}

void writeInlineMaterialReference(std::vector<uint8_t>& out, const SMaterialRecord& m) {
  put32(out, 0);
  // The record's dependency list pads to file positions: write it at a
  // multiple of 4 as the record itself would stand.
  const std::vector<uint8_t> record = writeMaterialRecord(m);
  out.insert(out.end(), record.begin(), record.end());
}

void writeNamedMaterialReference(std::vector<uint8_t>& out, const std::string& name) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  // Pads the name and its NUL up to a multiple of 4: "abc" takes 4 bytes, "abcd" takes 8.
  for (size_t n = name.size() + 1; n % 4; ++n) out.push_back(0);
}
