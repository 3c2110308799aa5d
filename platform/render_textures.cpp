/*
 * Keeps the texture slots the render API's handles index, and the per-stage and per-map tables the
 * render-state set-up reads. APIDLLallocateTexture sizes a slot and usually takes heap memory.
 * APIDLLregisterTexture can point it at caller memory instead. upload fills the memory, and load
 * builds the GX objects on first use and binds them to a map. Selecting only records a texture in
 * desiredTexture, while lastTexture caches each map's texture. Every path that changes a texture's
 * memory, GPU objects or palette clears those references first.
 */
#include "platform/render_textures.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "render/mini3d.h"
#include "render/render_records.h"

CTexture textureList[kMaxTextureSlots];
CTexture* desiredTexture[kMaxTextureStages];
uint8_t textureStageMapID[kMaxTextureStages];
uint8_t clampModeS[kMaxTextureStages];
uint8_t clampModeT[kMaxTextureStages];
CTexture* lastTexture[kNumTexMaps];
float texMat2x4[3][2][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}};
float texMat3x4[3][4];
alignas(32) uint16_t temporaryTLUT[16][16];
GXTlutObj tlutObj[16];
int lastTLUT = 0;
CTexture memoryTexture;
int gUsePlanarReflectionUVMapping = 1;

uint8_t materialUseVertexColor = 1;
uint8_t materialUseVertexAlpha = 1;
uint8_t materialUseFoliageLighting = 0;
uint8_t materialScreenSpacePosTexCoords = 0;
float materialEmbossTexelOffset = 0.01f;
int materialUVChannels = 0;

namespace {

GXTexObj memoryTexObj;

// The stages this back end gives a meaning to and the texture map each binds.
struct SStageMap {
  uint8_t stage, map;
};
// Stages not listed keep map 255 and are refused by existingStage; several share a map, such as 8
// and 10 on map 3, or 13, 23, 33 and 39 on map 7.
constexpr SStageMap kStageMaps[] = {
    {0, 0}, {1, 6}, {3, 1}, {6, 2}, {8, 3}, {10, 3}, {12, 4}, {13, 7},
    {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}, {39, 7},
};

// Base-level bytes and palette bytes of a type; false for a type that cannot be allocated.
bool typeSizes(int32_t type, int64_t w, int64_t h, int64_t& base, int32_t& paletteBytes) {
  paletteBytes = 0;
  // For 256 x 256 at kTexGCPaletted32: base 65,536 bytes and 512 palette bytes; 64 x 64 at
  // kTexGCCompressed: 2,048 bytes, half a byte per texel.
  switch (type) {
    case kTexPaletted24:
    case kTexPaletted32:
    case kTexGCPaletted24:
    case kTexGCPaletted32:
      base = w * h;
      paletteBytes = 512;
      return true;
    case kTex8BitOpacity:
    case kTex32Bit:
    case kTexGC32Bit:
      base = 4 * w * h;
      return true;
    case kTexGCCompressed:
      base = w * h / 2;
      return true;
    case kTexGCPaletted4:
      base = w * h / 2;
      paletteBytes = 32;
      return true;
    case kTexWiiCubeMap8888:
      base = 24 * w * h;
      return true;
    case kTexGCGrayscale8:
      base = w * h;
      return true;
    case kTexGCGrayscaleAlpha8:
      base = 2 * w * h;
      return true;
    default:
      return false;
  }
}

// Texel bytes of every level: each level a quarter of the one above.
int64_t payloadBytes(int64_t base, int mipLevels) {
  int64_t total = base;
  // Each level shifts base two more bits: base 65,536 with two levels gives 65,536 + 16,384 +
  // 4,096 = 86,016. The bound keeps the shift below 64, where shifting is undefined.
  for (int k = 1; k <= mipLevels && 2 * k < 63; ++k) total += base >> (2 * k);
  return total;
}

bool isPowerOfTwoUpTo1024(int v) { return v >= 1 && v <= 1024 && (v & (v - 1)) == 0; }

bool validHandle(int handle) { return handle >= 0 && handle < kMaxTextureSlots; }
bool existingStage(int stage) { return stage >= 0 && stage < kMaxTextureStages && textureStageMapID[stage] != kNoTexMap; }

template <typename T>
T* allocGPUObject(const char* failure) {
  // The memory is 64-byte aligned and the object value-initialised; no memory stops the program
  // with `failure`.
  void* p = ourMemAlign2(64, int(sizeof(T)));
  if (!p) GTFO("%s", failure);
  return new (p) T{};
}

}  // namespace

