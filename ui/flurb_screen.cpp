// The pause screen.
#include "ui/flurb_screen.h"

#include <cstdio>
#include <cstring>

#include "core/string_utils.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/cursor.h"
#include "platform/remote_input.h"
#include "ui/flash_utils.h"
#include "cast/ui_localization.h"

namespace {

// One row per list entry: the title tag shown for it, and the speaker whose status, emoticon and
// quest globals fillEntry reads.
struct SEntryRow {
  const char* nameTag;
  int32_t speaker;
};
// Row position is the entry id. It is sent to the movie as the portrait and button index, so
// reordering rows changes which portrait and button each speaker gets. Row 4 (kOwnEntry) is the
// Nelka row, which vInitialize never flags as new.
const SEntryRow kEntryRows[FlurbScreen::kEntries] = {
    {"$Flurb_03", eConversationSpeaker_Brack}, {"$Flurb_04", eConversationSpeaker_Zelka},
    {"$Flurb_05", eConversationSpeaker_Tebbel}, {"$Flurb_06", eConversationSpeaker_Pim},
    {"$Flurb_07", eConversationSpeaker_Nelka}, {"$Flurb_08", eConversationSpeaker_Dovan},
    {"$Flurb_09", eConversationSpeaker_Velsa}, {"$Flurb_10", eConversationSpeaker_Klem},
    {"$Flurb_11", eConversationSpeaker_Mardrake}};

// Indexed by the emoticon value read from gFlurbScreenEmoticon. The length is tied to
// eEmoticon_MAX, so a new enum value needs a label at the matching position here and in kMoodTags.
const char* const kEmoticonLabels[eEmoticon_MAX] = {
    "emoticon_away",      "emoticon_wazz",     "emoticon_mad",      "emoticon_barf",       "emoticon_annoyed",
    "emoticon_bruised",   "emoticon_optimistic", "emoticon_relieved", "emoticon_chill",    "emoticon_thinky",
    "emoticon_amuzed",    "emoticon_happy",    "emoticon_rockin",   "emoticon_cool",       "emoticon_talented",
    "emoticon_fierce",    "emoticon_starvane", "emoticon_fabulous", "emoticon_triumphant", "emoticon_fantastic",
    "emoticon_electric",  "emoticon_sleepy",   "emoticon_scared"};

// Indexed like kEmoticonLabels, so emoticon n gives tag n+1. For example, emoticon 0 gives
// "mood_01" and emoticon 22 gives "mood_23".
const char* const kMoodTags[eEmoticon_MAX] = {
    "mood_01", "mood_02", "mood_03", "mood_04", "mood_05", "mood_06", "mood_07", "mood_08",
    "mood_09", "mood_10", "mood_11", "mood_12", "mood_13", "mood_14", "mood_15", "mood_16",
    "mood_17", "mood_18", "mood_19", "mood_20", "mood_21", "mood_22", "mood_23"};

// Indexed by gFlurbQuestStatus; the label is passed to the movie's vAddButton as text, not as a
// number.
const char* const kQuestLabels[eQuestStatus_MAX] = {"no_quest", "quest_available", "quest_failed", "quest_complete"};

// snprintf gets the buffer size, so long text is cut to size-1 characters and still terminated.
// Passing the text through "%s" keeps a percent sign in localised text from being read as a
// format.
void copyLocalized(char* out, size_t size, const char* tag) {
  const String text = UILocalization::getInstance()->szGetLocalizedString(tag);
  std::snprintf(out, size, "%s", static_cast<const char*>(text));
}

// Adds a new slot to the global seen table on every call, with no duplicate check, so callers test
// bStatusSeen first.
void appendSeen(const char* tag) {
  FastString& text = gStatusLookupTable.add();
  text = tag;
}

// The Remote button's latch, read and cleared.
bool takeLatch(int button) {
  // A reference, so the clear below writes back into controller 0's latch array and each press is
  // consumed by one call.
  int& latch = gController[0].buttonLatch[button];
  const bool set = latch != 0;
  latch = 0;
  return set;
}

}  // namespace

// The entry buffers are zeroed so their strings are empty until vInitialize fills them.
FlurbScreen::FlurbScreen(FlashScreenContainerBase* container) : FlashScreenBase(15, "FlurbScreen.swf", container) {
  std::memset(m_aEntries, 0, sizeof m_aEntries);
}

// Clears the handle to the movie's list clip that vInitialize fetched.
FlurbScreen::~FlurbScreen() { m_list.SetUndefined(); }

void FlurbScreen::vResetValues() {
  // Clears all three pending requests so a reused screen does not act on a choice made the last
  // time it was open.
  m_bCloseRequest = m_bRestartRequest = m_bQuitRequest = false;
  FlashScreenBase::vResetValues();
}

// Gives -1 for out-of-range input; for example, entry 9 gives -1 because kEntries is 9.
int FlurbScreen::nGetEntrySpeaker(int entry) {
  return entry >= 0 && entry < kEntries ? kEntryRows[entry].speaker : -1;
}

