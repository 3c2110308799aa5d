#pragma once
// Render targets and special textures: the render-target configuration the
// game fills before the back end creates the targets, the targets' cache
// names, and the texture-decal lists.

#include <cstdint>

#include "render/texture.h"

inline constexpr int kMaxRenderTextures = 64;
inline constexpr int kMaxRenderCubeMaps = 16;

// The render-target configuration, read by the back end when it creates them.
struct SSpecialTextures {
  int32_t renderTextureCount;                        // 0..64
  int32_t renderTextureSize[kMaxRenderTextures][2];  // width, height
  int32_t renderTextureWord[kMaxRenderTextures];     // 0 from every producer
  int32_t cubeMapCount;                              // 0..16
  int32_t secondTargetCount, thirdTargetCount, fourthTargetCount, fifthTargetCount;
  // Clears the cube-map count and the four further target counts.
  void clearStatus() { cubeMapCount = secondTargetCount = thirdTargetCount = fourthTargetCount = fifthTargetCount = 0; }
};
extern SSpecialTextures gSpecialTextures;

// The targets' handles, named "renderTexture%d" and "renderCubeMap%d", are
// CMini3D::renderTextureList and CMini3D::cubeMapList.

// The texture-decal lists: only the unlinking of one list exists here.
struct STextureDecal {
  STextureDecal* prev;
  STextureDecal* next;
};
class CTextureDecalManager {
public:
  // List (low 16 bits of the handle) - 1: clears both links of every record
  // from its head on; a negative list does nothing.
  void kill(int handle);
  STextureDecal* heads[256] = {};
};
extern CTextureDecalManager ourTextureDecalManager;
