// The screen framework: screens, the screen container and the movie dialog.
#include "ui/flash_screen.h"

#include <cstdio>
#include <cstring>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "ui/dialog_system.h"
#include "cast/game_state.h"
#include "platform/controls.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "platform/sound_engine.h"
#include "render/mini3d.h"
#include "render/tagged_text.h"
#include "ui/flash_utils.h"
#include "ui/menu_wrapper.h"

using VM = VelmorVirtualMachine;

// Indexed by help icon id. Each entry goes unchanged to the movie's vAddHelpText: most are "$"
// text tags, and the last two are text with button markup.
const char* const c_aszHelpIconTags[eHelpIcon_Count] = {
    "$ui_helptext_1",  "$ui_helptext_2",  "$ui_helptext_3",  "$ui_helptext_4",
    "$ui_helptext_5",  "$ui_helptext_6",  "$ui_helptext_7",  "$ui_helptext_8",
    "$ui_helptext_9",  "$ui_helptext_10", "$ui_helptext_11", "$ui_helptext_12",
    "$ui_helptext_13", "<MENU_SELECT> Edit", "<WII_Z> Toggle Menu Display"};

// Script function declarations, indexed by camera transition, that vMoveCamera starts as script
// threads.
const char* const c_aszCameraTransitionFunctions[eCamera_Count] = {
    "void CameraSwapStartToMain()",
    "void CameraSwapMainToSongSelection()",
    "void CameraSwapSongSelectionToMain()",
    "void CameraSwapSongSelectionToPerformanceGame()",
    "void CameraSwapPerformanceGameToSongSelection()",
    "void GoToDressingRoom()",
    "void GoToMain()"};

// The id of the dialog open in the movie, 0 when none. DialogOpen sets it, while DialogClosed and
// container deactivation clear it.
int32_t FlashDialog::m_eCurrentDialog = 0;

namespace {

struct SDependency {
  const char* movie;
  const char* object;
};
// The movie file and target object for each dependency, indexed by dependency id. The last entry
// has no movie and lies outside vLoadDependency's accepted range.
constexpr SDependency kDependencies[eDependency_Count] = {
    {"WiiButtonIconLibrary.swf", "ButtonIcons"},
    {"BackgroundDependency.swf", "Background"},
    {"InGameBackground.swf", "InGameBackground"},
    {nullptr, nullptr}};

// A missing or out-of-range argument reads as the static undefined value, so the returned
// reference stays valid.
const GFxValue& argument(const GFxValue* args, unsigned count, unsigned index) {
  static const GFxValue none;
  return args && index < count ? args[index] : none;
}

bool isClip(const GFxValue& value) { return value.IsDisplayObject() || value.IsObject(); }

void playLabel(GFxValue& clip, const char* label) {
  if (clip.IsDisplayObject()) clip.GotoAndPlay(label);
}

// A script function by declaration, when the loaded scripts export one.
bool isExportedFunction(const char* declaration) {
  // Only exports of kind 'C' count as callable functions here.
  if (!declaration || !VM::isInitialized()) return false;
  const VelmorExport* e = VM::findExport(declaration);
  return e && e->kind == 'C';
}

// Returns false when the function is not exported or thread creation returns a negative id; the
// error text is dropped.
bool startScriptThread(const char* declaration) {
  if (!isExportedFunction(declaration)) return false;
  String error;
  return VM::createThread(declaration, 0, nullptr, error) >= 0;
}

GFxMovieDef* loadMovie(const char* name) {
  char path[300];
  // The path is "<flash folder>\<name>". Errors are dropped, and failure gives null.
  std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, name);
  String error;
  CStrList warnings;
  return CScaleformGFx::load(path, kScaleformLoadMovie, error, warnings);
}

}  // namespace

// ---- FlashScreenBase ----------------------------------------------------------------------------

