// The adventure cursor: pointer smoothing and fading, picking, clicks, the
// icon and popups on its recording movie, and the two mended faults (a
// despawned actor between frames, a full candidate group).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cast/conversation_node_talk.h"
#include "core/fatal.h"
#include "cursor_fixture.h"
#include "platform/render_fixture.h"
#include "render/render_records.h"

namespace {

using Hooks = std::vector<std::string>;

std::vector<std::string> gRed;
void captureRed(const char*, const char* text) { gRed.push_back(text); }

// Adds capture of red debug text and shortcuts to the cursor's movie view and hovered actor on top
// of the cursor level; each test starts with gRed empty.
class Cursor : public CursorLevel {
protected:
  void SetUp() override {
    CursorLevel::SetUp();
    gRed.clear();
    // Installed after the base setup and removed in TearDown before the base teardown, so only
    // text echoed while the test body runs lands in gRed.
    gRedTextEcho = captureRed;
  }
  void TearDown() override {
    gRedTextEcho = nullptr;
    CursorLevel::TearDown();
  }
  // Null whenever no movie loaded, as when the Flash kit was killed before init; helpers that log
  // through it must check first.
  GFxMovieView* view() const { return gCursor.m_pMovieView; }
  // The movie reports itself loaded with its cursor clip.
  void loaded() {
    ASSERT_NE(view(), nullptr);
    // Tests that read the greeting calls or popups must call this after gCursor.init(); the ASSERT
    // leaves only this helper on failure, and the test then goes on with the view still null.
    view()->fire("cursor_loaded", {view()->clip("_root.cursor")});
  }
  // Strips the "invoke _root.cursor.<method>" prefix, so each line is just the argument list, e.g.
  // "(0)" for vSetCursorAlpha(0).
  Lines movie(const char* method) { return calls(view(), (std::string("invoke _root.cursor.") + method).c_str()); }
  CActor* hovered() const { return gCursor.hoveredActor(); }
};

// Plain table test with no fixture: out-of-range states (-1, 7, 99) still get a name and an icon,
// and state 6 names as "Not Found" yet maps to the "inactive" icon.
TEST(CursorNames, DebugNamesAndIcons) {
  const struct {
    int state;
    const char* name;
    const char* icon;
  } rows[] = {{-1, "Invalid", "standard"}, {0, "Standard", "standard"}, {1, "Hand", "hand"},
              {2, "Mouth", "mouth"},       {3, "Feet", "feet"},         {4, "Eye", "eye"},
              {5, "Item", "item"},         {6, "Not Found", "inactive"}, {7, "Total", "standard"},
              {99, "Not Found", "standard"}};
  for (const auto& r : rows) {
    EXPECT_STREQ(szGetCursorStateName(r.state), r.name) << r.state;
    EXPECT_STREQ(szGetCursorIconName(r.state), r.icon) << r.state;
  }
}

// ---- the pointer ------------------------------------------------------------------------------

TEST_F(Cursor, ReadingsOnTheScreenEdgeAreOffTheScreen) {
  // Both edges count as off the screen: x of 0 or w is off, while 1 and w-1 stay on.
  const float w = float(PIXX), h = float(PIXY);
  const struct {
    float x, y;
    bool off;
  } rows[] = {{0, 100, true},     {w, 100, true},     {100, 0, true},     {100, h, true},
              {1, 1, false},      {w - 1, h - 1, false}, {100, 100, false}};
  for (const auto& r : rows) {
    // Each row restarts the cursor and kills it at the end, so the parked position and alpha from
    // the previous row do not leak into this one.
    startAt(100, 100);
    frame(r.x, r.y);
    if (r.off) {
      // -1000 is the parked coordinate the cursor uses for an off-screen pointer; the alpha target
      // drops to 0 at the same time.
      EXPECT_EQ(gCursor.m_vCursor.x, -1000.0f) << r.x << "," << r.y;
      EXPECT_EQ(gCursor.m_vCursor.y, -1000.0f) << r.x << "," << r.y;
      EXPECT_EQ(gCursor.m_fAlphaTarget, 0.0f);
    } else {
      EXPECT_GE(gCursor.m_vCursor.x, 0.0f) << r.x << "," << r.y;
      EXPECT_EQ(gCursor.m_fAlphaTarget, 1.0f);
    }
    gCursor.kill();
  }
}

TEST_F(Cursor, AnInvalidReadingIsOffTheScreen) {
  startAt(100, 100);
  // Only the x axis is marked invalid; that alone is enough to park the pointer.
  gController[0].axisValid[8] = 0;
  frame(100, 100);
  EXPECT_EQ(gCursor.m_vCursor.x, -1000.0f);
  EXPECT_EQ(gCursor.m_fAlphaTarget, 0.0f);
}

// Alpha moves 0.3 of the remaining gap toward its target each frame and snaps once within 0.02;
// the first update after loading jumps straight to the target.
TEST_F(Cursor, OpacitySnapsFirstThenFollowsAndParksTheFadedPointer) {
  gCursor.init();
  loaded();
  EXPECT_EQ(movie("vSetCursorAlpha"), Lines{"(0)"}) << "the first update snaps to the target";
  frame(100, 100);
  // Target 1 from 0: 0 + 0.3 × (1 − 0) = 0.3.
  EXPECT_EQ(gCursor.m_fAlpha, 0.3f) << "then 0.3 of the way";
  for (int i = 0; i < 30; ++i) frame(100, 100);
  ASSERT_EQ(gCursor.m_fAlpha, 1.0f) << "within 0.02 it snaps";

  // Off the screen it fades 0.3 of the way per frame and snaps below 0.02.
  float expected = 1.0f;
  // Capped at 40 frames so a fade that never reaches 0 fails the count below instead of looping
  // forever.
  int frames = 0;
  while (gCursor.m_fAlpha > 0.0f && frames < 40) {
    frame(0, 100);
    ++frames;
    // Mirrors the cursor's rule: the value after k frames is 0.7^k, and it snaps to 0 when
    // |expected| < 0.02.
    expected += 0.3f * (0.0f - expected);
    if (std::fabs(expected) < 0.02f) expected = 0.0f;
    ASSERT_FLOAT_EQ(gCursor.m_fAlpha, expected) << frames;
  }
  // 0.7^10 ≈ 0.0282 is still above 0.02, and 0.7^11 ≈ 0.0198 snaps to 0, so the fade takes 11
  // frames.
  EXPECT_EQ(frames, 11);
  EXPECT_NE(gCursor.m_vSmoothed.x, -1000.0f) << "parked on the frame after the fade ends";
  frame(0, 100);
  EXPECT_EQ(gCursor.m_vSmoothed.x, -1000.0f);
  EXPECT_EQ(gCursor.m_vSmoothed.y, -1000.0f);
  // The first on-screen reading after parking is ignored because the alpha target was still 0
  // going into the frame.
  frame(200, 150);
  EXPECT_EQ(gCursor.m_vCursor.x, -1000.0f) << "still parked while the target was 0";
  frame(200, 150);
  // Coming out of the park, the reading is taken as is with no smoothing from -1000, which would
  // otherwise drag the pointer across the screen.
  EXPECT_FLOAT_EQ(gCursor.m_vCursor.x, 200.0f) << "then the reading is taken unsmoothed";
  EXPECT_FLOAT_EQ(gCursor.m_vCursor.y, 150.0f);
}

TEST_F(Cursor, SmallMovesChangeNothingAndLargerOnesGoAThirdOfTheWay) {
  startAt(100, 100);
  ASSERT_FLOAT_EQ(gCursor.m_vCursor.x, 100.0f);
  // A 0.015 pixel move is within the 0.02 dead zone, so the smoothed value stays at exactly 100.
  frame(100.015f, 100);
  EXPECT_FLOAT_EQ(gCursor.m_vSmoothed.x, 100.0f) << "0.02 pixels or less";
  frame(110, 100);
  // 100 + 0.3 × (110 − 100) = 103; y did not move, so it stays at 100.
  EXPECT_NEAR(gCursor.m_vSmoothed.x, 103.0f, 1e-3f);
  EXPECT_NEAR(gCursor.m_vSmoothed.y, 100.0f, 1e-3f);
}

// Pressed and released hold for the single frame on which the button changes; held lasts while the
// button is down. Cancel follows the same rule independently of OK.
TEST_F(Cursor, ButtonEdges) {
  startAt(100, 100);
  frame(100, 100, true, false);
  EXPECT_TRUE(gCursor.m_bOkPressed && gCursor.m_bOkHeld && !gCursor.m_bOkReleased);
  frame(100, 100, true, true);
  EXPECT_TRUE(!gCursor.m_bOkPressed && gCursor.m_bOkHeld && gCursor.m_bCancelPressed);
  frame(100, 100, false, false);
  EXPECT_TRUE(gCursor.m_bOkReleased && !gCursor.m_bOkHeld && gCursor.m_bCancelReleased);
  frame(100, 100, false, false);
  EXPECT_FALSE(gCursor.m_bOkReleased || gCursor.m_bCancelReleased);
}

// ---- picking -----------------------------------------------------------------------------------

TEST_F(Cursor, TheNearerBoxWinsAndEqualDepthKeepsTheEarlierActor) {
  // Depth is the box's z: the smaller one is nearer. On a tie the actor placed first, which comes
  // earlier in the list, keeps the hover.
  const struct {
    float depthA, depthB;
    const char* winner;
  } rows[] = {{5, 3, "B"}, {3, 5, "A"}, {4, 4, "A"}};
  for (const auto& r : rows) {
    place("A", 50, 50, 150, 150, r.depthA);
    place("B", 80, 80, 120, 120, r.depthB);
    startAt(100, 100);
    ASSERT_NE(hovered(), nullptr);
    EXPECT_STREQ(hovered()->name, r.winner) << r.depthA << " " << r.depthB;
    EXPECT_EQ(gCursor.m_nCandidateCount, 2);
    gCursor.kill();
    // Dropping the list head empties the pick list; the actors stay owned by `actors` until
    // teardown.
    game.firstActor = nullptr;
  }
}

// The fixture sets the sticky margin to 20 pixels. A spans x 50..100, so 105 is inside its margin
// but over nothing, and 115 falls inside B (110..200).
TEST_F(Cursor, TheMarginKeepsTheHoverUntilAnotherActorIsTrulyUnderTheCursor) {
  TestProp* a = place("A", 50, 50, 100, 100, 2.0f);
  place("B", 110, 50, 200, 100, 9.0f);
  startAt(90, 75);
  ASSERT_EQ(hovered(), a);
  // Twenty frames let the 0.3-per-frame smoothing settle close to the new reading before the hover
  // is checked.
  for (int i = 0; i < 20; ++i) frame(105, 75);   // outside A, within its margin, over nothing
  EXPECT_EQ(hovered(), a);
  EXPECT_EQ(gCursorHooks, Hooks{});
  // B lies under the cursor and A only holds by the margin: B wins although A is nearer.
  for (int i = 0; i < 20; ++i) frame(115, 75);
  EXPECT_STREQ(hovered() ? hovered()->name : "", "B");
  EXPECT_EQ(gCursorHooks, (Hooks{"off A", "on B"}));

  // The margin is inclusive and only for the hovered actor.
  gCursor.kill();
  game.firstActor = nullptr;
  a = place("A", 50, 50, 100, 100);
  const struct {
    float x;
    bool kept;
  } rows[] = {{120, true}, {121, false}};
  for (const auto& r : rows) {
    startAt(90, 75);
    for (int i = 0; i < 40; ++i) frame(r.x, 75);
    EXPECT_EQ(hovered() == a, r.kept) << r.x;
    gCursor.kill();
  }
}

TEST_F(Cursor, OnlyEnabledCastActorsInASeenRoomAndInViewAreCandidates) {
  const char* const cases[] = {"picked",      "disabled", "not cast",      "room behind", "no room",
                               "not in view", "member",   "fading member"};
  for (const char* c : cases) {
    const std::string which = c;
    // Only the two member cases build a TestMember; "not cast" builds a TestPlain, which derives
    // from CActor alone; every other case uses the default TestProp.
    TestMember* member = which == "member" || which == "fading member" ? place<TestMember>("X", 50, 50, 150, 150)
                                                                         : nullptr;
    CActor* actor = member                 ? static_cast<CActor*>(member)
                    : which == "not cast" ? static_cast<CActor*>(place<TestPlain>("X", 50, 50, 150, 150))
                                          : place("X", 50, 50, 150, 150);
    // This createStatus value is what the disabled case writes; the case expects no pick.
    if (which == "disabled") actor->createStatus = 0x06F3874E;
    if (which == "fading member") member->vTransitionTo(CVector(3, 0, 5), 1.0f);   // on its way elsewhere
    // Room 1's box lies at z −6..−5, behind the identity camera set up by the fixture, so it
    // counts as unseen; room −1 is no room at all.
    if (which == "room behind") actor->room = 1;
    if (which == "no room") actor->room = -1;
    if (which == "not in view") actor->unnamedByte = 0;
    startAt(100, 100);
    // Only the plain picked prop and a member that is standing still may be hovered; every other
    // case expects no hover.
    const bool expected = which == "picked" || which == "member";
    EXPECT_EQ(hovered() == actor, expected) << c;
    gCursor.kill();
    game.firstActor = nullptr;
  }
}

TEST_F(Cursor, ConversationsDialogsMenusTheBagAndTheInactiveStateDropTheHover) {
  CConversationNodeTalk node;
  const char* const cases[] = {"conversation", "dialog box", "menu", "inventory area", "inactive"};
  for (const char* c : cases) {
    const std::string which = c;
    TestProp* a = place("A", 50, 50, 150, 150);
    // Gives the hovered item a value so the test can show it is reset to 0 together with the
    // hover.
    a->m_eInventoryItemType = eInventoryItem_Book;
    startAt(100, 100);
    ASSERT_EQ(hovered(), a) << c;
    ASSERT_EQ(gCursor.m_eHoveredItem, eInventoryItem_Book);
    if (which == "conversation") gConversationController->m_poCurrentNode = &node;
    if (which == "dialog box") gDialogSystem.m_nOpenCount = 1;
    if (which == "menu") menu.m_bActive = true;
    if (which == "inventory area") g_bMouseInInventorySpace = true;
    if (which == "inactive") game.cursorEnabled = false;
    frame(100, 100);
    // The first frame after a switch can still pick; the inactive state only takes effect on the
    // frame after, so two frames are run for every case.
    frame(100, 100);   // the inactive state is chosen after a frame's pick
    EXPECT_EQ(hovered(), nullptr) << c;
    EXPECT_EQ(gCursor.m_eHoveredItem, 0) << c;
    // Losing the hover sends only "off A": no click and no further hook.
    EXPECT_EQ(gCursorHooks, Hooks{"off A"}) << c;
    // Each switch is put back before the next case, because the cases share the fixture's game,
    // menu and global dialog state.
    gConversationController->m_poCurrentNode = nullptr;
    gDialogSystem.m_nOpenCount = 0;
    menu.m_bActive = false;
    g_bMouseInInventorySpace = false;
    game.cursorEnabled = true;
    gCursorHooks.clear();
    gCursor.kill();
    game.firstActor = nullptr;
  }
}

// Every box covers (100, 100). Depths: the lower-case arrow at 1, Zelka and Dovan at 5 (Zelka
// listed first), Arrow_LivingRoom_LtR at 8, Prop at 9.
TEST_F(Cursor, TutorialStepsRestrictThePick) {
  TestProp* prop = place("Prop", 0, 0, 300, 200, 9.0f);
  TestProp* arrow = place("Arrow_LivingRoom_LtR", 0, 0, 300, 200, 8.0f);
  TestProp* lowerArrow = place("arrow_locker_left_to_right", 0, 0, 300, 200, 1.0f);
  TestMember* zelka = place<TestMember>("Zelka", 0, 0, 300, 200, 5.0f);
  zelka->m_eCastName = eConversationSpeaker_Zelka;
  TestMember* dovan = place<TestMember>("Dovan", 0, 0, 300, 200, 5.0f);
  dovan->m_eCastName = eConversationSpeaker_Dovan;
  (void)prop;
  // Depths: the lower-case arrow is nearest, then Zelka (before Dovan), then the arrow.
  const struct {
    int step;
    CActor* pick;
  } rows[] = {{0, lowerArrow}, {1, nullptr}, {2, nullptr}, {5, nullptr}, {9, nullptr}, {10, lowerArrow},
              {11, nullptr},   {12, nullptr}, {13, nullptr}, {14, lowerArrow}};
  for (const auto& r : rows) {
    // The tutorial state is written directly; each row restarts the cursor so the pick is made
    // fresh under that step.
    gTutorialSystem.m_eCurrentState = r.step;
    startAt(100, 100);
    EXPECT_EQ(hovered(), r.pick) << "step " << r.step;
    gCursor.kill();
  }
  // Without the nearer candidates the same steps admit the exact arrow name and cast name 5.
  unlist(lowerArrow);
  const struct {
    int step;
    CActor* pick;
  } narrowed[] = {{12, nullptr}, {1, zelka}};
  for (const auto& r : narrowed) {
    gTutorialSystem.m_eCurrentState = r.step;
    startAt(100, 100);
    EXPECT_EQ(hovered(), r.pick) << "step " << r.step;
    gCursor.kill();
  }
  // Only the arrow and Prop are left, so the floor-arrow step shows that the arrow's exact name is
  // admitted.
  unlist(zelka);
  unlist(dovan);
  gTutorialSystem.m_eCurrentState = eTutorialState_FloorArrow1;
  startAt(100, 100);
  EXPECT_EQ(hovered(), arrow);
  // Returns the tutorial to no step so its restriction does not reach later code in this test.
  gTutorialSystem.m_eCurrentState = eTutorialState_None;
}

// ---- clicks ---------------------------------------------------------------------------------------

TEST_F(Cursor, AClickNeedsControlsAClickableHeroAnAcceptedItemAndNoPendingClick) {
  const char* const cases[] = {"clicks", "no player controls", "hero not a cast member", "hero may not click",
                               "item refused", "item accepted", "pending"};
  // A hero that is not a cast member, used to show that the click needs a CCastMember hero.
  TestPlain plainHero;
  for (const char* c : cases) {
    const std::string which = c;
    TestProp* a = place("A", 50, 50, 150, 150);
    if (which == "no player controls") game.playerControlsAllowed = false;
    if (which == "hero not a cast member") gHeroList[0] = &plainHero;
    if (which == "hero may not click") hero->m_bAllowClick = false;
    if (which == "item refused" || which == "item accepted") hero->vSetCurrentReadyItem(eInventoryItem_Book);
    // With an item readied, the click depends on the target's m_bAllowClickWithItem.
    if (which == "item refused") a->m_bAllowClickWithItem = false;
    // A click already pending on the target blocks a new one.
    if (which == "pending") a->m_bClickInProgress = 1;
    startAt(100, 100);
    click(100, 100);
    const bool clicked = which == "clicks" || which == "item accepted";
    // A refused click must leave both the hook log and the last-clicked actor untouched.
    EXPECT_EQ(gCursorHooks == Hooks{"click A"}, clicked) << c;
    EXPECT_EQ(gCursor.lastClickedActor() == a, clicked) << c;
    // Restores the hero and controls so the next case starts with a hero that may click.
    game.playerControlsAllowed = true;
    gHeroList[0] = hero;
    hero->m_bAllowClick = true;
    hero->vSetCurrentReadyItem(eInventoryNothing);
    gCursor.kill();
    game.firstActor = nullptr;
  }
}

TEST_F(Cursor, ClickingAnotherActorClearsTheFirstOnesPendingClick) {
  TestProp* a = place("A", 50, 50, 100, 100);
  TestProp* b = place("B", 150, 50, 200, 100);
  a->lockOnClick = b->lockOnClick = true;
  startAt(75, 75);
  // lockOnClick makes the hook set m_bClickInProgress, as a walk to the actor would.
  click(75, 75);
  ASSERT_EQ(a->m_bClickInProgress, 1);
  click(75, 75);
  EXPECT_EQ(gCursorHooks, (Hooks{"click A"})) << "a second click while pending is ignored";
  // Ten frames at 0.3 each bring the 100-pixel gap down to about 100 × 0.7^10 ≈ 2.8 px, so the
  // pointer sits near 172, inside B (150..200).
  for (int i = 0; i < 10; ++i) frame(175, 75);
  click(175, 75);
  EXPECT_EQ(a->m_bClickInProgress, 0);
  EXPECT_EQ(b->m_bClickInProgress, 1);
  EXPECT_EQ(gCursor.lastClickedActor(), b);
}

// A despawned actor leaves nothing dangling: the hover and the last click
// read as none, and no hook reaches the gone actor.
TEST_F(Cursor, AnActorDestroyedBetweenFramesReadsAsNone) {
  TestProp* a = place("A", 50, 50, 150, 150);
  a->lockOnClick = true;
  startAt(100, 100);
  click(100, 100);
  ASSERT_EQ(hovered(), a);
  ASSERT_EQ(gCursor.lastClickedActor(), a);
  gCursorHooks.clear();
  // destroy unlists A and frees it, so any pointer the cursor kept to it would now dangle.
  destroy(a);
  // B is placed in the same box so that the next frame finds a live actor at the same spot.
  TestProp* b = place("B", 50, 50, 150, 150);
  // Read before any frame runs: the cursor already reports no hover and no last click.
  EXPECT_EQ(hovered(), nullptr);
  EXPECT_EQ(gCursor.lastClickedActor(), nullptr);
  frame(100, 100);
  click(100, 100);
  // No "off A" reaches the freed actor; only the new actor's hooks appear.
  EXPECT_EQ(gCursorHooks, (Hooks{"on B", "click B"}));
  EXPECT_EQ(gCursor.lastClickedActor(), b);
}

// The candidate group holds 256 actors; a crowd beyond that no longer stops
// the program: the rest sit the frame out with a debug line.
TEST_F(Cursor, CandidatesBeyondTheGroupAreSkipped) {
  // The first 300 − 256 = 44 placed actors fit no group and are skipped. P299 is the nearest at
  // depth 1, but it is one of the skipped ones, so P0 at depth 10 wins among those listed.
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%d", i);
    place(name, 50, 50, 150, 150, i == 299 ? 1.0f : 10.0f + float(i));
  }
  startAt(100, 100);
  EXPECT_EQ(gCursor.m_nCandidateCount, 256);
  ASSERT_NE(hovered(), nullptr);
  EXPECT_STREQ(hovered()->name, "P0") << "the nearest of the listed candidates";
  ASSERT_FALSE(gRed.empty());
  // The last red line reports the skipped count; 300 − 256 = 44.
  EXPECT_NE(gRed.back().find("44 skipped"), std::string::npos) << gRed.back();
}

