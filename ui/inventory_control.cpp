// The HUD's inventory bag.
#include "ui/inventory_control.h"

#include <cstring>

#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "ui/cursor.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "cast/tutorial_system.h"
#include "framework/sound_script.h"
#include "ui/flash_utils.h"
#include "ui/hud_control_internal.h"
#include "ui/overlay.h"

// Starts at -1, which vUpdate's switch ignores, so the control does nothing with input until the
// movie first reports "inventory_arrived_at_state" with a known name.
int32_t gInventoryState = -1;
bool g_bMouseInInventorySpace = false;
bool gIsExaminationModeOn = false;
int32_t InventoryControl::s_eLastSparkleOverride = 0;
bool InventoryControl::s_bLastSparkleOverrideSet = false;

namespace {

CDebugInventoryUI theDebugInventoryUI;

// The index of each name is its state number. nGetInventoryStateNumber and szGetInventoryStateName
// both index this array, and gotoState sends these names as frame labels, so the order must match
// the movie.
const char* const kStateNames[] = {"hidden", "inactive", "active", "examine"};

bool conversationActive() { return gConversationController && gConversationController->isConversationActive(); }
bool hudHidden() { return gGameBase && gGameBase->hudHidden; }
bool playerControlsAllowed() { return gGameState && gGameState->playerControlsAllowed; }
int step() { return gTutorialSystem.eGetCurrentState(); }
// Both bounds are inclusive, so a range of lessons relies on the order of the ETutorialState
// values.
bool stepIn(int first, int last) { return step() >= first && step() <= last; }
bool tutorialComplete(int s) { return gPersistentData && gPersistentData->bGetTutorialComplete(s); }
// Marks the lesson complete and moves the tutorial on.
void finishStep(int s, ETutorialState next) {
  if (gPersistentData) gPersistentData->vSetTutorialComplete(s, true);
  gTutorialSystem.vSetCurrentState(next);
}

// Null when no hero is listed; otherwise it is whatever CEntity::cast gives for the first hero.
CCastMember* heroMember() {
  return gHeroCount > 0
             ? static_cast<CCastMember*>(CEntity::cast(gHeroList[0], CCastMember::registryEntry.nameHash))
             : nullptr;
}

// The count starts at 0, so a null hero or a failed query both read as none held.
int heldCount(const CCastMemberBase* hero, int item) {
  int count = 0;
  return hero && hero->bQueryInInventory(item, &count) ? count : 0;
}

// Item 0 and anything at or past kMaxInventoryItems have no prop. iconOf then gives an empty icon
// name rather than null, so the movie always gets a string.
const SInventoryProp* prop(int item) {
  return item > 0 && item < kMaxInventoryItems ? &gInventoryProps[item] : nullptr;
}
const char* iconOf(int item) {
  const SInventoryProp* p = prop(item);
  return p && p->szIconSwf ? p->szIconSwf : "";
}

// Calls an exported script function with one or two ints; nothing when no
// program exports it.
void callScript(const char* canonical, int a, int b, int frameBytes) {
  // The lookup is by the full canonical signature, so the k* strings below must match the exported
  // declarations exactly.
  if (!VelmorVirtualMachine::findExport(canonical)) return;
  CEventCommand call(canonical, frameBytes);
  call.setData(canonical);
  String error;
  // A failed setup skips the call; the error text is not reported.
  if (!call.setup(error)) return;
  // The frame holds a at byte 0 and b at byte 4. With frameBytes 4 only a is passed; with 8 both
  // are, as the combine call does.
  uint8_t frame[8] = {};
  setFrameInt(frame, 0, a);
  setFrameInt(frame, 4, b);
  call.call(frame, frameBytes, nullptr);
}

const char kCombine[] = "void CombineInventoryItems(EInventoryItem,EInventoryItem)";
const char kExamine[] = "void ExamineInventoryItem(EInventoryItem)";
const char kExitExamine[] = "void ExitExamineInventoryItem(EInventoryItem)";
const char kPurseOnClick[] = "void Purse_On_Click(int)";

// The slot index a list-focus callback names; -1 for anything that is not a
// listed slot.
int slotArgument(const GFxValue* args, unsigned argCount, int slotCount) {
  // args[0] is the command's name argument and args[1] the slot. The negated range test also
  // rejects NaN. For example, 2.0 with three slots gives 2, and 3.0 gives -1.
  if (!args || argCount < 2 || !args[1].IsNumber()) return -1;
  const double v = args[1].GetNumber();
  if (!(v >= 0.0 && v < double(slotCount))) return -1;
  return int(v);
}

}  // namespace

