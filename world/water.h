#pragma once
// The level's global water: an endless sea at a set height, animated by
// cycling precomputed height frames (".wdf" files in "sets"), laid out as a
// camera-centred grid of 31 x 31 patches of five levels of detail with a flat
// still ring around them, and queried for its height at a point.
//
// Special render textures: the water's first special render texture, the
// sky mirrored in the water plane, is render texture 0, and its second, the
// blurred copy the surface shows, is render texture 1 (post-processing's
// bloom reuses both later in the frame); render texture 2 holds the
// back-buffer copy that CPortalSet::saveBackBufferForWaterRender makes for
// the refraction material.
//
// Drawing (world/water_render.cpp): render draws the reflection textures
// (unless renderReflection drew them ahead of the scene), the visible patches
// of the 31 x 31 grid with their stitched index lists and the still ring;
// renderOverSkyBox draws the planes that hide the sky below the horizon. All
// leave the render states as they found them.

#include <cstdint>
#include <vector>

#include "core/ql_string.h"
#include "core/vector.h"

class CInStream;
class CStrList;
class CMaterial;
class CMatrix;
class CDisplayList;
class CDisplayListScene;

inline constexpr int kWaterReflectionTexture = 0;      // the mirrored sky, or grey
inline constexpr int kWaterReflectionBlurTexture = 1;  // the blurred reflection the surface shows
inline constexpr int kWaterBackBufferTexture = 2;      // the frame behind the water, for refraction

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

  // ---- drawing ----
  // The whole surface, in the world pass. Nothing while gRenderGlobalWater is
  // clear, without a loaded table, or while a render-to-texture, cube-map or
  // shadow pass runs. `scene` (may be null) names the visible rooms whose
  // sky the reflection shows.
  void render(CDisplayList& list, CDisplayListScene* scene);
  // Draws the reflection textures ahead of the scene that render will draw
  // the surface in (same conditions as render): a render-to-texture bracket
  // clears the depth of the frame's corner it borrows, so the scene's
  // geometry must not be there yet. render then uses them once.
  void renderReflection(CDisplayListScene* scene);
  // The planes drawn right after the sky box: with the camera above the
  // water the sky below the horizon is covered in the fog colour; at or below
  // it a dark plane and a wall of fog at the fog's end close the view.
  void renderOverSkyBox();
  // Draws the patches laid out by the last render's camera.
  void renderWaterWii(const uint8_t levels[kPatchGrid * kPatchGrid], const uint8_t stitching[kPatchGrid * kPatchGrid]);
  void renderStillWater();
  // A square of +-1280 feet around the camera at the water height +
  // `heightOffset` feet in `argb`, texture coordinates = feet x `textureScale`.
  void renderPlane(uint32_t argb, float heightOffset, float textureScale);
  void setupFakeReflectionRenderTexture(CDisplayListScene* scene);
  // Fraction of light reflected by the water (refractive index 1.333) for a
  // ray meeting the surface with this cosine to the normal; 0.0204 head on,
  // 1 at grazing angles.
  static float fresnelReflectance(float cosIncidence);

  int32_t currentFrame = 0, frameCount = 0, size = 0;
  int32_t cameraSample[2] = {0, 0};   // floor(camera x / 2.5), floor(camera z / 2.5) at the last render
  int32_t patchOrigin[2] = {0, 0};    // the patch grid's first column and row, in patches
  bool renderPassFlag = false;        // cleared at the start of each render
  bool reflectionDrawn = false;      // set by renderReflection, used by the next render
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
inline constexpr float kWaterRefractiveIndexSquared = 1.7768888f;   // 1.333^2
inline constexpr float kWaterPlaneHalfSize = 1280.0f;               // feet, renderPlane's square
inline constexpr float kWaterOverSkyClamp = 20.0f;                  // feet, the over-sky offsets' limit
inline constexpr int kWaterNormalSamples = 256;                     // wavy normals only this near the camera

// Puts the render API's camera at `cameraPosition` mirrored in the plane
// y = `planeHeight` with its axes mirrored too (`cameraOrientation` has the
// camera's right, up and forward axes as columns). The mirrored view has the
// other handedness, so the caller inverts the cull mode (g_bInvertCullMode)
// while it draws through it.
void setMirrorView(const CVector& cameraPosition, const CMatrix& cameraOrientation, float planeHeight);

extern CWater* gWater;
extern bool gRenderGlobalWater;   // the developer menu's switch; true
