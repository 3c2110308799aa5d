#pragma once
// RhythmGameControl: the HUD of a rhythm level (button prompts, beat
// windows, hit feedback, the meter and the score), the HUD container's one
// dynamic control. The first setup event (38) loads it into the HUD movie;
// the rhythm judge drives it with events 38 to 48, 52 to 55, 58 and 59, and
// each frame it copies the song block's position and timers into the movie
// and plays its intro and outro at the song positions scripts set.
//
// Song position = measure x 4 + beat, whatever the song's beats per measure.

#include <cstdint>

#include "ui/flash_hud_container.h"

class RhythmGameControl : public FlashDynamicControlBase {
public:
  RhythmGameControl();
  void vControlLoaded(const GFxValue& clip) override;   // sends the song's settings
  void vUpdate(float seconds) override;
  void vReleaseControl() override;
  void vHandleEvent(const FlashEvent& event) override;
  void vResetValues() override;
  // The HUD's game frame for the current level: 1 to 11 by the first word of
  // the level's name that matches, 1 without one.
  int nGetRhythmFrameIndex();

  GFxValue m_gameContainer;       // "m_mcGameContainer" of the clip: receives every rhythm method
  int32_t m_nIntroBeat;           // song position of the intro; -1 at once
  int32_t m_nOutroBeat;           // song position of the outro
  bool m_bIntroPlayed, m_bOutroPlayed;
  bool m_bFinale;                 // the level's name holds "finale"
  int32_t m_nFinaleFrameStep;     // -1, then 0 -> 1 -> 2 -> 0 on each later setup

private:
  void resetFields();
  void sendSongSettings();
};
