#pragma once
// Render back end: textures. CTexture owns a texture's texel memory (already
// in the GPU's tiled layout), its palette and its GPU objects; the 768 slots
// of textureList are the handles the render API holds (slot 0 is never handed
// out). Stages (0-39) each want a texture (desiredTexture), which the
// render-state set-up loads into the stage's GX texture map when it differs
// from what the map last held (lastTexture). Every change of a texture's
// memory forgets it on every stage and map, so stale GPU state is never used.

#include <cstdint>

#include "host/gx/gx.h"

struct SAPITextureFormat;  // the render API's texture records
struct SAPITexture;

// Texture type codes (ETextureType) this back end handles.
enum : int32_t {
  kTexPaletted24 = 1, kTex8BitOpacity = 2, kTex32Bit = 3, kTex565 = 4, kTexPaletted32 = 8,
  kTexGCCompressed = 11, kTexGC32Bit = 17, kTexGCPaletted24 = 18, kTexGCPaletted32 = 19, kTexGCPaletted4 = 42,
  kTexWiiCubeMap8888 = 53, kTexGCGrayscale8 = 56, kTexGCGrayscaleAlpha8 = 59,
};

class CTexture {
public:
  uint8_t* texels = nullptr;      // all mip levels, 64-byte aligned
  uint8_t* palette = nullptr;     // 64-byte aligned, or null
  GXTexObj* gxTex = nullptr;      // made on first load
  GXTlutObj* gxTlut = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t type = 0;               // ETextureType
  uint8_t owned = 0;              // texels and palette are freed with the texture
  uint16_t mipLevels = 0;         // levels below the base
  int32_t dataSize = 0;           // bytes of texel data; 0 marks a free slot
  int32_t paletteSize = 0;

  // Sizes and (unless withoutMemory) takes memory for `format`. Stops the
  // program for a size that is not a power of two up to 1,024, a type this
  // back end does not handle, or no memory.
  void allocate(const SAPITextureFormat& format, bool withoutMemory);
  // Copies the texel payload (and palette) into the texture's memory and zeroes
  // the rest of it (the memory is rounded up past the payload). `texelBytes`
  // is how much the caller's texels hold: the payload is cut to it, since the
  // render API sizes thin mip levels by their area (a level of 8 x 1 texels'
  // 4 x 0 child keeps 2 texels) where this layout keeps a quarter of the
  // level's bytes. Type 53 copies nothing; types the upload refuses stop the
  // program.
  void upload(const void* texelData, const void* ignored, const void* paletteData, int64_t texelBytes);
  // Makes the GPU objects on first use, then loads the palette into GPU
  // palette `paletteId` and the texture into GX map `map` with the wrap modes.
  void load(uint32_t map, uint32_t paletteId, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
  // Frees owned memory and the GPU objects and zeroes every field.
  void release();
  // Frees the GPU objects only.
  void freeGPUObjects();
};

inline constexpr int kMaxTextureSlots = 768;
inline constexpr int kMaxTextureStages = 40;
inline constexpr int kNumTexMaps = 8;
inline constexpr uint8_t kNoTexMap = 255;

extern CTexture textureList[kMaxTextureSlots];

// Per stage: the texture wanted, its GX texture map (255: the stage does not
// exist on this back end) and its wrap modes (0 clamp, 1 repeat).
extern CTexture* desiredTexture[kMaxTextureStages];
extern uint8_t textureStageMapID[kMaxTextureStages];
extern uint8_t clampModeS[kMaxTextureStages];
extern uint8_t clampModeT[kMaxTextureStages];
// Per texture map: the texture last loaded into it.
extern CTexture* lastTexture[kNumTexMaps];

// Three 2x4 texture matrices (rows (1 0 0 0), (0 1 0 0) when reset).
extern float texMat2x4[3][2][4];
// The 3x4 texture matrix of the set-up (identity after setupGX).
extern float texMat3x4[3][4];

// The 16-entry palettes of setClut; one slot (lastTLUT, always 0) serves all.
extern uint16_t temporaryTLUT[16][16];
extern GXTlutObj tlutObj[16];
extern int lastTLUT;
extern CTexture memoryTexture;
extern int gUsePlanarReflectionUVMapping;  // 1 until stage 33 is used; read by the set-up

// Material state read by the render-state set-up.
extern uint8_t materialUseVertexColor;
extern uint8_t materialUseVertexAlpha;
extern uint8_t materialUseFoliageLighting;
extern uint8_t materialScreenSpacePosTexCoords;
extern float materialEmbossTexelOffset;
extern int materialUVChannels;

// Every stage to no map and clamp 0, then the fixed stage-to-map assignment;
// forgets every map's last texture and every stage's wanted texture.
void resetTextureStageTables();
// Frees every texture slot with what it owns and clears every stage and
// texture-map reference to them.
void freeAllTextureSlots();
// Removes `texture` from every stage's wanted texture and every map's last one.
void forgetTexture(const CTexture* texture);

int APIDLLallocateTexture(const SAPITextureFormat* format, bool withoutMemory);  // the handle
int APIDLLregisterTexture(int handle, void* memory);                            // 1
int APIDLLunregisterTexture(int handle);                                        // 0
int APIDLLuploadTexture(int handle, const SAPITexture* texture);                // 0
int APIDLLselectTexture(int handle, int stage);  // 1, 0 for a bad stage or handle
// The video player's form: the texture wanted on `stage` uses `texObj` as its GPU object.
int APIDLLselectTexture(GXTexObj* texObj, int stage);
int APIDLLfreeTexture(int handle);               // 1, 0 for a handle above 767
int APIDLLdisableTextureStage(int stage);
int APIDLLinvalidateTextureStage(int stage);
int APIDLLsetTextureTransform(const float* matrix2x4, int index);  // 1
// Loads 16 colours (0xAARRGGBB) as an RGB5A3 palette into GPU palette 0:
// alpha 0 becomes 0, anything else 0x8000 | RGB555 (opaque).
int APIDLLsetClut(int entryCount, int ignored, const uint32_t* colours);
// A 4-bit image in caller memory with the setClut palette becomes stage 0's texture.
int APIDLLsetMemoryTextureInPlace(int ignored, void* image, int width, int height);
// A material record's flags, or the defaults for null.
struct SMaterialFlags {
  uint32_t flags1;           // bit 20 vertex colour, 19 vertex alpha, 16 foliage lighting
  uint32_t flags2;           // bit 3 screen-space position texture coordinates
  float embossTexelOffset;
  int uvChannels;
};
int APIDLLselectMaterial(const SMaterialFlags* material);
