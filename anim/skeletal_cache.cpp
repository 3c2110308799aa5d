/*
 * Owns every loaded keyframe file, skeleton and skinned model in three fixed pointer arrays, one
 * per cache class, each filled front to back up to cacheUsedCount. A load looks the name up
 * case-insensitively and either reuses a hit with one more reference, or takes the next slot, adds
 * a reference and loads into it. Package handlers fill slots from streams without adding
 * references. Nothing is freed when a count drops to zero: removeUnused sweeps unreferenced
 * entries and packs the rest forward, but only after initSkeletalSystem has set the initted flags.
 * Each newly loaded keyframe file is announced to every cached skeleton's output graphs.
 */
#include "anim/skeletal_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "anim/skeleton_graph.h"
#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "core/string_utils.h"

// Set by initSkeletalSystem and cleared by killSkeletalSystem; removeUnused does nothing while it
// is false.
bool CSkeletalAnimationFileCache::initted = false;
int CSkeletalAnimationFileCache::cacheUsedCount = 0;
CSkeletalAnimationFileCacheEntry* CSkeletalAnimationFileCache::cacheList[CSkeletalAnimationFileCache::kCapacity] = {};

bool CSkeletonCache::initted = false;
int CSkeletonCache::cacheUsedCount = 0;
CSkeletonCacheEntry* CSkeletonCache::cacheList[CSkeletonCache::kCapacity] = {};

bool CDeformableModelCache::initted = false;
int CDeformableModelCache::cacheUsedCount = 0;
CDeformableModelCacheEntry* CDeformableModelCache::cacheList[CDeformableModelCache::kCapacity] = {};

namespace {

// Slots past the count may still hold an empty entry from before a sweep;
// reuse it rather than allocate again.
template <class Entry, int N>
Entry* takeSlot(Entry* (&list)[N], int& used) {
  // A reference, so the new entry is stored straight into the array; nothrow makes a failed
  // allocation come back as null instead of throwing.
  Entry*& slot = list[used];
  if (!slot) slot = new (std::nothrow) Entry();
  if (!slot) return nullptr;
  // The entry starts unreferenced at index used; a caller that keeps it must add a reference
  // before the next sweep frees it.
  slot->cacheIndex = used;
  slot->refCount = 0;
  ++used;
  return slot;
}

// Survivors keep their order, packed to the front with their new indices.
template <class Entry, int N, class Free>
void sweep(Entry* (&list)[N], int& used, Free freeEntry) {
  // Rebuilds the array from scratch: every slot is cleared as it is read, so survivors can be
  // written back at the front. For example, counts {2, 0, 1} in slots 0 to 2 free the middle entry
  // and leave the other two in slots 0 and 1, with used 2.
  used = 0;
  // Scans all N slots, not only the first used, so the count held before the sweep plays no part.
  for (int i = 0; i < N; ++i) {
    Entry* entry = list[i];
    list[i] = nullptr;
    if (!entry) continue;
    if (entry->refCount == 0) {
      freeEntry(entry);
      continue;
    }
    entry->cacheIndex = used;
    list[used++] = entry;
  }
}

// Called only when a keyframe file is newly loaded, so each output graph of each cached skeleton
// can take note of it; a cache hit does not call it again.
void notifySkeletons(CSkeletalAnimationFile* file) {
  for (int i = 0; i < CSkeletonCache::cacheUsedCount; ++i) {
    CSkeletonCacheEntry* skeleton = CSkeletonCache::cacheList[i];
    if (!skeleton) continue;
    for (CSkeletalAnimationHierarchyOutput* output : skeleton->animationOutputs)
      if (output) output->notifyAnimationFileCached(skeleton, file);
  }
}

// Entries sorted by name, null entries last.
template <class Entry>
bool entryNameLess(const Entry* a, const Entry* b) {
  // Orders a non-null entry before a null one and treats two nulls as equal, which keeps the
  // comparison a strict weak order for std::stable_sort.
  if (!a || !b) return a && !b;
  return __qel_stricmp(a->name, b->name) < 0;
}

}  // namespace

// --- keyframe files -------------------------------------------------------

CSkeletalAnimationFile* CSkeletalAnimationFileCache::findByName(const char* name) {
  // Linear, case-insensitive, first match within the used slots; a null name finds nothing.
  if (!name) return nullptr;
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i] && __qel_stricmp(cacheList[i]->name, name) == 0) return cacheList[i];
  return nullptr;
}

