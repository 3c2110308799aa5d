// The tutorial overlay: lesson steps, their movie and the two script natives.
#include "cast/tutorial_system.h"

#include <cstdio>
#include <cstring>

#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "ui/cursor.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "platform/scaleform_gfx.h"
#include "framework/sound_script.h"
#include "render/mini3d.h"
#include "ui/flash_utils.h"
#include "ui/overlay.h"
#include "cast/ui_localization.h"

// The single instance the script machine reaches through gTutorialReference.
CTutorialSystem gTutorialSystem;
// These count the frames vUpdateState spends on the second sidequest lesson and on the shine-token
// lesson; each counter goes back to 0 when its lesson is dismissed.
int32_t CTutorialSystem::s_nSidequest2Frames = 0;
int32_t CTutorialSystem::s_nShineTokenFrames = 0;

namespace {

using VM = VelmorVirtualMachine;

// Kept across calls to initClass, so a reference that is still valid is reused instead of
// registering the object again.
uint32_t gTutorialReference = 0;   // the script word of "@CTutorialSystem gTutorialSystem"

// Indexed by step, so rows must stay in ETutorialState order. Each row holds the movie target, the
// help tag and an extra tag; "%i" in a target is replaced by an inventory slot index in
// vUpdateFlash.
const STutorialLesson kLessons[eTutorialState_Max] = {
    {"hidden", "", ""},
    {"zelka", "Tutorial_Point_01", ""},
    {"lphone", "Tutorial_Phone_01", ""},
    {"inventory_bag", "Tutorial_Inventory_Bag_01", ""},
    {"inventory_item_%i", "Tutorial_Inventory_Use_01", ""},
    {"inventory_item_%i", "Tutorial_Inventory_Examine_01", ""},
    {"inventory_item_%i", "Tutorial_Inventory_Combine_01", ""},
    {"center", "Tutorial_Inventory_Combine_02", ""},
    {"inventory_item_%i", "Tutorial_Sidequest_01", ""},
    {"center", "Tutorial_Sidequest_02", ""},
    {"dovan", "Tutorial_Sidequest_03", "ui_helptext_8"},
    {"center", "Tutorial_Shine_token_01", "ui_helptext_8"},
    {"arrow_0", "Tutorial_Floor_Arrow_01", ""},
    {"arrow_1", "Tutorial_Floor_Arrow_02", ""},
};

// The script pairs; step 6 points at the first half of the first pair held.
const int kScriptPairs[3][2] = {{eInventoryItem_Script_Half_1, eInventoryItem_Script_Half_2},
                                {eInventoryItem_Script_Half_3, eInventoryItem_Script_Half_4},
                                {eInventoryItem_Script_Half_5, eInventoryItem_Script_Half_6}};

// Missing globals read as not talking, not paused and not complete; finish does nothing without
// saved data.
bool conversationActive() { return gConversationController && gConversationController->isConversationActive(); }
bool gamePaused() { return gGameBase && gGameBase->bGamePaused(); }
bool complete(int step) { return gPersistentData && gPersistentData->bGetTutorialComplete(step); }
void finish(int step) {
  if (gPersistentData) gPersistentData->vSetTutorialComplete(step, true);
}

// Null when there is no hero.
CCastMember* heroMember() {
  return gHeroCount > 0
             ? static_cast<CCastMember*>(CEntity::cast(gHeroList[0], CCastMember::registryEntry.nameHash))
             : nullptr;
}

// The query must succeed and report at least one item.
bool holds(const CCastMemberBase* hero, int item) {
  int count = 0;
  return hero && hero->bQueryInInventory(item, &count) && count > 0;
}

// The first half of the first script pair the hero holds whole; 0 for none.
int heldScriptPair(const CCastMemberBase* hero) {
  // Pairs are tried in table order: with both the first and third pairs held whole, half 1 is
  // returned.
  for (const auto& pair : kScriptPairs)
    if (holds(hero, pair[0]) && holds(hero, pair[1])) return pair[0];
  return eInventoryNothing;
}

// These are the lessons whose target is an inventory slot; they open the inventory and drive the
// item sparkle.
bool inventoryLesson(int step) {
  return step == eTutorialState_InventoryUse || step == eTutorialState_InventoryExamine ||
         step == eTutorialState_InventoryCombine0 || step == eTutorialState_Sidequest0;
}

// The item an inventory lesson points at; 0 when there is none to point at.
int lessonItem(int step) {
  switch (step) {
    case eTutorialState_InventoryUse: return eInventoryItem_Book;
    case eTutorialState_InventoryExamine: return eInventoryItem_Empty_Watering_Can;
    // This depends on what the hero holds right now; losing a half gives 0, and the lesson is then
    // not sent to the movie.
    case eTutorialState_InventoryCombine0: return heldScriptPair(heroMember());
    case eTutorialState_Sidequest0: return eInventoryItem_Music_Sheet;
    default: return eInventoryNothing;
  }
}

// The first HUD slot showing the item; -1 for none.
int slotShowing(int item) {
  if (item == eInventoryNothing) return -1;
  // When an item shows in several slots, only the first match counts.
  for (int i = 0; i < kInventorySlotCount; ++i)
    if (gInventorySlots[i].m_eItem == item) return i;
  return -1;
}

String localised(const char* tag) {
  // Empty tags skip the lookup.
  if (!tag || !*tag) return String();
  return UILocalization::getInstance()->szGetLocalizedString(tag);
}

// The object reference sits at a different frame offset for each native. The getter reads it at 4
// and writes its result at 0; the setter reads it at 0 and its argument at 4. A null object raises
// a script exception with code -10, and the native then does nothing.
CTutorialSystem* systemOf(const uint8_t* f, int offset, const char* function) {
  if (auto* s = static_cast<CTutorialSystem*>(VM::objectFromReference(frameWord(f, offset)))) return s;
  FastString message;
  message.printf("CTutorialSystem::%s - called on NULL object", function);
  VM::nativeFunctionException(message, -10);
  return nullptr;
}

void eGetCurrentState_proxy(uint8_t* f) {
  if (CTutorialSystem* s = systemOf(f, 4, "eGetCurrentState")) setFrameInt(f, 0, s->eGetCurrentState());
}
void vSetCurrentState_proxy(uint8_t* f) {
  if (CTutorialSystem* s = systemOf(f, 0, "vSetCurrentState")) s->vSetCurrentState(ETutorialState(frameInt(f, 4)));
}

}  // namespace

