#pragma once
// not yet built: the actor base's display properties that the display list
// copies into a node (sortType through getSortType, sortBias through
// getSortBias, allowRimLighting, lateScene, inMirrorScene, effectGroup); until
// the actor base has them every actor reads as the defaults below.

#include <cstdint>

#include "framework/actor_base.h"

inline int32_t getSortType(const CActorBase&) { return 0; }
inline float getSortBias(const CActorBase&) { return 0.0f; }
inline bool getAllowRimLighting(const CActorBase&) { return false; }
inline bool getLateScene(const CActorBase&) { return false; }
inline bool getInMirrorScene(const CActorBase&) { return true; }
inline int32_t getEffectGroup(const CActorBase&) { return 0; }
