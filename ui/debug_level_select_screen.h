#pragma once
// Two small screens of the game's container: the developers' list of the
// levels in the build, which starts the chosen one in story mode, and the
// loading screen, which only shows its movie.

#include <cstdint>

#include "ui/front_end_screen.h"

class DebugLevelSelectScreen : public FlashScreenBase {
public:
  static constexpr int kMaxRows = 50;

  explicit DebugLevelSelectScreen(FlashScreenContainerBase* container = nullptr);
  ~DebugLevelSelectScreen() override;
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vUnLoad() override;
  void vResetValues() override;
  virtual void vInitializeListItems();

  int32_t m_nSelection = -1;
  GFxValue m_scrollingList;
  SFrontEndListItem m_aRows[kMaxRows];
  int32_t m_nRowCount = 0;   // rows holding a level name

private:
  void resetFields();
};

class LoadingScreen : public FlashScreenBase {
public:
  explicit LoadingScreen(FlashScreenContainerBase* container = nullptr)
      : FlashScreenBase(6, "LoadingScreen.swf", container) {}
};
