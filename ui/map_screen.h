#pragma once
// The in-game quick-travel map: the eleven places with their states; an open
// place (or one with a quest) can be chosen, which warps there through the
// place's script event and resumes the level. Hidden places keep their entry
// but are not shown; hidden or locked ones refuse the choice.

#include <cstdint>

#include "ui/front_end_screen.h"

class MapScreen : public FlashScreenBase {
public:
  static constexpr int kPlaces = 11;
  static constexpr int kBackEntry = 11;

  explicit MapScreen(FlashScreenContainerBase* container = nullptr);
  ~MapScreen() override;
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vUnLoad() override;
  void vResetValues() override;
  virtual void vHandleMenuSelection();

  static const char* szGetLocationNameFrameLabel(int location);   // "INVALID" outside 0..10
  static const char* szGetLocationStateName(int state);           // "INVALID" outside 0..3

  int32_t m_nSelection = -1;   // 0..10 a place, 11 the back entry, -1 none
  GFxValue m_mapList;
};
