// The HUD container base and its control bases.
#include "ui/flash_hud_container.h"

#include <cstdio>
#include <cstring>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/time_factor.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "render/mini3d.h"
#include "ui/flash_utils.h"

namespace {

// snprintf cuts the name to 127 characters and always terminates it; a null name gives an empty
// string.
void copyName(char (&destination)[128], const char* name) {
  std::snprintf(destination, sizeof(destination), "%s", name ? name : "");
}

// Sets only the visibility of a display object.
void setVisible(GFxValue& clip, bool visible) {
  if (!clip.IsDisplayObject()) return;
  GFxValue::DisplayInfo info;
  info.SetVisible(visible);
  clip.SetDisplayInfo(info);
}

// Pinned clips ignore plain hide and show events, but the forced ones apply to every clip;
// anything that is not a display object is left alone.
void handleVisibilityEvent(GFxValue& clip, bool pinned, const FlashEvent& event) {
  if (!clip.IsDisplayObject()) return;
  switch (event.m_eType) {
    case eFlashEvent_HudHide: if (!pinned) setVisible(clip, false); break;
    case eFlashEvent_HudShow: if (!pinned) setVisible(clip, true); break;
    case eFlashEvent_HudForceShow: setVisible(clip, true); break;
    case eFlashEvent_HudForceHide: setVisible(clip, false); break;
    default: break;
  }
}

}  // namespace

// ---- FlashControlBase ----------------------------------------------------------------------------

FlashControlBase::FlashControlBase() : m_pMovieView(nullptr) {
  // The calls are qualified, so they run this class's versions even for a derived control.
  // vReleaseControl sets m_bReleased, and vResetValues then clears it, so a new control starts
  // unreleased.
  FlashControlBase::vReleaseControl();
  FlashControlBase::vResetValues();
}

// During destruction a derived class's vRelease is no longer reachable, so the base version runs.
FlashControlBase::~FlashControlBase() { FlashControlBase::vRelease(); }

void FlashControlBase::vControlLoaded(const GFxValue& clip) { m_clip = clip; }

// Keeps the asset name, level, enabled flag, container and list link, so a paused container can
// load the same control into the same level again.
void FlashControlBase::vReleaseControl() {
  m_clip.SetUndefined();
  m_pMovieView = nullptr;
  m_bReleased = true;
}

void FlashControlBase::vHandleEvent(const FlashEvent& event) { handleVisibilityEvent(m_clip, m_bPinned, event); }

void FlashControlBase::vResetValues() {
  m_szAssetName[0] = 0;
  m_nLevel = 0;
  m_pContainer = nullptr;
  m_pNext = nullptr;
  m_bPinned = false;
  m_bReleased = false;
  m_bEnabled = true;
  m_clip.SetUndefined();
}

// A null name keeps the current asset name; only the enabled flag changes.
void FlashControlBase::vInitValues(const char* assetName, bool enabled) {
  if (assetName) copyName(m_szAssetName, assetName);
  m_bEnabled = enabled;
}

void FlashControlBase::vRelease() {
  vReleaseControl();
  vResetValues();
}

// ---- FlashDynamicControlBase ----------------------------------------------------------------------

FlashDynamicControlBase::FlashDynamicControlBase() : m_pMovieView(nullptr) {
  FlashDynamicControlBase::vReleaseControl();
  FlashDynamicControlBase::vResetValues();
}

FlashDynamicControlBase::~FlashDynamicControlBase() { FlashDynamicControlBase::vRelease(); }

void FlashDynamicControlBase::vControlLoaded(const GFxValue& clip) {
  m_clip = clip;
  // State 2 marks the dynamic control as loaded, ending the 0 to 1 to 2 sequence begun by
  // vLoadDynamicControl.
  m_nLoadState = 2;
}

void FlashDynamicControlBase::vReleaseControl() {
  m_clip.SetUndefined();
  m_pMovieView = nullptr;
  m_bReleased = true;
}

void FlashDynamicControlBase::vHandleEvent(const FlashEvent& event) {
  handleVisibilityEvent(m_clip, m_bPinned, event);
}