const STutorialLesson& tutorialLesson(int step) {
  // Any step outside the table falls back to the hidden row.
  return step >= 0 && step < eTutorialState_Max ? kLessons[step] : kLessons[0];
}

CTutorialSystem::~CTutorialSystem() { releaseMovie(); }

void CTutorialSystem::initClass() {
  // Nothing is exported until the script machine exists.
  if (!VM::isInitialized()) return;
  VM::exportClass("CTutorialSystem", nullptr, -1);
  VM::exportNativeFunction("CTutorialSystem", "ETutorialState eGetCurrentState()", eGetCurrentState_proxy);
  VM::exportNativeFunction("CTutorialSystem", "void vSetCurrentState(ETutorialState eState)", vSetCurrentState_proxy);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gTutorialReference) != &gTutorialSystem)
    gTutorialReference = VM::registerObject(&gTutorialSystem, 0);
  // Scripts read the global through a 4-byte window onto gTutorialReference, so re-registering
  // above changes what they see without exporting the global again.
  VM::exportGlobalVariable("@CTutorialSystem gTutorialSystem", VM::mapNativeWindow(&gTutorialReference, 4));
}

void CTutorialSystem::vSetCurrentState(ETutorialState state) {
  // Setting the current step again does nothing, so the sparkle and the movie are left untouched.
  if (state == m_eCurrentState) return;
  // Leaving an inventory lesson clears the sparkle that lesson set.
  if (inventoryLesson(m_eCurrentState)) setInventorySparkleOverride(eInventoryNothing);
  m_eCurrentState = state;
  // Before init the step is only stored. After it, the state and the movie update at once with
  // zero elapsed time, which can move the step on again, for example deferring it while the game
  // is paused.
  if (!initialised) return;
  vUpdateState(0.0f);
  vUpdateFlash(0.0f);
}

