// FlashEvent and the HUD container framework, against a recording HUD movie
// that answers the container's loads the way the real one does: the
// button-icon library and each control report "control_loaded" at the next
// frame.
#include <cstdio>

#include "core/engine_globals.h"
#include "core/time_factor.h"
#include "kit_fixture.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/render_fixture.h"
#include "render/mini3d.h"
#include "ui/flash_hud_container.h"

namespace {

// Shared by every test control, so one list shows the order across all of them; HudTest::SetUp
// clears it and calls() drains it between checks.
std::vector<std::string> gCalls;   // what the controls were asked to do, in order

// Turns a value into the text used in the call log: display objects by clip path, numbers cut to
// an int (2.7 gives "2"), strings as they are, anything else as "undefined".
std::string describe(const GFxValue& v) {
  if (v.IsDisplayObject()) return std::string("clip(") + v.clipPath() + ")";
  if (v.IsNumber()) return std::to_string(int(v.GetNumber()));
  if (v.IsString()) return v.GetString();
  return "undefined";
}

// A static control that logs each framework call under its own name, so the tests can check the
// order in which the HUD drives its controls.
class TestControl : public FlashControlBase {
public:
  // The asset name is what the HUD later passes to the movie, as the invoke of
  // vLoadHudControlIntoLevel("A.swf", 1) shows.
  explicit TestControl(const char* name, const char* asset) : m_name(name) { vInitValues(asset, true); }
  void vInitControl() override { gCalls.push_back(m_name + ".init"); }
  void vControlLoaded(const GFxValue& clip) override {
    // The base runs before the log entry, and the later checks on m_clip (for example "_level1")
    // depend on what the base does with the clip.
    FlashControlBase::vControlLoaded(clip);
    gCalls.push_back(m_name + ".loaded " + describe(clip));
  }
  void vShow() override { gCalls.push_back(m_name + ".show"); }
  void vHide() override { gCalls.push_back(m_name + ".hide"); }
  void vUpdate(float seconds) override {
    char text[64];
    // %g keeps the text short, so 0.5 gives ".update 0.5" and 0.0 gives ".update 0", matching the
    // expected lines.
    std::snprintf(text, sizeof(text), ".update %g", double(seconds));
    gCalls.push_back(m_name + text);
  }
  void vFlashCallback(GFxMovieView*, const char* command, const GFxValue*, unsigned) override {
    gCalls.push_back(m_name + ".callback " + command);
  }
  std::string m_name;
};

// Logs only init, update and callbacks, with no seconds on update, which is why the expected lines
// show a bare "D.update" and no loaded or show entries for D.
class TestDynamicControl : public FlashDynamicControlBase {
public:
  explicit TestDynamicControl(const char* name, const char* asset) : m_name(name) { vInitValues(asset, true); }
  void vInitControl() override { gCalls.push_back(m_name + ".init"); }
  void vUpdate(float seconds) override { gCalls.push_back(m_name + ".update"); }
  void vFlashCallback(GFxMovieView*, const char* command, const GFxValue*, unsigned) override {
    gCalls.push_back(m_name + ".callback " + command);
  }
  std::string m_name;
};

// The counts below can be changed before vOnGameLoopStart to build a HUD with fewer controls or
// without the dynamic one.
class TestHud : public FlashHudContainerBase {
public:
  void vInitializeControls() override {
    // The tests expect this name to open "flash\hud.gfx" on the disc.
    std::snprintf(m_szMovieName, sizeof(m_szMovieName), "%s", "hud.swf");
    for (int i = 0; i < controls; ++i) {
      // Controls are lettered from 'A', so i = 1 makes control "B" with asset "B.swf".
      const std::string name = std::string(1, char('A' + i));
      vAddControl(new TestControl(name.c_str(), (name + ".swf").c_str()));
    }
    if (dynamicControl) vAddDynamicControl(new TestDynamicControl("D", "Dyn.swf"));
  }
  int controls = 2;
  bool dynamicControl = true;
};

// The movie's side of the contract.
void hudMovie(GFxMovieView& view) {
  // The button-icon load answers with an undefined first value and the _level0.ButtonIcons clip.
  view.respond("_root.vLoadHudControlIntoObject", [](GFxMovieView& v, const GFxValue*, unsigned) {
    v.queue("control_loaded", {GFxValue(), v.clip("_level0.ButtonIcons")});
  });
  view.respond("_root.vLoadHudControlIntoLevel", [](GFxMovieView& v, const GFxValue* args, unsigned n) {
    // The level number comes back as the first value, so ("A.swf", 1) queues {1, clip(_level1)}.
    const int level = int(args[1].GetNumber());
    v.queue("control_loaded", {args[1], v.clip(("_level" + std::to_string(level)).c_str())});
  });
  // TearDown expects this view's strictFailures() to be empty, so every invoke a test triggers
  // needs a responder.
  view.setStrict(true);
}

class HudTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    gCalls.clear();
    disc.file("flash/hud.gfx", "hud movie");
    // Set before start() so the view created there gets the HUD movie's responders.
    GFxMovieView::onCreate = hudMovie;
    start();
  }
  void TearDown() override {
    // Checked before vOnGameLoopStop, while the view still exists; a paused HUD has already
    // dropped it.
    if (hud.m_pMovieView) {
      EXPECT_EQ(hud.m_pMovieView->strictFailures(), Lines{});
    }
    hud.vOnGameLoopStop();
    KitTest::TearDown();
    // Runs after KitTest::TearDown so every kit object the HUD released is counted.
    EXPECT_EQ(hostFlashKitLiveAllocations(), 0) << "the HUD gave every kit object back";
  }
  Lines calls() {
    Lines c = gCalls;
    gCalls.clear();
    return c;
  }
  // Frames until the HUD runs, with the load state after each.
  std::vector<int> runUntilRunning() {
    std::vector<int> states;
    // State 6 is the running state in these tests; the cap of six frames keeps a stalled load from
    // looping forever.
    for (int i = 0; i < 6 && hud.m_nLoadState != 6; ++i) {
      hud.vUpdate(1.0f / 30.0f);
      states.push_back(hud.m_nLoadState);
    }
    return states;
  }

  TestHud hud;
};

}  // namespace