CDebugInventoryUI* const gDebugInventoryUI = &theDebugInventoryUI;

int nGetInventoryStateNumber(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(name, kStateNames[i]) == 0) return i;
  return -1;
}

const char* szGetInventoryStateName(int state) { return state >= 0 && state < 4 ? kStateNames[state] : "invalid"; }

InventoryControl::InventoryControl()
    : m_nSlotCount(0), m_nSelectedSlot(-1), m_bStateChangePending(false), m_bBagFocused(false), m_eExaminedItem(0),
      m_fIdleTime(0.0f), m_bCallout(false) {
  // Names the movie this control loads.
  vInitValues("InventoryControl.swf", true);
}

void InventoryControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  // The movie is told to initialise only after the base has taken the clip, so m_clip is set
  // first.
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
}

void InventoryControl::vReleaseControl() {
  g_bMouseInInventorySpace = false;
  FlashControlBase::vReleaseControl();
}

// Clears every slot and the shared flags. gInventoryState goes back to -1, so vUpdate stays idle
// until the reloaded movie reports a state.
void InventoryControl::vResetValues() {
  g_bMouseInInventorySpace = false;
  m_bCallout = false;
  gInventoryState = -1;
  m_nSelectedSlot = -1;
  m_fIdleTime = 0.0f;
  m_bBagFocused = false;
  m_eExaminedItem = 0;
  m_nSlotCount = 0;
  for (SInventorySlot& slot : gInventorySlots) slot = SInventorySlot{};
  vReleaseControl();
  FlashControlBase::vResetValues();
}

void InventoryControl::vHandleEvent(const FlashEvent& event) {
  // The callout is remembered as well as played. The "inactive" init replays it, and opening the
  // bag clears it.
  if (event.m_eType == eFlashEvent_StatusUpdate && event.m_nParam1 == eStatusIcon_Inventory) {
    m_bCallout = true;
    bInvokeMethod(m_clip, "vPlayCallout", nullptr, "%b", 1);
  }
  FlashControlBase::vHandleEvent(event);
}

// While the request is pending, vUpdate returns before reading input. The flag clears only in the
// "inventory_arrived_at_state" callback, so there is at most one request per arrival.
void InventoryControl::gotoState(int state) {
  bInvokeMethod(m_clip, "vGotoFrameLabel", nullptr, "%s", szGetInventoryStateName(state));
  m_bStateChangePending = true;
}

void InventoryControl::clearSelection() {
  m_nSelectedSlot = -1;
  if (CCastMember* hero = heroMember()) hero->vSetCurrentReadyItem(eInventoryNothing);
}

// Focus flags come only from the movie's list callbacks. If several slots claim focus, the lowest
// index wins.
int InventoryControl::focusedSlot() const {
  for (int i = 0; i < m_nSlotCount; ++i)
    if (gInventorySlots[i].m_bFocused && gInventorySlots[i].m_eItem != eInventoryNothing) return i;
  return -1;
}