void CTutorialSystem::init() {
  // A second init keeps the running state and the loaded movie.
  if (initialised) return;
  m_eCurrentState = m_eDeferredState = eTutorialState_None;
  m_bWasPaused = false;
  for (float& v : m_afViewport) v = 0.0f;
  // kill clears this flag again, so init can run later and load the movie anew.
  initialised = true;
  vLoadFlash();
}

void CTutorialSystem::kill() {
  m_eCurrentState = m_eDeferredState = eTutorialState_None;
  m_bWasPaused = false;
  initialised = false;
  releaseMovie();
}

void CTutorialSystem::releaseMovie() {
  // Nothing to do when the movie was never loaded or has already been released.
  if (!m_pMovieView && !m_pMovieDef && !m_pInterfaceHandler && m_buttonIcons.IsUndefined()) return;
  // The movie's values are dropped before the view and the definition are released, and all of it
  // happens under the Scaleform mutex.
  CScaleformGFx::lockMutex();
  if (m_pMovieView && gScaleform) gScaleform->removeWiiPointer(m_pMovieView);
  m_root.SetUndefined();
  m_buttonIcons.SetUndefined();
  if (m_pInterfaceHandler) {
    // The handler's owner is cleared first so that, if the handler outlives this release, it no
    // longer refers to this system.
    m_pInterfaceHandler->m_pOwner = nullptr;
    m_pInterfaceHandler->Release();
    m_pInterfaceHandler = nullptr;
  }
  if (m_pMovieView) m_pMovieView->Release();
  m_pMovieView = nullptr;
  if (m_pMovieDef) m_pMovieDef->Release();
  m_pMovieDef = nullptr;
  CScaleformGFx::unlockMutex();
}

void CTutorialSystem::process(float seconds) {
  if (!initialised) return;
  vUpdateState(seconds);
  vUpdateFlash(seconds);
}

void CTutorialSystem::render() {
  // Draws nothing before init, without sysAlloc, or without a movie.
  if (!initialised || !sysAlloc || !m_pMovieView) return;
  CScaleformGFx::beginRendering();
  m_pMovieView->Display();
  CScaleformGFx::endRendering();
}

void CTutorialSystem::vFlashCallback(GFxMovieView*, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  const GFxValue none;
  // A command that arrives without arguments reads an undefined value.
  const GFxValue& first = args && argCount > 0 ? args[0] : none;
  // Loading goes in this order: the movie reports itself loaded and is asked to load the button
  // icon library into "ButtonIcons". It then reports dependency_loaded with the library, whose
  // icon array is kept. From then on, each added help-text entry gets those icons substituted.
  if (std::strcmp(command, "tutorial_overlay_loaded") == 0) {
    bInvokeMethod(m_root, "vLoadDependencyIntoObject", nullptr, "%s%s%i", "WiiButtonIconLibrary.swf", "ButtonIcons",
                  0);
  } else if (std::strcmp(command, "dependency_loaded") == 0) {
    first.GetMember("m_abmpButtonIcons", &m_buttonIcons);
  } else if (std::strcmp(command, "help_text_entry_added") == 0) {
    GFxValue entry = first;
    entry.Invoke("setImageSubstitutions", nullptr, &m_buttonIcons, 1);
  } else if (std::strcmp(command, "intro_start") == 0) {
    soundEventGlobal("Play_InspectUI");
  } else if (std::strcmp(command, "outro_start") == 0) {
    soundEventGlobal("Play_InspectUIDwn");
  }
}