namespace {

// A file that graphs hold but the cache never made (one built in place) has
// no count to change; look the pointer up rather than assume its kind.
CSkeletalAnimationFileCacheEntry* entryOf(CSkeletalAnimationFile* file) {
  // Compares against all kCapacity slots; each entry pointer converts to its
  // CSkeletalAnimationFile base for the comparison.
  for (CSkeletalAnimationFileCacheEntry* e : CSkeletalAnimationFileCache::cacheList)
    if (e && e == file) return e;
  return nullptr;
}

}  // namespace

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file) {
  // A null file is fatal; a file not found in the cache is left alone without error.
  if (!file) GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
  if (CSkeletalAnimationFileCacheEntry* e = entryOf(file)) ++e->refCount;
}

void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file) {
  // Unlike addReference, null is ignored quietly. A count may reach zero here, but the entry stays
  // until removeUnused.
  if (!file) return;
  if (CSkeletalAnimationFileCacheEntry* e = entryOf(file)) --e->refCount;
}

CSkeletalAnimationFileCacheEntry* CSkeletalAnimationFileCache::allocFromCache(String& error) {
  // Checked first so takeSlot never indexes past the array; the second message covers a failed
  // allocation with the same text.
  if (cacheUsedCount >= kCapacity) {
    error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", kCapacity);
    return nullptr;
  }
  CSkeletalAnimationFileCacheEntry* entry = takeSlot(cacheList, cacheUsedCount);
  if (!entry) error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", kCapacity);
  return entry;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* fileName, String& error, CStrList&) {
  // A hit shares the cached file, which is neither reloaded nor announced to skeletons again.
  if (CSkeletalAnimationFile* found = findByName(fileName)) {
    addReference(found);
    return found;
  }
  CSkeletalAnimationFileCacheEntry* entry = allocFromCache(error);
  if (!entry) return nullptr;
  // The reference is added before loading so that a failed load only has to drop it back to zero;
  // the failed entry keeps its slot until the next sweep. The warnings list is not used.
  addReference(entry);
  if (!entry->loadBinary(fileName, error)) {
    removeReference(entry);
    return nullptr;
  }
  notifySkeletons(entry);
  return entry;
}

void CSkeletalAnimationFileCache::removeUnused(int) {
  if (!initted) return;
  // Animation entries release their key data through freeMemory before deletion; the other two
  // caches only delete.
  sweep(cacheList, cacheUsedCount, [](CSkeletalAnimationFileCacheEntry* e) {
    e->freeMemory();
    delete e;
  });
}

void CSkeletalAnimationFileCache::packageHandler__ani(int32_t, const char* name, CInStream& stream) {
  // The first stream under a name wins; later ones with the same name are skipped unread.
  if (findByName(name)) return;
  String error;
  CSkeletalAnimationFileCacheEntry* entry = allocFromCache(error);
  // Both a full cache and a bad stream are fatal here, since a package handler has no caller to
  // hand an error to.
  if (!entry) GTFO("Can't load %s because animation file cache is full.  (Size is %d)", name, kCapacity);
  if (!entry->loadStreamBinary(stream, error))
    GTFO("**ERROR** Failed to load animation %s from package.  %s", name, (const char*)error);
  // The name comes from the package, truncated to the entry's field. No reference is added, so a
  // sweep that runs before anything loads this name frees the entry.
  std::snprintf(entry->name, sizeof entry->name, "%s", name ? name : "");
  notifySkeletons(entry);
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& stream, bool verbose) {
  // Copies all kCapacity slots, nulls included, so sorting by name for the report leaves the cache
  // order untouched; nulls sort to the end and are skipped.
  std::vector<CSkeletalAnimationFileCacheEntry*> entries(cacheList, cacheList + kCapacity);
  std::stable_sort(entries.begin(), entries.end(), entryNameLess<CSkeletalAnimationFileCacheEntry>);
  double overhead = 0, data = 0;
  int count = 0;
  if (verbose) {
    stream.printf("%-70s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
    stream.printf("%-70s%11s%11s%11s\n", "---------", "--------", "----", "-----");
  }
  for (CSkeletalAnimationFileCacheEntry* e : entries) {
    if (!e) continue;
    SSkeletalAnimationFileStats stats;
    e->getStats(stats);
    // Byte counts become kilobytes: 2048 object bytes and 512 key bytes print as 2.00K, 0.50K and
    // 2.50K.
    const double o = stats.objectBytes / 1024.0, d = stats.keyBytes / 1024.0;
    if (verbose) stream.printf("%-70s%10.2fK%10.2fK%10.2fK\n", e->name, o, d, o + d);
    overhead += o;
    data += d;
    ++count;
  }
  if (verbose) {
    stream.printf("--------------\n");
    const FastString label("TOTAL for %d animations", count);
    stream.printf("%-70s%10.1fK%10.1fK%10.1fK\n\n", (const char*)label, overhead, data, overhead + data);
  } else {
    stream.printf("%d animations: %.1fK\n", count, overhead + data);
  }
}

// --- skeletons ------------------------------------------------------------

CSkeleton* CSkeletonCache::findByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i] && __qel_stricmp(cacheList[i]->name, name) == 0) return cacheList[i];
  return nullptr;
}

