/*
 * Judges the rhythm game's button and shake input against the current song's marks, and draws a
 * developer panel of it. debugRender runs each frame and notes measure and beat changes, calling
 * startOver when nScoreMeasure is -1. It sends prompts four measures ahead and samples the
 * buttons. Once the beat time passes the okay window, judgeBeat rotates and types three records
 * per lane, scores them and moves the meter. addnewInputs then files the frame's input into record
 * 1. All state lives in file-scope globals, and results go to the HUD as events.
 */
#include "cast/debug_rhythm_game_ui.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cast/songmoveblockactor.h"
#include "core/engine_globals.h"
#include "core/random.h"
#include "cast/game_state.h"
#include "characters/logical_control.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "platform/controls.h"
#include "framework/sound_script.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "cast/flash_event.h"

CDebugRhythmGameUI theRhythmGameUI;
CDebugRhythmGameUI* const gDebugRhythmGameUI = &theRhythmGameUI;

int nPrevTokenCount = 0;
float fTotalScore = 0.0f;
float fPlayerOneTotalScore = 0.0f;
bool bScoringOn = false;
// Per-lane penalties subtracted from each judged beat's score and zeroed afterwards. They are also
// cleared every frame while scoring is off.
int abxButtonPressedBAD[3] = {};

// Three records per lane, for A, B and shake: [0] the beat just judged, [1] the window now
// collecting input, [2] the beat that window leads into.
SBeatScore scoreResultsA[3], scoreResultsB[3], scoreResultsX[3];
int nMeterNotches = 0;
// A measure of -1 makes the next debugRender call startOver, and init, kill and reset all set it.
int nScoreMeasure = -1, nScoreBeat = -1;
float fMeasureScore = 0.0f, fPossibleMeasureScore = 0.0f, fSubTotalScore = 0.0f, fPossibleSubTotalScore = 0.0f,
      fPossibleTotalScore = 0.0f;
float fBeatScore = 0.0f, fPossibleBeatScore = 0.0f;
int nSavedTapCount = 0;
// Rows of {taps still missing, tapKey} for tap runs started since startOver. Records point at
// their row through nSavedTapIndex, and the panel finds rows by key.
int32_t SavedTapCounts[kRhythmSavedTapCounts][2] = {};
// Log of presses and holds for the panel. Entries before inputStart have scrolled off its left
// edge.
SRhythmInput inputChars[kRhythmInputLogSize] = {};
int inputCount = 0, inputStart = 0;
SRhythmGlyph queueChars[kRhythmDisplayGlyphs] = {};
int queueCount = 0;
char szRhythmBeatText[256] = "";
char szRhythmScoreText[128] = "";