TEST(FlashEventTest, AFreshEventIsEmptyWithReturnCodesByOption) {
  FlashEvent event;
  EXPECT_EQ(event.m_eType, eFlashEvent_None);
  for (uint8_t flag : event.m_abFlags) EXPECT_EQ(flag, 0);
  EXPECT_EQ(event.m_nParam1 | event.m_nParam2 | event.m_nParam3, 0);
  EXPECT_EQ(event.m_fParam1 + event.m_fParam2 + event.m_fParam3, 0.0f);
  for (void* p : event.m_apData) EXPECT_EQ(p, nullptr);
  // Each return code equals its own index: option 1 maps to code 0, option 6 to code 5.
  for (int option = 1; option <= 6; ++option) EXPECT_EQ(event.m_anReturnCode[option - 1], option - 1);
  EXPECT_EQ(event.m_anReturnCode[9], 9);
  EXPECT_EQ(eFlashEvent_CompletionText, 60);
  EXPECT_EQ(eFlashEvent_DialogBoxOpen, 27);
}

TEST_F(HudTest, LoadsTheMovieThenItsControlsIntoLevelsAndRuns) {
  hud.vOnGameLoopStart();
  ASSERT_NE(hud.m_pMovieView, nullptr);
  GFxMovieView* view = hud.m_pMovieView;
  EXPECT_EQ(hud.m_nLoadState, 1);
  EXPECT_STREQ(hud.m_pMovieDef->GetFileURL(), "flash\\hud.gfx");
  EXPECT_EQ(hud.m_pMovieDef->GetLoadFlags(), 2u);
  EXPECT_FALSE(hud.m_pMovieDef->GetFontCacheManager()->IsDynamicCacheEnabled());
  const GFxMovieDef::MemoryParams& p = view->memoryParams();
  EXPECT_EQ(p.Desc.Granularity, 8u * 1024);
  EXPECT_EQ(p.Desc.Reserve, 8u * 1024);
  // The all-ones value is the largest size_t.
  EXPECT_EQ(p.Desc.Threshold, ~size_t(0));
  EXPECT_EQ(p.Desc.HeapId, 0u);
  EXPECT_EQ(p.HeapLimitMultiplier, 0.25f);
  EXPECT_TRUE(view->initFirstFrame());
  EXPECT_EQ(view->GetBackgroundAlpha(), 0.0f);
  EXPECT_EQ(view->GetViewScaleMode(), GFxMovieView::SM_ExactFit);
  EXPECT_EQ(view->GetViewAlignment(), GFxMovieView::Align_Center);
  char viewport[64];
  std::snprintf(viewport, sizeof(viewport), "viewport 0 0 %d %d 1", EFBX, EFBY);
  // The widescreen flag is written and read back before the icon library loads into an object, and
  // the viewport spans the full EFBX by EFBY buffer.
  EXPECT_EQ(view->log(), (Lines{"set m_bWiiWideScreen = false", "get m_bWiiWideScreen",
                                "invoke _root.vLoadHudControlIntoObject(\"WiiButtonIconLibrary.swf\", \"ButtonIcons\")",
                                viewport}));
  EXPECT_EQ(calls(), Lines{}) << "nothing calls back inside the load";
  // Input: the HUD movie on controller 0 with the D-pad keys.
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, view);
  EXPECT_EQ(gScaleform->m_aControllers[0].keyMappings.n(), 4);
  EXPECT_TRUE(gController[0].isPointerOn());

  view->clearLog();
  // Each frame delivers one queued report: the icon library, then A, then B, giving states 2, 4
  // and 6.
  EXPECT_EQ(runUntilRunning(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(view->log("invoke"), (Lines{"invoke _root.vLoadHudControlIntoLevel(\"A.swf\", 1)",
                                       "invoke _root.vLoadHudControlIntoLevel(\"B.swf\", 2)"}));
  EXPECT_EQ(view->log("get"), Lines{"get _level0.ButtonIcons.m_abmpButtonIcons"});
  EXPECT_TRUE(hud.m_buttonIcons.IsDisplayObject());
  // Every report reaches all three controls' callbacks before the HUD acts on it. The first report
  // only starts A, the second loads A into _level1 and the third loads B into _level2. Only the
  // static controls are then initialised and shown; D's init waits for its own load.
  EXPECT_EQ(calls(), (Lines{"A.callback control_loaded", "B.callback control_loaded", "D.callback control_loaded",
                            "A.loaded clip(_level1)", "A.callback control_loaded", "B.callback control_loaded",
                            "D.callback control_loaded", "B.loaded clip(_level2)", "A.callback control_loaded",
                            "B.callback control_loaded", "D.callback control_loaded", "A.init", "B.init", "A.show",
                            "B.show"}));

  // Running: the movie's clock is divided by the cheat factor, the controls' is not.
  gTimeFactor->setCheatTimeFactor(2.0f);
  view->clearLog();
  hud.vUpdate(0.5f);
  // Reset at once so the rest of the test runs at the normal factor.
  gTimeFactor->setCheatTimeFactor(1.0f);
  // The movie advances 0.5 / 2 = 0.25 seconds, while the controls below still receive 0.5.
  EXPECT_EQ(view->log("advance"), Lines{"advance 0.25 2"});
  EXPECT_EQ(calls(), (Lines{"A.update 0.5", "B.update 0.5", "D.update"}));
}

TEST_F(HudTest, WithoutControlsTheFirstLoadReportFinishesLoading) {
  hud.controls = 0;
  hud.dynamicControl = false;
  hud.vOnGameLoopStart();
  // fire delivers at once instead of at the next frame, and with no controls this one icon-library
  // report is enough to reach state 3.
  hud.m_pMovieView->fire("control_loaded");
  EXPECT_EQ(hud.m_nLoadState, 3);
  EXPECT_EQ(runUntilRunning(), (std::vector<int>{4, 6}));
}

TEST_F(HudTest, ALoadErrorRunsTheHudWithWhatHasLoaded) {
  hud.vOnGameLoopStart();
  hud.vUpdate(0.1f);
  ASSERT_EQ(hud.m_nLoadState, 2);
  // A load error while controls are loading moves straight to state 3, skipping the controls that
  // have not arrived.
  hud.m_pMovieView->fire("load_error");
  EXPECT_EQ(hud.m_nLoadState, 3);
}

TEST_F(HudTest, HideAndShowEventsRespectPinnedControlsUnlessForced) {
  hud.vOnGameLoopStart();
  runUntilRunning();
  GFxMovieView* view = hud.m_pMovieView;
  // m_pControls is the first control added, which is A on _level1.
  hud.m_pControls->m_bPinned = true;   // A
  view->clearLog();
  struct Row {
    EFlashEventType type;
    Lines expected;
  } rows[] = {
      {eFlashEvent_HudHide, {"visible _level2 = false"}},
      {eFlashEvent_HudShow, {"visible _level2 = true"}},
      {eFlashEvent_HudForceHide, {"visible _level1 = false", "visible _level2 = false"}},
      {eFlashEvent_HudForceShow, {"visible _level1 = true", "visible _level2 = true"}},
      {eFlashEvent_StatusUpdate, {}},
  };
  for (const Row& row : rows) {
    FlashEvent event;
    event.m_eType = row.type;
    hud.vHandleEvent(event);
    EXPECT_EQ(view->log("visible"), row.expected) << row.type;
    view->clearLog();
  }
}

TEST_F(HudTest, DynamicControlsLoadOnDemandByName) {
  hud.vOnGameLoopStart();
  runUntilRunning();
  GFxMovieView* view = hud.m_pMovieView;
  // The cast holds because D is the only dynamic control TestHud adds.
  TestDynamicControl* dynamic = static_cast<TestDynamicControl*>(hud.m_pDynamicControls);
  view->respond("_root.vLoadDynamicControl", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    v.queue("dynamic_control_loaded", {args[0], v.clip("_root.Dyn")});
  });
  view->clearLog();
  gCalls.clear();
  dynamic->vLoadDynamicControl();
  // A second request while the first is pending sends nothing; the state stays at 1.
  dynamic->vLoadDynamicControl();
  EXPECT_EQ(dynamic->m_nLoadState, 1);
  EXPECT_EQ(view->log("invoke"), Lines{"invoke _root.vLoadDynamicControl(\"Dyn.swf\")"}) << "requested once";
  // Delivers the queued load: D is initialised before the report is broadcast to the controls, and
  // the update runs after that.
  hud.vUpdate(0.0f);
  EXPECT_EQ(dynamic->m_nLoadState, 2);
  EXPECT_STREQ(dynamic->m_clip.clipPath(), "_root.Dyn");
  EXPECT_EQ(calls(), (Lines{"D.init", "A.callback dynamic_control_loaded", "B.callback dynamic_control_loaded",
                            "D.callback dynamic_control_loaded", "A.update 0", "B.update 0", "D.update"}));

  // "dyn.swf" differs from "Dyn.swf" only in case, so D keeps its clip, though every control still
  // sees the callback.
  view->fire("dynamic_control_loaded", {GFxValue("dyn.swf"), view->clip("_root.Other")});
  EXPECT_STREQ(dynamic->m_clip.clipPath(), "_root.Dyn") << "names compare with case";
  EXPECT_EQ(calls(), (Lines{"A.callback dynamic_control_loaded", "B.callback dynamic_control_loaded",
                            "D.callback dynamic_control_loaded"}));
  // Needed because the strict view would otherwise record the unload invoke as a failure.
  view->respond("_root.vUnloadDynamicControl", [](GFxMovieView&, const GFxValue*, unsigned) {});
  hud.vUnloadDynamicControl(dynamic);
  EXPECT_EQ(view->log("invoke").back(), "invoke _root.vUnloadDynamicControl(\"Dyn.swf\")");
}