void CSkeletonCache::addReference(CSkeleton* skeleton) {
  // The reference goes through the skeleton's virtual addRef, which CSkeletonCacheEntry turns into
  // a change to its own refCount.
  if (!skeleton) GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
  skeleton->addRef();
}

void CSkeletonCache::removeReference(CSkeleton* skeleton) {
  // Null is ignored.
  if (skeleton) skeleton->removeRef();
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error) {
  if (cacheUsedCount >= kCapacity) {
    error.printf("Skeleton cache full. The cache can store a maximum of %d skeletons.", kCapacity);
    return nullptr;
  }
  CSkeletonCacheEntry* entry = takeSlot(cacheList, cacheUsedCount);
  if (!entry) error.printf("Skeleton cache full. The cache can store a maximum of %d skeletons.", kCapacity);
  return entry;
}

CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList& warnings) {
  // Skeletons are named by their load name with ".skl" in place of any
  // extension; look them up the same way.
  char skeletonName[128];
  std::snprintf(skeletonName, sizeof skeletonName, "%s", name ? name : "");
  // "hero.skb" becomes "hero" and then "hero.skl"; "hero" gains ".skl" directly.
  if (char* dot = std::strrchr(skeletonName, '.')) *dot = 0;
  const size_t length = std::strlen(skeletonName);
  // Appends only while ".skl" and its terminator fit in the 128-byte buffer; a longer name is
  // looked up without the extension.
  if (length + 4 < sizeof skeletonName) std::memcpy(skeletonName + length, ".skl", 5);
  if (CSkeleton* found = findByName(skeletonName)) {
    addReference(found);
    return found;
  }
  CSkeletonCacheEntry* entry = allocFromCache(error);
  if (!entry) return nullptr;
  addReference(entry);
  // The entry loads from the caller's name, not the rewritten one; CSkeleton::load then gives the
  // entry the ".skl" name that later lookups compare against.
  if (!entry->load(name, error, warnings)) {
    // Dropping the reference leaves the failed entry unreferenced, ready for the next sweep.
    removeReference(entry);
    return nullptr;
  }
  return entry;
}

void CSkeletonCache::removeUnused(int) {
  if (!initted) return;
  // A skeleton's destructor frees its graphs, so deleting the entry is enough here.
  sweep(cacheList, cacheUsedCount, [](CSkeletonCacheEntry* e) { delete e; });
}

void CSkeletonCache::packageHandler__skl(int32_t, const char* name, CInStream& stream) {
  if (findByName(name)) return;
  String error;
  CSkeletonCacheEntry* entry = allocFromCache(error);
  // Any allocFromCache failure stops with this message, a full cache included.
  if (!entry) GTFO("packageHandler__skl - Out of memory");
  // loadStreamBinary names the entry from name with its extension changed to ".skl"; no reference
  // is added.
  entry->loadStreamBinary(stream, name);
}

void CSkeletonCache::getSkeletalAnimationFilenameList(const char* animationName, CStrList& list) {
  if (!animationName) return;
  for (int i = 0; i < cacheUsedCount; ++i) {
    CSkeletonCacheEntry* skeleton = cacheList[i];
    if (!skeleton) continue;
    for (CSkeletalAnimationHierarchyOutput* output : skeleton->animationOutputs) {
      // Only the first matching output of each skeleton is added; a skeleton without one adds
      // nothing.
      if (output && output->name == animationName) {
        list.add(output->getRawFileName(skeleton));
        break;
      }
    }
  }
}

