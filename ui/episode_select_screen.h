#pragma once
// The episode select: the four episodes, each with five acts and a closing
// play; acts reached on the active slot are unlocked; choosing one starts it
// in story mode (a play of episodes 1 to 3 chains to the next episode).

#include <cstdint>

#include "ui/front_end_screen.h"

struct SEpisodeRecord {
  char m_szFrameLabel[128];
  char m_szNameTag[128];
  bool m_bEnabled;
};

struct SActRecord {
  char m_szLevelFile[32];
  char m_szNumber[4];
  char m_szNameTag[128];
  bool m_bIsPlay;
  bool m_bUnlocked;
  int32_t m_nSideQuests;
  int32_t m_nSideQuestsCompleted;
};

class EpisodeSelectScreen : public FlashScreenBase {
public:
  static constexpr int kEpisodes = 4;
  static constexpr int kActsPerEpisode = 6;   // five acts, then the play

  explicit EpisodeSelectScreen(FlashScreenContainerBase* container = nullptr);
  void vInitialize() override;
  void vHandleInput(float seconds) override;
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) override;
  void vRelease() override;
  void vResetValues() override;

  SActRecord& act(int episode, int a) { return m_aActs[episode * kActsPerEpisode + a]; }

  int32_t m_nSpare0, m_nSpare1;
  int32_t m_nCurrentEpisode, m_nCurrentAct;
  bool m_bSpareFlag;
  SEpisodeRecord m_aEpisodes[kEpisodes];
  SActRecord m_aActs[kEpisodes * kActsPerEpisode];

private:
  void resetFields();
  void fillRecords();
  void startChosenRecord();
};