TEST_F(HudTest, PauseThenStartReloadsIntoTheSameLevels) {
  hud.vOnGameLoopStart();
  runUntilRunning();
  GFxValue oldClip = hud.m_pControls->m_clip;
  // Pause drops the movie, its controller binding and the controls' clips, but keeps the control
  // objects for the next start.
  hud.vOnGameLoopPause();
  EXPECT_EQ(hud.m_pMovieView, nullptr);
  EXPECT_EQ(hud.m_nLoadState, 0);
  EXPECT_FALSE(hud.m_bStarted);
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, nullptr);
  EXPECT_TRUE(hud.m_pControls->m_bReleased);
  EXPECT_TRUE(oldClip.IsUndefined()) << "the clip went with its movie";
  EXPECT_EQ(hud.m_nControlCount, 2) << "the controls stay";

  gCalls.clear();
  hud.vOnGameLoopStart();
  // A restart goes through the same three states and reuses levels 1 and 2.
  EXPECT_EQ(runUntilRunning(), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(hud.m_pMovieView->log("invoke _root.vLoadHudControlIntoLevel"),
            (Lines{"invoke _root.vLoadHudControlIntoLevel(\"A.swf\", 1)",
                   "invoke _root.vLoadHudControlIntoLevel(\"B.swf\", 2)"}));
  EXPECT_STREQ(hud.m_pControls->m_clip.clipPath(), "_level1");

  // Stop, unlike pause, deletes the controls and clears initialisation.
  hud.vOnGameLoopStop();
  EXPECT_EQ(hud.m_pControls, nullptr);
  EXPECT_EQ(hud.m_nControlCount, 0);
  EXPECT_FALSE(hud.m_bInitialized);
}

