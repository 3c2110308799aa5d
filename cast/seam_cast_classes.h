#pragma once
// not yet built: the cast class placed in levels that has no code yet (the
// cast video-to-texture gizmo): what exists is each class record, by name and
// parent, so that the class registry's order is whole. None can be created
// yet (a level placing one reports an abstract class).

#include "actors/video_gizmo.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"

// One class record: name, parent, file version 1, no create function.
#define CAST_SEAM_CLASS(Class, Parent)                                                                     \
  struct Class {                                                                                           \
    static inline int fileVersion = 1;                                                                     \
    static inline CEntityClassType registryEntry{#Class, nullptr, &fileVersion, 1, &Parent::registryEntry, \
                                                 int(sizeof(Parent)), nullptr};                            \
    static void initClass(CEntityClassTypeRegistry* registry) {                                            \
      registry->registerEntityClassType(&registryEntry);                                                   \
      registryEntry.inheritFromParent();                                                                   \
    }                                                                                                      \
  };

CAST_SEAM_CLASS(CCastVideoToTextureGizmo, CVideoToTextureGizmo)

#undef CAST_SEAM_CLASS
