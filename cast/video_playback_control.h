#pragma once
// Named frame events for a video player: a loop event sends playback from its
// end frame back to its first frame; a transition event plays on to its end
// frame and then continues at its goto frame; gotoEvent jumps to an event's
// first frame by name. The owner calls processEvents once per frame while its
// video plays. Main thread only.

#include <cstdint>

class CVideoPlayer;

class CVideoPlaybackControl {
public:
  static constexpr int kMaxEvents = 20;
  static constexpr int kNameBytes = 32;   // a 32-character name has no terminator
  enum EType : int32_t { eFree = 0, eLoop = 1, eTransition = 2 };

  struct SEvent {
    int32_t endFrame;     // the frame at which the event fires
    int32_t firstFrame;   // where gotoEvent jumps
    int32_t gotoFrame;    // where playback jumps at the end frame
    int32_t type;         // EType
    char name[kNameBytes];
  };

  CVideoPlaybackControl() { resetEvents(); }
  void resetEvents();   // all records and the player to zero
  // The record index, or -1 when all 20 are in use. Names keep 32 characters.
  int addLoopEvent(int firstFrame, int endFrame, const char* name);
  int addTransitionEvent(int firstFrame, int endFrame, int gotoFrame, const char* name);
  // The first event (in index order) whose end frame is the player's frame
  // sends it to its goto frame; only that one fires. A null player: nothing.
  void processEvents(CVideoPlayer* player);
  // The first event of that name (32 characters compared) sends the player
  // last processed to the event's first frame; unknown names do nothing.
  void gotoEvent(const char* name);

  SEvent events[kMaxEvents];
  CVideoPlayer* player;   // the player last processed, null at first

private:
  int add(int firstFrame, int endFrame, int gotoFrame, int type, const char* name);
};