void InventoryControl::vUpdate(float seconds) {
  // Visibility follows hudHidden every frame, even while a state change is pending or there is no
  // hero.
  if (m_clip.IsDisplayObject()) {
    GFxValue::DisplayInfo info;
    m_clip.GetDisplayInfo(&info);
    const bool wanted = !hudHidden();
    if (info.GetVisible() != wanted) {
      GFxValue::DisplayInfo set;
      set.SetVisible(wanted);
      m_clip.SetDisplayInfo(set);
    }
  }
  CCastMember* hero = heroMember();
  // The rest needs a hero, and needs the movie to be settled in gInventoryState.
  if (m_bStateChangePending || !hero) return;
  GFxValue inSpace;
  m_clip.GetMember("bMouseInInventorySpace", &inSpace);
  // The movie keeps the pointer's last place over the bag when the HUD is
  // hidden under it: a bag nobody sees neither takes the pointer nor opens.
  const bool shown = !hudHidden();
  g_bMouseInInventorySpace = shown && inSpace.IsBool() && inSpace.GetBool();

  const bool click = gCursor.m_bOkReleased && playerControlsAllowed();
  const bool back = gCursor.m_bCancelReleased && playerControlsAllowed();
  switch (gInventoryState) {
    // A hidden bag comes back as the closed bag once no conversation runs and the song move block
    // is not hiding it.
    case 0:
      if (!conversationActive() && !(wg_poSongMoveBlock && wg_poSongMoveBlock->m_bInventoryHidden)) gotoState(1);
      break;
    case 1: {
      if (conversationActive()) {
        gotoState(0);
        break;
      }
      // During these lessons the closed bag ignores clicks and open requests alike.
      const int s = step();
      if (s == eTutorialState_Zelka || s == eTutorialState_LPhone || s == eTutorialState_Sidequest1 ||
          s == eTutorialState_ShineToken || s == eTutorialState_FloorArrow0 || s == eTutorialState_FloorArrow1)
        break;
      // An overlay request opens the bag even with no click or focus. It is consumed here, so it
      // opens the bag once.
      const bool requested = gOverlay && gOverlay->inventoryRequest;
      if ((click && m_bBagFocused && shown) || requested) {
        if (gOverlay) gOverlay->inventoryRequest = false;
        CCastMemberBase::vCallVelmor(kPurseOnClick, 0);
        gotoState(2);
        soundEventGlobal("Play_InventoryOpen");
        if (s == eTutorialState_InventoryBag) finishStep(eTutorialState_InventoryBag, eTutorialState_InventoryUse);
      }
      break;
    }
    // An incremental list update runs each frame before input. If the hero's inventory is dirty,
    // it rebuilds and clears the selection first.
    case 2:
      if (conversationActive()) {
        gotoState(0);
      } else if (step() == eTutorialState_Sidequest1) {
        gotoState(1);
      } else {
        vUpdateInventory(false);
        handleOpenBag(seconds);
      }
      break;
    case 3:
      // Either edge leaves examination. If this is the music sheet and the side quest lesson is
      // neither done nor superseded by another lesson, that lesson starts.
      if (click || back) {
        callScript(kExitExamine, m_eExaminedItem, 0, 4);
        if (m_eExaminedItem == eInventoryItem_Music_Sheet && !tutorialComplete(eTutorialState_Sidequest1) &&
            step() == eTutorialState_None)
          gTutorialSystem.vSetCurrentState(eTutorialState_Sidequest1);
        gIsExaminationModeOn = false;
        m_eExaminedItem = 0;
        gotoState(2);
        soundEventGlobal("Play_InspectUIDwn");
      }
      break;
    default:
      break;
  }
}

