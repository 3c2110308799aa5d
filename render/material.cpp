// Materials, their records and the material cache.

#include "core/asset_build_deps.h"
#include "render/material.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/string_utils.h"
#include "platform/render_textures.h"
#include "render/mini3d.h"

// Game time in seconds; select passes it to the texture transform, so animated materials move only
// when callers advance it.
float CMaterial::currentTime = 0.0f;
// Read by inUse: setting one of these to 0 makes cache skip that kind of map and select disable
// its stage, even when the material names a texture.
int gDiffuseMapFlag = 1, gSpecMapFlag = 1, gBumpMapFlag = 1;
bool gRenderWhiteWorld = false;
bool gRenderSphereMaps = true;
// Indexed by EStockMaterial; init loads them in this order and getStockMaterial returns them by
// the same index.
const char* const kStockMaterialNames[5] = {"stock\\white_diffuse", "stock\\white_self_illuminated", "stock\\black",
                                            "stock\\heinous", "stock\\texture_diffuse"};

CMaterialCacheEntry* CMaterialCache::cacheList[kMaxMaterials] = {};
int CMaterialCache::cacheUsedCount = 0;
bool CMaterialCache::materialCacheInitted = false;
// Null until init fills it and again after kill, so getStockMaterial and the stock selections
// depend on init having run.
CMaterialCacheEntry* CMaterialCache::stockMaterialList[5] = {};

// The platform argument is ignored; every platform gets kMaterialVersion.
uint32_t getCurrentCMaterialVersionBinary(int) { return kMaterialVersion; }

