/*
 * Builds a skinned model file as one byte vector, in the order the loader reads it. The counts
 * come first and may be overridden to disagree with the lists, but each list is then written in
 * full. Each material goes inline, either as a reference by name or as a whole record re-padded to
 * its place in this file. All LODs' packet headers come before any packet data, with zero padding
 * to a 16-byte boundary between them, and headerOnly stops after that padding.
 */
#include "tools/bfm_writer.h"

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
void put16(std::vector<uint8_t>& out, int16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(uint16_t(v) >> 8));
}
void putText(std::vector<uint8_t>& out, const std::string& text, size_t field) {
  std::vector<uint8_t> bytes(field, 0);
  // Copies at most field - 1 bytes so the last byte stays zero. A 40-character part name in its
  // 30-byte field keeps 29 characters.
  std::memcpy(bytes.data(), text.data(), text.size() < field - 1 ? text.size() : field - 1);
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// A negative override means the list's real size is written. Any value >= 0 is written as given,
// even one that disagrees with the list that follows.
int32_t orCount(int32_t given, size_t actual) { return given >= 0 ? given : int32_t(actual); }

// An inline material reference at this point of the file. The reader pads
// the record's dependency list to a multiple of 4 from the start of the
// file, and the parts (58 bytes each) can leave the record at any offset.
void appendMaterial(std::vector<uint8_t>& out, const SMaterialRecord& m) {
  put32(out, 0);
  const std::vector<uint8_t> record = writeMaterialRecord(m);
  // rawList is the unpadded length of the record's dependency list: 17 bytes, plus 17 and the name
  // length for each dependency.
  size_t rawList = 17;
  for (const std::string& d : m.dependencies) rawList += 17 + d.size();
  // With no dependencies, rawList is 17, so the list ends at byte 21 of the standalone record and
  // its padding runs to 24. Bytes 21 to 23 are dropped and the output is padded from its own
  // offset instead.
  const size_t paddedEnd = (4 + rawList + 3) / 4 * 4;  // where the list ends in the record alone
  out.insert(out.end(), record.begin(), record.begin() + long(4 + rawList));
  while (out.size() % 4) out.push_back(0);
  // The rest of the record is taken from after its own padding, so the bytes past the list match
  // whatever offset the record started at.
  out.insert(out.end(), record.begin() + long(paddedEnd), record.end());
}

}  // namespace

std::vector<uint8_t> writeBfmFile(const SBfmFile& f) {
  std::vector<uint8_t> out;
  for (uint32_t v : f.versions) put32(out, v);
  writeAssetBuildDependencyList(out, f.dependencies);
  const size_t sizes[7] = {f.lods.size(), f.parts.size(), f.bones.size(), f.materials.size(),
                           f.tags.size(), f.palettes.size(), f.morphNames.size()};
  for (int i = 0; i < 7; ++i) put32(out, uint32_t(orCount(f.countOverrides[i], sizes[i])));
  // Exactly 200 flag words are always written: the given flags first, then 1 for each missing one.
  // Flags past the 200th are dropped.
  for (size_t i = 0; i < 200; ++i) put32(out, uint32_t(i < f.partFlags.size() ? f.partFlags[i] : 1));
  for (const SBfmLodDesc& lod : f.lods) {
    put32(out, uint32_t(lod.threshold));
    put32(out, uint32_t(lod.disabled));
  }
  putText(out, f.skeletonName, 128);
  for (const SBfmPartDesc& p : f.parts) {
    putText(out, p.name, 30);
    put32(out, uint32_t(p.bone));
    for (float v : p.boxMin) putF(out, v);
    for (float v : p.boxMax) putF(out, v);
  }
  for (const SBfmTagDesc& t : f.tags) {
    putText(out, t.name, 24);
    put32(out, uint32_t(t.bone));
    for (float v : t.offset) putF(out, v);
  }
  // A non-empty name at index i replaces material i's record with a reference. materialNames may
  // be shorter than materials.
  for (size_t i = 0; i < f.materials.size(); ++i) {
    if (i < f.materialNames.size() && !f.materialNames[i].empty())
      writeNamedMaterialReference(out, f.materialNames[i]);
    else
      appendMaterial(out, f.materials[i]);
  }
  // Bone data is written field by field across all bones (offsets, then boxes, then value A, then
  // first child), not bone by bone.
  for (const SBfmBoneDesc& b : f.bones)
    for (float v : b.offset) putF(out, v);
  for (const SBfmBoneDesc& b : f.bones) {
    for (float v : b.boxMin) putF(out, v);
    for (float v : b.boxMax) putF(out, v);
  }
  for (const SBfmBoneDesc& b : f.bones) put32(out, uint32_t(b.valueA));
  for (const SBfmBoneDesc& b : f.bones) put32(out, uint32_t(b.firstChild));
  for (const std::vector<int32_t>& palette : f.palettes) {
    put32(out, uint32_t(palette.size()));
    for (int32_t bone : palette) put32(out, uint32_t(bone));
  }
  for (const std::string& morph : f.morphNames) putText(out, morph, 64);
  for (const SBfmLodDesc& lod : f.lods) {
    put32(out, uint32_t(lod.packets.size()));
    for (const SBfmPacketDesc& p : lod.packets) {
      put32(out, uint32_t(p.version));
      put32(out, uint32_t(p.materialIndex));
      put32(out, uint32_t(p.paletteIndex));
      // When overridden, this count can differ from the number of part indices written after it.
      put32(out, uint32_t(orCount(p.showCountOverride, p.showParts.size())));
      for (int16_t part : p.showParts) put16(out, part);
      put32(out, uint32_t(orCount(p.hideCountOverride, p.hideParts.size())));
      for (int16_t part : p.hideParts) put16(out, part);
      appendRenderPacketHeader(out, p.packet);
    }
  }
  while (out.size() % 16) out.push_back(0);
  if (f.headerOnly) return out;
  // Packet data follows in the same LOD and packet order as the headers written above.
  for (const SBfmLodDesc& lod : f.lods)
    for (const SBfmPacketDesc& p : lod.packets) appendRenderPacketData(out, p.packet);
  return out;
}