FlashScreenBase::FlashScreenBase(EScreenList id, const char* movieName, FlashScreenContainerBase* container)
    : m_pContainer(container ? container : gMenuController ? gMenuController->m_pContainer : nullptr) {
  // vResetValues clears the movie name, so the id and name are set after it.
  FlashScreenBase::vResetValues();
  m_eScreenId = id;
  std::snprintf(m_szMovieName, sizeof m_szMovieName, "%s", movieName ? movieName : "");
  // Registers the screen in its container's by-id table, replacing any earlier screen with the
  // same id.
  if (m_pContainer && id >= 0 && id < kScreenIdCount) m_pContainer->m_apScreensById[id] = this;
}

FlashScreenBase::~FlashScreenBase() {
  // The slot is cleared only if it still holds this screen, so a newer screen with the same id
  // keeps its place.
  if (m_pContainer && m_eScreenId >= 0 && m_eScreenId < kScreenIdCount &&
      m_pContainer->m_apScreensById[m_eScreenId] == this)
    m_pContainer->m_apScreensById[m_eScreenId] = nullptr;
  releaseClips();
}

void FlashScreenBase::releaseClips() {
  m_screenClip.SetUndefined();
  m_header.SetUndefined();
  m_headerLabel.SetUndefined();
  m_helpContainer.SetUndefined();
  m_helpText.SetUndefined();
}

void FlashScreenBase::clearHelpIcons() {
  // Both masks become zero together, so vHandleInput does not refresh the movie's help text for
  // the cleared set.
  for (int32_t& icon : m_aHelpIcons) icon = eHelpIcon_None;
  m_nHelpIconCount = 0;
  m_nHelpIconMask = 0;
  m_nShownMask = 0;
}

void FlashScreenBase::vResetValues() {
  m_eState = eState_NotLoaded;
  m_nSpare = 0;
  m_szMovieName[0] = 0;
  m_pParent = nullptr;
  m_pChild = nullptr;
  clearHelpIcons();
}

void FlashScreenBase::vLoad() {
  // The container pushes the screen and asks the movie for it. The movie answers with
  // "screen_loaded", which vFlashCallback accepts only in the not-loaded state.
  if (m_pContainer) m_pContainer->vPushScreen(this, m_szMovieName);
}

void FlashScreenBase::vUnLoad() {
  clearHelpIcons();
  releaseClips();
  if (m_pContainer) m_pContainer->vPopScreen();
}

void FlashScreenBase::vHandleInput(float) {
  // Rebuilds the movie's help text only when the icon set changed since it was last shown. Adding
  // icon 3 sets bit 8 of m_nHelpIconMask; the next call sees the masks differ, rebuilds, then
  // copies the mask.
  if (m_nHelpIconMask == m_nShownMask) return;
  vReInitHelpText();
  m_nShownMask = m_nHelpIconMask;
}

void FlashScreenBase::vHandleEvent(const FlashEvent& event) {
  // A back event with a child open unloads and deletes the child. This screen then returns to
  // not-loaded and pushes itself again, waiting for a new "screen_loaded".
  if (event.m_eType != eFlashEvent_ScreenBack || !m_pChild) return;
  FlashScreenBase* child = m_pChild;
  m_pChild = nullptr;
  child->vUnLoad();
  delete child;
  m_eState = eState_NotLoaded;
  vLoad();
}

void FlashScreenBase::vFlashCallback(GFxMovieView*, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  const GFxValue& first = argument(args, argCount, 0);
  if (std::strcmp(command, "help_text_added") == 0) {
    m_helpText = first;
  } else if (std::strcmp(command, "dialog_result") == 0 || std::strcmp(command, "dialog_closed") == 0) {
    FlashEvent event;
    // Both commands share the 7-character prefix "dialog_", so character 7 is 'r' for
    // "dialog_result" and 'c' for "dialog_closed".
    event.m_eType = command[7] == 'r' ? eFlashEvent_DialogResult : eFlashEvent_DialogClosed;
    if (m_pContainer) m_pContainer->vHandleEvent(event);
  } else if (std::strcmp(command, "screen_loaded") == 0) {
    // Repeated "screen_loaded" calls are ignored once loaded, so vInitialize and the intro run
    // once per load.
    if (m_eState != eState_NotLoaded) return;
    m_screenClip = first;
    m_eState = eState_Loaded;
    vInitialize();
    vPlayIntro();
  } else if (std::strcmp(command, "set_screen_state") == 0) {
    // Value 1 ends the intro and value 2 ends either outro; other values, or a state that doesn't
    // match, change nothing.
    const int next = int(first.GetNumber());
    if (next == 1 && m_eState == eState_Intro)
      m_eState = eState_Active;
    else if (next == 2 && (m_eState == eState_OutroForward || m_eState == eState_OutroBack))
      m_eState = eState_OutroFinished;
  }
}