// ---- CTexture -----------------------------------------------------------------------

void CTexture::freeGPUObjects() {
  // memoryTexObj is static storage, so it is never passed to ourFree2; only the pointer is
  // cleared.
  if (gxTex && gxTex != &memoryTexObj) ourFree2(gxTex);
  if (gxTlut) ourFree2(gxTlut);
  gxTex = nullptr;
  gxTlut = nullptr;
}

void CTexture::release() {
  // A texture given to the GPU may still be read by commands in its queue:
  // they run before its memory goes. (With no FIFO attached the GPU holds
  // nothing.)
  if (owned && gxTex && (texels || palette) && GXGetCPUFifo()) GXDrawDone();
  if (owned) {
    if (texels) ourFree2(texels);
    if (palette) ourFree2(palette);
  }
  // Borrowed memory is left alone, but the GPU objects go either way; assigning a fresh CTexture
  // then sets dataSize to 0, which frees the slot.
  freeGPUObjects();
  *this = CTexture();
}

void CTexture::allocate(const SAPITextureFormat& format, bool withoutMemory) {
  if (!isPowerOfTwoUpTo1024(format.width) || !isPowerOfTwoUpTo1024(format.height))
    GTFO("CTexture::allocate - invalid texture size %dx%d!", format.width, format.height);
  // Earlier memory and GPU objects go first, and every stage and map holding this slot forgets it,
  // since its layout is about to change.
  release();
  forgetTexture(this);
  width = uint16_t(format.width);
  height = uint16_t(format.height);
  type = format.type;
  mipLevels = type == kTexWiiCubeMap8888 || format.mipCount < 0 ? 0 : uint16_t(format.mipCount);
  owned = 1;
  int64_t base = 0;
  int32_t paletteBytes = 0;
  if (!typeSizes(type, width, height, base, paletteBytes))
    GTFO("APIDLLallocateTexture : Unsupported texture format %d!", int(type));
  // Rounded up to 32 bytes: a 4 x 4 kTexGCCompressed texture with one mip level has 8 + 2 = 10
  // payload bytes and a dataSize of 32.
  dataSize = int32_t((payloadBytes(base, mipLevels) + 31) & ~int64_t(31));
  paletteSize = paletteBytes;
  // Without memory the sizes are still set, so the slot counts as taken and APIDLLregisterTexture
  // can give it caller memory.
  if (withoutMemory) return;
  if (dataSize == 0) GTFO("WHY am I allocating a zero-size texture?");
  texels = static_cast<uint8_t*>(ourMemAlign2(64, dataSize));
  if (!texels) GTFO("Out of texture heap space");
  if (paletteSize > 0) {
    palette = static_cast<uint8_t*>(ourMemAlign2(64, paletteSize));
    if (!palette) GTFO("Out of texture heap space");
  }
}

