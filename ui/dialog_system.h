#pragma once
// Modal dialog boxes: a title, a body and a list of options shown one box at
// a time on the movie "Dialog.swf", above the game and the menus. Up to 16
// boxes wait in a pool; the current one is chosen by priority. While a box is
// current the game loop is paused (unless it was paused already, or the game
// is in the front end) and resumed when the last box goes, but only when this
// system paused it. The chosen option's callbacks run when the box's closing
// animation ends: the script function first, then the native one.
//
// The movie is loaded when a box becomes current and released in the frame in
// which the last box goes; a movie that fails to load is tried again every
// frame, the box staying current and invisible.
//
// One system, gDialogSystem (reached through gpDialogSystem). Main thread only.

#include <cstdint>

#include "framework/script_event.h"
#include "host/flashkit/gfx_kit.h"
#include "cast/flash_event.h"

using EDialogPriority = int32_t;   // higher values win

inline constexpr int kDialogPoolSize = 16;
inline constexpr int kDialogMaxOptions = 64;
inline constexpr int kDialogTitleCharacters = 64;
inline constexpr int kDialogBodyCharacters = 256;
inline constexpr int kDialogOptionCharacters = 64;
inline constexpr int kDialogBackLabelCharacters = 63;
inline constexpr const char kDialogMovieName[] = "Dialog.swf";
inline constexpr const char kDialogDefaultBackLabel[] = "$Panel_Dialogs_2";

using DialogCallback = void (*)(int returnCode);

class CGameDialogBoxOption {
public:
  CGameDialogBoxOption();
  void reset();   // no callback, unbound event, code 0, empty text, disabled

  DialogCallback callback;
  CEventCommand selectEvent;   // "void <actor>_onSelectEvent(int nSelection)", 4-byte frame
  int32_t returnCode;
  char text[kDialogOptionCharacters + 1];
  bool enabled;
};

class CGameDialogSystem;

class CGameDialogBox {
public:
  CGameDialogBox();
  void reset();   // the free state; clears the script dialog box when it is this one

  // A 65th option only writes a debug line. `scriptFunction` is a script
  // function value (0: none) bound to the option's select event.
  void addDialogOption(const char* text, DialogCallback callback, int returnCode, bool enabled,
                       int32_t scriptFunction = 0);
  void addBackButton(DialogCallback callback, const char* label);   // null label: "$Panel_Dialogs_2"
  void setTitle(const char* text);   // also marks the box in use
  void setBody(const char* text);
  void setPriority(EDialogPriority priority) { m_priority = priority; }
  void displayBackground(bool show);
  void kill();                       // removes this box
  void debugProcessKeys() {}
  // Puts the box into the movie once both the root clip and the button icons
  // are there; again each time it becomes current.
  void process();
  void vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount);

  bool m_bInUse;
  char m_szTitle[kDialogTitleCharacters + 1];
  char m_szBody[kDialogBodyCharacters + 1];
  char m_szBackLabel[kDialogBackLabelCharacters + 1];
  bool m_bShowBackground;
  EDialogPriority m_priority;
  int32_t m_nOptionCount;
  void* m_pRequester;                       // given to createDialogBox
  CGameDialogBoxOption* m_pChosenOption;    // the first option added, then the chosen one
  DialogCallback m_backCallback;
  CGameDialogBoxOption m_aOptions[kDialogMaxOptions];
  bool m_bHasBackButton;
  bool m_bBackChosen;
  int32_t m_nSelection;                     // index reported by the movie, -1 before
  bool m_bShown;                            // the content is in the movie, while current
};

class CGameDialogSystem {
public:
  CGameDialogSystem();
  ~CGameDialogSystem();

  void init() {}
  void cache() {}
  void kill();
  // Null when all 16 boxes are open. Texts are localised and cut to their fields.
  CGameDialogBox* createDialogBox(const char* title, const char* body, EDialogPriority priority, void* requester);
  void remove(CGameDialogBox* box);
  void resetAllDialogs();   // every box freed; the game loop is not resumed
  void process(float seconds);
  void debugProcessKeys();
  void debugRender();
  int openCount() const { return m_nOpenCount; }
  CGameDialogBox* currentBox() const { return m_pCurrent; }

  using InterfaceHandler = FlashExternalInterfaceHandler<CGameDialogBox>;

  int32_t m_nOpenCount;
  CGameDialogBox m_aPool[kDialogPoolSize];
  CGameDialogBox* m_pCurrent;
  bool m_bPausedByDialogs;
  float m_afViewport[4];
  GFxValue m_root;
  GFxValue m_buttonIcons;
  GFxMovieView* m_pMovieView;               // owned reference
  GFxMovieDef* m_pMovieDef;                 // owned reference
  InterfaceHandler* m_pInterfaceHandler;    // owned reference; its owner is the current box

private:
  void makeCurrent(CGameDialogBox* box, bool pauseGame);
  CGameDialogBox* highestOpenBox();
  void vLoadFlash();
  void vUpdateViewport();
  void releaseMovie();
};

extern CGameDialogSystem gDialogSystem;
extern CGameDialogSystem* gpDialogSystem;
extern CGameDialogBox* sCurrentVelmorDialogBox;   // the box a script created last

// The script functions createDialogBox and addDialogOption.
class CDialogGlobals {
public:
  static void initClass();
};