// Called only from state 2 after vUpdate has checked the hero, so hero is non-null. The branches
// handle, in order, a click on the list, a click on the bag, a back press with nothing readied
// (examine), and a back press with an item readied (unready).
bool InventoryControl::handleOpenBag(float seconds) {
  CCastMember* hero = heroMember();
  const bool click = gCursor.m_bOkReleased && playerControlsAllowed();
  const bool back = gCursor.m_bCancelReleased && playerControlsAllowed();
  const int ready = hero->eGetCurrentReadyItem();
  const int s = step();
  bool refused = false;

  if (click && !back && !m_bBagFocused) {
    const int slot = focusedSlot();
    const int item = slot >= 0 ? gInventorySlots[slot].m_eItem : eInventoryNothing;
    // A click that lands on no filled slot does nothing.
    if (slot < 0) {
    } else if ((s == eTutorialState_InventoryUse && item != eInventoryItem_Book) ||
               s == eTutorialState_InventoryExamine || s == eTutorialState_Sidequest0) {
      refused = true;
    } else if (item == ready) {
      if (s == eTutorialState_InventoryCombine0 || s == eTutorialState_InventoryCombine1) {
        refused = true;
      } else {
        bInvokeMethod(m_clip, "vSelectInventoryItem", nullptr, "%i", slot);
        soundEventGlobal("Play_UnselectItem");
        m_nSelectedSlot = -1;
        hero->vSetCurrentReadyItem(eInventoryNothing);
      }
    } else if (ready == eInventoryNothing) {
      if (s == eTutorialState_InventoryCombine0) {
        // Only the first half of the first pair held starts the combine lesson.
        int wanted = eInventoryNothing;
        // Pairs are (first, first + 1), stepping by 2 from Half_1 to Half_5. For example, with
        // Half_1 held without Half_2, but Half_3 and Half_4 both held, wanted is Half_3, and a
        // click on Half_4 is refused. When no whole pair is held, any item passes and finishes the
        // lesson.
        for (int first = eInventoryItem_Script_Half_1; first <= eInventoryItem_Script_Half_5; first += 2)
          if (heldCount(hero, first) > 0 && heldCount(hero, first + 1) > 0) {
            wanted = first;
            break;
          }
        if (wanted != eInventoryNothing && item != wanted)
          refused = true;
        else
          finishStep(eTutorialState_InventoryCombine0, eTutorialState_InventoryCombine1);
      }
      if (!refused) {
        bInvokeMethod(m_clip, "vSelectInventoryItem", nullptr, "%i", slot);
        soundEventGlobal("Play_ChooseItem");
        hero->vSetCurrentReadyItem(item);
        m_nSelectedSlot = slot;
        if (s == eTutorialState_InventoryUse) finishStep(eTutorialState_InventoryUse, eTutorialState_None);
      }
    } else {
      // The readied item goes to the script first and the clicked one second. The readied item is
      // left as it is, so the script decides what remains.
      bInvokeMethod(m_clip, "vSelectInventoryItem", nullptr, "%i", slot);
      callScript(kCombine, ready, item, 8);
      soundEventGlobal("Play_CombineInventory");
    }
  } else if (click && !back && m_bBagFocused) {
    // This range of lessons also relies on enum order. It keeps the bag open through all of them.
    if (s >= eTutorialState_InventoryUse && s <= eTutorialState_Sidequest0) {
      refused = true;
    } else {
      CCastMemberBase::vCallVelmor(kPurseOnClick, 1);
      gotoState(1);
      soundEventGlobal("Play_InventoryClose");
    }
  } else if (back && ready == eInventoryNothing) {
    const int slot = focusedSlot();
    const int item = slot >= 0 ? gInventorySlots[slot].m_eItem : eInventoryNothing;
    if (slot < 0) {
    } else if (s == eTutorialState_InventoryUse || s == eTutorialState_InventoryCombine0 ||
               s == eTutorialState_InventoryCombine1 ||
               (s == eTutorialState_InventoryExamine && item != eInventoryItem_Empty_Watering_Can) ||
               (s == eTutorialState_Sidequest0 && item != eInventoryItem_Music_Sheet)) {
      refused = true;
    } else {
      if (s == eTutorialState_InventoryExamine || s == eTutorialState_Sidequest0)
        finishStep(s, eTutorialState_None);
      m_eExaminedItem = item;
      callScript(kExamine, item, 0, 4);
      // The examine script may start a conversation. In that case the bag hides instead of
      // entering examination, although m_eExaminedItem is still set.
      if (!conversationActive()) {
        gotoState(3);
        gIsExaminationModeOn = true;
        soundEventGlobal("Play_InspectUI");
      } else {
        gotoState(0);
      }
    }
  } else if (back) {
    if (s == eTutorialState_InventoryCombine0 || s == eTutorialState_InventoryCombine1) {
      refused = true;
    } else {
      // The movie is told about the old slot only if one was recorded.
      if (m_nSelectedSlot >= 0) bInvokeMethod(m_clip, "vSelectInventoryItem", nullptr, "%i", m_nSelectedSlot);
      soundEventGlobal("Play_UnselectItem");
      m_nSelectedSlot = -1;
      hero->vSetCurrentReadyItem(eInventoryNothing);
    }
  }

  // The auto-close. A request made above already moves the bag; a second one
  // would countermand it.
  if (refused || m_bStateChangePending) return refused;
  GFxValue inFocus;
  m_clip.GetMember("bMouseInFocusFrame", &inFocus);
  // Idle time grows only while nothing is readied and the movie reports a bool that says the
  // pointer is outside the focus frame. Any other value resets it. At 60 frames a second, about 61
  // such frames pass the one-second limit.
  if (hero->eGetCurrentReadyItem() == eInventoryNothing && inFocus.IsBool() && !inFocus.GetBool())
    m_fIdleTime += seconds;
  else
    m_fIdleTime = 0.0f;
  // The overlay's close delay counts down only here, while the open bag runs without a refusal or
  // a pending request.
  if (gOverlay && gOverlay->inventoryCloseDelay > 0.0f) gOverlay->inventoryCloseDelay -= seconds;
  const bool delayOver = !gOverlay || gOverlay->inventoryCloseDelay <= 0.0f;
  if (m_fIdleTime > kIdleCloseSeconds && delayOver && !stepIn(eTutorialState_InventoryUse, eTutorialState_Sidequest0))
    gotoState(1);
  return refused;
}

