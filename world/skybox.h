#pragma once
// The level's sky box. The world file's sky block is read here: its layer
// count, the moon direction and colour (handed to the level container) and the
// 50 layer groups.
//
// not yet built: sky layers. Until they come a block that names any layer is
// refused, and drawing, caching and re-initialising have nothing to do.

#include <cstdint>

#include "core/ql_string.h"
#include "core/vector.h"

class CInStream;
class CStrList;

class CSkyBox {
public:
  static constexpr int kMaxLayers = 50;

  CEulerAngles targetAngles{0.0f, 0.0f, 0.0f};
  CEulerAngles currentAngles{0.0f, 0.0f, 0.0f};
  float lightningTimer = 0.0f;
  float lightningAttack = 0.0f, lightningSustain = 0.0f, lightningDecay = 0.0f;
  float lightningIntensity = 0.0f;
  int32_t layerGroups[kMaxLayers] = {};

  bool LoadBinary(CInStream& stream, String& error, CStrList& warnings);
  void reset();
  void freeMemory() { reset(); }
  bool cache(String& error, CStrList& warnings) { return true; }
  bool reinit(String& error, CStrList& warnings) { return true; }
  void process(float dt);
  bool isEmpty() const { return true; }
};

extern CSkyBox* gSkyBox;
