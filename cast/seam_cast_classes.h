#pragma once
// not yet built: the cast classes placed in levels that have no code yet (the
// conversation tree nodes, the cast video-to-texture gizmo): what exists is each class record, by name and
// parent, so that the class registry's order is whole. None can be created
// yet (a level placing one reports an abstract class).

#include "actors/video_gizmo.h"
#include "actors/waypoint.h"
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

CAST_SEAM_CLASS(CConversationNodeBase, CWayPoint)
// The talk node's speaker table is already a class of its own (the headshot
// names read it); its record stands beside it until the node is built.
struct CConversationNodeTalkClass {
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CConversationNodeTalk", nullptr, &fileVersion, 1,
                                               &CConversationNodeBase::registryEntry, int(sizeof(CWayPoint)), nullptr};
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
};
CAST_SEAM_CLASS(CConversationNodeRandom, CConversationNodeBase)
CAST_SEAM_CLASS(CCastVideoToTextureGizmo, CVideoToTextureGizmo)

#undef CAST_SEAM_CLASS
