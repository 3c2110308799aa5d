#pragma once
// not yet built: streamed cinematics (CStreamingCinemat): their package
// handler ("_cin", chunks left unread), cache reset and stopping.

#include "core/package.h"

class CStreamingCinemat {
public:
  static void packageHandler__cin(int32_t, const char*, CInStream&) {}
  static void resetCache() {}
};
inline void stopStreamingCinemats() {}