void FlashDynamicControlBase::vResetValues() {
  m_szAssetName[0] = 0;
  m_pContainer = nullptr;
  m_pNext = nullptr;
  m_bPinned = false;
  m_bReleased = false;
  m_bEnabled = true;
  m_nLoadState = 0;
  m_clip.SetUndefined();
}

void FlashDynamicControlBase::vInitValues(const char* assetName, bool enabled) {
  if (assetName) copyName(m_szAssetName, assetName);
  m_bEnabled = enabled;
}

void FlashDynamicControlBase::vRelease() {
  vReleaseControl();
  vResetValues();
}

void FlashDynamicControlBase::vLoadDynamicControl() {
  // Needs a container, which vLoadControls sets, and state 0. Setting state 1 before the call
  // makes a repeated request while the load is pending do nothing. The state stays 1 until the
  // movie's "dynamic_control_loaded" reaches vControlLoaded.
  if (!m_pContainer || m_nLoadState != 0) return;
  m_nLoadState = 1;
  m_pContainer->vLoadDynamicControl(this);
}

// ---- FlashHudContainerBase -------------------------------------------------------------------------

FlashHudContainerBase::FlashHudContainerBase()
    : m_bInitialized(false), m_pMovieView(nullptr), m_pMovieDef(nullptr), m_pInterfaceHandler(nullptr),
      m_pControls(nullptr), m_pDynamicControls(nullptr) {
  FlashHudContainerBase::vResetValues();
}

FlashHudContainerBase::~FlashHudContainerBase() { FlashHudContainerBase::vRelease(); }

void FlashHudContainerBase::releaseMovie() {
  releaseContainerMovie(m_pInterfaceHandler, m_pMovieView, m_pMovieDef);
}

// Appends at the tail, so list order is level order: the first control added is loaded into level
// 1, the second into level 2. Clearing m_pNext first cuts off any chain the control still carried.
void FlashHudContainerBase::vAddControl(FlashControlBase* control) {
  if (!control) return;
  control->m_pNext = nullptr;
  FlashControlBase** link = &m_pControls;
  while (*link) link = &(*link)->m_pNext;
  *link = control;
  ++m_nControlCount;
}

void FlashHudContainerBase::vAddDynamicControl(FlashDynamicControlBase* control) {
  if (!control) return;
  control->m_pNext = nullptr;
  FlashDynamicControlBase** link = &m_pDynamicControls;
  while (*link) link = &(*link)->m_pNext;
  *link = control;
  ++m_nDynamicControlCount;
}

void FlashHudContainerBase::vLoadDynamicControl(FlashDynamicControlBase* control) {
  // Needs a named control and a live view. The movie answers the load with
  // "dynamic_control_loaded" carrying the same name.
  if (!control || !control->m_szAssetName[0] || !m_pMovieView) return;
  GFxValue name(static_cast<const char*>(control->m_szAssetName));
  m_pMovieView->Invoke("_root.vLoadDynamicControl", nullptr, &name, 1);
}

void FlashHudContainerBase::vUnloadDynamicControl(FlashDynamicControlBase* control) {
  if (!control || !control->m_szAssetName[0] || !m_pMovieView) return;
  GFxValue name(static_cast<const char*>(control->m_szAssetName));
  m_pMovieView->Invoke("_root.vUnloadDynamicControl", nullptr, &name, 1);
}

void FlashHudContainerBase::vHandleEvent(const FlashEvent& event) {
  // Static controls hear the event first, then dynamic ones, each in list order.
  for (FlashControlBase* c = m_pControls; c; c = c->m_pNext) c->vHandleEvent(event);
  for (FlashDynamicControlBase* c = m_pDynamicControls; c; c = c->m_pNext) c->vHandleEvent(event);
}

// Any error or warning from the load is dropped; the caller always gets true.
bool FlashHudContainerBase::cache(String& error, CStrList& warnings) {
  vLoadMovie(error, warnings);
  return true;
}

