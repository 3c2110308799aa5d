// The options screen.
#include "ui/options_screen.h"

#include <cstdio>
#include <cstring>

#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "platform/sound_engine.h"
#include "ui/flash_utils.h"
#include "ui/credits_screen.h"

namespace {

enum ESoundChannel { eChannel_Sfx = 0, eChannel_Voice = 1, eChannel_Music = 2 };

void setChannel(int channel, int value) {
  // Volumes are held as integer steps and divided by ten, so a value of 7 sets the channel to 0.7.
  if (gSoundBase) gSoundBase->setChannelVolume(channel, float(value) / 10.0f);
}

}  // namespace

OptionsScreen::OptionsScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(11, "OptionScreen.swf", container), m_nMusicVolume(0), m_nSfxVolume(0), m_nVoiceVolume(0),
      m_nChosenRow(-1) {
  // The rows are cleared and the subtitle setting is read from the slot before any movie data
  // arrives.
  for (SFrontEndListItem& row : m_aRows) row.clear();
  resetFields();
}

OptionsScreen::~OptionsScreen() { m_list.SetUndefined(); }

void OptionsScreen::resetFields() {
  // Without slot options, subtitles start off.
  m_nSubtitles = gSlotOptions ? gSlotOptions->m_bShowSubtitles : 0;
  m_bConfirmPending = false;
}

void OptionsScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

void OptionsScreen::vRelease() {
  // Release resets the fields before the base releases the screen.
  vResetValues();
  FlashScreenBase::vRelease();
}

void OptionsScreen::vUnLoad() {
  vPostMenuSound("Play_QuickMapOut");
  // m_list was taken from the screen clip in vInitialize, so it is let go before the base unloads.
  m_list.SetUndefined();
  FlashScreenBase::vUnLoad();
}

void OptionsScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$ui_mainmenu_list_3");
  bInvokeMethod(m_screenClip, "vSetSubtitleLabel", nullptr, "%s", "$ui_options_list_5");
  vPostMenuSound("Play_QuickMapIn");
  m_screenClip.GetMember("list", &m_list);
  // No row is chosen yet. After the dialog, vHandleEvent uses this to pick the outro direction.
  m_nChosenRow = -1;
  // Without slot options the volumes keep their earlier values, which are zero after construction.
  if (gSlotOptions) {
    m_nSubtitles = gSlotOptions->m_bShowSubtitles;
    m_nMusicVolume = gSlotOptions->m_nMusicVolume;
    m_nSfxVolume = gSlotOptions->m_nSfxVolume;
    m_nVoiceVolume = gSlotOptions->m_nVoiceVolume;
  }
  bInvokeMethod(m_screenClip, "vSetShowSubtitles", nullptr, "%s", m_nSubtitles ? "$ui_option_on" : "$ui_option_off");
  // The sliders start where the saved volumes stand.
  bInvokeMethod(m_screenClip, "vSetMusicVolume", nullptr, "%i", int(m_nMusicVolume));
  bInvokeMethod(m_screenClip, "vSetSfxVolume", nullptr, "%i", int(m_nSfxVolume));
  bInvokeMethod(m_screenClip, "vSetVoiceOverVolume", nullptr, "%i", int(m_nVoiceVolume));
  // Only one list row is added; its text key and enabled flag are passed as a string and a
  // boolean.
  SFrontEndListItem& row = m_aRows[0];
  row.clear();
  std::snprintf(row.m_szText, sizeof row.m_szText, "%s", "$ui_mainmenuoptions_list_3");
  row.m_bEnabled = true;
  bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", row.m_szText, int(row.m_bEnabled));
  vAddFrontEndHelpIcons(*this);
  // The movie's own initialise runs after every value has been sent, and the base runs last.
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  FlashScreenBase::vInitialize();
}

void OptionsScreen::toggleSubtitles() {
  // Only the screen's copy changes here; leave asks before the slot's setting is written.
  m_nSubtitles = !m_nSubtitles;
  vPostMenuSound("Play_Change");
  bInvokeMethod(m_screenClip, "vSetShowSubtitles", nullptr, "%s", m_nSubtitles ? "$ui_option_on" : "$ui_option_off");
}

void OptionsScreen::stepSlider(int row, int delta) {
  struct SSlider {
    int32_t* value;
    int channel;
    const char* sound;
    const char* method;
  };
  // Rows 1 to 3 map to music, effects and voice. Row 0 is subtitles, which the callback sends to
  // toggleSubtitles, so row must be 1, 2 or 3 here.
  const SSlider sliders[3] = {
      {&m_nMusicVolume, eChannel_Music, "Play_MusicSlider", "vSetMusicVolume"},
      {&m_nSfxVolume, eChannel_Sfx, "Play_Change", "vSetSfxVolume"},
      {&m_nVoiceVolume, eChannel_Voice, "Play_VO_Slider", "vSetVoiceOverVolume"},
  };
  const SSlider& s = sliders[row - 1];
  const int next = *s.value + delta;
  // A step past either end leaves the value unchanged but still plays the sound. At 0, a left
  // press gives -1 and is rejected.
  if (next < 0 || next > kMaxVolume) {
    vPostMenuSound(s.sound);
    return;
  }
  *s.value = next;
  // The new volume is heard at once through the channel; the slot takes it only when the screen is
  // left.
  setChannel(s.channel, next);
  vPostMenuSound(s.sound);
  bInvokeMethod(m_screenClip, s.method, nullptr, "%i", next);
}

