// The tutorial overlay: the movie handshake, the lesson row each step sends,
// the inventory lessons' slots and sparkle, pauses and conversations putting
// a step aside, the OK-dismissed steps, the items that start lessons, and the
// two script natives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cast/conversation_node_talk.h"
#include "cursor_fixture.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"

namespace {

using VM = VelmorVirtualMachine;

// Fixture over the cursor level that starts the tutorial system and stops a test at once if there
// is no movie view, since every helper below reads or fires into that view.
class Tutorial : public CursorLevel {
protected:
  void SetUp() override {
    CursorLevel::SetUp();
    gTutorialSystem.init();
    ASSERT_NE(view(), nullptr);
  }
  void TearDown() override {
    // Tests set the global pause flag directly, so it is cleared here before the level below is
    // torn down.
    game.paused = false;
    CursorLevel::TearDown();
  }
  // Reads the system's own movie view member; after kill it is null, as the init-and-kill test
  // shows.
  GFxMovieView* view() const { return gTutorialSystem.m_pMovieView; }
  // The movie has its button icons: lessons are sent from now on.
  void iconsIn() { view()->fire("dependency_loaded", {view()->clip("_root.ButtonIcons")}); }
  // One tick of a thirtieth of a second; each step change and each row sent in these tests happens
  // inside this call.
  void frame() { gTutorialSystem.process(1.0f / 30.0f); }
  // One line per call of the movie's vSetTutorialState, with its arguments formatted as in the
  // tables below.
  Lines sent() { return calls(view(), "invoke _root.vSetTutorialState"); }
  int step() const { return gTutorialSystem.eGetCurrentState(); }
  // Sets the count rather than adding to it, so giving the same item twice still leaves the given
  // count.
  void give(int item, int count = 1) { hero->m_anItemCounts[item] = count; }
  static bool done(int s) { return gPersistentData->bGetTutorialComplete(s); }
  // A conversation counts as under way while the controller's current node is set, so on points it
  // at the fixture's own node and off clears it.
  void talk(bool on) { gConversationController->m_poCurrentNode = on ? &node : nullptr; }
  CConversationNodeTalk node;
};

TEST_F(Tutorial, TheMovieLoadsItsIconsAndSubstitutesThemIntoHelpEntries) {
  EXPECT_STREQ(gTutorialSystem.m_pMovieDef->GetFileURL(), "flash\\TutorialOverlay.gfx");
  // The loaded event only asks the movie to load the icon library into ButtonIcons; rows start
  // after dependency_loaded hands that clip back, as the empty log after one frame shows.
  view()->fire("tutorial_overlay_loaded");
  EXPECT_EQ(calls(view(), "invoke _root.vLoadDependencyIntoObject"),
            Lines{"(\"WiiButtonIconLibrary.swf\", \"ButtonIcons\", 0)"});
  frame();
  EXPECT_EQ(sent(), Lines{}) << "nothing before the icons are in";
  iconsIn();
  view()->fire("help_text_entry_added", {view()->clip("_root.entry")});
  // Each help entry added later gets the icon array of that same clip as its image substitutions.
  EXPECT_EQ(calls(view(), "invoke _root.entry.setImageSubstitutions"),
            Lines{"(clip(_root.ButtonIcons.m_abmpButtonIcons))"});
}

TEST_F(Tutorial, TheLessonsIntroAndOutroPlayTheirSounds) {
  startSound();
  view()->fire("intro_start");
  view()->fire("outro_start");
  // The sounds follow the order of the events: intro, then outro.
  EXPECT_EQ(sounds(), (Lines{"Play_InspectUI", "Play_InspectUIDwn"}));
}

TEST_F(Tutorial, EachStepSendsItsRowEveryFrameUnlessTheMovieIsInDebug) {
  iconsIn();
  const struct {
    int step;
    const char* row;
  } rows[] = {
      {0, "(\"hidden\", \"\", \"\")"},
      {1, "(\"zelka\", \"Tutorial_Point_01\", \"\")"},
      {2, "(\"lphone\", \"Tutorial_Phone_01\", \"\")"},
      {3, "(\"inventory_bag\", \"Tutorial_Inventory_Bag_01\", \"\")"},
      {7, "(\"center\", \"Tutorial_Inventory_Combine_02\", \"\")"},
      {9, "(\"center\", \"Tutorial_Sidequest_02\", \"\")"},
      {10, "(\"dovan\", \"Tutorial_Sidequest_03\", \"ui_helptext_8\")"},
      {11, "(\"center\", \"Tutorial_Shine_token_01\", \"ui_helptext_8\")"},
      {12, "(\"arrow_0\", \"Tutorial_Floor_Arrow_01\", \"\")"},
      {13, "(\"arrow_1\", \"Tutorial_Floor_Arrow_02\", \"\")"},
  };
  // Steps 0 and 3 need a hero that holds nothing, or lessons would start.
  for (const auto& r : rows) {
    // Writing the member directly skips vSetCurrentState, so only the per-frame row is under test
    // here.
    gTutorialSystem.m_eCurrentState = r.step;
    view()->clearLog();
    frame();
    frame();
    // Two frames give two identical lines, so the row is resent each frame and not only when the
    // step changes; of the listed steps only 10 and 11 carry the ui_helptext_8 third argument.
    EXPECT_EQ(sent(), (Lines{r.row, r.row})) << r.step;
  }
  // Once the movie's _root._DEBUG is true no row is sent, though a step is still set.
  view()->setValue("_root._DEBUG", GFxValue(true));
  view()->clearLog();
  frame();
  EXPECT_EQ(sent(), Lines{});
}

TEST_F(Tutorial, InventoryLessonsPointAtTheFirstSlotShowingTheirItemAndSparkleIt) {
  iconsIn();
  // Slots as laid out: 0 hat, 2 book, 3 music sheet, 4 script half 3, 5 script half 1; the hero
  // holds halves 1 to 4, one each.
  gInventorySlots[0].m_eItem = eInventoryItem_Hat;
  gInventorySlots[2].m_eItem = eInventoryItem_Book;
  gInventorySlots[3].m_eItem = eInventoryItem_Music_Sheet;
  gInventorySlots[4].m_eItem = eInventoryItem_Script_Half_3;
  gInventorySlots[5].m_eItem = eInventoryItem_Script_Half_1;
  give(eInventoryItem_Script_Half_1);
  give(eInventoryItem_Script_Half_2);
  give(eInventoryItem_Script_Half_3);
  give(eInventoryItem_Script_Half_4);
  gPersistentData->vSetTutorialComplete(eTutorialState_Zelka, true);
  const struct {
    int step;
    const char* target;   // null: nothing sent
    int override;
  } rows[] = {
      {4, "inventory_item_2", eInventoryItem_Book},
      {5, nullptr, 77},   // no slot shows the watering can: the override is left as it was
      {6, "inventory_item_5", eInventoryItem_Script_Half_1},   // the lower pair first
      {8, "inventory_item_3", eInventoryItem_Music_Sheet},
      {7, "center", 0},
  };
  for (const auto& r : rows) {
    gTutorialSystem.m_eCurrentState = r.step;
    // Preset before each row so a row that leaves the override alone shows up as 77, as step 5
    // does.
    gInventorySparkleOverride = 77;
    view()->clearLog();
    frame();
    const Lines lines = sent();
    if (r.target) {
      ASSERT_EQ(lines.size(), 1u) << r.step;
      // Only the first argument, up to the first comma, is compared: for step 4 that is
      // ("inventory_item_2".
      EXPECT_EQ(lines[0].substr(0, lines[0].find(',')), "(\"" + std::string(r.target) + "\"") << r.step;
    } else {
      EXPECT_EQ(lines, Lines{}) << r.step;
    }
    EXPECT_EQ(gInventorySparkleOverride, r.override) << r.step;
  }
  // Leaving a lesson through the script call clears the override.
  gTutorialSystem.m_eCurrentState = eTutorialState_Sidequest0;
  gInventorySparkleOverride = eInventoryItem_Music_Sheet;
  gTutorialSystem.vSetCurrentState(eTutorialState_FloorArrow0);
  EXPECT_EQ(gInventorySparkleOverride, 0);
}

TEST_F(Tutorial, PausingFinishesThePhoneLessonAndMovesTheSidequestOn) {
  // Worked trace: at Sidequest1 under a pause, one frame finishes Sidequest1 and moves to
  // Sidequest2; the next paused frame finishes LPhone and leaves no step, so the phone lesson ends
  // one frame after the sidequest moves on.
  game.paused = true;
  gTutorialSystem.m_eCurrentState = eTutorialState_Sidequest1;
  frame();
  EXPECT_TRUE(done(eTutorialState_Sidequest1));
  EXPECT_EQ(step(), eTutorialState_Sidequest2);
  EXPECT_FALSE(done(eTutorialState_LPhone)) << "the sidequest took the pause";
  frame();
  EXPECT_TRUE(done(eTutorialState_LPhone));
  EXPECT_EQ(step(), eTutorialState_None);
  // Step 10 ends when the pause ends.
  gTutorialSystem.m_eCurrentState = eTutorialState_Sidequest2;
  // One paused frame at Sidequest2, then one after the pause is lifted, finish it.
  frame();
  game.paused = false;
  frame();
  EXPECT_TRUE(done(eTutorialState_Sidequest2));
  EXPECT_EQ(step(), eTutorialState_None);
}

TEST_F(Tutorial, APauseOrAConversationPutsTheStepAsideUntilItIsOver) {
  // The phone lesson, which a pause finishes, is marked done before any row runs.
  gPersistentData->vSetTutorialComplete(eTutorialState_LPhone, true);
  const struct {
    int step;
    bool pause;
    bool finishMeanwhile;
    int back;         // the step after
    bool inventory;   // the bag was asked to open
  } rows[] = {
      {5, false, false, 5, true},  {1, true, false, 1, false}, {7, false, false, 6, true},
      {12, false, true, 0, false}, {8, true, false, 8, true},  {11, false, false, 0, false},
  };
  for (const auto& r : rows) {
    gTutorialSystem.m_eCurrentState = r.step;
    gOverlay->inventoryRequest = false;
    if (r.pause)
      game.paused = true;
    else
      talk(true);
    // The first frame under the pause or conversation clears the step, and the second leaves it
    // cleared.
    frame();
    EXPECT_EQ(step(), eTutorialState_None) << r.step;
    frame();
    EXPECT_EQ(step(), eTutorialState_None) << r.step << ": not while it lasts";
    // In the step 12 row the step is finished while set aside, so it is not brought back and the
    // step after is none.
    if (r.finishMeanwhile) gPersistentData->vSetTutorialComplete(r.step, true);
    game.paused = false;
    talk(false);
    frame();
    // Most steps come back as they were; 7 comes back as 6, and 11 does not come back but is
    // marked done instead.
    EXPECT_EQ(step(), r.back) << r.step;
    // Only the rows that restore 5, 6 (from 7) and 8 ask for the inventory bag to open.
    EXPECT_EQ(gOverlay->inventoryRequest, r.inventory) << r.step;
    // Nothing is left set aside once the step has been restored or dropped.
    EXPECT_EQ(gTutorialSystem.m_eDeferredState, 0) << r.step;
    if (r.step == eTutorialState_ShineToken) {
      EXPECT_TRUE(done(eTutorialState_ShineToken));
    }
    // Reset so the next row starts from no step.
    gTutorialSystem.m_eCurrentState = 0;
  }
}

TEST_F(Tutorial, OkDismissesStepsTenAndElevenOnlyAfterThreeFrames) {
  for (int s : {int(eTutorialState_Sidequest2), int(eTutorialState_ShineToken)}) {
    gTutorialSystem.m_eCurrentState = s;
    // OK stays released across all frames for this step until it is cleared after the checks.
    gCursor.m_bOkReleased = true;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(step(), s) << "the first three frames ignore OK";
    // Left another way, the count stays for next time.
    gTutorialSystem.m_eCurrentState = 0;
    frame();
    gTutorialSystem.m_eCurrentState = s;
    // With player controls off the step stays; the next frame with controls back dismisses it and
    // marks it done.
    game.playerControlsAllowed = false;
    frame();
    EXPECT_EQ(step(), s) << "not without player controls";
    game.playerControlsAllowed = true;
    frame();
    EXPECT_EQ(step(), 0) << s;
    EXPECT_TRUE(done(s));
    // The count went back to 0: three more frames are needed next time.
    gTutorialSystem.m_eCurrentState = s;
    frame();
    EXPECT_EQ(step(), s);
    gCursor.m_bOkReleased = false;
    gTutorialSystem.m_eCurrentState = 0;
  }
}

TEST_F(Tutorial, HeldItemsStartTheirLessons) {
  const struct {
    std::vector<int> items;
    int step;
    bool inventory;
  } rows[] = {
      {{eInventoryItem_Hat}, 0, false},
      {{eInventoryItem_Book}, 3, false},
      {{eInventoryItem_Empty_Watering_Can}, 5, true},
      {{eInventoryItem_Music_Sheet}, 8, true},
      {{eInventoryItem_Tape, eInventoryItem_Script_Half_5, eInventoryItem_Script_Half_6}, 6, true},
      {{eInventoryItem_Tape, eInventoryItem_Script_Half_5}, 0, false},
      {{eInventoryItem_Book, eInventoryItem_Music_Sheet}, 3, false},
  };
  for (const auto& r : rows) {
    // Each row starts from a hero holding nothing and no lesson finished, so an earlier row's
    // completions cannot hold a later lesson back.
    for (int& c : hero->m_anItemCounts) c = 0;
    for (int i = 0; i < kTutorialStates; ++i) gPersistentData->vSetTutorialComplete(i, false);
    for (int item : r.items) give(item);
    gTutorialSystem.m_eCurrentState = 0;
    gOverlay->inventoryRequest = false;
    frame();
    // Worked rows: a hat starts nothing, a book starts 3, the watering can 5 and the music sheet 8
    // (both asking for the bag), tape with halves 5 and 6 starts 6 but tape with half 5 alone
    // starts none, and a book with a music sheet starts the book's 3.
    EXPECT_EQ(step(), r.step) << r.items[0];
    EXPECT_EQ(gOverlay->inventoryRequest, r.inventory) << r.items[0];
    EXPECT_TRUE(done(eTutorialState_Zelka)) << "holding anything finishes the pointing lesson";
  }
  // A finished lesson does not start again.
  for (int& c : hero->m_anItemCounts) c = 0;
  give(eInventoryItem_Book);
  // With the bag lesson marked done, holding a book leaves the step at none.
  gPersistentData->vSetTutorialComplete(eTutorialState_InventoryBag, true);
  gTutorialSystem.m_eCurrentState = 0;
  frame();
  EXPECT_EQ(step(), 0);
}

TEST_F(Tutorial, InitAndKillResetTheStepsButNotTheFrameCounts) {
  gTutorialSystem.m_eCurrentState = eTutorialState_ShineToken;
  frame();
  frame();
  // Two frames at the shine token step count two in the class's static counter.
  ASSERT_EQ(CTutorialSystem::s_nShineTokenFrames, 2);
  gTutorialSystem.kill();
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(view(), nullptr);
  gTutorialSystem.init();
  EXPECT_EQ(step(), 0);
  // Kill and init reset the step and the view but leave the static counter at two.
  EXPECT_EQ(CTutorialSystem::s_nShineTokenFrames, 2);
}

TEST_F(Tutorial, ScriptNativesWorkOnTheObjectAndRaiseOnNull) {
  // Called before the exports are looked up by their canonical names.
  CTutorialSystem::initClass();
  // Builds the canonical name from the class name and the declaration as written, finds the export
  // of that name and turns its value into a callable native; a missing export fails the test and
  // yields null.
  auto native = [](const char* declaration) -> VelmorNativeFunction {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CTutorialSystem", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  };
  VelmorNativeFunction get = native("ETutorialState eGetCurrentState()");
  VelmorNativeFunction set = native("void vSetCurrentState(ETutorialState eState)");
  ASSERT_TRUE(get && set);
  // The registered handle stands for the object inside the argument frame.
  const uint32_t self = VM::registerObject(&gTutorialSystem, 0);
  uint8_t frame[16] = {};
  // For the setter the frame holds the object handle at byte 0 and the new state at byte 4.
  setFrameInt(frame, 0, int32_t(self));
  setFrameInt(frame, 4, eTutorialState_FloorArrow1);
  set(frame);
  EXPECT_EQ(step(), eTutorialState_FloorArrow1);
  // For the getter the handle goes at byte 4 and the result comes back at byte 0, over the
  // setter's handle.
  setFrameInt(frame, 4, int32_t(self));
  get(frame);
  EXPECT_EQ(frameInt(frame, 0), eTutorialState_FloorArrow1);
  VM::unregisterObject(self);

  const struct {
    VelmorNativeFunction fn;
    const char* text;
  } nulls[] = {{get, "CTutorialSystem::eGetCurrentState - called on NULL object"},
               {set, "CTutorialSystem::vSetCurrentState - called on NULL object"}};
  // Each native run on a zeroed frame is expected to set the NULL-object message for its own name
  // and code -10.
  for (const auto& n : nulls) {
    uint8_t empty[16] = {};
    VM::nativeFunctionExceptionMessage.empty();
    n.fn(empty);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), n.text);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
  }
  EXPECT_EQ(step(), eTutorialState_FloorArrow1) << "nothing else happened";
}

}  // namespace
