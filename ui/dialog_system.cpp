// The modal dialog boxes, their movie and the two script functions.
#include "ui/dialog_system.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "platform/sound_engine.h"
#include "framework/sound_script.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "ui/flash_utils.h"
#include "ui/menu_wrapper.h"
#include "cast/ui_localization.h"

// The single system; gpDialogSystem points at it.
CGameDialogSystem gDialogSystem;
CGameDialogSystem* gpDialogSystem = &gDialogSystem;
// Set by createDialogBox_proxy and cleared by reset when that box is freed, so
// addDialogOption_proxy finds null rather than a freed slot.
CGameDialogBox* sCurrentVelmorDialogBox = nullptr;

namespace {

// The localised text of `tag`, cut to `characters`.
template <size_t N>
void localise(char (&out)[N], const char* tag) {
  // snprintf writes at most N-1 characters and always ends the text, so m_szTitle's 65 bytes hold
  // at most 64 characters.
  const String text = UILocalization::getInstance()->szGetLocalizedString(tag);
  std::snprintf(out, N, "%s", static_cast<const char*>(text));
}

const GFxValue& argument(const GFxValue* args, unsigned count, unsigned index) {
  static const GFxValue none;
  // Null args or an index past the count yield one shared undefined value, so callers read
  // arguments without checking the count.
  return args && index < count ? args[index] : none;
}

}  // namespace

// ---- CGameDialogBoxOption ----------------------------------------------------------------------

CGameDialogBoxOption::CGameDialogBoxOption() : selectEvent("void <actor>_onSelectEvent(int nSelection)", 4) {
  // The event's frame is 4 bytes, holding the one int argument that vFlashCallback fills with the
  // return code.
  reset();
}

void CGameDialogBoxOption::reset() {
  callback = nullptr;
  selectEvent.setData("");
  returnCode = 0;
  text[0] = 0;
  enabled = false;
}

// ---- CGameDialogBox ------------------------------------------------------------------------------

CGameDialogBox::CGameDialogBox() { reset(); }

void CGameDialogBox::reset() {
  m_bInUse = false;
  m_szTitle[0] = 0;
  m_szBody[0] = 0;
  m_szBackLabel[0] = 0;
  m_bShowBackground = true;
  m_priority = 0;
  m_nOptionCount = 0;
  m_pRequester = nullptr;
  m_pChosenOption = nullptr;
  m_backCallback = nullptr;
  for (CGameDialogBoxOption& option : m_aOptions) option.reset();
  m_bHasBackButton = false;
  m_bBackChosen = false;
  m_nSelection = -1;
  m_bShown = false;
  // Clearing the script pointer here keeps a later script addDialogOption from adding to a box
  // that was freed or handed out again.
  if (sCurrentVelmorDialogBox == this) sCurrentVelmorDialogBox = nullptr;
}

void CGameDialogBox::addDialogOption(const char* text, DialogCallback callback, int returnCode, bool enabled,
                                     int32_t scriptFunction) {
  // Once 64 options exist, further adds only write the debug line and are dropped.
  if (m_nOptionCount >= kDialogMaxOptions) {
    REDTEXT("GENERAL", "addDialogOption Failed. No Free Options Max %d", kDialogMaxOptions);
    return;
  }
  CGameDialogBoxOption& option = m_aOptions[m_nOptionCount++];
  localise(option.text, text);
  option.callback = callback;
  option.returnCode = returnCode;
  option.enabled = enabled;
  // A value of 0 leaves the select event unbound.
  if (scriptFunction) option.selectEvent.setFunctionAddress(scriptFunction);
  // The first option added is the chosen one until the movie reports a selection.
  if (!m_pChosenOption) m_pChosenOption = &option;
}

void CGameDialogBox::addBackButton(DialogCallback callback, const char* label) {
  m_bHasBackButton = true;
  m_backCallback = callback;
  // A given label is localised; the default tag is copied as it stands.
  if (label)
    localise(m_szBackLabel, label);
  else
    std::snprintf(m_szBackLabel, sizeof m_szBackLabel, "%s", kDialogDefaultBackLabel);
}

void CGameDialogBox::setTitle(const char* text) {
  // Marks the box in use without counting it as open; only createDialogBox raises m_nOpenCount.
  m_bInUse = true;
  localise(m_szTitle, text);
}

void CGameDialogBox::setBody(const char* text) { localise(m_szBody, text); }

