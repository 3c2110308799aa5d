#pragma once
// The package chunk handlers of the game, in the order
// CGameBase::registerPackageLoadHandlers registers them:
//   "1tex" textures, "_smf" "ssmf" static models, "_skl" skeletons, "_dfm"
//   "sdfm" skinned models, "_ani" animations, "_bnk" sound banks, "_mat"
//   materials, "_cin" streamed cinematics, "_cib" character infos, "phy2"
//   physics definitions, "_sub" subtitles, "_ccf" "_cch" colour curves; then
//   the effects' handlers ("_pyl") and the skeletal simulation's ("_sbs",
//   "_jug") through their own registration calls.
//
// Each handler belongs to its subsystem's cache. The subsystems install them
// here at start-up, before the registration runs (most sit above the
// framework and cannot be called from it directly). A tag whose owner has
// not installed a handler registers a stand-in that leaves the chunk unread;
// the package loader skips it.

#include "core/package.h"

inline constexpr int kGamePackageHandlerCount = 15;

struct SGamePackageHandler {
  const char* tag;
  const char* owner;            // what the handler fills, for reports
  PackageLoadHandler handler;   // null until the owner installs it
};

// The fixed table of the fifteen tags above, in registration order.
extern SGamePackageHandler gGamePackageHandlers[kGamePackageHandlerCount];

// Installs the handler of `tag` (one of the fifteen); false for another tag.
bool setGamePackageHandler(const char* tag, PackageLoadHandler handler);

// CParticleFx::addPackageLoadHandlers and
// CSkeletalSimFileCache::addPackageLoadHandlers, installed by the effects and
// the skeletal simulation; each registers its own tags when called.
extern void (*gParticleFxAddPackageLoadHandlers)();
extern void (*gSkeletalSimAddPackageLoadHandlers)();

// The stand-in registered for a tag whose owner has not installed its handler.
void packageHandlerNotInstalled(int32_t tag, const char* name, CInStream& stream);
