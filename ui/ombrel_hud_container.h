#pragma once
// OmbrelHudContainer: the game's in-game HUD, one movie ("HudContainer.swf")
// hosting the HUD controls in its levels, owned by the overlay. An adventure
// level gets the conversation, phone, inventory, status, currency,
// completion and subtitle controls (levels 1-7); a rhythm level (one with a
// song block) only the last four (levels 1-4); both add the rhythm HUD as
// the dynamic control. The choice is made anew whenever the container
// initialises, which a stopped container does for every level.
//
// On top of the base it takes the controller and pointer input for its
// movie, tells its controls when the game loop starts (event 33) and pauses
// (event 32), keeps the movie through pauses in a rhythm level, and opens
// the pause menu on the update after the phone is selected (event 57).

#include "ui/flash_hud_container.h"

class OmbrelHudContainer : public FlashHudContainerBase {
public:
  OmbrelHudContainer();
  void vUpdate(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  bool cache(String& error, CStrList& warnings) override;   // registers the tweak switches, loads the movie
  void vOnGameLoopStart() override;
  void vOnGameLoopPause() override;
  void vInitializeControls() override;
  void vResetValues() override;

  bool m_bPauseRequested;   // the phone asked for the pause menu; consumed by vUpdate
};

// Tweak switches under "UI"; nothing reads them.
extern bool sGVarShowHud;        // initially true
extern bool sGVarShowSafeZone;   // initially false
