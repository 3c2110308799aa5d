// The debug level select screen.
#include "ui/debug_level_select_screen.h"

#include <cstdio>
#include <cstring>

#include "core/str_list.h"
#include "framework/game_base.h"
#include "ui/flash_utils.h"

// Passes screen id 5 and the movie name to the base, then resetFields leaves no selection and an
// empty list.
DebugLevelSelectScreen::DebugLevelSelectScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(5, "DebugLevelSelectScreen.swf", container) {
  resetFields();
}

DebugLevelSelectScreen::~DebugLevelSelectScreen() { m_scrollingList.SetUndefined(); }

void DebugLevelSelectScreen::resetFields() {
  m_nSelection = -1;
  // Clears every row, not only the first m_nRowCount, so no name from an earlier list is left in a
  // slot.
  for (SFrontEndListItem& row : m_aRows) row.clear();
  m_nRowCount = 0;
}

void DebugLevelSelectScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

void DebugLevelSelectScreen::vUnLoad() {
  // Drops the held list clip before the base unloads the movie, so the member no longer refers
  // into it.
  m_scrollingList.SetUndefined();
  FlashScreenBase::vUnLoad();
}

void DebugLevelSelectScreen::vInitializeListItems() {
  CStrList levels;
  getBuiltLevels(levels);
  // The list is capped at kMaxRows, so with 73 built levels only the first 50 become rows and the
  // rest are not offered.
  m_nRowCount = levels.count < kMaxRows ? levels.count : kMaxRows;
  for (int i = 0; i < m_nRowCount; ++i) {
    SFrontEndListItem& row = m_aRows[i];
    // A name longer than the row's buffer is cut, and that cut text is both shown and later copied
    // into gLevelToLoad.
    std::snprintf(row.m_szText, sizeof row.m_szText, "%s", levels[i]);
    row.m_bEnabled = true;
    // Rows are added in order, so index i in the movie's list matches m_aRows[i], which the
    // selection callback relies on.
    bInvokeMethod(m_scrollingList, "vAddListItem", nullptr, "%s%b", row.m_szText, int(row.m_bEnabled));
  }
  // The first row is selected even when no level was found and the list is empty.
  m_scrollingList.SetMember("selectedIndex", GFxValue(0));
}

void DebugLevelSelectScreen::vInitialize() {
  // Must come before vInitializeListItems, which invokes methods on m_scrollingList.
  m_screenClip.GetMember("scrollingList", &m_scrollingList);
  m_scrollingList.SetMember("focused", GFxValue(true));
  vAddHelpText(2);
  vAddHelpText(0);
  vInitializeListItems();
  FlashScreenBase::vInitialize();
}

void DebugLevelSelectScreen::vHandleInput(float seconds) {
  // Built alone (no parent) there is nothing to go back to.
  if (m_eState == eState_Active && m_pParent && bMenuBackPressed()) vPlayOutro(eState_OutroBack);
  FlashScreenBase::vHandleInput(seconds);
}

void DebugLevelSelectScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                            unsigned argCount) {
  if (!command) return;
  // The state is read before the base callback, which may move it to eState_OutroFinished; the
  // saved value tells which outro just ended.
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_item_selected") == 0) {
    const int row = nFrontEndIndexArgument(args, argCount, 0);
    // Only a row holding a level can start one.
    if (bFrontEndIndexInRange(row, m_nRowCount, "DebugLevelSelectScreen", "row")) {
      m_nSelection = row;
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only a set_screen_state that finishes an outro goes on to leave the screen.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    vUnLoad();
    // The screen is unloaded before this check, so a selection out of range leaves it unloaded
    // with no level started.
    if (m_nSelection < 0 || m_nSelection >= m_nRowCount) return;
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", m_aRows[m_nSelection].m_szText);
    vSetStoryModePlay();
    vSendMenuExit(*this, 1);
  } else if (before == eState_OutroBack) {
    vUnLoad();
    vSendScreenBack(*this);
  }
}
