// The rhythm level's HUD.
#include "ui/rhythm_game_control.h"

#include "cast/songmoveblockactor.h"
#include "cast/game_state.h"
#include "framework/sound_script.h"
#include "ui/flash_utils.h"
#include "ui/hud_control_internal.h"

namespace {

// Maps a word in the level name to a movie frame. The first match in table order wins.
struct SFrameWord {
  const char* word;
  int frame;
};
const SFrameWord kFrameWords[] = {{"dovan", 1}, {"balcony", 2}, {"brack", 3},    {"pim", 4},
                                  {"crypt", 5}, {"zelka", 6},   {"masquerade", 7}, {"klem", 8},
                                  {"mardrake", 9}, {"tebbel", 10}, {"velsa", 11}};
// vControlLoaded sets frame 7 at step 0. Each RhythmSetup then advances the step 0 to 1, 1 to 2
// and 2 to 0, giving frames 2, 5, 7 and so on.
constexpr int kFinaleFrames[3] = {7, 2, 5};   // by finale frame step

// Position in beats as measure * 4 + beat, the same formula the intro and outro events use.
// Measure 3, beat 2 gives 14; with no song the result is 0.
int songPosition() {
  return wg_poSongMoveBlock ? wg_poSongMoveBlock->currentMeasure * 4 + wg_poSongMoveBlock->currentBeat : 0;
}

}  // namespace

RhythmGameControl::RhythmGameControl() {
  resetFields();
  vInitValues("RhythmGameControl.swf", true);
}

// A beat of -1 means unset. An unset intro beat makes the intro play on the first loaded update.
void RhythmGameControl::resetFields() {
  m_nIntroBeat = -1;
  m_nOutroBeat = -1;
  m_bIntroPlayed = m_bOutroPlayed = false;
  m_bFinale = false;
  m_nFinaleFrameStep = -1;
}

// Falls back to frame 1 when no word matches.
int RhythmGameControl::nGetRhythmFrameIndex() {
  for (const SFrameWord& w : kFrameWords)
    if (bLevelNameContains(w.word)) return w.frame;
  return 1;
}

// With no song, every song value is sent as 0. The player count is 2 in two-player rhythm and 0
// otherwise, and a negative player index is sent as 0.
void RhythmGameControl::sendSongSettings() {
  const CSongMoveBlockActor* song = wg_poSongMoveBlock;
  // Beats per minute go to the movie as a whole number.
  const float bpm = song ? song->fGetBaseAnimSpeed() : 0.0f;
  // The range check keeps the float-to-int conversion defined. NaN or an out-of-range tempo sends
  // 0, and 120.7 sends 120.
  const int wholeBpm = bpm > -2147483648.0f && bpm < 2147483647.0f ? int(bpm) : 0;
  bInvokeMethod(m_gameContainer, "vSetNumberOfBeatsPerMinute", nullptr, "%i", wholeBpm);
  bInvokeMethod(m_gameContainer, "vSetNumberOfBeatsPerMeasures", nullptr, "%i", song ? song->beatsPerMeasure : 0);
  bInvokeMethod(m_gameContainer, "vSetBeatDuration", nullptr, "%f", double(song ? song->beatDuration : 0.0f));
  bInvokeMethod(m_gameContainer, "vSetNumberOfActivePlayers", nullptr, "%i",
                gGameState && gGameState->twoPlayerRhythmActive ? 2 : 0);
  const int player = gGameState ? gGameState->activeRhythmPlayer : 0;
  bInvokeMethod(m_gameContainer, "vSetCurrentPlayerIndex", nullptr, "%i", player < 0 ? 0 : player);
}

void RhythmGameControl::vControlLoaded(const GFxValue& clip) {
  FlashDynamicControlBase::vControlLoaded(clip);
  // The handle is cleared first so it never holds a clip from an earlier load.
  m_gameContainer.SetUndefined();
  m_clip.GetMember("m_mcGameContainer", &m_gameContainer);
  // A finale level starts the frame cycle at frame 7 and step 0; any other level takes its frame
  // from the word table.
  if (bLevelNameContains("finale")) {
    m_bFinale = true;
    m_nFinaleFrameStep = 0;
    bInvokeMethod(m_gameContainer, "vSetGameFrame", nullptr, "%i", 7);
  } else {
    bInvokeMethod(m_gameContainer, "vSetGameFrame", nullptr, "%i", nGetRhythmFrameIndex());
  }
  sendSongSettings();
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
  bInvokeMethod(m_gameContainer, "vSetScore", nullptr, "%f", 0.0);
}

void RhythmGameControl::vReleaseControl() {
  m_gameContainer.SetUndefined();
  FlashDynamicControlBase::vReleaseControl();
}

void RhythmGameControl::vResetValues() {
  resetFields();
  vReleaseControl();
  FlashDynamicControlBase::vResetValues();
}