void FlashScreenBase::vInitialize() {
  debounceAllControls();
  m_headerLabel.SetUndefined();
  // The label is header.headerLabel_Clip.headerLabel when that holder clip exists, otherwise
  // header.headerLabel. A found label is blanked and its auto-size is turned off.
  if (m_screenClip.GetMember("header", &m_header) && isClip(m_header)) {
    GFxValue holder;
    GFxValue label;
    if (m_header.GetMember("headerLabel_Clip", &holder) && isClip(holder))
      holder.GetMember("headerLabel", &label);
    else
      m_header.GetMember("headerLabel", &label);
    if (isClip(label)) {
      m_headerLabel = label;
      m_headerLabel.SetMember("autoSize", GFxValue("none"));
      m_headerLabel.SetMember("text", GFxValue(""));
    }
  }
  m_screenClip.GetMember("help_text_container", &m_helpContainer);
}

void FlashScreenBase::vClearAllHelpText() {
  while (m_nHelpIconCount > 0) vRemoveHelpText(m_aHelpIcons[0]);
}

void FlashScreenBase::vAddHelpText(int icon) {
  if (icon < 0 || icon >= eHelpIcon_Count) return;
  // Out-of-range icons, a full list and duplicates are ignored. One mask bit per icon keeps each
  // icon in the list at most once.
  if (m_nHelpIconCount >= kMaxHelpIcons || (m_nHelpIconMask & (1u << icon))) return;
  m_aHelpIcons[m_nHelpIconCount++] = icon;
  m_nHelpIconMask |= 1u << icon;
}

void FlashScreenBase::vRemoveHelpText(int icon) {
  if (icon < 0 || icon >= eHelpIcon_Count || !(m_nHelpIconMask & (1u << icon))) return;
  int at = 0;
  while (at < m_nHelpIconCount && m_aHelpIcons[at] != icon) ++at;
  // Later entries move down to keep their order. Removing 5 from [2, 5, 7] gives [2, 7] and a
  // cleared last slot.
  for (int i = at; i + 1 < m_nHelpIconCount; ++i) m_aHelpIcons[i] = m_aHelpIcons[i + 1];
  m_aHelpIcons[--m_nHelpIconCount] = eHelpIcon_None;
  m_nHelpIconMask &= ~(1u << icon);
}

void FlashScreenBase::vReInitHelpText() {
  // Without the movie's help-text clip nothing is sent; the movie's list is emptied, refilled in
  // list order, then laid out.
  if (!m_helpText.IsDisplayObject()) return;
  m_helpText.Invoke("vRemoveAllHelpText");
  for (int i = 0; i < m_nHelpIconCount; ++i) {
    const GFxValue tag(c_aszHelpIconTags[m_aHelpIcons[i]]);
    m_helpText.Invoke("vAddHelpText", nullptr, &tag, 1);
  }
  m_helpText.Invoke("validateNow");
}

void FlashScreenBase::vPlayIntro() {
  // Sets the intro state and plays "intro" on the screen, its header and its help container,
  // skipping any that are not display objects. The container then hears which screen started.
  m_eState = eState_Intro;
  playLabel(m_screenClip, "intro");
  playLabel(m_header, "intro");
  playLabel(m_helpContainer, "intro");
  FlashEvent event;
  event.m_eType = eFlashEvent_ScreenIntro;
  event.m_nParam1 = m_eScreenId;
  if (m_pContainer) m_pContainer->vHandleEvent(event);
}