// ---- state and movie ----------------------------------------------------------------------------

TEST_F(Cursor, TheStateFollowsTheHoveredActorTheItemAndTheSwitches) {
  // Type 5 still shows "standard". A readied item shows "item"; a disabled cursor or no player
  // controls shows "inactive"; examination mode and an open menu fall back to "standard".
  const struct {
    const char* setting;
    int type;
    const char* icon;
  } rows[] = {{"", 0, "standard"},         {"", 1, "hand"},          {"", 2, "mouth"},
              {"", 3, "feet"},             {"", 4, "eye"},           {"", 5, "standard"},
              {"item", 1, "item"},         {"disabled", 1, "inactive"}, {"no controls", 1, "inactive"},
              {"examining", 1, "standard"}, {"menu", 1, "standard"}};
  for (const auto& r : rows) {
    const std::string s = r.setting;
    TestProp* a = place("A", 50, 50, 150, 150);
    a->m_eInteractiveType = EInteractiveType(r.type);
    if (s == "item") hero->vSetCurrentReadyItem(eInventoryItem_Book);
    if (s == "disabled") game.cursorEnabled = false;
    if (s == "no controls") game.playerControlsAllowed = false;
    if (s == "examining") gIsExaminationModeOn = true;
    if (s == "menu") menu.m_bActive = true;
    startAt(100, 100);
    loaded();
    // Clears the greeting calls, so only this frame's icon call is compared.
    view()->clearLog();
    frame(100, 100);
    EXPECT_EQ(movie("vSetCursorIcon"), Lines{"(\"" + std::string(r.icon) + "\")"}) << r.setting << " " << r.type;
    hero->vSetCurrentReadyItem(eInventoryNothing);
    game.cursorEnabled = game.playerControlsAllowed = true;
    gIsExaminationModeOn = false;
    menu.m_bActive = false;
    gCursor.kill();
    game.firstActor = nullptr;
  }
}