void FlashHudContainerBase::vDraw() {
  // Nothing is drawn during a disc retry, before the kit is set up, without a view, or before the
  // game loop has started. The HOME-button flag is set before the handler runs, so the handler
  // runs at most once until the flag is cleared elsewhere.
  if (gWiiDVDRetry || !sysAlloc || !m_pMovieView || !m_bStarted) return;
  if (!bHandledHomeButtonMenu) {
    bHandledHomeButtonMenu = 1;
    wiiHandleHomeButton(false, nullptr, nullptr);
  }
  CScaleformGFx::beginRendering();
  m_pMovieView->Display();
  CScaleformGFx::endRendering();
}

// The sequence is: initialise the controls if needed, refuse a second load, load "flash\<movie
// name>", create the view, attach the interface handler, then ask the movie for the button-icon
// library. The "control_loaded" answer in state 1 starts vLoadControls.
void FlashHudContainerBase::vLoadMovie(String& error, CStrList& warnings) {
  if (!sysAlloc) {
    error = "Scaleform system not initialized.  Call CScaleformGFx::init first.";
    return;
  }
  if (!m_bInitialized) vInitialize();
  if (m_pMovieDef) {
    error = "Flash Hud movie already loaded.  Skipping load of movie.";
    return;
  }
  if (m_pMovieView) {
    error = "Flash Hud movie instance already created.  Skipping creation of movie.";
    return;
  }
  // Frees the kit's cached memory before a large load.
  if (GMemoryHeap* heap = GMemory::GetGlobalHeap()) heap->ReleaseCachedMem();
  // The screen threads may draw while the HUD loads: the renderer's lock,
  // not the kit's, keeps them apart.
  CMini3D::lockMutex();
  char path[300];
  std::snprintf(path, sizeof(path), "%s\\%s", "flash", m_szMovieName);
  m_pMovieDef = CScaleformGFx::load(path, kScaleformLoadMovie, error, warnings);
  if (!m_pMovieDef) {
    CMini3D::unlockMutex();
    return;
  }
  // The movie's dynamic font cache is turned off before its view is made.
  m_pMovieDef->GetFontCacheManager()->EnableDynamicCache(false);
  m_pMovieView = m_pMovieDef->CreateInstance(CScaleformGFx::movieMemoryParams(), true);
  CMini3D::unlockMutex();
  if (!m_pMovieView) {
    // A failed view also drops the definition, so a later start can try the whole load again.
    releaseMovie();
    return;
  }
  setUpContainerView(m_pMovieView);
  m_pInterfaceHandler = new InterfaceHandler(this);
  m_pMovieView->SetExternalInterface(m_pInterfaceHandler);
  const GFxValue args[2] = {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons")};
  m_pMovieView->Invoke("_root.vLoadHudControlIntoObject", nullptr, args, 2);
  m_nLoadState = 1;
}

void FlashHudContainerBase::vLoadControls() {
  m_nLoadedCount = 0;
  // Levels count from 1 in list order. Three controls go to levels 1, 2 and 3, and each answering
  // "control_loaded" names its level. Without a view no load is asked, but the fields are still
  // set.
  int level = 1;
  for (FlashControlBase* c = m_pControls; c; c = c->m_pNext, ++level) {
    const GFxValue args[2] = {GFxValue(static_cast<const char*>(c->m_szAssetName)), GFxValue(level)};
    if (m_pMovieView) m_pMovieView->Invoke("_root.vLoadHudControlIntoLevel", nullptr, args, 2);
    c->m_pContainer = this;
    c->m_pMovieView = m_pMovieView;
    c->m_nLevel = level;
  }
  for (FlashDynamicControlBase* c = m_pDynamicControls; c; c = c->m_pNext) {
    c->m_pContainer = this;
    c->m_pMovieView = m_pMovieView;
  }
  // With no static controls no "control_loaded" will come, so the state goes straight to 3.
  m_nLoadState = m_pControls ? 2 : 3;
}

void FlashHudContainerBase::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                           unsigned argCount) {
  if (!command) return;
  const GFxValue none;
  const GFxValue& first = argCount > 0 ? args[0] : none;
  const GFxValue& second = argCount > 1 ? args[1] : none;
  // The first argument names a level and the second is the loaded clip.
  if (std::strcmp(command, "control_loaded") == 0) {
    // Only a number names a level: the icon library's call names none.
    if (first.IsNumber())
      for (FlashControlBase* c = m_pControls; c; c = c->m_pNext)
        if (double(c->m_nLevel) == first.GetNumber()) c->vControlLoaded(second);
    // In state 1 this call is the icon library's, so the controls start loading. After that each
    // call counts one control. With two controls, the library's call gives state 2, the first
    // control gives a count of 1, and the second gives 2, equal to the control count, so the icon
    // bitmaps are read and the state becomes 3.
    if (m_nLoadState == 1) {
      vLoadControls();
    } else if (++m_nLoadedCount == m_nControlCount) {
      if (m_pMovieView) m_pMovieView->GetVariable(&m_buttonIcons, "_level0.ButtonIcons.m_abmpButtonIcons");
      m_nLoadState = 3;
    }
  } else if (std::strcmp(command, "dynamic_control_loaded") == 0) {
    // The name is matched against each dynamic control's asset name. The first match takes the
    // clip and is initialised at once, outside the state machine.
    const char* name = first.GetString();
    for (FlashDynamicControlBase* c = m_pDynamicControls; c && name; c = c->m_pNext) {
      if (std::strcmp(c->m_szAssetName, name) != 0) continue;
      c->vControlLoaded(second);
      c->vInitControl();
      break;
    }
  } else if (std::strcmp(command, "load_error") == 0) {
    // A load error skips the wait and goes on to initialise the controls that did load.
    m_nLoadState = 3;
  }
  // Every command, including those handled above, is passed on to every control.
  for (FlashControlBase* c = m_pControls; c; c = c->m_pNext) c->vFlashCallback(view, command, args, argCount);
  for (FlashDynamicControlBase* c = m_pDynamicControls; c; c = c->m_pNext)
    c->vFlashCallback(view, command, args, argCount);
}

