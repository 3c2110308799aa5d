#pragma once
// not yet built: what the game base asks of the effects: their package
// handler ("_pyl", registered by CParticleFx::addPackageLoadHandlers; until
// then chunks are left unread), resetting effect instances and the effect
// cache of the effects manager, and looking a cached effect up (none is).

#include "core/package.h"

class CParticleFxPackages {
public:
  static void packageHandler__pyl(int32_t, const char*, CInStream&) {}
};

// A cached effect of the effects framework.
class CPyrelleEffect {
public:
  float duration = 0.0f;                                   // seconds; 0 or less: as long as its particles live
  bool hasModuleOfType(int type) const { return false; }   // type 24: skeletal emitter
};

class CPyrelle {
public:
  static void resetEffectCache() {}
  static void resetEffectInstances() {}
  CPyrelleEffect* getEffect(const char* name) { return nullptr; }   // a cached effect, or null
};

inline CPyrelle* gPyrelle = nullptr;   // the effects framework; null until it starts
