#pragma once
// Writer of rigid model files (".smb", "_smf" and "ssmf" chunk bodies),
// little-endian: five versions, the dependency list, the counts and frame
// rate, material references, collision parts (48-byte name and mesh record),
// tag names, the box, visible parts (name, material index, mesh header), the
// part tree and frames when animated, padding to 16 bytes, then each visible
// part's packet data.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/material_writer.h"
#include "tools/rendpkt_writer.h"

struct SCollisionMeshDesc {
  std::string name;
  uint32_t version = 7;
  int32_t surface = 0;
  int32_t vertexCount = -1;    // -1: the number of vertices
  int32_t triangleCount = -1;  // -1: the number of triangles
  std::vector<float> vertices;  // 3 per vertex
  std::vector<uint16_t> indices;  // 3 per triangle
  std::vector<uint8_t> flags;     // 1 per triangle
  std::vector<uint8_t> treeRecord;  // written as given after the flags
};

struct SModelMaterialRef {
  bool inlineRecord = true;
  SMaterialRecord record;  // inline
  std::string name;        // by name
};

struct SModelPartDesc {
  std::string name;
  int32_t materialIndex = 0;
  float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  SRenderPacketDesc packet;
};

struct SModelFrameNode {
  float quat[4] = {1, 0, 0, 0};  // w, x, y, z
  float pos[3] = {0, 0, 0};
};

struct SModelDesc {
  uint32_t versions[5] = {19, 0x6001A, 2, 9, 7};
  std::vector<std::string> dependencies;
  int32_t partCount = -1, collisionCount = -1, tagCount = -1, materialCount = -1;  // -1: from the lists
  int32_t frameCount = 1;
  float frameRate = 30.0f;
  std::vector<SModelMaterialRef> materials;
  std::vector<SCollisionMeshDesc> collision;
  std::vector<std::string> tags;
  float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  std::vector<SModelPartDesc> parts;
  std::vector<uint16_t> partTree;                  // one per node; written when animated
  std::vector<std::vector<SModelFrameNode>> frames;  // frameCount x node count; written when animated
  bool headerOnly = false;  // stop after the padding (a "ssmf" body)
};

std::vector<uint8_t> writeModelFile(const SModelDesc& model);