void CGameDialogBox::displayBackground(bool show) {
  if (show == m_bShowBackground) return;
  m_bShowBackground = show;
  // When the content is not yet in the movie, nothing is sent now; process sends the flag with the
  // rest of the box.
  if (m_bShown) bInvokeMethod(gDialogSystem.m_root, "vShowBackground", nullptr, "%b", int(show));
}

void CGameDialogBox::kill() { gDialogSystem.remove(this); }

void CGameDialogBox::process() {
  CGameDialogSystem& system = gDialogSystem;
  // Waits for both the root clip (dialog_loaded) and the button icons (dependency_loaded);
  // m_bShown makes the content go in once per time the box becomes current.
  if (m_bShown || !system.m_root.IsDisplayObject() || !system.m_buttonIcons.IsDisplayObject()) return;
  GFxValue list;
  system.m_root.GetMember("list", &list);
  bInvokeMethod(system.m_root, "vReset", nullptr, "");
  bInvokeMethod(system.m_root, "vShowBackground", nullptr, "%b", int(m_bShowBackground));
  bInvokeMethod(system.m_root, "vSetText", nullptr, "%s%s", m_szTitle, m_szBody);
  for (int i = 0; i < m_nOptionCount; ++i)
    bInvokeMethod(list, "vAdd", nullptr, "%s%b", m_aOptions[i].text, int(m_aOptions[i].enabled));
  // The movie always starts on the first option.
  system.m_root.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(system.m_root, "vInitialize", nullptr, "");
  m_bShown = true;
}

