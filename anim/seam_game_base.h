#pragma once
// not yet built: the skinned-model cache's package handlers, the character
// info manager and the skeletal-simulation file cache, as the game base
// registers, resets and stops them. Their chunks are left unread.

#include "core/package.h"

class CDeformableModelCache {
public:
  static void packageHandler__dfm(int32_t, const char*, CInStream&) {}
  static void packageHandler__sdfm(int32_t, const char*, CInStream&) {}
};

class CCharacterInfoManager {
public:
  static void packageHandler__cib(int32_t, const char*, CInStream&) {}
  static void reset() {}
  static void kill() {}
};

class CSkeletalSimFileCache {
public:
  static void packageHandler__sbs(int32_t, const char*, CInStream&) {}
  static void packageHandler__jug(int32_t, const char*, CInStream&) {}
  // Registers "_sbs" (soft bodies) and "_jug" (cloth).
  static void addPackageLoadHandlers() {
    addPackageLoadHandler("_sbs", &packageHandler__sbs);
    addPackageLoadHandler("_jug", &packageHandler__jug);
  }
  static void reset() {}
};