void FlashHudContainerBase::vUpdate(float seconds) {
  if (m_pMovieView) {
    // Debug slow motion slows the HUD's animation, not its controls' clocks.
    const float factor = gTimeFactor ? gTimeFactor->getCheatTimeFactor() : 1.0f;
    // With a factor of 2, a 0.02 s frame advances the movie 0.01 s; a zero or negative factor
    // leaves the time unchanged.
    m_pMovieView->Advance(factor > 0.0f ? seconds / factor : seconds, 2);
  }
  // One step per frame. Controls are initialised at 3, the enabled ones are shown the next frame
  // at 4, and from 6 on enabled controls update every frame. State 5 is reached only when it is
  // set from outside.
  switch (m_nLoadState) {
    case 3:
      for (FlashControlBase* c = m_pControls; c; c = c->m_pNext) c->vInitControl();
      m_nLoadState = 4;
      break;
    case 4:
      for (FlashControlBase* c = m_pControls; c; c = c->m_pNext)
        if (c->m_bEnabled) c->vShow();
      m_nLoadState = 6;
      break;
    case 5:
      for (FlashControlBase* c = m_pControls; c; c = c->m_pNext)
        if (c->m_bEnabled) c->vHide();
      m_nLoadState = 6;
      break;
    case 6:
      for (FlashControlBase* c = m_pControls; c; c = c->m_pNext)
        if (c->m_bEnabled) c->vUpdate(seconds);
      for (FlashDynamicControlBase* c = m_pDynamicControls; c; c = c->m_pNext)
        if (c->m_bEnabled) c->vUpdate(seconds);
      break;
    default: break;
  }
}