void FlashScreenBase::vPlayOutro(int state) {
  m_eState = state;
  playLabel(m_screenClip, "outro");
  playLabel(m_header, "outro");
  playLabel(m_helpContainer, "outro");
  FlashEvent event;
  event.m_eType = eFlashEvent_ScreenOutro;
  event.m_nParam1 = m_eScreenId;
  // Flag 0 tells the container whether the outro goes forward, as opposed to back.
  event.m_abFlags[0] = state == eState_OutroForward;
  if (m_pContainer) m_pContainer->vHandleEvent(event);
}

void FlashScreenBase::vMoveCamera(int transition) {
  // An out-of-range transition does nothing, and so does a transition whose function is not
  // exported.
  if (transition < 0 || transition >= eCamera_Count) return;
  startScriptThread(c_aszCameraTransitionFunctions[transition]);
}

bool FlashScreenBase::bCallVelmor(const char* declaration) { return startScriptThread(declaration); }

void FlashScreenBase::vCallVelmor(const char* declaration, const char* text) {
  if (!isExportedFunction(declaration)) return;
  CEventCommand command(declaration, 4);
  command.setData(declaration);
  String error;
  if (!command.setup(error)) return;
  // The script's argument is a string: a handle held for the call.
  const uint32_t handle = VM::acquireString(text ? text : "");
  uint8_t frame[4];
  std::memcpy(frame, &handle, 4);
  command.call(frame, 4, nullptr);
  VM::releaseString(handle);
}

// ---- FlashDialog ------------------------------------------------------------------------------------

void FlashDialog::vHandleEvent(const FlashEvent& event, GFxMovieView* view) {
  switch (event.m_eType) {
    // Records the dialog id and clears queued input on controllers 0 to 7 before the movie is
    // asked to open the dialog.
    case eFlashEvent_DialogOpen: {
      m_eCurrentDialog = event.m_nParam1;
      if (gScaleform)
        for (int controller = 0; controller < 8; ++controller) gScaleform->clearControllerInput(controller);
      if (!view) break;
      GFxValue args[6];
      // The movie's vOpenDialog takes six arguments: the five strings in m_apData[0] to [4], then
      // m_nParam2 as a number.
      for (int i = 0; i < 5; ++i) args[i] = GFxValue(static_cast<const char*>(event.m_apData[i]));
      args[5] = GFxValue(int(event.m_nParam2));
      view->Invoke("_root.vOpenDialog", nullptr, args, 6);
      break;
    }
    // A result only asks the movie to close its dialog; the dialog id is cleared when the matching
    // "dialog_closed" returns.
    case eFlashEvent_DialogResult:
      if (view) view->Invoke("_root.vCloseDialog");
      break;
    case eFlashEvent_DialogClosed: m_eCurrentDialog = 0; break;
    default: break;
  }
}

// ---- FlashScreenContainerBase -------------------------------------------------------------------

FlashScreenContainerBase::FlashScreenContainerBase()
    : m_pDialogBox(nullptr), m_pDialogRequester(nullptr), m_pMovieView(nullptr), m_eSkipToSubscreen(kScreenNone),
      m_pMovieDef(nullptr), m_pInterfaceHandler(nullptr), m_pBackgroundDef(nullptr) {
  // The names are cleared here, since vResetValues leaves both names untouched.
  m_szBackgroundMovieName[0] = 0;
  m_szContainerMovieName[0] = 0;
  FlashScreenContainerBase::vResetValues();
  m_eRequestedScreen = kScreenNone;
  // -1 means no selection yet.
  m_nSelectionValue = -1;
}

FlashScreenContainerBase::~FlashScreenContainerBase() {
  destroyAllScreens();
  releaseMovie();
  if (m_pBackgroundDef) m_pBackgroundDef->Release();
  m_pBackgroundDef = nullptr;
}

