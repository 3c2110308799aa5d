#pragma once
// The rhythm judge: samples the A and B buttons and the Remote's shake every
// rendered frame while a song runs, sorts each input into a beat's hit
// window, scores the beats against the song's marks, moves the rhythm meter,
// decides at check points whether the song is failing and tells the rhythm
// HUD all of it through Flash events. Despite its name it is the live judge
// of every rhythm level; it also draws a developer view of its work when the
// game's developer switches ask for it. Main thread only.

#include <cstdint>

#include "cast/script_vocabulary.h"  // EScoreLevel

enum EBeatType : int32_t {
  eBeatType_None = 0,
  eBeatType_Press = 1,
  eBeatType_Hold = 2,
  eBeatType_Count = 3,    // a tap run
  eBeatType_Release = 4,  // only expected at the next beat: the hold ends there
};

struct SBeatScore {
  int32_t eType = eBeatType_None;
  int32_t nTapsRequired = 0;
  int32_t nCntD = 0;        // taps still missing in a tap run
  int32_t nBeatCnt = 0;     // length of the tap run in beats
  int32_t nBeatsLeft = 0;
  int32_t nSavedTapIndex = -1;
  int32_t nMeasure = 0, nBeat = 0;
  int32_t nPressCountLate = 0;
  int32_t nPressCountMiddle = 0;
  int32_t nPressCountEarly = 0;
  int32_t nPressCountTotal = 0;   // tap-run presses carried over from earlier windows
  int32_t nPressCountBTotal = 0;  // tap-run presses of this window
  bool bHolding = false;
  bool bPressEarly = false;
  float fPressEarlyError = -1.0f;
  bool bPressLate = false;
  float fPressLateError = -1.0f;
  bool bReleaseEarly = false;
  float fReleaseEarlyError = -1.0f;
  bool bReleaseLate = false;
  float fReleaseLateError = -1.0f;
};

class CDebugRhythmGameUI {
public:
  void init();
  void kill();
  void reset();              // the judge starts over at its next frame
  void process(float) {}     // judging runs in debugRender
  void debugRender();        // judges the frame, then draws the developer view
  // A and B down now are the HOME menu's: no press, hold or release of
  // theirs is judged or sent to the HUD until they are let go and pressed
  // again.
  void vIgnoreHeldButtons();

  static EScoreLevel eGetScoreLevel(float score, float possible);
  static float fGetTimeThresholdScore(float error, bool shake);
  static void vSpawnScoreEffect(int button, float error, bool shake);

  bool m_bActive = false;
};

extern CDebugRhythmGameUI theRhythmGameUI;
extern CDebugRhythmGameUI* const gDebugRhythmGameUI;

// Read by the results screen, the completion banner and the rhythm HUD.
extern int nPrevTokenCount;          // the player's tokens when the song started
extern float fTotalScore;            // the song's total (the second player's in a two-player game)
extern float fPlayerOneTotalScore;   // the first player's total in a two-player game
extern bool bScoringOn;              // inside a check point: beats are being scored
extern int abxButtonPressedBAD[3];   // off-beat presses the HUD judged, A, B, shake

// The judge's own state and the developer display's, file-scope variables of
// the judge's module declared here so that its tests can set up and read a
// judged beat; the rest of the game reads only the five above.
inline constexpr int kRhythmInputLogSize = 4096;
inline constexpr int kRhythmSavedTapCounts = 1024;
inline constexpr int kRhythmDisplayGlyphs = 1536;

struct SRhythmInput {
  int32_t kind;   // 11-13 a press of A, B, shake; 14-16 held
  int32_t measure, beat;
  float time;     // seconds into the beat
  int32_t lane;   // 0 A, 1 B, 2 shake
};

struct SRhythmGlyph {
  int32_t kind;   // 0 text, 1 bar
  float x, y;
  int32_t value;  // the character, or the bar's end x
};

extern SBeatScore scoreResultsA[3], scoreResultsB[3], scoreResultsX[3];
extern int nMeterNotches;
extern int nScoreMeasure, nScoreBeat;
extern float fMeasureScore, fPossibleMeasureScore, fSubTotalScore, fPossibleSubTotalScore, fPossibleTotalScore;
extern float fBeatScore, fPossibleBeatScore;
extern int nSavedTapCount;
extern int32_t SavedTapCounts[kRhythmSavedTapCounts][2];  // taps still missing, key of the run
extern SRhythmInput inputChars[kRhythmInputLogSize];
extern int inputCount, inputStart;
extern SRhythmGlyph queueChars[kRhythmDisplayGlyphs];
extern int queueCount;
// The developer display's text of the last judged beat ("A Press: HIT\n" ...).
extern char szRhythmBeatText[256];
// Its score line: beat, measure, section and total points over possible points.
extern char szRhythmScoreText[128];
