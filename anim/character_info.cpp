/*
 * Loads character-info files (".cib") from the "data" folder or from "_cib" package chunks into
 * one fixed global list, and applies their part-visibility rules to model instances.
 * getCharacterInfo and packageHandler__cib both build a CCharacterInfo through loadBinary, which
 * checks the versions and then reads the name and each variant; only a fully read info joins
 * infoList, and it stays there until kill. setupAnimations then turns animation names into
 * skeleton indices, using the model of the first variant. The stream helpers read little-endian
 * values; a rule's truncated or impossible data is fatal, while a bad info header only returns an
 * error.
 */
#include "anim/character_info.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "anim/character_info_variant.h"
#include "anim/skeleton_modelinstance.h"
#include "anim/skeletal_cache.h"
#include "core/asset_build_deps.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "render/texture.h"

CCharacterInfoManager theCharacterInfoManager;
int CCharacterInfoManager::infoCount = 0;
CCharacterInfo* CCharacterInfoManager::infoList[CCharacterInfoManager::kMaxInfos] = {};

namespace {

constexpr const char* kCharacterInfoDirectory = "data";

// Bytes from the read position to the end, or INT_MAX when the stream reports no length or
// position, so that count checks pass on such streams.
int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

// Little-endian; on a short read it returns false and leaves `v` as it was.
bool readI32(CInStream& in, int32_t& v) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return true;
}

// Unlike readI32, a short read here is fatal rather than returned.
int16_t readI16(CInStream& in) {
  uint8_t b[2];
  if (in.read(b, 2) != 2) GTFO("CCharacterInfoRule::loadBinary - truncated at byte %d", in.tell());
  return int16_t(uint16_t(b[0] | b[1] << 8));
}

// A count of int16 entries: not negative and inside the stream.
int32_t readEntryCount(CInStream& in, const char* what) {
  int32_t n = 0;
  if (!readI32(in, n)) GTFO("CCharacterInfoRule::loadBinary - truncated at byte %d", in.tell());
  if (n < 0 || int64_t(n) * 2 > bytesLeft(in)) GTFO("CCharacterInfoRule::loadBinary - bad %s count %d", what, n);
  return n;
}

// Case-insensitive linear search over the listed infos, matched against the name stored inside
// each file; a null name never matches.
CCharacterInfo* findInfo(const char* name) {
  for (int i = 0; i < CCharacterInfoManager::infoCount; ++i)
    if (name && __qel_stricmp(CCharacterInfoManager::infoList[i]->name, name) == 0)
      return CCharacterInfoManager::infoList[i];
  return nullptr;
}

}  // namespace

// ---- CCharacterInfoRule -----------------------------------------------------------------------

CCharacterInfoRule::~CCharacterInfoRule() {
  delete[] parts;
  delete[] masters;
}

// Delegates to the move assignment, which starts by freeing this object's arrays.
CCharacterInfoRule::CCharacterInfoRule(CCharacterInfoRule&& o) noexcept { *this = std::move(o); }

// Takes the source's arrays and leaves it with no parts, no masters and a capacity of 0, so only
// one of the two ever frees them.
CCharacterInfoRule& CCharacterInfoRule::operator=(CCharacterInfoRule&& o) noexcept {
  if (this == &o) return *this;
  delete[] parts;
  delete[] masters;
  kind = o.kind;
  partCount = o.partCount;
  parts = std::exchange(o.parts, nullptr);
  masters = std::exchange(o.masters, nullptr);
  masterCapacity = std::exchange(o.masterCapacity, 0);
  o.partCount = 0;
  return *this;
}

// Layout: kind, part count, that many int16 part indices, master count, that many int16 master
// indices. The parts are always reallocated at exactly their count.
void CCharacterInfoRule::loadBinary(CInStream& in) {
  if (!readI32(in, kind)) GTFO("CCharacterInfoRule::loadBinary - truncated at byte %d", in.tell());
  const int32_t n = readEntryCount(in, "part");
  delete[] parts;
  parts = nullptr;
  partCount = 0;
  if (n > 0) {
    parts = new (std::nothrow) int16_t[size_t(n)];
    if (!parts) GTFO("CCharacterInfoRule::allocMemory - out of it.");
  }
  partCount = n;
  for (int i = 0; i < n; ++i) parts[i] = readI16(in);
  const int32_t m = readEntryCount(in, "master");
  // The master buffer only grows. A block with fewer masters than the capacity overwrites only the
  // first m entries, and the later entries keep their earlier values.
  if (m > masterCapacity && m >= 1) {
    int16_t* grown = new (std::nothrow) int16_t[size_t(m)];
    if (!grown) GTFO("CCharacterInfoRule::vReallocateMasterParts: out of memory");
    for (int i = 0; i < m; ++i) grown[i] = -1;
    delete[] masters;
    masters = grown;
    masterCapacity = m;
  }
  for (int i = 0; i < m; ++i) masters[i] = readI16(in);
}