namespace {

// Kind values are stored in the input log and read by vPlaySoundOrVFXOnPress. Kinds up to
// kKindShake are first presses.
enum { kButtonA = 0, kButtonB = 1, kShake = 2 };
enum { kKindAPress = 0, kKindBPress = 1, kKindShake = 2, kKindARelease = 3, kKindBRelease = 4, kKindARepeat = 6,
       kKindBRepeat = 7 };

// Each element scored on a beat adds 10 possible points, the top score of fGetTimeThresholdScore.
constexpr float kPossiblePerElement = 10.0f;

// This frame's samples, last frame's samples, and rising edges (down now, up last frame), which
// are the only presses judged as new.
bool abxButtonPressed[3] = {}, abxButtonPressedPrev[3] = {}, abxButtonPressedDeb[3] = {};
// A and B down as the HOME menu closed: the press was the menu's choice, so
// the judge takes them as up until they are let go.
bool abxButtonPressedIgnored[2] = {};
// Set when the song says checking ends. The pass or fail event waits for beat 2 of a following
// measure.
bool bScorePendingOff = false, bScorePendingFinal = false;
bool bNewMeasureScore = false, bNewBeatScore = false;
int nLastMeasureLevel = -1;  // the developer display's result word, -1 none
char CntChars[16] = "";

// Developer display layout.
constexpr float fMeasures_On_Screen = 4.0f;
constexpr float fGoal_PosX = 0.0f;

// Lane 2, and any value other than 0 or 1, selects the shake records.
SBeatScore* records(int lane) { return lane == kButtonA ? scoreResultsA : lane == kButtonB ? scoreResultsB : scoreResultsX; }

float okayWindow(int lane) { return lane == kShake ? sGVar_fBeatTimeThresholdOkayShake : sGVar_fBeatTimeThresholdOkay; }

void sendEvent(FlashEvent& event) { sendHudEvent(event); }
void sendInt(int type, int first) {
  FlashEvent event;
  event.m_eType = type;
  event.m_nParam1 = first;
  sendEvent(event);
}
void sendFloat(int type, float first) {
  FlashEvent event;
  event.m_eType = type;
  event.m_fParam1 = first;
  sendEvent(event);
}
// Meter fill from 0 to 1. It is 0 when the notch total is not positive, which avoids dividing by
// zero.
float meterRatio() { return sGVar_nMeterNotches > 0 ? float(nMeterNotches) / float(sGVar_nMeterNotches) : 0.0f; }

// The quality's threshold: spawning with it sends that quality.
void spawnQuality(int button, int quality) {
  // The band's own threshold is passed as the error, and vSpawnScoreEffect compares with <=, so it
  // lands exactly on that band. Quality 2 is the tightest band, 1 good, and anything else okay.
  const float th = quality == 2 ? sGVar_fBeatTimeThresholdStvr : quality == 1 ? sGVar_fBeatTimeThresholdGood
                                                                                : sGVar_fBeatTimeThresholdOkay;
  CDebugRhythmGameUI::vSpawnScoreEffect(button, th, false);
}

void initBeatScore(SBeatScore& record, int measure, int beat) {
  record = SBeatScore{};
  record.nMeasure = measure;
  record.nBeat = beat;
}

// A saved tap count for the developer display; -1 when the table is full.
int newSavedTapCount(int missing, int key) {
  // When the table is full the run gets index -1, and followSavedCount then skips it.
  if (nSavedTapCount >= kRhythmSavedTapCounts) return -1;
  SavedTapCounts[nSavedTapCount][0] = missing;
  SavedTapCounts[nSavedTapCount][1] = key;
  return nSavedTapCount++;
}
// Mirrors a record's missing count into its saved row, keeping the panel's number in step.
void followSavedCount(const SBeatScore& record) {
  if (record.nSavedTapIndex >= 0 && record.nSavedTapIndex < kRhythmSavedTapCounts)
    SavedTapCounts[record.nSavedTapIndex][0] = record.nCntD;
}

struct SMarks {
  const int* press;
  const int* on1;
  const int* off1;
  const int* on2;
  const int* off2;
  const int* cnt;
  const int* length;
};
// Lane A reads the A arrays and any other lane the B arrays. Each array holds, per slot 0..3, a
// 1-based beat of the measure, with values below 1 meaning no mark.
SMarks marksOf(const SSongMoveBlock& block, int lane) {
  if (lane == kButtonA)
    return {block.nAPress, block.nA1On, block.nA1Off, block.nA2On, block.nA2Off, block.nA2Cnt, block.nA2Length};
  return {block.nBPress, block.nB1On, block.nB1Off, block.nB2On, block.nB2Off, block.nB2Cnt, block.nB2Length};
}

// ---- prompts -------------------------------------------------------------------------

// The global beat of the first end mark at or after (measure p, slot) and the
// count mark beside it; last -1 and taps 0 when the song has none.
void findEnd(const CSongMoveBlockActor& song, int p, int slot, int lane, bool tapRun, int& last, int& taps) {
  last = -1;
  taps = 0;
  // Scans from the given slot of measure p onward, then the same slot range in later measures, and
  // the first end mark found wins. Example: 4 beats per measure and end mark 3 in measure 5 give
  // last = 3 + 20 - 1 = 22.
  for (int q = p; q < song.m_nNumMeasures; ++q) {
    const SMarks marks = marksOf(song.m_poMeasures[q], lane);
    const int* ends = tapRun ? marks.off2 : marks.off1;
    for (int s = slot; s < 4; ++s) {
      if (ends[s] < 1) continue;
      last = ends[s] + q * song.m_nBeatsPerMeasure - 1;
      if (tapRun && marks.cnt[s] > 0) taps = marks.cnt[s];
      return;
    }
  }
}

void sendPrompt(int button, int first, int last, int taps) {
  // The event carries a pointer to this stack array, so the HUD must copy it before sendEvent
  // returns.
  int prompt[4] = {button, first, last, taps};  // read by the HUD during the call only
  FlashEvent event;
  event.m_eType = 39;
  event.m_apData[9] = prompt;
  sendEvent(event);
}

void sendPrompts(const CSongMoveBlockActor& song, int m) {
  // Prompts cover the measure four ahead of the current one, and nothing is sent past the song's
  // end.
  const int p = m + 4;
  if (p < 0 || p >= song.m_nNumMeasures) return;
  const SSongMoveBlock& block = song.m_poMeasures[p];
  const int base = p * song.m_nBeatsPerMeasure;
  for (int slot = 0; slot < 4; ++slot) {
    for (int lane = kButtonA; lane <= kButtonB; ++lane) {
      const SMarks marks = marksOf(block, lane);
      // Plain presses have no end (last -1). Holds end at their release mark, and tap runs at
      // their count-end mark, which also supplies the tap count.
      if (marks.press[slot] > 0) sendPrompt(lane, base + marks.press[slot] - 1, -1, 0);
      int last, taps;
      if (marks.on1[slot] > 0) {
        findEnd(song, p, slot, lane, false, last, taps);
        sendPrompt(lane, base + marks.on1[slot] - 1, last, 0);
      }
      if (marks.on2[slot] > 0) {
        findEnd(song, p, slot, lane, true, last, taps);
        sendPrompt(lane, base + marks.on2[slot] - 1, last, taps);
      }
    }
    if (block.nXPress[slot] > 0) sendPrompt(kShake, base + block.nXPress[slot] - 1, -1, 0);
  }
  // A measure with a fail animation also reports a span in 4-beat units, up to the next measure
  // with any animation or the song's end. Example: p 6 with the next animated measure 9 sends 24
  // and 36.
  if (block.nFailAnimation != kSongAnimationNone) {
    int next = song.m_nNumMeasures;
    for (int q = p + 1; q < song.m_nNumMeasures; ++q)
      if (song.m_poMeasures[q].nAnimation != kSongAnimationNone) {
        next = q;
        break;
      }
    FlashEvent event;
    event.m_eType = 58;
    event.m_nParam1 = p * 4;
    event.m_nParam2 = 4 * next;
    sendEvent(event);
  }
}

// ---- input and feedback ----------------------------------------------------------------

void updateInput() {
  SControlInstance* controls = gGameState ? gGameState->controlInstance(0) : nullptr;
  // Previous samples are saved before reading, so the edges computed below belong to this frame.
  for (int i = 0; i < 3; ++i) abxButtonPressedPrev[i] = abxButtonPressed[i];
  abxButtonPressed[kButtonA] = controls && controls->isPressed(eControlOk);
  abxButtonPressed[kButtonB] = controls && controls->isPressed(eControlCancel);
  abxButtonPressed[kShake] = gGameState && gGameState->bGetShake(0);
  for (int i = kButtonA; i <= kButtonB; ++i)
    if (abxButtonPressedIgnored[i]) {
      abxButtonPressedIgnored[i] = abxButtonPressed[i];
      abxButtonPressed[i] = false;
    }
  for (int i = 0; i < 3; ++i) abxButtonPressedDeb[i] = abxButtonPressed[i] && !abxButtonPressedPrev[i];
}

void bandFeedback(int button, float t, float T, int part) {
  const bool shake = button == kShake;
  // Bands run from tightest to loosest, and the shake lane uses its own set.
  const float bands[3] = {shake ? sGVar_fBeatTimeThresholdStvrShake : sGVar_fBeatTimeThresholdStvr,
                          shake ? sGVar_fBeatTimeThresholdGoodShake : sGVar_fBeatTimeThresholdGood,
                          shake ? sGVar_fBeatTimeThresholdOkayShake : sGVar_fBeatTimeThresholdOkay};
  for (float th : bands)
    if ((part == 0 && t < th) || (part == 2 && t > T - th)) {
      CDebugRhythmGameUI::vSpawnScoreEffect(button, th, shake);
      return;
    }
}

void vPlaySoundOrVFXOnPress(float t, float T, int part, int kind) {
  const int button = (kind == kKindAPress || kind == kKindARelease || kind == kKindARepeat) ? kButtonA
                     : kind == kKindShake                                                   ? kShake
                                                                                            : kButtonB;
  const SBeatScore* r = records(button);
  // kind <= kKindShake covers the three first-press kinds, and repeats and releases fall outside
  // it.
  const bool press = kind <= kKindShake, repeat = kind == kKindARepeat || kind == kKindBRepeat;
  const bool release = kind == kKindARelease || kind == kKindBRelease;
  // Feedback follows r[2], the beat the current window leads into. Press marks get timing effects,
  // a run that still lacks taps gets a tap sound, and hold ends get release effects.
  if (press && r[2].eType == eBeatType_Press) {
    bandFeedback(button, t, T, part);
  } else if ((press || repeat) && button != kShake && r[2].eType == eBeatType_Count) {
    // Counts the taps still missing. A press past the okay mark comes before the boundary, so
    // record 1's own count applies. A press just after the boundary first deducts the early
    // presses not yet charged, from record 1's run or, for a run starting at r[2], from its
    // required taps.
    const int missing = t > okayWindow(button)               ? r[1].nCntD
                        : r[1].eType == eBeatType_Count ? r[1].nCntD - r[1].nPressCountEarly
                                                        : r[2].nTapsRequired - r[1].nPressCountEarly;
    if (missing > 0) soundEventGlobal("Play_UI_Tap");
  } else if (release && r[2].eType == eBeatType_Release) {
    bandFeedback(button, t, T, part);
  }
}

// One tap of a run: a positive count drops, and its end is celebrated.
void tapDown(SBeatScore& r, int button, bool feedback) {
  // Counts at zero or below stay put, so extra taps after a run is complete change nothing.
  // Early-window taps never come here, because shiftBeatScore charges them when the beat is
  // judged.
  if (r.nCntD <= 0) return;
  if (--r.nCntD == 0 && feedback) spawnQuality(button, 2);
  followSavedCount(r);
}

void addLog(int kind, int m, int b, float t, int lane) {
  // A full log drops further entries until startOver empties it.
  if (inputCount >= kRhythmInputLogSize) return;
  inputChars[inputCount++] = SRhythmInput{kind, m, b, t, lane};
}

// Runs after any judging in the frame, so record 1 spans from the okay mark of beat b to the okay
// mark of beat b+1. A press just after a beat starts therefore lands in the preceding beat's
// record, with error t.
void addnewInputs(float t, float T, int m, int b) {
  for (int i = 0; i < 3; ++i) {
    SBeatScore& r = records(i)[1];
    const bool button = i != kShake;
    const float okay = okayWindow(i);
    const int pressKind = i, repeatKind = i == kButtonA ? kKindARepeat : kKindBRepeat;
    // A new press falls in one of three windows: early (t < okay), late (t > T - okay), or the
    // middle, which only tap runs use.
    if (abxButtonPressedDeb[i]) {
      addLog(11 + i, m, b, t, i);
      if (t < okay) {
        if (button) ++r.nPressCountEarly;
        // Only the window's first early press sets the timing error that pressPoints reads, and
        // later ones are only counted.
        if (!r.bPressEarly) {
          r.bPressEarly = true;
          r.fPressEarlyError = t;
          if (!r.bPressLate) vPlaySoundOrVFXOnPress(t, T, 0, pressKind);
          else if (button) vPlaySoundOrVFXOnPress(t, T, 0, repeatKind);
        }
      } else if (t > T - okay) {
        // Late presses come before the next beat starts. For buttons they count as taps at once,
        // and the last tap of a run is celebrated.
        if (button) {
          tapDown(r, i, true);
          ++r.nPressCountBTotal;
          ++r.nPressCountLate;
        }
        if (!r.bPressLate) {
          r.bPressLate = true;
          r.fPressLateError = T - t;
          vPlaySoundOrVFXOnPress(t, T, 2, pressKind);
        } else if (button) {
          vPlaySoundOrVFXOnPress(t, T, 2, repeatKind);
        }
      } else if (button) {
        tapDown(r, i, false);
        ++r.nPressCountBTotal;
        ++r.nPressCountMiddle;
        vPlaySoundOrVFXOnPress(t, T, 1, repeatKind);
      }
    } else if (abxButtonPressed[i]) {
      addLog(14 + i, m, b, t, i);
      if (button) r.bHolding = true;
    } else if (button && r.bHolding) {
      r.bHolding = false;
      const int releaseKind = i == kButtonA ? kKindARelease : kKindBRelease;
      if (t < okay) {
        if (!r.bReleaseEarly) {
          r.bReleaseEarly = true;
          r.fReleaseEarlyError = t;
          if (!r.bReleaseLate) vPlaySoundOrVFXOnPress(t, T, 0, releaseKind);
        }
      } else if (t > T - okay) {
        if (!r.bReleaseLate) {
          r.bReleaseLate = true;
          r.fReleaseLateError = T - t;
          vPlaySoundOrVFXOnPress(t, T, 2, releaseKind);
        }
      }
    }
  }
  // The HUD gets each lane's down or up change with the lane index.
  for (int i = 0; i < 3; ++i)
    if (abxButtonPressed[i] != abxButtonPressedPrev[i]) sendInt(abxButtonPressed[i] ? 43 : 44, i);
}

// ---- judging -------------------------------------------------------------------------

void shiftBeatScore(int m, int b) {
  // Record 1 becomes record 0, and a fresh record 1 starts for (m, b). Button lanes then carry a
  // running hold or tap run into it.
  for (int lane = 0; lane < 3; ++lane) {
    SBeatScore* r = records(lane);
    r[0] = r[1];
    initBeatScore(r[1], m, b);
    if (lane == kShake) continue;
    // The old window's early presses fell after this beat began, so they start this beat's own tap
    // total.
    r[1].nPressCountBTotal = r[0].nPressCountEarly;
    if (r[0].eType == eBeatType_Count) {
      r[1].eType = eBeatType_Count;
      // Taps made so far in the run accumulate here, and tapRatio uses the sum to tell whether the
      // run is already complete.
      r[1].nPressCountTotal = r[0].nPressCountTotal + r[0].nPressCountBTotal;
      r[1].nTapsRequired = r[0].nTapsRequired;
      r[1].nCntD = r[0].nCntD;
      r[1].nBeatCnt = r[0].nBeatCnt;
      r[1].nBeatsLeft = r[0].nBeatsLeft - 1;
      // Early presses were never charged by tapDown, so they come off the missing count here, and
      // reaching zero clamps and celebrates. Example: 3 missing and 2 early presses leave 1.
      if (r[0].nCntD > 0) {
        r[1].nCntD = r[0].nCntD - r[0].nPressCountEarly;
        if (r[1].nCntD <= 0) {
          r[1].nCntD = 0;
          spawnQuality(lane, 2);
        }
      }
      r[1].nSavedTapIndex = r[0].nSavedTapIndex;
      followSavedCount(r[1]);
    } else if (r[0].eType == eBeatType_Hold) {
      r[1].eType = eBeatType_Hold;
    }
  }
}

// A run's count mark is known by its measure, slot and button.
int tapKey(int measure, int slot, int lane) { return (measure * 4 + slot) * 2 + lane; }

void typeCurrentBeat(const SSongMoveBlock& block, int m, int b) {
  // Marks are 1-based beats of the measure, so beat index b is compared as b + 1.
  const int v = b + 1;
  for (int lane = kButtonA; lane <= kButtonB; ++lane) {
    SBeatScore* r = records(lane);
    const SMarks marks = marksOf(block, lane);
    for (int s = 0; s < 4; ++s) {
      // End marks are checked before start marks, so a beat that ends one run and starts another
      // takes the start's type.
      if (v == marks.off1[s]) {
        r[1].eType = eBeatType_None;
      } else if (v == marks.off2[s]) {
        r[1].eType = eBeatType_None;
        r[1].nTapsRequired = r[1].nCntD = marks.cnt[s];
        r[1].nSavedTapIndex = newSavedTapCount(marks.cnt[s], tapKey(m, s, lane));
        r[1].nBeatCnt = r[0].nBeatCnt;
        r[1].nBeatsLeft = r[0].nBeatsLeft;
      }
      if (v == marks.press[s]) {
        r[1].eType = eBeatType_Press;
      } else if (v == marks.on1[s]) {
        r[1].eType = eBeatType_Hold;
      } else if (v == marks.on2[s]) {
        // A tap run starts here. Its missing count is the mark's count less the presses made just
        // after the beat began, held in record 0, and never below zero. nBeatCnt and nBeatsLeft
        // both start at the run's length in beats.
        r[1].eType = eBeatType_Count;
        r[1].nTapsRequired = marks.cnt[s];
        const int missing = marks.cnt[s] - r[0].nPressCountEarly;
        r[1].nCntD = missing > 0 ? missing : 0;
        r[1].nBeatCnt = r[1].nBeatsLeft = marks.length[s];
        r[1].nSavedTapIndex = newSavedTapCount(r[1].nCntD, tapKey(m, s, lane));
      }
    }
  }
  for (int s = 0; s < 4; ++s)
    if (v == block.nXPress[s]) scoreResultsX[1].eType = eBeatType_Press;
}

void typeNextBeat(const CSongMoveBlockActor& song, int m, int b) {
  // After a measure's last beat, the next beat is beat 0 of the next measure. Past the last
  // measure there is no block, and only carried types apply.
  const bool wrap = b + 1 >= song.m_nBeatsPerMeasure;
  const int nm = wrap ? m + 1 : m, nb = wrap ? 0 : b + 1;
  const SSongMoveBlock* block = nm < song.m_nNumMeasures ? &song.m_poMeasures[nm] : nullptr;
  // On a wrap only slot 0 of the next measure is read, otherwise all four slots.
  const int slots = wrap ? 1 : 4;
  const int v = nb + 1;
  for (int lane = 0; lane < 3; ++lane) initBeatScore(records(lane)[2], nm, nb);
  for (int lane = kButtonA; lane <= kButtonB; ++lane) {
    SBeatScore* r = records(lane);
    bool marked = false;
    if (block) {
      const SMarks marks = marksOf(*block, lane);
      // The first slot with a matching mark decides the type, and the loop stops there.
      for (int s = 0; s < slots && !marked; ++s) {
        marked = true;
        if (v == marks.off1[s]) r[2].eType = eBeatType_Release;
        else if (v == marks.off2[s]) r[2].eType = eBeatType_Count;
        else if (v == marks.press[s] || v == marks.on1[s]) r[2].eType = eBeatType_Press;
        else if (v == marks.on2[s]) {
          r[2].eType = eBeatType_Count;
          r[2].nTapsRequired = marks.cnt[s];
        } else marked = false;
      }
    }
    // An unmarked next beat continues a running tap run or hold.
    if (!marked) {
      if (r[1].eType == eBeatType_Count) r[2].eType = eBeatType_Count;
      else if (r[1].eType == eBeatType_Hold) r[2].eType = eBeatType_Hold;
    }
  }
  if (block)
    for (int s = 0; s < slots; ++s)
      if (v == block->nXPress[s]) scoreResultsX[2].eType = eBeatType_Press;
}

// A press just before the beat (late) wins over one just after it (early), and with neither there
// are no points.
float pressPoints(const SBeatScore& r, bool shake) {
  if (r.bPressLate) return CDebugRhythmGameUI::fGetTimeThresholdScore(r.fPressLateError, shake);
  if (r.bPressEarly) return CDebugRhythmGameUI::fGetTimeThresholdScore(r.fPressEarlyError, shake);
  return 0.0f;
}
float releasePoints(const SBeatScore& r) {
  if (r.bReleaseLate) return CDebugRhythmGameUI::fGetTimeThresholdScore(r.fReleaseLateError, false);
  if (r.bReleaseEarly) return CDebugRhythmGameUI::fGetTimeThresholdScore(r.fReleaseEarlyError, false);
  return 0.0f;
}
// The share of a tap run's taps of one beat; a run without beats or without
// a count scores nothing (no division by zero).
float tapRatio(const SBeatScore& r) {
  // N is the run's beats, R the taps required, P the taps in this window and K the earlier taps.
  // Example: R 8 and N 4 give 2 per beat, so P 1 scores 0.5 unless K + P already reaches 8. A run
  // with fewer taps than beats gets perBeat 0 and scores 0.
  const int N = r.nBeatCnt, R = r.nTapsRequired, P = r.nPressCountBTotal, K = r.nPressCountTotal;
  if (N <= 0 || R < 1) return 0.0f;
  if (K + P >= R) return 1.0f;
  const int perBeat = R / N;
  if (perBeat <= 0) return 0.0f;
  const float ratio = float(P) / float(perBeat);
  return ratio < 1.0f ? ratio : 1.0f;
}

void appendText(const char* line) {
  // Appends within the 256-byte buffer, and text past its end is dropped.
  const size_t used = std::strlen(szRhythmBeatText);
  std::snprintf(szRhythmBeatText + used, sizeof szRhythmBeatText - used, "%s", line);
}

// Points of one button's beat, with the developer display's line.
void scoreButton(int lane) {
  const SBeatScore* r = records(lane);
  const char name = lane == kButtonA ? 'A' : 'B';
  char line[32];
  float points = 0.0f;
  const char* what = nullptr;
  // The current beat's type says what was due, and record 0 holds the inputs that led into it.
  // Press marks score press timing, a kept hold 10, a starting hold its press timing, tap runs
  // their ratio, and a hold end its release timing.
  switch (r[1].eType) {
    case eBeatType_Press:
      points = pressPoints(r[0], false);
      what = "Press";
      break;
    case eBeatType_Hold:
      if (r[0].eType == eBeatType_Hold) {
        points = r[0].bHolding ? 10.0f : 0.0f;
        what = "Hold";
      } else {
        points = pressPoints(r[0], false);
        what = "Impress";
      }
      break;
    case eBeatType_Count:
      if (r[0].eType == eBeatType_Count) {
        points = 10.0f * tapRatio(r[0]);
        what = "Count";
      }
      break;
    case eBeatType_None:
      if (r[0].eType == eBeatType_Hold) {
        points = releasePoints(r[0]);
        what = "Release";
      } else if (r[0].eType == eBeatType_Count) {
        points = 10.0f * tapRatio(r[0]);
        what = "Count";
      }
      break;
    default:
      break;
  }
  // Beats with nothing to score add no possible points either, so they do not lower the measure's
  // ratio.
  if (!what) return;
  fPossibleBeatScore += kPossiblePerElement;
  fBeatScore += points;
  std::snprintf(line, sizeof line, "%c %s: %s\n", name, what, points > 0.0f ? "HIT" : "MISS");
  appendText(line);
}

void judgeBeat(CSongMoveBlockActor& song, int m, int b) {
  const int beatNumber = m * 4 + b;
  sendInt(41, beatNumber);
  sendInt(55, beatNumber);
  sendInt(42, beatNumber);
  bNewBeatScore = false;

  // Measure work happens on the first judged beat of a measure. The finished measure's ratio moves
  // the meter, and the song's flags decide whether scoring goes on.
  if (bNewMeasureScore) {
    bNewMeasureScore = false;
    if (bScoringOn && fPossibleMeasureScore > 0.0f) {
      const EScoreLevel level = CDebugRhythmGameUI::eGetScoreLevel(fMeasureScore, fPossibleMeasureScore);
      nLastMeasureLevel = level;
      sendInt(46, level);
      // Notches per level come from tweak values, and the meter stays within
      // 0..sGVar_nMeterNotches. Example: 20 notches, a meter at 19 and a step of 2 give 21,
      // clamped to 20.
      const int notch = level == eScoreLevel_Starvane ? sGVar_nMeterNotchesStarvane
                        : level == eScoreLevel_Good   ? sGVar_nMeterNotchesGood
                        : level == eScoreLevel_Okay   ? sGVar_nMeterNotchesOkay
                                                      : sGVar_nMeterNotchesMiss;
      nMeterNotches += notch;
      if (nMeterNotches < 1) nMeterNotches = 0;
      if (nMeterNotches >= sGVar_nMeterNotches) nMeterNotches = sGVar_nMeterNotches;
      sendFloat(47, meterRatio());
    }
    fMeasureScore = fPossibleMeasureScore = 0.0f;
    if (song.m_bCheckOn) {
      // Switching scoring on starts a fresh subtotal, while staying on keeps it.
      if (!bScoringOn) fSubTotalScore = fPossibleSubTotalScore = 0.0f;
      bScoringOn = true;
    } else {
      bScoringOn = false;
    }
    if (song.m_bNextCheckOff) {
      bScorePendingOff = true;
      if (song.m_bNextFinal) bScorePendingFinal = true;
    }
  }
  // The measure's result word shows on the developer display only until beat 2.
  if (b == 2) nLastMeasureLevel = -1;

  // The pass or fail result goes out at beat 2 of a measure after the flag. Failing means the
  // meter is below its start value.
  if (bScorePendingOff && b == 2) {
    bScorePendingOff = bScorePendingFinal = false;
    FlashEvent event;
    event.m_eType = 59;
    song.m_bFailing = nMeterNotches < sGVar_nMeterNotchesStart;
    event.m_abFlags[0] = song.m_bFailing ? 0 : 1;
    sendEvent(event);
  }

  // The order matters: records are shifted before typing, and typed before scoreButton reads them.
  shiftBeatScore(m, b);
  typeCurrentBeat(song.m_poMeasures[m], m, b);
  typeNextBeat(song, m, b);

  szRhythmBeatText[0] = '\0';
  fBeatScore = fPossibleBeatScore = 0.0f;
  scoreButton(kButtonA);
  scoreButton(kButtonB);
  if (scoreResultsX[1].eType == eBeatType_Press) {
    const float points = pressPoints(scoreResultsX[0], true);
    fPossibleBeatScore += kPossiblePerElement;
    fBeatScore += points;
    appendText(points > 0.0f ? "X Press: HIT\n" : "X Press: MISS\n");
  }

  // Penalties are taken once per beat and then cleared, and the beat score does not go below zero.
  fBeatScore -= float(abxButtonPressedBAD[kButtonA] + abxButtonPressedBAD[kButtonB]);
  for (int& bad : abxButtonPressedBAD) bad = 0;
  if (fBeatScore < 0.0f) fBeatScore = 0.0f;

  // Below -1 the override changes nothing, and -1 picks 0..3 at random. 0 gives zero, 1..3 give
  // just over the Okay, Good or Starvane ratio, and 4 gives full marks.
  int override = sGVarGameDebugScoreOverride;
  if (override >= -1) {
    if (override == -1) override = iRand(0, 3);
    switch (override) {
      case 0: fBeatScore = 0.0f; break;
      case 1: fBeatScore = 1.1f * sGVar_fScoreThresholdOkay * fPossibleBeatScore; break;
      case 2: fBeatScore = 1.1f * sGVar_fScoreThresholdGood * fPossibleBeatScore; break;
      case 3: fBeatScore = 1.1f * sGVar_fScoreThresholdStvr * fPossibleBeatScore; break;
      case 4: fBeatScore = fPossibleBeatScore; break;
      default: break;
    }
  }

  fMeasureScore += fBeatScore;
  fPossibleMeasureScore += fPossibleBeatScore;
  fSubTotalScore += fBeatScore;
  fPossibleSubTotalScore += fPossibleBeatScore;
  fTotalScore += fBeatScore;
  fPossibleTotalScore += fPossibleBeatScore;
  // The running total times the score multiplier is sent only for beats with something to score
  // while scoring is on.
  if (fPossibleBeatScore > 0.0f && bScoringOn) sendFloat(48, fTotalScore * float(sGVar_nRhythmScoreMultiplier));
}

// Restarts judging at (m, b). Logs, saved counts, records, flags and all sums are cleared, and the
// meter returns to its start value.
void startOver(int m, int b) {
  nScoreMeasure = m;
  nScoreBeat = b;
  inputCount = inputStart = 0;
  nSavedTapCount = 0;
  std::memset(SavedTapCounts, 0, sizeof SavedTapCounts);
  nMeterNotches = sGVar_nMeterNotchesStart;
  for (int lane = 0; lane < 3; ++lane) {
    SBeatScore* r = records(lane);
    initBeatScore(r[0], m - 1, b + 3);
    initBeatScore(r[1], m, b);
    initBeatScore(r[2], m, b + 1);
  }
  for (int& bad : abxButtonPressedBAD) bad = 0;
  bScoringOn = false;
  bScorePendingOff = bScorePendingFinal = false;
  bNewMeasureScore = bNewBeatScore = false;
  nLastMeasureLevel = -1;
  szRhythmBeatText[0] = '\0';
  sendInt(38, 0);
  // In a two-player game with player 1 active, the total so far is kept here, before the sums are
  // cleared below.
  if (gGameState && gGameState->twoPlayerRhythmActive && gGameState->activeRhythmPlayer == 1) fPlayerOneTotalScore = fTotalScore;
  nPrevTokenCount = gPersistentData ? gPersistentData->m_nShineTokenCount : 0;
  fBeatScore = fPossibleBeatScore = fMeasureScore = fPossibleMeasureScore = 0.0f;
  fSubTotalScore = fPossibleSubTotalScore = fTotalScore = fPossibleTotalScore = 0.0f;
  if (gGameState) {
    // Game state starts at Good with half the meter until debugRender's scoring updates it.
    gGameState->rhythmScoreLevel = eScoreLevel_Good;
    gGameState->rhythmScoreRatio = 0.5f;
  }
  sendFloat(47, meterRatio());
}

// ---- developer display -----------------------------------------------------------------

void queueGlyph(int kind, float x, float y, int value) {
  // A full queue drops further glyphs for this frame.
  if (queueCount >= kRhythmDisplayGlyphs) return;
  queueChars[queueCount++] = SRhythmGlyph{kind, x, y, value};
}

void queueText(float x, float y, const char* text) {
  // Each character advances a fixed 8 pixels.
  for (const char* c = text; *c; ++c, x += 8.0f) queueGlyph(0, x, y, *c);
}

void queueInputs(float panelLeft, float panelRight, float measureWidth, float now, const float lanes[3]) {
  for (int i = inputStart; i < inputCount; ++i) {
    const SRhythmInput& input = inputChars[i];
    const float T = wg_poSongMoveBlock ? wg_poSongMoveBlock->m_fSecondsPerBeat : 0.0f;
    // Position in beats is the 4-beat index plus the fraction of a beat, and with no beat length
    // the fraction is 0.
    const float beats = float(input.measure * 4 + input.beat) + (T > 0.0f ? input.time / T : 0.0f);
    const float x = panelLeft + fGoal_PosX * measureWidth + measureWidth * (beats / 4.0f - now);
    // Inputs off the left edge are skipped. Only a contiguous run from inputStart moves the start,
    // so the log is trimmed from the front.
    if (x < panelLeft) {
      if (i == inputStart) ++inputStart;
      continue;
    }
    if (x > panelRight) continue;
    // Kinds 11..13 are new presses and draw their lane's letter, while held kinds draw a dash.
    const bool press = input.kind <= 13;
    const char glyph = press ? "abx"[input.lane % 3] : '-';
    queueGlyph(0, x, lanes[input.lane % 3], glyph);
  }
}

void drawQueue() {
  for (int i = 0; i < queueCount; ++i) {
    const SRhythmGlyph& g = queueChars[i];
    // Kind 1 is a bar from x to value, an end x, and kind 0 draws value as one character.
    if (g.kind == 1) {
      CMini3D::setARGB(0xFF40A0FFu);
      CMini3D::boxFill(int(g.x), int(g.y) - 1, g.value, int(g.y) + 1);
    } else if (gDebugFont) {
      const char text[2] = {char(g.value), '\0'};
      gDebugFont->drawText(text, g.x, g.y, 0xFFFFFFFFu, 0xFF000000u);
    }
  }
}

void drawPanel(const CSongMoveBlockActor& song) {
  const float W = float(PIXX), H = float(PIXY);
  // A strip 120 pixels high along the bottom of the screen, with the three lanes at a quarter,
  // half and three quarters of its height.
  const float left = 10.0f, right = W - 5.0f, top = H - 130.0f, bottom = H - 10.0f;
  const float inner = bottom - top;
  const float lanes[3] = {top + inner * 0.25f, top + inner * 0.5f, top + inner * 0.75f};
  const float measureWidth = (W - 20.0f) / fMeasures_On_Screen, beatWidth = measureWidth / 4.0f;
  const float T = song.m_fSecondsPerBeat;
  const float songTime = song.m_fSongTime > 0.0f ? song.m_fSongTime : 0.0f;
  // now is the song's position in measures of four beats, and negative song time counts as 0.
  const float now = T > 0.0f ? songTime / (4.0f * T) : 0.0f;
  const float goal = left + fGoal_PosX * measureWidth;

  CMini3D::setARGB(0xFF000000u);
  CMini3D::boxFill(int(left), int(top), int(right), int(bottom));
  // Drawing starts from the measure at or before the goal line, with at most five measures, one
  // more than fit on screen.
  int first = int(std::floor(now - (goal - left) / measureWidth));
  if (first < 0) first = 0;
  for (int k = first; k < first + 5 && k < song.m_nNumMeasures; ++k) {
    const float x = goal + (float(k) - now) * measureWidth;
    if (x > right) break;
    if (x >= left) {
      CMini3D::setARGB(0xFFFFFFFFu);
      CMini3D::boxFill(int(x), int(top), int(x), int(bottom));
      char number[16];
      std::snprintf(number, sizeof number, "%d", k + 1);
      queueText(x + 2.0f, top + 2.0f, number);
    }
    CMini3D::setARGB(0xFF808080u);
    for (int beat = 1; beat < 4; ++beat) {
      const float bx = x + beatWidth * float(beat);
      if (bx >= left && bx <= right) CMini3D::boxFill(int(bx), int(bottom) - 6, int(bx), int(bottom));
    }
    const SSongMoveBlock& block = song.m_poMeasures[k];
    // Screen x of a 1-based beat mark within measure k.
    auto at = [&](int mark) { return x + beatWidth * float(mark - 1); };
    for (int lane = kButtonA; lane <= kButtonB; ++lane) {
      const SMarks marks = marksOf(block, lane);
      const char letter = lane == kButtonA ? 'A' : 'B';
      for (int s = 0; s < 4; ++s) {
        if (marks.press[s] > 0) queueGlyph(0, at(marks.press[s]), lanes[lane], letter);
        if (marks.on1[s] > 0) {
          int last, taps;
          findEnd(song, k, s, lane, false, last, taps);
          // Bars run to the end mark's x, or to the right edge when the run has no end or ends
          // beyond it.
          const float end = last >= 0 ? goal + (float(last) / 4.0f - now) * measureWidth : right;
          queueGlyph(1, at(marks.on1[s]), lanes[lane], int(end < right ? end : right));
          queueGlyph(0, at(marks.on1[s]), lanes[lane], letter);
        }
        if (marks.on2[s] > 0) {
          int last, taps;
          findEnd(song, k, s, lane, true, last, taps);
          const float end = last >= 0 ? goal + (float(last) / 4.0f - now) * measureWidth : right;
          queueGlyph(1, at(marks.on2[s]), lanes[lane], int(end < right ? end : right));
          // The shown count is the run's saved missing count when a row has its key, the last
          // match winning, and its full taps otherwise.
          int missing = taps;
          const int key = tapKey(k, s, lane);
          for (int i = 0; i < nSavedTapCount; ++i)
            if (SavedTapCounts[i][1] == key) missing = SavedTapCounts[i][0];
          std::snprintf(CntChars, sizeof CntChars, "%d", missing);
          queueText(at(marks.on2[s]), lanes[lane] - 10.0f, CntChars);
        }
      }
    }
    for (int s = 0; s < 4; ++s)
      if (block.nXPress[s] > 0) queueGlyph(0, at(block.nXPress[s]), lanes[kShake], 'X');
  }
  // Inputs and queued glyphs draw over the measure lines and before the goal bracket.
  queueInputs(left, right, measureWidth, now, lanes);
  drawQueue();
  // The "now" bracket.
  CMini3D::setARGB(bScoringOn ? 0xFFFFFF00u : 0xFF808080u);
  CMini3D::boxFill(int(goal), int(top), int(goal) + 1, int(bottom));
  CMini3D::boxFill(int(goal), int(top), int(goal) + 6, int(top) + 1);
  CMini3D::boxFill(int(goal), int(bottom) - 1, int(goal) + 6, int(bottom));
}

void drawTexts() {
  // The score line is built even without a font, with each sum truncated to whole points.
  std::snprintf(szRhythmScoreText, sizeof szRhythmScoreText, "b:%d/%d  m:%d/%d  st:%d/%d  t:%d/%d", int(fBeatScore),
                int(fPossibleBeatScore), int(fMeasureScore), int(fPossibleMeasureScore), int(fSubTotalScore),
                int(fPossibleSubTotalScore), int(fTotalScore), int(fPossibleTotalScore));
  if (!gDebugFont) return;
  const float x = 20.0f, y = float(PIXY) - 250.0f;
  gDebugFont->drawText(szRhythmBeatText, x, y, 0xFFFFFFFFu, 0xFF000000u);
  gDebugFont->drawText(szRhythmScoreText, x, y + 70.0f, 0xFFFFFFFFu, 0xFF000000u);
  static const char* const kWords[4] = {"Miss", "Okay", "Good", "Starvane"};
  if (nLastMeasureLevel >= 0 && nLastMeasureLevel <= 3)
    gDebugFont->drawText(kWords[nLastMeasureLevel], x, y + 86.0f, 0xFFFFFFFFu, 0xFF000000u);
  char total[32];
  std::snprintf(total, sizeof total, "%d", int(fTotalScore));
  gDebugFont->drawText(total, x, y + 102.0f, 0xFFFFFFFFu, 0xFF000000u);
}

}  // namespace

