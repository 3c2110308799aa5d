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

// ---------------------------------------------------------------- whole files

#include "tools/material_writer.h"
#include "tools/rendpkt_writer.h"

// A streamed texture record (292 bytes): the texture (a word, the cache link,
// a 256-byte name) and its format's seven words. `texels`, for a named
// texture of a room or probe, go into the room's streamed block.
struct STextureRecordDesc {
  std::string name;
  int32_t firstWord = 0;
  int32_t cacheLink = 0;
  bool fillNameField = false;     // 256 name characters and no NUL
  int32_t type = 0, width = 0, height = 0, transparency = 0, mipCount = 0;
  float parameter = 0.0f;
  int32_t parameter2 = 0;
  std::vector<uint8_t> texels;
};
void writeTextureRecord(std::vector<uint8_t>& out, const STextureRecordDesc& t);

struct SRenderPartDesc {
  int16_t materialIndex = -1;
  std::string name;
  uint32_t flags = 0;
  int32_t type = 1;
  int32_t sortType = 0;
  float sortBias = 0.0f;
  int32_t brushInstance = -1;         // written when flags has 0x20000
  SRenderPacketDesc packet;           // header in the room record, data streamed
  CBoundingBox3D box{};
};

struct SCollisionPartDesc {
  std::string name;
  int32_t surface = 0;
  uint32_t flags = 0;
  CBoundingBox3D bounds{};
};

struct SRoomDesc {
  std::string name;
  bool fillNameField = false;          // 64 name characters and no NUL
  int32_t outdoor = 0, reservedFlag = 0, simpleVisibility = 0, skyVisible = 0;
  int32_t reservedWords[2] = {0, 0};
  int32_t dropped = 0;
  int32_t skyLayerSelection = 0;
  STextureRecordDesc lightmap;
  std::vector<STextureRecordDesc> streamedTextures;
  std::vector<int32_t> probes;
  std::vector<SRenderPartDesc> renderParts;
  std::vector<SCollisionPartDesc> collisionParts;
  std::vector<STreeTriangle> triangles;  // the tree's, parts numbering collisionParts
  bool setTreeBlock = false;             // write treeBlock as given in place of the triangles' tree
  std::vector<uint8_t> treeBlock;
  std::vector<int32_t> pvs, lightList, adjacent;
  // Counts written in place of the lists' sizes (tests of hostile files).
  int32_t probeCountOverride = -1, pvsCountOverride = -1, adjacentCountOverride = -1;
  bool streamed = true;                  // the parts' packet data in a streamed block
  // Stream offset and size written in place of the block's (tests of
  // hostile files); the block is still written when `streamed`.
  bool setStream = false;
  int32_t streamOffset = -1, streamSize = 0;
  CBoundingBox3D bounds{};
};

struct SPortalLightDesc {
  std::string name;
  CVector position{0.0f, 0.0f, 0.0f};
  float orientation[3] = {0, 0, 0};
  float spotAngle = 28.0f;
  int32_t type = 1;
  uint32_t color = 0xFFFFFF;
  float parameter0 = 0.0f;
  float radius = 0.0f;
  int32_t options[7] = {1, 1, 1, 0, 0, 1, 1};
  float parameter1 = 1.0f;
  CVector size{32.0f, 32.0f, 32.0f};
  float intensity = 1.0f;
  std::vector<int32_t> keptValues;
  std::string falloffTexture, goboTexture, extraTexture;
};

struct SProbeDesc {
  CVector position{0.0f, 0.0f, 0.0f};
  float orientation[3] = {0, 0, 0};
  CVector direction{0.0f, -1.0f, 0.0f};
  STextureRecordDesc ambientCube, environmentCube;
};

struct SBrushMeshDesc {
  SRenderPacketDesc packet;
  CBoundingBox3D box{};
};

