#pragma once
// The tutorial overlay: teaches the adventure controls once per save by
// pointing at the thing to use (a character, the phone, the bag, an item
// slot, a floor arrow) with a help text, on the movie "TutorialOverlay.swf".
// Each finished lesson is marked in the progress record and never shown
// again. The lesson shown is the current step (ETutorialState); a step
// interrupted by a pause or a conversation is put aside and comes back after.
//
// One object, gTutorialSystem: started at every game-loop start (so every
// level starts at step 0) and stopped at every stop. Main thread only.

#include <cstdint>

#include "cast/script_vocabulary.h"
#include "host/flashkit/gfx_kit.h"
#include "cast/flash_event.h"

class CStrList;
class String;

// One row of the lesson table: what the movie is told for a step.
struct STutorialLesson {
  const char* szTarget;   // "inventory_item_%i" takes the slot number
  const char* szHelpTag;
  const char* szExtraTag;
};
// The row of a step 0..13; step 0's for anything else.
const STutorialLesson& tutorialLesson(int step);

class CTutorialSystem {
public:
  static constexpr int kFramesBeforeDismiss = 3;   // steps 10 and 11 ignore OK for their first frames
  static constexpr float kInventoryOpenDelay = 1.0f;   // seconds: the auto-close delay of a lesson's bag

  CTutorialSystem() = default;
  ~CTutorialSystem();
  CTutorialSystem(const CTutorialSystem&) = delete;
  CTutorialSystem& operator=(const CTutorialSystem&) = delete;

  // "CTutorialSystem", "@CTutorialSystem gTutorialSystem" and its two natives.
  static void initClass();

  ETutorialState eGetCurrentState() const { return ETutorialState(m_eCurrentState); }
  // A new step; leaving 4, 5, 6 or 8 clears the sparkle override. Shown at
  // once when the system runs.
  void vSetCurrentState(ETutorialState state);

  void init();
  void kill();
  bool cache(String&, CStrList&) { return true; }
  void process(float seconds);
  void render();
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);

  void vUpdateState(float seconds);
  void vUpdateFlash(float seconds);
  void vLoadFlash();
  void vUpdateViewport();

  using InterfaceHandler = FlashExternalInterfaceHandler<CTutorialSystem>;

  int32_t m_eCurrentState = eTutorialState_None;    // ETutorialState
  int32_t m_eDeferredState = eTutorialState_None;   // put aside by a pause or a conversation
  bool m_bWasPaused = false;                        // the game loop was paused at the last update with a hero
  bool initialised = false;
  float m_afViewport[4] = {0, 0, 0, 0};             // left, right, top, bottom last given to the movie
  GFxValue m_root;
  GFxValue m_buttonIcons;                           // undefined until the icon library is in
  GFxMovieView* m_pMovieView = nullptr;             // owned reference
  GFxMovieDef* m_pMovieDef = nullptr;               // owned reference
  InterfaceHandler* m_pInterfaceHandler = nullptr;  // owned reference

  // Frames spent in steps 10 and 11; they survive init and kill and go back
  // to 0 only when an OK release finishes their step.
  static int32_t s_nSidequest2Frames;
  static int32_t s_nShineTokenFrames;

private:
  void releaseMovie();
};

extern CTutorialSystem gTutorialSystem;