// ---- the judge -------------------------------------------------------------------------

void CDebugRhythmGameUI::init() {
  m_bActive = true;
  nScoreMeasure = -1;
  // A fresh start forgets any buttons ignored from a menu.
  abxButtonPressedIgnored[kButtonA] = abxButtonPressedIgnored[kButtonB] = false;
}

void CDebugRhythmGameUI::kill() {
  m_bActive = false;
  nScoreMeasure = -1;
}

void CDebugRhythmGameUI::reset() { nScoreMeasure = -1; }

// Buttons still down when this is called are ignored until released, so that press is not judged,
// and a hold it was keeping ends without a release.
void CDebugRhythmGameUI::vIgnoreHeldButtons() {
  SControlInstance* controls = gGameState ? gGameState->controlInstance(0) : nullptr;
  const bool down[2] = {controls && controls->isPressed(eControlOk), controls && controls->isPressed(eControlCancel)};
  for (int i = kButtonA; i <= kButtonB; ++i) {
    if (!down[i]) continue;
    abxButtonPressedIgnored[i] = true;
    // Already up as the judge sees it, and a hold it was crediting ends
    // here, so no release follows.
    abxButtonPressed[i] = false;
    records(i)[1].bHolding = false;
  }
}

EScoreLevel CDebugRhythmGameUI::eGetScoreLevel(float score, float possible) {
  // With nothing possible the ratio is 0, a Miss. Example: thresholds 0.5, 0.7 and 0.9 with 18 of
  // 20 points give 0.9, a Starvane.
  const float ratio = possible > 0.0f ? score / possible : 0.0f;
  if (ratio >= 1.0f || ratio >= sGVar_fScoreThresholdStvr) return eScoreLevel_Starvane;
  if (ratio >= sGVar_fScoreThresholdGood) return eScoreLevel_Good;
  if (ratio >= sGVar_fScoreThresholdOkay) return eScoreLevel_Okay;
  return eScoreLevel_Miss;
}