void CGameDialogBox::vFlashCallback(GFxMovieView*, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  CGameDialogSystem& system = gDialogSystem;
  const GFxValue& first = argument(args, argCount, 0);
  if (std::strcmp(command, "dialog_loaded") == 0) {
    // The root clip arrives as the first argument, and loading the icon library from it later
    // brings dependency_loaded.
    system.m_root = first;
    bInvokeMethod(system.m_root, "vLoadDependencyIntoObject", nullptr, "%s%s%i", "WiiButtonIconLibrary.swf",
                  "ButtonIcons", 0);
  } else if (std::strcmp(command, "dependency_loaded") == 0) {
    first.GetMember("m_abmpButtonIcons", &system.m_buttonIcons);
  } else if (std::strcmp(command, "help_text_entry_added") == 0) {
    GFxValue entry = first;
    // The icons are substituted only when both the entry and the icon value are usable objects;
    // otherwise the entry keeps its own images.
    if ((entry.IsObject() || entry.IsDisplayObject()) &&
        (system.m_buttonIcons.IsObject() || system.m_buttonIcons.IsDisplayObject() || system.m_buttonIcons.IsArray()))
      entry.Invoke("setImageSubstitutions", nullptr, &system.m_buttonIcons, 1);
  } else if (std::strcmp(command, "list_focus_gained") == 0) {
    soundEventGlobal("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    // The selection index is the second argument; the box then plays its outro, and the choice is
    // acted on at outro_finished.
    m_nSelection = int(argument(args, argCount, 1).GetNumber());
    bInvokeMethod(system.m_root, "vOutroStart", nullptr, "");
    soundEventGlobal("Play_Select");
  } else if (std::strcmp(command, "outro_finished") == 0) {
    if (m_bBackChosen) {
      if (m_backCallback) m_backCallback(-1);
    } else if (m_nSelection >= 0 && m_nSelection < m_nOptionCount) {
      // An index the box never offered (or a box without options) runs
      // nothing: the box just closes.
      CGameDialogBoxOption& option = m_aOptions[m_nSelection];
      m_pChosenOption = &option;
      const int code = option.returnCode;
      // The script event runs only if it is resolved or has a name; its frame carries the option's
      // return code at offset 0.
      if (option.selectEvent.kind() != eEventKind_Unresolved || option.selectEvent.functionName()[0]) {
        uint8_t frame[4];
        setFrameInt(frame, 0, code);
        option.selectEvent.call(frame, 4, nullptr);
      }
      if (option.callback) option.callback(code);
    }
    // A callback that already removed the box (kill resets it, clearing m_bInUse) is not removed a
    // second time, so m_nOpenCount is lowered once.
    if (m_bInUse) system.remove(this);
  }
}

// ---- CGameDialogSystem ---------------------------------------------------------------------------

CGameDialogSystem::CGameDialogSystem()
    : m_nOpenCount(0), m_pCurrent(nullptr), m_bPausedByDialogs(false), m_afViewport{}, m_pMovieView(nullptr),
      m_pMovieDef(nullptr), m_pInterfaceHandler(nullptr) {}

CGameDialogSystem::~CGameDialogSystem() {
  // The kit may be gone by now (static destruction): let go without calls.
  m_pInterfaceHandler = nullptr;
  m_pMovieView = nullptr;
  m_pMovieDef = nullptr;
}

void CGameDialogSystem::releaseMovie() {
  // The movie is taken off input and pointer handling before it is released.
  if (gScaleform && m_pMovieView) {
    gScaleform->removeFromInput(m_pMovieView);
    gScaleform->removeWiiPointer(m_pMovieView);
  }
  for (float& v : m_afViewport) v = 0.0f;
  m_root.SetUndefined();
  m_buttonIcons.SetUndefined();
  releaseContainerMovie(m_pInterfaceHandler, m_pMovieView, m_pMovieDef);
}

void CGameDialogSystem::kill() {
  if (gGameState) gGameState->vStopVideo();
  if (m_pCurrent) remove(m_pCurrent);
}

void CGameDialogSystem::makeCurrent(CGameDialogBox* box, bool pauseGame) {
  // The movie holds one box, and hides it at its outro: a box that comes
  // back after another was shown over it is sent again.
  if (box && box != m_pCurrent) box->m_bShown = false;
  m_pCurrent = box;
  if (pauseGame) {
    // Pauses only a running in-game loop; m_bPausedByDialogs records that this system paused it,
    // so remove resumes only then.
    if (gGameState && !gGameState->m_bFrontEndLevel && !gGameState->bGamePaused()) {
      gGameState->gameLoopPause(false, true);
      m_bPausedByDialogs = true;
    }
    clearInput();
  }
  // Keeps the movie's callbacks going to the current box.
  if (m_pInterfaceHandler) m_pInterfaceHandler->m_pOwner = m_pCurrent;
}

CGameDialogBox* CGameDialogSystem::createDialogBox(const char* title, const char* body, EDialogPriority priority,
                                                   void* requester) {
  // With all 16 slots open the call fails with null.
  if (m_nOpenCount >= kDialogPoolSize) return nullptr;
  CGameDialogBox* box = nullptr;
  // Takes the first free slot in pool order.
  for (CGameDialogBox& candidate : m_aPool)
    if (!candidate.m_bInUse) {
      box = &candidate;
      break;
    }
  if (!box) return nullptr;
  ++m_nOpenCount;
  box->m_bInUse = true;
  localise(box->m_szTitle, title);
  localise(box->m_szBody, body);
  box->m_priority = priority;
  box->m_pRequester = requester;
  // A new box takes over only with a strictly higher priority: with current priority 2, a new 2
  // waits and a new 3 becomes current and pauses the game.
  if (!m_pCurrent || m_pCurrent->m_priority < priority) makeCurrent(box, true);
  if (m_pInterfaceHandler) m_pInterfaceHandler->m_pOwner = m_pCurrent;
  return box;
}

void CGameDialogSystem::remove(CGameDialogBox* box) {
  // A pointer outside the pool or a box already freed changes no count, but the resume check below
  // still runs.
  const bool inPool = box >= m_aPool && box < m_aPool + kDialogPoolSize;
  if (inPool && box->m_bInUse) {
    box->reset();
    --m_nOpenCount;
    if (box == m_pCurrent) {
      m_pCurrent = nullptr;
      if (m_pInterfaceHandler) m_pInterfaceHandler->m_pOwner = nullptr;
    }
  }
  // The game resumes only when the last open box is gone and this system had paused it.
  if (m_nOpenCount == 0 && m_bPausedByDialogs) {
    m_bPausedByDialogs = false;
    if (gGameState) gGameState->gameLoopGo(false, false);
  }
}

void CGameDialogSystem::resetAllDialogs() {
  for (CGameDialogBox& box : m_aPool) box.reset();
  m_pCurrent = nullptr;
  m_nOpenCount = 0;
  m_bPausedByDialogs = false;
  releaseMovie();
}

CGameDialogBox* CGameDialogSystem::highestOpenBox() {
  // From a best of 0, each box at least as high in pool order: on a tie the
  // later slot wins, and a negative priority never does.
  CGameDialogBox* best = nullptr;
  EDialogPriority bestPriority = 0;
  for (CGameDialogBox& box : m_aPool)
    if (box.m_bInUse && box.m_priority >= bestPriority) {
      best = &box;
      bestPriority = box.m_priority;
    }
  return best;
}

void CGameDialogSystem::process(float seconds) {
  if (m_pCurrent) {
    // Loads the movie if it is not there yet; a failed load leaves the view null and is tried
    // again next frame.
    vLoadFlash();
    // Advancing the movie runs its callbacks, which can close the current box.
    if (m_pMovieView) m_pMovieView->Advance(seconds, 2);
  } else if (m_nOpenCount > 0) {
    // When every open box has a negative priority, highestOpenBox returns null and no box becomes
    // current.
    if (CGameDialogBox* box = highestOpenBox()) makeCurrent(box, true);
  }
  // The movie's callbacks above may have closed the current box.
  if (m_pCurrent) {
    m_pCurrent->process();
    if (gSoundBase) gSoundBase->process(seconds);
  }
  // The movie is released in the same frame the last box goes.
  if (m_nOpenCount == 0) releaseMovie();
}

void CGameDialogSystem::debugProcessKeys() {
  if (m_pCurrent)
    m_pCurrent->debugProcessKeys();
  else if (m_nOpenCount > 0)
    if (CGameDialogBox* box = highestOpenBox()) makeCurrent(box, false);
}

void CGameDialogSystem::debugRender() {
  if (!m_pCurrent) return;
  if (!gMenuController->isMenuActive()) {
    // Nothing to draw until the front end has loaded the background's texture.
    if (gGameState && gGameState->m_oMenuBackgroundScreen.texture) gGameState->m_oMenuBackgroundScreen.draw(ePolyBlend_Opaque, 3);
    if (gEd) gEd->clearQueuedRenderCalls();
  }
  if (sysAlloc && m_pMovieView) {
    CScaleformGFx::beginRendering();
    m_pMovieView->Display();
    CScaleformGFx::endRendering();
  }
}

void CGameDialogSystem::vLoadFlash() {
  // Returns when a movie or view already exists, or when there is no allocator.
  if (m_pMovieDef || m_pMovieView || !sysAlloc) return;
  // The mutex is held across the load and instance creation and released on every path out.
  CMini3D::lockMutex();
  char path[300];
  std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, kDialogMovieName);
  String error;
  CStrList warnings;
  m_pMovieDef = CScaleformGFx::load(path, kScaleformLoadMovie, error, warnings);
  if (!m_pMovieDef) {
    CMini3D::unlockMutex();
    return;
  }
  m_pMovieView = m_pMovieDef->CreateInstance(CScaleformGFx::movieMemoryParams(), true);
  CMini3D::unlockMutex();
  if (!m_pMovieView) {
    // releaseMovie also releases the loaded definition, so the next frame loads again from
    // scratch.
    releaseMovie();
    return;
  }
  m_pMovieView->SetBackgroundAlpha(0.0f);
  m_pMovieView->SetViewScaleMode(GFxMovieView::SM_ExactFit);
  m_pMovieView->SetViewAlignment(GFxMovieView::Align_Center);
  // The handler starts with the current box as owner and is set again below after menu input is
  // taken.
  m_pInterfaceHandler = new InterfaceHandler(m_pCurrent);
  m_pMovieView->SetExternalInterface(m_pInterfaceHandler);
  m_pMovieView->GetVariable(&m_root, "_root");
  setMenuControlMode(1);
  takeMenuInput(m_pMovieView);
  m_pInterfaceHandler->m_pOwner = m_pCurrent;
  soundEventGlobal("Play_UIFocus");
  vUpdateViewport();
}

