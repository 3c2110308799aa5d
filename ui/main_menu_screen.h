#pragma once
// The main menu (start or continue the story, episodes, rhythm levels,
// lockers, options) and the rhythm difficulty list, two list screens on the
// same generic list movie. Both show the lead character's overlay while up.

#include <cstdint>

#include "ui/front_end_screen.h"

class MainMenuScreen : public FlashScreenBase {
public:
  enum EChoice : int32_t { eChoice_Start = 0, eChoice_Episodes, eChoice_Rhythm, eChoice_Lockers, eChoice_Options };
  static constexpr int kMaxRows = 10;

  explicit MainMenuScreen(FlashScreenContainerBase* container = nullptr);
  ~MainMenuScreen() override;
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;
  virtual void vInitializeListItems();
  virtual void vHandleMenuSelection();

  int nRowCount() const { return m_bNewGame ? 4 : 5; }

  int32_t m_nSelection;
  GFxValue m_list;
  SFrontEndListItem m_aRows[kMaxRows];
  bool m_bNewGame;
  bool m_bHardRhythmAvailable;

private:
  void resetFields();
};

class DifficultySelectScreen : public FlashScreenBase {
public:
  static constexpr int kMaxRows = 10;
  static constexpr int kRows = 2;

  explicit DifficultySelectScreen(FlashScreenContainerBase* container = nullptr);
  ~DifficultySelectScreen() override;
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;
  virtual void vInitializeListItems();
  virtual void vHandleMenuSelection();

  int32_t m_nSelection;
  GFxValue m_list;
  SFrontEndListItem m_aRows[kMaxRows];

private:
  void resetFields();
};