// Gives "" rather than null outside the enum, so the result can go straight into "%s".
const char* FlurbScreen::szGetEmoticonFrameLabel(int emoticon) {
  return emoticon >= 0 && emoticon < eEmoticon_MAX ? kEmoticonLabels[emoticon] : "";
}

const char* FlurbScreen::szGetEmoticonMoodTag(int emoticon) {
  return emoticon >= 0 && emoticon < eEmoticon_MAX ? kMoodTags[emoticon] : "";
}

const char* FlurbScreen::szGetQuestStatusLabel(int status) {
  return status >= 0 && status < eQuestStatus_MAX ? kQuestLabels[status] : "";
}

// Linear, case-insensitive substring scan of the whole table. A stored text only has to contain
// the tag, so "MOOD_01" also counts as seen when some longer stored text includes it.
bool FlurbScreen::bStatusSeen(const char* tag) {
  for (int i = 0; i < gStatusLookupTable.n(); ++i)
    if (stristr(gStatusLookupTable[i], tag ? tag : "")) return true;
  return false;
}

// The speaker from the row, not i, indexes the three speaker globals. i is not range-checked here;
// callers pass 0..kEntries-1.
void FlurbScreen::fillEntry(int i) {
  SFlurbEntry& e = m_aEntries[i];
  const int p = kEntryRows[i].speaker;
  e.m_nId = i;
  std::snprintf(e.m_szNameTag, sizeof e.m_szNameTag, "%s", kEntryRows[i].nameTag);
  // The global holds a localisation tag. The entry keeps the localised text, while bStatusSeen and
  // appendSeen work with the raw tag.
  copyLocalized(e.m_szStatusText, sizeof e.m_szStatusText, gFlurbScreenStatusText[p]);
  const int emoticon = gFlurbScreenEmoticon[p];
  // An emoticon outside the enum yields "" for both the mood tag and the frame label.
  copyLocalized(e.m_szMoodText, sizeof e.m_szMoodText, szGetEmoticonMoodTag(emoticon));
  std::snprintf(e.m_szEmoticonName, sizeof e.m_szEmoticonName, "%s", szGetEmoticonFrameLabel(emoticon));
  std::snprintf(e.m_szQuestStatusName, sizeof e.m_szQuestStatusName, "%s",
                szGetQuestStatusLabel(gFlurbQuestStatus[p]));
}

// Reads only the cached m_aEntries, so fillEntry(i) must have run first.
void FlurbScreen::showEntry(int i) {
  const SFlurbEntry& e = m_aEntries[i];
  // The portrait is chosen by entry id (row position), not by speaker.
  bInvokeMethod(m_screenClip, "vSetCharacterStatus_Portrait", nullptr, "%i", int(e.m_nId));
  bInvokeMethod(m_screenClip, "vSetCharacterStatus_TitleText", nullptr, "%s", e.m_szNameTag);
  bInvokeMethod(m_screenClip, "vSetCharacterStatus_BodyText", nullptr, "%s", e.m_szStatusText);
  bInvokeMethod(m_screenClip, "vSetCharacterStatus_MoodText", nullptr, "%s", e.m_szMoodText);
  bInvokeMethod(m_screenClip, "vSetCharacterStatus_EmoticonFrame", nullptr, "%s", e.m_szEmoticonName);
}

void FlurbScreen::vInitialize() {
  m_screenClip.GetMember("list", &m_list);
  // Records "MOOD_01" once, on the first open that finds it missing.
  if (!bStatusSeen("MOOD_01")) appendSeen("MOOD_01");
  // The same three icons as vAddFrontEndHelpIcons, in the same order, followed by icon 9.
  vAddHelpText(3);
  vAddHelpText(0);
  vAddHelpText(2);
  vAddHelpText(9);
  vPostMenuSound("Play_FlurbStatusIn");
  // Sent before any vAddButton of this pass, including the pass that comeBack makes again.
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  for (int i = 0; i < kEntries; ++i) {
    fillEntry(i);
    const int speaker = kEntryRows[i].speaker;
    // An entry is flagged new while its raw status tag is not in the seen table. The Nelka row is
    // never flagged.
    const bool isNew = !bStatusSeen(gFlurbScreenStatusText[speaker]) && speaker != eConversationSpeaker_Nelka;
    // The arguments are empty text, enabled 1, the entry index i, the quest label and the new
    // flag.
    bInvokeMethod(m_screenClip, "vAddButton", nullptr, "%s%b%i%s%b", "", 1, i, m_aEntries[i].m_szQuestStatusName,
                  int(isNew));
  }
  // Shows 0 when there is no persistent data, rather than dereferencing null.
  bInvokeMethod(m_screenClip, "vSetNelkaStatus_CoinCount", nullptr, "%i",
                gPersistentData ? int(gPersistentData->m_nShineTokenCount) : 0);
  bInvokeMethod(m_screenClip, "vSetMoodHeaderText", nullptr, "%s", "$Flurb_01");
  bInvokeMethod(m_screenClip, "vSetStatusHeaderText", nullptr, "%s", "$Flurb_02");
  // Set before the movie's vInitialize so the list opens on the player's own entry; showEntry
  // below fills the panel to match.
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(kOwnEntry));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  showEntry(kOwnEntry);
  // Base initialisation runs last, after the list, texts and default selection are set.
  FlashScreenBase::vInitialize();
}

