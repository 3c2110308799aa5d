/*
 * Connects CLiteBulbFastGame to the colour-change templates it shares with CLiteBulbGame. The
 * blend is reset when the object is built and again after the base setup. It is advanced at the
 * top of each process, before CLiteBulbFast::process runs, and scripts start it through vSetColor,
 * which is exported only when the script machine is initialised.
 */
#include "cast/litebulbfast_game.h"

#include <new>

#include "cast/litebulb_colour_change.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

int CLiteBulbFastGame::fileVersion = 1;
CEntityClassType CLiteBulbFastGame::registryEntry("CLiteBulbFastGame", &CLiteBulbFastGame::CreateFunc,
                                                  &CLiteBulbFastGame::fileVersion, 1, &CLiteBulbFast::registryEntry,
                                                  int(sizeof(CLiteBulbFastGame)), nullptr);

namespace {

// Reads the object from frame offset 0 and the red, green, blue and time arguments from 4, 8, 12
// and 16; with no object the call is skipped.
void vSetColor_proxy(uint8_t* f) {
  if (CLiteBulbFastGame* l = frameThis<CLiteBulbFastGame>(f, 0, "vSetColor"))
    l->vSetColor(frameInt(f, 4), frameInt(f, 8), frameInt(f, 12), frameFloat(f, 16));
}

}  // namespace

CEntity* CLiteBulbFastGame::CreateFunc() { return new (std::nothrow) CLiteBulbFastGame; }

CLiteBulbFastGame::CLiteBulbFastGame() { liteBulbGame::reset(*this); }

void CLiteBulbFastGame::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CLiteBulbFastGame", "CLiteBulbFast", -1);
  VelmorVirtualMachine::exportNativeFunction(
      "CLiteBulbFastGame", "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)", vSetColor_proxy);
}

bool CLiteBulbFastGame::setup(String& error, CStrList& warnings) {
  if (!CLiteBulbFast::setup(error, warnings)) return false;
  // Resetting after the base setup makes start and target the colour the base leaves in onRGB, so
  // no blend runs until a script asks for one.
  liteBulbGame::reset(*this);
  return true;
}

void CLiteBulbFastGame::process(float dt) {
  // The blend steps first, so the base applies this frame's colour rather than the last one.
  liteBulbGame::advance(*this, dt);
  CLiteBulbFast::process(dt);
}

void CLiteBulbFastGame::vSetColor(int32_t r, int32_t g, int32_t b, float changeTime) {
  liteBulbGame::setColour(*this, r, g, b, changeTime);
}
