#pragma once
// CGameState: the game object's state that the cast and the screens read and
// set; CGame (game/game.h) derives from it. The players' control instances
// and shake detection, the message slots, the active cast list, the level
// chain's requests, the story and rhythm modes, the screen fade's colours,
// the menu background, the cursor switch and the full-screen video asked
// for. It adds no virtual: the game base's table stays as it is.
//
// gGameState is the latest constructed one until it is destroyed (the same
// object as gGame). Main thread only.

#include <cstdint>

#include "cast/save_data.h"
#include "framework/game_base.h"
#include "platform/controls.h"
#include "render/chudpoly.h"
#include "render/tagged_text.h"

class CActor;
class CBitFont;
class CCastMember;
class CCastObject;
class CCastObjectSimple;

inline constexpr int kMaxPlayers = 4;
inline constexpr int kShakeFrames = 5;
// The Remote's acceleration speed in the controller record: the motion
// reading shake detection judges.
inline constexpr int kShakeAxis = 14;

extern bool bShakeFrames[kShakeFrames];   // one ring for every player
extern int nShakeFramesIndex;             // next write position, 0..4
extern int nShakeFramesIndexCount;        // valid entries, saturating at 5

inline constexpr int kMessageSlots = 6;
inline constexpr int kMessageTextSize = 256;   // 255 characters and the terminator

class CGameState : public CGameBase {
public:
  static constexpr int kMaxActiveCast = 384;

  struct SMessage {
    char text[kMessageTextSize] = "";
    float timeLeft = 0.0f;                  // seconds; shows while above 0
    int32_t alignX = eTextAlignX_Center;    // ETextAlignX
    CBitFont* font = nullptr;               // gTitleFont after a reset
    bool background = false;                // a dark box behind the text
    uint32_t color = 0xFFFFFFFFu;           // ARGB
    float x = -1.0f;                        // 640-unit virtual width; below 0 the centred default
    float y = -1.0f;                        // 480-unit virtual height; below 0 the default height
    float width = -1.0f;                    // pixels; 0 or below automatic
    float scale = 1.0f;                     // times the font's scale
  };

  CGameState();
  ~CGameState() override;

  SControlInstance* controlInstance(int player);   // null outside 0..3
  // Records this frame's motion of the player's Remote in the shake ring and
  // answers whether the newest samples (sGVar_nShakeFramesFilter of them) all
  // reach the threshold.
  bool bGetShake(int player);

  // A message slot's text (a "$tag" localised through the UI text) for a
  // duration in seconds (negative: as long as the text needs); an empty text
  // clears the slot, a slot out of range is slot 0, no font the medium font.
  void displayMessage(const char* text, float duration, int slot, float x, float y, int alignX, bool background,
                      uint32_t color, CBitFont* font, float scale);
  // A HUD context line: the last slot, low in the middle on a dark box.
  void displayHudMessage(const char* text, float duration);

  // The fonts' screen scale: cached again after the video mode changed.
  void cacheFonts();
  void scaleFontsToScreenResolution();

  // Closes the open full-screen video, opens the named one; a failed open is
  // silent. The request is remembered either way (m_szPlayingVideo).
  void vPlayVideo(const char* name, bool loop);
  void vStopVideo();

  // The active cast list's typed columns, parallel to activeCastList: exactly
  // one of the three is set in a counted entry.
  struct SActiveCastEntry {
    CCastMember* member = nullptr;
    CCastObject* object = nullptr;
    CCastObjectSimple* simple = nullptr;
    float value = 0.0f;
  };

  SMessage messages[kMessageSlots];
  char m_szPlayingVideo[128] = "";        // the video asked for last; empty once stopped
  bool m_bPlayingVideoLoops = false;
  SActiveCastEntry activeCastTyped[kMaxActiveCast];
  SControlInstance controlInstances[kMaxPlayers];   // player i on port i at first
  bool playerControlsAllowed = true;
  int rhythmScoreLevel = 0;               // EScoreLevel
  float rhythmScoreRatio = 0.0f;          // 0..1
  // Each save slot's last one-player review of each rhythm level in this run
  // (ERhythmResult, by rhythm index): the save keeps only an improved medal,
  // so a failure is known only while the program runs. A two-player song, or
  // one left before its review, records nothing.
  int8_t rhythmResults[kSaveSlots][kRhythmLevels] = {};
  bool endLevelRequest = false;
  uint32_t fadeTargetColor = 0;           // ARGB
  uint32_t fadeCurrentColor = 0;          // ARGB; the fade shows while its alpha is not 0
  float fadeTimeLeft = 0.0f;              // seconds
  int activeCastCount = 0;
  CActor* activeCastList[kMaxActiveCast] = {};
  bool m_bFrontEndLevel = false;          // the front end runs (no game level)
  CHUDPoly m_oMenuBackgroundScreen;       // the menu background over the whole screen; no texture until loaded
  bool storyModeActive = false;
  bool twoPlayerRhythmActive = false;
  int activeRhythmPlayer = -1;
  bool cursorEnabled = true;
  bool restartRequest = false;
  bool creditsRequest = false;
  bool northAmericanBuild = true;         // set by the region probe
  bool scriptReady = false;
  // Developer display bits scripts set and clear (animation 0x40, goals 0x04,
  // channels 0x20, teams 0x80); no display of this game reads them.
  uint32_t debugDisplayMask = 0;
};

extern CGameState* gGameState;   // the latest constructed game object, null when none

bool bIsNorthAmericanBuild();
void allowPlayerControls(bool allow);
// The screen fade towards a colour (each channel 0..255) over a duration in
// seconds; a value out of range or a negative duration is ignored.
void fade(float alpha, float red, float green, float blue, float duration);
