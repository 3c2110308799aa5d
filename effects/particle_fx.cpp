/*
 * Connects the effects manager to packages and to scripts: it defines the global CParticleFx,
 * sends "_pyl" package entries to CPyrelle, and exports three native script functions. Each proxy
 * reads its arguments from the script frame f and writes any result to offset 0 of that same
 * frame.
 */
#include "effects/particle_fx.h"

#include "core/package.h"
#include "core/str_list.h"
#include "effects/pyrelle_effect.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

CParticleFx theParticleFx;

void CParticleFx::addPackageLoadHandlers() { addPackageLoadHandler("_pyl", &CPyrelle::packageHandler__pyl); }

namespace {

void ParticleFxGlobals_cacheEffect_proxy(uint8_t* f) { gPyrelle->cacheEffectUngracefully(frameString(f, 0)); }

// An effect loaded from a package but never cached is refused here like an
// unknown one: starting it would end the program.
void ParticleFxGlobals_startEffect_proxy(uint8_t* f) {
  // Arguments sit at byte offsets 4 (name), 8 (position) and 20 (orientation), so each vector
  // takes 12 bytes of the frame.
  const char* name = frameString(f, 4);
  const CEffect* effect = gPyrelle->getEffect(name);
  if (!effect || !effect->cached) {
    FastString message;
    message.printf("Cannot find effect '%s', did you cache it?", name ? name : "");
    // The script sees an exception with code -10 and gets a handle of 0 rather than a started
    // effect.
    VelmorVirtualMachine::nativeFunctionException(message, -10);
    setFrameInt(f, 0, 0);
    return;
  }
  const CVector position = frameVector(f, 8);
  const CVector angles = frameVector(f, 20);
  const int handle = gPyrelle->startEffect(name, 0, true);
  gPyrelle->setEffectPositionAndOrientation(handle, position, CEulerAngles(angles.x, angles.y, angles.z));
  setFrameInt(f, 0, handle);
}

// The result of killEffect is dropped, matching the void return the script declaration gives.
void ParticleFxGlobals_killEffect_proxy(uint8_t* f) { gPyrelle->killEffect(frameInt(f, 0)); }

}  // namespace

void ParticleFxGlobals::initClass() {
  VelmorVirtualMachine::exportNativeFunction(nullptr, "void cacheEffect(string effectName)",
                                             ParticleFxGlobals_cacheEffect_proxy);
  VelmorVirtualMachine::exportNativeFunction(
      nullptr, "int startEffect(string effectName, vector position, vector orientation)",
      ParticleFxGlobals_startEffect_proxy);
  VelmorVirtualMachine::exportNativeFunction(nullptr, "void killEffect(int handle)", ParticleFxGlobals_killEffect_proxy);
}
