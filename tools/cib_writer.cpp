/*
 * Serializes CIB variant descriptions into a little-endian byte stream of 32-bit words, 16-bit
 * indices and zero-terminated strings. writeCibFile writes the file header, a dependency list, a
 * fixed 80-byte name and a variant count, then appends one block per variant from writeCibVariant.
 * Each variant block puts its four list counts ahead of all list data.
 */
#include "tools/cib_writer.h"

#include <cstring>

#include "tools/tex_file_writer.h"

namespace {

// Least significant byte first, so 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Two's complement, low byte first: -2 becomes FE FF.
void put16(std::vector<uint8_t>& out, int16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(uint16_t(v) >> 8));
}
// No length prefix; a reader finds the end by the zero byte.
void putString(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}
// Each entry is two strings back to back; the entry count is written elsewhere.
void putMaterials(std::vector<uint8_t>& out, const std::vector<SCibMaterial>& list) {
  for (const SCibMaterial& m : list) {
    putString(out, m.material);
    putString(out, m.target);
  }
}

}  // namespace

std::vector<uint8_t> writeCibVariant(const SCibVariant& v) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(v.version));
  put32(out, uint32_t(v.parts.size()));
  put32(out, uint32_t(v.materials.size()));
  put32(out, uint32_t(v.decals.size()));
  put32(out, uint32_t(v.rules.size()));
  for (const SCibPart& p : v.parts) {
    put32(out, uint32_t(p.variants.size()));
    put32(out, p.flags);
    // The values are written without a count of their own.
    for (int32_t value : p.values) put32(out, uint32_t(value));
    putString(out, p.name);
    for (const SCibPartVariant& pv : p.variants) {
      put32(out, uint32_t(pv.materials.size()));
      put32(out, pv.flags);
      putString(out, pv.name);
      putString(out, pv.secondName);
      putMaterials(out, pv.materials);
    }
  }
  putString(out, v.modelName);
  putString(out, v.variantName);
  put32(out, uint32_t(v.cloth));
  putString(out, v.voiceName);
  putString(out, v.secondText);
  putString(out, v.voiceBone);
  putString(out, v.lipSyncName);
  putMaterials(out, v.materials);
  putMaterials(out, v.decals);
  for (const SCibRule& r : v.rules) {
    put32(out, uint32_t(r.kind));
    // INT32_MIN means use the real size; any other value is written as given, so an override of 3
    // with two parts writes 3 followed by only two 16-bit entries.
    put32(out, uint32_t(r.partCountOverride != INT32_MIN ? r.partCountOverride : int32_t(r.parts.size())));
    for (int16_t p : r.parts) put16(out, p);
    put32(out, uint32_t(r.masterCountOverride != INT32_MIN ? r.masterCountOverride : int32_t(r.masters.size())));
    for (int16_t m : r.masters) put16(out, m);
  }
  return out;
}

std::vector<uint8_t> writeCibFile(const SCibFile& f) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(f.version));
  put32(out, uint32_t(f.variantVersion));
  writeAssetBuildDependencyList(out, f.dependencies);
  std::vector<uint8_t> name(80, 0);
  // At most 79 bytes are copied into the zeroed 80-byte field, so the name always ends in a zero
  // byte and longer names are cut short.
  std::memcpy(name.data(), f.name.data(), f.name.size() < 79 ? f.name.size() : 79);
  out.insert(out.end(), name.begin(), name.end());
  // Here any negative override falls back to the real count, unlike the INT32_MIN sentinel in
  // rules.
  put32(out, uint32_t(f.variantCountOverride >= 0 ? f.variantCountOverride : int32_t(f.variants.size())));
  for (const SCibVariant& v : f.variants) {
    const std::vector<uint8_t> block = writeCibVariant(v);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}