struct SBreakerPartDesc {
  int32_t kind = 4;
  int32_t level = -1;
  float orientation[3] = {0, 0, 0};
  CVector position{0.0f, 0.0f, 0.0f};
  CVector size{1.0f, 1.0f, 1.0f};
};
struct SBreakerReferenceDesc {
  int16_t logicalPart = 0, room = 0, part = 0;   // part | 0x8000: a collision part
};
// A breaker record: the names and event texts are NUL-terminated and padded
// to multiples of 4 bytes, each event text after its version word.
struct SBreakerDesc {
  int32_t version = 11, propertiesVersion = 3, eventVersion = 1;
  std::string name;
  float maxHitPoints = 100.0f, damageThreshold = 0.0f, weightInLbs = 50.0f;
  std::string hurtEvent, brokenEvent, breakSound, breakEffect, chunkSound;
  float orientation[3] = {0, 0, 0};
  CBoundingBox3D box{};
  std::vector<SBreakerPartDesc> parts;
  std::vector<SBreakerReferenceDesc> references;
};
void writeBreakerRecord(std::vector<uint8_t>& out, const SBreakerDesc& b);

// One sky layer record: the kind word, then its parts in the kind's order
// (dome: common, position, model, spin; billboard: common, spin, rotation,
// size; cloud: common, spin, translation, fade, size; star field: common,
// stars; model: common, model, spin, translation). Fields a kind lacks are not
// written. `kind` outside 1..5 writes only the kind word.
struct SSkyLayerDesc {
  int32_t kind = 1;
  std::string textureName, materialName;
  float opacity = 1.0f, fogAmount = 0.0f;
  CVector position{0.0f, -1.0f, 0.0f};
  std::string modelName = "skydome01.smf";
  CVector spinInitial{0.0f, 0.0f, 0.0f}, spinRate{0.0f, 0.0f, 0.0f};
  CVector start{0.0f, 100.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f};
  float wrapRadius = 1000.0f;
  CVector rotationInitial{0.0f, 0.0f, 0.0f}, rotationRate{0.0f, 0.0f, 0.0f};
  float orbitRadius = 100.0f;
  float fadeDistance = 1000.0f;
  float width = 100.0f, height = 100.0f;
  int32_t starCount = 200;
};
void writeSkyLayerRecord(std::vector<uint8_t>& out, const SSkyLayerDesc& layer);

struct SWorldDesc {
  SWorldHeader header;
  std::vector<std::string> dependencies;
  int32_t heapSizeOneView = 0, heapSizeTwoViews = 0, wantsOutdoorShadowMaps = 0;
  SLightingDefaultsRecord lighting;
  // The sky block (skyLayerCount, unless -1, overrides the count written).
  std::vector<SSkyLayerDesc> skyLayers;
  int32_t skyLayerCount = -1;
  CVector moonDirection{-0.57735026f, -0.57735026f, -0.57735026f};
  int32_t moonColor[3] = {0, 0, 0};
  int32_t skyGroups[50] = {};
  SSceneParametersRecord scene;
  std::vector<SMaterialRecord> materials;   // written inline
  std::vector<uint16_t> materialMasks;      // one per material; missing ones are 0
  int32_t materialCountOverride = -1;
  std::vector<SRoomDesc> rooms;
  int32_t roomCountOverride = -1;
  std::vector<SPortalLightDesc> lights;
  std::vector<SProbeDesc> probes;
  std::vector<SDoorwayRecord> doorways;
  std::vector<SBreakerDesc> breakers;
  std::vector<SBrushMeshDesc> brushMeshes;
  std::vector<SBrushInstanceRecord> brushInstances;
  std::vector<uint8_t> globalWaterVisibility;   // one per room; missing ones are 1
  std::vector<SBspNodeRecord> bsp;
  int32_t bspRoot = 0;
  bool buildBsp = true;                     // build the BSP over the room bounds in place of `bsp`
  int32_t navigationVersion = 62;
  int32_t navigationCounts[5] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> navigationBlock;     // a whole block (version first) in place of the two above
};

// Where each block of a written file starts (offsets into the file), in file
// order: initialisation data, lighting defaults, sky, scene parameters,
// materials, rooms, lights, probes, doorways, breakers, brushes, global-water
// visibility, BSP, navigation, then the end of the navigation block.
struct SWorldLayout {
  size_t blockStart[15] = {};
};

std::vector<uint8_t> writeWorldFile(const SWorldDesc& world, SWorldLayout* layout = nullptr);

// A BSP over boxes (room index = position in the list): inner nodes split on
// axis planes, each room's leaf guarded by the six planes of its box, points
// outside every box lead to a node without a room. Boxes that are invalid
// (minimum above maximum) are left out.
std::vector<SBspNodeRecord> buildBoxBsp(const std::vector<CBoundingBox3D>& boxes, int32_t* root);
