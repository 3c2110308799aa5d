/*
 * Loads a skinned model from a binary file, draws its packets with bone palettes, and answers
 * approximate queries against per-part boxes. load checks four version words, then reads the
 * header through a little-endian reader that aborts on short or oversized input and allocates
 * packets. After that it reads each packet's data in the same order. A skeleton must be attached,
 * through cache or setSkeletonPtr, before drawing or building pose frames, which abort without
 * one; attaching also derives bone pivots. Drawing batches consecutive packets sharing a palette,
 * and the ray and distance queries record their last hit in static fields shared by every model.
 */
#include "anim/skeleton_model.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "core/asset_build_deps.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "render/actor_draw_info.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/texture.h"

const char* const CDeformableModel::kDirectory = "skeletal";
// Normal of the last ray hit, written by approxRayTrace and shared by every model.
CVector CDeformableModel::intersectionNormal(0, 0, 0);
// Part of the last hit, written by approxRayTrace and approxFindDistanceToPoint; -1 until then.
int32_t CDeformableModel::intersectedPart = -1;

namespace {

constexpr int kMaterialVersionBinary = 0x6001A;
constexpr int kPacketVersionBinary = 9;

// Header fields of one file; a short read is a broken record.
struct SReader {
  CInStream& in;
  const char* modelName;

  // Aborts through GTFO, naming the model and the byte where reading stopped.
  [[noreturn]] void truncated() {
    GTFO("Error loading '%s'.  truncated at byte %d", modelName, in.tell());
  }
  int32_t i32() {
    uint8_t b[4];
    if (in.read(b, 4) != 4) truncated();
    // Assembles the bytes little-endian regardless of host order: bytes 01 02 00 00 give 513.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  int16_t i16() {
    uint8_t b[2];
    if (in.read(b, 2) != 2) truncated();
    return int16_t(uint16_t(b[0] | b[1] << 8));
  }
  float f32() {
    const int32_t v = i32();
    float f;
    // Reinterprets the 32 bits as a float without numeric conversion.
    std::memcpy(&f, &v, 4);
    return f;
  }
  CVector vec() {
    CVector v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
  }
  // fieldBytes must not exceed 256, the local buffer's size. Copies at most keep - 1 bytes and
  // always terminates. A 128-byte field into a 64-byte target keeps 63 characters; a shorter field
  // is zero-padded.
  void chars(char* out, int fieldBytes, int keep) {
    char field[256] = {};
    if (in.read(field, fieldBytes) != fieldBytes) truncated();
    std::memset(out, 0, size_t(keep));
    std::memcpy(out, field, size_t(fieldBytes < keep ? fieldBytes : keep - 1));
    out[keep - 1] = 0;
  }
  // A count that sizes an allocation: not negative and, each item taking at
  // least itemBytes, inside what the stream still holds.
  int32_t count(const char* what, long long itemBytes) {
    const int32_t n = i32();
    // A negative length or position is treated as unknown and leaves the count unbounded.
    const int length = in.getLength(), position = in.tell();
    const long long left = (length < 0 || position < 0) ? LLONG_MAX : (long long)length - position;
    // With 100 bytes left and 20-byte items, counts up to 5 pass.
    if (n < 0 || (long long)n * itemBytes > left)
      GTFO("Error loading '%s'.  %s count %d does not fit the file", modelName, what, n);
    return n;
  }
};

// Sizes truncate towards zero; what no int can hold is pinned to the range
// (NaN counts as 0).
int truncateSize(float size) {
  // NaN is the only value unequal to itself.
  if (!(size == size)) return 0;
  // 2147483520 is the largest float below 2^31, so anything at or above it cannot convert and is
  // pinned. -2^31 is exact and converts to INT_MIN.
  if (size >= 2147483520.0f) return INT_MAX;
  if (size <= -2147483648.0f) return INT_MIN;
  return int(size);
}

bool isTransparentMaterial(const CMaterial* m) {
  // Blend modes 1 to 3 make a material transparent whatever its alpha mode.
  const int effective = (m->blendMode == 1 || m->blendMode == 2 || m->blendMode == 3) ? 8 : m->alphaMode;
  return effective >= 2;
}

// The render API's table takes 75 bones; longer palettes are cut there too.
void loadPalette(const SDeformableBonePalette* palette, const CXForm* bones, const CSkeleton* skeleton,
                 const CVector* pivots, bool last) {
  // Without a palette, the whole skeleton's matrices are loaded with no bone list.
  if (!palette) {
    CMini3D::setBoneMatrixPalette(bones, skeleton->boneCount, nullptr, pivots);
    return;
  }
  SBonePalette api;
  api.count = palette->count < kBoneListEntries ? palette->count : kBoneListEntries;
  for (int i = 0; i < api.count; ++i) api.bones[i] = palette->bones[i];
  // last loads through setLastBoneMatrixPalette instead; only display-list drawing asks for it.
  if (last) CMini3D::setLastBoneMatrixPalette(bones, skeleton->boneCount, &api, pivots);
  else CMini3D::setBoneMatrixPalette(bones, skeleton->boneCount, &api, pivots);
}

}  // namespace