// ---- steps --------------------------------------------------------------------------------------

void CTutorialSystem::vUpdateState(float) {
  // Runs in stages each frame: pause rules, deferral and resumption, new lessons triggered by what
  // the hero holds, and dismissal of the two lessons closed with OK. The elapsed time is unused.
  const bool paused = gamePaused();
  const bool talking = conversationActive();
  // Changes go straight to m_eCurrentState, not through vSetCurrentState.
  int& step = m_eCurrentState;

  // Pausing during Sidequest1 is what completes it; otherwise the first pause completes the phone
  // lesson and ends whatever step was showing.
  if (paused) {
    if (step == eTutorialState_Sidequest1) {
      finish(eTutorialState_Sidequest1);
      step = eTutorialState_Sidequest2;
    } else if (!complete(eTutorialState_LPhone)) {
      // Opening the pause screen is the phone lesson.
      finish(eTutorialState_LPhone);
      step = eTutorialState_None;
    }
  }

  // A deferred lesson waits until the game is neither paused nor in a conversation. It is dropped
  // if it was completed in the meantime, and Combine1 restarts from Combine0.
  if (step == eTutorialState_None && m_eDeferredState != eTutorialState_None) {
    if (!paused && !talking) {
      const int deferred = m_eDeferredState;
      if (!complete(deferred)) {
        step = deferred == eTutorialState_InventoryCombine1 ? int(eTutorialState_InventoryCombine0) : deferred;
        if (inventoryLesson(step)) vOpenInventory(kInventoryOpenDelay);
      }
      m_eDeferredState = eTutorialState_None;
    }
  } else if (step == eTutorialState_None || step == eTutorialState_Sidequest2) {
    if (m_bWasPaused && !paused) {
      if (step == eTutorialState_Sidequest2) {
        finish(eTutorialState_Sidequest2);
        step = eTutorialState_None;
      } else if (complete(eTutorialState_Sidequest0) && !complete(eTutorialState_Sidequest1)) {
        step = eTutorialState_Sidequest0;
        vOpenInventory(kInventoryOpenDelay);
      }
    }
  } else if (paused || talking) {
    if (step == eTutorialState_ShineToken)
      finish(eTutorialState_ShineToken);
    else
      m_eDeferredState = step;
    step = eTutorialState_None;
  }

  CCastMember* hero = heroMember();
  if (!hero) return;
  // New lessons start only with no step showing and the game not paused, at most one per frame, in
  // the order below. A conversation does not block this, but on the next frame the lesson is
  // deferred until the conversation ends.
  if (step == eTutorialState_None && !paused) {
    // Holding any item completes the Zelka lesson.
    if (!complete(eTutorialState_Zelka) && hero->nGetNumItemsInInventory() > 0) finish(eTutorialState_Zelka);
    // The bag lesson points at the bag itself, so unlike the others it does not open the
    // inventory.
    if (!complete(eTutorialState_InventoryBag) && holds(hero, eInventoryItem_Book)) {
      step = eTutorialState_InventoryBag;
    } else if (!complete(eTutorialState_InventoryExamine) && holds(hero, eInventoryItem_Empty_Watering_Can)) {
      step = eTutorialState_InventoryExamine;
      vOpenInventory(kInventoryOpenDelay);
    } else if (!complete(eTutorialState_Sidequest0) && holds(hero, eInventoryItem_Music_Sheet)) {
      step = eTutorialState_Sidequest0;
      vOpenInventory(kInventoryOpenDelay);
    } else if (!complete(eTutorialState_InventoryCombine0) && holds(hero, eInventoryItem_Tape) &&
               heldScriptPair(hero) != eInventoryNothing) {
      // Combining is taught only while the tape and a whole script pair are held.
      step = eTutorialState_InventoryCombine0;
      vOpenInventory(kInventoryOpenDelay);
    }
  } else if (step == eTutorialState_Sidequest2 || step == eTutorialState_ShineToken) {
    int32_t& frames = step == eTutorialState_Sidequest2 ? s_nSidequest2Frames : s_nShineTokenFrames;
    ++frames;
    // An OK release counts only after more than kFramesBeforeDismiss frames on this step, and only
    // while the player has control.
    if (frames > kFramesBeforeDismiss && gCursor.m_bOkReleased && gGameState && gGameState->playerControlsAllowed) {
      frames = 0;
      finish(step);
      step = eTutorialState_None;
    }
  }
  // Stored last, so the next frame can see the pause ending.
  m_bWasPaused = paused;
}

