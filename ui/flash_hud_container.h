#pragma once
// The in-game HUD's base classes: FlashHudContainerBase (one movie hosting
// the HUD's controls, each loaded into a level of its own, 1, 2, ... in list
// order), FlashControlBase (controls loaded with the HUD) and
// FlashDynamicControlBase (controls loaded on demand).
//
// Load states of the container: 0 not loaded -> 1 the movie loads its
// button-icon library -> 2 the controls load (one "control_loaded" each) ->
// 3 all loaded (or a load error) -> 4 controls initialised -> 6 running; 5
// hides every enabled control and goes on to 6. Pausing or stopping the game
// loop returns to 0, and the next start loads the movie and the controls
// again into the same levels.
//
// Controls belong to the container once added. Main thread only.

#include <cstdint>

#include "host/flashkit/gfx_kit.h"
#include "cast/flash_event.h"

class CStrList;
class String;
class FlashHudContainerBase;

class FlashControlBase {
public:
  FlashControlBase();
  virtual ~FlashControlBase();
  virtual void vInitControl() {}
  virtual void vControlLoaded(const GFxValue& clip);   // keeps the clip
  virtual void vShow() = 0;
  virtual void vHide() = 0;
  virtual void vUpdate(float seconds) = 0;
  virtual void vReleaseControl();                       // lets go of the clip and the movie
  // Types 10/11 hide/show unless pinned; 15/16 show/hide regardless.
  virtual void vHandleEvent(const FlashEvent& event);
  virtual void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {}
  virtual const char* szGetFlashAssetName() { return m_szAssetName; }
  virtual void vResetValues();
  virtual void vInitValues(const char* assetName, bool enabled);   // the name is cut to 127 characters
  virtual void vRelease();

  GFxValue m_clip;                          // the control's clip in the HUD movie
  bool m_bPinned;                           // events 10 and 11 leave it alone
  bool m_bReleased;
  int32_t m_nLevel;                         // the HUD movie level it was loaded into
  GFxMovieView* m_pMovieView;               // the HUD movie (the container's)
  FlashHudContainerBase* m_pContainer;
  FlashControlBase* m_pNext;
  char m_szAssetName[128];
  bool m_bEnabled;
};

class FlashDynamicControlBase {
public:
  FlashDynamicControlBase();
  virtual ~FlashDynamicControlBase();
  virtual void vInitControl() {}
  virtual void vControlLoaded(const GFxValue& clip);   // also: load state 2
  virtual void vUpdate(float seconds) = 0;
  virtual void vReleaseControl();
  virtual void vHandleEvent(const FlashEvent& event);
  virtual void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {}
  virtual const char* szGetFlashAssetName() { return m_szAssetName; }
  virtual void vResetValues();
  virtual void vInitValues(const char* assetName, bool enabled);
  virtual void vRelease();
  // With a container and load state 0: state 1 and the container loads it.
  void vLoadDynamicControl();

  int32_t m_nLoadState;                     // 0 not loaded, 1 requested, 2 loaded
  GFxValue m_clip;
  bool m_bPinned;
  bool m_bReleased;
  GFxMovieView* m_pMovieView;
  FlashHudContainerBase* m_pContainer;
  FlashDynamicControlBase* m_pNext;
  char m_szAssetName[128];
  bool m_bEnabled;
};

class FlashHudContainerBase {
public:
  FlashHudContainerBase();
  virtual ~FlashHudContainerBase();
  virtual void vInitialize();
  virtual void vUpdate(float seconds);
  virtual void vDraw();
  virtual void vHandleEvent(const FlashEvent& event);   // every control, then every dynamic control
  virtual bool cache(String& error, CStrList& warnings);   // loads the movie; always true
  virtual void vOnGameLoopStart();
  virtual void vOnGameLoopStop();
  virtual void vOnGameLoopPause();
  virtual void vInitializeControls() {}                 // the derived container adds its controls
  virtual void vReleaseControls();
  virtual void vRelease();
  virtual void vResetValues();
  virtual void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);
  virtual void vLoadDynamicControl(FlashDynamicControlBase* control);
  virtual void vUnloadDynamicControl(FlashDynamicControlBase* control);

  void vAddControl(FlashControlBase* control);
  void vAddDynamicControl(FlashDynamicControlBase* control);
  void vLoadMovie(String& error, CStrList& warnings);
  void vLoadControls();
  void vUpdateViewport();

  using InterfaceHandler = FlashExternalInterfaceHandler<FlashHudContainerBase>;

  bool m_bInitialized;
  char m_szMovieName[128];                  // the HUD movie file, in the folder "flash"
  GFxMovieView* m_pMovieView;               // owned reference
  GFxMovieDef* m_pMovieDef;                 // owned reference
  InterfaceHandler* m_pInterfaceHandler;    // owned reference
  GFxValue m_buttonIcons;
  int32_t m_nLoadState;
  FlashControlBase* m_pControls;
  FlashDynamicControlBase* m_pDynamicControls;
  int32_t m_nControlCount;
  int32_t m_nLoadedCount;
  int32_t m_nDynamicControlCount;
  bool m_bStarted;
  float m_afViewport[4];                    // x, y, width, height last given to the movie

private:
  void releaseMovie();                      // handler, view and definition
};
