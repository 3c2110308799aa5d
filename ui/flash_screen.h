#pragma once
// The menus' screen framework: FlashScreenContainerBase owns one container
// movie into which screen movies are pushed and popped (at most 5 deep), the
// container's dependency movies (button icons, backgrounds), the input
// binding of controller 0, the movie dialog (FlashDialog) and the hand-off to
// the dialog system's modal boxes. Each screen is a FlashScreenBase driving
// its own clip inside the container movie.
//
// Screen states: 0 not loaded -> ("screen_loaded") 1 loaded -> 2 intro ->
// ("set_screen_state" 1) 3 active -> 4 or 5 outro (forward, back) ->
// ("set_screen_state" 2) 6 outro finished.
//
// Screens are owned by the container's screens-by-id table; a screen's
// destructor takes it out of the table. Main thread only.

#include <cstdint>

#include "host/flashkit/gfx_kit.h"
#include "cast/flash_event.h"

class CGameDialogBox;
class FlashScreenContainerBase;

using EScreenList = int32_t;   // screen ids, -1 none
inline constexpr EScreenList kScreenNone = -1;
inline constexpr int kScreenIdCount = 22;
inline constexpr int kScreenStackSize = 5;

enum EHelpIcon : int32_t { eHelpIcon_None = -1, eHelpIcon_Count = 15 };
inline constexpr int kMaxHelpIcons = 8;
extern const char* const c_aszHelpIconTags[eHelpIcon_Count];

enum ECameraTransitions : int32_t {
  eCamera_StartToMain = 0,
  eCamera_MainToSongSelection,
  eCamera_SongSelectionToMain,
  eCamera_SongSelectionToPerformanceGame,
  eCamera_PerformanceGameToSongSelection,
  eCamera_GoToDressingRoom,
  eCamera_GoToMain,
  eCamera_Count
};
extern const char* const c_aszCameraTransitionFunctions[eCamera_Count];

enum EScreenDependency : int32_t {
  eDependency_ButtonIcons = 0,
  eDependency_Background = 1,
  eDependency_InGameBackground = 2,
  eDependency_Overlay = 3,   // the base loads nothing for it
  eDependency_Count = 4
};

class FlashScreenBase {
public:
  enum TScreenState : int32_t {
    eState_NotLoaded = 0,
    eState_Loaded = 1,
    eState_Intro = 2,
    eState_Active = 3,
    eState_OutroForward = 4,
    eState_OutroBack = 5,
    eState_OutroFinished = 6,
  };

  // Registers the screen under its id in the container's table; the
  // container is the menu facade's unless one is given.
  FlashScreenBase(EScreenList id, const char* movieName, FlashScreenContainerBase* container = nullptr);
  virtual ~FlashScreenBase();
  virtual void vLoad();                     // pushes its movie into the container
  virtual void vUnLoad();                   // help icons cleared, clips released, popped
  virtual void vReload() { vResetValues(); }
  virtual void vHandleInput(float seconds);
  virtual void vHandleEvent(const FlashEvent& event);
  virtual void vDraw() {}
  virtual EScreenList eGetScreenType() { return m_eScreenId; }
  virtual void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);
  virtual bool bIsLoaded() { return m_eState != eState_NotLoaded; }
  virtual void vInitialize();
  virtual void vRelease() { vResetValues(); }
  virtual void vResetValues();
  virtual void vClearAllHelpText();
  virtual void vRemoveHelpText(int icon);
  virtual void vAddHelpText(int icon);      // at most 8, each once
  virtual void vReInitHelpText();
  virtual void vPlayIntro();
  virtual void vPlayOutro(int state);       // 4 forward, 5 back
  virtual void vMoveCamera(int transition);
  virtual bool bCallVelmor(const char* declaration);   // starts it as a script thread; false when not exported
  virtual void vCallVelmor(const char* declaration, const char* text);   // runs it once with the text

  int32_t m_eState;
  EScreenList m_eScreenId;
  int32_t m_nSpare;
  char m_szMovieName[128];
  FlashScreenContainerBase* m_pContainer;
  FlashScreenBase* m_pParent;
  FlashScreenBase* m_pChild;
  GFxValue m_screenClip;
  GFxValue m_header;
  GFxValue m_headerLabel;
  GFxValue m_helpContainer;
  GFxValue m_helpText;
  int32_t m_aHelpIcons[kMaxHelpIcons];
  int32_t m_nHelpIconCount;
  uint32_t m_nHelpIconMask;
  uint32_t m_nShownMask;

