// The game's screen container.
#include "ui/ombrel_screen_container.h"

#include "framework/game_base.h"
#include "cast/game_state.h"
#include "cast/level_globals.h"
#include "platform/disc_error.h"
#include "platform/program_entry.h"
#include "platform/scaleform_gfx.h"
#include "ui/flash_utils.h"
#include "ui/episode_select_screen.h"
#include "ui/main_menu_screen.h"
#include "ui/rhythm_select_screen.h"
#include "ui/after_action_review_screen.h"
#include "ui/credits_screen.h"
#include "ui/debug_level_select_screen.h"
#include "ui/flurb_screen.h"
#include "ui/map_screen.h"
#include "ui/title_screens.h"

// Only vHandleEvent writes it, and it only sets it to true; nothing in this file sets it back to
// false.
bool gPastStartMenu = false;

namespace {

// A level counts as loaded when the game base exists and its levelName is not empty.
bool levelLoaded() { return gGameBase && gGameBase->levelName[0]; }

// With no game state the fade counts as finished, so eUpdate's transitions cannot wait on it
// forever.
bool fadeDone() { return !gGameState || gGameState->fadeCurrentColor == gGameState->fadeTargetColor; }

}  // namespace

OmbrelScreenContainer::OmbrelScreenContainer() {
  // This calls this class's reset directly, which also resets the base, so every field has its
  // start value before the movie names are written.
  OmbrelScreenContainer::vResetValues();
  std::snprintf(m_szBackgroundMovieName, sizeof m_szBackgroundMovieName, "%s", "AA_PreloadedFrontEndAssets.swf");
  std::snprintf(m_szContainerMovieName, sizeof m_szContainerMovieName, "%s", "FrontEndContainer.swf");
}

OmbrelScreenContainer::~OmbrelScreenContainer() { vRelease(); }

void OmbrelScreenContainer::vResetValues() {
  m_bExitRequested = false;
  m_nResultCode = 0;
  m_eTransition = eTransition_Running;
  m_bFrontEndCacheLoaded = false;
  m_nExitFrames = 0;
  m_eSkipToSubscreen = kScreenNone;
  FlashScreenContainerBase::vResetValues();
}

void OmbrelScreenContainer::vActivate() {
  vPrintFlashMemoryUsage("SCREEN CONTAINER BEFORE LOAD", 0);
  // Screens 1 and 2 need the button icons and the overlay; screens 10, 15 and 16 need the button
  // icons only. The bits are added to the mask before the base activation runs.
  switch (m_eRequestedScreen) {
    case 1:
    case 2: m_nDependencyMask |= 1u << eDependency_ButtonIcons | 1u << eDependency_Overlay; break;
    case 10:
    case 15:
    case 16: m_nDependencyMask |= 1u << eDependency_ButtonIcons; break;
    default: break;
  }
  FlashScreenContainerBase::vActivate();
  m_sounds.vLoad();
  fade(255.0f, 0.0f, 0.0f, 0.0f, kActivateFadeSeconds);
  // eUpdate holds the container in Activating until this fade finishes and the screen reports it
  // is loaded.
  m_eTransition = eTransition_Activating;
}

void OmbrelScreenContainer::vDeactivate() {
  // The sounds are unloaded and the music stopped before the base deactivates.
  m_sounds.vUnload();
  m_sounds.vStopBackgroundMusic();
  FlashScreenContainerBase::vDeactivate();
}

void OmbrelScreenContainer::vLoadDependency(int dependency) {
  // Only the overlay dependency is handled here; every other id goes to the base.
  if (dependency != eDependency_Overlay) {
    FlashScreenContainerBase::vLoadDependency(dependency);
    return;
  }
  if (!m_pMovieView) return;
  // The container movie's ActionScript loads the overlay movie into level kOverlayLevel and is
  // given the dependency id. With no movie view nothing is loaded.
  const GFxValue args[3] = {GFxValue(kOverlayMovie), GFxValue(kOverlayLevel), GFxValue(int(eDependency_Overlay))};
  m_pMovieView->Invoke("_root.vLoadDependencyIntoLevel", nullptr, args, 3);
}