// ---- CBonePacket ------------------------------------------------------------------------------

void CBonePacket::loadHeader(CInStream& in) {
  // Fields come in a fixed order: version, then material and palette indices, then counted 16-bit
  // show and hide part lists, then the base render packet header. Counts outside 0..kMaxPartRefs
  // abort.
  SReader r{in, "bone packet"};
  const int32_t version = r.i32();
  if (version != kVersion) GTFO("CBonePacket::loadHeader - Bad version %d must be %d", version, kVersion);
  materialIndex = r.i32();
  paletteIndex = r.i32();
  showPartCount = r.i32();
  if (showPartCount < 0 || showPartCount > kMaxPartRefs)
    GTFO("CBonePacket::loadHeader - %d show-parts, max is %d", showPartCount, kMaxPartRefs);
  for (int i = 0; i < showPartCount; ++i) showParts[i] = r.i16();
  hidePartCount = r.i32();
  if (hidePartCount < 0 || hidePartCount > kMaxPartRefs)
    GTFO("CBonePacket::loadHeader - %d hide-parts, max is %d", hidePartCount, kMaxPartRefs);
  for (int i = 0; i < hidePartCount; ++i) hideParts[i] = r.i16();
  CRenderPacket::loadHeader(in);
}

// ---- CDeformableModel: memory -----------------------------------------------------------------

CDeformableModel::CDeformableModel() {
  // Parts start enabled, and thresholds halve per level: 100, 50, 25, 12 and so on.
  for (int32_t& f : partFlags) f = 1;
  resetBoneArrays();
  for (int i = 0; i < kMaxLods; ++i) lods[i].threshold = 100 >> i;
}

CDeformableModel::~CDeformableModel() { freeMemory(); }

void CDeformableModel::resetBoneArrays() {
  for (int i = 0; i < MAX_BONES; ++i) {
    boneOffsets[i] = CVector(0, 0, 0);
    bonePivots[i] = CVector(0, 0, 0);
    boneBoxes[i].setEmpty();
    boneValuesA[i] = 0;
    boneValuesB[i] = 0;
  }
}

