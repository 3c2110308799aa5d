#pragma once
// not yet built: streamed cinematics (.cinemat files, their cache, cueing,
// streaming and applying, the "_cin" package chunks). What exists is the
// cache's interface, which finds no cinematic, so every one is reported
// missing; "_cin" chunks are left unread.

#include "core/package.h"
#include "core/ql_string.h"

class CStreamingCinemat {
public:
  static void packageHandler__cin(int32_t, const char*, CInStream&) {}
  static void resetCache() {}
  void cue(float cursor) {}
  int isReadyToPlay(char* reason) { return -1; }   // -1 cannot, 0 not yet, 1 ready
  void stop() {}
};
inline void stopStreamingCinemats() {}

// True when the cinematic is in the cache or could be loaded into it.
inline bool cacheStreamingCinemat(const char* name) { return false; }
inline CStreamingCinemat* findStreamingCinemat(const char* name) { return nullptr; }
inline void cueStreamingCinemat(const char* name, float cursor) {}
inline void playStreamingCinemat(const char* name, float cursor) {}
