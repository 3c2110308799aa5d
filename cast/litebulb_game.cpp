/*
 * Wires the shared colour-change steps into CLiteBulbGame. Construction and setup reset the blend,
 * and each process advances it before the base's own process. Scripts start a change through the
 * exported vSetColor, whose proxy reads three ints and a float from the frame.
 */
#include "cast/litebulb_game.h"

#include <new>

#include "cast/litebulb_colour_change.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

int CLiteBulbGame::fileVersion = 1;
CEntityClassType CLiteBulbGame::registryEntry("CLiteBulbGame", &CLiteBulbGame::CreateFunc, &CLiteBulbGame::fileVersion,
                                              1, &CLiteBulb::registryEntry, int(sizeof(CLiteBulbGame)), nullptr);

namespace {

// The object sits at frame offset 0 and the four arguments follow at 4, 8, 12 and 16; with no
// object the call is skipped.
void vSetColor_proxy(uint8_t* f) {
  if (CLiteBulbGame* l = frameThis<CLiteBulbGame>(f, 0, "vSetColor"))
    l->vSetColor(frameInt(f, 4), frameInt(f, 8), frameInt(f, 12), frameFloat(f, 16));
}

}  // namespace

CEntity* CLiteBulbGame::CreateFunc() { return new (std::nothrow) CLiteBulbGame; }

CLiteBulbGame::CLiteBulbGame() { liteBulbGame::reset(*this); }

void CLiteBulbGame::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CLiteBulbGame", "CLiteBulb", -1);
  VelmorVirtualMachine::exportNativeFunction(
      "CLiteBulbGame", "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)", vSetColor_proxy);
}

bool CLiteBulbGame::setup(String& error, CStrList& warnings) {
  if (!CLiteBulb::setup(error, warnings)) return false;
  // Resetting after the base setup makes start and target equal onRGB as the base setup leaves it,
  // so no blend is left running.
  liteBulbGame::reset(*this);
  return true;
}

void CLiteBulbGame::process(float dt) {
  // Advancing first lets the base process see this frame's blended colour.
  liteBulbGame::advance(*this, dt);
  CLiteBulb::process(dt);
}

void CLiteBulbGame::vSetColor(int32_t r, int32_t g, int32_t b, float changeTime) {
  liteBulbGame::setColour(*this, r, g, b, changeTime);
}
