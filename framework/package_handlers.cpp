#include "framework/package_handlers.h"

#include <cstring>

#include "anim/skeletal_cache.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "framework/game_base.h"
#include "framework/subtitle.h"
#include "platform/program_entry.h"
#include "render/material.h"
#include "render/model.h"
#include "world/colorcurves.h"

SGamePackageHandler gGamePackageHandlers[kGamePackageHandlerCount] = {
    {"1tex", "textures", &packageHandler_1tex},
    {"_smf", "static models", &CModelCache::packageHandler__smf},
    {"ssmf", "static models", &CModelCache::packageHandler__ssmf},
    {"_skl", "skeletons", &CSkeletonCache::packageHandler__skl},
    {"_dfm", "skinned models", nullptr},
    {"sdfm", "skinned models", nullptr},
    {"_ani", "animations", &CSkeletalAnimationFileCache::packageHandler__ani},
    {"_bnk", "sound banks", nullptr},
    {"_mat", "materials", &CMaterialCache::packageHandler__mat},
    {"_cin", "streamed cinematics", nullptr},
    {"_cib", "character infos", nullptr},
    {"phy2", "physics definitions", nullptr},
    {"_sub", "subtitles", &CSubtitleCache::packageHandler__sub},
    {"_ccf", "colour curves", &CColorCurvesManager::packageHandler__ccf},
    {"_cch", "HDR colour curves", &CColorCurvesHDRManager::packageHandler__cch},
};

void (*gParticleFxAddPackageLoadHandlers)() = nullptr;
void (*gSkeletalSimAddPackageLoadHandlers)() = nullptr;

bool setGamePackageHandler(const char* tag, PackageLoadHandler handler) {
  for (SGamePackageHandler& entry : gGamePackageHandlers) {
    if (tag && std::strcmp(entry.tag, tag) == 0) {
      entry.handler = handler;
      return true;
    }
  }
  return false;
}

// not yet built: the owning caches (models, skeletons, skinned models,
// animations, sound banks, materials, streamed cinematics, character infos,
// physics definitions, subtitles, effects, skeletal
// simulation); until one installs its handler its chunks are left unread.
void packageHandlerNotInstalled(int32_t tag, const char* name, CInStream& stream) {}

void CGameBase::registerPackageLoadHandlers() {
  for (const SGamePackageHandler& entry : gGamePackageHandlers)
    addPackageLoadHandler(entry.tag, entry.handler ? entry.handler : &packageHandlerNotInstalled);
  if (gParticleFxAddPackageLoadHandlers) {
    gParticleFxAddPackageLoadHandlers();
  } else {
    addPackageLoadHandler("_pyl", &packageHandlerNotInstalled);  // not yet built: effects
  }
  if (gSkeletalSimAddPackageLoadHandlers) {
    gSkeletalSimAddPackageLoadHandlers();
  } else {
    addPackageLoadHandler("_sbs", &packageHandlerNotInstalled);  // not yet built: skeletal simulation
    addPackageLoadHandler("_jug", &packageHandlerNotInstalled);
  }
}

void CGameBase::loadLevelPackages() {
  if (gUseStagingArea) return;
  char name[256];
  const auto load = [&](bool localized, const char* base) {
    if (localized) getLocalizedPackageName(base, name, sizeof name);
    else getPackageName(base, name, sizeof name);
    loadPackage(name);
    return gtfoCalled == 0 && !gQuitFlag.load();
  };
  if (load(false, "common") && load(true, "common") && load(true, levelName)) load(false, levelName);
}
