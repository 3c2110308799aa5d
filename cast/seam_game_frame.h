#pragma once
// not yet built: the conversation controller, the rhythm judge with its HUD
// feeding, the song block's load and pause, and the cast members' debug text;
// only what the game's frame and level chain call, doing nothing, so that the
// frame keeps its order.

#include "cast/songmoveblockactor.h"

class CCastMember;

class CConversationController {
public:
  void init() {}
  void kill() {}
  void reset() {}
  void process(float) {}
  bool isConversationActive() const { return conversationActive; }
  bool conversationActive = false;   // not yet built: the controller's current node decides it
};
inline CConversationController gConversationController;

class CDebugRhythmGameUI {
public:
  void init() {}
  void kill() {}
  void process() {}
  void debugRender() {}
};
inline CDebugRhythmGameUI gDebugRhythmGameUI;

// The song block's CSongMoveBlockActor::vLoad, Pause and UnPause.
inline void songMoveBlockLoad(CSongMoveBlockActor&) {}
inline void songMoveBlockPause(CSongMoveBlockActor&) {}
inline void songMoveBlockUnPause(CSongMoveBlockActor&) {}

// A cast member's debug flag and its debug text (drawn over the frame).
inline bool castMemberDebugFlag(const CCastMember&) { return false; }
inline void castMemberDebugRender(CCastMember&) {}