TEST_F(HudTest, LoadingTwiceOrBeforeTheKitReportsAndChangesNothing) {
  String error;
  CStrList warnings;
  EXPECT_TRUE(hud.cache(error, warnings));
  EXPECT_TRUE(error.isEmpty());
  GFxMovieView* view = hud.m_pMovieView;
  // A second cache still returns true; the skip is reported only through the error text.
  EXPECT_TRUE(hud.cache(error, warnings));
  EXPECT_STREQ(error, "Flash Hud movie already loaded.  Skipping load of movie.");
  EXPECT_EQ(hud.m_pMovieView, view);
  // Dropping the def lets vLoadMovie get past that check, so the existing view is what it reports.
  hud.m_pMovieDef->Release();
  hud.m_pMovieDef = nullptr;
  hud.vLoadMovie(error, warnings);
  EXPECT_STREQ(error, "Flash Hud movie instance already created.  Skipping creation of movie.");
  EXPECT_EQ(hud.m_pMovieView, view);

  TestHud missing;
  missing.controls = 0;
  std::snprintf(missing.m_szMovieName, sizeof(missing.m_szMovieName), "%s", "absent.swf");
  missing.m_bInitialized = true;
  error = "";
  EXPECT_TRUE(missing.cache(error, warnings)) << "cache reports through the error only";
  // A missing file leaves no def and a load state of 0, yet cache still returns true.
  EXPECT_STREQ(error, "Unable to load 'flash\\absent.gfx'.  Debug log may have more info.");
  EXPECT_EQ(missing.m_pMovieDef, nullptr);
  EXPECT_EQ(missing.m_nLoadState, 0);

  hud.vOnGameLoopStop();
  // With the kit shut down, the next load reports the uninitialised system before doing anything
  // else.
  CScaleformGFx::kill();
  EXPECT_EQ(hostFlashKitLiveAllocations(), 0) << "stopping gave every kit object back";
  TestHud early;
  early.vLoadMovie(error, warnings);
  EXPECT_STREQ(error, "Scaleform system not initialized.  Call CScaleformGFx::init first.");
}

