// The map screen.
#include "ui/map_screen.h"

#include <cstring>

#include "cast/cast_member.h"
#include "cast/game_state.h"
#include "ui/quick_travel_map.h"
#include "ui/flash_utils.h"
#include "cast/ui_localization.h"

namespace {

// The frame labels are indexed by place number. szGetLocationNameFrameLabel guards the index.
const char* const kFrameLabels[MapScreen::kPlaces] = {
    "locker_hallway", "nelkas_apartment", "brickway_cafe",    "janitors_closet", "mardrakes_classroom", "art_classroom",
    "music_classroom", "blackbox_theater", "auditorium",      "karaoke_blim",    "tassiro"};

// The state names are indexed by location state, one for each of the eLocationState_Total values.
const char* const kStateNames[eLocationState_Total] = {"hidden", "locked", "unlocked", "quest"};

}  // namespace

MapScreen::MapScreen(FlashScreenContainerBase* container) : FlashScreenBase(16, "MapScreen.swf", container) {}

MapScreen::~MapScreen() { m_mapList.SetUndefined(); }

void MapScreen::vResetValues() {
  m_nSelection = -1;
  FlashScreenBase::vResetValues();
}

// The list reference is dropped before the base unloads the movie.
void MapScreen::vUnLoad() {
  m_mapList.SetUndefined();
  FlashScreenBase::vUnLoad();
}

const char* MapScreen::szGetLocationNameFrameLabel(int location) {
  return location >= 0 && location < kPlaces ? kFrameLabels[location] : "INVALID";
}

const char* MapScreen::szGetLocationStateName(int state) {
  return state >= 0 && state < eLocationState_Total ? kStateNames[state] : "INVALID";
}

// Places are sent in gMap order, each visible unless hidden, labelled by its own location and
// state. The back entry is added last at position kPlaces (11), which is kBackEntry and the top of
// the callback's range.
void MapScreen::vInitialize() {
  vPostMenuSound("Stop_VelqJokeVO_01");
  vAddHelpText(3);
  vAddHelpText(0);
  vAddHelpText(2);
  m_screenClip.GetMember("map_list", &m_mapList);
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$Map_Header_UI");
  for (int i = 0; i < kPlaces; ++i) {
    const SLocation& place = gMap[i];
    bInvokeMethod(m_screenClip, "vAddMapLocation", nullptr, "%b%s%s", int(place.state != eLocationState_Hidden),
                  szGetLocationNameFrameLabel(place.location), szGetLocationStateName(place.state));
  }
  bInvokeMethod(m_screenClip, "vAddMapLocation", nullptr, "%b%s%s", 1, "back", "unlocked");
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  vPostMenuSound("Play_QuickMapIn");
  FlashScreenBase::vInitialize();
}

// Back clears the selection and plays the forward outro. vHandleMenuSelection then warps nowhere
// for -1 but still finishes fades and exits.
void MapScreen::vHandleInput(float seconds) {
  FlashScreenBase::vHandleInput(seconds);
  if (m_eState != eState_Active || !bMenuBackPressed()) return;
  vPostMenuSound("Play_QuickMapOut");
  m_nSelection = -1;
  vPlayOutro(eState_OutroForward);
}

// Only 0..10 warp. The back entry (11) and -1 go straight to the fade step and menu exit code 6.
void MapScreen::vHandleMenuSelection() {
  if (m_nSelection >= 0 && m_nSelection < kPlaces) CQuickTravelMap::warpToLocation(m_nSelection);
  // Members in the middle of a fade are put where it would have left them.
  if (gGameState)
    for (int i = 0; i < gGameState->activeCastCount && i < CGameState::kMaxActiveCast; ++i)
      if (CCastMember* member = gGameState->activeCastTyped[i].member) member->completeFading();
  vUnLoad();
  vSendMenuExit(*this, 6);
}

void MapScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_select_finished") == 0) {
    const int entry = nFrontEndIndexArgument(args, argCount, 1);
    // The range includes the back entry. A hidden or locked place is recorded as the selection but
    // only plays the invalid sound, and the back entry is always accepted.
    if (bFrontEndIndexInRange(entry, kPlaces + 1, "MapScreen", "entry")) {
      m_nSelection = entry;
      if (entry != kBackEntry &&
          (gMap[entry].state == eLocationState_Hidden || gMap[entry].state == eLocationState_Locked)) {
        vPostMenuSound("Play_InvalidOperation");
      } else {
        vPostMenuSound("Play_QuickMapOut");
        vPostMenuSound("Play_ChooseItem");
        vPlayOutro(eState_OutroForward);
      }
    }
  } else if (std::strcmp(command, "list_focus_gained") == 0) {
    const int entry = nFrontEndIndexArgument(args, argCount, 1);
    // Entries below kPlaces show their place's localized text, and others show the back text. The
    // container hears of the sound change only while the screen is active.
    if (entry >= 0) {
      m_nSelection = entry;
      vPostMenuSound("Play_Change");
      if (entry < kPlaces) {
        const String text = UILocalization::getInstance()->szGetLocalizedString(gMap[entry].mapGraphic);
        bInvokeMethod(m_screenClip, "vSetPanelText", nullptr, "%s", static_cast<const char*>(text));
      } else {
        bInvokeMethod(m_screenClip, "vSetPanelText", nullptr, "%s", "$Map_Back");
      }
      if (m_eState == eState_Active && m_pContainer) {
        FlashEvent event;
        event.m_eType = eFlashEvent_SoundChange;
        m_pContainer->vHandleEvent(event);
      }
    }
  } else if (std::strcmp(command, "list_focus_lost") == 0) {
    // Losing focus puts back the general info text.
    bInvokeMethod(m_screenClip, "vSetPanelText", nullptr, "%s", "$Map_Info_Panel");
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Either outro ends in vHandleMenuSelection, so back and a chosen place share the exit path.
  if (std::strcmp(command, "set_screen_state") == 0 && m_eState == eState_OutroFinished &&
      (before == eState_OutroForward || before == eState_OutroBack))
    vHandleMenuSelection();
}
