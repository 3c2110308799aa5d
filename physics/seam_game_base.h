#pragma once
// not yet built: physics definitions ("phy2" chunks, left unread) and the
// physics manager's reset between levels.

#include "core/package.h"

inline void packageHandler_phy2(int32_t, const char*, CInStream&) {}

class CPhysicsManager {
public:
  static void reset() {}
};