private:
  void releaseClips();
  void clearHelpIcons();
};

// The container movie's dialog (not the dialog system's boxes).
class FlashDialog {
public:
  static void vHandleEvent(const FlashEvent& event, GFxMovieView* view);
  static int32_t m_eCurrentDialog;   // 0 none
};

class FlashScreenContainerBase {
public:
  FlashScreenContainerBase();
  virtual ~FlashScreenContainerBase();
  virtual void vInitialize() {}
  virtual void vActivate();
  virtual void vDeactivate();
  virtual int eUpdate(float seconds);
  virtual void vDraw();
  virtual void vHandleEvent(const FlashEvent& event);
  virtual void vHandleDialogCallback(int returnCode);
  virtual void vLoadScreen(int screenId) {}   // the game's container builds the screens
  virtual void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);
  virtual bool bRenderGameBehindMenu() { return false; }
  virtual bool bSimGameBehindMenu() { return false; }
  virtual EScreenList eGetSkipToSubscreen() { return m_eSkipToSubscreen; }
  virtual void vSetSkipToSubscreen(EScreenList screen) { m_eSkipToSubscreen = screen; }
  virtual bool bIsLoaded();
  virtual void vEnableInput(bool on);
  virtual bool bIsInputEnabled() { return m_bInputEnabled; }
  virtual void vLoadDependency(int dependency);
  virtual void vCheckDependenciesReady();
  virtual void vRelease();
  virtual void vResetValues();
  virtual void vRestart();
  virtual void vCacheFrontEndAssets() {}
  virtual void vReleaseFrontEndCache() {}

  void cache(bool frontEnd);
  void vPushScreen(FlashScreenBase* screen, const char* movieName);   // a full stack ignores it
  void vPopScreen();
  void vShutdown();
  void vLoad();
  void vUpdateViewport();
  void vDrawExclusive();
  FlashScreenBase* topScreen() const { return m_nStackTop >= 0 ? m_apStack[m_nStackTop] : nullptr; }
  void destroyAllScreens();

  using InterfaceHandler = FlashExternalInterfaceHandler<FlashScreenContainerBase>;

  bool m_bActive;
  EScreenList m_eRequestedScreen;
  int32_t m_nSelectionValue;
  uint32_t m_nDependencyMask;
  GFxValue m_aDependencies[eDependency_Count];
  CGameDialogBox* m_pDialogBox;
  FlashScreenBase* m_pDialogRequester;
  char m_szBackgroundMovieName[128];
  char m_szContainerMovieName[128];
  GFxMovieView* m_pMovieView;               // owned reference
  EScreenList m_eSkipToSubscreen;
  GFxMovieDef* m_pMovieDef;                 // owned reference
  InterfaceHandler* m_pInterfaceHandler;    // owned reference
  GFxMovieDef* m_pBackgroundDef;            // owned reference, kept across releases
  FlashScreenBase* m_apStack[kScreenStackSize];
  int32_t m_nStackTop;
  float m_afViewport[4];
  bool m_bInputEnabled;
  FlashScreenBase* m_apScreensById[kScreenIdCount];
  int32_t m_nDependenciesRequested;
  int32_t m_nDependenciesLoaded;
  bool m_bFirstScreenRequested;

private:
  void releaseMovie();
  bool isLiveScreen(const FlashScreenBase* screen) const;
};

// The dialog boxes' callback: the facade's container hears the answer.
void vDialogCallBack(int returnCode);
