#include "platform/render_textures.h"

CTexture* desiredTexture[kMaxTextureStages];
uint8_t textureStageMapID[kMaxTextureStages];
uint8_t clampModeS[kMaxTextureStages];
uint8_t clampModeT[kMaxTextureStages];
CTexture* lastTexture[kNumTexMaps];
float texMat3x4[3][4];

namespace {

// The stages this back end gives a meaning to and the texture map each binds.
struct SStageMap {
  uint8_t stage, map;
};
constexpr SStageMap kStageMaps[] = {
    {0, 0}, {1, 6}, {3, 1}, {6, 2}, {8, 3}, {10, 3}, {12, 4}, {13, 7},
    {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}, {39, 7},
};

}  // namespace

void resetTextureStageTables() {
  for (int i = 0; i < kMaxTextureStages; ++i) {
    textureStageMapID[i] = kNoTexMap;
    clampModeS[i] = clampModeT[i] = 0;
    desiredTexture[i] = nullptr;
  }
  for (const SStageMap& m : kStageMaps) textureStageMapID[m.stage] = m.map;
  for (CTexture*& t : lastTexture) t = nullptr;
}

// not yet built: render back end textures (the slots and their GPU objects).
void freeAllTextureSlots() {
  for (CTexture*& t : desiredTexture) t = nullptr;
  for (CTexture*& t : lastTexture) t = nullptr;
}
int APIDLLallocateTexture(const SAPITextureFormat*, bool) { return 0; }
int APIDLLregisterTexture(int, void*) { return 1; }
int APIDLLunregisterTexture(int) { return 0; }
int APIDLLuploadTexture(int, const SAPITexture*) { return 0; }
int APIDLLselectTexture(int, int) { return 0; }
int APIDLLfreeTexture(int handle) { return handle < kMaxTextureSlots ? 1 : 0; }
int APIDLLdisableTextureStage(int) { return 1; }
int APIDLLinvalidateTextureStage(int) { return 1; }
int APIDLLsetTextureTransform(const float*, int) { return 1; }
int APIDLLsetClut(int, int, const uint32_t*) { return 1; }
int APIDLLsetMemoryTextureInPlace(int, void*, int, int) { return 1; }