TEST_F(Cursor, TheLevelMovieIsChosenAndGreetedOnceLoaded) {
  const struct {
    bool frontEnd;
    const char* file;
  } rows[] = {{false, "flash\\MouseCursor.gfx"}, {true, "flash\\FrontEndMouseCursor.gfx"}};
  for (const auto& r : rows) {
    game.m_bFrontEndLevel = r.frontEnd;
    gCursor.init();
    ASSERT_NE(view(), nullptr);
    EXPECT_STREQ(gCursor.m_pMovieDef->GetFileURL(), r.file);
    // The view joins the pointer views on init and leaves the list again on kill.
    EXPECT_EQ(gScaleform->m_aPointerViews.n(), 1);
    loaded();
    // The front-end greeting leaves out vClearPopup.
    const Lines expected = r.frontEnd ? Lines{"vEnableWideScreen(true)", "vInitialize()", "vSetCursorIcon(\"standard\")",
                                 "vSetCursorAlpha(0)"}
                         : Lines{"vEnableWideScreen(true)", "vInitialize()", "vSetCursorIcon(\"standard\")",
                                 "vClearPopup()", "vSetCursorAlpha(0)"};
    EXPECT_EQ(calls(view(), "invoke _root.cursor."), expected) << r.file;
    // No popups on the front-end movie.
    frame(100, 100);
    // The log was not cleared, so the level movie's 2 is the greeting's vClearPopup plus one from
    // this frame; the front-end movie gets none.
    EXPECT_EQ(movie("vClearPopup").size(), r.frontEnd ? 0u : 2u);
    gCursor.kill();
    EXPECT_EQ(gScaleform->m_aPointerViews.n(), 0);
  }
  game.m_bFrontEndLevel = false;
}