// Frees first, so a reload keeps no old packets, materials or skeleton. Parts are not allocated
// here; their count is only bounded by kMaxParts. Thresholds are reset, and loadHeader then
// overwrites them for the LODs it reads.
void CDeformableModel::allocMemory(int nLods, int nMaterials, int nParts, int nTags, int nMorphs) {
  freeMemory();
  if (nLods > 0 && nMaterials <= 0) GTFO("CDeformableModel::allocMemory - must have one texture");
  if (nParts > kMaxParts)
    GTFO("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxParts, nParts);
  if (nLods > kMaxLods)
    GTFO("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxLods, nLods);
  lodCount = nLods;
  materialCount = nMaterials;
  partCount = nParts;
  tagCount = nTags;
  morphNameCount = nMorphs;
  for (int i = 0; i < kMaxLods; ++i) {
    lods[i].threshold = 100 >> i;
    lods[i].disabled = 0;
  }
  materialPal.assign(size_t(nMaterials), nullptr);
  tags.assign(size_t(nTags), STag());
  // One zeroed block holding nMorphs names of kMorphNameSize bytes each.
  morphNameBlock.assign(size_t(nMorphs) * kMorphNameSize, 0);
}

void CDeformableModel::freeBonePackets() {
  for (SLod& lod : lods) {
    // Packet arrays come from array new in loadHeader, hence delete[].
    delete[] lod.packets;
    lod.packets = nullptr;
    lod.packetCount = 0;
  }
  palettes.clear();
  paletteCount = 0;
}

void CDeformableModel::freeMemory() {
  freeBonePackets();
  // Releases one material cache reference per slot.
  for (CMaterial* m : materialPal) CMaterialCache::removeReference(m);
  materialPal.clear();
  morphNameBlock.clear();
  tags.clear();
  name[0] = 0;
  skeletonName[0] = 0;
  if (skeleton) skeleton->removeRef();
  skeleton = nullptr;
  // boneCount is cleared too, which is why loadHeader sets it only after allocMemory.
  lodCount = materialCount = partCount = tagCount = morphNameCount = boneCount = 0;
  resetBoneArrays();
}

// ---- loading ----------------------------------------------------------------------------------

bool CDeformableModel::loadBinaryHeaderVersion(CInStream& in, String& error, int) {
  // Four version words are read in this order, each little-endian. The first mismatch reports the
  // value read and the one expected, and returns false rather than aborting.
  static const struct {
    int expected;
    const char* format;
  } kChecks[] = {{kVersion, "Incorrect .bfm version %d - current version is %d"},
                 {kMaterialVersionBinary, "Incorrect .mtb version %d - current version is %d"},
                 {kPacketVersionBinary, "Incorrect render packet version %d - current version is %d"},
                 {CBonePacket::kVersion, "Incorrect bone packet version %d - current version is %d"}};
  for (const auto& check : kChecks) {
    uint8_t b[4];
    if (in.read(b, 4) != 4) {
      error.printf("truncated at byte %d", in.tell());
      return false;
    }
    const int32_t version = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    if (version != check.expected) {
      error.printf(check.format, version, check.expected);
      return false;
    }
  }
  return true;
}

void CDeformableModel::loadHeader(CInStream& in, const char* modelName) {
  const char* label = modelName ? modelName : "";
  // The start position is used to measure the header size and its padding.
  const int start = in.tell();
  String versionError;
  if (!loadBinaryHeaderVersion(in, versionError)) GTFO("Error loading '%s'.  %s", label, (const char*)versionError);
  // Ensures the whole name fits the fixed name field written at the end.
  if (std::strlen(label) >= size_t(kNameSize)) GTFO("Error loading '%s'.  name too long", label);
  if (!skipAssetBuildDependencyList(in)) GTFO("Error loading '%s'.  truncated at byte %d", label, in.tell());

  SReader r{in, label};
  const int32_t nLods = r.i32(), nParts = r.i32(), nBones = r.i32(), nMaterials = r.i32(), nTags = r.i32(),
                nPalettes = r.i32(), nMorphs = r.i32();
  // kMaxParts flags are always read, whatever nParts is, and copied whole into partFlags.
  int32_t flags[kMaxParts];
  for (int32_t& f : flags) f = r.i32();
  if (nLods < 0 || nParts < 0 || nMaterials < 0)
    GTFO("Error loading '%s'.  negative count (%d LODs, %d parts, %d materials)", label, nLods, nParts, nMaterials);
  if (nBones < 0 || nBones > MAX_BONES) GTFO("Error loading '%s'.  %d bones, max is %d", label, nBones, MAX_BONES);
  // Each remaining count sizes an allocation: at least its records' bytes
  // must still be in the stream.
  const int64_t left = in.getLength() >= 0 && in.tell() >= 0 ? int64_t(in.getLength()) - in.tell() : INT64_MAX;
  // Each count is multiplied by a lower bound on its record size. A count that could not fit in
  // what remains of the stream aborts before it sizes an allocation. Part and LOD counts are
  // bounded by allocMemory instead.
  if (nTags < 0 || (long long)nTags * 92 > left || nPalettes < 0 || (long long)nPalettes * 4 > left ||
      nMorphs < 0 || (long long)nMorphs * kMorphNameSize > left || (long long)nMaterials * 4 > left)
    GTFO("Error loading '%s'.  counts (%d tags, %d palettes, %d morph names, %d materials) do not fit the file", label,
         nTags, nPalettes, nMorphs, nMaterials);

  // allocMemory frees and zeros the counts, so boneCount, paletteCount and palettes are set after
  // it.
  allocMemory(nLods, nMaterials, nParts, nTags, nMorphs);
  std::memcpy(partFlags, flags, sizeof partFlags);
  boneCount = nBones;
  paletteCount = nPalettes;
  palettes.assign(size_t(nPalettes), SDeformableBonePalette());

  // Thresholds are read only for the LODs present; the others keep their defaults.
  for (int i = 0; i < lodCount; ++i) {
    lods[i].threshold = r.i32();
    lods[i].disabled = r.i32();
  }
  // A 128-byte field, trimmed if skeletonName is smaller.
  r.chars(skeletonName, 128, int(sizeof skeletonName));
  for (int i = 0; i < partCount; ++i) {
    SPart& p = parts[i];
    r.chars(p.name, kPartNameBytes, int(sizeof p.name));
    p.boneIndex = r.i32();
    // Each part's bone must index the per-bone arrays.
    if (p.boneIndex < 0 || p.boneIndex >= MAX_BONES)
      GTFO("Error loading '%s'.  part %d is on bone %d", label, i, p.boneIndex);
    p.box.min = r.vec();
    p.box.max = r.vec();
  }
  for (STag& t : tags) {
    r.chars(t.name, kTagNameSize, kTagNameSize);
    t.boneIndex = r.i32();
    // -1 is accepted as a tag bone index, besides 0 to MAX_BONES - 1.
    if (t.boneIndex < -1 || t.boneIndex >= MAX_BONES)
      GTFO("Error loading '%s'.  tag %s is on bone %d", label, t.name, t.boneIndex);
    for (auto& row : t.offset.m)
      for (float& f : row) f = r.f32();
  }
  // Materials are read inline from this stream through the material cache.
  for (CMaterial*& m : materialPal) m = CMaterialCache::loadBinary(in, getMaterialGeometryTypes());
  // nBones was checked against MAX_BONES, so these loops stay within the per-bone arrays.
  for (int i = 0; i < nBones; ++i) boneOffsets[i] = r.vec();
  for (int i = 0; i < nBones; ++i) {
    boneBoxes[i].min = r.vec();
    boneBoxes[i].max = r.vec();
  }
  for (int i = 0; i < nBones; ++i) boneValuesA[i] = r.i32();
  for (int i = 0; i < nBones; ++i) boneValuesB[i] = r.i32();
  for (int p = 0; p < paletteCount; ++p) {
    SDeformableBonePalette& palette = palettes[size_t(p)];
    palette.count = r.i32();
    if (palette.count < 0 || palette.count > SDeformableBonePalette::kMaxEntries)
      GTFO("Error loading '%s'.  palette %d has %d bones, max is %d", label, p, palette.count,
           SDeformableBonePalette::kMaxEntries);
    for (int i = 0; i < palette.count; ++i) {
      palette.bones[i] = r.i32();
      // Drawing reads the instance's matrix of each named bone: one per bone of the file.
      if (palette.bones[i] < 0 || palette.bones[i] >= nBones)
        GTFO("Error loading '%s'.  palette %d names bone %d", label, p, palette.bones[i]);
    }
  }
  for (int i = 0; i < morphNameCount; ++i) {
    char* slot = &morphNameBlock[size_t(i) * kMorphNameSize];
    r.chars(slot, kMorphNameSize, kMorphNameSize);
  }
  for (int l = 0; l < lodCount; ++l) {
    SLod& lod = lods[l];
    // Bounds the packet count by a minimal per-packet size before allocating; n = 0 gives an empty
    // array and is not an error.
    const int32_t n = r.count("packet", 20 + CRenderPacket::kHeaderBytes);
    lod.packets = new (std::nothrow) CBonePacket[size_t(n)];
    if (!lod.packets && n) GTFO("CDeformableModel::loadHeader - Out of memory");
    lod.packetCount = n;
    for (int i = 0; i < n; ++i) {
      CBonePacket& packet = lod.packets[i];
      packet.loadHeader(in);
      if (packet.materialIndex < 0 || packet.materialIndex >= materialCount)
        GTFO("Error loading '%s'.  packet %d of LOD %d uses material %d of %d", label, i, l, packet.materialIndex,
             materialCount);
      // -1 is accepted; drawing then loads the whole skeleton instead of a palette.
      if (packet.paletteIndex < -1 || packet.paletteIndex >= paletteCount)
        GTFO("Error loading '%s'.  packet %d of LOD %d uses palette %d of %d", label, i, l, packet.paletteIndex,
             paletteCount);
    }
  }
  std::snprintf(name, sizeof name, "%s", label);
  // Skips pad bytes until the header length from start is a multiple of 16. A 37-byte header reads
  // 11 bytes to reach 48. Stops early at end of stream.
  int position = in.tell();
  while (position >= 0 && ((position - start) & 15) != 0) {
    uint8_t pad;
    if (in.read(&pad, 1) != 1) break;
    position = in.tell();
  }
  headerSize = position - start;
}

void CDeformableModel::loadData(CInStream& in) {
  // Packet data follows all headers, in the same LOD and packet order.
  for (int l = 0; l < lodCount; ++l)
    for (int i = 0; i < lods[l].packetCount; ++i) lods[l].packets[i].loadData(in);
}

bool CDeformableModel::load(const char* modelName, String& error) {
  const char* given = modelName ? modelName : "";
  // The 8 extra bytes in file leave room for the .bfm extension.
  if (std::strlen(given) >= size_t(kNameSize)) {
    error.printf("name too long");
    return false;
  }
  char file[kNameSize + 8];
  std::snprintf(file, sizeof file, "%s", given);
  changeExtension(file, ".bfm", int(sizeof file));
  CInStreamFile in;
  // A name outside the folder, or a missing file, falls back to the placeholder; only a missing
  // placeholder fails. Malformed content aborts inside loadHeader instead of returning false.
  if (!isNameInsideFolder(file) || !in.open(kDirectory, file, eFileModeBinary)) {
    if (!in.open(kDirectory, "placeholder.bfm", eFileModeBinary)) {
      error.printf("Can't open file '%s'", file);
      return false;
    }
    redText("MODEL", "MODEL: *ERROR* '%s' was NOT FOUND! - using placeholder.\n", given);
  }
  loadHeader(in, given);
  loadData(in);
  in.close();
  return true;
}

bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String&) {
  // The new skeleton gains a reference before the old one loses one, so setting the same skeleton
  // again never passes through zero.
  if (newSkeleton) newSkeleton->addRef();
  if (skeleton) skeleton->removeRef();
  skeleton = newSkeleton;
  if (!skeleton) return true;
  // Pivots accumulate offsets down the parent chain, so each parent must come before its children.
  // Bone 0 at (0,1,0) and its child at (0,2,0) give the child pivot (0,3,0).
  for (int i = 0; i < skeleton->boneCount && i < MAX_BONES; ++i) {
    const int parent = skeleton->bones[i].parent;
    bonePivots[i] = boneOffsets[i];
    if (parent >= 0 && parent < MAX_BONES) bonePivots[i] = bonePivots[i] + bonePivots[parent];
  }
  return true;
}

CSkeleton* CDeformableModel::getSkeletonPtr() const {
  if (!skeleton) GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
  return skeleton;
}

bool CDeformableModel::cache(bool, String& error, CStrList& warnings) {
  if (!skeleton) {
    String cacheError;
    CSkeleton* found = CSkeletonCache::load(skeletonName, cacheError, warnings);
    if (!found) {
      error.printf("Can't cache skeleton %s.  %s", skeletonName, (const char*)cacheError);
      return false;
    }
    // setSkeletonPtr takes the model's own reference, so the one from this lookup is dropped.
    setSkeletonPtr(found, error);
    CSkeletonCache::removeReference(found);
  }
  // The instance holds a matrix per skeleton bone and drawing reads one per
  // bone of the model.
  if (skeleton->boneCount < boneCount) {
    error.printf("Skeleton %s has %d bones, model %s needs %d", skeleton->name, skeleton->boneCount, name, boneCount);
    return false;
  }
  // Stops at the first material that fails to cache; the skeleton is cached last.
  for (CMaterial* m : materialPal)
    if (m && !m->cache(error, warnings)) return false;
  return skeleton->cache(error, warnings);
}

// ---- lookups ----------------------------------------------------------------------------------

int CDeformableModel::findPartByName(const char* partName, char* error) const {
  // Case-insensitive match; the first matching part wins, and a null name matches none.
  for (int i = 0; i < partCount; ++i)
    if (partName && __qel_stricmp(parts[i].name, partName) == 0) return i;
  // error must hold at least 256 bytes.
  if (error) std::snprintf(error, 256, "Can't find part %s in model %s", partName ? partName : "", name);
  return -1;
}

int CDeformableModel::findTagByName(const char* tagName) const {
  for (int i = 0; i < tagCount; ++i)
    if (tagName && __qel_stricmp(tags[size_t(i)].name, tagName) == 0) return i;
  return -1;
}

namespace {

// Scans from the coarsest level down to 1 and takes the first enabled level whose threshold
// exceeds size, else level 0. With thresholds 100, 50, 25: size 30 gives level 1, size 10 gives
// level 2, and size 120 gives level 0.
int chooseLod(const CDeformableModel& model, int size) {
  for (int level = model.lodCount - 1; level >= 1; --level)
    if (!model.lods[level].disabled && model.lods[level].threshold > size) return level;
  return 0;
}

}  // namespace

int CDeformableModel::determineLod(const CBoundingBox3D& box, int& size) const {
  // With fewer than two LODs, size is reported as -1 and level 0 is used.
  if (lodCount < 2) {
    size = -1;
    return 0;
  }
  const CVector centre = (box.min + box.max) * 0.5f;
  const float point[3] = {centre.x, centre.y, centre.z};
  // Projects the box's vertical extent at its centre.
  size = truncateSize(CMini3D::getPixelHeight(box.max.y - box.min.y, point));
  return chooseLod(*this, size);
}

int CDeformableModel::determineLod(const CActorDrawInfo* actor, int& size) const {
  if (lodCount < 2 || !actor) {
    size = -1;
    return 0;
  }
  size = truncateSize(CMini3D::getScreenHeightPercent(actor));
  return chooseLod(*this, size);
}

// ---- drawing ----------------------------------------------------------------------------------

bool CDeformableModel::isPacketVisible(const CBonePacket& packet, const bool* partEnable) const {
  // Part indices outside the model's parts count as switched off.
  const auto enabled = [&](int part) { return part >= 0 && part < partCount && partEnable && partEnable[part]; };
  // A packet needs at least one enabled show part and no enabled hide part. With null partEnable
  // every part counts as off, so nothing is visible, and a packet with no show parts is never
  // visible.
  bool shown = false;
  for (int i = 0; i < packet.showPartCount && !shown; ++i) shown = enabled(packet.showParts[i]);
  if (!shown) return false;
  for (int i = 0; i < packet.hidePartCount; ++i)
    if (enabled(packet.hideParts[i])) return false;
  return true;
}

void CDeformableModel::render(const CXForm* bones, const bool* partEnable, SMorph* morph, SRenderContext& context,
                              const SDeformableModelRenderOptions& options, int, const void*) {
  renderCommon(bones, partEnable, morph, options, context);
}

void CDeformableModel::renderCommon(const CXForm* bones, const bool* partEnable, SMorph*,
                                    const SDeformableModelRenderOptions& options, SRenderContext& context) {
  // A negative LOD means level 0. An override array replaces the material palette and is indexed
  // the same way.
  const int level = options.lod < 0 ? 0 : options.lod;
  CMaterial* const* palette = options.materialOverride ? options.materialOverride : materialPal.data();
  // Aborts without a skeleton, and this happens before the LOD range is checked.
  CSkeleton* skel = getSkeletonPtr();
  if (level >= lodCount || context.mode == 13) return;
  const SLod& lod = lods[level];

  CBonePacket* packetList[kRenderListSize];
  CMaterial* materialList[kRenderListSize];
  int listed = 0;
  // -2 never equals a valid palette index, including -1, so the first flush always loads a
  // palette.
  int groupPalette = -2, loadedPalette = -2;
  // Draws the listed packets, first loading the group's palette when it differs from the one
  // already loaded.
  const auto flush = [&] {
    if (listed == 0) return;
    if (groupPalette != loadedPalette) {
      CMini3D::boneCacheID = 0;
      loadPalette(groupPalette >= 0 ? &palettes[size_t(groupPalette)] : nullptr, bones, skel, bonePivots, false);
      loadedPalette = groupPalette;
    }
    context.renderBoneMesh(packetList, materialList, listed);
    listed = 0;
  };
  for (int i = 0; i < lod.packetCount; ++i) {
    CBonePacket& packet = lod.packets[i];
    CMaterial* material = packet.materialIndex >= 0 && packet.materialIndex < materialCount
                              ? palette[packet.materialIndex]
                              : nullptr;
    // A missing material aborts.
    if (!material) GTFO("Bogus material palette");
    // Each packet is drawn only in the pass matching its material's transparency.
    if (!(isTransparentMaterial(material) ? options.renderTransparent : options.renderOpaque)) continue;
    if (!isPacketVisible(packet, partEnable)) continue;
    // A full list draws what it holds and goes on with the same palette.
    if (packet.paletteIndex != groupPalette || listed == kRenderListSize) flush();
    groupPalette = packet.paletteIndex;
    packetList[listed] = &packet;
    materialList[listed] = material;
    ++listed;
  }
  flush();
}

// Draws runs of consecutive packets that share a palette, loading each palette only when it
// changes. Unlike renderCommon, runs have no size limit. In mode 18, when last-frame transforms
// are given, those are loaded too.
void CDeformableModel::renderDisplayListData(SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData& data,
                                             const void*) {
  CSkeleton* skel = getSkeletonPtr();
  int loadedPalette = -2;
  const int count = data.packetCount;
  int i = 0;
  while (i < count) {
    const int paletteIndex = data.packets[i]->paletteIndex;
    if (paletteIndex != loadedPalette) {
      CMini3D::boneCacheID = info && info->node ? int32_t(info->node->ownerWord) : 0;
      const SDeformableBonePalette* palette =
          paletteIndex >= 0 && paletteIndex < paletteCount ? &palettes[size_t(paletteIndex)] : nullptr;
      loadPalette(palette, data.boneTransforms, skel, bonePivots, false);
      if (info && info->mode == 18 && data.lastBoneTransforms)
        loadPalette(palette, data.lastBoneTransforms, skel, bonePivots, true);
      loadedPalette = paletteIndex;
    }
    int end = i + 1;
    while (end < count && data.packets[end]->paletteIndex == paletteIndex) ++end;
    // Without callback info, a default render context draws the run.
    SRenderContext fallback;
    (info ? static_cast<const SRenderContext&>(*info) : fallback)
        .renderBoneMesh(data.packets + i, data.materials + i, end - i);
    i = end;
  }
}

void SDeformableModelDisplayListData::render(SDisplayListCallbackInfo* info) const {
  if (model) model->renderDisplayListData(info, *this, nullptr);
}

// ---- approximate queries ----------------------------------------------------------------------

bool CDeformableModel::partCounts(int i, const bool* partEnable) const {
  // A part counts only when the lowest bit of its flags is set, its enable entry is true or
  // absent, and a skeleton has its bone.
  if (!(partFlags[i] & 1) || (partEnable && !partEnable[i])) return false;
  return skeleton && parts[i].boneIndex < skeleton->boneCount;
}

CXForm CDeformableModel::partTransform(int i, const CXForm* bones) const {
  const int bone = parts[i].boneIndex;
  // A CMatrix keeps the axes in its columns, a CXForm in its rows: transposed,
  // as the instance's canonical-to-body matrix.
  CXForm canonical;
  canonical.identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) canonical.m[r][c] = skeleton->bones[bone].canonical.m[c][r];
  return canonical * bones[bone];
}

