#pragma once
// not yet built: the skeletal-simulation file cache, as the game base
// registers and resets it. Its chunks are left unread.

#include "anim/character_info.h"
#include "anim/skeletal_cache.h"
#include "core/package.h"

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