TEST_F(Cursor, OkEdgesBecomeMouseButtonsWhilePlayerControlsAreAllowed) {
  for (bool controls : {true, false}) {
    game.playerControlsAllowed = controls;
    startAt(100, 100);
    loaded();
    view()->clearLog();
    click(100, 100);
    // With player controls an OK press and release give "mouse down" then "mouse up", plus one
    // vMouseClick; without them both frames give only "mouse move".
    const Lines mouse = calls(view(), "mouse ");
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_EQ(mouse[0].substr(0, 4), controls ? "down" : "move") << controls;
    EXPECT_EQ(mouse[1].substr(0, controls ? 2 : 4), controls ? "up" : "move") << controls;
    EXPECT_EQ(movie("vMouseClick").size(), controls ? 1u : 0u) << controls;
    gCursor.kill();
  }
  game.playerControlsAllowed = true;
}

// The HOME menu feeds its samples to port 0: the A (or B) that chose "back to
// the game" is down, and latched, as play resumes. The game's hook after the
// menu makes that press the menu's alone: no latch, no click, no mouse button,
// no Cancel edge; the next press is an ordinary one.
TEST_F(Cursor, ThePressThatClosedTheHomeMenuIsNotPlayedAgain) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "B" : "A");
    TestProp* a = place("A", 50, 50, 150, 150);
    startAt(100, 100);
    loaded();
    view()->clearLog();
    // The menu's last sample: the button down, its latches set.
    point(100, 100, !cancel, cancel);
    // Sets the button's latch in both latch slots the test marks; postHBMFunction must clear every
    // one of the 48 latches.
    gController[0].buttonLatch[cancel ? 31 : 28] = 1;
    gController[0].buttonLatch[cancel ? 1 : 0] = 1;
    game.postHBMFunction();
    for (int i = 0; i < 48; ++i) EXPECT_EQ(gController[0].buttonLatch[i], 0) << i;
    // Still held as play resumes, yet this is not counted as a fresh press, so no press edge and
    // no click.
    frame(100, 100, !cancel, cancel);   // still held as play resumes
    EXPECT_FALSE(gCursor.m_bOkPressed || gCursor.m_bCancelPressed);
    frame(100, 100);                    // let go
    // Letting go gives no release edge either, because the press was never counted.
    EXPECT_FALSE(gCursor.m_bOkReleased || gCursor.m_bCancelReleased);
    frame(100, 100);
    EXPECT_EQ(gCursorHooks, Hooks{});
    EXPECT_EQ(calls(view(), "mouse down").size() + calls(view(), "mouse up").size(), 0u);
    EXPECT_TRUE(movie("vMouseClick").empty());
    // The next press is the game's.
    click(100, 100);
    EXPECT_EQ(gCursorHooks, Hooks{"click A"});
    // Cancel pressed and then released on the next frame shows Cancel edges work again after the
    // menu's press.
    frame(100, 100, false, true);
    frame(100, 100);
    EXPECT_TRUE(gCursor.m_bCancelReleased);
    gCursorHooks.clear();
    gCursor.kill();
    // The place list is shared across both passes, so A is destroyed before the next pass adds a
    // new one.
    destroy(a);
  }
}