void CSkeletonCache::memoryUsageReport(COutStream& stream, bool verbose) {
  std::vector<CSkeletonCacheEntry*> entries(cacheList, cacheList + kCapacity);
  std::stable_sort(entries.begin(), entries.end(), entryNameLess<CSkeletonCacheEntry>);
  double total = 0;
  int count = 0;
  if (verbose) {
    stream.printf("%-45s%10s\n", "skeleton", "bytes");
    stream.printf("%-45s%10s\n", "-----------", "-----");
  }
  for (CSkeletonCacheEntry* e : entries) {
    if (!e) continue;
    CSkeleton::SStats stats;
    e->getStats(stats);
    // Each skeleton counts its cache-entry object plus the memory its stats report; an object of
    // 2048 bytes with 10240 bytes of animation memory prints as 12.0K.
    const double k = (double(sizeof(CSkeletonCacheEntry)) + stats.memory) / 1024.0;
    if (verbose) stream.printf("%-45s%10.1fK\n", e->name, k);
    total += k;
    ++count;
  }
  if (verbose) {
    stream.printf("--------------\n");
    const FastString label("TOTAL for %d skeletons", count);
    stream.printf("%-45s%10.1fK\n\n", (const char*)label, total);
  } else {
    stream.printf("%d skeletons: %.1fK\n", count, total);
  }
}

// --- skinned models -------------------------------------------------------

CDeformableModel* CDeformableModelCache::findByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < cacheUsedCount; ++i)
    if (cacheList[i] && __qel_stricmp(cacheList[i]->name, name) == 0) return cacheList[i];
  return nullptr;
}

void CDeformableModelCache::addReference(CDeformableModel* model) {
  if (!model) GTFO("CDeformableModelCache::addReference - can't add reference to NULL dfm!");
  model->addRef();
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool) {
  // The bool is not used.
  if (model) model->removeRef();
}

CDeformableModelCacheEntry* CDeformableModelCache::allocFromCache(String& error) {
  if (cacheUsedCount >= kCapacity) {
    error.printf("Deformable Model cache full. The cache can store a maximum of %d files.", kCapacity);
    return nullptr;
  }
  CDeformableModelCacheEntry* entry = takeSlot(cacheList, cacheUsedCount);
  if (!entry) error.printf("Deformable Model cache full. The cache can store a maximum of %d files.", kCapacity);
  return entry;
}

CDeformableModel* CDeformableModelCache::load(const char* name, bool flag, String& error, CStrList& warnings) {
  // Searched here rather than through findByName because the entry's own refCount is needed.
  for (int i = 0; i < cacheUsedCount; ++i) {
    CDeformableModelCacheEntry* entry = cacheList[i];
    if (!entry || !name || __qel_stricmp(entry->name, name) != 0) continue;
    // An entry nobody references, such as one a package handler filled, is cached with flag before
    // it is handed out; a referenced one is shared as it is. If caching fails, the entry keeps its
    // slot with its memory freed.
    if (entry->refCount == 0 && !entry->cache(flag, error, warnings)) {
      entry->freeMemory();
      return nullptr;
    }
    addReference(entry);
    return entry;
  }
  CDeformableModelCacheEntry* entry = allocFromCache(error);
  if (!entry) return nullptr;
  addReference(entry);
  // Loading and caching must both succeed; either failure frees what was read and drops the single
  // reference, leaving the entry for the next sweep.
  if (!entry->load(name, error) || !entry->cache(flag, error, warnings)) {
    entry->freeMemory();
    removeReference(entry);
    return nullptr;
  }
  return entry;
}

void CDeformableModelCache::removeUnused(int) {
  if (!initted) return;
  sweep(cacheList, cacheUsedCount, [](CDeformableModelCacheEntry* e) { delete e; });
}

void CDeformableModelCache::packageHandler__sdfm(int32_t, const char* name, CInStream& stream) {
  if (findByName(name)) return;
  String error;
  CDeformableModelCacheEntry* entry = allocFromCache(error);
  if (!entry) GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name, kCapacity);
  // Only the header is read; headerOnly tells packageHandler__dfm that a later stream under this
  // name carries the data.
  entry->loadHeader(stream, name);
  entry->headerOnly = true;
}