void InventoryControl::vUpdateInventory(bool fullRebuild) {
  CCastMember* hero = heroMember();
  if (!hero) return;
  const int override = gInventorySparkleOverride;
  // The first call seeds the last override, so the starting override is not treated as a change.
  if (!s_bLastSparkleOverrideSet) {
    s_eLastSparkleOverride = override;
    s_bLastSparkleOverrideSet = true;
  }
  // With neither the current nor the previous override set, nothing can need a change, so the loop
  // is skipped. For example, if the override moves from item A to item B, A's slot loses its
  // callout and B's slot gains one.
  if (!fullRebuild && !hero->bIsInventoryDirty()) {
    if (override != eInventoryNothing || s_eLastSparkleOverride != eInventoryNothing) {
      for (int i = 0; i < m_nSlotCount; ++i) {
        SInventorySlot& slot = gInventorySlots[i];
        if (slot.m_bSparkle && slot.m_eItem != override) {
          slot.m_bSparkle = false;
          bInvokeMethod(m_clip, "vDisplayCallout", nullptr, "%i%b", i, 0);
        } else if (!slot.m_bSparkle && slot.m_eItem == override) {
          slot.m_bSparkle = true;
          bInvokeMethod(m_clip, "vDisplayCallout", nullptr, "%i%b", i, 1);
        }
      }
    }
    s_eLastSparkleOverride = override;
    return;
  }

  s_eLastSparkleOverride = override;
  int kept = 0;
  // Compaction keeps the held items in their old order, so they stay in place on screen. For
  // example, [A, B, C] with B gone becomes [A, C], and slot 2 onward is cleared.
  for (int i = 0; i < m_nSlotCount; ++i)
    if (heldCount(hero, gInventorySlots[i].m_eItem) > 0) gInventorySlots[kept++] = gInventorySlots[i];
  for (int i = kept; i < kInventorySlotCount; ++i) gInventorySlots[i] = SInventorySlot{};
  m_nSlotCount = kept;
  int unlisted = 0;
  // Item 0 stands for nothing and is skipped. New kinds are appended in item order after the kept
  // ones.
  for (int item = 1; item < kMaxInventoryItems; ++item) {
    const int count = heldCount(hero, item);
    if (count <= 0) continue;
    int slot = 0;
    while (slot < m_nSlotCount && gInventorySlots[slot].m_eItem != item) ++slot;
    if (slot < m_nSlotCount) {
      SInventorySlot& s = gInventorySlots[slot];
      s.m_nCount = count;
      s.m_bFocused = false;
      // Kept slots lose any sparkle they had, except for the override item.
      s.m_bSparkle = item == override;
    } else if (m_nSlotCount < kInventorySlotCount) {
      gInventorySlots[m_nSlotCount++] = SInventorySlot{count, item, false, true};
    } else {
      ++unlisted;
    }
  }
  // The HUD has seven slots: further kinds wait until a slot frees up.
  if (unlisted)
    redText("GENERAL", "InventoryControl: %d kinds of items held beyond the %d slots are not listed", unlisted,
            kInventorySlotCount);
  // The movie's list is rebuilt from scratch. Clearing the dirty flag stops the next incremental
  // call from rebuilding again, and the selection is cleared because slots may have moved.
  bInvokeMethod(m_clip, "vResetInventoryList", nullptr, "");
  for (int i = 0; i < m_nSlotCount; ++i) {
    const SInventorySlot& s = gInventorySlots[i];
    bInvokeMethod(m_clip, "vAddInventoryItem", nullptr, "%i%s%b", s.m_nCount, iconOf(s.m_eItem), s.m_bSparkle ? 1 : 0);
  }
  hero->vCleanInventory();
  clearSelection();
}

