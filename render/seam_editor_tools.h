#pragma once
// not yet built: the editor tools' busy counter and queued debug draws, as
// the game base holds and clears them.

class CEditorTools {
public:
  static void beginBusy() { ++busyCount; }
  static void endBusy() { --busyCount; }
  static void clearQueuedRenderCalls() {}
  static inline int busyCount = 0;
};
