// The HUD's inventory bag against a recording clip: its states and the
// waits between them, the lessons it drives, readying, combining and
// examining items with the script calls they make, the auto-close, and the
// item list with its seven slots.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cast/conversation_controller.h"
#include "cast/conversation_node_talk.h"
#include "cast/cast_member.h"
#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "ui/cursor.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "cast/tutorial_system.h"
#include "kit_fixture.h"
#include "ui/inventory_control.h"
#include "ui/overlay.h"

namespace {

using VM = VelmorVirtualMachine;

// Each native script function below appends one line here, naming itself and its integer
// arguments; SetUp and openWith clear it, so tests compare only the calls made since then.
std::vector<std::string> gScript;   // the script functions the bag called, with their arguments
std::vector<std::string> gRed;
// Installed as gRedTextEcho in SetUp and removed in TearDown, so every red text line the control
// echoes lands in gRed.
void captureRed(const char*, const char* text) { gRed.push_back(text); }

void purse(uint8_t* f) { gScript.push_back("Purse_On_Click " + std::to_string(frameInt(f, 0))); }
// The two arguments are read from frame offsets 0 and 4, one int each, so "Combine 1 2" lists the
// first and second item in call order.
void combine(uint8_t* f) {
  gScript.push_back("Combine " + std::to_string(frameInt(f, 0)) + " " + std::to_string(frameInt(f, 4)));
}
void examine(uint8_t* f) { gScript.push_back("Examine " + std::to_string(frameInt(f, 0))); }
void exitExamine(uint8_t* f) { gScript.push_back("ExitExamine " + std::to_string(frameInt(f, 0))); }

class Inventory : public KitTest {
protected:
  // The order matters: the kit must be started before the VM and the view exist. Tutorial
  // completion is cleared for every state so each lesson runs fresh, and the persistent data is
  // copied first so TearDown can put it back.
  void SetUp() override {
    KitTest::SetUp();
    start();
    VM::init();
    gRed.clear();
    gScript.clear();
    gRedTextEcho = captureRed;
    savedPersist = *gPersistentData;
    for (int i = 0; i < kTutorialStates; ++i) gPersistentData->vSetTutorialComplete(i, false);
    hero = std::make_unique<CCastMember>();
    game.setHero(hero.get(), 0);
    view = newView("HudContainer.gfx");
    // The control is bound to the movie's _level3 clip; the same clip is kept so table tests can
    // reset the control and bind it again for each row.
    control.vControlLoaded(view->clip("_level3"));
    clip = view->clip("_level3");
    InventoryControl::s_bLastSparkleOverrideSet = false;
    InventoryControl::s_eLastSparkleOverride = 0;
  }
  // Resets the control while its view still exists, then puts back every global a test may have
  // changed: hero list, cursor, lesson, conversation, persistent data, examination mode, sparkle
  // override, overlay request and delay, song block and red text echo.
  void TearDown() override {
    control.vResetValues();
    view->Release();
    gHeroCount = 0;
    gHeroList[0] = nullptr;
    gCursor.reset();
    gTutorialSystem.m_eCurrentState = eTutorialState_None;
    *gConversationController = CConversationController();
    *gPersistentData = savedPersist;
    gIsExaminationModeOn = false;
    gInventorySparkleOverride = 0;
    gOverlay->inventoryRequest = false;
    gOverlay->inventoryCloseDelay = 0.0f;
    wg_poSongMoveBlock = nullptr;
    InventoryControl::s_bLastSparkleOverrideSet = false;
    InventoryControl::s_eLastSparkleOverride = 0;
    gRedTextEcho = nullptr;
    // The VM is killed before KitTest tears down the kit.
    VM::kill();
    KitTest::TearDown();
  }
  // The level script's functions and the hero's bag event.
  static void bindScript() {
    VM::exportNativeFunction(nullptr, "void Purse_On_Click(int n)", purse);
    VM::exportNativeFunction(nullptr, "void CombineInventoryItems(EInventoryItem item1, EInventoryItem item2)",
                             combine);
    VM::exportNativeFunction(nullptr, "void ExamineInventoryItem(EInventoryItem item)", examine);
    VM::exportNativeFunction(nullptr, "void ExitExamineInventoryItem(EInventoryItem item)", exitExamine);
  }
  // The argument vector's data and size are passed through; an empty vector sends a count of zero.
  void callback(const char* command, const std::vector<GFxValue>& args = {}) {
    control.vFlashCallback(view, command, args.data(), unsigned(args.size()));
  }
  // The movie arrives at the state last asked for.
  void arrive(const char* state) {
    callback("inventory_init_state", {GFxValue(state)});
    callback("inventory_arrived_at_state", {GFxValue(state)});
  }
  // One frame with the cursor's edges as given.
  void frame(bool ok = false, bool cancel = false, float seconds = 1.0f / 30.0f) {
    gCursor.m_bOkReleased = ok;
    gCursor.m_bCancelReleased = cancel;
    control.vUpdate(seconds);
    gCursor.m_bOkReleased = gCursor.m_bCancelReleased = false;
  }
  // Keeps only the log lines for one method on _level3 and strips the prefix, leaving the argument
  // list, for example ("active") for vGotoFrameLabel.
  Lines calls(const char* method) {
    const std::string prefix = std::string("invoke _level3.") + method;
    Lines out;
    for (const std::string& line : view->log(prefix.c_str())) out.push_back(line.substr(prefix.size()));
    return out;
  }
  Lines states() { return calls("vGotoFrameLabel"); }
  // Setting the dirty flag makes the control rebuild its item list on the next update.
  void give(int item, int count = 1) {
    hero->m_anItemCounts[item] = count;
    hero->m_bInventoryDirty = true;
  }
  // Opens the bag on the items held and focuses the slot.
  void openWith(std::initializer_list<int> items, int focus = -1) {
    for (int item : items) give(item);
    arrive("inactive");
    gOverlay->inventoryRequest = true;
    frame();
    arrive("active");
    if (focus >= 0) callback("inventory_list_focus_gained", {GFxValue(), GFxValue(focus)});
    view->clearLog();
    gScript.clear();
  }
  int step() const { return gTutorialSystem.eGetCurrentState(); }