void InventoryControl::vFlashCallback(GFxMovieView*, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  // args[0] carries the state name for the two state commands.
  const char* name = args && argCount > 0 ? args[0].GetString() : nullptr;
  // "init_state" comes as the movie starts showing a state, and "arrived_at_state" once it has
  // reached it.
  if (std::strcmp(command, "inventory_init_state") == 0) {
    switch (nGetInventoryStateNumber(name)) {
      case 0:
        gIsExaminationModeOn = false;
        clearSelection();
        break;
      case 1:
        gIsExaminationModeOn = false;
        bInvokeMethod(m_clip, "vPlayCallout", nullptr, "%b", m_bCallout ? 1 : 0);
        clearSelection();
        break;
      // Opening the bag always does a full rebuild, turns the callout off and restarts the idle
      // timer.
      case 2:
        clearSelection();
        vUpdateInventory(true);
        m_bCallout = false;
        bInvokeMethod(m_clip, "vPlayCallout", nullptr, "%b", 0);
        m_fIdleTime = 0.0f;
        break;
      case 3: {
        clearSelection();
        // The examine panel is filled from the item recorded by handleOpenBag before it requested
        // state 3.
        const SInventoryProp* p = prop(m_eExaminedItem);
        const String header = szLocalize(p ? p->szNameTag : nullptr);
        const String body = szLocalize(p ? p->szExamineTag : nullptr);
        bInvokeMethod(m_clip, "vSetExamineHeaderText", nullptr, "%s", static_cast<const char*>(header));
        bInvokeMethod(m_clip, "vSetExamineBodyText", nullptr, "%s", static_cast<const char*>(body));
        bInvokeMethod(m_clip, "vSetExamineIcon", nullptr, "%s", iconOf(m_eExaminedItem));
        break;
      }
      default:
        break;
    }
  } else if (std::strcmp(command, "inventory_arrived_at_state") == 0) {
    // An unknown name gives -1. That clears the pending flag, but vUpdate then ignores input until
    // a known state arrives.
    gInventoryState = nGetInventoryStateNumber(name);
    m_bStateChangePending = false;
  } else if (std::strcmp(command, "bag_focus_gained") == 0) {
    m_bBagFocused = true;
  } else if (std::strcmp(command, "bag_focus_lost") == 0) {
    m_bBagFocused = false;
  } else if (std::strcmp(command, "inventory_list_focus_gained") == 0) {
    // Focus is tracked only for listed slots that hold an item; other indices are ignored.
    const int slot = slotArgument(args, argCount, m_nSlotCount);
    if (slot >= 0 && gInventorySlots[slot].m_eItem != eInventoryNothing) {
      gInventorySlots[slot].m_bFocused = true;
      soundEventGlobal("Play_Scroll");
    }
  } else if (std::strcmp(command, "inventory_list_focus_lost") == 0) {
    const int slot = slotArgument(args, argCount, m_nSlotCount);
    if (slot >= 0 && gInventorySlots[slot].m_eItem != eInventoryNothing) gInventorySlots[slot].m_bFocused = false;
  }
}
