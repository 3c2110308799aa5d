#pragma once
// The level's global water: an endless sea at a set height, animated by
// cycling precomputed height frames (".wdf" files in "sets"), laid out as a
// camera-centred grid of 31 x 31 patches of five levels of detail with a flat
// still ring around them, and queried for its height at a point.
//
// Special render textures: the reflection is drawn into render texture 0 and
// blurred into render texture 1 (bloom reuses both later in the frame);
// render texture 2 holds the back-buffer copy that the refraction material
// reads.
//
// not yet built: drawing (render, renderOverSkyBox, the reflection texture).

#include <cstdint>
#include <vector>

#include "core/ql_string.h"
#include "core/vector.h"

class CInStream;
class CStrList;
class CMaterial;

struct SWaterPatch {
  int32_t triangleCount = 0;
  std::vector<uint16_t> indices;   // 3 per triangle, into the level's (2^L + 1)^2 grid
};

struct SWaterVertex {
  CVector position, normal;
  float u, v;
};

class CWater {
public:
  static constexpr float kSampleSpacing = 2.5f;
  static constexpr int kMaxSize = 128;
  static constexpr int kLevels = 5;
  static constexpr int kStitchings = 16;
  static constexpr int kPatchSamples = 16;
  static constexpr int kPatchGrid = 31;
  static constexpr int kStillRingSide = 21;
  static constexpr float kStillRingSpacing = 640.0f;
  static constexpr float kStillRingHeight = 127.98f;

  // Reads sets/<set name>.wdf for the world file at `worldFilePath`.
  bool loadBinary(const char* worldFilePath, String& error);
  bool loadBinary(CInStream& stream, String& error);
  void allocMemory(int frameCount, int size);
  void freeMemory();
  // Frees the tables and gives back both materials.
  void kill();

  bool isEnabled() const { return !precomp.empty(); }
  void setHeight(float h, float /*unused*/) { height = h; }
  float getWaterHeight() const { return height; }
  void process(float dt);
  // The level's water material and the refraction mask, when the level has
  // water; without it both are given back.
  bool cache(String& error, CStrList& warnings);
  void releaseMaterials();

  float getDynamicHeight(const CVector& point) const;
  bool getHeight(const CVector& point, float* out) const;
  // The current frame's sample; indices wrap modulo the size.
  int sample(int u, int v) const;

  void setupGeometry();
  static void buildPatch(SWaterPatch* patch, int level, int stitching);
  // The level of detail for a squared camera-to-patch-centre distance.
  int levelForDistance(float distanceSquared) const;
  // The 31 x 31 patch grid around a camera: its first column and row (in
  // patches), each patch's level and its stitching bits against coarser
  // neighbours, row-major by z. Culling is the drawing's business.
  void layoutPatches(const CVector& camera, int32_t origin[2], uint8_t levels[kPatchGrid * kPatchGrid],
                     uint8_t stitching[kPatchGrid * kPatchGrid]) const;

  int32_t currentFrame = 0, frameCount = 0, size = 0;
  float pcMult = 0.0f;
  float height = 0.0f;
  std::vector<int8_t> precomp;
  SWaterPatch pat[kLevels][kStitchings];
  float lodLevel[kLevels] = {};
  int32_t stillVertexCount = kStillRingSide * kStillRingSide;
  int32_t stillTriangleCount = 800;
  std::vector<SWaterVertex> stillVertices;
  std::vector<uint16_t> stillIndices;
  CMaterial* waterMaterial = nullptr;
  CMaterial* refractionMaskMaterial = nullptr;
};

inline constexpr const char* kWaterRefractionMaterialName = "water_refract_mask";

extern CWater* gWater;