// Volumes the player moved are kept: the slot's options take all three and
// the game is saved. The subtitles wait for their own question.
void OptionsScreen::storeVolumes() {
  if (!gSlotOptions) return;
  // When nothing has changed, the save is skipped.
  if (m_nMusicVolume == gSlotOptions->m_nMusicVolume && m_nSfxVolume == gSlotOptions->m_nSfxVolume &&
      m_nVoiceVolume == gSlotOptions->m_nVoiceVolume)
    return;
  gSlotOptions->m_nMusicVolume = m_nMusicVolume;
  gSlotOptions->m_nSfxVolume = m_nSfxVolume;
  gSlotOptions->m_nVoiceVolume = m_nVoiceVolume;
  if (gSaveGameManager) gSaveGameManager->saveGame();
}

void OptionsScreen::leave(bool forwards) {
  storeVolumes();
  // If the subtitles differ from the slot and no question is open yet, a dialog is shown and input
  // is blocked. The outro then waits for vHandleEvent to get the answer.
  if (gSlotOptions && (m_nSubtitles != 0) != (gSlotOptions->m_bShowSubtitles != 0) && !m_bConfirmPending) {
    vOpenFrontEndDialog(*this, "$Option_Header_01", "ui_dialogresponse_001", "ui_dialogresponse_002");
    m_bConfirmPending = true;
    bInvokeMethod(m_screenClip, "vAllowInput", nullptr, "%b", 0);
    return;
  }
  if (forwards) {
    vPlayOutro(eState_OutroForward);
  } else {
    vPostMenuSound("Play_Cancel");
    vPostMenuSound("Play_QuickMapOut");
    vPlayOutro(eState_OutroBack);
  }
}

void OptionsScreen::vHandleInput(float seconds) {
  FlashScreenBase::vHandleInput(seconds);
  // Back is acted on only while the screen is active.
  if (m_eState == eState_Active && bMenuBackPressed()) leave(false);
}

void OptionsScreen::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_DialogBoxResult && m_bConfirmPending) {
    // An answer of 0 stores the subtitle setting and saves; any other answer leaves the slot
    // unchanged. In both cases the outro direction depends on whether a row was chosen.
    if (event.m_nParam1 == 0 && gSlotOptions) {
      gSlotOptions->m_bShowSubtitles = m_nSubtitles != 0 ? 1 : 0;
      if (gSaveGameManager) gSaveGameManager->saveGame();
    }
    m_bConfirmPending = false;
    vPlayOutro(m_nChosenRow >= 0 ? eState_OutroForward : eState_OutroBack);
  }
  FlashScreenBase::vHandleEvent(event);
}

void OptionsScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                   unsigned argCount) {
  if (!command) return;
  // The state is saved before the base handles the callback, so the move to OutroFinished can be
  // matched to the outro that came before it.
  const int32_t before = m_eState;
  const bool next = std::strcmp(command, "next_arrow_selected") == 0;
  if (std::strcmp(command, "list_focus_gained") == 0 || std::strcmp(command, "arrow_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (next || std::strcmp(command, "prev_arrow_selected") == 0) {
    // Arrow commands carry the row in argument 0 and list selection in argument 1. Rows outside
    // kSliderRows or kListRows are ignored.
    const int row = nFrontEndIndexArgument(args, argCount, 0);
    if (bFrontEndIndexInRange(row, kSliderRows, "OptionsScreen", "slider row")) {
      if (row == 0)
        toggleSubtitles();
      else
        stepSlider(row, next ? 1 : -1);
    }
  } else if (std::strcmp(command, "list_select_finished") == 0 && !m_bConfirmPending) {
    const int row = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(row, kListRows, "OptionsScreen", "row")) {
      vPostMenuSound("Play_ChooseItem");
      m_nChosenRow = row;
      leave(true);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only a set_screen_state that leaves the screen at OutroFinished triggers the follow-up below.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    vOpenChildScreen(*this, new CreditsScreen(m_pContainer));
  } else if (before == eState_OutroBack) {
    // Before the screen returns to its parent, the channels are set from the slot's stored
    // volumes.
    vApplySavedVolumes();
    vSendScreenBack(*this);
  }
}

void OptionsScreen::vApplySavedVolumes() {
  if (!gSlotOptions) return;
  // Each channel takes the slot's value, scaled through setChannel.
  setChannel(eChannel_Sfx, gSlotOptions->m_nSfxVolume);
  setChannel(eChannel_Music, gSlotOptions->m_nMusicVolume);
  setChannel(eChannel_Voice, gSlotOptions->m_nVoiceVolume);
}
