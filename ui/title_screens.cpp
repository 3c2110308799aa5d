// The title and save-slot screens.
#include "ui/title_screens.h"

#include <cstdio>
#include <cstring>

#include "core/message_table.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/flash_utils.h"
#include "ui/main_menu_screen.h"
#include "ui/options_screen.h"
#include "cast/ui_localization.h"

namespace {

// Title tags by ordered-list position: story acts 1..20 ("$Act_Name_NN") and
// the four plays ("$Play_Name_0N"); a rhythm level takes the act before it.
struct SPositionTitle {
  // True for a "$Play_Name" tag, false for an "$Act_Name" tag; number fills the tag's two digits.
  bool play;
  int number;
};

// Positions 0..8 form the first episode, and each later episode is ten positions starting at 9;
// within such an episode, within 9 is its play and within 8 is the episode's act 5. Traces:
// position 9 gives episode 1, within 0, act 5*1+0/2+1 = 6; position 17 gives within 8, act 5+5 =
// 10; position 18 gives play 2; position 38 gives episode 3, within 9, play 4.
SPositionTitle positionTitle(int position) {
  if (position <= 8) {
    static const int acts[8] = {1, 2, 2, 3, 3, 4, 4, 5};
    // Position 8 never reaches the lookup, so the eight-entry table only has to cover 0..7.
    return position == 8 ? SPositionTitle{true, 1} : SPositionTitle{false, acts[position]};
  }
  const int episode = (position - 9) / 10 + 1;   // 1..3 for the later episodes
  const int within = (position - 9) % 10;
  if (within == 9) return {true, episode + 1};
  return {false, 5 * episode + (within < 8 ? within / 2 + 1 : 5)};
}

}  // namespace

// The bounds are the positions of the plays, so each play counts toward the episode it closes: 18
// gives 2, 19 gives 3.
int nGetHighestEpisode() {
  if (!gPersistentData) return 0;
  // The stored name may fill all kLevelNameBytes without a terminator; the extra zeroed byte keeps
  // the search inside the copy.
  char saved[kLevelNameBytes + 1] = {};
  std::memcpy(saved, gPersistentData->m_szHighestLevel, kLevelNameBytes);
  const int p = nFindOrderedLevelIn(saved);
  if (p < 0) return 0;
  return p <= 8 ? 1 : p <= 18 ? 2 : p <= 28 ? 3 : 4;
}

void vGetActTitle(char* out, int position) {
  if (!out || position < 0 || position >= kOrderedLevelCount) return;
  const SPositionTitle title = positionTitle(position);
  // Writes at most 128 bytes including the terminator; position 0 gives "$Act_Name_01" and
  // position 8 gives "$Play_Name_01".
  std::snprintf(out, 128, title.play ? "$Play_Name_%02d" : "$Act_Name_%02d", title.number);
}

// Uses the same episode layout as positionTitle, but the play counts as act 6 of its episode:
// position 8 gives 6, position 27 (within 8) gives 5 and position 28 (within 9) gives 6.
int nGetActNumberInEpisode(int position) {
  if (position < 0 || position >= kOrderedLevelCount) return 0;
  if (position <= 8) {
    static const int acts[9] = {1, 2, 2, 3, 3, 4, 4, 5, 6};
    return acts[position];
  }
  const int within = (position - 9) % 10;
  return within < 8 ? within / 2 + 1 : within - 3;
}

// ---- SplashScreen --------------------------------------------------------------------------------

SplashScreen::SplashScreen(FlashScreenContainerBase* container) : FlashScreenBase(1, "SplashScreen.swf", container) {}

void SplashScreen::vInitialize() {
  // Only Spanish sets the flag; every other language leaves the movie's own default.
  if (getCurrentLanguage() == eLanguageSpanish) bInvokeMethod(m_screenClip, "vSetIsSpanish", nullptr, "%b", 1);
  bInvokeMethod(m_screenClip, "vSetInstructionText", nullptr, "%s", "$ui_splashscreen_button");
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  FlashScreenBase::vInitialize();
}

void SplashScreen::vHandleInput(float seconds) {
  // Accept counts only while the screen is active, so presses during the intro or outro are
  // ignored; the base input handling still runs in every state.
  if (m_eState == eState_Active && bMenuAcceptPressed()) {
    vPostMenuSound("Play_ChooseItem");
    vPlayOutro(eState_OutroForward);
  }
  FlashScreenBase::vHandleInput(seconds);
}

void SplashScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {
  // The state is sampled before the base class handles set_screen_state, so the change from
  // OutroForward to OutroFinished can be seen afterwards.
  const int32_t before = m_eState;
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only the end of the forward outro opens the save-slot screen; every other command passes
  // through unchanged.
  if (!command || std::strcmp(command, "set_screen_state") != 0) return;
  if (before == eState_OutroForward && m_eState == eState_OutroFinished)
    vOpenChildScreen(*this, new SaveSelectScreen(m_pContainer));
}

void SplashScreen::vRelease() {
  // The screen's values are cleared before the base release runs.
  vResetValues();
  FlashScreenBase::vRelease();
}

// ---- SaveSelectScreen ----------------------------------------------------------------------------

void SSaveSlotInfo::clear() {
  m_nProgress = m_nEpisode = m_nTokens = 0;
  // Setting the first byte empties each string; the rest of each buffer is left as it was.
  m_szEpisodeTag[0] = m_szActTitleTag[0] = m_szEpisodeLine[0] = m_szActLine[0] = 0;
}

SaveSelectScreen::SaveSelectScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(20, "SaveGameScreen.swf", container), m_nSelection(-1) {
  for (SFrontEndListItem& row : m_aRows) row.clear();
  for (SSaveSlotInfo& slot : m_aSlots) slot.clear();
}

// Drops the reference into the movie's list before the screen goes.
SaveSelectScreen::~SaveSelectScreen() { m_list.SetUndefined(); }

// Only the selection and the list rows are cleared; m_aSlots keeps its data until vInitialize
// refills it.
void SaveSelectScreen::vResetValues() {
  m_nSelection = -1;
  for (SFrontEndListItem& row : m_aRows) row.clear();
  FlashScreenBase::vResetValues();
}

void SaveSelectScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

// The list reference is dropped before the base unloads the movie; vInitialize fetches it again.
void SaveSelectScreen::vUnLoad() {
  m_list.SetUndefined();
  FlashScreenBase::vUnLoad();
}

// Reads gPersistentData without a null check, so the caller must first make slot s active. Fills
// the slot's panel data and list row, then appends the row to the movie's list, so rows arrive in
// slot order and a list index equals a slot index.
void SaveSelectScreen::fillSlot(int s) {
  SSaveSlotInfo& info = m_aSlots[s];
  SFrontEndListItem& row = m_aRows[s];
  info.clear();
  row.clear();
  const CPersistData& data = *gPersistentData;
  // A new game shows fixed tags and no numbers.
  if (data.m_bNewGame) {
    std::snprintf(info.m_szEpisodeLine, sizeof info.m_szEpisodeLine, "%s", "$Profile_Screen_02");
    std::snprintf(info.m_szActLine, sizeof info.m_szActLine, "%s", "$Profile_Screen_03");
    std::snprintf(info.m_szEpisodeTag, sizeof info.m_szEpisodeTag, "%s", "$Profile_Screen_04");
    std::snprintf(info.m_szActTitleTag, sizeof info.m_szActTitleTag, "%s", "$Profile_Screen_04");
    std::snprintf(row.m_szText, sizeof row.m_szText, "%s", "$Profile_Screen_01");
  } else {
    char saved[kLevelNameBytes + 1] = {};
    std::memcpy(saved, data.m_szHighestLevel, kLevelNameBytes);
    // A 1-based position: a level found at position 4 gives 5, and a result of -1 gives 0.
    info.m_nProgress = nFindOrderedLevelIn(saved) + 1;
    info.m_nEpisode = nGetHighestEpisode();
    info.m_nTokens = data.m_nShineTokenCount;
    UILocalization* text = UILocalization::getInstance();
    const String episodeText = text->szGetLocalizedString("Profile_Screen_02");
    const String actText = text->szGetLocalizedString("Profile_Screen_03");
    // Each line is the localised label followed by a space and the number, for example the
    // "Profile_Screen_02" text then " 2" for episode 2.
    std::snprintf(info.m_szEpisodeLine, sizeof info.m_szEpisodeLine, "%s %i", static_cast<const char*>(episodeText),
                  info.m_nEpisode);
    // With m_nProgress 0 the position passed is -1, for which nGetActNumberInEpisode gives 0.
    std::snprintf(info.m_szActLine, sizeof info.m_szActLine, "%s %i", static_cast<const char*>(actText),
                  nGetActNumberInEpisode(info.m_nProgress - 1));
    // Episode 2 gives "$Episode_Name_02".
    std::snprintf(info.m_szEpisodeTag, sizeof info.m_szEpisodeTag, "%s%d", "$Episode_Name_0", info.m_nEpisode);
    // An unfound level falls back to position 0, so the slot shows the "$Act_Name_01" title.
    vGetActTitle(info.m_szActTitleTag, info.m_nProgress > 0 ? info.m_nProgress - 1 : 0);
    char stamp[kTimeStampBytes + 1] = {};
    std::memcpy(stamp, data.m_szLastModifiedTimeStamp, kTimeStampBytes);
    // The stamp is copied into a zeroed buffer one byte longer, so it is always terminated;
    // "%.127s" keeps at most 127 characters of it.
    std::snprintf(row.m_szText, sizeof row.m_szText, "%.127s", stamp);
  }
  row.m_bEnabled = true;
  bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", row.m_szText, int(row.m_bEnabled));
}