void OmbrelScreenContainer::vLoadScreen(int screenId) {
  // The longest chain built here has five screens: a selection value of 18 adds four, and screen
  // 18 adds one more.
  FlashScreenBase* chain[10] = {};
  int count = 0;
  // A pending return screen rebuilds the screens that lead to it. For a value of 2, splash and
  // save select come before the main menu. For 18, main menu and difficulty select are added ahead
  // of rhythm select.
  if (m_nSelectionValue == 2) {
    screenId = 2;
    chain[count++] = new SplashScreen(this);
    chain[count++] = new SaveSelectScreen(this);
  } else if (m_nSelectionValue == 18) {
    gCameFromRhythmSelectScreen = false;
    screenId = 18;
    chain[count++] = new SplashScreen(this);
    chain[count++] = new SaveSelectScreen(this);
    chain[count++] = new MainMenuScreen(this);
    chain[count++] = new DifficultySelectScreen(this);
  }
  // Once used, the selection value is set to -1, so the next load follows only the requested id.
  m_nSelectionValue = -1;
  switch (screenId) {
    case 1: chain[count++] = new SplashScreen(this); break;
    case 2: chain[count++] = new MainMenuScreen(this); break;
    case 4: chain[count++] = new CreditsScreen(this); break;
    case 5: chain[count++] = new DebugLevelSelectScreen(this); break;
    case 6: chain[count++] = new LoadingScreen(this); break;
    case 7: chain[count++] = new AfterActionReviewScreen(this); break;
    case 10: chain[count++] = new EpisodeSelectScreen(this); break;
    case 15: chain[count++] = new FlurbScreen(this); break;
    case 16: chain[count++] = new MapScreen(this); break;
    case 18: chain[count++] = new RhythmSelectScreen(this); break;
    default: break;
  }
  // An id with no case and no pending selection builds nothing, and nothing is loaded.
  if (count == 0 || !chain[count - 1]) return;
  // Each neighbouring pair is linked parent to child. For a selection of 2 this gives splash, then
  // save select, then main menu.
  for (int i = 0; i + 1 < count; ++i)
    if (chain[i + 1]) {
      chain[i]->m_pChild = chain[i + 1];
      chain[i + 1]->m_pParent = chain[i];
    }
  // Only the last is shown; each earlier one loads as its child closes.
  chain[count - 1]->vLoad();
}

void OmbrelScreenContainer::vHandleEvent(const FlashEvent& event) {
  switch (event.m_eType) {
    case eFlashEvent_MenuExit:
      // eUpdate's Running state picks up the result and the exit flag. The return screen is stored
      // only when the first flag is set.
      m_nResultCode = event.m_nParam1;
      m_bExitRequested = true;
      if (event.m_abFlags[0]) m_nSelectionValue = event.m_nParam2;
      break;
    case eFlashEvent_ScreenIntro:
      switch (event.m_nParam1) {
        // The intro of these screens starts the music and screen 4 stops it; any other screen
        // leaves the music as it is.
        case 1: case 2: case 7: case 11: case 18: m_sounds.vStartBackgroundMusic(); break;
        case 4: m_sounds.vStopBackgroundMusic(); break;
        default: break;
      }
      break;
    case eFlashEvent_SoundChange: m_sounds.vPlayUISound(FlashSounds::eUISound_Change); break;
    case eFlashEvent_SoundSelect:
    case eFlashEvent_SoundAccept: m_sounds.vPlayUISound(FlashSounds::eUISound_Select); break;
    case eFlashEvent_SoundCancel: m_sounds.vPlayUISound(FlashSounds::eUISound_Cancel); break;
    case eFlashEvent_PastStartMenu: gPastStartMenu = true; break;
    default: break;
  }
  FlashScreenContainerBase::vHandleEvent(event);
}

