// The screen framework and the menu facade, against a recording container
// movie that answers the way the real one does: a pushed screen reports
// "help_text_added" then "screen_loaded" at the next frame, and a dependency
// reports "dependency_loaded" with its index at the next frame.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/dialog_database.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "kit_fixture.h"
#include "render/tagged_text.h"
#include "render/texture.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"
#include "cast/ui_localization.h"

namespace {

// Filled by TestScreen and TestContainer so tests can compare the exact order of events.
std::vector<std::string> gEvents;   // what the screens heard, in order
std::vector<std::string> gRedLines;

// Trailing newlines are stripped so the captured lines compare equal to plain expected strings, as
// in the restart test.
void captureRedText(const char* channel, const char* text) {
  std::string line = std::string(channel) + ": " + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  gRedLines.push_back(line);
}

// "screen3.swf" lives at "_root.screen3".
std::string clipOf(const char* movie) {
  // Without a dot, npos makes substr keep the whole name.
  std::string name = movie;
  const size_t dot = name.find('.');
  return "_root." + name.substr(0, dot);
}

// Responders stand in for the container movie's scripts. Queued events arrive at a later frame
// rather than during the invoke, matching the timing the framework relies on.
void containerMovie(GFxMovieView& view) {
  view.respond("_root.vPushScreen", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    const std::string clip = clipOf(args[0].GetString());
    v.queue("help_text_added", {v.clip((clip + ".help").c_str())});
    v.queue("screen_loaded", {v.clip(clip.c_str())});
  });
  view.respond("_root.vLoadDependencyIntoObject", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    // args[1] is the object name and args[2] the index the movie reports back.
    v.queue("dependency_loaded", {args[2], v.clip((std::string("_root.") + args[1].GetString()).c_str())});
  });
}

class TestScreen : public FlashScreenBase {
public:
  // Movie name is used by clipOf to derive the screen's clip path.
  TestScreen(EScreenList id, const char* movie) : FlashScreenBase(id, movie) {}
  // Counts calls so tests can assert the screen initialised exactly once.
  void vInitialize() override {
    ++initialised;
    FlashScreenBase::vInitialize();
  }
  void vHandleEvent(const FlashEvent& event) override {
    gEvents.push_back("screen" + std::to_string(m_eScreenId) + " " + std::to_string(event.m_eType) + " " +
                      std::to_string(event.m_nParam1));
    // Slot 9 carries the event's source object; the dialog test uses it to see which box answered.
    lastEventData = event.m_apData[9];
    FlashScreenBase::vHandleEvent(event);
  }
  int initialised = 0;
  void* lastEventData = nullptr;
};

class TestContainer : public FlashScreenContainerBase {
public:
  // The container looks for this movie name; SetUp registers flash/Container.gfx on the test disc.
  TestContainer() { std::snprintf(m_szContainerMovieName, sizeof m_szContainerMovieName, "%s", "Container.swf"); }
  // Screens are built on demand with the movie name derived from the id. vLoad pushes the new
  // screen onto this container.
  void vLoadScreen(int id) override {
    ++screensLoaded;
    std::string movie = "screen" + std::to_string(id) + ".swf";
    (new TestScreen(id, movie.c_str()))->vLoad();
  }
  void vHandleEvent(const FlashEvent& event) override {
    gEvents.push_back("container " + std::to_string(event.m_eType) + " " + std::to_string(event.m_nParam1));
    FlashScreenContainerBase::vHandleEvent(event);
  }
  int screensLoaded = 0;
};

class ScreenTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    // Also lets exitMenuSystem's video stop be observed through game.m_szPlayingVideo.
    game.vidPlayer = nullptr;   // no render device to play on: the video requests are only recorded
    gEvents.clear();
    gRedLines.clear();
    gRedTextEcho = captureRedText;
    disc.file("flash/Container.gfx", "container movie");
    // Set before start so the container's view gets the fake responders when it is created.
    GFxMovieView::onCreate = containerMovie;
    start();
    // Swapped back in TearDown after the test container is deleted.
    saved = gMenuController->m_pContainer;
    container = new TestContainer;
    gMenuController->m_pContainer = container;
  }
  void TearDown() override {
    gDialogSystem.resetAllDialogs();
    delete container;
    gMenuController->m_pContainer = saved;
    gRedTextEcho = nullptr;
    KitTest::TearDown();
  }
  // One 1/30 second frame, which is also when queued movie events are delivered.
  void update() { container->eUpdate(1.0f / 30.0f); }
  // Requests `id`, activates and runs until the screen has played its intro.
  TestScreen* activate(int id) {
    container->m_eRequestedScreen = id;
    container->vActivate();
    // At most four frames: the first pushes the screen and the second delivers its queued load
    // events, so the intro normally begins by then.
    for (int i = 0; i < 4 && !(top() && top()->m_eState >= FlashScreenBase::eState_Intro); ++i) update();
    return top();
  }
  TestScreen* top() { return static_cast<TestScreen*>(container->topScreen()); }
  GFxMovieView* view() { return container->m_pMovieView; }

  TestContainer* container = nullptr;
  FlashScreenContainerBase* saved = nullptr;
  CGame game;
};

}  // namespace