float CDebugRhythmGameUI::fGetTimeThresholdScore(float error, bool shake) {
  // Errors strictly below a band score 10, 8 or 5, and errors at or past the okay band score 0.
  if (error < (shake ? sGVar_fBeatTimeThresholdStvrShake : sGVar_fBeatTimeThresholdStvr)) return 10.0f;
  if (error < (shake ? sGVar_fBeatTimeThresholdGoodShake : sGVar_fBeatTimeThresholdGood)) return 8.0f;
  if (error < (shake ? sGVar_fBeatTimeThresholdOkayShake : sGVar_fBeatTimeThresholdOkay)) return 5.0f;
  return 0.0f;
}

void CDebugRhythmGameUI::vSpawnScoreEffect(int button, float error, bool shake) {
  int quality;
  // These compare with <=, so an error equal to a threshold still earns that band, and beyond okay
  // nothing is sent.
  if (error <= (shake ? sGVar_fBeatTimeThresholdStvrShake : sGVar_fBeatTimeThresholdStvr)) quality = 2;
  else if (error <= (shake ? sGVar_fBeatTimeThresholdGoodShake : sGVar_fBeatTimeThresholdGood)) quality = 1;
  else if (error <= (shake ? sGVar_fBeatTimeThresholdOkayShake : sGVar_fBeatTimeThresholdOkay)) quality = 0;
  else return;
  FlashEvent event;
  event.m_eType = 45;
  event.m_nParam1 = button;
  event.m_nParam2 = quality;
  sendEvent(event);
}

