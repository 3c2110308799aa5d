#pragma once
// MenuWrapper: the facade through which the game uses the menus: choose the
// next screen by id, activate, update with a result code, render, cache,
// shut down. Every call goes to its container, the game's screen container,
// made by this facade's static initialiser. One facade, ourMenuWrapper,
// reached through gMenuController. Main thread only.

#include "ui/flash_screen.h"

class MenuWrapper {
public:
  static constexpr EScreenList kTitleScreen = 1;
  static constexpr EScreenList kMainMenu = 5;
  static constexpr EScreenList kAfterActionReview = 7;
  static constexpr EScreenList kPauseMenu = 15;
  static constexpr EScreenList kMapScreen = 16;

  MenuWrapper();    // with a new game screen container
  ~MenuWrapper() {}   // the container outlives static destruction (the kit may be gone)

  void setupMenus();
  void setupFrontEndMenus(bool unused);
  void setupInGameMenus(bool unused);
  void CacheFrontEndMenus();
  void CacheInGameMenus();
  bool prepScreen(int screenId);
  bool prepTitleMenu() { return prepScreen(kTitleScreen); }
  bool prepMainMenu() { return prepScreen(kMainMenu); }
  bool prepAfterActionReviewScreen() { return prepScreen(kAfterActionReview); }
  bool prepPauseMenu() { return prepScreen(kPauseMenu); }
  bool prepMapScreen() { return prepScreen(kMapScreen); }
  void activateMenuSystem();
  void exitMenuSystem();
  bool isMenuActive() const;
  bool getRenderGameBehindMenu();
  bool getSimGameBehindMenu();
  int processInput(float seconds);   // the menu result code
  void render();
  void renderScreen(bool exclusive);
  void renderRuntimeMenu() {}
  void processInputTags(float) {}
  void kill();   // UI text and translator released, container destroyed

  FlashScreenContainerBase* m_pContainer;
};

extern MenuWrapper ourMenuWrapper;
extern MenuWrapper* gMenuController;
