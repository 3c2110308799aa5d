#pragma once
// not yet built: what the game base asks of the effects: their package
// handler ("_pyl", registered by CParticleFx::addPackageLoadHandlers; until
// then chunks are left unread), resetting effect instances and the effect
// cache of the effects manager.

#include "core/package.h"

class CParticleFxPackages {
public:
  static void packageHandler__pyl(int32_t, const char*, CInStream&) {}
};