// The list ends at the capacity or at the first negative index. For example, masters {4, 7, -1, 9}
// checks parts 4 and 7 only. An empty list counts as not visible.
bool CCharacterInfoRule::allMastersVisible(const CDeformableModelInstance* instance) const {
  if (!masters || !instance || masterCapacity < 1 || masters[0] < 0) return false;
  for (int i = 0; i < masterCapacity && masters[i] >= 0; ++i)
    if (!instance->getPartStatus(masters[i])) return false;
  return true;
}

void CCharacterInfoRule::apply(CDeformableModelInstance* instance) const {
  if (!instance) return;
  const auto setAll = [&](bool shown) {
    for (int i = 0; i < partCount; ++i) instance->setPartStatus(parts[i], shown);
  };
  switch (kind) {
    // One part chosen at random is shown and the rest are hidden.
    case 1: {
      if (partCount < 1) return;  // no part to choose from
      const int r = iRand(0, partCount - 1);
      setAll(false);
      instance->setPartStatus(parts[r], true);
      break;
    }
    case 2: {
      // There are partCount + 1 possible draws. With 3 parts, r == 3 hides all three parts and
      // shows none.
      const int r = iRand(0, partCount);
      setAll(false);
      if (r < partCount) instance->setPartStatus(parts[r], true);
      break;
    }
    // The parts follow the masters: all shown when every master is shown, otherwise all hidden.
    case 3:
      setAll(allMastersVisible(instance));
      break;
    case 4:
      if (allMastersVisible(instance)) setAll(false);
      break;
    case 5:
      if (allMastersVisible(instance)) setAll(true);
      break;
    default:
      break;
  }
}

// ---- CCharacterInfo ---------------------------------------------------------------------------

CCharacterInfo::~CCharacterInfo() { freeMemory(); }

void CCharacterInfo::freeMemory() {
  delete[] variants;
  variants = nullptr;
  variantCount = 0;
  delete[] animationIndices;
  animationIndices = nullptr;
  animationCount = 0;
}

// Header: version, variant version, build-dependency list, a name field of kNameSize bytes, and
// the variant count. Any failure before the name is copied leaves this info unchanged.
bool CCharacterInfo::loadBinary(CInStream& in, String& error) {
  int32_t version = 0, variantVersion = 0;
  readI32(in, version);
  if (version != kVersion) {
    error.printf("CCharacterInfo::loadBinary - Bad version %d must be %d", version, kVersion);
    return false;
  }
  readI32(in, variantVersion);
  if (variantVersion != CCharacterInfoVariant::kVersion) {
    error.printf("CCharacterInfo::loadBinary - Bad variant version %d must be %d", variantVersion,
                 CCharacterInfoVariant::kVersion);
    return false;
  }
  if (!skipAssetBuildDependencyList(in)) {
    error.printf("CCharacterInfo::loadBinary - truncated at byte %d", in.tell());
    return false;
  }
  // The field is forced to end in a terminator before being copied, so `name` is always terminated
  // even when all kNameSize bytes are used.
  char field[kNameSize] = {};
  int32_t count = 0;
  if (in.read(field, kNameSize) != kNameSize || !readI32(in, count)) {
    error.printf("CCharacterInfo::loadBinary - truncated at byte %d", in.tell());
    return false;
  }
  // Every variant block takes at least its version and four counts.
  if (count < 0 || int64_t(count) * 20 > bytesLeft(in)) {
    error.printf("CCharacterInfo::loadBinary - Bad variant count %d", count);
    return false;
  }
  field[kNameSize - 1] = 0;
  std::memcpy(name, field, kNameSize);
  // This also drops the animation table, so setupAnimations must run again after a reload.
  freeMemory();
  if (count > 0) {
    variants = new (std::nothrow) CCharacterInfoVariant[size_t(count)];
    if (!variants) GTFO("CCharacterInfo::allocMemory - Out of memory");
  }
  variantCount = count;
  for (int i = 0; i < count; ++i) variants[i].loadBinary(in);
  return true;
}

// A negative index means a random variant; an index past the end gives null.
CCharacterInfoVariant* CCharacterInfo::getVariant(int index) const {
  if (index >= variantCount) return nullptr;
  if (index < 0) return variantCount > 0 ? &variants[iRand(0, variantCount - 1)] : nullptr;
  return &variants[index];
}