void SaveSelectScreen::sendEmptyInfoPanel() {
  // The panel gets zero for the episode and tokens, empty title tags, and the two line labels
  // without numbers.
  bInvokeMethod(m_screenClip, "vSetInfoPanelAttributes", nullptr, "%i%i%s%s%s%s", 0, 0, "", "",
                "$Profile_Screen_02", "$Profile_Screen_03");
}

void SaveSelectScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$Profile_Header_01");
  vAddFrontEndHelpIcons(*this);
  vPostMenuSound("Play_QuickMapIn");
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  m_screenClip.GetMember("list", &m_list);
  // m_list must be fetched before this loop because fillSlot appends to it. Each slot is made
  // active in turn to read its data, which leaves the last slot active until one is chosen.
  for (int s = 0; s < kSaveSlots; ++s) {
    CSaveGame::setActiveSlot(s);
    fillSlot(s);
  }
  sendEmptyInfoPanel();
  // The movie starts with slot 0 selected.
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  FlashScreenBase::vInitialize();
}

void SaveSelectScreen::vHandleInput(float seconds) {
  // Back during the active state starts the back outro; the state change that follows is handled
  // in vFlashCallback.
  if (m_eState == eState_Active && bMenuBackPressed()) {
    vPlayOutro(eState_OutroBack);
    vPostMenuSound("Play_QuickMapOut");
  }
  FlashScreenBase::vHandleInput(seconds);
}

void SaveSelectScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                      unsigned argCount) {
  if (!command) return;
  // Sampled before the base class handles set_screen_state, to tell which outro has just finished.
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_focus_lost") == 0) {
    sendEmptyInfoPanel();
  } else if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
    // The slot index is the callback's second argument; an out-of-range index leaves the panel and
    // the selection as they were.
    const int row = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(row, kSaveSlots, "SaveSelectScreen", "slot")) {
      m_nSelection = row;
      const SSaveSlotInfo& info = m_aSlots[row];
      bInvokeMethod(m_screenClip, "vSetInfoPanelAttributes", nullptr, "%i%i%s%s%s%s", info.m_nEpisode + 1,
                    info.m_nTokens, info.m_szEpisodeTag, info.m_szActTitleTag, info.m_szEpisodeLine,
                    info.m_szActLine);
    }
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    const int row = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(row, kSaveSlots, "SaveSelectScreen", "slot")) {
      vPostMenuSound("Play_ChooseItem");
      vPostMenuSound("Play_QuickMapOut");
      m_nSelection = row;
      // The slot is made active first, so the volumes applied next are that slot's.
      CSaveGame::setActiveSlot(row);
      // The slot's volumes are heard from here on, as its options screen shows them.
      OptionsScreen::vApplySavedVolumes();
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Nothing more happens until the base class has moved the screen to OutroFinished.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    // The movie is unloaded first. Then the chosen slot, still active, is saved, and the main menu
    // is created, linked to this screen as parent and child, and loaded.
    vUnLoad();
    if (gSaveGameManager) gSaveGameManager->saveGame();
    FlashScreenBase* child = new MainMenuScreen(m_pContainer);
    m_pChild = child;
    child->m_pParent = this;
    child->vLoad();
  } else if (before == eState_OutroBack) {
    // A finished back outro returns to the previous screen.
    vPostMenuSound("Play_Cancel");
    vSendScreenBack(*this);
  }
}
