#pragma once
// The package chunk handlers of the game, in the order
// CGameBase::registerPackageLoadHandlers registers them (18 in all):
//   "1tex" textures, "_smf" "ssmf" static models, "_skl" skeletons, "_dfm"
//   "sdfm" skinned models, "_ani" animations, "_bnk" sound banks, "_mat"
//   materials, "_cin" streamed cinematics, "_cib" character infos, "phy2"
//   physics definitions, "_sub" subtitles, "_ccf" "_cch" colour curves; then
//   the effects' "_pyl" (CParticleFx::addPackageLoadHandlers) and the
//   skeletal simulation's "_sbs" and "_jug"
//   (CSkeletalSimFileCache::addPackageLoadHandlers).
// Each handler belongs to its subsystem's cache and is called directly.

inline constexpr int kGamePackageHandlerCount = 18;
