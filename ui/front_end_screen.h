#pragma once
// What the front-end screens share: the list row record, reading the movie's
// callback arguments, the menu back and accept keys, sounds by name, and the
// events a screen sends (dialog boxes, menu exits, screen-back).
//
// A screen that sends screen-back to its parent is destroyed by the parent
// before the call returns: the caller must not touch itself afterwards.

#include <cstdint>

#include "ui/flash_screen.h"

struct SFrontEndListItem {
  void clear();

  char m_szText[128];
  bool m_bEnabled;
  int32_t m_nSpareIndex0, m_nSpareIndex1;
  bool m_bSpareFlag0, m_bSpareFlag1;
};

inline constexpr int kMenuBackKey = 1;
inline constexpr int kMenuAcceptKey = 28;

// The help icons every front-end screen but the title shows.
void vAddFrontEndHelpIcons(FlashScreenBase& screen);

// The callback argument, undefined when missing.
const GFxValue& frontEndArgument(const GFxValue* args, unsigned count, unsigned index);
// A number argument as an index; -1 when missing or not a number.
int nFrontEndIndexArgument(const GFxValue* args, unsigned count, unsigned index);
// The movie's index when it names one of `count` entries; otherwise a debug
// line naming the screen and false.
bool bFrontEndIndexInRange(int index, int count, const char* screen, const char* what);

bool bMenuBackPressed();     // the back key read and cleared
bool bMenuAcceptPressed();   // the accept key, left as it is
void vPostMenuSound(const char* eventName);

// Asks the container for a yes/no style dialog box on behalf of the screen:
// empty title, the body tag, the option texts (null ends the list early)
// enabled, return codes 0, 1, 2 in order.
void vOpenFrontEndDialog(FlashScreenBase& screen, const char* body, const char* option0,
                         const char* option1 = nullptr, const char* option2 = nullptr);
// A menu exit with the result code; flag [0] clear (no return screen).
void vSendMenuExit(FlashScreenBase& screen, int resultCode);
// Screen-back to the parent, which destroys this screen.
void vSendScreenBack(FlashScreenBase& screen);
// Replaces the screen by a new child: unload, link, load the child.
void vOpenChildScreen(FlashScreenBase& screen, FlashScreenBase* child);
// Story play: story mode on, two-player rhythm off, rhythm player 0.
void vSetStoryModePlay();
// The first position of the ordered level list whose entry occurs in `name`
// (any case); -1 for none.
int nFindOrderedLevelIn(const char* name);
