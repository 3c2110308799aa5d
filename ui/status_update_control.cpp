// The HUD's banners.
#include "ui/status_update_control.h"

#include <cctype>
#include <cstring>

#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "framework/sound_script.h"
#include "ui/flash_utils.h"
#include "ui/hud_control_internal.h"

bool bLevelNameContains(const char* word) {
  if (!gGameBase || !word || !*word) return false;
  const char* name = gGameBase->levelName;
  const size_t length = std::strlen(word);
  for (const char* p = name; *p; ++p) {
    size_t i = 0;
    while (i < length && p[i] &&
           std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(word[i])))
      ++i;
    if (i == length) return true;
  }
  return false;
}

// ---- StatusUpdateControl ---------------------------------------------------------------

StatusUpdateControl::StatusUpdateControl() { vInitValues("StatusUpdateControl.swf", true); }

// m_bReleased marks a reload of the movie. The fresh movie holds none of the icons recorded in
// m_oCachedIcons, so each one is added again, in list order, before any status update can name it.
void StatusUpdateControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
  if (m_bReleased)
    for (int i = 0; i < m_oCachedIcons.count; ++i) bInvokeMethod(m_clip, "vAddInventoryIcon", nullptr, "%s", m_oCachedIcons[i]);
}

// Only the base reset runs. m_oCachedIcons is left alone, so it still matches what must be
// re-added when the movie loads again.
void StatusUpdateControl::vResetValues() { FlashControlBase::vResetValues(); }

void StatusUpdateControl::vHandleEvent(const FlashEvent& event) {
  // A CacheSwf event carries an icon movie name in m_apData[0]. The find() check adds each name to
  // the movie and the list only once; a null name is ignored.
  if (event.m_eType == eFlashEvent_CacheSwf) {
    const char* name = static_cast<const char*>(event.m_apData[0]);
    if (name && m_oCachedIcons.find(name) < 0) {
      bInvokeMethod(m_clip, "vAddInventoryIcon", nullptr, "%s", name);
      m_oCachedIcons.add(name);
    }
  } else if (event.m_eType == eFlashEvent_StatusUpdate) {
    // The fields used below: m_apData[0] is an optional localisation tag that overrides the kind's
    // default title, m_nParam1 is the icon kind, m_nParam2 is the inventory item index, and
    // m_fParam1 is the display time.
    const char* tag = static_cast<const char*>(event.m_apData[0]);
    const bool hasTag = tag && *tag;
    bInvokeMethod(m_clip, "vPrepUpdate", nullptr, "");
    const char* defaultTitle = nullptr;
    const char* frame = nullptr;
    // Sounds depend on the tag. Map plays UpdateBar with a tag and NewRoomUnlocked without one.
    // Locker adds UpdateBar only without a tag and always plays its token sound. Inventory plays
    // the pickup only without a tag.
    switch (event.m_nParam1) {
      case eStatusIcon_Nothing: frame = "none"; break;
      case eStatusIcon_Quest:
        defaultTitle = "xQuest Updated";
        frame = "quest";
        soundEventGlobal("Play_UpdateBar");
        break;
      case eStatusIcon_Map:
        defaultTitle = "Loc_Update_Display";
        frame = "map";
        soundEventGlobal(hasTag ? "Play_UpdateBar" : "Play_NewRoomUnlocked");
        break;
      case eStatusIcon_Locker:
        defaultTitle = "xNew Locker Wallpaper Available";
        frame = "locker";
        if (!hasTag) soundEventGlobal("Play_UpdateBar");
        soundEventGlobal("Play_ShineTokenTier2");
        break;
      case eStatusIcon_Inventory:
        defaultTitle = "Inv_Update_Display";
        frame = "inventory";
        if (!hasTag) soundEventGlobal("Play_InventoryPickUp");
        break;
      // An unknown kind leaves frame null. Title and icon frame are then not set, but vPrepUpdate,
      // vSetTime and vPlayIntro still run.
      default: break;
    }
    if (frame) {
      // The tag is localised if there is one, else the kind's default, else the text is empty.
      // Nothing with no tag gets an empty title. A null localised text is passed as "".
      const String title = hasTag ? szLocalize(tag) : defaultTitle ? szLocalize(defaultTitle) : String();
      const char* titleText = title;
      bInvokeMethod(m_clip, "vSetTitleText", nullptr, "%s", titleText ? titleText : "");
      bInvokeMethod(m_clip, "vSetIconFrame", nullptr, "%s", frame);
    }
    if (event.m_nParam1 == eStatusIcon_Inventory) {
      const int item = event.m_nParam2;
      if (item < 0 || item >= kMaxInventoryItems) {
        // A script's value: no row of the table to read.
        redText("GENERAL", "Status update for an inventory item out of range: %d", item);
      } else if (const char* icon = gInventoryProps[item].szIconSwf) {
        // An icon that was never cached is added now, with a warning, so that vSetInventoryIcon
        // finds it in the movie.
        if (m_oCachedIcons.find(icon) < 0) {
          redText("GENERAL", "Inventory Icon was used without being cached: %s", icon);
          bInvokeMethod(m_clip, "vAddInventoryIcon", nullptr, "%s", icon);
          m_oCachedIcons.add(icon);
        }
        bInvokeMethod(m_clip, "vSetInventoryIcon", nullptr, "%s", icon);
      }
    }
    // %f takes a double, so the float time is widened before the call.
    bInvokeMethod(m_clip, "vSetTime", nullptr, "%f", double(event.m_fParam1));
    bInvokeMethod(m_clip, "vPlayIntro", nullptr, "");
  }
  // Every event, handled here or not, is passed on to the base handler.
  FlashControlBase::vHandleEvent(event);
}

