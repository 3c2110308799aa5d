#pragma once
// The texture cache: textureStruct handles resolve to slots of a fixed table
// of STextureEntry records, loaded from ".tex" files in "art", from "1tex"
// package chunks or from memory, with the hardware texture made through the
// back end's table. The render API's texture members (CMini3D::cacheTexture,
// texture, the stage state) are declared in render/mini3d.h.
//
// Invariants: slot 0 is never handed out; slots 1 .. slotCountUsed-1 have
// been handed out at least once, an empty name marks a free one (a hole);
// currentSlot[stage] is the slot last bound on a stage or 0 (unknown), and is
// cleared whenever the back end's bindings may have moved.
//
// ".tex" file (little-endian): version 7; the asset-build dependency list;
// type, width, height, transparency, mipCount, two parameters kept as stored;
// the texels by type.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "render/render_records.h"

class CInStream;
class COutStream;
class CMaterial;

inline constexpr int kCurrentTexVersion = 7;
inline constexpr int kTextureNameSize = 256;  // a name holds at most 255 characters

// The named handle a texture user embeds.
struct textureStruct {
  int32_t reserved = 0;
  int32_t slot = 0;                    // the cache slot last found; 0 not cached, -1 removed
  char name[kTextureNameSize] = {};    // without folder and extension
  void setName(const char* n);         // fatal "Texture name '%s' is too long" from 256 characters
};

enum ETextureCacheControl : int32_t { eTextureStatic = 0, eTextureStreamed = 1, eTextureManaged = 2 };

// One cache slot.
struct STextureEntry : SAPITexture {
  char name[kTextureNameSize] = {};   // empty: a free slot
  int32_t hwHandle = 0;               // back-end handle; render targets: their index
  int32_t hwHandleReduced = 0;        // managed: the texture without its top level
  void* streamedData = nullptr;       // streamed: the lent texels
  int32_t asyncHandle = 0;            // pending asynchronous load, 0 none
  int32_t cacheControl = 0;           // ETextureCacheControl
  int32_t managedBlock = 0;
  int32_t skippedFirstMip = 0;        // 1: the top level was dropped at load

  // 1 success, 0 failure (the slot released). Reads the whole ".tex" image.
  int loadOptimized(const char* name, CInStream& in, bool headerOnly, bool fromPackage);
  void allocateHardware();
  void upload();
  void selectHardware(int stage);
  void release();                     // frees everything and empties the slot
  void freeHardware();
  void freeSoftware();
  void waitForLoad();
};

// The cache's state.
extern STextureEntry* slotList;
extern int slotCountTotal, slotCountUsed;
extern int currentSlot[40];           // per ETextureStage
extern bool gForceSkipFirstMIP;
extern CMaterial* gLastMaterial;      // the material selected last; null forces a full select

void initTexture(int slotCount);      // the table; fatal "Out of memory"
void killTexture();
void doneCachingTextures(int);        // nothing to do on this console
void freeAllTextures();               // the full reset
void forgetAllStageBindings();
// The "1tex" chunk loader: a new name is loaded (cacheControl 2 when managed);
// a streamed entry becomes static (or managed) and is loaded; others are kept.
void cacheOptimizedTexture(const char* name, bool managed, CInStream& in);
const char* getTextureTypeName(int type);      // "(unknown format)" for the unnamed values
int getTextureClassForTextureType(int type);   // 2 cube maps, else 0
// The slot of a handle (stored into it), or 0 when not cached.
int findTextureSlot(textureStruct* t);
void textureMemoryUsageReport(COutStream& out, bool totalsOnly);

// The built-in handles (6.111 caches and selects them).
extern textureStruct whiteTexture, blackTexture, whiteCubeTexture, blackCubeTexture, flatBumpTexture, randomTexture;

// The package loader's "1tex" handler (core/package.h): the chunk goes to the
// texture cache (cacheOptimizedTexture (name, false, stream)).
void packageHandler_1tex(int32_t tag, const char* name, CInStream& stream);