// Runs once per start and only after the kit is set up. A paused or stopped container reloads its
// movie here.
void FlashHudContainerBase::vOnGameLoopStart() {
  if (m_bStarted || !sysAlloc) return;
  if (!m_pMovieView) {
    String error;
    CStrList warnings;
    vLoadMovie(error, warnings);
  }
  if (m_pMovieView && gScaleform) {
    // The view leaves the general input list and becomes controller 0's input view. Analog input
    // works as the D-pad, and four controller buttons map to the arrow keys.
    gScaleform->removeFromInput(m_pMovieView);
    gScaleform->setControllerInputView(m_pMovieView, 0);
    gScaleform->setMapAnalogToDPad(true, 0);
    gController[0].setPointerOn(true);
    gScaleform->setKeyMapping(11, GFxKey::Up, 0, true, true);
    gScaleform->setKeyMapping(12, GFxKey::Down, 0, true, true);
    gScaleform->setKeyMapping(9, GFxKey::Left, 0, true, true);
    gScaleform->setKeyMapping(10, GFxKey::Right, 0, true, true);
  }
  vUpdateViewport();
  m_bStarted = true;
}

// Lets go of the clips and the movie but keeps the control lists, so the next start loads the same
// controls into the same levels.
void FlashHudContainerBase::vOnGameLoopPause() {
  if (!m_bStarted) return;
  for (float& v : m_afViewport) v = 0.0f;
  m_nLoadState = 0;
  m_bStarted = false;
  for (FlashControlBase* c = m_pControls; c; c = c->m_pNext) c->vReleaseControl();
  for (FlashDynamicControlBase* c = m_pDynamicControls; c; c = c->m_pNext) c->vReleaseControl();
  if (gScaleform && m_pMovieView) gScaleform->removeFromInput(m_pMovieView);
  m_buttonIcons.SetUndefined();
  releaseMovie();
}

// Runs when the loop has started or the controls are initialised. Unlike a pause, it deletes the
// controls and clears m_bInitialized, so the next load runs vInitialize and vInitializeControls
// again.
void FlashHudContainerBase::vOnGameLoopStop() {
  if (!m_bStarted && !m_bInitialized) return;
  for (float& v : m_afViewport) v = 0.0f;
  m_nLoadState = 0;
  vReleaseControls();
  if (gScaleform && m_pMovieView) gScaleform->removeFromInput(m_pMovieView);
  m_buttonIcons.SetUndefined();
  m_nControlCount = m_nLoadedCount = m_nDynamicControlCount = 0;
  releaseMovie();
  m_bStarted = false;
  m_bInitialized = false;
}

void FlashHudContainerBase::vInitialize() {
  m_nLoadState = 0;
  // The derived container adds its controls here, through vAddControl and vAddDynamicControl.
  vInitializeControls();
  m_bInitialized = true;
}

void FlashHudContainerBase::vReleaseControls() {
  // The container owns every control it holds: each control is unlinked, then deleted.
  while (FlashControlBase* c = m_pControls) {
    m_pControls = c->m_pNext;
    delete c;
  }
  while (FlashDynamicControlBase* c = m_pDynamicControls) {
    m_pDynamicControls = c->m_pNext;
    delete c;
  }
  // The counts follow the lists.
  m_nControlCount = m_nLoadedCount = m_nDynamicControlCount = 0;
}

// The button icons and input are released before the movie, and the controls are deleted before
// vResetValues nulls the list heads.
void FlashHudContainerBase::vRelease() {
  m_buttonIcons.SetUndefined();
  if (gScaleform && m_pMovieView) gScaleform->removeFromInput(m_pMovieView);
  releaseMovie();
  vReleaseControls();
  m_bInitialized = false;
  vResetValues();
}

void FlashHudContainerBase::vResetValues() {
  m_szMovieName[0] = 0;
  m_nLoadState = 0;
  // The heads are only nulled, never deleted, so vReleaseControls must run first when the lists
  // hold controls; vRelease keeps that order.
  m_pControls = nullptr;
  m_pDynamicControls = nullptr;
  m_nControlCount = m_nLoadedCount = m_nDynamicControlCount = 0;
  releaseMovie();
  m_bStarted = false;
  for (float& v : m_afViewport) v = 0.0f;
}

void FlashHudContainerBase::vUpdateViewport() {
  // Without a view nothing is recorded: the next movie gets its viewport.
  fitContainerViewport(m_afViewport, m_pMovieView);
}