int OmbrelScreenContainer::eUpdate(float seconds) {
  switch (m_eTransition) {
    case eTransition_Activating:
      // While activating, nothing else updates until the fade ends; here the game state advances
      // the fade.
      if (!fadeDone()) {
        if (gGameState) gGameState->processScreenFade();
        return 0;
      }
      // After the fade, the base update runs each frame until the screen is loaded. Only then does
      // the state become Running, and screens 7, 1 and 2 also start the background video.
      FlashScreenContainerBase::eUpdate(seconds);
      if (bIsLoaded()) {
        m_eTransition = eTransition_Running;
        fade(0.1f, 0.0f, 0.0f, 0.0f, kFadeSeconds);
        if (gGameState && (m_eRequestedScreen == 7 || m_eRequestedScreen == 1 || m_eRequestedScreen == 2)) {
          gGameState->setVideoExitInputDelay(-1.0f);
          gGameState->vPlayVideo("video\\MenuBackground.bik", true);
        }
      }
      return 0;
    case eTransition_Running:
      // Until an exit is requested, the base result is returned each frame. An exit switches to
      // Exiting and starts the closing fade.
      if (!m_bExitRequested) return FlashScreenContainerBase::eUpdate(seconds);
      m_eTransition = eTransition_Exiting;
      fade(255.0f, 0.0f, 0.0f, 0.0f, kFadeSeconds);
      return 0;
    default: break;
  }
  // Exiting, and any other transition value, ends up here: the fade is advanced and nothing
  // happens until it is done.
  if (gGameState) gGameState->processScreenFade();
  if (!fadeDone()) return 0;
  // After the fade completes, one more frame passes before the result is used. The first finished
  // frame sets the counter to 1 and returns 0; the next one resets it and goes on.
  if (m_nExitFrames == 0) {
    m_nExitFrames = 1;
    return 0;
  }
  m_nExitFrames = 0;
  const int code = m_nResultCode;   // the deactivation resets it
  switch (code) {
    case 1:
    case 2:
    case 18:
      // Codes 1, 2 and 18 turn the overlay back on, then fade, deactivate and return the code.
      // Codes 6 and 9 do the same without the overlay.
      if (gGameState) gGameState->setOverlayEnable(true);
      fade(0.1f, 0.0f, 0.0f, 0.0f, kFadeSeconds);
      vDeactivate();
      return code;
    case 6:
    case 9:
      fade(0.1f, 0.0f, 0.0f, 0.0f, kFadeSeconds);
      vDeactivate();
      return code;
    case 10:
      gQuitFlag = true;
      vDeactivate();
      // gLevelToLoad is emptied by writing a zero as its first character.
      gLevelToLoad[0] = 0;
      return 10;
    case 17:
      vDeactivate();
      gLevelToLoad[0] = 0;
      return 17;
    // Any other code, including 0, is returned without deactivating.
    default: return code;
  }
}

void OmbrelScreenContainer::drawMenuBackground() {
  // No texture until the front end has loaded the background.
  if (gGameState && gGameState->m_oMenuBackgroundScreen.texture) gGameState->m_oMenuBackgroundScreen.draw(ePolyBlend_Opaque, 3);
}

void OmbrelScreenContainer::vDraw() {
  if (gWiiDVDRetry) return;
  // During activation only the fade is drawn, so the screens are hidden while they load.
  if (m_eTransition == eTransition_Activating) {
    if (gGameState) gGameState->renderScreenFade();
    return;
  }
  // The menu background is drawn behind the screens only when the game is paused inside a loaded
  // level.
  if (gGameState && gGameState->bGamePaused() && levelLoaded()) drawMenuBackground();
  FlashScreenContainerBase::vDraw();
  // The fade is drawn last, so it covers everything drawn before it.
  if (gGameState) gGameState->renderScreenFade();
}

void OmbrelScreenContainer::vCacheFrontEndAssets() {
  // The cache is loaded at most once until it is released, and only in the front-end level or when
  // no level is loaded.
  if (m_bFrontEndCacheLoaded) return;
  if (!((gGameState && gGameState->m_bFrontEndLevel) || !levelLoaded())) return;
  // The pattern is added before the cache is loaded.
  vAddCacheAsset("flash\\LockersScreen*.tga");
  CScaleformGFx::loadAssetCache();
  m_bFrontEndCacheLoaded = true;
}

void OmbrelScreenContainer::vReleaseFrontEndCache() {
  if (!m_bFrontEndCacheLoaded) return;
  CScaleformGFx::unloadAssetCache();
  m_bFrontEndCacheLoaded = false;
}