void FlashScreenContainerBase::releaseMovie() {
  releaseContainerMovie(m_pInterfaceHandler, m_pMovieView, m_pMovieDef);
}

// The stack only holds pointers and is cleared without deleting anything. Each screen is deleted
// through the by-id table after its slot is nulled, so the screen's destructor finds its slot
// already empty.
void FlashScreenContainerBase::destroyAllScreens() {
  for (FlashScreenBase*& entry : m_apStack) entry = nullptr;
  m_nStackTop = -1;
  for (int id = 0; id < kScreenIdCount; ++id)
    if (FlashScreenBase* screen = m_apScreensById[id]) {
      m_apScreensById[id] = nullptr;
      delete screen;
    }
  m_pDialogRequester = nullptr;
}

// A screen counts as live while it is registered by id or on the stack. Dialog callbacks use this
// to drop a requester that no longer exists.
bool FlashScreenContainerBase::isLiveScreen(const FlashScreenBase* screen) const {
  if (!screen) return false;
  for (const FlashScreenBase* entry : m_apScreensById)
    if (entry == screen) return true;
  for (int i = 0; i <= m_nStackTop; ++i)
    if (m_apStack[i] == screen) return true;
  return false;
}

void FlashScreenContainerBase::cache(bool frontEnd) {
  // The HOME-button icon is cached by the game's start-up with the platform's
  // HOME-button assets.
  if (frontEnd) {
    CMini3D::cache2DTextures();
    CTaggedTextParser::cache();
    if (gGameState) gGameState->cacheFonts();
    vCacheFrontEndAssets();
  } else {
    CTaggedTextParser::cache();
  }
}

void FlashScreenContainerBase::vActivate() {
  // Needs a requested screen and does nothing while active. The movie's dependencies, and then the
  // first screen, load during later updates.
  if (m_eRequestedScreen == kScreenNone || m_bActive) return;
  vLoad();
  vUpdateViewport();
  m_bActive = true;
}

void FlashScreenContainerBase::vDeactivate() {
  // Order matters: input is taken from the movie before vRelease destroys the screens and drops
  // the movie; afterwards sound is paused and the menu control mode and dialog id are reset.
  if (!m_bActive) return;
  debounceAllControls();
  if (sysAlloc && gScaleform && m_pMovieView) {
    gScaleform->removeFromInput(m_pMovieView);
    gScaleform->removeWiiPointer(m_pMovieView);
    gController[0].setPointerOn(false);
  }
  vEnableInput(false);
  vRelease();
  if (gSoundBase) gSoundBase->pause(true, true);
  setMenuControlMode(0);
  FlashDialog::m_eCurrentDialog = 0;
  m_bActive = false;
}

void FlashScreenContainerBase::vShutdown() {
  vDeactivate();
  // The background movie survives deactivation and is released only here or in the destructor.
  if (m_pBackgroundDef) m_pBackgroundDef->Release();
  m_pBackgroundDef = nullptr;
}

void FlashScreenContainerBase::vEnableInput(bool on) {
  // Nothing changes when input is already in the asked state or there is no view, so
  // m_bInputEnabled follows only applied changes.
  if (on == m_bInputEnabled || !sysAlloc || !gScaleform || !m_pMovieView) return;
  if (on) {
    setMenuControlMode(1);
    takeMenuInput(m_pMovieView);
  } else {
    gScaleform->removeFromInput(m_pMovieView);
  }
  m_bInputEnabled = on;
}

void FlashScreenContainerBase::vPushScreen(FlashScreenBase* screen, const char* movieName) {
  // Screens swap within the kit's fixed heap.
  if (GMemoryHeap* heap = GMemory::GetGlobalHeap()) heap->ReleaseCachedMem();
  if (m_pMovieView) m_pMovieView->ForceCollectGarbage();
  // The stack starts empty at -1; with the stack full the screen is not pushed and the movie is
  // not asked.
  if (m_nStackTop + 1 >= kScreenStackSize) return;
  m_apStack[++m_nStackTop] = screen;
  if (m_pMovieView) {
    const GFxValue name(movieName ? movieName : "");
    m_pMovieView->Invoke("_root.vPushScreen", nullptr, &name, 1);
  }
}