namespace {

// Locates one texture of a material: either a plain member (single) or one element of a
// three-texture array (array plus index); stage is the render API stage select binds it to, and
// kind picks the switch that inUse checks.
struct STextureSlot {
  textureStruct CMaterialGen2::*single;
  textureStruct (CMaterialGen2::*array)[3];
  int index, stage, kind;  // kind: 0 diffuse, 1 specular, 2 bump, 3 aux, 4 sphere
};
// cache and select walk this table in order, so the order sets the caching and binding order;
// loadBinary reads names in its own order, so changing this table does not change the file format.
// For example, the fifth entry binds diffuseMap[1] to stage 12.
const STextureSlot kSlots[10] = {
    {nullptr, &CMaterialGen2::diffuseMap, 0, 0, 0},  {nullptr, &CMaterialGen2::specMap, 0, 6, 1},
    {nullptr, &CMaterialGen2::bumpMap, 0, 1, 2},     {&CMaterialGen2::auxMap, nullptr, 0, 10, 3},
    {nullptr, &CMaterialGen2::diffuseMap, 1, 12, 0}, {nullptr, &CMaterialGen2::specMap, 1, 20, 1},
    {nullptr, &CMaterialGen2::bumpMap, 1, 13, 2},    {nullptr, &CMaterialGen2::diffuseMap, 2, 21, 0},
    {nullptr, &CMaterialGen2::specMap, 2, 23, 1},    {&CMaterialGen2::sphereMap, nullptr, 0, 39, 4},
};

// Each entry sets exactly one of single and array; single is tried first.
textureStruct& slotTexture(CMaterialGen2& m, const STextureSlot& s) {
  return s.single ? m.*(s.single) : (m.*(s.array))[s.index];
}
const textureStruct& slotTexture(const CMaterialGen2& m, const STextureSlot& s) {
  return s.single ? m.*(s.single) : (m.*(s.array))[s.index];
}

// An empty name means the slot is unused whatever the switches say; aux maps (kind 3) are used
// whenever they are named.
bool inUse(const CMaterialGen2& m, const STextureSlot& s) {
  if (!slotTexture(m, s).name[0]) return false;
  switch (s.kind) {
    case 0: return gDiffuseMapFlag != 0;
    case 1: return gSpecMapFlag != 0;
    case 2: return gBumpMapFlag != 0;
    case 4: return gRenderSphereMaps;
    default: return true;
  }
}

// Each 32-bit field keeps its default unless all four bytes arrive.
void readField(CInStream& in, void* field) {
  // Bytes are assembled little-endian on any host, and memcpy stores the raw bits, so the float
  // fields receive their IEEE bit pattern unchanged.
  uint8_t b[4];
  if (in.read(b, 4) != 4) return;
  const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  std::memcpy(field, &v, 4);
}

// A material name from data stays inside "materials".
bool staysInside(const char* name) {
  // A leading separator (absolute path) or any ':' (drive prefix) is rejected outright.
  if (isPathSeparator(name[0]) || std::strchr(name, ':')) return false;
  const char* p = name;
  // Walks the separator-delimited components and rejects any that is exactly "..": "a\..\b" fails,
  // while "a..b" and "..x" pass.
  while (*p) {
    const char* end = p;
    while (*end && !isPathSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

// name fields are 256 bytes including the NUL, so 255 characters is the longest accepted.
bool nameFits(const char* name) { return std::strlen(name) < 256; }

}  // namespace

// ---- CMaterialGen2 ----------------------------------------------------------------------------
void CMaterialGen2::setDefaults() {
  // cached starts at 0 and only loadBinary sets it; cache() never does, so a default material
  // makes select fatal.
  cached = 0;
  // All six low geometry bits; loadByName rejects a request with any bit outside this mask.
  geometryTypes = 0x3F;
  flags = 0;
  // 6 sets the depth-test and depth-write bits but not the override bit 0x1, so select restores
  // the saved poly type.
  polyFlags = 6;
  std::memset(name, 0, sizeof name);
  alphaMode = alphaCompareFunc = alphaRef = blendMode = cullMode = 0;
  for (int i = 0; i < 3; ++i) diffuseMap[i] = specMap[i] = bumpMap[i] = textureStruct{};
  auxMap = sphereMap = textureStruct{};
  maxSpecularPower = 128.0f;
  embossTexelOffset = 0.01f;
  uvChannels = 0x29500;
  clampMode = 0;
  // -1 means that, with kSelfIlluminated, select turns lighting off and uses full-white
  // self-illumination.
  selfIlluminationColor = -1;
  transform.reset();
}

String CMaterialGen2::getDisplayName() const {
  String s;
  if (name[0]) s = name;
  else s.printf("(%s)", diffuseMap[0].name);
  return s;
}

// The reads must follow the ".mtb" order given in the header exactly; every field after the names
// is read by readField and keeps its current value on a short read.
void CMaterialGen2::loadBinary(CInStream& in) {
  uint32_t version = 0;
  readField(in, &version);
  if (version != kMaterialVersion)
    GTFO("CMaterialGen2::loadBinary - Wrong version %d.  Should be %d", int(version), int(kMaterialVersion));
  skipAssetBuildDependencyList(in);
  textureStruct* names[11] = {&diffuseMap[0], &specMap[0], &bumpMap[0], &diffuseMap[1], &specMap[1], &bumpMap[1],
                              &diffuseMap[2], &specMap[2], &bumpMap[2], &auxMap,        &sphereMap};
  for (textureStruct* t : names) {
    char field[256] = {};
    in.read(field, 256);
    // Forcing the last byte keeps the name terminated even when the file holds 256 non-NUL bytes;
    // a short read leaves zeros from the initialiser.
    field[255] = 0;  // a name fills at most 255 characters
    std::memcpy(t->name, field, 256);
    t->slot = 0;
  }
  for (void* f : {static_cast<void*>(&alphaMode), static_cast<void*>(&clampMode), static_cast<void*>(&flags),
                  static_cast<void*>(&polyFlags), static_cast<void*>(&maxSpecularPower),
                  static_cast<void*>(&embossTexelOffset), static_cast<void*>(&uvChannels),
                  static_cast<void*>(&alphaRef), static_cast<void*>(&alphaCompareFunc),
                  static_cast<void*>(&blendMode), static_cast<void*>(&cullMode),
                  static_cast<void*>(&selfIlluminationColor), static_cast<void*>(&cached)})
    readField(in, f);
  transform.loadBinary(in);
  // The vertex-alpha flag overrides whatever alphaMode the file held.
  if (flags & kVertexAlpha) alphaMode = 8;
}

// Stops at the first texture that fails, with error set by cacheTexture; textures cached before it
// stay cached.
bool CMaterialGen2::cache(String& error, CStrList& warnings) {
  for (const STextureSlot& s : kSlots)
    if (inUse(*this, s) && !CMini3D::cacheTexture(&slotTexture(*this, s), error, warnings)) return false;
  return true;
}

void CMaterialGen2::cacheUngracefully() {
  String error;
  CStrList warnings;
  if (!cache(error, warnings)) GTFO("Error caching material.  %s\n", (const char*)error);
}

void CMaterialGen2::select() {
  if (!cached) GTFO("Material '%s' selected for rendering before being cached.", (const char*)getDisplayName());
  // Every one of the ten stages is set each call: bound with this material's clamp mode, or
  // disabled, so nothing from the previously selected material stays bound.
  for (const STextureSlot& s : kSlots) {
    if (inUse(*this, s)) {
      CMini3D::texture(&slotTexture(*this, s), ETextureStage(s.stage));
      CMini3D::setTextureClamp(clampMode, s.stage);
    } else {
      CMini3D::disableTextureStage(ETextureStage(s.stage));
    }
  }
  // Alpha test defaults to function 0, ref 0. Cut-out mode scales its ref by the constant alpha:
  // constantColorA 0.5 gives int(124.0) = 124, and 1.0 gives 248.
  int func = 0, ref = 0;
  if (alphaMode == 1) {
    CMini3D::blendFlag = 1;
    ref = int(248.0f * CMini3D::constantColorA);
  } else if (alphaMode == 8) {
    CMini3D::blendFlag = 1;
  }
  // The material's own test replaces both values, including the cut-out ref computed above.
  if (flags & kOwnAlphaTest) {
    func = alphaCompareFunc;
    ref = alphaRef;
  }
  CMini3D::setAlphaCompareFunc(EAlphaCmpFunc(func));
  CMini3D::setAlphaRef(ref);

  // Starts from the saved blend and fog state, so blendMode 0 or any value outside 1–4 restores
  // them.
  if (CMini3D::allowMaterialRenderStateChanges) {
    int src = CMini3D::saveSrcBlend, dest = CMini3D::saveDestBlend;
    uint32_t fog = CMini3D::saveFogColor;
    switch (blendMode) {
      case 1: src = 0; dest = 0; break;
      case 2: src = 1; dest = 1; fog = 0; break;
      case 3: src = 1; dest = 5; fog = 0; break;
      case 4: src = 1; dest = 4; break;
      default: break;
    }
    // select only ever sets blendFlag to 1; nothing in it clears the flag.
    if (blendMode >= 1 && blendMode <= 4) CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(ESourceBlend(src));
    CMini3D::setDestBlend(dest);
    // The fog colour is 0xRRGGBB: 0x336699 gives 0x33, 0x66, 0x99; modes 2 and 3 force it to
    // black.
    CMini3D::setFog(int((fog >> 16) & 0xFF), int((fog >> 8) & 0xFF), int(fog & 0xFF), CMini3D::saveFogMin,
                    CMini3D::saveFogMax, CMini3D::saveFogMaxValue);
  }
  if (flags & kVertexAlpha) CMini3D::blendFlag = 1;
  CMini3D::setMaxSpecularPower(maxSpecularPower);
  // Any of the low five transform flags means an animated transform, evaluated into eight floats
  // at currentTime; otherwise the transform is cleared.
  if (transform.flags & 0x1F) {
    float m[8];
    transform.computeTransform(CMaterial::currentTime, m);
    CMini3D::setTextureTransform(m, -1);
  } else {
    CMini3D::setTextureTransform(nullptr, -1);
  }
  if (CMini3D::allowMaterialRenderStateChanges) {
    if (!(flags & kSelfIlluminated)) {
      CMini3D::setLightEnable(CMini3D::saveLightEnable);
      CMini3D::setSelfIlluminationColor(0, 0, 0);
    } else if (selfIlluminationColor == -1) {
      CMini3D::setLightEnable(0);
      CMini3D::setSelfIlluminationColor(1, 1, 1);
    } else {
      CMini3D::setLightEnable(CMini3D::saveLightEnable);
      // The colour is split into 0..1 channels: 0xFF8000 gives 1, about 0.502 and 0.
      const uint32_t c = uint32_t(selfIlluminationColor);
      CMini3D::setSelfIlluminationColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                        float(c & 0xFF) / 255.0f);
    }
    const bool twoSided = flags & kTwoSided;
    int cull = CMini3D::saveCullMode;
    // Two-sided sets cull 2 and, with any alpha mode, clears polyFlag bit 0x80, the same bit that
    // polyFlags 0x4 controls below.
    if (twoSided) {
      if (alphaMode > 0) CMini3D::polyFlag &= ~0x80;
      cull = 2;
    } else {
      CMini3D::polyFlag = CMini3D::savePolyType;
    }
    // With the override bit, polyFlags 0x2 and 0x4 set or clear bits 0x40 and 0x80 of the current
    // poly flag; without it the saved poly type is restored, which also undoes the two-sided clear
    // above (the default 6 takes this path).
    if (polyFlags & 0x1) {
      CMini3D::polyFlag = (polyFlags & 0x2) ? (CMini3D::polyFlag | 0x40) : (CMini3D::polyFlag & ~0x40);
      CMini3D::polyFlag = (polyFlags & 0x4) ? (CMini3D::polyFlag | 0x80) : (CMini3D::polyFlag & ~0x80);
    } else {
      CMini3D::polyFlag = CMini3D::savePolyType;
    }
    // An explicit cull mode wins over two-sided: cullMode 1 on a two-sided material gives cull 0.
    if (cullMode >= 1 && cullMode <= 3) cull = cullMode - 1;
    CMini3D::setCullMode(cull);
  }
  // Sent whether or not render-state changes are allowed.
  SMaterialFlags m{flags, polyFlags, embossTexelOffset, int(uvChannels)};
  APIDLLselectMaterial(&m);
}

void CMaterialGen2::selectTransparent() {
  // Materials with alphaMode 0 draw with the stock black material instead, which needs
  // CMaterialCache::init to have run.
  if (alphaMode) select();
  else CMaterialCache::getStockMaterial(eStockMaterial_Black)->select();
}

bool CMaterialGen2::operator==(const CMaterialGen2& o) const {
  // If either has a name, only the names count, case-insensitively, so a named and an anonymous
  // material are never equal. Otherwise all ten texture names and the listed fields must match;
  // name, geometryTypes and cached are not compared.
  if (name[0] || o.name[0]) return __qel_stricmp(name, o.name) == 0;
  for (const STextureSlot& s : kSlots)
    if (__qel_stricmp(slotTexture(*this, s).name, slotTexture(o, s).name) != 0) return false;
  return alphaMode == o.alphaMode && clampMode == o.clampMode && flags == o.flags &&
         maxSpecularPower == o.maxSpecularPower && embossTexelOffset == o.embossTexelOffset &&
         uvChannels == o.uvChannels && transform == o.transform && alphaCompareFunc == o.alphaCompareFunc &&
         alphaRef == o.alphaRef && polyFlags == o.polyFlags && blendMode == o.blendMode && cullMode == o.cullMode &&
         selfIlluminationColor == o.selfIlluminationColor;
}

bool CMaterial::load(const char* materialName, String& error) {
  char file[kPathComponentSize];
  std::snprintf(file, sizeof file, "%s.mtb", materialName);
  CInStreamFile in;
  // staysInside runs first; a rejected name yields the same "Can't open" message as a missing
  // file.
  if (!staysInside(materialName) || !in.open(kMaterialDirectory, file, eFileModeBinary)) {
    error.printf("Can't open '%s\\%s'", kMaterialDirectory, file);
    return false;
  }
  loadBinary(in);
  // The record carries no geometry types, so every file-loaded material supports all six, and the
  // name is set after loadBinary.
  geometryTypes = 0x3F;
  std::snprintf(name, sizeof name, "%s", materialName);
  return true;
}

// ---- CMaterialCache ---------------------------------------------------------------------------
CMaterialCacheEntry* CMaterialCache::takeEntry() {
  // The new entry goes at cacheUsedCount with cacheIndex equal to its position, keeping the cache
  // invariant.
  if (cacheUsedCount >= kMaxMaterials) GTFO("Material cache full!");
  auto* e = new (std::nothrow) CMaterialCacheEntry;
  if (!e) GTFO("Can't allocate another material");
  cacheList[cacheUsedCount] = e;
  e->setDefaults();
  e->cacheIndex = cacheUsedCount;
  e->refCount = 0;
  ++cacheUsedCount;
  return e;
}

void CMaterialCache::init() {
  materialCacheInitted = true;
  for (int i = 0; i < 5; ++i) {
    String error;
    CMaterial* m = loadByName(kStockMaterialNames[i], 0x3F, error);
    if (!m) GTFO("Can't load stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
    auto* e = static_cast<CMaterialCacheEntry*>(m);
    // -999 keeps reference counting from touching stock entries and removeUnused from freeing them
    // until kill resets the count.
    e->refCount = -999;
    stockMaterialList[i] = e;
  }
}

void CMaterialCache::kill() {
  if (!materialCacheInitted) return;
  // Resetting the stock counts to 0 lets removeUnused free them; any other entry still referenced
  // is left and makes the count check fatal.
  for (CMaterialCacheEntry* e : stockMaterialList)
    if (e) e->refCount = 0;
  removeUnused();
  if (cacheUsedCount) GTFO("%d materials left in the material cache.  See debug output for more info.", cacheUsedCount);
  for (CMaterialCacheEntry*& e : stockMaterialList) e = nullptr;
  materialCacheInitted = false;
}

CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, String& error) {
  // The name field holds 255 characters: a longer name is not a material.
  if (!nameFits(name)) {
    error.printf("%.255s: material name is too long", name);
    return nullptr;
  }
  // Fails when any requested bit lies outside the entry's mask: with 0x3F, a request of 0x40
  // fails.
  auto unsupported = [&](CMaterialCacheEntry* e) {
    if (uint32_t(geometryTypes) & ~e->geometryTypes) {
      error.printf("The material '%s' doesn't support the requested geometry types.  (Edit the material to enable "
                   "these geometry types.)",
                   name);
      return true;
    }
    return false;
  };
  // Case-insensitive linear search; anonymous entries never match because their name is empty.
  for (int i = 0; i < cacheUsedCount; ++i) {
    CMaterialCacheEntry* e = cacheList[i];
    if (e->name[0] && __qel_stricmp(e->name, name) == 0) {
      if (unsupported(e)) return nullptr;
      if (e->refCount != -999) ++e->refCount;
      return e;
    }
  }
  // A miss takes a new entry with count 1. If the file fails, the placeholder material fills it,
  // named "placeholder", so each later lookup of the same missing name finds no match and takes
  // another entry; error keeps the first message.
  CMaterialCacheEntry* e = takeEntry();
  e->refCount = 1;
  bool ok = e->load(name, error);
  if (!ok) {
    String local;
    e->setDefaults();
    if (e->load("placeholder", local)) {
      REDTEXT(DEBUG_CHANNEL_MATERIAL, "MATERIAL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", name);
      ok = true;
    }
  }
  if (ok && !unsupported(e)) return e;
  // On failure the entry stays in the list, empty-named with count 0, until removeUnused deletes
  // it.
  e->setDefaults();
  e->refCount = 0;
  return nullptr;
}

CMaterial* CMaterialCache::loadByName(const char* name, int geometryTypes, char* error) {
  String e;
  CMaterial* m = loadByName(name, geometryTypes, e);
  // The message is cut to 255 characters plus NUL; a null error buffer is allowed.
  if (!m && error) std::snprintf(error, 256, "%s", (const char*)e);
  return m;
}

CMaterial* CMaterialCache::loadBinary(CInStream& in, int geometryTypes) {
  uint8_t first[4] = {};
  in.read(first, 4);
  // The four marker bytes are consumed, and the record that follows becomes a new anonymous entry
  // with count 1, never matched against existing materials.
  if (first[0] == 0) {  // the marker of an inline record
    CMaterialCacheEntry* e = takeEntry();
    e->refCount = 1;
    e->loadBinary(in);
    return e;
  }
  char name[256] = {};
  int length = 0;
  // Otherwise those four bytes begin the name and a NUL among them ends it: "ab\0\0" gives "ab"
  // with no more reads; "abcd" then "e\0" reads six bytes and pads two more to eight.
  for (int i = 0; i < 4 && first[i]; ++i) name[length++] = char(first[i]);
  bool ended = length < 4;
  int read = 4;
  while (!ended) {
    const int c = in.getChar();
    ++read;
    // A negative value (end of stream) also ends the name.
    if (c <= 0) break;  // the terminator, or the end of the stream
    if (length == 255) GTFO("Can't cache material '%s'.  %s", name, "name is too long");
    name[length++] = char(c);
  }
  // read counts from the first byte, so padding aligns the whole reference to 4 bytes.
  while (read % 4) {
    in.getChar();
    ++read;
  }
  String error;
  CMaterial* m = loadByName(name, geometryTypes, error);
  // Unlike loadByName, a failure here is fatal.
  if (!m) GTFO("Can't cache material '%s'.  %s", name, (const char*)error);
  return m;
}

void CMaterialCache::addReference(CMaterial* m) {
  if (!m) GTFO("CMaterialCache::addReference - can't add reference to NULL material!");
  auto* e = static_cast<CMaterialCacheEntry*>(m);
  if (e->refCount != -999) ++e->refCount;
}

void CMaterialCache::removeReference(CMaterial* m) {
  if (!m) return;
  auto* e = static_cast<CMaterialCacheEntry*>(m);
  // Reaching 0 frees nothing; the entry survives until removeUnused.
  if (e->refCount != -999) --e->refCount;
}

CMaterial* CMaterialCache::copyToAnonymous(CMaterial* m) {
  if (!m) GTFO("CMaterialCache::copy - NULL material!");
  CMaterialCacheEntry* e = takeEntry();
  // Only the CMaterialGen2 part is copied, so the new entry keeps its own cacheIndex and its count
  // of 1; clearing the name keeps lookups by name from returning it.
  static_cast<CMaterialGen2&>(*e) = static_cast<const CMaterialGen2&>(*m);
  std::memset(e->name, 0, sizeof e->name);
  e->refCount = 1;
  return e;
}

void CMaterialCache::removeUnused(bool) {
  if (!materialCacheInitted) return;
  int kept = 0;
  // Packs survivors in order and renumbers them: counts [1, 0, 2] keep the first and third as
  // indices 0 and 1 and set cacheUsedCount to 2. Only a count of exactly 0 is deleted, and the
  // argument is ignored.
  for (int i = 0; i < cacheUsedCount; ++i) {
    CMaterialCacheEntry* e = cacheList[i];
    if (e->refCount == 0) {
      // Clears gLastMaterial when it points at an entry being deleted, so it never refers to freed
      // memory.
      if (gLastMaterial == e) gLastMaterial = nullptr;
      delete e;
    } else {
      e->cacheIndex = kept;
      cacheList[kept++] = e;
    }
  }
  for (int i = kept; i < cacheUsedCount; ++i) cacheList[i] = nullptr;
  cacheUsedCount = kept;
}

// Null before init and after kill.
CMaterial* CMaterialCache::getStockMaterial(EStockMaterial which) { return stockMaterialList[which]; }

void CMaterialCache::cacheStockMaterials() {
  if (!materialCacheInitted) return;
  for (int i = 0; i < 5; ++i) {
    String error;
    CStrList warnings;
    if (stockMaterialList[i] && !stockMaterialList[i]->cache(error, warnings))
      GTFO("Error caching stock material '%s'.  %s", kStockMaterialNames[i], (const char*)error);
  }
}

void CMaterialCache::packageHandler__mat(int32_t, const char* chunkName, CInStream& in) {
  char name[kPathComponentSize];
  std::snprintf(name, sizeof name, "%s", chunkName);
  // A chunk already cached under the same name is skipped without reading its stream. A new entry
  // keeps count 0 from takeEntry, so the next removeUnused deletes it unless it has been
  // referenced by then.
  removeExtension(name);
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i]->name[0] && __qel_stricmp(cacheList[i]->name, name) == 0) return;
  CMaterialCacheEntry* e = takeEntry();
  e->loadBinary(in);
  std::snprintf(e->name, sizeof e->name, "%s", name);
}

// ---- the render API's stock selections -----------------------------------------------------------
void CMini3D::selectWhiteDiffuseMaterial() { CMaterialCache::getStockMaterial(eStockMaterial_WhiteDiffuse)->select(); }
// Like the line above, this needs init, and select is fatal if the stock material's cached field
// is 0.
void CMini3D::selectWhiteSelfIlluminatedMaterial() {
  CMaterialCache::getStockMaterial(eStockMaterial_WhiteSelfIlluminated)->select();
}