// vDraw over a started render device.
class HudDrawTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    disc.file("flash/hud.gfx", "hud movie");
    disc.mount();
    GFxMovieView::onCreate = hudMovie;
    // The HUD needs the kit running before cache and start; the two sizes are 1 MB each.
    ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
    bHandledHomeButtonMenu = 0;
  }
  void TearDown() override {
    hud.vOnGameLoopStop();
    CScaleformGFx::kill();
    GFxMovieView::onCreate = nullptr;
    // These globals outlive the fixture, so they are reset for the next test.
    gWiiDVDRetry = false;
    bHandledHomeButtonMenu = 0;
    resetFileSystemState();
    RenderDeviceTest::TearDown();
  }
  TempDisc disc;
  TestHud hud;
};

TEST_F(HudDrawTest, DrawsOnlyWhenStartedAndNoDiscRetryIsUp) {
  String error;
  CStrList warnings;
  hud.cache(error, warnings);
  hud.vDraw();
  EXPECT_EQ(renderer->m_nFramesBegun, 0) << "not started";
  hud.vOnGameLoopStart();
  gWiiDVDRetry = true;
  // While the disc retry screen is up, no frame is begun and the HOME button is not handled.
  hud.vDraw();
  EXPECT_EQ(renderer->m_nFramesBegun, 0) << "a disc retry screen is up";
  EXPECT_EQ(bHandledHomeButtonMenu, 0);
  gWiiDVDRetry = false;
  hud.vDraw();
  EXPECT_EQ(renderer->m_nFramesBegun, 1);
  EXPECT_EQ(renderer->m_nFramesEnded, 1);
  EXPECT_EQ(renderer->m_nDisplaysInFrame, 1);
  // One draw begins and ends one frame with one display, and handles the HOME button menu once.
  EXPECT_EQ(bHandledHomeButtonMenu, 1) << "the first draw of the frame handles the HOME button";
  EXPECT_EQ(hud.m_pMovieView->log("display").size(), 1u);
}