// The HOME menu leaves the pointer where its choice was: the views are told
// it was placed there, at once, not that it glided there from where it was.
TEST_F(Cursor, ThePointerTheHomeMenuLeftIsPlacedThereNotGlidedTo) {
  startAt(100, 100);
  loaded();
  // Sets only the controller sample, without running a frame, so postHBMFunction sees the menu's
  // last pointer position.
  point(300, 200);   // the menu's last sample
  game.postHBMFunction();
  view()->clearLog();
  frame(300, 200);
  frame(300, 200);
  EXPECT_FLOAT_EQ(gCursor.m_vCursor.x, 300.0f);
  EXPECT_FLOAT_EQ(gCursor.m_vCursor.y, 200.0f);
  const Lines mouse = calls(view(), "mouse ");
  // One "place" at the menu's point, then two "move" lines at that same position, rather than a
  // glide of moves between.
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].substr(0, 6), "place ");
  EXPECT_EQ(mouse[1], "move " + mouse[0].substr(6)) << "then at rest there";
  EXPECT_EQ(mouse[2], mouse[1]);
  // The player's own move after it is smoothed as ever.
  frame(310, 200);
  // 300 + 0.3 × (310 − 300) = 303: ordinary smoothing resumes after the placement.
  EXPECT_NEAR(gCursor.m_vSmoothed.x, 303.0f, 1e-3f);
}

