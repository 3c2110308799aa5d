// The sky box's script class: the one global sky's layers and lightning.

#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/skybox.h"

namespace {

using VM = VelmorVirtualMachine;

uint32_t gSkyBoxReference = 0;   // the script word of "@CSkyBox gSkyBox"

CSkyBox* skyBoxOf(const uint8_t* frame) {
  return frame ? static_cast<CSkyBox*>(VM::objectFromReference(frameWord(frame, 0))) : nullptr;
}

void showLayer_proxy(uint8_t* f) {
  CSkyBox* sky = skyBoxOf(f);
  if (!sky) {
    VM::nativeFunctionException("CSkyBox::showLayer - called on NULL object", -10);
    return;
  }
  String exception;
  if (!sky->showLayer(frameInt(f, 4), frameBool(f, 8), exception))
    VM::nativeFunctionException((const char*)exception, -10);
}

void setLightning_proxy(uint8_t* f) {
  CSkyBox* sky = skyBoxOf(f);
  if (!sky) {
    VM::nativeFunctionException("CSkyBox::setLightning - called on NULL object", -10);
    return;
  }
  sky->setLightning(frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}

}  // namespace

void CSkyBox::initClass() {
  VM::exportClass("CSkyBox", nullptr, 0);
  VM::exportNativeFunction("CSkyBox", "void showLayer(int layer, bool show)", showLayer_proxy);
  VM::exportNativeFunction("CSkyBox", "void setLightning(float attack, float sustain, float decay)",
                           setLightning_proxy);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gSkyBoxReference) != gSkyBox) gSkyBoxReference = VM::registerObject(gSkyBox, 0);
  VM::exportGlobalVariable("@CSkyBox gSkyBox", VM::mapNativeWindow(&gSkyBoxReference, 4));
}
