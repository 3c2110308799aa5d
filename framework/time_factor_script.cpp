/*
 * Script bindings of the global time factor: the static methods forward to gTimeFactor, which must
 * exist before a script calls them, and the proxies unpack a script call frame into them.
 * initClass registers both as global natives, and the declared default lets scripts leave out
 * setTimeFactor's ramp time.
 */
#include "framework/time_factor_script.h"

#include "core/time_factor.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

void TimefactGlobals::setTimeFactor(float timeFactor, float rampTime) {
  gTimeFactor->setTimeFactor(timeFactor, rampTime);
}

void TimefactGlobals::rampTimeFactor(float timeFactor, float rampTime) {
  gTimeFactor->rampTimeFactor(timeFactor, rampTime);
}

namespace {

// Frames: timeFactor, then rampTime (4 bytes each).
void setTimeFactor_proxy(uint8_t* frame) {
  // timeFactor is read at frame offset 0 and rampTime at offset 4, matching the declared parameter
  // order.
  TimefactGlobals::setTimeFactor(frameFloat(frame, 0), frameFloat(frame, 4));
}
void rampTimeFactor_proxy(uint8_t* frame) {
  TimefactGlobals::rampTimeFactor(frameFloat(frame, 0), frameFloat(frame, 4));
}

}  // namespace

void TimefactGlobals::initClass() {
  VelmorVirtualMachine::exportNativeFunction(nullptr, "void setTimeFactor(float timeFactor, float rampTime = 0.0f)",
                                             setTimeFactor_proxy);
  VelmorVirtualMachine::exportNativeFunction(nullptr, "void rampTimeFactor(float timeFactor, float rampTime)",
                                             rampTimeFactor_proxy);
}