void CTexture::upload(const void* texelData, const void*, const void* paletteData, int64_t texelBytes) {
  if (!texelData) GTFO("CTexture::upload - no texture data!");
  if (!texels) GTFO("CTexture::upload - no texture memory allocated!");
  int64_t base = 0;
  int32_t paletteBytes = 0;
  switch (type) {
    case kTex32Bit:
    case kTexGCCompressed:
    case kTexGC32Bit:
    case kTexGCGrayscale8:
    case kTexGCGrayscaleAlpha8:
    case kTexGCPaletted24:
    case kTexGCPaletted32:
    case kTexGCPaletted4: {
      // Copy what both the source and this layout hold of every level, and
      // zero the rest of the texture's memory.
      typeSizes(type, width, height, base, paletteBytes);
      int64_t payload = payloadBytes(base, mipLevels);
      // A negative texelBytes copies nothing; payload 86,016 with texelBytes 86,000 copies 86,000
      // bytes and zeroes the rest up to dataSize.
      if (payload > texelBytes) payload = texelBytes > 0 ? texelBytes : 0;
      if (payload > dataSize) payload = dataSize;
      // Registered memory may already be the source; the copy onto itself is skipped, but the tail
      // is still zeroed.
      if (texelData != texels) std::memcpy(texels, texelData, size_t(payload));
      std::memset(texels + payload, 0, size_t(dataSize - payload));
      if (type == kTexGCPaletted24 || type == kTexGCPaletted32 || type == kTexGCPaletted4) {
        if (paletteData && palette && paletteData != palette) std::memcpy(palette, paletteData, size_t(paletteSize));
      }
      break;
    }
    case kTexWiiCubeMap8888:
      return;
    default:
      GTFO("Invalid texture type.");
  }
  // The stages and maps forget this texture, so the set-up loads it again rather than trusting a
  // map's last texture.
  forgetTexture(this);
}

void CTexture::load(uint32_t map, uint32_t paletteId, GXTexWrapMode wrapS, GXTexWrapMode wrapT) {
  // GPU objects are built once, only when texels exist; later calls reuse them and only reapply
  // the palette id, wrap modes and map.
  if (!gxTex && texels) {
    gxTex = allocGPUObject<GXTexObj>("Could not allocate gxTex!");
    const bool mipmap = mipLevels > 0;
    GXTexFilter minFilter = GX_LIN_MIP_LIN;
    // A texture with its own palette becomes a colour-index texture: 16 RGB5A3 entries for
    // kTexGCPaletted4, else 256 entries, RGB5A3 for kTexGCPaletted32 and RGB565 otherwise.
    if (palette) {
      gxTlut = allocGPUObject<GXTlutObj>("Could not Allocate gxTlut!");
      GXTexFmt fmt = GX_TF_CI8;
      if (type == kTexGCPaletted4) {
        GXInitTlutObj(gxTlut, palette, GX_TL_RGB5A3, 16);
        fmt = GX_TF_CI4;
      } else {
        GXInitTlutObj(gxTlut, palette, type == kTexGCPaletted32 ? GX_TL_RGB5A3 : GX_TL_RGB565, 256);
      }
      GXInitTexObjCI(gxTex, texels, width, height, fmt, wrapS, wrapT, mipmap, paletteId);
      minFilter = GX_LIN_MIP_NEAR;
    } else if (type == kTexGCPaletted4) {
      GXInitTexObjCI(gxTex, texels, width, height, GX_TF_CI4, wrapS, wrapT, mipmap, uint32_t(lastTLUT));
    } else {
      GXTexFmt fmt = GX_TF_RGBA8;
      if (type == kTexGCCompressed) fmt = GX_TF_CMPR;
      else if (type == kTex565) fmt = GX_TF_RGB565;
      else if (type == kTexGCGrayscale8) fmt = GX_TF_I8;
      else if (type == kTexGCGrayscaleAlpha8) fmt = GX_TF_IA8;
      GXInitTexObj(gxTex, texels, width, height, fmt, wrapS, wrapT, mipmap);
    }
    // Levels range from 0 to mipLevels; paletted textures use nearest filtering between levels,
    // and linearBetween also picks the last two arguments.
    if (mipmap) {
      const bool linearBetween = minFilter == GX_LIN_MIP_LIN;
      GXInitTexObjLOD(gxTex, minFilter, GX_LINEAR, 0.0f, float(mipLevels), 0.0f, false, linearBetween,
                      linearBetween ? 4 : 1);
    }
  }
  // The palette id and wrap modes are set on every call, since a texture may be loaded with
  // different ones for different stages.
  if (gxTlut) {
    if (gxTex) GXInitTexObjTlut(gxTex, paletteId);
    GXLoadTlut(gxTlut, paletteId);
  }
  if (gxTex) {
    GXInitTexObjWrapMode(gxTex, wrapS, wrapT);
    GXLoadTexObj(gxTex, map);
  }
}

