/*
 * Registers the flying camera hero as an entity class derived from CActor and gives scripts four
 * native calls that query its player's controls. Each exported call reaches a proxy that goes
 * through heroControls: it writes false as the return value, resolves the hero from the script
 * frame, and raises a script exception for a hero that has no local player. When the control
 * instance is found, the proxy replaces the return value with the answer for the button read from
 * the frame.
 */
#include "cast/flying_camera_hero.h"

#include <new>

#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "characters/logical_control.h"
#include "platform/controls.h"

int CFlyingCameraHero::fileVersion = 1;
CEntityClassType CFlyingCameraHero::registryEntry("CFlyingCameraHero", &CFlyingCameraHero::CreateFunc,
                                                  &CFlyingCameraHero::fileVersion, 1, &CActor::registryEntry,
                                                  int(sizeof(CFlyingCameraHero)), nullptr);

CEntity* CFlyingCameraHero::CreateFunc() { return new (std::nothrow) CFlyingCameraHero; }

CFlyingCameraHero::~CFlyingCameraHero() { removeHero(this); }

bool CFlyingCameraHero::setup(String& error, CStrList& warnings) {
  const bool ok = CActorBase::setup(error, warnings);
  // The flag is cleared whatever the base setup returned, and the base's result is passed on
  // unchanged.
  flags &= ~uint32_t(eFlag_Processable);
  return ok;
}

namespace {

// The control instance of the hero's player, or null after raising the
// script exception for a hero without one.
SControlInstance* heroControls(uint8_t* f, const char* native, const char* nonPlayerMessage) {
  // False is written first, so every early return below leaves false as the script's answer.
  setFrameBool(f, 0, false);
  auto* hero = frameThis<CFlyingCameraHero>(f, 4, native);
  if (!hero) return nullptr;
  const int player = hero->getLocalPlayerIndex();
  if (player < 0) {
    VelmorVirtualMachine::nativeFunctionException(nonPlayerMessage, -10);
    return nullptr;
  }
  // Only a player index of zero or more reaches this point; without a game base the caller gets
  // null and the false already written stands.
  return gGameBase ? static_cast<SControlInstance*>(gGameBase->getControlInstance(player)) : nullptr;
}

void debounce_proxy(uint8_t* f) {
  if (SControlInstance* c =
          heroControls(f, "debounce", "CFlyingCameraHero::debounce - called on non-player character\n"))
    setFrameBool(f, 0, c->debounce(frameInt(f, 8)));
}
void isPressed_proxy(uint8_t* f) {
  if (SControlInstance* c =
          heroControls(f, "isPressed", "CFlyingCameraHero::isPressed - called on non-player character\n"))
    setFrameBool(f, 0, c->isPressed(frameInt(f, 8)));
}
void justReleased_proxy(uint8_t* f) {
  if (SControlInstance* c =
          heroControls(f, "justReleased", "CFlyingCameraHero::justReleased - called on non-player character\n"))
    setFrameBool(f, 0, c->justReleased(frameInt(f, 8)));
}
void justPressed_proxy(uint8_t* f) {
  if (SControlInstance* c =
          heroControls(f, "justPressed", "CFlyingCameraHero::justPressed - called on non-player character\n"))
    setFrameBool(f, 0, c->justPressed(frameInt(f, 8)));
}

}  // namespace

void CFlyingCameraHero::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  // Entity registration above always happens; only the script exports are skipped when the virtual
  // machine is not up.
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CFlyingCameraHero", "CActor", -1);
  // Each proxy takes its button argument from frame offset 8 and the hero from offset 4.
  VelmorVirtualMachine::exportNativeFunction("CFlyingCameraHero", "bool debounce(ELogicalControl button)", debounce_proxy);
  VelmorVirtualMachine::exportNativeFunction("CFlyingCameraHero", "bool isPressed(ELogicalControl button)",
                                             isPressed_proxy);
  VelmorVirtualMachine::exportNativeFunction("CFlyingCameraHero", "bool justReleased(ELogicalControl button)",
                                             justReleased_proxy);
  VelmorVirtualMachine::exportNativeFunction("CFlyingCameraHero", "bool justPressed(ELogicalControl button)",
                                             justPressed_proxy);
}