// With no dependencies requested, nothing loads at vActivate; the first update pushes the screen,
// and the second delivers "help_text_added" and "screen_loaded".
TEST_F(ScreenTest, AnEmptyMaskLoadsTheScreenAtTheFirstUpdateAndItInitialisesOnce) {
  container->m_eRequestedScreen = 3;
  container->vActivate();
  ASSERT_NE(view(), nullptr);
  EXPECT_TRUE(container->m_bActive);
  EXPECT_EQ(container->topScreen(), nullptr);
  update();
  EXPECT_EQ(container->screensLoaded, 1);
  EXPECT_EQ(view()->log("invoke _root.vPushScreen"), Lines{"invoke _root.vPushScreen(\"screen3.swf\")"});
  EXPECT_EQ(view()->log("collect garbage").size(), 1u) << "the kit collects before each push";
  update();
  TestScreen* screen = top();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->initialised, 1);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Intro);
  EXPECT_TRUE(screen->m_helpText.IsDisplayObject());
  EXPECT_EQ(view()->log("play"), (Lines{"play _root.screen3 intro", "play _root.screen3.header intro",
                                        "play _root.screen3.help_text_container intro"}));
  EXPECT_EQ(view()->log("set _root.screen3.header.headerLabel_Clip"),
            (Lines{"set _root.screen3.header.headerLabel_Clip.headerLabel.autoSize = \"none\"",
                   "set _root.screen3.header.headerLabel_Clip.headerLabel.text = \"\""}));
  EXPECT_NE(std::find(gEvents.begin(), gEvents.end(), "container 18 3"), gEvents.end()) << "the intro is announced";

  // A second "screen_loaded" must not initialise again, because initialisation happens only in
  // state 0.
  view()->fire("screen_loaded", {view()->clip("_root.other")});
  EXPECT_EQ(screen->initialised, 1) << "only in state 0";
  // State value 2 ends an outro; with none playing it is ignored, while 1 moves the intro to
  // Active and is idempotent.
  view()->fire("set_screen_state", {GFxValue(2)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Intro) << "no outro is playing";
  view()->fire("set_screen_state", {GFxValue(1)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  view()->fire("set_screen_state", {GFxValue(1)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  gEvents.clear();
  screen->vPlayOutro(FlashScreenBase::eState_OutroBack);
  EXPECT_EQ(gEvents, (Lines{"container 19 3", "screen3 19 3"}));
  view()->fire("set_screen_state", {GFxValue(2)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroFinished);
  EXPECT_TRUE(container->bIsLoaded());
}

TEST_F(ScreenTest, HelpIconsAreEightAtMostAndReachTheMovieAtTheNextInputStep) {
  TestScreen* screen = activate(3);
  ASSERT_NE(screen, nullptr);
  // Icons 0 to 8 plus a duplicate 0: the list keeps the first eight distinct icons, so the mask is
  // bits 0 through 7, or 0xFF.
  for (int icon = 0; icon < 9; ++icon) screen->vAddHelpText(icon);
  screen->vAddHelpText(0);
  EXPECT_EQ(screen->m_nHelpIconCount, 8);
  EXPECT_EQ(screen->m_nHelpIconMask, 0xFFu);
  // Removal shifts later entries left and fills the freed end slot with -1.
  screen->vRemoveHelpText(2);
  EXPECT_EQ(std::vector<int>(screen->m_aHelpIcons, screen->m_aHelpIcons + 8), (std::vector<int>{0, 1, 3, 4, 5, 6, 7, -1}));
  view()->clearLog();
  // Icon 14 was never in the list, so removing it changes nothing and adding it takes the freed
  // eighth slot.
  screen->vRemoveHelpText(14);
  screen->vAddHelpText(14);
  EXPECT_EQ(view()->log("invoke"), Lines{}) << "nothing until the input step";
  update();
  // Icons 0, 1 and 3 to 7 map to "$ui_helptext_1", "_2" and "_4" through "_8", that is index plus
  // one, and icon 14 maps to its own literal text. The whole list is resent once, then validated.
  EXPECT_EQ(view()->log("invoke _root.screen3.help"),
            (Lines{"invoke _root.screen3.help.vRemoveAllHelpText()", "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_1\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_2\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_4\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_5\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_6\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_7\")",
                   "invoke _root.screen3.help.vAddHelpText(\"$ui_helptext_8\")",
                   "invoke _root.screen3.help.vAddHelpText(\"<WII_Z> Toggle Menu Display\")",
                   "invoke _root.screen3.help.validateNow()"}));
  view()->clearLog();
  update();
  // A frame with no change to the icons sends nothing.
  EXPECT_EQ(view()->log("invoke _root.screen3.help"), Lines{}) << "unchanged: not sent again";
  screen->vClearAllHelpText();
  EXPECT_EQ(screen->m_nHelpIconCount, 0);
  EXPECT_EQ(screen->m_aHelpIcons[0], -1);
}

TEST_F(ScreenTest, ASixthPushIsIgnoredAndScreenBackReloadsTheParent) {
  TestScreen* first = activate(3);
  ASSERT_NE(first, nullptr);
  std::vector<TestScreen*> more;
  // Ids 4 to 8 follow screen 3; the stack holds five, so id 8 is dropped, m_nStackTop stays at 4,
  // and slot 4 holds id 7.
  for (int id = 4; id < 9; ++id) {
    more.push_back(new TestScreen(id, ("screen" + std::to_string(id) + ".swf").c_str()));
    more.back()->vLoad();
  }
  EXPECT_EQ(container->m_nStackTop, 4);
  EXPECT_EQ(view()->log("invoke _root.vPushScreen").size(), 5u);
  EXPECT_EQ(container->m_apStack[4], more[3]);

  // Back from a child: it goes, the parent is pushed again from state 0.
  for (int i = 0; i < 4; ++i) container->vPopScreen();
  TestScreen* child = more[0];
  first->m_pChild = child;
  child->m_pParent = first;
  child->vLoad();
  // Back from a child requires the parent's outro to be finished; the child is then destroyed and
  // the parent reloads from NotLoaded.
  first->m_eState = FlashScreenBase::eState_OutroFinished;
  FlashEvent back;
  back.m_eType = eFlashEvent_ScreenBack;
  first->vHandleEvent(back);
  EXPECT_EQ(container->m_apScreensById[4], nullptr) << "the child was destroyed";
  EXPECT_EQ(first->m_pChild, nullptr);
  EXPECT_EQ(first->m_eState, FlashScreenBase::eState_NotLoaded);
  EXPECT_EQ(container->topScreen(), first);
}

TEST_F(ScreenTest, DialogBoxOptionsSkipEmptyTextsAndTheAnswerReachesTheScreen) {
  TestScreen* screen = activate(3);
  ASSERT_NE(screen, nullptr);
  FlashEvent open;
  open.m_eType = eFlashEvent_DialogBoxOpen;
  open.m_nParam1 = 2;
  const char* title = "";
  const char* body = "$Quit_Question";
  const char* one = "$Yes";
  const char* two = "";
  const char* three = "$No";
  open.m_apData[0] = const_cast<char*>(title);
  open.m_apData[1] = const_cast<char*>(body);
  open.m_apData[2] = const_cast<char*>(one);
  open.m_apData[3] = const_cast<char*>(two);
  open.m_apData[4] = const_cast<char*>(three);
  // Texts "one" and "two" give return codes by position, 0 to 2, and the empty "two" is skipped,
  // so "$No" keeps code 2.
  open.m_abFlags[3] = 1;
  open.m_abFlags[5] = 1;
  open.m_apData[9] = screen;
  // Priority comes from m_nParam1.
  container->vHandleEvent(open);
  CGameDialogBox* box = container->m_pDialogBox;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_priority, 2);
  EXPECT_FALSE(box->m_bShowBackground);
  ASSERT_EQ(box->m_nOptionCount, 2);
  EXPECT_STREQ(box->m_aOptions[0].text, "$Yes");
  EXPECT_EQ(box->m_aOptions[0].returnCode, 0);
  EXPECT_STREQ(box->m_aOptions[1].text, "$No");
  EXPECT_EQ(box->m_aOptions[1].returnCode, 2);
  EXPECT_TRUE(box->m_aOptions[1].enabled);
  EXPECT_FALSE(box->m_bHasBackButton);

  // Input leaves the container at the next update while the box is up.
  EXPECT_TRUE(container->bIsInputEnabled());
  // The container gives up controller 0 only at the next update after the box opens, and takes it
  // back at the update after the box closes.
  update();
  EXPECT_FALSE(container->bIsInputEnabled());
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, nullptr);

  gEvents.clear();
  const GFxValue args[2] = {GFxValue(), GFxValue(1)};
  // Selecting list entry 1, which is "$No", is held until outro_finished, then reaches the screen
  // as event 28 carrying return code 2.
  box->vFlashCallback(nullptr, "list_select_finished", args, 2);
  box->vFlashCallback(nullptr, "outro_finished", nullptr, 0);
  EXPECT_EQ(gEvents, Lines{"screen3 28 2"});
  EXPECT_EQ(screen->lastEventData, box);
  update();
  EXPECT_TRUE(container->bIsInputEnabled()) << "back once the box has closed";
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, view());
}

TEST_F(ScreenTest, DependenciesLoadFirstAndOnlyTheirOwnIndicesCount) {
  // Bit 3 is a dependency the base container counts but does not load, so three are requested
  // while only two invokes go out.
  container->m_nDependencyMask = 1u << eDependency_ButtonIcons | 1u << eDependency_Background | 1u << 3;
  container->m_eRequestedScreen = 3;
  container->vActivate();
  EXPECT_EQ(view()->log("invoke _root.vLoadDependencyIntoObject"),
            (Lines{"invoke _root.vLoadDependencyIntoObject(\"WiiButtonIconLibrary.swf\", \"ButtonIcons\", 0)",
                   "invoke _root.vLoadDependencyIntoObject(\"BackgroundDependency.swf\", \"Background\", 1)"}));
  EXPECT_EQ(container->m_nDependenciesRequested, 3) << "the overlay counts though the base loads nothing";
  // Index 7, index -1 and the string "0" match no requested index, so they are ignored; the two
  // real reports are still queued.
  view()->fire("dependency_loaded", {GFxValue(7), view()->clip("_root.stray")});
  view()->fire("dependency_loaded", {GFxValue(-1), view()->clip("_root.stray")});
  view()->fire("dependency_loaded", {GFxValue("0"), view()->clip("_root.stray")});
  EXPECT_EQ(container->m_nDependenciesLoaded, 0);
  update();   // the two queued reports
  EXPECT_EQ(container->m_nDependenciesLoaded, 2);
  EXPECT_STREQ(container->m_aDependencies[0].clipPath(), "_root.ButtonIcons.m_abmpButtonIcons");
  EXPECT_STREQ(container->m_aDependencies[1].clipPath(), "_root.Background");
  EXPECT_EQ(container->screensLoaded, 0) << "the overlay is still out";
  // Firing index 3 completes the set; the screen is pushed at the next update and appears at the
  // one after.
  view()->fire("dependency_loaded", {GFxValue(3), view()->clip("_root.overlay")});
  update();
  EXPECT_EQ(container->screensLoaded, 1);
  update();
  ASSERT_NE(top(), nullptr);
  view()->clearLog();
  // New help entries get the button icon clip, resolved from the ButtonIcons dependency's path, as
  // their image substitutions.
  view()->fire("help_text_entry_added", {view()->clip("_root.entry")});
  EXPECT_EQ(view()->log("invoke"),
            Lines{"invoke _root.entry.setImageSubstitutions(clip(_root.ButtonIcons.m_abmpButtonIcons))"});
}

TEST_F(ScreenTest, RestartRebuildsTheRequestedScreenAndDeactivateReleasesAll) {
  activate(3);
  FlashEvent restart;
  restart.m_eType = eFlashEvent_ScreenRestart;
  restart.m_nParam1 = 6;
  // Restart to screen 6: the red line records that the fade binding is missing in this fixture,
  // then screen 3 is popped and freed and screen 6 is pushed.
  container->vHandleEvent(restart);
  EXPECT_EQ(gRedLines, Lines{"GENERAL: FlashScreenContainerBase::vRestart(): unable to call bCallVelmor FadeForStart"});
  EXPECT_EQ(container->m_apScreensById[3], nullptr);
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->m_eScreenId, 6);
  EXPECT_EQ(view()->log("invoke _root.vPopScreen").size(), 1u);

  // Deactivation must release the view and every screen and clear the request; liveViews being
  // empty shows nothing leaked.
  container->vDeactivate();
  EXPECT_FALSE(container->m_bActive);
  EXPECT_EQ(view(), nullptr);
  EXPECT_EQ(container->topScreen(), nullptr);
  EXPECT_EQ(container->m_eRequestedScreen, kScreenNone);
  EXPECT_TRUE(GFxMovieView::liveViews().empty());
}

TEST_F(ScreenTest, TheFacadeRequestsScreensAndKillReleasesTheUiText) {
  EXPECT_TRUE(gMenuController->prepMainMenu());
  EXPECT_EQ(container->m_eRequestedScreen, 5);
  // Each prep method pairs with the screen id it must request.
  const std::pair<bool (MenuWrapper::*)(), int> preps[] = {
      {&MenuWrapper::prepTitleMenu, 1}, {&MenuWrapper::prepAfterActionReviewScreen, 7},
      {&MenuWrapper::prepPauseMenu, 15}, {&MenuWrapper::prepMapScreen, 16}};
  for (const auto& prep : preps) {
    EXPECT_TRUE((gMenuController->*prep.first)());
    EXPECT_EQ(container->m_eRequestedScreen, prep.second);
  }
  EXPECT_FALSE(gMenuController->isMenuActive());
  gMenuController->activateMenuSystem();
  EXPECT_TRUE(gMenuController->isMenuActive());
  EXPECT_EQ(gMenuController->processInput(1.0f / 30.0f), 0);
  // Starts the menu background video so exitMenuSystem can be seen stopping it.
  game.vPlayVideo("video\\MenuBackground.bik", true);
  gMenuController->exitMenuSystem();
  EXPECT_FALSE(gMenuController->isMenuActive());
  EXPECT_STREQ(game.m_szPlayingVideo, "") << "the background video stops";

  // Caching the in-game menus loads the UI text and installs its translator.
  // The controller-icon texture is left out (a nameless texture caches as
  // nothing): this fixture has no render device.
  const textureStruct savedIcon = gControllerIconTexture;
  gControllerIconTexture.setName("");
  DialogFileOpenFcn savedOpen = dialogFileOpenHook;
  // Serves only the English UI text file; any other name opens nothing.
  dialogFileOpenHook = [](const char* name) -> CInStream* {
    static const std::string text = "ui_helptext_1,Press A\n";
    return std::string(name) == "world\\en\\ui.txt" ? new CInStreamMemory(text.data(), int(text.size())) : nullptr;
  };
  gMenuController->CacheInGameMenus();
  dialogFileOpenHook = savedOpen;
  gControllerIconTexture = savedIcon;
  UILocalization* ui = UILocalization::getInstance();
  EXPECT_TRUE(ui->m_bLoaded);
  EXPECT_STREQ(ui->szGetLocalizedString("ui_helptext_1"), "Press A");
  ASSERT_NE(ui->m_pTranslator, nullptr);
  EXPECT_EQ(loader->GetTranslator(), ui->m_pTranslator);
  // kill deletes the container; clearing the pointer makes TearDown's delete a no-op on nullptr.
  gMenuController->kill();
  container = nullptr;
  EXPECT_EQ(gMenuController->m_pContainer, nullptr);
  EXPECT_EQ(ui->m_pTranslator, nullptr);
  EXPECT_FALSE(ui->m_bLoaded);
  EXPECT_EQ(gMenuController->processInput(0.1f), 0) << "without a container the facade does nothing";
}

TEST_F(ScreenTest, TheMovieDialogOpensClosesAndForgetsItsId) {
  TestScreen* screen = activate(3);
  ASSERT_NE(screen, nullptr);
  view()->clearLog();
  FlashEvent open;
  open.m_eType = eFlashEvent_DialogOpen;
  open.m_nParam1 = 12;
  // m_nParam2 becomes the last argument of vOpenDialog.
  open.m_nParam2 = 1;
  const char* texts[5] = {"$Title", "$Body", "$Yes", "$No", ""};
  for (int i = 0; i < 5; ++i) open.m_apData[i] = const_cast<char*>(texts[i]);
  container->vHandleEvent(open);
  EXPECT_EQ(FlashDialog::m_eCurrentDialog, 12);
  EXPECT_EQ(view()->log("invoke"),
            Lines{"invoke _root.vOpenDialog(\"$Title\", \"$Body\", \"$Yes\", \"$No\", \"\", 1)"});
  // The movie's answer and its close come back through the screen.
  view()->fire("dialog_result");
  EXPECT_EQ(view()->log("invoke _root.vCloseDialog"), Lines{"invoke _root.vCloseDialog()"});
  EXPECT_EQ(FlashDialog::m_eCurrentDialog, 12);
  view()->fire("dialog_closed");
  EXPECT_EQ(FlashDialog::m_eCurrentDialog, 0);
}