void FlashScreenContainerBase::vPopScreen() {
  // Popping an empty stack does nothing; otherwise the movie pops its top screen and the stack's
  // top slot is cleared.
  if (m_nStackTop < 0) return;
  if (m_pMovieView) m_pMovieView->Invoke("_root.vPopScreen");
  m_apStack[m_nStackTop--] = nullptr;
}

bool FlashScreenContainerBase::bIsLoaded() {
  FlashScreenBase* top = topScreen();
  if (!top) return false;
  // While the top screen is not the requested one, the container reports loaded at once; only the
  // requested screen's own state is awaited.
  if (top->eGetScreenType() != m_eRequestedScreen) return true;
  return top->bIsLoaded();
}

// The container handles dialog, restart and dialog-box events first, then passes every event to
// the top screen.
void FlashScreenContainerBase::vHandleEvent(const FlashEvent& event) {
  switch (event.m_eType) {
    case eFlashEvent_DialogOpen:
    case eFlashEvent_DialogResult:
    case eFlashEvent_DialogClosed: FlashDialog::vHandleEvent(event, m_pMovieView); break;
    case eFlashEvent_ScreenRestart:
      m_eRequestedScreen = event.m_nParam1;
      vRestart();
      break;
    case eFlashEvent_DialogBoxOpen: {
      // m_apData[9] names the requesting screen, and m_apData[0] and [1] go to createDialogBox.
      // Options 1 to 6 take their texts from m_apData[2] to [7], their codes from
      // m_anReturnCode[0] to [5] and their flags from m_abFlags[3] to [8]; empty texts are
      // skipped. m_abFlags[0] adds a back button labelled by m_apData[8].
      m_pDialogRequester = static_cast<FlashScreenBase*>(event.m_apData[9]);
      CGameDialogBox* box = gDialogSystem.createDialogBox(static_cast<const char*>(event.m_apData[0]),
                                                          static_cast<const char*>(event.m_apData[1]),
                                                          event.m_nParam1, this);
      m_pDialogBox = box;
      if (!box) break;
      box->displayBackground(event.m_abFlags[1] != 0);
      for (int option = 1; option <= 6; ++option) {
        const char* text = static_cast<const char*>(event.m_apData[1 + option]);
        if (text && text[0])
          box->addDialogOption(text, vDialogCallBack, event.m_anReturnCode[option - 1],
                               event.m_abFlags[2 + option] != 0);
      }
      if (event.m_abFlags[0]) box->addBackButton(vDialogCallBack, static_cast<const char*>(event.m_apData[8]));
      break;
    }
    default: break;
  }
  if (FlashScreenBase* top = topScreen()) top->vHandleEvent(event);
}

// The result, with the box in m_apData[9], goes to the requesting screen if it is still live,
// otherwise through the container's own event routing.
void FlashScreenContainerBase::vHandleDialogCallback(int returnCode) {
  FlashEvent event;
  event.m_eType = eFlashEvent_DialogBoxResult;
  event.m_nParam1 = returnCode;
  event.m_apData[9] = m_pDialogBox;
  // A screen destroyed while its question was up hears nothing.
  FlashScreenBase* requester = isLiveScreen(m_pDialogRequester) ? m_pDialogRequester : nullptr;
  m_pDialogBox = nullptr;   // the box closes itself after its callbacks
  m_pDialogRequester = nullptr;
  if (requester)
    requester->vHandleEvent(event);
  else
    vHandleEvent(event);
}

void vDialogCallBack(int returnCode) {
  // The result reaches the container only through the global menu controller; without it the
  // result is dropped.
  if (gMenuController && gMenuController->m_pContainer) gMenuController->m_pContainer->vHandleDialogCallback(returnCode);
}

