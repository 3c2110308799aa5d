/*
 * Binds each package chunk tag to the load function of the subsystem cache that owns it, and loads
 * a level's packages in a fixed order. Registration hands each tag and function pair to
 * addPackageLoadHandler, and the effects and the skeletal simulation then add their own.
 * loadLevelPackages builds each package name and loads the packages one after another, stopping
 * early on a fatal report or a quit.
 */
#include "framework/package_handlers.h"

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/skeletal_cache.h"
#include "anim/skeletal_cache.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/package.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "framework/streaming_cinemat.h"
#include "framework/subtitle.h"
#include "physics/physics_object_def.h"
#include "platform/program_entry.h"
#include "platform/sound_engine.h"
#include "render/material.h"
#include "render/model.h"
#include "render/texture.h"
#include "render/chunk_list.h"
#include "world/colorcurves.h"
#include "world/navmesh.h"
#include "world/post_process_fx.h"

void CGameBase::registerPackageLoadHandlers() {
  addPackageLoadHandler("1tex", &packageHandler_1tex);
  addPackageLoadHandler("_smf", &CModelCache::packageHandler__smf);
  addPackageLoadHandler("ssmf", &CModelCache::packageHandler__ssmf);
  addPackageLoadHandler("_skl", &CSkeletonCache::packageHandler__skl);
  addPackageLoadHandler("_dfm", &CDeformableModelCache::packageHandler__dfm);
  addPackageLoadHandler("sdfm", &CDeformableModelCache::packageHandler__sdfm);
  addPackageLoadHandler("_ani", &CSkeletalAnimationFileCache::packageHandler__ani);
  addPackageLoadHandler("_bnk", &packageHandler__bnk);
  addPackageLoadHandler("_mat", &CMaterialCache::packageHandler__mat);
  addPackageLoadHandler("_cin", &packageHandler__cin);
  addPackageLoadHandler("_cib", &CCharacterInfoManager::packageHandler__cib);
  addPackageLoadHandler("phy2", &packageHandler_phy2);
  addPackageLoadHandler("_sub", &CSubtitleCache::packageHandler__sub);
  addPackageLoadHandler("_ccf", &CColorCurvesManager::packageHandler__ccf);
  addPackageLoadHandler("_cch", &CColorCurvesHDRManager::packageHandler__cch);
  gFx->addPackageLoadHandlers();
  CSkeletalSimFileCache::addPackageLoadHandlers();
}

void CGameBase::loadLevelPackages() {
  // With the staging area in use, no package is loaded here.
  if (gUseStagingArea) return;
  char name[256];
  const auto load = [&](bool localized, const char* base) {
    if (localized) getLocalizedPackageName(base, name, sizeof name);
    else getPackageName(base, name, sizeof name);
    loadPackage(name);
    // The answer says whether loading may go on: false once gtfoCalled is nonzero or the quit flag
    // is set.
    return gtfoCalled == 0 && !gQuitFlag.load();
  };
  // The order is common, localized common, localized level, then the level itself. The && stops
  // the chain at the first false answer.
  if (load(false, "common") && load(true, "common") && load(true, levelName)) load(false, levelName);
}
