// The texture cache, ".tex" files and the render API's texture-stage state.

#include "core/asset_build_deps.h"
#include "render/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "render/optimised_texture.h"
#include "platform/render_textures.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "render/back_end_table.h"

// Slot 0 is never handed out, so a handle slot of 0 means not cached. slotCountUsed is one past
// the highest slot ever taken, and slots below it may be holes with an empty name.
STextureEntry* slotList = nullptr;
int slotCountTotal = 0, slotCountUsed = 0;
// The slot bound to each texture stage, 0 when unknown. texture() skips the back end when a stage
// already holds the slot, so any change to back-end binding must clear these entries.
int currentSlot[40] = {};
// When set, static loads of large textures drop their top level; see loadOptimized.
bool gForceSkipFirstMIP = false;
CMaterial* gLastMaterial = nullptr;

// Built-in handles, cached like any other; blackTexture's slot also makes texture() disable stages
// 6 and 10.
textureStruct whiteTexture{0, 0, "white.tga"};
textureStruct blackTexture{0, 0, "_swatch_gray_000.tga"};
textureStruct whiteCubeTexture{0, 0, "whitecube.tga"};
textureStruct blackCubeTexture{0, 0, "blackcube.tga"};
textureStruct flatBumpTexture{0, 0, "_flat_bump.tga"};
textureStruct randomTexture{0, 0, "random.tga"};

