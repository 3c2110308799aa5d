#pragma once
// The rhythm select: the shop and launcher of the rhythm levels outside the
// story, one button per cast character (normal or hard levels as the
// difficulty list chose). Buying spends 5 tokens; choosing a bought level
// asks for one or two players and starts it.

#include <cstdint>

#include "ui/front_end_screen.h"

extern bool gRhythmGameHardDifficultyEnabled;   // the hard levels are offered

struct SRhythmEntry {
  void clear();

  char m_szNameTag[128];
  bool m_bAvailable;
  bool m_bPurchased;
  int32_t m_nPrice;
  int32_t m_nMedal;
  char m_szShortName[128];
  char m_szLevelFile[128];
  int32_t m_nRhythmIndex;   // into the progress record's rhythm arrays, -1 none
};

class RhythmSelectScreen : public FlashScreenBase {
public:
  static constexpr int kEntries = 16;
  static constexpr int kFilledEntries = 8;
  static constexpr int kPrice = 5;

  explicit RhythmSelectScreen(FlashScreenContainerBase* container = nullptr);
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vHandleEvent(const FlashEvent& event) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;
  virtual void vInitializeListItems();
  virtual void vHandleMenuSelection();

  int32_t m_nSelection;
  SRhythmEntry m_aEntries[kEntries];
  bool m_bNotEnoughTokensPending;
  bool m_bPurchasePending;
  bool m_bPlayModePending;

private:
  void resetFields();
  void buySelected();
  void startPlay(bool twoPlayers);
};
