#pragma once
// not yet built: the conversation controller (walking the node tree, the
// player's choices, its script natives), the rhythm judge's developer display
// and the song block's entity class. What exists is what the game's start-up
// and shut-down call: the controller's init, reset and kill, its script
// class, the judge's init and kill, and the song block's class record (name
// and parent).

#include "cast/seam_conversation.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/script_vm.h"

class CDebugRhythmGameUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  bool initialised = false;
};
inline CDebugRhythmGameUI theDebugRhythmGameUI;
inline CDebugRhythmGameUI* const gDebugRhythmGameUI = &theDebugRhythmGameUI;

// The song block's class record; it moves into CSongMoveBlockActor with the
// rest of its entity code.
struct CSongMoveBlockActorClass {
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CSongMoveBlockActor", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
};
