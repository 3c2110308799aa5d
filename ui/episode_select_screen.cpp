// The episode select screen.
#include "ui/episode_select_screen.h"

#include <cstdio>
#include <cstring>

#include "core/string_utils.h"
#include "framework/game_base.h"
#include "cast/level_globals.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/flash_utils.h"
#include "ui/title_screens.h"

namespace {

// The play level for each episode, indexed by episode.
const char* const kPlayFiles[EpisodeSelectScreen::kEpisodes] = {"Rhythm_Masquerade.lvl", "Rhythm_Balcony.lvl",
                                                                 "Rhythm_Crypt.lvl", "RomeoJuliet_Finale.lvl"};

}  // namespace

// Passes screen id 10 to the base; the spare fields start at -1 and false.
EpisodeSelectScreen::EpisodeSelectScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(10, "EpisodeSelectScreen.swf", container), m_nSpare0(-1), m_nSpare1(-1), m_bSpareFlag(false) {
  resetFields();
}

void EpisodeSelectScreen::resetFields() {
  m_nCurrentEpisode = m_nCurrentAct = -1;
  for (SEpisodeRecord& e : m_aEpisodes) {
    e.m_szFrameLabel[0] = e.m_szNameTag[0] = 0;
    e.m_bEnabled = false;
  }
  for (SActRecord& a : m_aActs) {
    a.m_szLevelFile[0] = a.m_szNumber[0] = a.m_szNameTag[0] = 0;
    a.m_bIsPlay = a.m_bUnlocked = false;
    a.m_nSideQuests = a.m_nSideQuestsCompleted = 0;
  }
}

void EpisodeSelectScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

void EpisodeSelectScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

void EpisodeSelectScreen::fillRecords() {
  for (int e = 0; e < kEpisodes; ++e)
    for (int a = 0; a < kActsPerEpisode; ++a) {
      SActRecord& r = act(e, a);
      // Act slots 0 to 4 are story acts; any later slot of an episode is that episode's play.
      if (a < 5) {
        // Episode 1, act 2 gives story 7, number "3", name "$Act_Name_08" and file "E2A3.lvl".
        const int story = 5 * e + a;   // 0-based story act
        std::snprintf(r.m_szNumber, sizeof r.m_szNumber, "%d", a + 1);
        std::snprintf(r.m_szNameTag, sizeof r.m_szNameTag, "$Act_Name_%02d", story + 1);
        std::snprintf(r.m_szLevelFile, sizeof r.m_szLevelFile, "E%iA%i.lvl", e + 1, a + 1);
        r.m_bIsPlay = false;
        r.m_nSideQuests = r.m_nSideQuestsCompleted = 0;
        // Starts at quest 1, so quest 0 is never counted; each quest whose act equals story adds
        // one, and one more when saved as completed.
        for (int q = 1; q < kSideQuestCount; ++q)
          if (gQuestLookupTable[q].nAct == story) {
            ++r.m_nSideQuests;
            if (gPersistentData && gPersistentData->m_bQuestCompleted[q]) ++r.m_nSideQuestsCompleted;
          }
      } else {
        // Episode 0 gives "$Play_Name_01".
        std::snprintf(r.m_szNameTag, sizeof r.m_szNameTag, "$Play_Name_0%d", e + 1);
        std::snprintf(r.m_szLevelFile, sizeof r.m_szLevelFile, "%s", kPlayFiles[e]);
        r.m_szNumber[0] = 0;
        r.m_bIsPlay = true;
        r.m_nSideQuests = r.m_nSideQuestsCompleted = 0;
      }
    }

  // Everything before the saved level is reached, and so is the record at
  // or after it (the level being played).
  char saved[kLevelNameBytes + 1] = {};
  // The buffer is one byte longer and zeroed, so the name is ended even when it fills all
  // kLevelNameBytes.
  if (gPersistentData) std::memcpy(saved, gPersistentData->m_szHighestLevel, kLevelNameBytes);
  int savedPosition = nFindOrderedLevelIn(saved);
  // An unknown saved level counts as past the end of the level order.
  if (savedPosition < 0) savedPosition = kOrderedLevelCount;
  bool current = false;
  for (SActRecord& r : m_aActs) {
    int position = nFindOrderedLevelIn(r.m_szLevelFile);
    // A record whose file is not in the order counts as position 0.
    if (position < 0) position = 0;
    if (current) {
      r.m_bUnlocked = false;
    } else {
      r.m_bUnlocked = true;
      // Records are walked episode by episode, act by act; with saved position 7, every record up
      // to the first at position 7 or later is unlocked, and all after it are locked.
      if (position >= savedPosition) current = true;
    }
  }

  const int highest = nGetHighestEpisode();
  for (int e = 0; e < kEpisodes; ++e) {
    SEpisodeRecord& rec = m_aEpisodes[e];
    // Every episode is enabled; those not yet reached are shown as hidden with the locked name.
    rec.m_bEnabled = true;
    if (e < highest) {
      std::snprintf(rec.m_szFrameLabel, sizeof rec.m_szFrameLabel, "episode_%d", e + 1);
      std::snprintf(rec.m_szNameTag, sizeof rec.m_szNameTag, "$Episode_Name_0%d", e + 1);
    } else {
      std::snprintf(rec.m_szFrameLabel, sizeof rec.m_szFrameLabel, "%s", "hidden");
      std::snprintf(rec.m_szNameTag, sizeof rec.m_szNameTag, "%s", "$Episode_Locked_01");
    }
  }
}

void EpisodeSelectScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$ui_mainmenu_list_5");
  m_bSpareFlag = false;
  vPostMenuSound("Play_QuickMapIn");
  fillRecords();
  vAddFrontEndHelpIcons(*this);
  for (const SEpisodeRecord& e : m_aEpisodes)
    bInvokeMethod(m_screenClip, "vAddEpisode", nullptr, "%s%s%b", e.m_szNameTag, e.m_szFrameLabel, int(e.m_bEnabled));
  bInvokeMethod(m_screenClip, "vSetActLabel", nullptr, "%s", "$Act_Header_01");
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  FlashScreenBase::vInitialize();
}

void EpisodeSelectScreen::vHandleInput(float seconds) {
  // Back is ignored while m_bSpareFlag is set; vInitialize clears it.
  if (m_eState == eState_Active && !m_bSpareFlag && bMenuBackPressed()) {
    vPostMenuSound("Play_Cancel");
    vPostMenuSound("Play_QuickMapOut");
    m_nSpare0 = m_nSpare1 = -1;
    vPlayOutro(eState_OutroBack);
  }
  FlashScreenBase::vHandleInput(seconds);
}

void EpisodeSelectScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                         unsigned argCount) {
  if (!command) return;
  const int32_t before = m_eState;
  if (std::strcmp(command, "arrow_selected") == 0) {
    vPostMenuSound("Play_ChooseItem");
  } else if (std::strcmp(command, "arrow_focus_gain") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "episode_list_focus_gained") == 0) {
    // The episode index is the third argument; the acts of that episode are sent to the movie each
    // time it gains focus.
    const int episode = nFrontEndIndexArgument(args, argCount, 2);
    if (bFrontEndIndexInRange(episode, kEpisodes, "EpisodeSelectScreen", "episode")) {
      m_nCurrentEpisode = episode;
      vPostMenuSound("Play_LevelFlipUI");
      for (int a = 0; a < kActsPerEpisode; ++a) {
        const SActRecord& r = act(episode, a);
        bInvokeMethod(m_screenClip, "vAddAct", nullptr, "%s%b%b", r.m_szNumber, int(r.m_bIsPlay), int(r.m_bUnlocked));
      }
    }
  } else if (std::strcmp(command, "act_list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
    const int a = nFrontEndIndexArgument(args, argCount, 1);
    if (m_nCurrentEpisode >= 0 && bFrontEndIndexInRange(a, kActsPerEpisode, "EpisodeSelectScreen", "act")) {
      m_nCurrentAct = a;
      const SActRecord& r = act(m_nCurrentEpisode, a);
      bInvokeMethod(m_screenClip, "vSetSideQuestData", nullptr, "%i%i", r.m_nSideQuests, r.m_nSideQuestsCompleted);
      bInvokeMethod(m_screenClip, "vSetActLabel", nullptr, "%s", r.m_szNameTag);
    } else if (m_nCurrentEpisode < 0) {
      // Called only for its out-of-range report when no episode has focus yet.
      bFrontEndIndexInRange(m_nCurrentEpisode, kEpisodes, "EpisodeSelectScreen", "episode");
    }
  } else if (std::strcmp(command, "act_list_focus_lost") == 0) {
    bInvokeMethod(m_screenClip, "vSetActLabel", nullptr, "%s", "$Act_Header_01");
  } else if (std::strcmp(command, "act_list_select_finished") == 0) {
    // Checked here, before the outro: once it has run the screen is gone
    // and a refusal would leave the front end without a screen.
    if (bFrontEndIndexInRange(m_nCurrentEpisode, kEpisodes, "EpisodeSelectScreen", "episode") &&
        bFrontEndIndexInRange(m_nCurrentAct, kActsPerEpisode, "EpisodeSelectScreen", "act")) {
      vPostMenuSound("Play_ChooseItem");
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only a set_screen_state that finishes an outro goes on; before tells whether it was forward or
  // back.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    vUnLoad();
    startChosenRecord();
  } else if (before == eState_OutroBack) {
    vUnLoad();
    vSendScreenBack(*this);
  }
}

void EpisodeSelectScreen::startChosenRecord() {
  // Without a valid episode and act, nothing is started.
  if (m_nCurrentEpisode < 0 || m_nCurrentEpisode >= kEpisodes || m_nCurrentAct < 0 ||
      m_nCurrentAct >= kActsPerEpisode)
    return;
  const SActRecord& r = act(m_nCurrentEpisode, m_nCurrentAct);
  vSetStoryModePlay();
  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", r.m_szLevelFile);
  if (stristr(r.m_szLevelFile, "masquerade") || stristr(r.m_szLevelFile, "balcony") ||
      stristr(r.m_szLevelFile, "crypt")) {
    // The plays of episodes 1 to 3 go on with the next episode's first act.
    std::snprintf(gNextLevelToLoad, sizeof gNextLevelToLoad, "%s", act(m_nCurrentEpisode + 1, 0).m_szLevelFile);
  }
  vSendMenuExit(*this, 1);
}
