#pragma once
// The after-action review of a rhythm game: for one player the score earns a
// medal, a better medal than the saved one is stored and pays tokens (shown
// with a coin animation); for two players the winner is named. Its two rows
// go on (the next level in the story, or play again) or quit to the front end.

#include <cstdint>

#include "ui/front_end_screen.h"

class AfterActionReviewScreen : public FlashScreenBase {
public:
  static constexpr int kRhythmLevelCount = 16;

  explicit AfterActionReviewScreen(FlashScreenContainerBase* container = nullptr);
  ~AfterActionReviewScreen() override;
  void vInitialize() override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vUnLoad() override;
  virtual void vInitListItems();

  // The rhythm level the name holds (any case), 0..15; -1 for none.
  static int nGetRhythmIndex(const char* levelName);
  // Tokens for going from `previous` to a better `next` medal.
  static int nCalculateTokensToAward(int previous, int next);

  GFxValue m_list;
  int32_t m_nSelection = -1;
  int32_t m_ePrevMedal = 0;         // ERhythmMedal
  int32_t m_eNewMedal = 0;          // ERhythmMedal
  int32_t m_nTokensToAward = 0;     // kept across resets; set by each one-player result
  int32_t m_nRhythmIndex = -1;
  bool m_bTokensAwarded = false;    // the award of this result has been added to the count

private:
  void showTwoPlayerResult();
  void showOnePlayerResult();
  void stepStoryProgress();
  void awardTokens();
  void actOnRow();
};