void FlashScreenContainerBase::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                              unsigned argCount) {
  if (!command) return;
  // The movie answers with the index it was given and the loaded object. For the button icons only
  // the icon array member is kept, and the dependency-loaded event carries a pointer to the stored
  // value.
  if (std::strcmp(command, "dependency_loaded") == 0) {
    const GFxValue& index = argument(args, argCount, 0);
    if (!index.IsNumber()) return;
    const double number = index.GetNumber();
    // The movie echoes the indices it was given; any other is not ours.
    if (!(number >= 0.0 && number < double(eDependency_Count))) return;
    const int which = int(number);
    GFxValue& stored = m_aDependencies[which];
    stored = argument(args, argCount, 1);
    if (which == eDependency_ButtonIcons) {
      GFxValue icons;
      stored.GetMember("m_abmpButtonIcons", &icons);
      stored = icons;
    }
    ++m_nDependenciesLoaded;
    FlashEvent event;
    event.m_eType = eFlashEvent_DependencyLoaded;
    event.m_apData[9] = &stored;
    vHandleEvent(event);
    return;
  }
  // All other commands need a top screen.
  FlashScreenBase* top = topScreen();
  if (!top) return;
  if (std::strcmp(command, "help_text_entry_added") == 0) {
    GFxValue entry = argument(args, argCount, 0);
    // Each new help-text entry gets the button-icon array, so icon markup in its text can be
    // drawn.
    if (isClip(entry)) entry.Invoke("setImageSubstitutions", nullptr, &m_aDependencies[eDependency_ButtonIcons], 1);
  }
  top->vFlashCallback(view, command, args, argCount);
}

int FlashScreenContainerBase::eUpdate(float seconds) {
  // Input stays off while any dialog box is open and returns when the last box closes.
  const bool boxShown = gDialogSystem.openCount() > 0;
  if (m_bInputEnabled && boxShown)
    vEnableInput(false);
  else if (!m_bInputEnabled && !boxShown)
    vEnableInput(true);
  if (m_pMovieView) m_pMovieView->Advance(seconds, 2);
  if (FlashScreenBase* top = topScreen())
    if (m_bInputEnabled) top->vHandleInput(seconds);
  vCheckDependenciesReady();
  if (gGameState) gGameState->processScreenFade();
  // Always returns 0.
  return 0;
}

void FlashScreenContainerBase::vCheckDependenciesReady() {
  // Runs once per load, when every requested dependency has answered. With none requested, the
  // first update loads the screen.
  if (m_bFirstScreenRequested || !m_pMovieView || m_nDependenciesLoaded < m_nDependenciesRequested) return;
  m_bFirstScreenRequested = true;
  vLoadScreen(m_eRequestedScreen);
}

void FlashScreenContainerBase::vDraw() {
  // The movie is drawn first, then the top screen on top of it. The HOME-button menu is handled at
  // most once until its flag is cleared.
  if (gWiiDVDRetry || !sysAlloc || !m_pMovieView) return;
  CScaleformGFx::beginRendering();
  m_pMovieView->Display();
  CScaleformGFx::endRendering();
  if (FlashScreenBase* top = topScreen()) top->vDraw();
  if (!bHandledHomeButtonMenu) {
    bHandledHomeButtonMenu = 1;
    wiiHandleHomeButton(false, nullptr, nullptr);
  }
}

void FlashScreenContainerBase::vDrawExclusive() {
  if (gWiiDVDRetry || !m_bActive) return;
  // Clears the window to colour 0, resets the draw colour and covers the full screen before
  // drawing. While a dialog box is current, the scene is left open and the buffers are not
  // toggled.
  CMini3D::setARGB(0);
  CMini3D::clear(19);
  CMini3D::setARGB(0xFFFFFFFFu);
  CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
  CMini3D::beginScene();
  vDraw();
  if (gGameBase) {
    gGameBase->renderScreenSaver();
    gGameBase->renderScreenFade();
  }
  gDialogSystem.debugRender();
  if (!gDialogSystem.currentBox()) {
    CMini3D::endScene();
    CMini3D::toggle();
  }
}