TEST_F(Cursor, PopupsShowThePortraitOrTheItemAtTheActorsCorner) {
  TestMember* talker = place<TestMember>("Talker", 50, 50, 150, 150);
  talker->m_eCastName = eConversationSpeaker_Dovan;
  talker->m_eInteractiveType = eInteractiveType_Mouth;
  talker->pos = CVector(0, 0, 4);
  // The portrait refused twice: the second try is neutral and without variant, then the popup clears.
  for (bool accepted : {true, false}) {
    startAt(100, 100);
    loaded();
    view()->setReturn("_root.cursor.bSetPortraitFrame", GFxValue(accepted));
    view()->clearLog();
    frame(100, 100);
    const Lines portraits = movie("bSetPortraitFrame");
    // A refused portrait gives exactly two bSetPortraitFrame calls; an accepted one gives one.
    ASSERT_EQ(portraits.size(), accepted ? 1u : 2u);
    char first[kHeadshotIconBytes], second[kHeadshotIconBytes];
    vGetHeadshotIcon(first, sizeof first, eConversationSpeaker_Dovan, false, true, false);
    vGetHeadshotIcon(second, sizeof second, eConversationSpeaker_Dovan, true, true, true);
    EXPECT_NE(portraits[0].find(first), std::string::npos) << portraits[0];
    if (!accepted) {
      EXPECT_NE(portraits[1].find(second), std::string::npos) << portraits[1];
    }
    EXPECT_EQ(movie("vClearPopup").size(), accepted ? 0u : 1u);
    // The anchor: the actor's position projected, in movie coordinates.
    STVertex screen{};
    const float p[3] = {0, 0, 4};
    // Projects the actor's position through the identity view; the result is then scaled from
    // 640×480 projection space into the movie's 854×448 coordinates.
    CMini3D::rotatePoint(p, screen);
    char pos[64];
    std::snprintf(pos, sizeof pos, "(%.9g, %.9g)", double(float(854.0f * screen.sx / 640.0f)),
                  double(float(448.0f * screen.sy / 480.0f)));
    EXPECT_EQ(movie("vSetPopupPos"), Lines{pos});
    gCursor.kill();
  }
  // An item stands in when there is no speaker.
  talker->m_eCastName = eConversationSpeaker_None;
  talker->m_eInventoryItemType = eInventoryItem_Book;
  startAt(100, 100);
  loaded();
  view()->clearLog();
  frame(100, 100);
  ASSERT_EQ(movie("vSetPopupInventoryItem").size(), 1u);
  EXPECT_NE(movie("vSetPopupInventoryItem")[0].find(gInventoryProps[eInventoryItem_Book].szIconSwf),
            std::string::npos);
}