void CTutorialSystem::vUpdateFlash(float seconds) {
  if (!m_pMovieView) return;
  GFxValue debug;
  // _DEBUG is read only once the icons are in; a true value stops the state being sent and leaves
  // the movie to itself.
  if (!m_buttonIcons.IsUndefined()) m_root.GetMember("_DEBUG", &debug);
  // The movie still advances while the icons are missing: its own first frames
  // are what ask for them.
  if (!m_buttonIcons.IsUndefined() && !(debug.IsBool() && debug.GetBool())) {
    const int step = m_eCurrentState;
    const STutorialLesson& lesson = tutorialLesson(step);
    char target[64];
    std::snprintf(target, sizeof target, "%s", lesson.szTarget);
    bool send = true;
    // For an inventory lesson the slot index fills the target, for example slot 2 gives
    // "inventory_item_2", and the item sparkles. With the item in no slot nothing is sent, and the
    // movie keeps what it last showed.
    if (inventoryLesson(step)) {
      const int item = lessonItem(step);
      const int slot = slotShowing(item);
      send = slot >= 0;
      if (send) {
        std::snprintf(target, sizeof target, lesson.szTarget, slot);
        setInventorySparkleOverride(item);
      }
    } else if (step == eTutorialState_InventoryCombine1) {
      // Combine1 has no slot target and turns the sparkle off.
      setInventorySparkleOverride(eInventoryNothing);
    }
    if (send) {
      const String help = localised(lesson.szHelpTag);
      const String extra = localised(lesson.szExtraTag);
      // The state is sent every frame, not only when it changes.
      bInvokeMethod(m_root, "vSetTutorialState", nullptr, "%s%s%s", target, static_cast<const char*>(help),
                    static_cast<const char*>(extra));
    }
  }
  CScaleformGFx::lockMutex();
  // The movie advances every frame, whether or not the icons are loaded.
  m_pMovieView->Advance(seconds, 2);
  CScaleformGFx::unlockMutex();
}

// ---- the movie --------------------------------------------------------------------------------

void CTutorialSystem::vLoadFlash() {
  // A second load is skipped.
  if (m_pMovieDef || m_pMovieView) return;
  // Mini3D is locked only around opening the movie; the Scaleform lock also covers attaching the
  // handler and fitting the viewport.
  CMini3D::lockMutex();
  CScaleformGFx::lockMutex();
  openOverlayMovie("TutorialOverlay.swf", m_pMovieDef, m_pMovieView);
  CMini3D::unlockMutex();
  // Without a view there is no handler, root or pointer registration, and vUpdateFlash and render
  // do nothing.
  if (m_pMovieView) {
    m_pInterfaceHandler = new InterfaceHandler(this);
    m_pMovieView->SetExternalInterface(m_pInterfaceHandler);
    m_pMovieView->GetVariable(&m_root, "_root");
    if (gScaleform) gScaleform->addWiiPointer(m_pMovieView);
  }
  vUpdateViewport();
  CScaleformGFx::unlockMutex();
}

void CTutorialSystem::vUpdateViewport() { fitOverlayViewport(m_afViewport, m_pMovieView); }