void CDeformableModel::calcBoundingBox(CBoundingBox3D& out, const CXForm* bones, const bool* partEnable) const {
  out.setEmpty();
  for (int i = 0; i < partCount; ++i) {
    if (!partCounts(i, partEnable)) continue;
    CBoundingBox3D moved;
    // Each counted part's box is moved into body space and added.
    moved.setToTransformedBox(parts[i].box, partTransform(i, bones));
    out.add(moved);
  }
  // A box with min above max on any axis is replaced by a unit box from -1 to 1.
  if (out.min.x > out.max.x || out.min.y > out.max.y || out.min.z > out.max.z) {
    out.min = CVector(-1, -1, -1);
    out.max = CVector(1, 1, 1);
  }
}

float CDeformableModel::approxRayTrace(const CVector& start, const CVector& delta, const CXForm* bones,
                                       const bool* partEnable) const {
  // Hits are accepted only in (0, 1]; 1.01 is returned when there is none.
  float best = 1.01f;
  for (int i = 0; i < partCount; ++i) {
    if (!partCounts(i, partEnable)) continue;
    const CXForm toPart = partTransform(i, bones);
    const CXForm fromPart = inverse(toPart);
    // The ray is taken into the part's space so the box test works on an axis-aligned box.
    const CVector localStart = fromPart.transform(start);
    const CVector localDelta = fromPart.rotate(delta);
    CVector normal(0, 0, 0);
    const float t = parts[i].box.rayIntersect(localStart, localDelta, &normal);
    // The static fields are updated only when a closer hit is found.
    if (t > 0.0f && t <= 1.0f && t < best) {
      best = t;
      CVector n = toPart.rotate(normal);
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = length > 0.0f ? n * (1.0f / length) : CVector(0, 0, 0);
      intersectionNormal = n;
      intersectedPart = i;
    }
  }
  return best;
}

