#pragma once
// not yet built: the Flash kit object (CScaleformGFx, gScaleform); null
// until the UI starts, so its asset cache is neither loaded nor unloaded.

class CScaleformGFx {
public:
  static void kill() {}
  void loadAssetCache() {}
  void unloadAssetCache() {}
};
inline CScaleformGFx* gScaleform = nullptr;
