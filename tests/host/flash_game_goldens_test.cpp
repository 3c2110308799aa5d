// Golden frames of the game's movies on the software GPU: each scene is set
// up as the program sets it up, played to rest, drawn into a 640 x 480 frame
// and compared by its hash; a frame that differs is written as a PNG next to
// the test run. Text is drawn with the player's built-in 8 x 16 font, so no
// font library moves a golden.
#include <array>
#include <cstdio>

#include "game_movie_fixture.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"

namespace {

// A GameMovieTest that also starts the software GPU for each test: SetUp readies the GX state,
// screen() builds a front-end screen, expectFrame() draws views and checks the frame's hash, and
// TearDown releases the views before the GPU shuts down.
class GameMovieGolden : public GameMovieTest {
protected:
  // The GPU runs in manual mode with a 0x40000-byte (256 KiB) command FIFO and a 640 x 480
  // viewport and scissor; the copy clear is opaque black with depth 0xFFFFFF, the largest 24-bit
  // depth, so each copy that clears leaves an empty frame.
  void SetUp() override {
    GameMovieTest::SetUp();
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    // Two bytes per pixel of the 640 x 480 frame, 614400 bytes, the buffer GXCopyDisp writes into.
    scratch.assign(640 * 480 * 2, 0);
  }
  // Each view must still be running and free of strict-mode failures; the text after << is only
  // evaluated when the expectation fails, so front() is read only from a non-empty list.
  void TearDown() override {
    for (GFxMovieView* v : views) {
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
      v->Release();   // before the GPU stops: they wait for it
    }
    views.clear();
    hostGXShutdown();
    GameMovieTest::TearDown();
  }

  // Clears the frame, draws the views in order, and checks the frame's hash.
  void expectFrame(const std::vector<GFxMovieView*>& draw, uint64_t golden) {
    // The copied pixels are never read: the copy is made for its clear, which empties the frame
    // before the views draw.
    GXCopyDisp(scratch.data(), true);
    for (GFxMovieView* v : draw) {
      // Every view gets the full 640 x 480 viewport with exact fit just before it draws, so later
      // views in the list draw over earlier ones.
      v->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
      v->SetViewScaleMode(GFxMovieView::SM_ExactFit);
      v->Display();
    }
    // Waits for the queued drawing to finish before any colour is read back.
    GXDrawDone();
    std::vector<uint8_t> rgba(640 * 480 * 4);
    uint64_t hash = 1469598103934665603ull;   // FNV-1a over the frame's RGB
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        // The colour is unpacked with red in the top byte, as the shifts read it; alpha is forced
        // to 255 and left out of the hash, so only RGB decides a golden.
        const uint32_t c = hostGXEfbColor(x, y);
        uint8_t* p = &rgba[(size_t(y) * 640 + x) * 4];
        p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = 255;
        // Each of the three colour bytes is XORed in and then multiplied by the FNV prime, in row
        // order: 640 x 480 x 3 = 921600 steps per frame.
        for (int k = 0; k < 3; ++k) hash = (hash ^ p[k]) * 1099511628211ull;
      }
    if (hash != golden) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      // A relative path named after the suite and test, e.g. GameMovieGolden.Title.png, so it
      // lands in the working directory.
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      hostWritePNG(path.c_str(), rgba.data(), 640, 480);
      char text[32];
      // Printed as a C++ literal, "0x", sixteen hex digits and "ull", so it can be pasted as the
      // new golden; that is 21 characters plus the terminator, well within the 32-byte buffer.
      std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(hash));
      ADD_FAILURE() << "the frame's hash is " << text << "; written to " << path;
    }
  }
  // A screen pushed into the front-end container with its icons and help,
  // filled by `fill` and played through its intro.
  GFxMovieView* screen(const char* movie, const std::function<void(GFxMovieView*, const std::string&)>& fill,
                       const std::vector<const char*>& helpTags = {"<WII_A> Select", "<WII_B> Back"}) {
    // Returns nullptr when the container cannot be opened; every caller asserts on it.
    GFxMovieView* view = open("FrontEndContainer");
    if (!view) return nullptr;
    call(view, "_root.vLoadDependencyIntoObject",
         {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)});
    call(view, "_root.vPushScreen", {GFxValue(movie)});
    // Loads finish on an Advance, so the icon library and the pushed screen exist only after this
    // step; the reads below depend on it.
    view->Advance(0.1f);
    const std::string clip = "_root.screens.screen1";
    GFxValue icons = variable(view, "_root.ButtonIcons.m_abmpButtonIcons");
    GFxValue help = variable(view, (clip + ".help_text_container").c_str());
    // The screen's own help entries are dropped and replaced by helpTags in order; Title passes an
    // empty list and so shows no help.
    help.Invoke("vRemoveAllHelpText");
    for (const char* tag : helpTags) {
      GFxValue t(tag);
      help.Invoke("vAddHelpText", nullptr, &t, 1);
    }
    // While validateNow runs, each help_text_entry_added callback hands the button icons to that
    // entry's setImageSubstitutions; icons is captured by reference, so the hook is cleared right
    // after, while icons is still alive.
    iface->react = [&icons](GFxMovieView*, const char* name, const GFxValue* args, unsigned count) {
      if (std::string(name) == "help_text_entry_added" && count == 1) {
        GFxValue entry = args[0];
        entry.Invoke("setImageSubstitutions", nullptr, &icons, 1);
      }
    };
    help.Invoke("validateNow");
    iface->react = nullptr;
    // fill runs after the help line is built and before any intro starts.
    fill(view, clip);
    // The screen, its header and its help line each play their own intro label, so all three are
    // started.
    variable(view, clip.c_str()).GotoAndPlay("intro");
    variable(view, (clip + ".header").c_str()).GotoAndPlay("intro");
    help.GotoAndPlay("intro");
    // Thirty frames of 1/30 s, one second of play, bring the intros to rest before the frame is
    // drawn.
    for (int i = 0; i < 30; ++i) view->Advance(1 / 30.0f);
    return view;
  }

  // fifo's storage is handed to GXInit in SetUp, so the vector is never resized while the GPU
  // runs; scratch receives each frame's clearing copy.
  std::vector<uint8_t> fifo, scratch;
};

}  // namespace

