#pragma once
// The adventure cursor: the Remote's pointer as the adventure game's mouse.
// Each frame it reads the pointer and player 0's OK and Cancel, smooths the
// pointer, picks the clickable cast actor under it, tells actors when the
// hover starts and ends and when they are clicked, chooses the icon, and
// shows a popup beside the hovered actor (the speaker's portrait or the item
// it stands for) on a small Flash movie of its own, drawn over everything.
//
// One object, gCursor, started for the front end and for every level and
// stopped when they end. Other parts read the six button edges directly.
//
// The hovered and the last clicked actor are held as entity handles: an actor
// destroyed between frames reads as none, never as a dangling pointer.
//
// Positions are screen pixels (PIXX x PIXY) unless said otherwise; a cursor
// point of (-1000, -1000) is off the screen. Main thread only.

#include <cstdint>

#include "core/vector.h"
#include "framework/entity_handle.h"
#include "host/flashkit/gfx_kit.h"
#include "render/texture.h"
#include "cast/flash_event.h"

class CActor;
class CStrList;
class String;

enum ECursorState : int32_t {
  eCursorState_Invalid = -1,
  eCursorState_Standard = 0,
  eCursorState_Hand = 1,
  eCursorState_Mouth = 2,
  eCursorState_Feet = 3,
  eCursorState_Eye = 4,
  eCursorState_Item = 5,       // an inventory item is readied
  eCursorState_Inactive = 6,   // the cursor is disabled
  eCursorState_Total = 7,
};

// Debug names; "Not Found" for any value without one (the inactive state included).
const char* szGetCursorStateName(int state);
// The movie's icon names by state: "standard" .. "inactive"; "standard" outside 0..6.
const char* szGetCursorIconName(int state);

class CAdventureCursor {
public:
  static constexpr float kOffScreen = -1000.0f;     // cursor x and y while the pointer is off the screen
  static constexpr float kFollow = 0.3f;            // share of the way moved per frame (pointer and alpha)
  static constexpr float kStillDistance = 0.02f;    // pixels: moves up to this change nothing
  static constexpr float kAlphaSnap = 0.02f;        // a remaining opacity difference below this snaps
  static constexpr float kFarDepth = 99999.9f;      // where the nearest-box race starts
  static constexpr int kDebugCandidates = 16;
  static constexpr int kDebugNameSize = 64;
  static constexpr int kTextureCount = 7;
  static constexpr int kPopupMargin = 145;          // pixels: the popup corner rule
  static constexpr float kMovieWidth = 854.0f;      // the movie's stage, for popup positions
  static constexpr float kMovieHeight = 448.0f;

  CAdventureCursor();
  ~CAdventureCursor();
  CAdventureCursor(const CAdventureCursor&) = delete;
  CAdventureCursor& operator=(const CAdventureCursor&) = delete;

  static void initClass();   // "CAdventureCursor" and "@CAdventureCursor gCursor"

  void init();      // nothing when initialised: reset, mode, movie
  void kill();      // reset and release the movie
  void reset();     // the per-run fields; the movie and the initialised flag stay
  bool cache(String& error, CStrList& warnings);   // the seven textures; always true
  void process(float seconds);
  void render();
  void debugRender();
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);

  CActor* hoveredActor() const { return m_hHovered.ptr(); }
  CActor* lastClickedActor() const { return m_hLastClicked.ptr(); }

  // The frame's steps, in the order process runs them.
  void vUpdateInput(float seconds);
  void vCheckCollision(float seconds);
  void vUpdateState(float seconds);
  void vUpdateFlash(float seconds);
  void vLoadFlash();
  void vUpdateViewport();
  // OK and Cancel down now are taken as held, and their release is no edge:
  // a press that belongs to something else (the HOME menu's choice) is not
  // finished here as a click.
  void vIgnoreHeldButtons();
  // The pointer's reading now is where something else (the HOME menu) left
  // it, not a move of the player's: the next reading is taken unsmoothed and
  // the views are told the pointer was placed there.
  void vPointerGivenBack();

  using InterfaceHandler = FlashExternalInterfaceHandler<CAdventureCursor>;

  bool initialised = false;
  float m_afViewport[4] = {0, 0, 0, 0};     // left, right, top, bottom last given to the movie
  CVector m_vSmoothed{0, 0, 0};             // the pointer after smoothing
  CVector m_vRaw{0, 0, 0};                  // this frame's reading
  CVector m_vCursor{0, 0, 0};               // picking and popup point: smoothed, or off the screen
  bool m_bSnapNext = false;                 // the next on-screen reading is taken unsmoothed
  bool m_bPointerGivenBack = false;         // the next position sent to the views is a placing
  bool m_bRawXOffScreen = false, m_bRawYOffScreen = false;
  float m_fAlpha = 0.0f;                    // opacity sent to the movie
  float m_fAlphaTarget = 0.0f;              // 1 on the screen, 0 off it
  bool m_bAlphaSnap = true;                 // the next opacity update jumps to the target
  bool m_bMovieReady = false;               // "cursor_loaded" came; opacity is sent from then on
  bool m_bHidden = false;                   // not drawn (the credits screen sets it)
  int32_t m_nCandidateCount = 0;            // actors under the cursor this frame
  char m_aszCandidateNames[kDebugCandidates][kDebugNameSize] = {};   // debug display, copied
  float m_afCandidateDepths[kDebugCandidates] = {};                  // their near depths
  bool m_bInGameMode = false;               // the level movie with popups, else the front end's
  int32_t m_eState = eCursorState_Standard;
  CEntityHandle<CActor> m_hHovered;
  CEntityHandle<CActor> m_hLastClicked;
  int32_t m_eHoveredItem = 0;               // EInventoryItem of the hovered actor
  int32_t m_eHoveredCastName = 14;          // EConversationSpeaker; eConversationSpeaker_None
  bool m_bOkPressed = false, m_bOkReleased = false, m_bOkHeld = false;               // this frame
  bool m_bCancelPressed = false, m_bCancelReleased = false, m_bCancelHeld = false;   // this frame
  bool m_bOkIgnored = false, m_bCancelIgnored = false;   // held since vIgnoreHeldButtons: no release edge
  GFxValue m_root;                          // the movie's cursor clip
  GFxMovieView* m_pMovieView = nullptr;     // owned reference
  GFxMovieDef* m_pMovieDef = nullptr;       // owned reference
  InterfaceHandler* m_pInterfaceHandler = nullptr;   // owned reference
  textureStruct m_aTextures[kTextureCount];

private:
  void setHovered(CActor* actor);
  void updatePopup();
  void releaseMovie();
};

extern CAdventureCursor gCursor;