CCharacterInfoVariant* CCharacterInfo::getVariant(const char* variantName) const {
  if (!variantName) return nullptr;
  // "random" is matched case-insensitively and is reserved; otherwise the first variant with a
  // case-insensitively equal name is returned.
  if (__qel_stricmp(variantName, "random") == 0) return getVariant(-1);
  for (int i = 0; i < variantCount; ++i)
    if (__qel_stricmp(variants[i].variantName, variantName) == 0) return &variants[i];
  return nullptr;
}

// The old table is cleared first, so any failure leaves animationCount at 0. Only the skeleton of
// variant 0's model is consulted, so every variant is assumed to share its animation order.
bool CCharacterInfo::setupAnimations(const char* const* names, int count, String& error) {
  delete[] animationIndices;
  animationIndices = nullptr;
  animationCount = 0;
  if (variantCount < 1) {
    error = "No variations present";
    return false;
  }
  // At least one slot is allocated even when count is 0 or less. The unique_ptr frees the table on
  // every early return.
  std::unique_ptr<int16_t[]> table(new (std::nothrow) int16_t[size_t(count > 0 ? count : 1)]);
  if (!table) GTFO("Out of memory");
  CStrList warnings;
  // Takes a cache reference that is released on both the success path and the path without a
  // skeleton.
  CDeformableModel* model = CDeformableModelCache::load(variants[0].modelName, false, error, warnings);
  if (!model) return false;
  const CSkeleton* skeleton = model->peekSkeletonPtr();
  if (!skeleton) {
    CDeformableModelCache::removeReference(model, true);
    return false;
  }
  // Each result is narrowed to int16 in the same order as `names`, so entry i belongs to names[i].
  for (int i = 0; i < count; ++i) table[i] = int16_t(skeleton->findAnimationByName(names[i], nullptr));
  animationIndices = table.release();
  animationCount = count;
  CDeformableModelCache::removeReference(model, true);
  return true;
}

bool CCharacterInfo::setupVariantModelInstance(CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                               String& error) const {
  if (!variant || !instance) return false;
  return variant->setupModelInstance(instance, error);
}

// ---- CCharacterInfoManager --------------------------------------------------------------------

CCharacterInfo* CCharacterInfoManager::getCharacterInfo(const char* infoName, const char* const* animationNames,
                                                         int count, String& error, CStrList&) {
  CCharacterInfo* info = findInfo(infoName);
  if (!info) {
    if (infoCount >= kMaxInfos) {
      error.printf("Character info manager is full.  (Size is %d)", kMaxInfos);
      return nullptr;
    }
    // The unique_ptr deletes a half-loaded info on any failure, so a failed load is never listed.
    std::unique_ptr<CCharacterInfo> loading(new (std::nothrow) CCharacterInfo);
    if (!loading) GTFO("Character info manager - out of memory");
    char file[256];
    std::snprintf(file, sizeof file, "%s", infoName ? infoName : "");
    changeExtension(file, ".cib", int(sizeof file));
    CInStreamFile in;
    // The name must stay inside the folder. Later calls find this info by the name inside the
    // file, not by `infoName`.
    if (!isNameInsideFolder(file) || !in.open(kCharacterInfoDirectory, file, eFileModeBinary)) {
      error.printf("Can't open %s", file);
      return nullptr;
    }
    if (!loading->loadBinary(in, error)) return nullptr;
    in.close();
    info = loading.release();
    infoList[infoCount++] = info;
  }
  // This runs on every call that passes names, including calls that find a cached info. A failure
  // here returns null but the info stays listed.
  if (count >= 1 && !info->setupAnimations(animationNames, count, error)) return nullptr;
  return info;
}

// The first chunk with a given name wins and later ones are ignored. Unlike getCharacterInfo, a
// full list or a bad chunk is fatal.
void CCharacterInfoManager::packageHandler__cib(int32_t, const char* chunkName, CInStream& stream) {
  if (findInfo(chunkName)) return;
  if (infoCount >= kMaxInfos) GTFO("Character info manager is full.  (Size is %d)", kMaxInfos);
  std::unique_ptr<CCharacterInfo> info(new (std::nothrow) CCharacterInfo);
  if (!info) GTFO("Character info manager - out of memory");
  String error;
  if (!info->loadBinary(stream, error))
    GTFO("Character info manager - can't load %s: %s", chunkName ? chunkName : "", (const char*)error);
  infoList[infoCount++] = info.release();
}

void CCharacterInfoManager::kill() {
  // Unlisted first, so that no listed info is ever a destroyed one.
  const int count = infoCount;
  // The list is emptied before anything is deleted, so a lookup made during deletion finds
  // nothing.
  infoCount = 0;
  for (int i = 0; i < count; ++i) {
    CCharacterInfo* info = infoList[i];
    infoList[i] = nullptr;
    delete info;
  }
}
