#pragma once
// Render back end: textures, texture stages and the texture maps they use.

#include <cstdint>

struct SAPITextureFormat;  // the render API's texture records
struct SAPITexture;
class CTexture;            // a back-end texture slot

inline constexpr int kMaxTextureSlots = 768;
inline constexpr int kMaxTextureStages = 40;
inline constexpr int kNumTexMaps = 8;
inline constexpr uint8_t kNoTexMap = 255;

// Per stage: the texture wanted, its GX texture map (255: the stage does not
// exist on this back end) and its wrap modes (0 clamp, 1 repeat).
extern CTexture* desiredTexture[kMaxTextureStages];
extern uint8_t textureStageMapID[kMaxTextureStages];
extern uint8_t clampModeS[kMaxTextureStages];
extern uint8_t clampModeT[kMaxTextureStages];
// Per texture map: the texture last loaded into it.
extern CTexture* lastTexture[kNumTexMaps];

// Every stage to no map and clamp 0, then the fixed stage-to-map assignment;
// forgets every map's last texture and every stage's wanted texture.
void resetTextureStageTables();
// Frees every texture slot with what it owns and clears every stage and
// texture-map reference to them.
void freeAllTextureSlots();

int APIDLLallocateTexture(const SAPITextureFormat* format, bool withoutMemory);  // the handle
int APIDLLregisterTexture(int handle, void* memory);                            // 1
int APIDLLunregisterTexture(int handle);                                        // 0
int APIDLLuploadTexture(int handle, const SAPITexture* texture);                // 0
int APIDLLselectTexture(int handle, int stage);  // 1, 0 for a bad stage or handle
int APIDLLfreeTexture(int handle);               // 1, 0 for a handle above 767
int APIDLLdisableTextureStage(int stage);
int APIDLLinvalidateTextureStage(int stage);
int APIDLLsetTextureTransform(const float* matrix2x4, int index);  // 1
int APIDLLsetClut(int entryCount, int ignored, const uint32_t* colours);
int APIDLLsetMemoryTextureInPlace(int ignored, void* image, int width, int height);

// The 3x4 texture matrix of the set-up (identity after setupGX).
extern float texMat3x4[3][4];