TEST_F(GameMovieGolden, Title) {
  // Passing {} for helpTags leaves the splash screen with no help entries.
  GFxMovieView* view = screen("SplashScreen.swf", [&](GFxMovieView* v, const std::string& clip) {
    call(v, clip + ".vSetInstructionText", {GFxValue("$ui_splashscreen_button")});
    call(v, clip + ".vInitialize");
  }, {});
  ASSERT_NE(view, nullptr);
  expectFrame({view}, 0x819ba87acc45b1dbull);
}

TEST_F(GameMovieGolden, SaveSlots) {
  GFxMovieView* view = screen("SaveGameScreen.swf", [&](GFxMovieView* v, const std::string& clip) {
    call(v, clip + ".vSetHeaderText", {GFxValue("Choose a save")});
    call(v, clip + ".vReset");
    for (const char* row : {"New game", "12/01/26 - 10:00:00", "New game"})
      call(v, clip + ".list.vAdd", {GFxValue(row), GFxValue(true)});
    call(v, clip + ".vSetInfoPanelAttributes", {GFxValue(2), GFxValue(7), GFxValue("The New Girl"),
                                                  GFxValue("The Lost Book"), GFxValue("Episode 1"), GFxValue("Act 2")});
    // The default selection is set before vInitialize, the same order the dialog box below uses.
    v->SetVariable((clip + ".m_nDefaultSelection").c_str(), GFxValue(0));
    call(v, clip + ".vInitialize");
  });
  ASSERT_NE(view, nullptr);
  expectFrame({view}, 0x10fa9e079a7ffa38ull);
}

