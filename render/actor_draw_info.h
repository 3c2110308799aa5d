#pragma once
// What the renderer reads of an actor it draws: where the actor stands, its
// local box, and how its nodes sort and which scenes and effect groups they
// join. The actor base (framework/actor_base.h) derives from it, so the
// display list, the render API and the skinned models take an actor as this.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/vector.h"

class CActorDrawInfo {
public:
  int getSortType() const { return sortType; }
  float getSortBias() const { return sortBias; }

  int32_t sortType = 0;
  float sortBias = 0.0f;
  bool allowRimLighting = false;
  bool lateScene = false;
  bool inMirrorScene = true;
  CVector pos{0, 0, 0};                  // "pos", synchronised
  uint32_t effectGroup = 0xFFFFFFFFu;    // "effectGroup"
  CBoundingBox3D localBox;               // (-4, 0, -4) .. (4, 8, 4) at construction
};