void RhythmGameControl::vHandleEvent(const FlashEvent& event) {
  // Load state 2 means loaded. Before that, setup starts the dynamic load and the beat events are
  // still stored, but every other event is dropped.
  const bool loaded = m_nLoadState == 2;
  GFxValue& g = m_gameContainer;
  switch (event.m_eType) {
    case eFlashEvent_RhythmSetup:
      if (loaded) {
        bInvokeMethod(g, "vReset", nullptr, "");
        if (m_bFinale) {
          m_nFinaleFrameStep = m_nFinaleFrameStep == 0 ? 1 : m_nFinaleFrameStep == 1 ? 2 : 0;
          bInvokeMethod(g, "vSetGameFrame", nullptr, "%i", kFinaleFrames[m_nFinaleFrameStep]);
        }
        sendSongSettings();
        bInvokeMethod(g, "vSetScore", nullptr, "%f", 0.0);
      } else {
        vLoadDynamicControl();
      }
      // Every setup re-arms the intro and outro, whether the control is loaded or not.
      m_bIntroPlayed = m_bOutroPlayed = false;
      break;
    // Measure 2, beat 1 gives 9, which vUpdate compares with songPosition.
    case eFlashEvent_RhythmIntroBeat: m_nIntroBeat = event.m_nParam1 * 4 + event.m_nParam2; break;
    case eFlashEvent_RhythmOutroBeat: m_nOutroBeat = event.m_nParam1 * 4 + event.m_nParam2; break;
    default:
      if (!loaded) break;
      switch (event.m_eType) {
        case eFlashEvent_RhythmCreateButton:
          // The judge's four values; without them there is no prompt to make.
          if (const int32_t* v = static_cast<const int32_t*>(event.m_apData[9]))
            bInvokeMethod(g, "bCreateButton", nullptr, "%i%i%i%i", v[0], v[1], v[2], v[3]);
          break;
        case eFlashEvent_RhythmBeatWindowOpen: bInvokeMethod(g, "vBeatWindowOpen", nullptr, "%i", event.m_nParam1); break;
        case eFlashEvent_RhythmBeatWindowClosed:
          bInvokeMethod(g, "vBeatWindowClosed", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmTrailWindowClosed:
          bInvokeMethod(g, "vBeatTrailWindowClosed", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmButtonPress: {
          GFxValue result;
          // A press the movie answers with false plays the miss sound; a result that is not a bool
          // plays nothing.
          bInvokeMethod(g, "bHandleButtonPress", &result, "%i", event.m_nParam1);
          if (result.IsBool() && !result.GetBool()) soundEventGlobal("Play_RhythmUIMiss");
          break;
        }
        case eFlashEvent_RhythmButtonRelease:
          bInvokeMethod(g, "vHandleButtonRelease", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmBeatFeedback:
          bInvokeMethod(g, "vCreateBeatFeedbackEffect", nullptr, "%i%i", event.m_nParam1, event.m_nParam2);
          // Param2 picks the perfect sound; any value other than 0, 1 or 2 plays none.
          if (event.m_nParam2 == 0) soundEventGlobal("Play_QVRLPerfectUI");
          else if (event.m_nParam2 == 1) soundEventGlobal("Play_ZEKPerfectUI");
          else if (event.m_nParam2 == 2) soundEventGlobal("Play_ZUVPerfectUI");
          break;
        case eFlashEvent_RhythmMeasureFeedback:
          bInvokeMethod(g, "vCreateMeasureFeedbackEffect", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmMeter:
          bInvokeMethod(g, "vSetMeterSlidePercentage", nullptr, "%f", double(event.m_fParam1));
          break;
        case eFlashEvent_RhythmScore: bInvokeMethod(g, "vSetScore", nullptr, "%f", double(event.m_fParam1)); break;
        case eFlashEvent_RhythmTrailReleaseWindowOpen:
          bInvokeMethod(g, "vBeatTrailReleaseWindowOpen", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmTrailReleaseWindowClosed:
          bInvokeMethod(g, "vBeatTrailReleaseWindowClosed", nullptr, "%i", event.m_nParam1);
          break;
        case eFlashEvent_RhythmAddScoreSection:
          bInvokeMethod(g, "vAddScoreSection", nullptr, "%i%i", event.m_nParam1, event.m_nParam2);
          break;
        case eFlashEvent_RhythmScoreSectionSuccess:
          bInvokeMethod(g, "vSetScoreSectionSuccessful", nullptr, "%b", int(event.m_abFlags[0] != 0));
          break;
        default: break;
      }
      break;
  }
  FlashDynamicControlBase::vHandleEvent(event);
}

// Runs only once loaded. The intro plays once, at its beat. Only after that can the outro play,
// and only on an update whose position equals the outro beat exactly. The song's timing and the
// scoring flag are then pushed to the movie every frame, and 0 is sent when there is no song.
void RhythmGameControl::vUpdate(float seconds) {
  if (m_nLoadState != 2) return;
  const int position = songPosition();
  if (!m_bIntroPlayed) {
    if (m_nIntroBeat == -1 || position == m_nIntroBeat) {
      bInvokeMethod(m_gameContainer, "vPlayIntro", nullptr, "");
      m_bIntroPlayed = true;
      soundEventGlobal("Play_RhythmUIpopUP");
    }
  } else if (!m_bOutroPlayed && position == m_nOutroBeat) {
    bInvokeMethod(m_gameContainer, "vPlayOutro", nullptr, "");
    m_bOutroPlayed = true;
    soundEventGlobal("Play_RhythmUIpopDwn");
  }
  const CSongMoveBlockActor* song = wg_poSongMoveBlock;
  bInvokeMethod(m_gameContainer, "vSetCurrentMeasure", nullptr, "%i", song ? song->currentMeasure : 0);
  bInvokeMethod(m_gameContainer, "vSetCurrentBeat", nullptr, "%i", song ? song->currentBeat : 0);
  bInvokeMethod(m_gameContainer, "vSetCurrentBeatTimer", nullptr, "%f", double(song ? song->currentBeatTimer : 0.0f));
  bInvokeMethod(m_gameContainer, "vSetCurrentSongTimer", nullptr, "%f", double(song ? song->songTimer : 0.0f));
  bInvokeMethod(m_gameContainer, "vSetScoringEnabled", nullptr, "%b", int(bScoringOn));
  bInvokeMethod(m_gameContainer, "vUpdate", nullptr, "");
}
