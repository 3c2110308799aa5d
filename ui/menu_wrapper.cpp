// The menu facade.
#include "ui/menu_wrapper.h"

#include "cast/game_state.h"
#include "platform/disc_error.h"
#include "ui/ombrel_screen_container.h"
#include "cast/ui_localization.h"

// The single facade instance. gMenuController points at it.
MenuWrapper ourMenuWrapper;
MenuWrapper* gMenuController = &ourMenuWrapper;

// The container is made here. The destructor leaves it alone, and only kill deletes it.
MenuWrapper::MenuWrapper() : m_pContainer(new OmbrelScreenContainer) {}

void MenuWrapper::setupMenus() {
  if (m_pContainer) m_pContainer->vInitialize();
}

// The flag is ignored. Front-end and in-game setup do the same work.
void MenuWrapper::setupFrontEndMenus(bool) {
  UILocalization::getInstance()->vInitializeTranslator();
  setupMenus();
}

void MenuWrapper::setupInGameMenus(bool) {
  UILocalization::getInstance()->vInitializeTranslator();
  setupMenus();
}

// The text database loads before the container caches its screens (true for front end, false for
// in game). The translator is set up last.
void MenuWrapper::CacheFrontEndMenus() {
  UILocalization::getInstance()->bLoadDB(c_szFlashTextDB2);
  if (m_pContainer) m_pContainer->cache(true);
  UILocalization::getInstance()->vInitializeTranslator();
}

void MenuWrapper::CacheInGameMenus() {
  UILocalization::getInstance()->bLoadDB(c_szFlashTextDB2);
  if (m_pContainer) m_pContainer->cache(false);
  UILocalization::getInstance()->vInitializeTranslator();
}

// Only records the requested screen id for the container and returns true even without a
// container. activateMenuSystem then shows it.
bool MenuWrapper::prepScreen(int screenId) {
  if (m_pContainer) m_pContainer->m_eRequestedScreen = screenId;
  return true;
}

void MenuWrapper::activateMenuSystem() {
  if (m_pContainer) m_pContainer->vActivate();
}

// Shuts down the container and then stops any game video.
void MenuWrapper::exitMenuSystem() {
  if (m_pContainer) m_pContainer->vShutdown();
  if (gGameState) gGameState->vStopVideo();
}

bool MenuWrapper::isMenuActive() const { return m_pContainer && m_pContainer->m_bActive; }

bool MenuWrapper::getRenderGameBehindMenu() { return m_pContainer && m_pContainer->bRenderGameBehindMenu(); }

bool MenuWrapper::getSimGameBehindMenu() { return m_pContainer && m_pContainer->bSimGameBehindMenu(); }

// Returns 0 when there is no container.
int MenuWrapper::processInput(float seconds) { return m_pContainer ? m_pContainer->eUpdate(seconds) : 0; }

// No drawing while gWiiDVDRetry is set.
void MenuWrapper::render() {
  if (!gWiiDVDRetry && m_pContainer) m_pContainer->vDraw();
}

void MenuWrapper::renderScreen(bool exclusive) {
  if (gWiiDVDRetry || !m_pContainer) return;
  if (exclusive)
    m_pContainer->vDrawExclusive();
  else
    m_pContainer->vDraw();
}

// After kill every container call in this facade finds a null pointer and does nothing, returning
// false or 0.
void MenuWrapper::kill() {
  UILocalization::getInstance()->vUnloadDB();
  UILocalization::getInstance()->vReleaseTranslator();
  delete m_pContainer;
  m_pContainer = nullptr;
}