TEST_F(Cursor, ThePopupCornerKeepsItOnTheScreen) {
  // The hovered prop has no model: it anchors at its own position, placed
  // so that it projects a quarter pixel past the cursor.
  const int w = PIXX, h = PIXY;
  const struct {
    int x, y, corner;
  } rows[] = {{200, 200, 0}, {100, 200, 1}, {200, 50, 2}, {100, 50, 0}, {146, 146, 0}, {145, 146, 1}};
  for (const auto& r : rows) {
    // Skips rows that would fall off a smaller screen.
    if (r.x >= w || r.y >= h) continue;
    TestProp* a = place("A", float(r.x) - 5, float(r.y) - 5, float(r.x) + 5, float(r.y) + 5);
    a->m_eInventoryItemType = eInventoryItem_Book;
    // Converts movie pixels back into 640×480 projection space and adds the quarter pixel, so the
    // anchor lies just past the cursor.
    const float sx = float(r.x) * 640.0f / 854.0f + 0.25f, sy = float(r.y) * 480.0f / 448.0f + 0.25f;
    a->pos = CVector((sx - CMini3D::screenCenterX) / CMini3D::screenSizeX * 4.0f,
                     (sy - CMini3D::screenCenterY) / CMini3D::screenSizeY * 4.0f, 4.0f);
    a->m_eInteractiveType = eInteractiveType_Eye;
    startAt(float(r.x), float(r.y));
    loaded();
    view()->clearLog();
    frame(float(r.x), float(r.y));
    const Lines items = movie("vSetPopupInventoryItem");
    ASSERT_EQ(items.size(), 1u) << r.x << "," << r.y;
    // The corner index is the first argument of vSetPopupInventoryItem; rows (146,146) and
    // (145,146) sit on either side of the x where the corner changes.
    EXPECT_EQ(items[0].substr(0, 3), "(" + std::to_string(r.corner) + ",") << r.x << "," << r.y;
    gCursor.kill();
    game.firstActor = nullptr;
  }
}