float CDeformableModel::approxFindDistanceToPoint(const CVector& point, const CXForm* bones, const bool* partEnable,
                                                  CVector* closest) const {
  // Reset, so -1 afterwards means no part counted.
  intersectedPart = -1;
  float best = 1e30f;
  for (int i = 0; i < partCount; ++i) {
    if (!partCounts(i, partEnable)) continue;
    const CXForm toPart = partTransform(i, bones);
    const CVector local = inverse(toPart).transform(point);
    const CBoundingBox3D& box = parts[i].box;
    // Clamping the point to the box in part space gives its closest point; a point inside the box
    // gives distance 0.
    const CVector clamped(local.x < box.min.x ? box.min.x : local.x > box.max.x ? box.max.x : local.x,
                          local.y < box.min.y ? box.min.y : local.y > box.max.y ? box.max.y : local.y,
                          local.z < box.min.z ? box.min.z : local.z > box.max.z ? box.max.z : local.z);
    const CVector d = local - clamped;
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    if (squared < best) {
      best = squared;
      if (closest) *closest = toPart.transform(clamped);
      intersectedPart = i;
    }
  }
  // Returns 1e15 when no part counted.
  return intersectedPart < 0 ? 1e15f : std::sqrt(best);
}

void CDeformableModel::getPoseFrame(const SGetPoseInfo& request) const {
  const CSkeleton* skel = getSkeletonPtr();
  skel->getPoseFrame(request);
  // Adds the model's bone offsets to the skeleton pose over the requested bones.
  addDefaultBoneOrgToPose(request.pose, boneOffsets, request.boneSet ? *request.boneSet : skel->allBones);
}

int CDeformableModel::getMemoryUsage(int flags, bool headerOnlyBytes) const {
  int total = int(sizeof(CDeformableModel)) + int(sizeof(SPart)) * partCount;
  for (int l = 0; l < lodCount; ++l)
    for (int i = 0; i < lods[l].packetCount; ++i) {
      int headerBytes = 0, dataBytes = 0;
      lods[l].packets[i].getMemoryUsage(headerBytes, dataBytes, flags);
      // Each packet's reported header bytes are not added; headerOnlyBytes leaves out the data
      // bytes as well.
      total += int(sizeof(CBonePacket)) + int(sizeof(CRenderPacket)) + (headerOnlyBytes ? 0 : dataBytes);
    }
  return total;
}
