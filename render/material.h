#pragma once
// Materials and the material cache. A material names up to ten textures on
// fixed stages, its alpha test and blending, culling, self-illumination,
// specular power and an animated texture transform; CMaterialGen2::select
// programs the render API for it. Materials are shared through one cache of
// 1,024 entries that counts references (-999 marks the permanent stock ones).
//
// Cache invariant: cacheList[0 .. cacheUsedCount-1] are entries (a failed
// one has an empty name and count 0 until removeUnused packs the list), the
// pointers beyond are null, and cacheList[i]->cacheIndex == i.
//
// ".mtb" record (little-endian): version 0x0006001A; the asset-build
// dependency list; eleven 256-byte texture names; alphaMode, clampMode, flags,
// polyFlags, maxSpecularPower (float), embossTexelOffset (float), uvChannels,
// alphaRef, alphaCompareFunc, blendMode, cullMode, selfIlluminationColor,
// cached; the C2DTransform record.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "render/texture.h"
#include "render/wavectrl.h"

class CInStream;
class CMaterialGen2;

inline constexpr uint32_t kMaterialVersion = 0x0006001A;
inline constexpr const char* kMaterialDirectory = "materials";

class CMaterialBase {
public:
  virtual ~CMaterialBase() {}
  virtual CMaterialGen2* getAsMaterialGen2() { return nullptr; }
  virtual void* getAsMaterialGen3() { return nullptr; }
  virtual String getDisplayName() const = 0;
};

class CMaterialGen2 : public CMaterialBase {
public:
  enum : uint32_t {
    kSelfIlluminated = 0x1, kFoliageLighting = 0x10000, kVertexAlpha = 0x80000, kVertexColor = 0x100000,
    kTwoSided = 0x200000, kOwnAlphaTest = 0x400000,
  };
  CMaterialGen2() { setDefaults(); }
  CMaterialGen2* getAsMaterialGen2() override { return this; }
  String getDisplayName() const override;  // the name, or "(<first diffuse map>)" when anonymous

  void setDefaults();
  void loadBinary(CInStream& in);                    // fatal on a wrong version
  bool cache(String& error, CStrList& warnings);     // the in-use textures, in slot order
  void cacheUngracefully();
  void select();
  void selectTransparent();                          // this one with an alpha mode, else "stock\black"
  bool operator==(const CMaterialGen2& o) const;

  int32_t cached;              // select refuses 0
  uint32_t geometryTypes;      // 0x3F
  uint32_t flags;
  uint32_t polyFlags;          // 0x1 override, 0x2 depth test, 0x4 depth write, 0x8 screen-space coordinates
  char name[256];              // empty: anonymous
  int32_t alphaMode;           // 0 opaque, 1 cut-out, 8 vertex-alpha blended
  int32_t alphaCompareFunc, alphaRef;
  int32_t blendMode;           // 0 saved blend; 1-4 fixed blends
  int32_t cullMode;            // 0 default; 1, 2, 3: cull modes 0, 1, 2
  textureStruct diffuseMap[3], specMap[3], bumpMap[3], auxMap, sphereMap;
  float maxSpecularPower, embossTexelOffset;
  uint32_t uvChannels;
  int32_t clampMode;
  int32_t selfIlluminationColor;  // 0xRRGGBB or -1
  C2DTransform transform;
};

class CMaterial : public CMaterialGen2 {
public:
  static float currentTime;  // seconds of game time for material animation
  // Loads "materials\<name>.mtb"; false with "Can't open '%s\%s'" when it does not open.
  bool load(const char* materialName, String& error);
};

class CMaterialCacheEntry : public CMaterial {
public:
  int32_t cacheIndex = 0;
  int32_t refCount = 0;  // -999: permanent
};

enum EStockMaterial : int32_t {
  eStockMaterial_WhiteDiffuse = 0, eStockMaterial_WhiteSelfIlluminated = 1, eStockMaterial_Black = 2,
  eStockMaterial_Heinous = 3, eStockMaterial_TextureDiffuse = 4,
};

class CMaterialCache {
public:
  static constexpr int kMaxMaterials = 1024;
  static CMaterialCacheEntry* cacheList[kMaxMaterials];
  static int cacheUsedCount;
  static bool materialCacheInitted;
  static CMaterialCacheEntry* stockMaterialList[5];

  static void init();   // the five stock materials; fatal when one does not load
  static void kill();   // fatal when materials are left
  static CMaterial* loadByName(const char* name, int geometryTypes, String& error);
  static CMaterial* loadByName(const char* name, int geometryTypes, char* error);  // error: 256 bytes
  // A reference inside another file: a word whose first byte is 0 and a whole
  // record (anonymous), or a NUL-terminated name padded to 4 bytes.
  static CMaterial* loadBinary(CInStream& in, int geometryTypes);
  static void addReference(CMaterial* m);
  static void removeReference(CMaterial* m);
  static CMaterial* copyToAnonymous(CMaterial* m);
  static void removeUnused(bool = false);
  static CMaterial* getStockMaterial(EStockMaterial which);
  static void cacheStockMaterials();
  static void packageHandler__mat(int32_t tag, const char* name, CInStream& in);
  static CMaterialCacheEntry* takeEntry();  // fatal "Material cache full!"
};

extern int gDiffuseMapFlag, gSpecMapFlag, gBumpMapFlag;  // 1: such maps are cached and drawn
extern bool gRenderWhiteWorld;  // debug: draw the world white (the sky's models in light grey)
extern bool gRenderSphereMaps;
extern const char* const kStockMaterialNames[5];
uint32_t getCurrentCMaterialVersionBinary(int platform);