// ---- Tables ---------------------------------------------------------------------------

void resetTextureStageTables() {
  for (int i = 0; i < kMaxTextureStages; ++i) {
    textureStageMapID[i] = kNoTexMap;
    clampModeS[i] = clampModeT[i] = 0;
    desiredTexture[i] = nullptr;
  }
  for (const SStageMap& m : kStageMaps) textureStageMapID[m.stage] = m.map;
  for (CTexture*& t : lastTexture) t = nullptr;
}

void forgetTexture(const CTexture* texture) {
  for (CTexture*& t : desiredTexture)
    if (t == texture) t = nullptr;
  for (CTexture*& t : lastTexture)
    if (t == texture) t = nullptr;
}

void freeAllTextureSlots() {
  for (CTexture& t : textureList) t.release();
  for (CTexture*& t : desiredTexture) t = nullptr;
  for (CTexture*& t : lastTexture) t = nullptr;
}

// ---- Operations --------------------------------------------------------------------------

int APIDLLallocateTexture(const SAPITextureFormat* format, bool withoutMemory) {
  // Starts at 1 so handle 0 is never returned; the first slot with dataSize 0 wins, and no free
  // slot stops the program.
  for (int i = 1; i < kMaxTextureSlots; ++i) {
    if (textureList[i].dataSize == 0) {
      textureList[i].allocate(*format, withoutMemory);
      return i;
    }
  }
  GTFO("You need to increase the size of texture cache.");
}

int APIDLLregisterTexture(int handle, void* memory) {
  if (!validHandle(handle)) return 1;
  CTexture& t = textureList[handle];
  uint8_t* m = static_cast<uint8_t*>(memory);
  // Caller memory holds the palette first, then the texels, at the palette sizes typeSizes gives:
  // 512 bytes, or 32 for kTexGCPaletted4.
  if (t.type == kTexGCPaletted24 || t.type == kTexGCPaletted32) {
    t.palette = m;
    t.texels = m + 512;
  } else if (t.type == kTexGCPaletted4) {
    t.palette = m;
    t.texels = m + 32;
  } else {
    t.texels = m;
  }
  t.owned = 0;
  // Host memory needs no data-cache flush.
  forgetTexture(&t);
  return 1;
}

int APIDLLunregisterTexture(int handle) {
  if (!validHandle(handle)) return 0;
  CTexture& t = textureList[handle];
  // The slot keeps its sizes and stays taken; dropping the GPU objects makes the next load build
  // them over new memory.
  t.texels = nullptr;
  t.palette = nullptr;
  t.freeGPUObjects();
  forgetTexture(&t);
  return 0;
}

int APIDLLuploadTexture(int handle, const SAPITexture* texture) {
  if (!validHandle(handle) || !texture) return 0;
  textureList[handle].upload(texture->texels, nullptr, texture->palette, texture->getTexelSizeInBytes());
  return 0;
}

int APIDLLfreeTexture(int handle) {
  if (!validHandle(handle)) return 0;
  textureList[handle].release();
  forgetTexture(&textureList[handle]);
  return 1;
}

int APIDLLselectTexture(int handle, int stage) {
  if (!existingStage(stage) || !validHandle(handle)) return 0;
  desiredTexture[stage] = &textureList[handle];
  return 1;
}

int APIDLLselectTexture(GXTexObj* texObj, int stage) {
  if (stage < 0 || stage >= kMaxTextureStages || !desiredTexture[stage]) return 0;
  CTexture* t = desiredTexture[stage];
  // The wanted texture's own GPU objects are freed before texObj replaces them; load then skips
  // building and binds texObj.
  t->freeGPUObjects();
  t->gxTex = texObj;
  return 1;
}

int APIDLLdisableTextureStage(int stage) {
  if (!existingStage(stage)) return 1;
  desiredTexture[stage] = nullptr;
  // The map's last texture is kept, so selecting the same texture again does not reload it.
  if (stage == 33) gUsePlanarReflectionUVMapping = 1;
  return 1;
}