namespace {

// The back end's function table; every call below tests its pointer first.
SAPIDLLTable& T = gAPIDLLTable;
// Nonzero APImode means a hardware back end; without one, uploads and selects do nothing.
bool hw() { return APImode != 0; }

// A screen thread (the loading screen) caches, draws and removes its own
// textures under the render API's lock while the main thread loads a level
// beside it, and here the two run truly side by side. Every change of the
// slot table and of the back end's textures therefore holds the same lock:
// two threads handed one slot, or one clearing an entry the other is filling,
// would give the back end a texture with no type. Outside thread-safe mode it
// costs nothing; the lock is recursive, so a caller may already hold it.
struct SCacheLock {
  // Records whether lockMutex took the lock, so the destructor unlocks only then.
  bool locked = CMini3D::lockMutex();
  SCacheLock() = default;
  SCacheLock(const SCacheLock&) = delete;
  SCacheLock& operator=(const SCacheLock&) = delete;
  ~SCacheLock() {
    if (locked) CMini3D::unlockMutex();
  }
};

// Types whose palette and texels share the single block loadOptimized makes, palette first, texels
// 1,024 bytes in.
bool isPaletteBlockType(int type) { return type == 1 || type == 2 || type == 8; }
bool isTargetType(int type) { return type == 20 || type == 21; }

// Bits per texel and palette bytes of a type (0, 0 for types without a size).
void texelBits(int type, int& bits, int& palette) {
  // Types not listed get 0 bits and 0 palette bytes, so formatBytes sizes them at 0.
  bits = 0;
  palette = 0;
  switch (type) {
    case 1: case 8: case 13: case 14: case 25: case 33: case 34: bits = 8; palette = 1024; break;
    case 2: bits = 16; palette = 1024; break;
    case 18: case 19: bits = 8; palette = 512; break;
    case 35: bits = 4; palette = 64; break;
    case 42: bits = 4; palette = 32; break;
    case 3: case 7: case 15: case 17: case 24: case 29: case 53: bits = 32; break;
    case 4: case 5: case 30: case 31: case 47: case 59: bits = 16; break;
    case 12: case 23: case 32: case 50: case 55: case 56: bits = 8; break;
    case 11: case 43: bits = 4; break;
    default: break;
  }
}

int32_t readLE32(const uint8_t* b) {
  // Assembled byte by byte, so host order and alignment do not matter.
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// A special name: "renderTexture<n>", "renderCubeMap<n>" with n in range, or
// "directHandle<n>". Returns the type (20, 21, 3) and n, or 0.
int checkSpecialType(const char* name, int& number) {
  struct SPrefix {
    const char* text;
    int type;
  } prefixes[] = {{"renderTexture", 20}, {"renderCubeMap", 21}, {"directHandle", 3}};
  for (const SPrefix& p : prefixes) {
    const size_t n = std::strlen(p.text);
    // Prefixes match case-insensitively. The number is whatever strtol reads after the prefix: 0
    // when no digits follow.
    if (__qel_strnicmp(name, p.text, int(n)) != 0) continue;
    const long v = std::strtol(name + n, nullptr, 10);
    // Clamped, because long may be wider than int.
    number = v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : int(v);
    // Render textures and cube maps must name an existing target. directHandle numbers are checked
    // only when selected, against the back end's live textures.
    if (p.type == 20 && (number < 0 || number >= gSpecialTextures.renderTextureCount)) return 0;
    if (p.type == 21 && (number < 0 || number >= gSpecialTextures.cubeMapCount)) return 0;
    return p.type;
  }
  return 0;
}

// Takes a slot: a never-used one while any remain, then the first hole.
int findFreeSlot() {
  int slot = 0;
  // Both paths skip slot 0: slotCountUsed starts at 1, and the hole search starts at 1.
  if (slotCountUsed < slotCountTotal) {
    slot = slotCountUsed++;
  } else {
    for (int i = 1; i < slotCountTotal && !slot; ++i)
      if (!slotList[i].name[0]) slot = i;
    // Full when no never-used slot and no hole remains.
    if (!slot) GTFO("All texture cache slots used.  (Size is %d)!", slotCountTotal);
  }
  // The slot is released before reuse, so it starts from a default entry.
  slotList[slot].release();
  return slot;
}

// A texture name from data stays inside "art": no drive, no rooted path and
// no parent component.
bool staysInsideArt(const char* name) {
  // Rejects a leading separator, any colon, or a component exactly "..": "a/../b" fails while
  // "a/..b" passes.
  if (isPathSeparator(name[0]) || std::strchr(name, ':')) return false;
  const char* p = name;
  while (*p) {
    const char* end = p;
    while (*end && !isPathSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

bool makePlaceholder(textureStruct* t, String& error) {
  // 64 x 64 texels at 4 bytes each. The pointer becomes the entry's texels through memoryTexture,
  // which frees it after upload.
  auto* texels = static_cast<uint32_t*>(ourMalloc2(64 * 64 * 4));
  if (!texels) {
    error = "Out of memory";
    return false;
  }
  // Type 17 is read in the GPU's tiled layout: 4 x 4 tiles of 16 (alpha,
  // red) byte pairs, then 16 (green, blue) pairs. A row-by-row buffer would
  // show stripes, not the checkerboard.
  auto* bytes = reinterpret_cast<uint8_t*>(texels);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // The colour flips every 4 texels in x and in y, since (x ^ y) & 4 changes there.
      const uint32_t argb = ((x ^ y) & 4) == 0 ? 0xff00ff00u : 0xffff00ffu;
      // Each 4 x 4 tile takes 64 bytes, 16 tiles to a row. Texel (5, 9) lies in tile (9/4)*16 +
      // 5/4 = 33, at index (9%4)*4 + 5%4 = 5.
      uint8_t* tile = bytes + ((y / 4) * 16 + x / 4) * 64;
      const int i = (y % 4) * 4 + x % 4;
      tile[2 * i] = uint8_t(argb >> 24);
      tile[2 * i + 1] = uint8_t(argb >> 16);
      tile[32 + 2 * i] = uint8_t(argb >> 8);
      tile[32 + 2 * i + 1] = uint8_t(argb);
    }
  SAPITexture tex;
  tex.type = 17;
  tex.width = tex.height = 64;
  tex.transparency = tex.mipCount = 0;
  tex.parameter = 0.0f;
  tex.parameter2 = 0;
  tex.texels = texels;
  // Stored under the failed handle's name, so later lookups of that name find the placeholder.
  CMini3D::memoryTexture(t, tex);
  return true;
}

}  // namespace

// ---- textureStruct -------------------------------------------------------------------------
void textureStruct::setName(const char* n) {
  // A name too long is fatal here, while cacheTexture reports it as an error.
  if (std::strlen(n) >= size_t(kTextureNameSize)) GTFO("Texture name '%s' is too long", n);
  std::strcpy(name, n);
  slot = 0;
}

// ---- life cycle ----------------------------------------------------------------------------
void initTexture(int slotCount) {
  // Entries are built in place in raw heap memory; slot 0 is reserved, so slotCountUsed starts at
  // 1.
  slotList = static_cast<STextureEntry*>(ourMalloc2(slotCount * int(sizeof(STextureEntry))));
  if (!slotList) GTFO("Out of memory");
  for (int i = 0; i < slotCount; ++i) new (&slotList[i]) STextureEntry();
  slotCountTotal = slotCount;
  slotCountUsed = 1;
}

void killTexture() {
  // Does nothing before initTexture or after an earlier kill.
  if (!slotList) return;
  freeAllTextures();
  ourFree(slotList);
  slotList = nullptr;
  slotCountTotal = slotCountUsed = 0;
}

void doneCachingTextures(int) {}
void CMini3D::initTextureHeap() {}

void forgetAllStageBindings() { std::memset(currentSlot, 0, sizeof currentSlot); }

void freeAllTextures() {
  SCacheLock lock;
  // Every slot counts as never-used again after the release below.
  slotCountUsed = 1;
  for (int i = 0; i < slotCountTotal; ++i) {
    STextureEntry& e = slotList[i];
    // Pending loads are cancelled first. An entry whose cancel fails keeps its handle and is
    // waited for below.
    if (e.asyncHandle > 0 && gAsyncLoadManager && gAsyncLoadManager->cancelPending(e.asyncHandle)) e.asyncHandle = 0;
  }
  for (int i = 0; i < slotCountTotal; ++i) {
    slotList[i].waitForLoad();
    slotList[i].release();
  }
  if (T.pAPIDLLresetTextureCache) T.pAPIDLLresetTextureCache();
  forgetAllStageBindings();
  // Marks the texture transform as set, so the next setTextureTransform(nullptr, -1) sends a reset
  // to the back end.
  CMini3D::textureTransformActive = 1;
  gLastMaterial = nullptr;
}

// ---- STextureEntry -------------------------------------------------------------------------
void STextureEntry::waitForLoad() {
  bool raised = false;
  while (asyncHandle > 0 && gAsyncLoadManager) {
    // The priority is raised once, then the manager is pumped until this entry's handle drops to
    // 0.
    if (!raised) gAsyncLoadManager->increasePriority(asyncHandle, 0x7FFFFFFE, true);
    raised = true;
    gAsyncLoadManager->process();
  }
}

void STextureEntry::freeHardware() {
  // For render targets, hwHandle holds the target's number from the special name, so it is never
  // freed here.
  if (isTargetType(type)) return;
  if (hwHandle && T.pAPIDLLfreeTexture) T.pAPIDLLfreeTexture(hwHandle);
  if (hwHandleReduced && T.pAPIDLLfreeTexture) T.pAPIDLLfreeTexture(hwHandleReduced);
  hwHandle = hwHandleReduced = 0;
}

void STextureEntry::freeSoftware() {
  auto* t = static_cast<uint8_t*>(texels);
  auto* p = static_cast<uint8_t*>(palette);
  // A palette type whose texels start 1,024 bytes into the palette is loadOptimized's single
  // block, freed once through its start.
  if (isPaletteBlockType(type) && p && t == p + 1024) {
    ourFree(p);
  } else {
    ourFree(texels);
    ourFree(opacityTexels);
    ourFree(palette);
  }
  texels = opacityTexels = palette = nullptr;
}

void STextureEntry::release() {
  // A managed entry with a block is unregistered from the back end before its handles are freed.
  if (cacheControl == eTextureManaged && managedBlock) {
    if (T.pAPIDLLunregisterTexture) T.pAPIDLLunregisterTexture(hwHandle);
    forgetAllStageBindings();
    streamedData = nullptr;
    managedBlock = 0;
  }
  forgetAllStageBindings();
  freeHardware();
  freeSoftware();
  *this = STextureEntry();
}

void STextureEntry::allocateHardware() {
  if (isTargetType(type)) return;
  forgetAllStageBindings();
  freeHardware();
  if (!hw() || !T.pAPIDLLallocateTexture) return;
  switch (cacheControl) {
    case eTextureStatic: hwHandle = T.pAPIDLLallocateTexture(this, false); break;
    case eTextureStreamed: hwHandle = T.pAPIDLLallocateTexture(this, true); break;
    case eTextureManaged:
      // A managed texture with mips gets a full-size streamed handle and a static handle at half
      // size, one level fewer: 256 x 256 with 8 mips gives 128 x 128 with 7. selectHardware draws
      // the reduced one until data is registered.
      if (mipCount > 0 && width >= 2 && height >= 2) {
        hwHandle = T.pAPIDLLallocateTexture(this, true);
        SAPITextureFormat reduced = *this;
        reduced.width >>= 1;
        reduced.height >>= 1;
        reduced.mipCount -= 1;
        hwHandleReduced = T.pAPIDLLallocateTexture(&reduced, false);
      } else {
        hwHandle = 0;
        hwHandleReduced = T.pAPIDLLallocateTexture(this, false);
      }
      break;
    default: GTFO("Unhandle cacheControl");
  }
  // Fatal when neither handle could be allocated.
  if (!hwHandle && !hwHandleReduced) GTFO("Can't allocate a texture on the video card.  Please lower your graphics settings.");
}

void STextureEntry::upload() {
  forgetAllStageBindings();
  // Uploads only from CPU texels; with no back end the texels stay in memory.
  if (!hw() || !texels) return;
  if (!hwHandle) allocateHardware();
  if (T.pAPIDLLuploadTexture) T.pAPIDLLuploadTexture(hwHandle, this);
  // After upload the CPU copy is dropped, except for streamed entries and type 24, whose texels
  // getRawTextureMemory hands out.
  if (hw() && cacheControl != eTextureStreamed && type != 24) freeSoftware();
}

void STextureEntry::selectHardware(int stage) {
  // Counted even without a hardware back end.
  CMini3D::stats.textureSelects += 1;
  CMini3D::stats.texelsSelected += uint32_t(width) * uint32_t(height);
  if (!hw()) return;
  // After a render target or cube map is bound, all stage bindings are forgotten, so the next
  // texture() call on any stage selects again.
  if (type == 20) {
    CMini3D::selectRenderTexture(hwHandle, ETextureStage(stage));
    forgetAllStageBindings();
  } else if (type == 21) {
    if (T.pAPIDLLselectCubeTexture) T.pAPIDLLselectCubeTexture();
    forgetAllStageBindings();
  } else if (cacheControl == eTextureManaged) {
    // A managed texture draws its full level while streamed data is registered, and the reduced
    // copy otherwise.
    if (T.pAPIDLLselectTexture) T.pAPIDLLselectTexture(streamedData ? hwHandle : hwHandleReduced, stage);
  } else if (type == 3 && width == 0 && height == 0 && __qel_strnicmp(name, "directHandle", 12) == 0) {
    // A number from data names the back-end texture: only a live one is used.
    if (hwHandle >= 1 && hwHandle < kMaxTextureSlots && textureList[hwHandle].dataSize != 0) {
      if (T.pAPIDLLselectTexture) T.pAPIDLLselectTexture(hwHandle, stage);
    } else {
      REDTEXT(DEBUG_CHANNEL_TEXTURE, "TEXTURE: '%s' names no back-end texture\n", name);
    }
  } else {
    // Ordinary textures wait for any async load and upload lazily on first selection.
    waitForLoad();
    if (!hwHandle) upload();
    if (hwHandle && T.pAPIDLLselectTexture) T.pAPIDLLselectTexture(hwHandle, stage);
  }
}

// Returns 1 on success and 0 on failure. A wrong version or short header leaves the entry
// untouched; later failures release it. The caller sets cacheControl first, because
// allocateHardware and the mip skip read it.
int STextureEntry::loadOptimized(const char* n, CInStream& in, bool headerOnly, bool fromPackage) {
  int number;
  if (checkSpecialType(n, number))
    GTFO("STextureEntry::loadOptimized - Special texture '%s' should not be handled this way", n);
  uint8_t word[4];
  // The file starts with a version word, the build dependency list and a 28-byte header of seven
  // little-endian fields.
  if (in.read(word, 4) != 4 || readLE32(word) != kCurrentTexVersion) return 0;
  if (!skipAssetBuildDependencyList(in)) return 0;
  uint8_t h[28];
  if (in.read(h, 28) != 28) return 0;
  type = readLE32(h);
  width = readLE32(h + 4);
  height = readLE32(h + 8);
  transparency = readLE32(h + 12);
  mipCount = readLE32(h + 16);
  std::memcpy(&parameter, h + 20, 4);  // the two parameters are kept as stored
  std::memcpy(&parameter2, h + 24, 4);
  auto fail = [&] {
    release();
    return 0;
  };
  // Sizes a reader can trust: the back end takes at most 1,024 a side.
  if (width < 0 || height < 0 || width > 4096 || height > 4096 || mipCount < -1 || mipCount > 12) return fail();
  // Dropping the top level halves each side and removes one mip: 512 x 256 with 9 mips becomes 256
  // x 128 with 8. Each case below steps over the dropped bytes.
  if (gForceSkipFirstMIP && cacheControl != eTextureManaged && !headerOnly && mipCount >= 1 && type != 24 &&
      width > 32 && height > 32) {
    skippedFirstMip = 1;
    mipCount -= 1;
    width /= 2;
    height /= 2;
  }
  // Stored only after the header checks; snprintf cuts an over-long name.
  std::snprintf(name, sizeof name, "%s", n);
  int bits = 0, paletteBytes = 0;
  texelBits(type, bits, paletteBytes);
  // Types this cache reads; the others fail before the back end sees them.
  const int readable[] = {1, 2, 8, 3, 24, 53, 47, 23, 50, 43, 11, 17, 18, 19, 42, 56, 59};
  bool known = false;
  for (int r : readable) known |= r == type;
  if (!known) return fail();
  // A count of -1 stores no level at all, yet the back end always takes the
  // top one: there would be nothing to upload it from (or, streamed, no
  // bytes reserved for it in the block).
  if (mipCount < 0) return fail();
  // Hardware is allocated from the header before any texels are read, so a headerOnly load ends
  // with an allocated, empty entry.
  allocateHardware();
  if (headerOnly) return 1;

  int64_t s = 0;
  // s counts texels over all levels, each side halved per level: 64 x 64 with 2 mips gives 4096 +
  // 1024 + 256 = 5376.
  for (int i = 0; i <= mipCount; ++i) s += int64_t(width >> i) * int64_t(height >> i);
  // A relative seek from the current position; a size of zero or less counts as done.
  auto skip = [&](int64_t bytes) { return bytes <= 0 || in.seek(int(bytes), 1) >= 0; };
  // No allocation larger than what the stream still holds.
  auto fits = [&](int64_t bytes) {
    const int length = in.getLength(), at = in.tell();
    // A stream that reports no length or no position limits nothing beyond the 2 GB cap.
    return bytes >= 0 && bytes <= 0x7FFFFFFF && (length <= 0 || at < 0 || bytes <= int64_t(length) - at);
  };
  auto readBlock = [&](int64_t bytes) -> uint8_t* {
    if (!fits(bytes)) return nullptr;
    // At least one byte is allocated, so a zero-size block still comes back non-null.
    auto* b = static_cast<uint8_t*>(ourMalloc2(int(bytes > 0 ? bytes : 1)));
    if (!b) GTFO("STextureEntry::loadOptimized - Out of memory");
    if (bytes > 0 && in.read(b, int(bytes)) != int(bytes)) {
      ourFree(b);
      return nullptr;
    }
    return b;
  };
  const int64_t wh = int64_t(width) * height;
  switch (type) {
    case 1: case 2: case 8: {
      // After halving, wh is a quarter of the original area, so 4 * wh steps over the original top
      // level at one byte a texel.
      if (skippedFirstMip && !skip(4 * wh)) return fail();
      // Types 1 and 2 read 768 palette bytes and s texels; type 8 reads another 256 alpha bytes
      // not counted here.
      if (!fits(768 + s)) return fail();
      auto* block = static_cast<uint8_t*>(ourMalloc2(int(1024 + (s > 0 ? s : 1))));
      if (!block) GTFO("STextureEntry::loadOptimized - Out of memory");
      palette = block;
      texels = block + 1024;
      if (in.read(block, 768) != 768) return fail();
      if (type == 8) {
        if (in.read(block + 768, 256) != 256) return fail();
      } else {
        // Types without alpha bytes on file get every palette alpha set to 255.
        std::memset(block + 768, 255, 256);
      }
      if (s > 0 && in.read(block + 1024, int(s)) != int(s)) return fail();
      if (type == 2) {
        if (skippedFirstMip && !skip(4 * wh)) return fail();
        // Type 2 follows its texels with an opacity map of one byte a texel, in its own block.
        opacityTexels = readBlock(s);
        if (!opacityTexels) return fail();
      }
      upload();
      return 1;
    }
    case 3: case 24: case 53: case 47: {
      // The original top level has 4 * wh texels, at 4 bytes each or at 2 for type 47.
      if (skippedFirstMip && !skip(type == 47 ? 8 * wh : 16 * wh)) return fail();
      // Little-endian words on file are this host's own order already.
      texels = readBlock(getMemorySizeInBytes());
      if (!texels) return fail();
      upload();
      return 1;
    }
    case 23: case 50: case 43: {
      const int blockBytes = type == 43 ? 8 : 16;
      if (skippedFirstMip) {
        // The skipped level's blocks: h2 and w2 are the original sides, twice the current ones,
        // over 4, at least one block each way.
        const int64_t h2 = int64_t(height) * 2 / 4, w2 = int64_t(width) * 2 / 4;
        if (!skip((h2 > 1 ? h2 : 1) * (w2 > 1 ? w2 : 1) * blockBytes)) return fail();
      }
      int64_t blocks = 0;
      for (int i = 0; i <= mipCount; ++i) {
        // Each level counts at least one block each way: 8 x 2 gives 2 x 1 = 2 blocks, 32 bytes at
        // 16 a block.
        const int64_t bh = (height >> i) / 4, bw = (width >> i) / 4;
        blocks += (bh > 1 ? bh : 1) * (bw > 1 ? bw : 1);
      }
      texels = readBlock(blocks * blockBytes);
      if (!texels) return fail();
      upload();
      return 1;
    }
    default: {  // the console's native formats, read by the back end
      // Palette bytes stored once on file before the levels; 0 for types without one.
      const int paletteOnFile = type == 18 || type == 19 ? 512 : type == 42 ? 32 : 0;
      const int payload = optimizedTexturePayloadSize(*this);
      if (payload <= 0 || !fits(payload)) return fail();
      // The whole payload is in memory first, so a short file fails here
      // rather than inside the back end's reader; without a top level it is
      // the palette followed by the remaining levels.
      auto* buffer = static_cast<uint8_t*>(ourMalloc2(payload));
      if (!buffer) GTFO("STextureEntry::loadOptimized - Out of memory");
      bool ok = in.read(buffer, paletteOnFile) == paletteOnFile;
      if (ok && skippedFirstMip) {
        SAPITextureFormat top = *this;
        top.width *= 2;
        top.height *= 2;
        top.mipCount = 0;
        // The skipped top level's bytes are its own payload less the palette, which is read only
        // once above.
        ok = skip(optimizedTexturePayloadSize(top) - paletteOnFile);
      }
      const int rest = payload - paletteOnFile;
      ok = ok && in.read(buffer + paletteOnFile, rest) == rest;
      if (!ok) {
        ourFree(buffer);
        return fail();
      }
      // With a hardware handle the payload goes straight to the back end and is freed; otherwise
      // the buffer becomes the entry's texels.
      if (hw() && hwHandle) {
        CInStreamMemory data(buffer, payload);
        loadOptimizedTextureGC(hwHandle, *this, data, type);
        ourFree(buffer);
      } else {
        texels = buffer;  // kept in the GPU's layout until the back end is there
      }
      return 1;
    }
  }
}

// ---- caching ---------------------------------------------------------------------------------
int findTextureSlot(textureStruct* t) {
  // 0 for a null or unnamed handle, and before initTexture.
  if (!t || !t->name[0] || !slotList) return 0;
  // The handle's stored slot is kept only if that entry still has the same name, compared
  // case-insensitively; otherwise a linear search finds it and updates the handle.
  if (t->slot >= 1 && t->slot < slotCountUsed && __qel_stricmp(slotList[t->slot].name, t->name) == 0) return t->slot;
  for (int i = 1; i < slotCountUsed; ++i)
    if (slotList[i].name[0] && __qel_stricmp(slotList[i].name, t->name) == 0) {
      t->slot = i;
      return i;
    }
  return 0;
}

bool CMini3D::cacheTexture(textureStruct* t, String& error, CStrList& warnings) {
  SCacheLock lock;
  if (!t->name[0]) {
    t->slot = 0;
    warnings.add("Tried to use a texture with no name");
    return true;
  }
  // Checked first: an over-long name is not even compared.
  if (strnlen(t->name, kTextureNameSize) >= size_t(kTextureNameSize)) {
    error.printf("%.256s: texture name is too long", t->name);
    return false;
  }
  int slot = findTextureSlot(t);
  if (slot) {
    STextureEntry& e = slotList[slot];
    // A static entry is already loaded, so nothing is read again.
    if (e.cacheControl == eTextureStatic) return true;
    // A streamed or managed entry of that name becomes static and is reloaded in place, after its
    // registered data is handed back.
    if (e.streamedData) {
      if (T.pAPIDLLunregisterTexture) T.pAPIDLLunregisterTexture(e.hwHandle);
      e.streamedData = nullptr;
    }
    e.cacheControl = eTextureStatic;
    forgetAllStageBindings();
    e.freeHardware();
    e.freeSoftware();
  } else {
    slot = findFreeSlot();
    t->slot = slot;
  }
  STextureEntry& e = slotList[slot];
  int number = 0;
  // Special names make entries with no file, and hwHandle keeps the number.
  if (const int special = checkSpecialType(t->name, number)) {
    e.type = special;
    e.hwHandle = number;
    e.width = e.height = 0;
    std::snprintf(e.name, sizeof e.name, "%s", t->name);
    return true;
  }
  // Set before loadOptimized, which allocates hardware by it.
  e.cacheControl = eTextureStatic;
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", t->name);
  // The handle names the source image; the cache reads the same path with the .tex extension.
  changeExtension(file, ".tex");
  bool loaded = false;
  if (staysInsideArt(t->name)) {
    CInStreamFile in;
    if (in.open("art", file, eFileModeBinary)) {
      loaded = e.loadOptimized(t->name, in, false, false) != 0;
      in.close();
    }
  } else {
    REDTEXT(DEBUG_CHANNEL_TEXTURE, "TEXTURE: '%s' leaves the art folder\n", t->name);
  }
  if (loaded) return true;
  error.printf("'%s': Error loading file", t->name);
  REDTEXT(DEBUG_CHANNEL_TEXTURE, "TEXTURE: *ERROR* '%s' was NOT FOUND! - attempting placeholder\n", t->name);
  String localError;
  // A missing file still returns true, with the placeholder in the slot; error is filled even so.
  if (makePlaceholder(t, localError)) {
    REDTEXT(DEBUG_CHANNEL_TEXTURE, "TEXTURE: *ERROR* '%s' was NOT FOUND! - using placeholder\n", t->name);
    return true;
  }
  // Reached only when the placeholder's memory could not be allocated.
  slotList[slot].release();
  return false;
}

void CMini3D::cacheTextureUngracefully(textureStruct* t) {
  String error;
  CStrList warnings;
  if (!cacheTexture(t, error, warnings)) GTFO("%s", (const char*)error);
}

// Reads only the header of a streamed texture; its data comes later through loadStreamingTexture.
// A missing or bad file is fatal.
void CMini3D::cacheTextureHeader(textureStruct* t) {
  SCacheLock lock;
  if (findTextureSlot(t)) return;
  const int slot = findFreeSlot();
  t->slot = slot;
  STextureEntry& e = slotList[slot];
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s", t->name);
  changeExtension(file, ".tex");
  CInStreamFile in;
  const bool ok = staysInsideArt(t->name) && in.open("art", file, eFileModeBinary) &&
                  e.loadOptimized(t->name, in, true, false);
  if (!ok) GTFO("CMini3D::cacheStreamingTexture - Unable to load %s\n", t->name);
  // From here the entry is streamed and holds no data until loadStreamingTexture.
  e.cacheControl = eTextureStreamed;
  e.streamedData = nullptr;
}

bool CMini3D::cacheTextureHeader(const SAPITextureFormat* format, textureStruct* t, String& error, CStrList&) {
  SCacheLock lock;
  if (findTextureSlot(t)) return true;
  // The streamed block reserves getMemorySizeInBytes() for the texture and the
  // back end reads its levels from there: a record without a level (mip count
  // -1, yet the back end reads the top one) or of the 8-bit opacity kind (4
  // back-end bytes a texel against the 2 reserved) would be read past it.
  if (format->mipCount < 0 || format->mipCount > 12 || format->type == 2) {
    error.printf("'%s': a streamed texture of type %d with mip count %d cannot be read from its block", t->name,
                 int(format->type), int(format->mipCount));
    return false;
  }
  const int slot = findFreeSlot();
  STextureEntry& e = slotList[slot];
  // Copies only the format part of the entry.
  static_cast<SAPITextureFormat&>(e) = *format;
  std::snprintf(e.name, sizeof e.name, "%s", t->name);
  e.cacheControl = eTextureStreamed;
  e.streamedData = nullptr;
  e.allocateHardware();
  t->slot = slot;
  return true;
}

// Registers the caller's memory with the back end. The entry keeps the pointer, but nothing here
// frees it: freeStreamingTexture only unregisters it.
void CMini3D::loadStreamingTexture(textureStruct* t, unsigned char* data) {
  SCacheLock lock;
  const int slot = findTextureSlot(t);
  if (!slot) return;
  STextureEntry& e = slotList[slot];
  if (e.cacheControl != eTextureStreamed) return;
  // Loading twice, or freeing data that is not loaded, is fatal.
  if (e.streamedData) GTFO("CMini3D::loadStreamingTexture - %s is already loaded", t->name);
  if (!T.pAPIDLLregisterTexture) GTFO("CMini3D::loadStreamingTexture - Not in hardware mode");
  T.pAPIDLLregisterTexture(e.hwHandle, data);
  e.streamedData = data;
}

void CMini3D::freeStreamingTexture(textureStruct* t) {
  SCacheLock lock;
  const int slot = findTextureSlot(t);
  if (!slot) return;
  STextureEntry& e = slotList[slot];
  if (e.cacheControl != eTextureStreamed) return;
  if (!e.streamedData) GTFO("CMini3D::freeStreamingTexture - %s is not loaded", t->name);
  if (!T.pAPIDLLunregisterTexture) GTFO("CMini3D::freeStreamingTexture - Not in hardware mode");
  T.pAPIDLLunregisterTexture(e.hwHandle);
  e.streamedData = nullptr;
}

// When type, size and transparency match, the slot and its hardware are kept and only the texels
// are replaced; otherwise the entry is rebuilt from tex. The texel, palette and opacity pointers
// pass to the entry, which frees them.
void CMini3D::memoryTexture(textureStruct* t, const SAPITexture& tex) {
  if (!t || !t->name[0]) return;
  SCacheLock lock;
  int slot = findTextureSlot(t);
  if (!slot) {
    slot = findFreeSlot();
    t->slot = slot;
  }
  STextureEntry& e = slotList[slot];
  if (e.type != tex.type || e.width != tex.width || e.height != tex.height || e.transparency != tex.transparency) {
    e.release();
    static_cast<SAPITextureFormat&>(e) = static_cast<const SAPITextureFormat&>(tex);
    std::snprintf(e.name, sizeof e.name, "%s", t->name);
  }
  e.freeSoftware();
  e.texels = tex.texels;
  e.palette = tex.palette;
  e.opacityTexels = tex.opacityTexels;
  e.upload();
  // Also binds the texture to stage 0.
  texture(t, eTextureStage0);
}

void CMini3D::removeTextureFromCache(textureStruct* t) {
  SCacheLock lock;
  if (const int slot = findTextureSlot(t)) {
    slotList[slot].waitForLoad();
    slotList[slot].release();
    // Only the top slot returns to the never-used range; any other becomes a hole that
    // findFreeSlot reuses once that range runs out.
    if (slot == slotCountUsed - 1 && slotCountUsed > 1) --slotCountUsed;
  }
  // The handle gets slot -1 even if it was not cached; findTextureSlot then searches by name.
  if (t) t->slot = -1;
  forgetAllStageBindings();
}

// Loads a texture from a package stream. An existing static or managed entry is left alone; a
// streamed one becomes static or managed and is loaded in place.
void cacheOptimizedTexture(const char* name, bool managed, CInStream& in) {
  SCacheLock lock;
  textureStruct t;
  std::snprintf(t.name, sizeof t.name, "%s", name);
  int slot = findTextureSlot(&t);
  if (slot) {
    STextureEntry& e = slotList[slot];
    if (e.cacheControl != eTextureStreamed) return;
    forgetAllStageBindings();
    e.freeHardware();
    // The lent texels stay the streaming heap's: a static entry keeps no
    // pointer to them (the lighting probes read raw memory through it).
    e.streamedData = nullptr;
  } else {
    slot = findFreeSlot();
  }
  STextureEntry& e = slotList[slot];
  e.cacheControl = managed ? eTextureManaged : eTextureStatic;
  // A failed load is not reported, and loadOptimized has already released the entry.
  e.loadOptimized(name, in, false, true);
}

// ---- queries --------------------------------------------------------------------------------
bool CMini3D::isTextureInCache(textureStruct* t) {
  const int slot = findTextureSlot(t);
  // Cached, with no async load pending.
  return slot && slotList[slot].asyncHandle <= 0;
}

bool CMini3D::isTextureLoaded(textureStruct* t) {
  const int slot = findTextureSlot(t);
  // A streamed entry counts as loaded only while its data is registered.
  return slot && (slotList[slot].cacheControl != eTextureStreamed || slotList[slot].streamedData);
}

bool CMini3D::getTextureFormat(textureStruct* t, SAPITextureFormat* out) {
  const int slot = findTextureSlot(t);
  if (!slot) return false;
  slotList[slot].waitForLoad();
  *out = slotList[slot];
  return true;
}

int CMini3D::getTextureTransparency(textureStruct* t) {
  // An unnamed handle reports 0; a named one that is not cached is fatal.
  if (!t->name[0]) return 0;
  const int slot = findTextureSlot(t);
  if (!slot) GTFO("getTextureTransparency - Texture '%s' isn't cached", t->name);
  return slotList[slot].transparency;
}

void* CMini3D::getRawTextureMemory(textureStruct* t) {
  const int slot = findTextureSlot(t);
  if (!slot) return nullptr;
  // Type 24 keeps its CPU texels after upload; other types give only their registered streamed
  // data.
  return slotList[slot].type == 24 ? slotList[slot].texels : slotList[slot].streamedData;
}

const char* getTextureTypeName(int type) {
  static const char* const kNames[61] = {
      nullptr, "paletted (24)", "8-bit w/ opac map", "32-bit", "16-bit (565)", "16-bit (4444)",
      "PS2 paletted (24)", "PS2 32-bit", "paletted (32)", "PS2 paletted (32)", "PS2 paletted (4)",
      "GC compressed", "XBOX DXT3", "XBOX paletted (24)", "XBOX paletted (32)", "XBOX 32-bit", nullptr,
      "GC 32-bit", "GC paletted (24)", "GC paletted (32)", "Render texture", "Render cube map", "XBOX2 32-bit",
      "Win32 DXT3", "Cube map 32-bit", "XBOX cube map paletted (24)", "XBOX2 DXT3", "XBOX2 cube map 8888",
      "XBOX2 DXN", "PSP 32-bit", "PSP 16-bit", "PSP 16-bit+alpha", "PSP DXT3", "PSP Paletted (32)",
      "PSP Paletted (24)", "PSP paletted (4)", nullptr, "PS3 DXT3", "PS3 cube map 8888", "PS3 32-bit",
      "XBOX2 DXT1", "XBOX2 32-bit linear", "GC paletted (4)", "Win32 DXT1", "PS3 DXT1", nullptr, nullptr,
      "Win32 XY Normal Map", "XBOX2 XY Normal Map", "PS3 XY Normal Map", "Win32 DXT5", "XBOX2 DXT5", "PS3 DXT5",
      "Wii cube map 8888", "XBOX2 cube map DXT1", "8-bit Grayscale", "GC 8-bit Grayscale",
      "XBOX2 YUY2 Little Endian Linear", "XBOX2 cube map 8888 lin", "GC 8-bit Grayscale+Alpha",
      "PS3 YUY2 Little Endian Linear"};
  // Indexed by type; gaps and out-of-range values give "(unknown format)".
  if (type < 0 || type > 60 || !kNames[type]) return "(unknown format)";
  return kNames[type];
}

int getTextureClassForTextureType(int type) {
  switch (type) {
    // formatBytes counts class 2 types at six times the texels.
    case 21: case 24: case 25: case 27: case 38: case 53: case 54: case 58: return 2;
    default: return 0;
  }
}

namespace {

// Palette and texel bytes of a format (each level a quarter of the texels of
// the one above, by area).
int64_t formatBytes(const SAPITextureFormat& f, bool withPalette) {
  int bits, paletteBytes;
  texelBits(f.type, bits, paletteBytes);
  if (f.type == 20 || f.type == 21) return 0;
  int64_t n = 0;
  // Each level is the area shifted right by 2 more: 64 x 64 with 2 mips is 5376 texels, so 8 bits
  // with a 1,024-byte palette comes to 6400 bytes.
  for (int i = 0; i <= f.mipCount && i < 31; ++i) n += (int64_t(f.width) * f.height) >> (2 * i);
  if (getTextureClassForTextureType(f.type) == 2) n *= 6;
  const int64_t total = (withPalette ? paletteBytes : 0) + n * bits / 8;
  // Clamped so the int results below cannot overflow.
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : total;
}

}  // namespace

int SAPITextureFormat::getMemorySizeInBytes() const { return int(formatBytes(*this, true)); }
int SAPITextureFormat::getTexelSizeInBytes() const { return int(formatBytes(*this, false)); }

int SAPITextureFormat::getMipLevelOffset(int) const {
  // Every type listed is fatal; any other returns -1.
  static const int kUnhandled[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 23, 24, 25, 29, 30, 31, 32, 33, 34, 35, 36, 42, 43, 46, 47, 50, 53, 56, 59};
  for (int u : kUnhandled)
    if (u == type) GTFO("Unhandled texture type");
  return -1;
}

void textureMemoryUsageReport(COutStream& out, bool totalsOnly) {
  int count = 0;
  // Slot 0 is skipped, and only named entries are listed.
  for (int i = 1; i < slotCountTotal; ++i) count += slotList[i].name[0] != 0;
  auto** list = static_cast<STextureEntry**>(ourMalloc2((count > 0 ? count : 1) * int(sizeof(void*))));
  if (!list) GTFO("Out of memory");
  int n = 0;
  for (int i = 1; i < slotCountTotal; ++i)
    if (slotList[i].name[0]) list[n++] = &slotList[i];
  // Sorted by name, case-insensitively.
  std::qsort(list, size_t(n), sizeof(void*), [](const void* a, const void* b) {
    return __qel_stricmp((*static_cast<STextureEntry* const*>(a))->name, (*static_cast<STextureEntry* const*>(b))->name);
  });
  if (!totalsOnly) out.printf("%-64s%7s%7s%5s %-25s%10s  %s\n", "Name", "Width", "Height", "Mip", "Format", "Size", "Cache");
  int statics = 0, streams = 0;
  double staticBytes = 0, streamBytes = 0, savings = 0;
  for (int i = 0; i < n; ++i) {
    STextureEntry& e = *list[i];
    // Each entry's load finishes before its format is read.
    e.waitForLoad();
    SAPITextureFormat f = e;
    int size = f.getMemorySizeInBytes();
    const char* kind = "static";
    if (e.cacheControl == eTextureStreamed) {
      kind = "stream";
      ++streams;
      streamBytes += size;
    } else {
      if (e.cacheControl == eTextureManaged) kind = "manage";
      // Static entries that dropped their top level are reported at full size, and the difference
      // is added to the savings.
      if (e.cacheControl == eTextureStatic && e.skippedFirstMip) {
        f.width *= 2;
        f.height *= 2;
        f.mipCount += 1;
        const int full = f.getMemorySizeInBytes();
        savings += full - size;
        size = full;
      }
      ++statics;
      staticBytes += size;
    }
    if (!totalsOnly)
      out.printf("%-64s%7d%7d%5d %-25s%10d  %s\n", e.name, f.width, f.height, f.mipCount, getTextureTypeName(f.type),
                 size, kind);
  }
  ourFree(list);
  const double k = 1.0 / 1024.0;
  if (totalsOnly) {
    out.printf("%d textures: %.1fK  (non-streaming)\n", statics, staticBytes * k);
    out.printf("%d streaming textures: %.1fK\n", streams, streamBytes * k);
    out.printf("skipped mip savings: %.1fK\n", savings * k);
  } else {
    out.printf("\n");
    out.printf("TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n", statics,
               staticBytes * k, streams, streamBytes * k, savings * k);
  }
}

// ---- binding and stage state ------------------------------------------------------------------
void CMini3D::texture(textureStruct* t, ETextureStage stage) {
  // The handle's stored slot is used as it is, with no name check, so the handle must already be
  // cached.
  const int slot = t->slot;
  if (slot < 1 || slot >= slotCountUsed) GTFO("Texture '%s' was selected for rendering without being cached", t->name);
  STextureEntry& e = slotList[slot];
  if (e.cacheControl == eTextureStreamed && !e.streamedData)
    GTFO("Streamiing Texture '%s' was selected for rendering without it's data being loaded", t->name);
  // The back end is called only when the stage holds a different slot.
  if (currentSlot[stage] != slot) {
    e.selectHardware(stage);
    // The black texture on stage 6 or 10 is selected and then the stage is disabled.
    if ((stage == 6 || stage == 10) && slot == blackTexture.slot && T.pAPIDLLdisableTextureStage)
      T.pAPIDLLdisableTextureStage(stage);
    currentSlot[stage] = slot;
  }
}

void CMini3D::disableTextureStage(ETextureStage stage) {
  currentSlot[stage] = 0;
  if (T.pAPIDLLdisableTextureStage) T.pAPIDLLdisableTextureStage(stage);
}

void CMini3D::invalidateTextureStage(int stage) {
  currentSlot[stage] = 0;
  if (T.pAPIDLLinvalidateTextureStage) T.pAPIDLLinvalidateTextureStage(stage);
}

void CMini3D::invalidateAllTextureStages() { forgetAllStageBindings(); }

void CMini3D::setTextureClamp(int mode, int stage) {
  if (T.pAPIDLLsetTextureClamp && hw()) T.pAPIDLLsetTextureClamp(mode, stage);
}

void CMini3D::setTextureTransform(const float* matrix2x4, int stage) {
  // A null matrix with a negative stage turns the transform off, sending the reset only while one
  // is active. A null matrix with a real stage passes null to the back end and leaves the flag
  // set.
  if (!matrix2x4 && stage < 0) {
    if (textureTransformActive) {
      if (T.pAPIDLLsetTextureTransform) T.pAPIDLLsetTextureTransform(nullptr, -1);
      textureTransformActive = 0;
    }
    return;
  }
  if (stage < 0) stage = 0;
  if (T.pAPIDLLsetTextureTransform && hw()) T.pAPIDLLsetTextureTransform(matrix2x4, stage);
  if (matrix2x4) textureTransformActive = 1;
}

void CMini3D::setMultiTextureBlend(int mode) {
  // Repeated modes are not sent to the back end again.
  if (mode == mtb) return;
  mtb = mode;
  if (T.pAPIDLLsetMultiTextureBlend) T.pAPIDLLsetMultiTextureBlend(mode);
}
int CMini3D::getMultiTextureBlend() { return mtb; }

void CMini3D::setTextureFilterMode(int, ETextureStage) {}  // the back end has no filter modes

void CMini3D::setDefaultMaterialStates() {
  setAlphaRef(0);
  if (T.pAPIDLLsetTextureClamp && hw()) T.pAPIDLLsetTextureClamp(0, 0);
  setTextureTransform(nullptr, -1);
  // Each listed stage is cleared in currentSlot and disabled.
  for (int stage : {12, 21, 6, 20, 23, 1, 13, 22, 10, 39}) disableTextureStage(ETextureStage(stage));
  APIDLLselectMaterial(nullptr);
  gLastMaterial = nullptr;
}

// Package texture entries are cached as static textures.
void packageHandler_1tex(int32_t, const char* name, CInStream& stream) { cacheOptimizedTexture(name, false, stream); }