void CDeformableModelCache::packageHandler__dfm(int32_t, const char* name, CInStream& stream) {
  if (CDeformableModel* found = findByName(name)) {
    // A model that is already complete ignores the repeat; a header-only one reads this stream's
    // header and data and is cached at once, and a failure there is fatal.
    if (!found->headerOnly) return;
    found->loadHeader(stream, name);
    found->loadData(stream);
    String error;
    CStrList warnings;
    if (!found->cache(error, warnings)) GTFO("Error caching model %s.  %s", name, (const char*)error);
    found->headerOnly = false;
    return;
  }
  String error;
  CDeformableModelCacheEntry* entry = allocFromCache(error);
  if (!entry) GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name, kCapacity);
  // A new entry gets its header and data but is not cached here; because it has no references yet,
  // load caches it the first time it is requested.
  entry->loadHeader(stream, name);
  entry->loadData(stream);
}

void CDeformableModelCache::memoryUsageReport(COutStream& stream, bool verbose) {
  std::vector<CDeformableModelCacheEntry*> entries(cacheList, cacheList + kCapacity);
  std::stable_sort(entries.begin(), entries.end(), entryNameLess<CDeformableModelCacheEntry>);
  double total = 0;
  int count = 0;
  if (verbose) {
    stream.printf("%-70s%11s%11s\n", "model", "bytes", "bones");
    stream.printf("%-70s%11s%11s\n", "---------", "--------", "------");
  }
  for (CDeformableModelCacheEntry* e : entries) {
    if (!e) continue;
    // Model usage comes from getMemoryUsage(-1, false), and the bone count from the model's
    // skeleton, or 0 when it has none.
    const double k = e->getMemoryUsage(-1, false) / 1024.0;
    const CSkeleton* skeleton = e->peekSkeletonPtr();
    if (verbose) stream.printf("%-70s%10.2fK%10.2d\n", e->name, k, skeleton ? skeleton->boneCount : 0);
    total += k;
    ++count;
  }
  if (verbose) {
    stream.printf("--------------\n");
    const FastString label("TOTAL for %d models", count);
    stream.printf("%-45s%10.1fK\n\n", (const char*)label, total);
  } else {
    stream.printf("%d skeletal models: %.1fK\n", count, total);
  }
}

// --- the system -----------------------------------------------------------

void initSkeletalSystem() {
  // Until this runs every removeUnused is a no-op, so no entry can be freed.
  CDeformableModelCache::initted = true;
  CSkeletalAnimationFileCache::initted = true;
  CSkeletonCache::initted = true;
}

void killSkeletalSystem() {
  // Each cache is swept and must come out empty; an entry still referenced is fatal. Models go
  // first, as in resetSkeletalCaches.
  if (CDeformableModelCache::initted) {
    CDeformableModelCache::removeUnused(0);
    if (CDeformableModelCache::cacheUsedCount)
      GTFO("%d model(s) left in the dfm cache.  See debug output for more info.", CDeformableModelCache::cacheUsedCount);
    // Cleared only after the check; a cache that was never initialised is neither swept nor
    // checked.
    CDeformableModelCache::initted = false;
  }
  if (CSkeletonCache::initted) {
    CSkeletonCache::removeUnused(0);
    if (CSkeletonCache::cacheUsedCount)
      GTFO("%d skeleton(s) left in the cache.  See debug output for more info.", CSkeletonCache::cacheUsedCount);
    CSkeletonCache::initted = false;
  }
  if (CSkeletalAnimationFileCache::initted) {
    CSkeletalAnimationFileCache::removeUnused(0);
    if (CSkeletalAnimationFileCache::cacheUsedCount)
      GTFO("%d animation(s) left in the animation file cache.  See debug output for more info.",
           CSkeletalAnimationFileCache::cacheUsedCount);
    CSkeletalAnimationFileCache::initted = false;
  }
}

// Writes the three reports in the order animations, skeletons, models.
void skeletalModelMemoryUsageReport(COutStream& stream, bool verbose) {
  CSkeletalAnimationFileCache::memoryUsageReport(stream, verbose);
  CSkeletonCache::memoryUsageReport(stream, verbose);
  CDeformableModelCache::memoryUsageReport(stream, verbose);
}

void resetSkeletalCaches() {
  // Each call checks its own cache's initted flag.
  CDeformableModelCache::removeUnused(0);
  CSkeletonCache::removeUnused(0);
  CSkeletalAnimationFileCache::removeUnused(0);
}