// ---- CurrencyControl -----------------------------------------------------------------------

CurrencyControl::CurrencyControl() { vInitValues("CurrencyControl.swf", true); }

void CurrencyControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
}

// m_nParam3 is the count the counter starts from. m_nParam2, the number gained, picks the frame: 5
// or more gives large, 3 or 4 gives medium, anything lower (zero and negatives too) gives small.
// For example, gained 4 gives "update_medium".
void CurrencyControl::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_TokenCount) {
    const int gained = event.m_nParam2;
    bInvokeMethod(m_clip, "vPrepUpdate", nullptr, "");
    bInvokeMethod(m_clip, "vSetStartingCoinCount", nullptr, "%i", event.m_nParam3);
    bInvokeMethod(m_clip, "vSetCoinFrame", nullptr, "%s",
                  gained >= 5 ? "update_large" : gained >= 3 ? "update_medium" : "update_small");
    bInvokeMethod(m_clip, "vPlayIntro", nullptr, "");
  }
  FlashControlBase::vHandleEvent(event);
}

void CurrencyControl::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                     unsigned argCount) {
  // The movie's "coin_earned" command plays the token sound; every other command is ignored.
  if (command && std::strcmp(command, "coin_earned") == 0) soundEventGlobal("Play_ShineTokenTier1_AA");
}

// ---- CompletionControl ---------------------------------------------------------------------

CompletionControl::CompletionControl() { vInitValues("CompletionControl.swf", true); }

void CompletionControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
}

void CompletionControl::vHandleEvent(const FlashEvent& event) {
  switch (event.m_eType) {
    case eFlashEvent_CompletionSuccess:
      // The sound plays only in story mode and only in levels whose name contains neither word,
      // case-insensitively. The success tween plays either way.
      if (gGameState && gGameState->storyModeActive && !bLevelNameContains("rhythm") && !bLevelNameContains("RomeoJuliet"))
        soundEventGlobal("Play_ShineTokenTier3");
      bInvokeMethod(m_clip, "vPlaySuccessTween", nullptr, "");
      break;
    case eFlashEvent_CompletionFail: bInvokeMethod(m_clip, "vPlayFailTween", nullptr, ""); break;
    case eFlashEvent_RhythmCompletion: {
      // With fTotalScore greater the header is 19, with fPlayerOneTotalScore greater it is 18, and
      // with equal scores it is 20.
      const char* header = fTotalScore > fPlayerOneTotalScore   ? "$Rhythm_Header_19"
                           : fPlayerOneTotalScore > fTotalScore ? "$Rhythm_Header_18"
                                                                : "$Rhythm_Header_20";
      bInvokeMethod(m_clip, "vPlayTextTween", nullptr, "%s", header);
      break;
    }
    case eFlashEvent_CompletionText: {
      // The text is localised from the tag in m_apData[0]; a null result is shown as "".
      const String text = szLocalize(static_cast<const char*>(event.m_apData[0]));
      const char* t = text;
      bInvokeMethod(m_clip, "vPlayTextTween", nullptr, "%s", t ? t : "");
      break;
    }
    default: break;
  }
  FlashControlBase::vHandleEvent(event);
}
