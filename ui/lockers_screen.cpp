// The lockers screen.
#include "ui/lockers_screen.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/flash_utils.h"

// The base gets screen id 17, the movie name and the container. resetFields then puts every skin
// entry and the selection into their cleared state, so nothing reads unset fields before
// vInitialize fills the list.
LockersScreen::LockersScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(17, "LockersScreen.swf", container) {
  resetFields();
}

// Each of the kSkins entries gets id -1, an empty name, not unlocked, not bought and price 0.
// There is no list position and no purchase waiting for a dialog. The constructor and vResetValues
// both call this.
void LockersScreen::resetFields() {
  for (SLockerSkin& s : m_aSkins) {
    s.m_nId = -1;
    s.m_szName[0] = 0;
    s.m_bUnlocked = s.m_bBought = false;
    s.m_nPrice = 0;
  }
  m_nSelection = -1;
  m_bPurchasePending = false;
}

// This screen's fields are cleared before the base resets its own values.
void LockersScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

// Release goes through vResetValues, so a released screen keeps no skin list, selection or pending
// purchase.
void LockersScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

// Entry i gets skin number i, name skin_i and the fixed price, then the swap passes move unlocked
// skins ahead of locked ones. Example with skins 0..3 unlocked as no, yes, no, yes: the first pass
// gives 1,0,3,2, the second gives 1,3,0,2, and the third swaps nothing and stops. Afterwards a
// list position no longer equals a skin number.
void LockersScreen::fillAndSort() {
  for (int i = 0; i < kSkins; ++i) {
    SLockerSkin& s = m_aSkins[i];
    s.m_nId = i;
    std::snprintf(s.m_szName, sizeof s.m_szName, "skin_%i", i);
    // Both flags read the wallpaper arrays at the skin number. Without persistent data every skin
    // shows as locked and not bought.
    s.m_bUnlocked = gPersistentData && gPersistentData->m_bWallpaperAvailable[i];
    s.m_bBought = gPersistentData && gPersistentData->m_bWallpaperPurchased[i];
    s.m_nPrice = kPrice;
  }
  // Neighbour swaps keep each group in ascending skin numbers.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < kSkins; ++i)
      if (!m_aSkins[i].m_bUnlocked && m_aSkins[i + 1].m_bUnlocked) {
        std::swap(m_aSkins[i], m_aSkins[i + 1]);
        swapped = true;
      }
  }
}

// fillAndSort must run before the vAddSkin loop, because the movie's list positions come from the
// array order. Those positions come back in list_select_finished and are used as indices into
// m_aSkins. The token count shows 0 when there is no persistent data.
void LockersScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  vPostMenuSound("Play_QuickMapIn");
  vAddFrontEndHelpIcons(*this);
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$Skin_Header_00");
  fillAndSort();
  bInvokeMethod(m_screenClip, "vSetNumberOfTokens", nullptr, "%i",
                gPersistentData ? int(gPersistentData->m_nShineTokenCount) : 0);
  // One vAddSkin per entry in sorted order, so movie position n is always m_aSkins[n].
  for (const SLockerSkin& s : m_aSkins)
    bInvokeMethod(m_screenClip, "vAddSkin", nullptr, "%s%i%b%b", s.m_szName, s.m_nPrice, int(s.m_bUnlocked),
                  int(s.m_bBought));
  String wallpaper;
  if (gPersistentData) wallpaper = gPersistentData->szGetCurrentWallpaperName();
  bInvokeMethod(m_screenClip, "vEquipLocker", nullptr, "%s%b", static_cast<const char*>(wallpaper), 1);
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  FlashScreenBase::vInitialize();
}

// The base handles input first. Only an active screen reacts to back: it plays the cancel sounds
// and starts the back outro, and vFlashCallback finishes leaving once that outro ends.
void LockersScreen::vHandleInput(float seconds) {
  FlashScreenBase::vHandleInput(seconds);
  if (m_eState != eState_Active || !bMenuBackPressed()) return;
  vPostMenuSound("Play_Cancel");
  vPostMenuSound("Play_QuickMapOut");
  vPlayOutro(eState_OutroBack);
}

