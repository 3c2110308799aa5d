#pragma once
// The first two screens of the front end: the title (waits for accept, opens
// the save slots) and the save-slot screen (three slots with an information
// panel; the chosen slot becomes the active one, is saved and the main menu
// opens). The two free functions turn a slot's saved level into an episode
// and an act title; the episode select uses the first too.

#include <cstdint>

#include "ui/front_end_screen.h"

// The highest episode reached on the active slot: 1..4 by the first ordered
// level found in its highest level, 0 when none is.
int nGetHighestEpisode();
// The title tag of an ordered-list position (0..38) into out (at least 128
// bytes); other positions leave it untouched.
void vGetActTitle(char* out, int position);
// The act number within its episode of an ordered-list position (1..6, the
// play being 6); 0 outside 0..38.
int nGetActNumberInEpisode(int position);

class SplashScreen : public FlashScreenBase {
public:
  explicit SplashScreen(FlashScreenContainerBase* container = nullptr);
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
};

struct SSaveSlotInfo {
  void clear();

  int32_t m_nProgress;   // 1-based ordered-list position of the saved level, 0 not found
  int32_t m_nEpisode;    // 0..4
  int32_t m_nTokens;
  char m_szEpisodeTag[128];
  char m_szActTitleTag[128];
  char m_szEpisodeLine[128];
  char m_szActLine[128];
};

class SaveSelectScreen : public FlashScreenBase {
public:
  explicit SaveSelectScreen(FlashScreenContainerBase* container = nullptr);
  ~SaveSelectScreen() override;
  void vInitialize() override;
  void vUnLoad() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;

  int32_t m_nSelection;
  GFxValue m_list;
  SFrontEndListItem m_aRows[3];
  SSaveSlotInfo m_aSlots[3];

private:
  void fillSlot(int slot);
  void sendEmptyInfoPanel();
};
