#pragma once
// The caches that own every loaded keyframe file and skeleton: fixed lists
// searched by name (case-insensitive), reference counts per entry, and
// entries freed only by removeUnused at level changes.

#include <cstdint>

#include "anim/skeleton.h"
#include "anim/skeleton_animation.h"
#include "anim/skeleton_model.h"

class CInStream;
class COutStream;
class CStrList;
class String;

class CSkeletalAnimationFileCacheEntry : public CSkeletalAnimationFile {
public:
  int cacheIndex = 0;
  int refCount = 0;
};

class CSkeletalAnimationFileCache {
public:
  static constexpr int kCapacity = 700;

  static CSkeletalAnimationFile* load(const char* fileName, String& error, CStrList& warnings);
  static CSkeletalAnimationFile* findByName(const char* name);
  static void addReference(CSkeletalAnimationFile* file);
  static void removeReference(CSkeletalAnimationFile* file);
  static CSkeletalAnimationFileCacheEntry* allocFromCache(String& error);
  static void removeUnused(int flag);
  static void memoryUsageReport(COutStream& stream, bool verbose);
  static void packageHandler__ani(int32_t tag, const char* name, CInStream& stream);

  static bool initted;
  static int cacheUsedCount;
  static CSkeletalAnimationFileCacheEntry* cacheList[kCapacity];
};

class CSkeletonCacheEntry : public CSkeleton {
public:
  ~CSkeletonCacheEntry() override {}
  void addRef() override { ++refCount; }
  void removeRef() override { --refCount; }
  int cacheIndex = 0;
  int refCount = 0;
};

class CSkeletonCache {
public:
  static constexpr int kCapacity = 48;

  static CSkeleton* load(const char* name, String& error, CStrList& warnings);
  static CSkeleton* findByName(const char* name);
  static void addReference(CSkeleton* skeleton);
  static void removeReference(CSkeleton* skeleton);
  static CSkeletonCacheEntry* allocFromCache(String& error);
  static void removeUnused(int flag);
  static void memoryUsageReport(COutStream& stream, bool verbose);
  static void packageHandler__skl(int32_t tag, const char* name, CInStream& stream);
  // Adds the raw file name of the first animation named animationName of
  // every cached skeleton, in list order.
  static void getSkeletalAnimationFilenameList(const char* animationName, CStrList& list);

  static bool initted;
  static int cacheUsedCount;
  static CSkeletonCacheEntry* cacheList[kCapacity];
};

class CDeformableModelCacheEntry : public CDeformableModel {
public:
  ~CDeformableModelCacheEntry() override {}
  void addRef() override { ++refCount; }
  void removeRef() override { --refCount; }
  int cacheIndex = 0;
  int refCount = 0;
};

class CDeformableModelCache {
public:
  static constexpr int kCapacity = 40;

  // A model found without references is cached again first; a failure there
  // frees its memory and answers null, the entry left for the next sweep.
  static CDeformableModel* load(const char* name, bool flag, String& error, CStrList& warnings);
  static CDeformableModel* findByName(const char* name);
  static void addReference(CDeformableModel* model);
  static void removeReference(CDeformableModel* model, bool flag = false);
  static CDeformableModelCacheEntry* allocFromCache(String& error);
  static void removeUnused(int flag);
  static void memoryUsageReport(COutStream& stream, bool verbose);
  // "_dfm": header and data; "sdfm": the header, the data to follow in a "_dfm".
  static void packageHandler__dfm(int32_t tag, const char* name, CInStream& stream);
  static void packageHandler__sdfm(int32_t tag, const char* name, CInStream& stream);

  static bool initted;
  static int cacheUsedCount;
  static CDeformableModelCacheEntry* cacheList[kCapacity];
};

void initSkeletalSystem();
void killSkeletalSystem();
void skeletalModelMemoryUsageReport(COutStream& stream, bool verbose);
// Level changes: each cache's removeUnused, models first so that freed
// owners release what they hold before the next cache is swept.
void resetSkeletalCaches();