void CDebugRhythmGameUI::debugRender() {
  if (!m_bActive) return;
  CSongMoveBlockActor* song = wg_poSongMoveBlock;
  // Works only while a song with measures is running and not paused, and only for a measure inside
  // the song.
  if (!song || !song->m_bSongStarted || song->m_bPaused || !song->m_poMeasures) return;
  const int m = song->m_nMeasure, b = song->m_nBeat;
  if (m < 0 || m >= song->m_nNumMeasures) return;
  const float T = song->m_fSecondsPerBeat, t = song->m_fBeatTime.load();

  bool measureChanged = false;
  if (nScoreMeasure == -1) {
    // A new measure for the prompts only: scoring waits for the next measure
    // rather than turning on at the next beat of this one.
    startOver(m, b);
    measureChanged = true;
  }
  // A measure change flags measure scoring for the next judgeBeat and triggers prompts.
  if (m != nScoreMeasure) {
    nScoreMeasure = m;
    bNewMeasureScore = true;
    measureChanged = true;
  }
  bool beatChanged = false;
  if (b != nScoreBeat) {
    nScoreBeat = b;
    bNewBeatScore = true;
    beatChanged = true;
  }
  if (measureChanged) sendPrompts(*song, m);

  updateInput();

  // On each frame within the okay window before the next beat, the HUD gets that beat's number.
  if (T - t <= sGVar_fBeatTimeThresholdOkay) {
    sendInt(40, m * 4 + b + 1);
    sendInt(54, m * 4 + b + 1);
  }

  // On a new beat, kept holds celebrate, and tap runs not yet done and not in their last beat show
  // their pace. Example: 8 taps over 4 beats with 3 left expect 2 * 2 = 4, and 3 done gives 0.75,
  // a good effect.
  if (beatChanged) {
    for (int lane = kButtonA; lane <= kButtonB; ++lane) {
      const SBeatScore* r = records(lane);
      if (r[1].eType == eBeatType_Hold && r[1].bHolding) spawnQuality(lane, 2);
      if (r[1].eType == eBeatType_Count && r[0].nCntD != 0 && r[1].nBeatsLeft != 1 && r[1].nBeatCnt > 0) {
        const int done = r[1].nTapsRequired - r[1].nCntD;
        const int expected = (r[1].nTapsRequired / r[1].nBeatCnt) * (r[1].nBeatCnt - r[1].nBeatsLeft + 1);
        if (expected != 0) {
          const float ratio = float(done) / float(expected);
          if (ratio >= 1.0f) spawnQuality(lane, 2);
          else if (ratio > 0.66f) spawnQuality(lane, 1);
          else if (ratio > 0.33f) spawnQuality(lane, 0);
        }
      }
    }
  }

  // A beat is judged only after the okay window has passed, so presses just after it began still
  // count for the beat before.
  if (bNewBeatScore && t >= sGVar_fBeatTimeThresholdOkay) judgeBeat(*song, m, b);

  // Runs after judging, so this frame's input goes into the new record 1.
  addnewInputs(t, T, m, b);

  if (!bScoringOn)
    for (int& bad : abxButtonPressedBAD) bad = 0;

  if (bScoringOn && gGameState) {
    const int notches = sGVar_nMeterNotches;
    // Meter to level: with 20 notches and a start of 10, 15 or more is Starvane, 10..14 Good, 5..9
    // Okay, and less is Miss.
    gGameState->rhythmScoreLevel = nMeterNotches >= (3 * notches) / 4         ? eScoreLevel_Starvane
                              : nMeterNotches >= sGVar_nMeterNotchesStart ? eScoreLevel_Good
                              : nMeterNotches >= sGVar_nMeterNotchesStart / 2 ? eScoreLevel_Okay
                                                                             : eScoreLevel_Miss;
    gGameState->rhythmScoreRatio = meterRatio();
  }

  // The glyph queue is rebuilt from empty every frame.
  queueCount = 0;
  const bool texts = sGVarGameDebugRhythmScreenPrints || sGVarGameDebugScreenPrints;
  if (sGVarGameDebugRhythmPanelUI) drawPanel(*song);
  if (texts) drawTexts();
}
