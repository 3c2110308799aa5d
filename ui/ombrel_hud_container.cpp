// The game's HUD container.
#include "ui/ombrel_hud_container.h"

#include <cstdio>

#include "cast/songmoveblockactor.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "platform/scaleform_gfx.h"
#include "ui/conversation_control.h"
#include "ui/menu_wrapper.h"
#include "ui/phone_control.h"
#include "ui/rhythm_game_control.h"
#include "ui/inventory_control.h"
#include "ui/status_update_control.h"
#include "ui/subtitle_control.h"

bool sGVarShowHud = true;
bool sGVarShowSafeZone = false;

namespace {

// A level counts as a rhythm level while wg_poSongMoveBlock is set. vInitializeControls and
// vOnGameLoopPause both check it, so its value when each one runs decides which controls are built
// and whether the movie stays through a pause.
bool rhythmLevel() { return wg_poSongMoveBlock != nullptr; }

}  // namespace

OmbrelHudContainer::OmbrelHudContainer() : m_bPauseRequested(false) {
  // The copy is bounded by the buffer size, so a name longer than m_szMovieName would be cut short
  // but still end with a terminator.
  std::snprintf(m_szMovieName, sizeof m_szMovieName, "%s", "HudContainer.swf");
}

void OmbrelHudContainer::vResetValues() {
  FlashHudContainerBase::vResetValues();
  // The pending request is cleared after the base reset, so a phone selection made before the
  // reset cannot open the pause menu afterwards.
  m_bPauseRequested = false;
}

void OmbrelHudContainer::vInitializeControls() {
  if (!rhythmLevel()) {
    vAddControl(new ConversationControl);
    vAddControl(new PhoneControl);
    vAddControl(new InventoryControl);
  }
  vAddControl(new StatusUpdateControl);
  vAddControl(new CurrencyControl);
  vAddControl(new CompletionControl);
  vAddControl(new SubtitleControl);
  // In both kinds of level the rhythm HUD is added through vAddDynamicControl, not vAddControl.
  vAddDynamicControl(new RhythmGameControl);
}

bool OmbrelHudContainer::cache(String& error, CStrList& warnings) {
  // Both switches are registered before the base cache runs, so they exist even when the base
  // fails and returns false.
  gGVars.insertBool("UI", "Show Hud", &sGVarShowHud);
  gGVars.insertBool("UI", "Show Safe Zone", &sGVarShowSafeZone);
  return FlashHudContainerBase::cache(error, warnings);
}

void OmbrelHudContainer::vOnGameLoopStart() {
  FlashHudContainerBase::vOnGameLoopStart();
  // Input setup needs both the movie view and the Scaleform global. If either is missing, the
  // controls are still sent the start event below.
  if (m_pMovieView && gScaleform) {
    gScaleform->addWiiPointer(m_pMovieView);
    gScaleform->setControllerInputView(m_pMovieView, 0);
    gScaleform->setMapAnalogToDPad(true, 0);
    gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
    gScaleform->setKeyMapping(1, GFxKey::Escape, 0, true, false);
    gScaleform->setKeyMapping(11, GFxKey::Up, 0, true, true);
    gScaleform->setKeyMapping(12, GFxKey::Down, 0, true, true);
    gScaleform->setKeyMapping(9, GFxKey::Left, 0, true, true);
    gScaleform->setKeyMapping(10, GFxKey::Right, 0, true, true);
  }
  // The start event is sent after the base start and the input setup, so the controls receive it
  // once the movie is taking input.
  FlashEvent event;
  event.m_eType = eFlashEvent_GameLoopStart;
  vHandleEvent(event);
}

void OmbrelHudContainer::vOnGameLoopPause() {
  FlashEvent event;
  // The pause event reaches the controls before the rhythm-level return, so they are told of the
  // pause in both kinds of level.
  event.m_eType = eFlashEvent_GameLoopPause;
  vHandleEvent(event);
  if (rhythmLevel()) return;   // the rhythm HUD keeps its movie through a pause
  if (gScaleform && m_pMovieView) gScaleform->removeFromInput(m_pMovieView);
  FlashHudContainerBase::vOnGameLoopPause();
}

void OmbrelHudContainer::vHandleEvent(const FlashEvent& event) {
  // This only records the request; vUpdate opens the pause menu. The event still passes to the
  // base and its controls.
  if (event.m_eType == eFlashEvent_PhoneSelected) m_bPauseRequested = true;
  FlashHudContainerBase::vHandleEvent(event);
}

void OmbrelHudContainer::vUpdate(float seconds) {
  // Before initialisation nothing runs, including controller input handling.
  if (!m_bInitialized) return;
  FlashHudContainerBase::vUpdate(seconds);
  if (sysAlloc && gScaleform) gScaleform->handleAllControllerInput(seconds);
  if (!m_bPauseRequested) return;
  // The flag is cleared first, so each phone selection opens the pause menu on one update only.
  m_bPauseRequested = false;
  if (gGameBase) gGameBase->gameLoopPause(false, false);
  if (gMenuController) {
    // An active menu is exited before the pause menu is prepared. The menu system is activated
    // only if prepPauseMenu returns true.
    if (gMenuController->isMenuActive()) gMenuController->exitMenuSystem();
    if (gMenuController->prepPauseMenu()) gMenuController->activateMenuSystem();
  }
}