TEST_F(Cursor, APopupStartingPlaysItsSound) {
  startSound();
  gCursor.init();
  ASSERT_NE(view(), nullptr);
  // sounds() empties the posted events each time, so every check sees only what was posted since
  // the previous one.
  view()->fire("no_such_command");
  EXPECT_EQ(sounds(), Lines{});
  view()->fire("popup_started");
  EXPECT_EQ(sounds(), Lines{"Play_HeadBubbleUI"});
}

TEST_F(Cursor, AFailedLoadStillPicksAndClicks) {
  // With the kit gone, init leaves the view null; picking, hooks and clicks must still run.
  CScaleformGFx::kill();   // no kit: nothing loads
  TestProp* a = place("A", 50, 50, 150, 150);
  startAt(100, 100);
  EXPECT_EQ(view(), nullptr);
  click(100, 100);
  EXPECT_EQ(hovered(), a);
  EXPECT_EQ(gCursorHooks, (Hooks{"click A"}));
}

// Drawing needs the render device: the cursor gets a recording view directly.
class CursorDraw : public RenderDeviceTest {
protected:
  // Drawing needs a real render device and the kit, unlike the recording-only cursor level.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
    savedMenu = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
  }
  void TearDown() override {
    gCursor.kill();
    gMenuController->m_pContainer = savedMenu;
    gDialogSystem.m_nOpenCount = 0;
    CScaleformGFx::kill();
    RenderDeviceTest::TearDown();
  }
  CGame game;
  FlashScreenContainerBase menu;
  FlashScreenContainerBase* savedMenu = nullptr;
};

// The cursor draws when it is enabled or a menu or dialog is open, and never while hidden.
TEST_F(CursorDraw, RenderDrawsOnlyWhenWantedAndNotHidden) {
  const struct {
    bool enabled, menu, dialog, hidden, drawn;
  } rows[] = {{true, false, false, false, true},  {false, false, false, false, false},
              {false, true, false, false, true},  {false, false, true, false, true},
              {true, false, false, true, false}};
  for (const auto& r : rows) {
    // Marks the cursor initialised and gives it a recording view directly, skipping init and its
    // movie load.
    gCursor.initialised = true;
    gCursor.m_pMovieView = newRecordingView("MouseCursor.gfx");
    game.cursorEnabled = r.enabled;
    menu.m_bActive = r.menu;
    gDialogSystem.m_nOpenCount = r.dialog ? 1 : 0;
    gCursor.m_bHidden = r.hidden;
    // One frame begun on the renderer counts as one draw.
    const int before = renderer->m_nFramesBegun;
    gCursor.render();
    EXPECT_EQ(renderer->m_nFramesBegun - before, r.drawn ? 1 : 0) << r.enabled << r.menu << r.dialog << r.hidden;
    gCursor.kill();
  }
}

}  // namespace