TEST_F(GameMovieGolden, DialogBox) {
  // The dialog is opened on its own rather than pushed into the container, so it loads its icons
  // itself; fifteen frames of 1/30 s are half a second.
  GFxMovieView* view = open("Dialog");
  ASSERT_NE(view, nullptr);
  call(view, "_root.vLoadDependencyIntoObject",
       {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons"), GFxValue(0)});
  view->Advance(0.1f);
  call(view, "_root.vReset");
  call(view, "_root.vShowBackground", {GFxValue(true)});
  call(view, "_root.vSetText", {GFxValue("Save"), GFxValue("Overwrite the saved game in this slot?")});
  call(view, "_root.list.vAdd", {GFxValue("Yes"), GFxValue(true)});
  call(view, "_root.list.vAdd", {GFxValue("No"), GFxValue(true)});
  view->SetVariable("_root.m_nDefaultSelection", GFxValue(0));
  call(view, "_root.vInitialize");
  for (int i = 0; i < 15; ++i) view->Advance(1 / 30.0f);
  expectFrame({view}, 0xc50dcf0aafea3132ull);
}

TEST_F(GameMovieGolden, HudWithConversationOptions) {
  GFxMovieView* view = open("HudContainer");
  ASSERT_NE(view, nullptr);
  call(view, "_root.vLoadHudControlIntoObject", {GFxValue("WiiButtonIconLibrary.swf"), GFxValue("ButtonIcons")});
  view->Advance(0.1f);
  const char* controls[] = {"ConversationControl.swf", "PhoneControl.swf", "InventoryControl.swf",
                            "StatusUpdateControl.swf", "CurrencyControl.swf", "CompletionControl.swf",
                            "SubtitleControl.swf"};
  // Control i goes into level i + 1, so the ConversationControl filled below is _level1.
  for (int i = 0; i < 7; ++i) call(view, "_root.vLoadHudControlIntoLevel", {GFxValue(controls[i]), GFxValue(i + 1)});
  view->Advance(0.1f);
  // All seven levels are initialized, not only the one given content.
  for (int level = 1; level <= 7; ++level) call(view, "_level" + std::to_string(level) + ".vInitialize");
  call(view, "_level1.vPlayIntro");
  call(view, "_level1.bSetPortraitFrame", {GFxValue(0), GFxValue("headshot_nelka_idle_neutral")});
  call(view, "_level1.vSetTitleText", {GFxValue("Coming to the show?")});
  for (const char* option : {"Of course.", "Not tonight.", "Who is playing?"})
    call(view, "_level1.vAddOptionText", {GFxValue(option)});
  call(view, "_level1.vSetTextDisplayState_NPC_Options");
  call(view, "_level1.vSetHelpText", {GFxValue("<WII_A> Choose")});
  for (int i = 0; i < 30; ++i) view->Advance(1 / 30.0f);
  expectFrame({view}, 0x09bf3ecc18e42f12ull);
}

TEST_F(GameMovieGolden, RhythmHud) {
  GFxMovieView* view = open("RhythmGameControl");
  ASSERT_NE(view, nullptr);
  const std::string g = "_root.m_mcGameContainer.";
  call(view, g + "vSetGameFrame", {GFxValue(3)});
  call(view, "_root.vInitialize");
  call(view, g + "vSetScore", {GFxValue(0.0)});
  call(view, g + "vPlayIntro");
  call(view, g + "vAddScoreSection", {GFxValue(0), GFxValue(8)});
  call(view, g + "vSetScoreSectionSuccessful", {GFxValue(true)});
  call(view, g + "vAddScoreSection", {GFxValue(8), GFxValue(16)});
  call(view, g + "vSetBeatDuration", {GFxValue(0.5)});
  // At four beats to a measure, measure 12, beat 3 and a 0.25 s timer on 0.5 s beats put the song
  // at 12 x 4 + 3 + 0.5 = 51.5.
  call(view, g + "vSetCurrentMeasure", {GFxValue(12)});
  call(view, g + "vSetCurrentBeat", {GFxValue(3)});
  call(view, g + "vSetCurrentBeatTimer", {GFxValue(0.25)});
  // A press, a B hold, a tap run and a shake ahead of the song (beat 51.5).
  for (auto [button, first, last, taps] : {std::array<int, 4>{0, 52, -1, 0}, {1, 54, 57, 0}, {0, 59, 62, 8},
                                          {2, 60, -1, 0}})
    call(view, g + "bCreateButton", {GFxValue(button), GFxValue(first), GFxValue(last), GFxValue(taps)});
  call(view, g + "vBeatWindowOpen", {GFxValue(52)});
  call(view, g + "vCreateBeatFeedbackEffect", {GFxValue(1), GFxValue(2)});
  call(view, g + "vSetMeterSlidePercentage", {GFxValue(0.625)});
  call(view, g + "vUpdate");
  call(view, g + "vSetScore", {GFxValue(4250.0)});
  call(view, g + "vSetScoringEnabled", {GFxValue(true)});
  for (int i = 0; i < 15; ++i) view->Advance(1 / 30.0f);
  expectFrame({view}, 0x6f73f5cbc9031f15ull);
}

TEST_F(GameMovieGolden, AfterActionReview) {
  GFxMovieView* view = screen("AfterActionReview.swf", [&](GFxMovieView* v, const std::string& clip) {
    call(v, clip + ".vReset");
    call(v, clip + ".vSetHeaderText", {GFxValue("Results")});
    call(v, clip + ".list.vAdd", {GFxValue("Next level"), GFxValue(true)});
    call(v, clip + ".list.vAdd", {GFxValue("Quit"), GFxValue(true)});
    call(v, clip + ".vSetMedalInfo", {GFxValue(false), GFxValue(3), GFxValue("Gold: a star performance")});
    v->SetVariable((clip + ".m_nDefaultSelection").c_str(), GFxValue(0));
    call(v, clip + ".vInitialize");
  });
  ASSERT_NE(view, nullptr);
  // The same clip path screen() uses; the coin count is set up only after the screen's intro has
  // played.
  const std::string clip = "_root.screens.screen1";
  call(view, clip + ".vPrepUpdate");
  call(view, clip + ".vSetStartingCoinCount", {GFxValue(12)});
  call(view, clip + ".vSetCoinFrame", {GFxValue("update_medium")});
  call(view, clip + ".vPlayIntro");
  // Sixty frames, two seconds, let the coin count run its course before the draw.
  for (int i = 0; i < 60; ++i) view->Advance(1 / 30.0f);
  expectFrame({view}, 0xff13730478e6a61dull);
}