void FlurbScreen::vHandleInput(float seconds) {
  // Input acts only while the screen is active and no request is pending, so a second press cannot
  // start another outro.
  if (m_eState == eState_Active && !m_bCloseRequest && !m_bQuitRequest && !m_bRestartRequest) {
    // Both latches are read, so a press made before the screen was active
    // does not act later.
    const bool plus = takeLatch(kPlusButton);
    const bool minus = takeLatch(kMinusButton);
    // OK chooses a friend and keeps the screen open on the friend's page;
    // B, released, closes it as PLUS does.
    if (gCursor.m_bCancelReleased || plus) {
      // Both close and quit play the forward outro. vFlashCallback calls vHandleInputResult once
      // the movie reports that outro finished.
      m_bCloseRequest = true;
      vPlayOutro(eState_OutroForward);
      vPostMenuSound("Play_FlurbStatusOut");
    } else if (minus) {
      m_bQuitRequest = true;
      vPlayOutro(eState_OutroForward);
      vPostMenuSound("Play_FlurbStatusOut");
    }
  }
  // The base gets the input whether or not this screen acted.
  FlashScreenBase::vHandleInput(seconds);
}

// Runs after the outro has finished. Close unloads and exits with code 6; restart and quit open a
// dialog whose answer arrives later as a DialogBoxResult event.
void FlurbScreen::vHandleInputResult() {
  if (m_bCloseRequest) {
    vUnLoad();
    vSendMenuExit(*this, 6);
  } else if (m_bRestartRequest) {
    vOpenFrontEndDialog(*this, "xAre you sure you would like to restart the game?", "ui_dialogresponse_001",
                        "ui_dialogresponse_002");
  } else if (m_bQuitRequest) {
    vOpenFrontEndDialog(*this, "ui_dialog_001", "ui_dialogresponse_001", "ui_dialogresponse_002");
  }
}

// Return from a declined dialog: the screen becomes active again, requests are cleared, and the
// whole screen is rebuilt and replayed as on first open.
void FlurbScreen::comeBack() {
  m_eState = eState_Active;
  m_bCloseRequest = m_bRestartRequest = m_bQuitRequest = false;
  vInitialize();
  vPlayIntro();
}

void FlurbScreen::vHandleDlgResult_Quit(int code) {
  // Code 0 is the first option, "ui_dialogresponse_001" (see vOpenFrontEndDialog's 0, 1, 2 codes).
  // Codes -1 and 1 return to the screen; any other code does nothing.
  if (code == 0) {
    allowPlayerControls(true);
    vUnLoad();
    FlashEvent event;
    event.m_eType = eFlashEvent_MenuExit;
    // A menu exit like vSendMenuExit's, but with code 17, flag 0 set and a second parameter of 2.
    event.m_nParam1 = 17;
    event.m_abFlags[0] = 1;
    event.m_nParam2 = 2;
    if (m_pContainer) m_pContainer->vHandleEvent(event);
  } else if (code == -1 || code == 1) {
    comeBack();
  }
}

void FlurbScreen::vHandleDlgResult_Restart(int code) {
  if (code == 0) {
    allowPlayerControls(true);
    vUnLoad();
    // An accepted restart exits the menu with result code 18.
    vSendMenuExit(*this, 18);
  } else if (code == -1 || code == 1) {
    comeBack();
  }
}

void FlurbScreen::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_DialogBoxResult) {
    // Dialog results go to whichever request opened the dialog; restart is checked first if both
    // are set.
    if (m_bRestartRequest)
      vHandleDlgResult_Restart(event.m_nParam1);
    else if (m_bQuitRequest)
      vHandleDlgResult_Quit(event.m_nParam1);
  }
  // Every event, dialog results included, also reaches the base.
  FlashScreenBase::vHandleEvent(event);
}

void FlurbScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  // The state is saved before the base handles the callback, so the transition the base makes can
  // be detected below.
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    // Argument 1 as an index: -1 when it is missing or not a number, which the range check rejects
    // with a debug line.
    const int entry = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(entry, kEntries, "FlurbScreen", "entry")) {
      showEntry(entry);
      vPostMenuSound("Play_Accept");
      const char* tag = gFlurbScreenStatusText[kEntryRows[entry].speaker];
      // Recording the tag means the next build of the list does not flag this entry as new. The
      // button already shown keeps its flag.
      if (!bStatusSeen(tag)) appendSeen(tag);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only an OutroForward to OutroFinished change made during this very callback triggers the
  // result, so a later set_screen_state does not repeat the close or the dialog.
  if (std::strcmp(command, "set_screen_state") == 0 && m_eState == eState_OutroFinished &&
      before == eState_OutroForward)
    vHandleInputResult();
}