void FlashScreenContainerBase::vRestart() {
  // A failed fade call is only reported. The restart goes on: unload the top screen, destroy all
  // screens and load the requested one.
  if (!startScriptThread("void FadeForReStart()"))
    REDTEXT("GENERAL", "FlashScreenContainerBase::vRestart(): unable to call bCallVelmor FadeForStart");
  if (FlashScreenBase* top = topScreen()) top->vUnLoad();
  destroyAllScreens();
  vLoadScreen(m_eRequestedScreen);
}

void FlashScreenContainerBase::vLoadDependency(int dependency) {
  // Only dependencies up to the in-game background are loaded. The index goes third so the movie
  // can echo it in "dependency_loaded".
  if (dependency < 0 || dependency > eDependency_InGameBackground || !m_pMovieView) return;
  const GFxValue args[3] = {GFxValue(kDependencies[dependency].movie), GFxValue(kDependencies[dependency].object),
                            GFxValue(dependency)};
  m_pMovieView->Invoke("_root.vLoadDependencyIntoObject", nullptr, args, 3);
}

void FlashScreenContainerBase::vLoad() {
  if (!sysAlloc || m_pMovieDef || m_pMovieView) return;
  CMini3D::lockMutex();
  const bool levelLoaded = gGameBase && gGameBase->levelName[0];
  // The background movie loads only when no level is loaded, none is loaded yet and it has a name;
  // it stays loaded across reloads of the container.
  if (!levelLoaded && !m_pBackgroundDef && m_szBackgroundMovieName[0])
    m_pBackgroundDef = loadMovie(m_szBackgroundMovieName);
  m_pMovieDef = loadMovie(m_szContainerMovieName);
  if (m_pMovieDef) {
    m_pMovieDef->GetFontCacheManager()->EnableDynamicCache(false);
    m_pMovieView = m_pMovieDef->CreateInstance(CScaleformGFx::movieMemoryParams(), true);
  }
  CMini3D::unlockMutex();
  if (!m_pMovieView) {
    releaseMovie();
    return;
  }
  setUpContainerView(m_pMovieView);
  m_pInterfaceHandler = new InterfaceHandler(this);
  m_pMovieView->SetExternalInterface(m_pInterfaceHandler);
  m_nDependenciesRequested = m_nDependenciesLoaded = 0;
  // Each bit set in m_nDependencyMask asks for one dependency and counts it, so
  // vCheckDependenciesReady waits for that many answers.
  for (int dependency = 0; dependency < eDependency_Count; ++dependency)
    if (m_nDependencyMask & (1u << dependency)) {
      vLoadDependency(dependency);
      ++m_nDependenciesRequested;
    }
}

void FlashScreenContainerBase::vUpdateViewport() {
  fitContainerViewport(m_afViewport, m_pMovieView);
}

void FlashScreenContainerBase::vRelease() {
  // The movie drops its dependencies before the stored copies are cleared and the screens are
  // destroyed.
  if (m_pMovieView) m_pMovieView->Invoke("_root.vUnloadDependencies");
  for (GFxValue& dependency : m_aDependencies) dependency.SetUndefined();
  destroyAllScreens();
  if (gScaleform && m_pMovieView) gScaleform->removeFromInput(m_pMovieView);
  releaseMovie();
  vResetValues();
}

void FlashScreenContainerBase::vResetValues() {
  m_nStackTop = -1;
  m_eRequestedScreen = kScreenNone;
  m_bActive = false;
  m_nDependencyMask = 0;
  m_nDependenciesRequested = m_nDependenciesLoaded = 0;
  m_bFirstScreenRequested = false;
  m_bInputEnabled = false;
  // Screens are only unlinked here, not deleted; destroyAllScreens deletes them.
  for (FlashScreenBase*& entry : m_apScreensById) entry = nullptr;
  for (FlashScreenBase*& entry : m_apStack) entry = nullptr;
  for (float& v : m_afViewport) v = 0.0f;
}