void CGameDialogSystem::vUpdateViewport() {
  fitContainerViewport(m_afViewport, m_pMovieView);
}

// ---- script functions -----------------------------------------------------------------------------

namespace {

using VM = VelmorVirtualMachine;

void createDialogBox_proxy(uint8_t* f) {
  // The frame holds the title at offset 0, body at 4 and priority at 8; a null result (full pool)
  // makes later addDialogOption calls do nothing.
  sCurrentVelmorDialogBox = gDialogSystem.createDialogBox(frameString(f, 0), frameString(f, 4), frameInt(f, 8), nullptr);
}

void addDialogOption_proxy(uint8_t* f) {
  if (!sCurrentVelmorDialogBox) return;
  // The frame holds text at 0, return code at 4, enabled at 8 and the script function at 12; no
  // native callback is given.
  sCurrentVelmorDialogBox->addDialogOption(frameString(f, 0), nullptr, frameInt(f, 4), frameBool(f, 8),
                                           frameInt(f, 12));
}

}  // namespace

void CDialogGlobals::initClass() {
  VM::exportNativeFunction(nullptr, "void createDialogBox(string szTitle, string szBody, int nPriority)",
                           createDialogBox_proxy);
  VM::exportNativeFunction(nullptr,
                           "void addDialogOption(String szText, int nReturnCode, bool bEnabled, "
                           "(void(int)) callbackFunction)",
                           addDialogOption_proxy);
}