int APIDLLinvalidateTextureStage(int stage) {
  if (!existingStage(stage)) return 1;
  // Clearing each map that holds this stage's texture makes its next selection reload.
  for (CTexture*& t : lastTexture)
    if (t == desiredTexture[stage]) t = nullptr;
  desiredTexture[stage] = nullptr;
  return 1;
}

int APIDLLsetTextureTransform(const float* matrix, int index) {
  static const float kIdentity[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  // A null matrix resets: an index below 0 resets all three, 0 to 2 one, anything else none.
  if (!matrix) {
    if (index < 0) {
      for (auto& m : texMat2x4) std::memcpy(m, kIdentity, sizeof(kIdentity));
    } else if (index < 3) {
      std::memcpy(texMat2x4[index], kIdentity, sizeof(kIdentity));
    }
    return 1;
  }
  if (index >= 0 && index < 3) std::memcpy(texMat2x4[index], matrix, sizeof(texMat2x4[index]));
  return 1;
}

int APIDLLsetClut(int entryCount, int, const uint32_t* colours) {
  if (!colours) GTFO("Palette not supplied for setClut()");
  // Wait for the GPU to finish with the palette slot before rewriting it.
  for (uint16_t token : {uint16_t(0xFEED), uint16_t(0xBEEF)}) {
    GXSetDrawSync(token);
    GXFlush();
    for (int poll = 0; poll < 10000 && GXReadDrawSync() != token; ++poll) {
    }
  }
  uint8_t* slot = reinterpret_cast<uint8_t*>(temporaryTLUT[lastTLUT]);
  // All 16 entries are written whatever entryCount says. For 0xFF80FF00: red 0x80 >> 3 = 16, green
  // 0xFF >> 3 = 31, blue 0, giving 0x8000 | 16 << 10 | 31 << 5 = 0xC3E0.
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = colours[i];
    uint16_t entry = 0;
    if (c >> 24)
      entry = uint16_t(0x8000 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
    slot[2 * i] = uint8_t(entry >> 8);  // the GPU reads palettes big-endian
    slot[2 * i + 1] = uint8_t(entry);
  }
  GXInitTlutObj(&tlutObj[lastTLUT], temporaryTLUT[lastTLUT], GX_TL_RGB5A3, uint16_t(entryCount));
  GXLoadTlut(&tlutObj[lastTLUT], uint32_t(lastTLUT));
  // Every map forgets its texture, since a loaded texture may read the palette just rewritten.
  for (CTexture*& t : lastTexture) t = nullptr;
  return 1;
}

int APIDLLsetMemoryTextureInPlace(int, void* image, int width, int height) {
  memoryTexture = CTexture();
  memoryTexObj = GXTexObj{};
  memoryTexture.gxTex = &memoryTexObj;
  memoryTexture.owned = 1;
  GXInitTexObjCI(&memoryTexObj, image, uint16_t(width), uint16_t(height), GX_TF_CI4, GX_CLAMP, GX_CLAMP, false,
                 uint32_t(lastTLUT));
  GXInitTexObjLOD(&memoryTexObj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, false, false, 1);
  CMini3D::removeTextureFromCache(nullptr);
  desiredTexture[0] = &memoryTexture;
  // Map 0, the map of stage 0, forgets its texture, so the set-up loads memoryTexture into it.
  lastTexture[0] = nullptr;
  return 1;
}

int APIDLLselectMaterial(const SMaterialFlags* m) {
  if (m) {
    materialUseVertexColor = (m->flags1 >> 20) & 1;
    materialUseVertexAlpha = (m->flags1 >> 19) & 1;
    materialUseFoliageLighting = (m->flags1 >> 16) & 1;
    materialScreenSpacePosTexCoords = (m->flags2 >> 3) & 1;
    materialEmbossTexelOffset = m->embossTexelOffset;
    materialUVChannels = m->uvChannels;
  } else {
    materialUseVertexColor = 1;
    materialUseVertexAlpha = 1;
    materialUseFoliageLighting = 0;
    materialScreenSpacePosTexCoords = 0;
    materialEmbossTexelOffset = 0.01f;
    materialUVChannels = 0;
  }
  return 1;
}
