#pragma once
// Writer of the world's triangle-tree blocks (version 4, little-endian): the
// tree over a room's collision triangles, or over a model's collision mesh.
//
// buildTriangleTree splits triangles (each with its collision part number)
// into leaves of at most 16 faces and 32 vertices and works out the feature
// flags: an edge is a feature edge unless a coplanar triangle of the same part
// shares it; a vertex is a feature vertex when one of its edges is.
// writeTreeBlock lays a tree out in pre-order, left first; the raw layer
// (STreeNodeData, STreeBlockOverrides) lets tests write broken blocks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bounding_box.h"
#include "core/vector.h"

struct STreeTriangle {
  CVector a, b, c;
  int part = 0;    // collision part number, 0..2047
};

struct STreeNodeData {
  CBoundingBox3D box{};
  std::unique_ptr<STreeNodeData> left, right;   // both set for an interior node
  std::vector<CVector> vertices;                // leaf only
  std::vector<uint32_t> faces;                  // leaf only: the stored face words
  bool isLeaf() const { return !left; }
};

struct STreeBlockOverrides {
  int32_t version = 4;
  bool setByteSize = false;
  int32_t byteSize = 0;
  bool setLeafCount = false;
  int32_t leafCount = 0;
};

uint32_t makeFaceWord(int a, int b, int c, uint32_t flags, int part);

// Null for no triangles.
std::unique_ptr<STreeNodeData> buildTriangleTree(const std::vector<STreeTriangle>& triangles);

int treeLeafCount(const STreeNodeData& root);
int treeNodeCount(const STreeNodeData& root);
// 36 per node plus 20 + 12v + 4f per leaf.
int32_t treeByteSize(const STreeNodeData& root);

// A null root writes the empty block (version and a byte size of 0).
void writeTreeBlock(std::vector<uint8_t>& out, const STreeNodeData* root, const STreeBlockOverrides& o = {});
std::vector<uint8_t> writeTreeBlock(const std::vector<STreeTriangle>& triangles);

// One 48-byte node record of the world BSP block.
struct SBspNodeRecord {
  CVector normal{0.0f, 0.0f, 0.0f};
  float distance = 0.0f;
  int16_t room = -1, front = -1, back = -1;
  CBoundingBox3D box{};
};
// Node count, root index, the records.
void writeBspBlock(std::vector<uint8_t>& out, const std::vector<SBspNodeRecord>& nodes, int32_t root = 0);

// The nine version words of a world file header, in file order.
struct SWorldHeader {
  int32_t versions[9] = {133, 7, 0x0006001A, 2, 9, 11, 3, 1, 43};
};
void writeWorldHeader(std::vector<uint8_t>& out, const SWorldHeader& header = {});

// A doorway record (280 bytes): node (neighbour count, 30 neighbours, point
// count, 11 points, spare), room A, room B, two blocking counts.
struct SDoorwayRecord {
  int32_t roomA = 0, roomB = 1;
  std::vector<CVector> polygon;   // at most 11 points
  bool setPointCount = false;      // write pointCount in place of the polygon's size
  int32_t pointCount = 0;
  int32_t blocking[2] = {0, 0};
};
void writeDoorwayRecord(std::vector<uint8_t>& out, const SDoorwayRecord& d);

// The lighting defaults block (32 bytes) of a world file.
struct SLightingDefaultsRecord {
  float ambient[3] = {0, 0, 0};
  float moonAmbient[3] = {0, 0, 0};
  int32_t moonOptionFlag = 1;
  int32_t levelOptionWord = 1;
};
void writeLightingDefaults(std::vector<uint8_t>& out, const SLightingDefaultsRecord& d);

// The scene parameters block: 38 fields, the water material name NUL-ended
// and padded to a multiple of 4 bytes.
struct SSceneParametersRecord {
  uint32_t moonEnabledWord = 0;   // written as given
  int32_t fogEnabled = 1;
  int32_t fogColor[3] = {0, 0, 0};
  float fogBegin = 0.0f, fogEnd = 255.0f, fogMaximum = 1.0f;
  int32_t volFogEnabled = 0;
  int32_t volFogParticleCount = 1000;
  float volFogSize[2] = {40.0f, 32.0f};
  float volFogVelocity[3] = {0, 0, 0};
  int32_t fogStyleWord = 0;
  float reservedFloats[3] = {2000.0f, 10000.0f, 0.0f};
  uint32_t reservedWords[4] = {64, 255, 255, 255};
  int32_t waterEnabled = 0;
  float waterHeight = 0.0f;
  int32_t waterColor[3] = {2, 136, 130};
  float waterOpacity = 0.75f;
  int32_t waterCustomMaterial = 0;
  std::string waterMaterialName;
  float waterParameters[3] = {8.0f, 8.0f, 0.3f};
  int32_t waterParameterWords[2] = {1, 0};
  int32_t largeAllOutdoorSetFlag = 0;
  int32_t reservedLast = 0;
};
void writeSceneParameters(std::vector<uint8_t>& out, const SSceneParametersRecord& s);

// The hardware brushes block: mesh count, instance count, the 52-byte
// instances (mesh index, position, orientation rows), then the meshes as
// given (header and data each).
struct SBrushInstanceRecord {
  int32_t meshIndex = 0;
  CVector position{0.0f, 0.0f, 0.0f};
  float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
void writeHardwareBrushes(std::vector<uint8_t>& out, int32_t meshCount,
                          const std::vector<SBrushInstanceRecord>& instances, const std::vector<uint8_t>& meshBytes);
