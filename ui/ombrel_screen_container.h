#pragma once
// OmbrelScreenContainer: the game's own screen container, behind the menu
// facade for the front end and the in-game menus. It decides which chain of
// screens a requested id builds, fades to and from black around entering and
// leaving the menus, plays the front-end music and the UI sounds, starts the
// menu background video, loads the character overlay, caches the front-end
// images, and returns the menu result code the game acts on:
//   1, 2 start the game with gLevelToLoad; 6, 9 close the menus and resume;
//   10 quit (sets gQuitFlag); 17 leave the level or the credits for the front
//   end at the return screen; 18 restart the level.
// Main thread only.

#include <cstdint>

#include "ui/flash_screen.h"
#include "ui/flash_sounds.h"

extern bool gPastStartMenu;   // the player has gone past the title screen

class OmbrelScreenContainer : public FlashScreenContainerBase {
public:
  enum EContainerTransition : int32_t {
    eTransition_Running = 0,
    eTransition_Activating = 1,   // fading in from black
    eTransition_Exiting = 2,      // fading out
  };
  static constexpr float kActivateFadeSeconds = 0.25f;
  static constexpr float kFadeSeconds = 0.1f;
  static constexpr const char* kOverlayMovie = "OverlayDependency.swf";
  static constexpr int kOverlayLevel = 100;

  OmbrelScreenContainer();
  ~OmbrelScreenContainer() override;
  void vActivate() override;
  void vDeactivate() override;
  int eUpdate(float seconds) override;
  void vDraw() override;
  void vHandleEvent(const FlashEvent& event) override;
  void vLoadScreen(int screenId) override;
  bool bRenderGameBehindMenu() override { return true; }
  bool bSimGameBehindMenu() override { return m_eRequestedScreen == 4; }   // the credits
  void vLoadDependency(int dependency) override;
  void vResetValues() override;
  void vCacheFrontEndAssets() override;
  void vReleaseFrontEndCache() override;

  int32_t m_eTransition;
  bool m_bExitRequested;
  int32_t m_nResultCode;
  bool m_bFrontEndCacheLoaded;
  FlashSounds m_sounds;
  // The pending return screen is the base's selection value (m_nSelectionValue).
  int32_t m_nExitFrames = 0;   // the one extra frame before acting on a result

private:
  void drawMenuBackground();
};