// There are four outcomes. The skin already equipped does nothing. A bought skin is equipped,
// stored and saved. A price above the token count opens the single-response dialog. Otherwise the
// purchase dialog opens and input locks until vHandleEvent gets the answer. Example at price 10: 9
// tokens opens the refusal, and 10 tokens opens the purchase dialog.
void LockersScreen::chooseSelected() {
  if (!gPersistentData) return;
  SLockerSkin& s = m_aSkins[m_nSelection];
  const String wallpaper = gPersistentData->szGetCurrentWallpaperName();
  // The current wallpaper is matched by name, so equipping compares against the skin_i text
  // written below.
  if (std::strcmp(s.m_szName, wallpaper) == 0) return;
  if (s.m_bBought) {
    bInvokeMethod(m_screenClip, "vEquipLocker", nullptr, "%s%b", s.m_szName, 0);
    gSessionData->m_nProgressWrite = 1;
    // Zeroing the whole field first leaves every byte after the copied name zero. The copy stops
    // at 63 characters.
    std::memset(gPersistentData->m_szWallpaperName, 0, kLevelNameBytes);
    std::snprintf(gPersistentData->m_szWallpaperName, kLevelNameBytes, "%.63s", s.m_szName);
    vPostMenuSound("Play_LockerSkinSwitch");
    // Nothing else in the front end saves: a player who equips a skin and
    // switches off would find the old one equipped at the next start.
    if (gSaveGameManager) gSaveGameManager->saveGame();
  } else if (s.m_nPrice > gPersistentData->m_nShineTokenCount) {
    vOpenFrontEndDialog(*this, "Skin_Header_01", "ui_dialogresponse_010");
    vPostMenuSound("Play_QuickMapIn");
  } else {
    vOpenFrontEndDialog(*this, "Skin_Header_02", "Skin_Choice_01", "Skin_Choice_02");
    vPostMenuSound("Play_QuickMapIn");
    m_bPurchasePending = true;
    bInvokeMethod(m_screenClip, "vLockInput", nullptr, "%b", 1);
  }
}

// This runs only from a dialog result. The movie is told the list position, while the persistent
// flag is set by skin number, since the two differ after sorting. The skin number is checked
// against the wallpaper arrays before it is used as an index. The token count drops by the price,
// which chooseSelected compared against the count before the dialog opened.
void LockersScreen::buySelected() {
  if (!gPersistentData || m_nSelection < 0 || m_nSelection >= kSkins) return;
  SLockerSkin& s = m_aSkins[m_nSelection];
  if (s.m_nId < 0 || s.m_nId >= kWallpapers) return;
  bInvokeMethod(m_screenClip, "vPurchaseSkin", nullptr, "%i", m_nSelection);
  s.m_bBought = true;
  vPostMenuSound("Play_BuyLocker");
  gPersistentData->m_bWallpaperPurchased[s.m_nId] = 1;
  gSessionData->m_nProgressWrite = 1;
  gPersistentData->m_nShineTokenCount -= s.m_nPrice;
  gSessionData->m_nProgressWrite = 1;
  bInvokeMethod(m_screenClip, "vSetNumberOfTokens", nullptr, "%i", int(gPersistentData->m_nShineTokenCount));
  if (gSaveGameManager) gSaveGameManager->saveGame();
}

// Dialog results count only while a purchase is pending. A result of 0 buys and any other
// declines. Either way the pending flag clears and the input lock from chooseSelected is lifted,
// and the event still reaches the base.
void LockersScreen::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_DialogBoxResult && m_bPurchasePending) {
    if (event.m_nParam1 == 0) buySelected();
    m_bPurchasePending = false;
    bInvokeMethod(m_screenClip, "vLockInput", nullptr, "%b", 0);
  }
  FlashScreenBase::vHandleEvent(event);
}

void LockersScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                   unsigned argCount) {
  if (!command) return;
  // The state is captured before the base handles the command, because the base may move it to
  // OutroFinished. The earlier value tells which outro just ended, and only the back outro unloads
  // the screen and returns.
  const int32_t before = m_eState;
  if (std::strcmp(command, "arrow_focus_gain") == 0 || std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "arrow_selected") == 0) {
    vPostMenuSound("Play_ChooseItem");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    const int position = nFrontEndIndexArgument(args, argCount, 1);
    // The position is checked against kSkins before it becomes m_nSelection, which chooseSelected
    // then uses as an index.
    if (bFrontEndIndexInRange(position, kSkins, "LockersScreen", "skin")) {
      m_nSelection = position;
      vPostMenuSound("Play_ChooseItem");
      chooseSelected();
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroBack) {
    vUnLoad();
    vPostMenuSound("Play_QuickMapOut");
    vSendScreenBack(*this);
  }
}