  CGame game;
  InventoryControl control;
  GFxMovieView* view = nullptr;
  GFxValue clip;
  std::unique_ptr<CCastMember> hero;
  CPersistData savedPersist;
  CConversationNodeTalk node;
};

// Lookup is case sensitive ("Active" gives -1), null gives -1, and a number past the last state
// gives the name "invalid".
TEST(InventoryStates, NamesAndNumbers) {
  const struct {
    const char* name;
    int number;
  } rows[] = {{"hidden", 0}, {"inactive", 1}, {"active", 2}, {"examine", 3}, {"invalid", -1}, {"Active", -1}};
  for (const auto& r : rows) EXPECT_EQ(nGetInventoryStateNumber(r.name), r.number) << r.name;
  EXPECT_EQ(nGetInventoryStateNumber(nullptr), -1);
  EXPECT_STREQ(szGetInventoryStateName(2), "active");
  EXPECT_STREQ(szGetInventoryStateName(7), "invalid");
}

// Two frames in "hidden" still give one "inactive" request, as the second waits for the arrival.
// Opening calls Purse_On_Click with 0 and closing calls it with 1.
TEST_F(Inventory, EachStateChangeWaitsForTheMovieToArrive) {
  bindScript();
  arrive("hidden");
  frame();
  frame();
  EXPECT_EQ(states(), Lines{"(\"inactive\")"}) << "one request until the movie arrives";
  arrive("inactive");
  EXPECT_EQ(gInventoryState, 1);
  callback("bag_focus_gained");
  frame(true);
  EXPECT_EQ(states(), (Lines{"(\"inactive\")", "(\"active\")"}));
  EXPECT_EQ(gScript, Lines{"Purse_On_Click 0"});
  arrive("active");
  frame(true);   // a click on the bag closes it
  EXPECT_EQ(gScript, (Lines{"Purse_On_Click 0", "Purse_On_Click 1"}));
  EXPECT_EQ(states().back(), "(\"inactive\")");
  // An unknown state name sets the state number to -1.
  arrive("bogus");
  EXPECT_EQ(gInventoryState, -1);
}

// While a conversation has a current node the bag is asked to hide and stays hidden; the overlay
// request is consumed by the frame that opens the bag.
TEST_F(Inventory, ConversationsHideTheBagAndTheOverlayRequestOpensIt) {
  arrive("inactive");
  gConversationController->m_poCurrentNode = &node;
  frame();
  EXPECT_EQ(states(), Lines{"(\"hidden\")"});
  arrive("hidden");
  frame();
  EXPECT_EQ(states().size(), 1u) << "hidden while the conversation lasts";
  gConversationController->m_poCurrentNode = nullptr;
  frame();
  arrive("inactive");
  gOverlay->inventoryRequest = true;
  frame();
  EXPECT_FALSE(gOverlay->inventoryRequest);
  EXPECT_EQ(states().back(), "(\"active\")");
  EXPECT_EQ(gScript, Lines{}) << "a missing script function does nothing";
}

// A song block may keep the bag hidden; without one, or with its flag clear,
// the hidden bag shows itself closed.
TEST_F(Inventory, ASongBlockCanKeepTheBagHidden) {
  CSongMoveBlockActor song;
  const struct {
    bool block, keepHidden, shows;
  } rows[] = {{false, false, true}, {true, false, true}, {true, true, false}};
  // Each row starts from a fresh log and a fresh "hidden" arrival, so an "inactive" request shows
  // whether the bag came out.
  for (const auto& r : rows) {
    song.m_bInventoryHidden = r.keepHidden;
    wg_poSongMoveBlock = r.block ? &song : nullptr;
    view->clearLog();
    arrive("hidden");
    frame();
    EXPECT_EQ(states(), r.shows ? Lines{"(\"inactive\")"} : Lines{}) << r.block << r.keepHidden;
  }
  // The last row left the block set with the bag held hidden; clearing the flag lets the very next
  // frame ask for "inactive".
  song.m_bInventoryHidden = false;   // the song lets go of the bag
  frame();
  EXPECT_EQ(states(), Lines{"(\"inactive\")"});
}

// Each row clicks the closed bag during one lesson step; the rows list which steps allow the bag
// to open. The bag lesson is also marked complete and moves on to the use lesson.
TEST_F(Inventory, SomeLessonsKeepTheBagShutAndTheBagLessonMovesOn) {
  const struct {
    int step;
    bool opens;
  } rows[] = {{0, true}, {1, false}, {2, false}, {3, true}, {9, false}, {10, true}, {11, false}, {12, false}, {13, false}};
  for (const auto& r : rows) {
    // A request pending from the previous row would block this row's request, so it is cleared
    // first.
    control.m_bStateChangePending = false;
    arrive("inactive");
    gTutorialSystem.m_eCurrentState = r.step;
    view->clearLog();
    callback("bag_focus_gained");
    frame(true);
    EXPECT_EQ(states() == Lines{"(\"active\")"}, r.opens) << r.step;
    if (r.step == eTutorialState_InventoryBag) {
      EXPECT_TRUE(gPersistentData->bGetTutorialComplete(eTutorialState_InventoryBag));
      EXPECT_EQ(step(), eTutorialState_InventoryUse);
    }
  }
}

// The first click readies the focused item and selects its slot; clicking a second item combines
// the two (the readied one first) without changing what is readied.
TEST_F(Inventory, ReadyingCombiningAndUnreadyingItems) {
  bindScript();
  openWith({eInventoryItem_Hat, eInventoryItem_Book}, 0);
  frame(true);
  EXPECT_EQ(hero->eGetCurrentReadyItem(), eInventoryItem_Hat);
  EXPECT_EQ(control.m_nSelectedSlot, 0);
  EXPECT_EQ(calls("vSelectInventoryItem"), Lines{"(0)"});
  // Another item: combined, and the first stays readied.
  callback("inventory_list_focus_lost", {GFxValue(), GFxValue(0)});
  callback("inventory_list_focus_gained", {GFxValue(), GFxValue(1)});
  frame(true);
  EXPECT_EQ(gScript, (Lines{"Combine 1 2"}));
  EXPECT_EQ(hero->eGetCurrentReadyItem(), eInventoryItem_Hat);
  // The same item again clears the selection.
  callback("inventory_list_focus_lost", {GFxValue(), GFxValue(1)});
  // Refocusing the readied item and clicking unreadies it and sets the selected slot to -1.
  callback("inventory_list_focus_gained", {GFxValue(), GFxValue(0)});
  frame(true);
  EXPECT_EQ(hero->eGetCurrentReadyItem(), eInventoryNothing);
  EXPECT_EQ(control.m_nSelectedSlot, -1);
  // A back press with an item readied unreadies it.
  frame(true);
  ASSERT_EQ(hero->eGetCurrentReadyItem(), eInventoryItem_Hat);
  frame(false, true);
  EXPECT_EQ(hero->eGetCurrentReadyItem(), eInventoryNothing);
  EXPECT_EQ(calls("vSelectInventoryItem").back(), "(0)");
}

// Pressing ok and cancel in one frame counts as a back press; with nothing readied it examines the
// focused item instead of readying it, turning examination mode on and asking for the "examine"
// state.
TEST_F(Inventory, OkAndCancelTogetherAreABackPressThatExaminesTheItem) {
  bindScript();
  openWith({eInventoryItem_Book}, 0);
  frame(true, true);
  EXPECT_EQ(hero->eGetCurrentReadyItem(), eInventoryNothing) << "not readied";
  EXPECT_EQ(gScript, Lines{"Examine 2"});
  EXPECT_EQ(states(), Lines{"(\"examine\")"});
  EXPECT_TRUE(gIsExaminationModeOn);
  arrive("examine");
  // Once the movie arrives at "examine", the icon is set from the item's entry in gInventoryProps.
  EXPECT_EQ(calls("vSetExamineIcon"), Lines{"(\"" + std::string(gInventoryProps[eInventoryItem_Book].szIconSwf) + "\")"});
  // Ok in examination calls the exit script with the same item, turns examination mode off and
  // asks for "active".
  frame(true);
  EXPECT_EQ(gScript, (Lines{"Examine 2", "ExitExamine 2"}));
  EXPECT_FALSE(gIsExaminationModeOn);
  EXPECT_EQ(states().back(), "(\"active\")");
}

// Leaving the music sheet's examination moves to the first sidequest step only when no lesson is
// running (step 0); during another lesson the step stays.
TEST_F(Inventory, LeavingTheMusicSheetsExaminationStartsTheSidequest) {
  for (bool idle : {true, false}) {
    control.m_bStateChangePending = false;
    gTutorialSystem.m_eCurrentState = 0;
    openWith({eInventoryItem_Music_Sheet}, 0);
    frame(false, true);
    arrive("examine");
    if (!idle) gTutorialSystem.m_eCurrentState = eTutorialState_FloorArrow0;
    frame(true);
    EXPECT_EQ(step(), idle ? eTutorialState_Sidequest1 : eTutorialState_FloorArrow0) << idle;
  }
}

// Each row holds the bag open for 2 s in 0.05 s frames. With no delay it closes after a second of
// idle; a pointer in the focus frame, a delay longer than 2 s, or lesson steps 4 and 8 keep it
// open, while a 1.5 s delay still closes it within the 2 s.
TEST_F(Inventory, TheOpenBagClosesAfterASecondIdleUnlessDelayedOrInALesson) {
  const struct {
    float delay;
    int step;
    bool focusFrame;
    bool closes;
  } rows[] = {{0, 0, false, true},   {0, 0, true, false},  {5, 0, false, false},
              {1.5f, 0, false, true}, {0, 4, false, false}, {0, 8, false, false}};
  for (const auto& r : rows) {
    // Resetting clears the control's state, so it is bound to the clip again and the pending flag
    // cleared before the row opens the bag.
    control.vResetValues();
    control.vControlLoaded(clip);
    control.m_bStateChangePending = false;
    for (int& c : hero->m_anItemCounts) c = 0;
    openWith({eInventoryItem_Hat});
    gTutorialSystem.m_eCurrentState = r.step;
    view->setValue("_level3.bMouseInFocusFrame", GFxValue(r.focusFrame));
    gOverlay->inventoryCloseDelay = r.delay;
    for (int i = 0; i < 40; ++i) frame(false, false, 0.05f);   // 2 s
    EXPECT_EQ(states() == Lines{"(\"inactive\")"}, r.closes) << r.delay << " " << r.step << " " << r.focusFrame;
  }
}

// A frame whose click is refused adds no idle time: 0.9 s, then a refused 0.9 s frame, then 0.1 s
// gives 1.0 s, not 1.9 s.
TEST_F(Inventory, AFrameARefusedClickSpendsSkipsTheAutoClose) {
  openWith({eInventoryItem_Hat}, 0);
  gTutorialSystem.m_eCurrentState = eTutorialState_InventoryExamine;   // clicks refused; no auto-close anyway
  view->setValue("_level3.bMouseInFocusFrame", GFxValue(false));
  frame(false, false, 0.9f);
  frame(true, false, 0.9f);   // refused: the idle time is not counted
  EXPECT_NEAR(control.m_fIdleTime, 0.9f, 1e-6f);
  frame(false, false, 0.1f);
  EXPECT_NEAR(control.m_fIdleTime, 1.0f, 1e-6f);
}

// Each row opens the bag with nothing readied and both script halves held, focuses the row's item
// by searching the slots, then sets the lesson step so the opening itself is not refused. Result
// names what the press did; stepAfter is the step left afterwards, 0 where the lesson finished.
TEST_F(Inventory, InventoryLessonsRefuseWhatTheyDoNotTeach) {
  bindScript();
  const struct {
    int step;
    int item;
    bool ok, cancel;
    const char* result;   // "ready", "examine" or "" (refused)
    int stepAfter;
  } rows[] = {
      {4, eInventoryItem_Hat, true, false, "", 4},
      {4, eInventoryItem_Book, true, false, "ready", 0},
      {5, eInventoryItem_Empty_Watering_Can, true, false, "", 5},
      {5, eInventoryItem_Hat, false, true, "", 5},
      {5, eInventoryItem_Empty_Watering_Can, false, true, "examine", 0},
      {8, eInventoryItem_Music_Sheet, false, true, "examine", 0},
      {6, eInventoryItem_Script_Half_2, true, false, "", 6},
      {6, eInventoryItem_Script_Half_1, true, false, "ready", 7},
      {7, eInventoryItem_Hat, false, true, "", 7},
  };
  for (const auto& r : rows) {
    control.vResetValues();
    control.vControlLoaded(clip);
    control.m_bStateChangePending = false;
    for (int& c : hero->m_anItemCounts) c = 0;
    hero->vSetCurrentReadyItem(eInventoryNothing);
    gTutorialSystem.m_eCurrentState = 0;
    give(eInventoryItem_Script_Half_1);
    give(eInventoryItem_Script_Half_2);
    openWith({r.item});
    for (int i = 0; i < control.m_nSlotCount; ++i)
      if (gInventorySlots[i].m_eItem == r.item) callback("inventory_list_focus_gained", {GFxValue(), GFxValue(i)});
    gTutorialSystem.m_eCurrentState = r.step;
    frame(r.ok, r.cancel);
    const std::string what = std::string(r.result);
    EXPECT_EQ(hero->eGetCurrentReadyItem() == r.item, what == "ready") << r.step << " " << r.item;
    EXPECT_EQ(states() == Lines{"(\"examine\")"}, what == "examine") << r.step << " " << r.item;
    EXPECT_EQ(step(), r.stepAfter) << r.step << " " << r.item;
    gIsExaminationModeOn = false;
  }
}

// Tape is kept in place though Book is gone; the watering can is appended with its count of 2 and
// sparkles as new, and Tape sparkles through the override.
TEST_F(Inventory, TheListKeepsItsOrderDropsGoneItemsAndAppendsNewOnesSparkling) {
  openWith({eInventoryItem_Hat, eInventoryItem_Book, eInventoryItem_Tape});
  ASSERT_EQ(control.m_nSlotCount, 3);
  give(eInventoryItem_Book, 0);
  give(eInventoryItem_Empty_Watering_Can, 2);
  gInventorySparkleOverride = eInventoryItem_Tape;
  frame();
  ASSERT_EQ(control.m_nSlotCount, 3);
  const int expected[][3] = {{eInventoryItem_Hat, 1, 0}, {eInventoryItem_Tape, 1, 1}, {eInventoryItem_Empty_Watering_Can, 2, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gInventorySlots[i].m_eItem, expected[i][0]) << i;
    EXPECT_EQ(gInventorySlots[i].m_nCount, expected[i][1]) << i;
    EXPECT_EQ(gInventorySlots[i].m_bSparkle, expected[i][2] != 0) << i;
  }
  // The rebuild resets the movie's list once and adds each remaining slot once, then clears the
  // hero's dirty flag.
  EXPECT_EQ(calls("vResetInventoryList").size(), 1u);
  EXPECT_EQ(calls("vAddInventoryItem").size(), 3u);
  EXPECT_FALSE(hero->bIsInventoryDirty());
  // Unchanged inventory: only the override's sparkle moves.
  gInventorySparkleOverride = eInventoryItem_Hat;
  view->clearLog();
  frame();
  EXPECT_EQ(calls("vDisplayCallout"), (Lines{"(0, true)", "(1, false)", "(2, false)"}));
}

// The HUD has seven slots: further kinds are not listed, and the movie's
// slot indexes outside the listed slots are ignored.
TEST_F(Inventory, NeverMoreThanSevenSlotsAndForeignSlotIndexesAreIgnored) {
  openWith({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(control.m_nSlotCount, kInventorySlotCount);
  EXPECT_EQ(gInventorySlots[6].m_eItem, 7);
  ASSERT_FALSE(gRed.empty());
  EXPECT_NE(gRed.back().find("2 kinds"), std::string::npos) << gRed.back();
  for (double slot : {-1.0, 7.0, 1e9, 0.5e-300, -0.0}) callback("inventory_list_focus_gained", {GFxValue(), GFxValue(slot)});
  callback("inventory_list_focus_gained", {GFxValue(), GFxValue("3")});
  callback("inventory_list_focus_gained", {GFxValue()});
  int focused = 0;
  for (const SInventorySlot& s : gInventorySlots) focused += s.m_bFocused;
  EXPECT_EQ(focused, 1) << "only slot 0 (from -0.0 and the tiny index)";
  EXPECT_TRUE(gInventorySlots[0].m_bFocused);
}

// Only a status update carrying the inventory icon plays the callout; the control remembers it and
// plays it again when the bag arrives at "inactive".
TEST_F(Inventory, TheInventoryBannerPlaysTheCallout) {
  FlashEvent event;
  event.m_eType = eFlashEvent_StatusUpdate;
  event.m_nParam1 = eStatusIcon_Map;
  control.vHandleEvent(event);
  EXPECT_EQ(calls("vPlayCallout"), Lines{});
  event.m_nParam1 = eStatusIcon_Inventory;
  control.vHandleEvent(event);
  EXPECT_EQ(calls("vPlayCallout"), Lines{"(true)"});
  EXPECT_TRUE(control.m_bCallout);
  arrive("inactive");
  EXPECT_EQ(calls("vPlayCallout").back(), "(true)") << "replayed when the bag closes";
}

// A hidden HUD makes the clip invisible, yet the state requests carry on and a hidden bag still
// asks for "inactive".
TEST_F(Inventory, AHiddenHudHidesTheClipAndTheStatesGoOn) {
  arrive("hidden");
  game.hudHidden = true;
  frame();
  EXPECT_FALSE(view->isVisible("_level3"));
  EXPECT_EQ(states(), Lines{"(\"inactive\")"});
  game.hudHidden = false;
  frame();
  EXPECT_TRUE(view->isVisible("_level3"));
}

// A bag hidden with the HUD (a flyby) under a resting pointer is neither
// clicked open nor counted as the pointer's space; shown again, it is.
TEST_F(Inventory, AHiddenBagUnderThePointerNeitherOpensNorTakesThePointer) {
  arrive("inactive");
  callback("bag_focus_gained");
  clip.SetMember("bMouseInInventorySpace", GFxValue(true));
  game.hudHidden = true;
  frame(true);
  EXPECT_EQ(states(), Lines{}) << "not opened";
  EXPECT_EQ(gScript, Lines{});
  EXPECT_FALSE(g_bMouseInInventorySpace);
  game.hudHidden = false;
  frame(true);
  EXPECT_EQ(states(), Lines{"(\"active\")"});
  EXPECT_TRUE(g_bMouseInInventorySpace);
}

// After a reset the state is -1, the pointer flag is false, the slot list is empty with slot 0
// cleared, and nothing is selected.
TEST_F(Inventory, ResetForgetsEverything) {
  openWith({eInventoryItem_Hat}, 0);
  g_bMouseInInventorySpace = true;
  control.vResetValues();
  EXPECT_EQ(gInventoryState, -1);
  EXPECT_FALSE(g_bMouseInInventorySpace);
  EXPECT_EQ(control.m_nSlotCount, 0);
  EXPECT_EQ(gInventorySlots[0].m_eItem, 0);
  EXPECT_EQ(control.m_nSelectedSlot, -1);
}

}  // namespace
