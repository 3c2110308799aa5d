#pragma once
// not yet built: the rhythm judge's developer display
// and judging, the song block's entity class with its load and pause, and the
// cast members' debug text. What exists is what the game's start-up,
// shut-down, level chain and frame call: the judge's init, kill, process and
// debug render, the song block's class record (name and parent), and the cast member's debug
// flag (never set).

#include "cast/cast_object.h"
#include "cast/cast_object_simple.h"
#include "cast/seam_conversation.h"
#include "cast/songmoveblockactor.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/script_vm.h"

class CCastMember;

class CDebugRhythmGameUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  void process() {}
  void debugRender() {}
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

// The song block's CSongMoveBlockActor::vLoad, Pause and UnPause.
inline void songMoveBlockLoad(CSongMoveBlockActor&) {}
inline void songMoveBlockPause(CSongMoveBlockActor&) {}
inline void songMoveBlockUnPause(CSongMoveBlockActor&) {}

// A cast member's debug flag and its debug text (drawn over the frame).
inline bool castMemberDebugFlag(const CCastMember&) { return false; }
inline void castMemberDebugRender(CCastMember&) {}

