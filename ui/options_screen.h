#pragma once
// The options screen: three volume sliders heard at once and stored in the
// active slot's options (and saved) when the screen is left, a subtitles
// switch stored there after a confirmation, and a row that opens the
// credits.

#include <cstdint>

#include "ui/front_end_screen.h"

class OptionsScreen : public FlashScreenBase {
public:
  static constexpr int kSliderRows = 4;   // subtitles, music, effects, voice
  static constexpr int kMaxVolume = 10;
  static constexpr int kListRows = 1;     // the credits

  explicit OptionsScreen(FlashScreenContainerBase* container = nullptr);
  ~OptionsScreen() override;
  void vInitialize() override;
  void vUnLoad() override;
  void vHandleInput(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;
  // The active slot's saved volumes on the sound channels (each / 10).
  static void vApplySavedVolumes();

  int32_t m_nMusicVolume, m_nSfxVolume, m_nVoiceVolume;
  int32_t m_nSubtitles;
  int32_t m_nChosenRow;
  GFxValue m_list;
  bool m_bConfirmPending;
  SFrontEndListItem m_aRows[kListRows];

private:
  void resetFields();
  void toggleSubtitles();
  void stepSlider(int row, int delta);
  void storeVolumes();
  void leave(bool forwards);
};
