#pragma once
// Writer of skinned model files (".bfm", "_dfm" and "sdfm" chunk bodies),
// little-endian: four versions (model 23, material 0x6001A, render packet 9,
// bone packet 6), the dependency list, seven counts (LODs, parts, bones,
// materials, tags, palettes, morph names), 200 part flags, threshold and
// disabled word per LOD, the 128-byte skeleton name, parts (30-byte name,
// bone, box: 58 bytes), tags (24-byte name, bone, 16 floats: 92 bytes),
// inline material records, per bone its offset (12 bytes), box (24), value A
// and value B (4 each), the palettes (count, then bone indices), 64-byte
// morph names, per LOD its packet count and bone packet headers (version,
// material, palette, show-parts, hide-parts, render packet header), zero
// padding to 16 bytes from the start, then every packet's data, LOD by LOD.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/material_writer.h"
#include "tools/rendpkt_writer.h"

struct SBfmPacketDesc {
  int32_t version = 6;
  int32_t materialIndex = 0;
  int32_t paletteIndex = 0;
  std::vector<int16_t> showParts, hideParts;
  int32_t showCountOverride = -1, hideCountOverride = -1;  // written in place of the list sizes when >= 0
  SRenderPacketDesc packet;  // vertex type 4 for bone-vertex lists (writeSkinnedPacket data)
};

struct SBfmLodDesc {
  int32_t threshold = 100;
  int32_t disabled = 0;
  std::vector<SBfmPacketDesc> packets;
};

struct SBfmPartDesc {
  std::string name;
  int32_t bone = 0;
  float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
};

struct SBfmTagDesc {
  std::string name;
  int32_t bone = 0;
  float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SBfmBoneDesc {
  float offset[3] = {0, 0, 0};
  float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  int32_t valueA = 0;
  int32_t firstChild = -1;
};

struct SBfmFile {
  uint32_t versions[4] = {23, 0x6001A, 9, 6};
  std::vector<std::string> dependencies;
  std::vector<SBfmLodDesc> lods;
  std::vector<SBfmPartDesc> parts;
  std::vector<SBfmBoneDesc> bones;
  std::vector<SMaterialRecord> materials;
  std::vector<std::string> materialNames;  // non-empty: material i is a reference by name to "materials/<name>"
  std::vector<SBfmTagDesc> tags;
  std::vector<std::vector<int32_t>> palettes;
  std::vector<std::string> morphNames;
  std::vector<int32_t> partFlags;  // up to 200, the rest 1
  std::string skeletonName;
  // Written in place of the list sizes when >= 0 (LODs, parts, bones, materials, tags, palettes, morph names).
  int32_t countOverrides[7] = {-1, -1, -1, -1, -1, -1, -1};
  bool headerOnly = false;  // stop after the padding (an "sdfm" body)
};

std::vector<uint8_t> writeBfmFile(const SBfmFile& file);
