// The front end and the dialog boxes on the game's own movies, built from
// data/ as the disc carries them: the movies answer by themselves (loads on a
// later Advance, intros and outros on the movie clock), the player presses
// keys into the container movie and clicks into the dialog movie.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cast/conversation_controller.h"
#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "cast/debug_rhythm_game_ui.h"
#include "cast/songmoveblockactor.h"
#include "framework/game_base.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/cursor.h"
#include "cast/tutorial_system.h"
#include "host/flashkit/gfx_player.h"
#include "host/homemenu/hbm.h"
#include "host/nand/nand.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "host/trace/trace.h"
#include "kit_fixture.h"
#include "platform/controls.h"
#include "platform/home_menu.h"
#include "platform/save_storage.h"
#include "platform/sound_engine.h"
#include "core/thread.h"
#include "tools/flash_data_builder.h"
#include "tools/song_writer.h"
#include "ui/conversation_control.h"
#include "ui/flash_fonts.h"
#include "ui/front_end_screen.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_hud_container.h"
#include "ui/inventory_control.h"
#include "ui/lockers_screen.h"
#include "ui/options_screen.h"
#include "ui/ombrel_screen_container.h"
#include "ui/overlay.h"
#include "cast/ui_localization.h"

namespace {

// Polls until `done` holds: another thread's progress ends it, not the clock,
// so a busy machine only makes it slower (a hang is the test runner's timeout).
template <class Condition>
bool pollUntil(Condition done) {
  while (!done()) std::this_thread::yield();
  return true;
}

std::vector<std::string> gAnswers;
void recordAnswer(int code) { gAnswers.push_back("answer " + std::to_string(code)); }

// Puts every movie and image of the manifest's "flash" folder on the disc.
void addFlashFiles(TempDisc& disc) {
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> out;
    std::string error;
    EXPECT_TRUE(buildManifestFlashFiles(GAME_DATA_MANIFEST, out, error)) << error;
    return out;
  }();
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    for (char& c : path)
      if (c == '\\') c = '/';
    disc.file(path, bytes);
  }
}

// Strict played views: a missing method or a failing movie is recorded.
void strictView(GFxMovieView& view) { view.setStrict(true); }

// The Remote in the state the pad script's line gives; the next frame's
// poll reads it.
void pad(const std::string& line) {
  HostPadScript script;
  std::string error;
  ASSERT_TRUE(script.parse(line, error)) << error;
  script.advanceTo(1e9);
}

// Player 0 on a connected Remote, the game's logical controls on it.
void connectRemote(CGame& game) {
  hostPadReset();
  initControls();
  pad("0 connect=remote");
  pollControls();
  game.defaultControls();
  game.controlInstance(0)->port = 0;
}

// The disc's own UI text loaded and its translator on, as the game has them
// while its menus show; unloaded when it goes.
struct DiscUiText {
  bool loaded = false;
  DiscUiText() {
    static std::string uiText;
    const std::string manifest = GAME_DATA_MANIFEST;
    std::ifstream file(manifest.substr(0, manifest.rfind('/')) + "/world/en/ui.txt", std::ios::binary);
    if (!file) return;
    uiText.assign(std::istreambuf_iterator<char>(file), {});
    DialogFileOpenFcn savedOpen = dialogFileOpenHook;
    dialogFileOpenHook = [](const char* name) -> CInStream* {
      return std::string(name) == "world\\en\\ui.txt" ? new CInStreamMemory(uiText.data(), int(uiText.size()))
                                                       : nullptr;
    };
    loaded = UILocalization::getInstance()->bLoadDB("ui.txt");
    dialogFileOpenHook = savedOpen;
    if (loaded) UILocalization::getInstance()->vInitializeTranslator();
  }
  ~DiscUiText() {
    UILocalization* ui = UILocalization::getInstance();
    ui->vReleaseTranslator();
    ui->vUnloadDB();
  }
};

class RealMoviesTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    game.vidPlayer = nullptr;   // no render device to play on: the video requests are only recorded
    gAnswers.clear();
    char pattern[] = "/tmp/real_movies_nand_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    nandRoot = pattern;
    hostNANDSetQuota(8192, 64);
    hostNANDSetSystemShortage(0);
    ASSERT_TRUE(hostNANDMount(nandRoot.c_str()));
    nand = CNAND();
    nandReadWriteInProgress = 0;
    callBackError = 0;
    addFlashFiles(disc);
    GFxMovieView::onCreate = strictView;
    start(8u << 20, 8u << 20);
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    gDialogSystem.resetAllDialogs();
    gSaveGameManager = &manager;
    saveFrame();
    savedContainer = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &container;
    savedAllow = gAllowEditorMouseAndKeyboardInput;
    gAllowEditorMouseAndKeyboardInput = 1;
    std::memset(keyset, 0, sizeof keyset);
    gLevelToLoad[0] = gNextLevelToLoad[0] = 0;
    gOverlay->enabled = false;   // the game loop a dialog box pauses and resumes brings no HUD here
  }
  void TearDown() override {
    for (GFxMovieView* v : GFxMovieView::liveViews()) {
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
    }
    container.vRelease();
    container.vShutdown();
    gMenuController->m_pContainer = savedContainer;
    gDialogSystem.resetAllDialogs();
    gDialogSystem.kill();
    EXPECT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    gSaveGameManager = &saveGameManager;
    for (SSlot& slot : gSaveFile) slot = SSlot();
    CSaveGame::setActiveSlot(0);
    gAllowEditorMouseAndKeyboardInput = savedAllow;
    std::memset(keyset, 0, sizeof keyset);
    setMenuControlMode(0);
    gLevelToLoad[0] = gNextLevelToLoad[0] = 0;
    gPastStartMenu = false;
    gOverlay->enabled = true;
    hostNANDWaitAsync();
    std::filesystem::remove_all(nandRoot);
    KitTest::TearDown();
  }

  void saveFrame() {
    manager.process(1.0f / 30.0f);
    ASSERT_TRUE(pollUntil([] { return saveInProgress.load() == 0; }));
    ASSERT_TRUE(pollUntil([] {
      reclaimThreadStacks();
      for (const SThreadData& slot : threadList)
        if (slot.stack.load()) return false;
      return true;
    }));
  }
  int update() {
    const int result = container.eUpdate(1.0f / 30.0f);
    saveFrame();
    return result;
  }
  // Frames until the top screen is `id` and active; false after a second of them.
  bool runUntilActive(int id) {
    for (int frames = 0; frames < 30; ++frames) {
      FlashScreenBase* top = container.topScreen();
      if (top && top->eGetScreenType() == id && top->m_eState == FlashScreenBase::eState_Active) return true;
      update();
    }
    return false;
  }
  void key(int code) {
    container.m_pMovieView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, code));
    container.m_pMovieView->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, code));
  }

  CGame game;
  CSaveGame_Wii manager;
  OmbrelScreenContainer container;
  FlashScreenContainerBase* savedContainer = nullptr;
  uint8_t savedAllow = 0;
  std::string nandRoot;
};

}  // namespace

// Title, A, the first save slot chosen on the list, the main menu's first row:
// the menus close with result 1 (start the game) and the new slot is saved.
TEST_F(RealMoviesTest, TitleToTheMainMenusStart) {
  container.m_eRequestedScreen = 1;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(1)) << "the title's intro ends by itself";
  ASSERT_NE(container.m_pMovieView, nullptr);
  EXPECT_TRUE(container.m_pMovieView->IsPlayed());
  EXPECT_NE(container.m_pMovieView->DumpDisplayList().find("$ui_splashscreen_button"), std::string::npos);

  keyset[kMenuAcceptKey] = 1;
  update();
  keyset[kMenuAcceptKey] = 0;
  ASSERT_TRUE(runUntilActive(20)) << "the save slots follow the title's outro";
  const std::string slots = container.m_pMovieView->DumpDisplayList();
  EXPECT_NE(slots.find("$Profile_Screen_01"), std::string::npos) << slots;

  key(13);   // the first slot, focused by default
  ASSERT_TRUE(runUntilActive(2)) << "the main menu follows the slot's outro";
  const std::vector<SSlot> written = [&] {
    std::ifstream in(std::string(hostNANDHomePath()) + "/GAME4.SAV", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<SSlot> out(kSaveSlots);
    if (file.size() < size_t(kFileHeaderSize + kSaveFileBytes)) return std::vector<SSlot>{};
    for (int i = 0; i < kSaveSlots; ++i) out[i].read(file.data() + kFileHeaderSize + i * kSlotBytes);
    return out;
  }();
  ASSERT_EQ(written.size(), size_t(kSaveSlots));
  EXPECT_EQ(written[0].persistData.m_bNewGame, 0) << "the chosen empty slot is saved";

  key(13);   // the first row: start the story
  int result = 0;
  for (int frames = 0; frames < 60 && result == 0; ++frames) result = update();
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(gLevelToLoad, "E1A1.lvl");
}

// A dialog box of the game on the real dialog movie, answered with the pointer
// on its second option; Escape before that answers nothing.
TEST_F(RealMoviesTest, ADialogBoxAnsweredByPointer) {
  CGameDialogBox* box = gDialogSystem.createDialogBox("Save", "Overwrite?", 1, nullptr);
  ASSERT_NE(box, nullptr);
  box->addDialogOption("Yes", recordAnswer, 7, true);
  box->addDialogOption("No", recordAnswer, 8, true);
  for (int i = 0; i < 30 && !box->m_bShown; ++i) gDialogSystem.process(1.0f / 30.0f);
  ASSERT_TRUE(box->m_bShown);
  for (int i = 0; i < 10; ++i) gDialogSystem.process(1.0f / 30.0f);
  GFxMovieView* view = gDialogSystem.m_pMovieView;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsPlayed());
  const std::string dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("Overwrite?"), std::string::npos) << dump;

  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, 27));
  view->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, 27));
  for (int i = 0; i < 10; ++i) gDialogSystem.process(1.0f / 30.0f);
  EXPECT_TRUE(gAnswers.empty());
  ASSERT_EQ(gDialogSystem.m_pCurrent, box);

  // The second option's row on the stage, then in the view's pixels.
  GViewport viewport;
  view->GetViewport(&viewport);
  const float sx = 177 + 100 + 40, sy = 104 + 136 + 28 + 10;
  const float x = sx * float(viewport.Width) / 854.0f, y = sy * float(viewport.Height) / 448.0f;
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, x, y));
  view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, x, y));
  for (int i = 0; i < 20 && gAnswers.empty(); ++i) gDialogSystem.process(1.0f / 30.0f);
  EXPECT_EQ(gAnswers, std::vector<std::string>{"answer 8"});
  EXPECT_EQ(gDialogSystem.openCount(), 0);
}

// A storage box shown, then pushed aside by a higher script box: the movie
// hides the higher box at its outro, and the storage box that comes back is
// on screen again and answered.
TEST_F(RealMoviesTest, ABoxPushedAsideComesBackOnScreen) {
  auto run = [](int frames) {
    for (int i = 0; i < frames; ++i) gDialogSystem.process(1.0f / 30.0f);
  };
  auto click = [](int row) {
    GFxMovieView* view = gDialogSystem.m_pMovieView;
    GViewport viewport;
    view->GetViewport(&viewport);
    const float sx = 177 + 100 + 40, sy = 104 + 136 + 28.0f * float(row) + 10;
    const float x = sx * float(viewport.Width) / 854.0f, y = sy * float(viewport.Height) / 448.0f;
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseDown, 0, x, y));
    view->HandleEvent(GFxMouseEvent(GFxEvent::MouseUp, 0, x, y));
  };
  CGameDialogBox* storage = gDialogSystem.createDialogBox("", "Damaged data", 1, nullptr);
  ASSERT_NE(storage, nullptr);
  storage->addDialogOption("Go on", recordAnswer, 2, true);
  storage->addDialogOption("Delete", recordAnswer, 5, true);
  for (int i = 0; i < 30 && !storage->m_bShown; ++i) run(1);
  ASSERT_TRUE(storage->m_bShown);
  run(10);

  CGameDialogBox* script = gDialogSystem.createDialogBox("Quest", "Take it?", 2, nullptr);
  ASSERT_NE(script, nullptr);
  script->addDialogOption("Yes", recordAnswer, 7, true);
  for (int i = 0; i < 30 && !script->m_bShown; ++i) run(1);
  run(10);
  click(0);
  for (int i = 0; i < 20 && gAnswers.empty(); ++i) run(1);
  ASSERT_EQ(gAnswers, std::vector<std::string>{"answer 7"});

  run(15);
  ASSERT_EQ(gDialogSystem.m_pCurrent, storage);
  GFxMovieView* view = gDialogSystem.m_pMovieView;
  ASSERT_NE(view, nullptr);
  const std::string dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("Damaged data"), std::string::npos) << dump;
  click(1);
  for (int i = 0; i < 20 && gAnswers.size() < 2; ++i) run(1);
  EXPECT_EQ(gAnswers, (std::vector<std::string>{"answer 7", "answer 5"}));
  EXPECT_EQ(gDialogSystem.openCount(), 0);
}

namespace {

// The HUD as the rhythm judge sees it: the button presses it is told of.
class PressRecorder : public OmbrelHudContainer {
public:
  void vHandleEvent(const FlashEvent& e) override {
    if (e.m_eType == eFlashEvent_RhythmButtonPress) presses.push_back(e.m_nParam1);
  }
  std::vector<int> presses;
};

}  // namespace

// The rhythm level's pause dialog answered "Resume" with A held longer than
// the dialog's outro: the song resumes with A up and its judge sees no press.
TEST_F(RealMoviesTest, TheRhythmPauseDialogResumedWithAGivesTheSongNoPress) {
  connectRemote(game);
  PressRecorder hud;
  CSongMoveBlockActor song;
  struct Restore {
    OmbrelHudContainer* hud = gOverlay->container;
    CSongMoveBlockActor* song = wg_poSongMoveBlock;
    ~Restore() {
      theRhythmGameUI.kill();
      wg_poSongMoveBlock = song;
      gOverlay->container = hud;
      killControls();
      hostPadReset();
    }
  } restore;
  gOverlay->container = &hud;
  SSongXml xml = songWithHeader(120.0f, 16);
  xml.measures.resize(16);
  const std::string text = writeSongXml(xml);
  song.ReadXMLBuffer(text.data(), int(text.size()), "pause.xml");
  song.m_bLoaded = true;
  song.m_bSongStarted = true;
  wg_poSongMoveBlock = &song;
  theRhythmGameUI.init();
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "Rhythm_Mardrake");

  // One frame of the level: the Remote, the dialog boxes, the judge on a
  // clock that moves only while the song plays.
  float clock = 0.0f;
  auto levelFrame = [&] {
    pollControls();
    gDialogSystem.process(1.0f / 30.0f);
    if (!song.m_bPaused) clock += 1.0f / 30.0f;
    const float T = song.m_fSecondsPerBeat > 0 ? song.m_fSecondsPerBeat : 0.5f;
    const int beats = int(clock / T);
    song.m_nMeasure = beats / 4;
    song.m_nBeat = beats % 4;
    song.m_fBeatTime = clock - float(beats) * T;
    theRhythmGameUI.debugRender();
  };
  for (int i = 0; i < 10; ++i) levelFrame();
  hud.presses.clear();

  game.actOnPausePress();
  ASSERT_NE(game.pauseDialog, nullptr);
  ASSERT_TRUE(song.m_bPaused);
  for (int i = 0; i < 30 && !(game.pauseDialog && game.pauseDialog->m_bShown); ++i) levelFrame();
  for (int i = 0; i < 10; ++i) levelFrame();   // its intro
  ASSERT_TRUE(game.pauseDialog && game.pauseDialog->m_bShown);

  pad("0 buttons=A");
  for (int i = 0; i < 15; ++i) levelFrame();   // 0.5 s: twice the outro
  pad("0 buttons=none");
  for (int i = 0; i < 30; ++i) levelFrame();
  EXPECT_EQ(game.pauseResult, 1) << "resumed";
  EXPECT_FALSE(song.m_bPaused);
  EXPECT_EQ(gDialogSystem.openCount(), 0);
  EXPECT_EQ(hud.presses, std::vector<int>{}) << "the A that chose Resume never reached the song";
}

// Closing the HOME menu over a screen: the menu's feed handed its samples to
// port 0, so the button that closed it (A on "Back to the game", or B) is
// down, and the pointer rests where the menu's choice was. The screen beneath,
// a list or a question, changes nothing: no focus moves and nothing is chosen
// or answered, whether the pointer rests on a row or on none, until the
// player moves it; the next A chooses what was focused before the menu.
TEST_F(RealMoviesTest, ClosingTheHomeMenuChangesNothingOnTheScreenBeneath) {
  connectRemote(game);
  struct Restore {
    ~Restore() {
      gCursor.kill();
      hostTraceStop();
      killControls();
      hostPadReset();
    }
  } restore;
  game.m_bFrontEndLevel = true;
  gCursor.init();
  ASSERT_TRUE(hostTraceStart(nullptr));
  // Stage points as the pad's pointer: the views fill the screen.
  auto pointer = [](float x, float y) {
    char line[64];
    std::snprintf(line, sizeof line, "0 pointer=%.4f,%.4f", x / 427.0f - 1.0f, y / 224.0f - 1.0f);
    pad(line);
  };
  // A frame of the front end, in the game's order.
  auto frame = [&](int n = 1) {
    for (int i = 0; i < n; ++i) {
      pollControls();
      gCursor.process(1.0f / 30.0f);
      gDialogSystem.process(1.0f / 30.0f);
      update();
    }
  };
  auto callbacksSince = [](size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < hostTraceLineCount(); ++i) {
      const std::string line = hostTraceLine(i);
      const size_t at = line.find(" flash-callback ");
      if (at != std::string::npos && line.find("cursor_loaded") == std::string::npos) out.push_back(line.substr(at + 16));
    }
    return out;
  };
  // The menu over the screen: its feed reads the Remote into port 0 until
  // the menu's stand-in takes "Back to the game", then the game's hook after
  // the menu runs.
  auto homeMenu = [&](const char* button) {
    static uint8_t work[64];
    HBMDataInfo info{};
    info.mem = work;
    HBMCreate(&info);
    HBMInit();
    HBMControllerData data{};
    int result = -1;
    for (const std::string& line : {std::string("0 buttons=none"), std::string("0 buttons=") + button}) {
      pad(line);
      wiiHomeButtonProcessControllerData(&data);
      result = HBMCalc(&data);
    }
    HBMDelete();
    EXPECT_EQ(result, HBM_SELECT_HOMEBTN) << button;
    game.postHBMFunction();
  };
  // The "Back to the game" choice lies across the stage at y 161-197: the
  // main menu's third row (y 170-196, x 60-440), or beside the rows; above
  // the question's rows (y 240-264, 268-292, x 277-577), which only B
  // leaves the pointer on. The sounds of a focus or a choice follow from
  // its callback: none of those is a sound either.
  constexpr float kBackY = 179;
  const struct {
    const char* what;
    bool question;
    const char* closing;
    bool keysBefore;                 // the focus moved by the keys, else by the pointer
    float restX, restY;              // where the pointer rests as the menu closes
    const char* chosenAfter;         // the callback the next A makes
  } cases[] = {
      {"a list, A, the pointer resting on a row", false, "A", false, 427, kBackY, "r_list), 1)"},
      {"a list, A, the pointer resting on no row", false, "A", false, 598, kBackY, "r_list), 1)"},
      {"a list, B, the pointer resting on a row", false, "B", false, 427, kBackY, "r_list), 1)"},
      {"a list, B, the pointer resting on no row", false, "B", false, 598, 300, "r_list), 1)"},
      {"a list moved by the keys, A, the pointer resting on a row", false, "A", true, 427, kBackY, "r_list), 1)"},
      {"a question, A, the pointer resting on no row", true, "A", false, 427, kBackY, "answer 8"},
      {"a question, B, the pointer resting on a row", true, "B", false, 427, 250, "answer 8"},
      {"a question, B, the pointer resting on no row", true, "B", false, 100, 250, "answer 8"},
      {"a question moved by the keys, B, the pointer resting on a row", true, "B", true, 427, 250, "answer 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gAnswers.clear();
    pointer(10, 10);   // on the stage, on no row
    if (c.question) {
      CGameDialogBox* box = gDialogSystem.createDialogBox("Save", "Overwrite?", 1, nullptr);
      ASSERT_NE(box, nullptr);
      box->addDialogOption("Yes", recordAnswer, 7, true);
      box->addDialogOption("No", recordAnswer, 8, true);
      for (int i = 0; i < 30 && !box->m_bShown; ++i) frame();
      ASSERT_TRUE(box->m_bShown);
    } else {
      container.m_eRequestedScreen = 2;
      container.vActivate();
      for (int i = 0; i < 60 && !(container.topScreen() && container.topScreen()->eGetScreenType() == 2 &&
                                  container.topScreen()->m_eState == FlashScreenBase::eState_Active);
           ++i)
        frame();
    }
    frame(40);   // the cursor's glide to the corner ends
    // The focus on the second row: the pointer moved onto it, or the keys.
    if (c.keysBefore) {
      pad("0 buttons=DOWN");
      frame(2);
      pad("0 buttons=none");
    } else {
      pointer(427, c.question ? 278 : 153);
    }
    frame(40);   // the cursor's glide there ends
    const size_t before = hostTraceLineCount();
    pointer(c.restX, c.restY);
    homeMenu(c.closing);
    frame(10);   // the button still down
    pad("0 buttons=none");
    frame(20);
    EXPECT_EQ(callbacksSince(before), std::vector<std::string>{});
    EXPECT_EQ(gAnswers, std::vector<std::string>{});
    // The next A is the player's: it chooses the row focused before the menu.
    pad("0 buttons=A");
    frame(2);
    pad("0 buttons=none");
    frame(20);
    const std::vector<std::string> after = callbacksSince(before);
    if (c.question) {
      EXPECT_EQ(gAnswers, std::vector<std::string>{c.chosenAfter});
    } else {
      ASSERT_FALSE(after.empty());
      EXPECT_NE(after.front().find("list_select_finished"), std::string::npos) << after.front();
      EXPECT_NE(after.front().find(c.chosenAfter), std::string::npos) << after.front();
      container.vDeactivate();
    }
    frame(10);
  }
}

namespace {

// The game's HUD on its own movies, through a conversation.
class RealHudTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    addFlashFiles(disc);
    GFxMovieView::onCreate = strictView;
    start(8u << 20, 8u << 20);
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
    savedPersist = *gPersistentData;
  }
  void TearDown() override {
    for (GFxMovieView* v : GFxMovieView::liveViews()) {
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
    }
    hud.vOnGameLoopStop();
    hud.vRelease();
    *gPersistentData = savedPersist;
    *gConversationController = CConversationController();
    gCursor.reset();
    gInventoryState = -1;
    if (padConnected) {
      killControls();
      hostPadReset();
    }
    KitTest::TearDown();
  }
  void frame() { hud.vUpdate(1.0f / 30.0f); }
  ConversationControl* conversationControl() {
    for (FlashControlBase* c = hud.m_pControls; c; c = c->m_pNext)
      if (auto* t = dynamic_cast<ConversationControl*>(c)) return t;
    return nullptr;
  }
  // Pim asks; each of the two answers has a reply.
  void buildTwoAnswers() {
    line.vSetText("Coming to the show?");
    yes.vSetText("Of course.");
    no.vSetText("Not tonight.");
    yesLine.vSetText("Great!");
    noLine.vSetText("Too bad.");
    line.vAddChildNode(&yes);
    line.vAddChildNode(&no);
    yes.vAddChildNode(&yesLine);
    no.vAddChildNode(&noLine);
    line.m_eSpeaker = eConversationSpeaker_Pim;
  }
  // A frame of the level read from the Remote: the pad, the HUD (its controls,
  // then the controller's keys into its movie), then the cursor's reading of
  // the buttons, in the game's order.
  void padFrame() {
    pollControls();
    frame();
    gCursor.vUpdateInput(1.0f / 30.0f);
  }
  void key(int code) {
    hud.m_pMovieView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, code));
    hud.m_pMovieView->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, code));
  }

  CGame game;
  OmbrelHudContainer hud;
  CConversationNodeTalk line, yes, no, yesLine, noLine;
  CPersistData savedPersist;
  bool padConnected = false;
};

}  // namespace

// A line offering two answers: the HUD's conversation movie shows them, and
// the second, chosen with the keys, becomes the controller's current node.
TEST_F(RealHudTest, AConversationOptionChosen) {
  hud.vInitialize();
  hud.vOnGameLoopStart();
  ASSERT_NE(hud.m_pMovieView, nullptr);
  ASSERT_TRUE(hud.m_pMovieView->IsPlayed());
  for (int i = 0; i < 20 && hud.m_nLoadState != 6; ++i) frame();
  ASSERT_EQ(hud.m_nLoadState, 6) << "the controls load into their levels by themselves";
  ConversationControl* conversation = conversationControl();
  ASSERT_NE(conversation, nullptr);
  buildTwoAnswers();
  gConversationController->prepConversation(&line);
  gConversationController->beginConversation();
  for (int i = 0; i < 30 && conversation->m_nDisplayState != 3; ++i) frame();
  ASSERT_EQ(conversation->m_nDisplayState, 3) << "the options are shown";
  for (int i = 0; i < 15; ++i) frame();   // the text's intro
  const std::string dump = hud.m_pMovieView->DumpDisplayList();
  EXPECT_NE(dump.find("Not tonight."), std::string::npos) << dump;
  key(40);
  key(13);
  EXPECT_EQ(gConversationController->m_poCurrentNode, &noLine) << "the second option was chosen";
}

// An answer chosen with A held longer than the reply's intro: the reply is
// shown and stays until A is pressed again; the release that chose the
// answer does not also skip the reply.
TEST_F(RealHudTest, AnAnswerChosenWithALongPressShowsItsReply) {
  connectRemote(game);
  padConnected = true;
  game.playerControlsAllowed = true;
  hud.vInitialize();
  hud.vOnGameLoopStart();
  ASSERT_NE(hud.m_pMovieView, nullptr);
  for (int i = 0; i < 20 && hud.m_nLoadState != 6; ++i) frame();
  ASSERT_EQ(hud.m_nLoadState, 6);
  ConversationControl* conversation = conversationControl();
  ASSERT_NE(conversation, nullptr);
  buildTwoAnswers();
  yesLine.m_eSpeaker = noLine.m_eSpeaker = eConversationSpeaker_Pim;
  gConversationController->prepConversation(&line);
  gConversationController->beginConversation();
  for (int i = 0; i < 40 && !(conversation->m_nDisplayState == 3 && conversation->m_bTextReady); ++i) padFrame();
  ASSERT_EQ(conversation->m_nDisplayState, 3);
  ASSERT_TRUE(conversation->m_bTextReady) << "the options' intro is over";
  ASSERT_EQ(conversation->m_nFocusedOption, 0);

  // A held for 0.4 s (the reply's intro takes 0.2 s), then released.
  pad("0 buttons=A");
  for (int i = 0; i < 12; ++i) padFrame();
  pad("0 buttons=none");
  for (int i = 0; i < 30; ++i) padFrame();
  EXPECT_EQ(gConversationController->m_poCurrentNode, &yesLine) << "the first answer's reply, still shown";
  EXPECT_TRUE(gConversationController->isConversationActive());
  EXPECT_EQ(conversation->m_nDisplayState, 1);
  EXPECT_NE(hud.m_pMovieView->DumpDisplayList().find("Great!"), std::string::npos);

  // The next press and release moves on from the reply: the end.
  pad("0 buttons=A");
  padFrame();
  pad("0 buttons=none");
  for (int i = 0; i < 3; ++i) padFrame();
  EXPECT_FALSE(gConversationController->isConversationActive());
}

// Every screen the container builds by id comes up on its real movie: loaded,
// its intro played by the movie, active, and nothing missing in strict mode.
TEST_F(RealMoviesTest, EveryScreenByIdBecomesActiveOnItsMovie) {
  for (int id : {1, 2, 4, 5, 6, 7, 10, 15, 16, 18}) {
    SCOPED_TRACE(id);
    container.m_eRequestedScreen = id;
    container.vActivate();
    EXPECT_TRUE(runUntilActive(id));
    for (GFxMovieView* v : GFxMovieView::liveViews()) {
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
    }
    container.vDeactivate();
  }
}

// The rhythm list on its real movie, its texts translated by the disc's own
// UI text as the game does: each row shows the character's name, never its
// "$" tag, with the price beside it.
TEST_F(RealMoviesTest, TheRhythmListShowsEachNameTranslatedBesideItsPrice) {
  DiscUiText ui;
  ASSERT_TRUE(ui.loaded);
  gPersistentData->m_nShineTokenCount = 6;

  container.m_eRequestedScreen = 18;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(18));
  const std::string shown = container.m_pMovieView->DumpDisplayList();
  EXPECT_EQ(shown.find("Character_Name"), std::string::npos) << shown;
  for (const char* name : {"\"Dovan\"", "\"Mardrake\"", "\"Velsa\""})
    EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;
  size_t prices = 0;
  for (size_t at = shown.find("\"5 tokens\""); at != std::string::npos; at = shown.find("\"5 tokens\"", at + 1)) ++prices;
  EXPECT_EQ(prices, 8u) << "a price beside each of the eight songs\n" << shown;
  container.vDeactivate();
}


// The review's second row on its real movie, in the disc's own words: it
// leaves the song for the list it came from or the main menu, so its label
// names neither.
TEST_F(RealMoviesTest, TheReviewsQuitRowSaysQuit) {
  static std::string uiText;
  const std::string manifest = GAME_DATA_MANIFEST;
  std::ifstream file(manifest.substr(0, manifest.rfind('/')) + "/world/en/ui.txt", std::ios::binary);
  ASSERT_TRUE(file);
  uiText.assign(std::istreambuf_iterator<char>(file), {});
  UILocalization* ui = UILocalization::getInstance();
  DialogFileOpenFcn savedOpen = dialogFileOpenHook;
  dialogFileOpenHook = [](const char* name) -> CInStream* {
    return std::string(name) == "world\\en\\ui.txt" ? new CInStreamMemory(uiText.data(), int(uiText.size())) : nullptr;
  };
  const bool loaded = ui->bLoadDB("ui.txt");
  dialogFileOpenHook = savedOpen;
  struct Unload {
    UILocalization* ui;
    ~Unload() {
      ui->vReleaseTranslator();
      ui->vUnloadDB();
    }
  } unload{ui};
  ASSERT_TRUE(loaded);
  ui->vInitializeTranslator();

  container.m_eRequestedScreen = 7;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(7));
  const std::string shown = container.m_pMovieView->DumpDisplayList();
  EXPECT_NE(shown.find("\"Quit\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("main menu"), std::string::npos) << shown;
  container.vDeactivate();
}

// The Friends page on its real movie: every status the disc's script lines
// give (world/en/global.txt) ends above the mood shown under it, however many
// lines it wraps to.
TEST_F(RealMoviesTest, EveryFriendsStatusEndsAboveTheMoodUnderIt) {
  const std::string manifest = GAME_DATA_MANIFEST;
  std::ifstream file(manifest.substr(0, manifest.rfind('/')) + "/world/en/global.txt");
  ASSERT_TRUE(file);
  std::vector<std::string> statuses;
  for (std::string line; std::getline(file, line);)
    if (line.rfind("Status_", 0) == 0) statuses.push_back(line.substr(line.find(", ") + 2));
  ASSERT_GT(statuses.size(), 20u);

  container.m_eRequestedScreen = 15;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(15));
  GFxMovieView* view = container.m_pMovieView;
  const std::string page = "_root.screens.screen1.status.";
  GFxValue bodyTop, moodTop;
  ASSERT_TRUE(view->GetVariable(&bodyTop, (page + "body.y").c_str())) << view->DumpDisplayList();
  ASSERT_TRUE(view->GetVariable(&moodTop, (page + "mood.y").c_str()));
  for (const std::string& status : statuses) {
    GFxValue text(status.c_str()), height;
    ASSERT_TRUE(view->Invoke("_root.screens.screen1.vSetCharacterStatus_BodyText", nullptr, &text, 1));
    ASSERT_TRUE(view->GetVariable(&height, (page + "body.textHeight").c_str()));
    EXPECT_LE(bodyTop.GetNumber() + height.GetNumber(), moodTop.GetNumber()) << status;
  }
  container.vDeactivate();
}

namespace {

// The rows of the list named `list` in a display-list dump: each shown row's
// top (stage pixels) and the texts under it.
struct ShownRow {
  double y = 0;
  std::string texts;
};
std::vector<ShownRow> shownRows(const std::string& dump, const std::string& list) {
  std::vector<ShownRow> rows;
  std::istringstream in(dump);
  size_t listDepth = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    const size_t depth = line.find_first_not_of(' ');
    if (depth == std::string::npos) continue;
    const std::string item = line.substr(depth);
    if (listDepth == std::string::npos) {
      if (item.rfind("clip " + list + " at ", 0) == 0) listDepth = depth;
      continue;
    }
    if (depth <= listDepth) break;
    double x = 0, y = 0;
    if (depth == listDepth + 2 && item.rfind("clip row", 0) == 0 &&
        std::sscanf(item.c_str() + item.find(" at ") + 4, "%lf,%lf", &x, &y) == 2)
      rows.push_back(ShownRow{y, ""});
    else if (!rows.empty() && item.rfind("text ", 0) == 0)
      rows.back().texts += item + "\n";
  }
  return rows;
}

}  // namespace

// The lockers on their real movie, translated by the disc's UI text: each of
// the 42 skins shows by its name (never the program's "skin_<n>"), and the
// list keeps to the screen between its header and its help line, scrolling
// to the focused row down to the last.
TEST_F(RealMoviesTest, TheLockersShowEachSkinByNameAndScrollWithinTheScreen) {
  DiscUiText ui;
  ASSERT_TRUE(ui.loaded);
  container.m_eRequestedScreen = 2;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(2));
  vOpenChildScreen(*container.topScreen(), new LockersScreen(&container));
  ASSERT_TRUE(runUntilActive(17));

  auto expectWithinScreen = [](const std::vector<ShownRow>& rows, const std::string& dump) {
    ASSERT_FALSE(rows.empty()) << dump;
    EXPECT_LT(rows.size(), 42u) << "every row shown at once runs off the screen";
    for (const ShownRow& r : rows) {
      EXPECT_GE(r.y, 70.0) << "a row over the header\n" << dump;
      EXPECT_LE(r.y + 26.0, 405.0) << "a row over the help line or off the screen\n" << dump;
      EXPECT_EQ(r.texts.find("skin_"), std::string::npos) << r.texts;
    }
  };
  std::string dump = container.m_pMovieView->DumpDisplayList();
  std::vector<ShownRow> rows = shownRows(dump, "list");
  expectWithinScreen(rows, dump);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.front().texts.find("\"Plain Grey\""), std::string::npos) << "skin 0 first\n" << dump;

  for (int i = 0; i < 41; ++i) key(40);
  dump = container.m_pMovieView->DumpDisplayList();
  rows = shownRows(dump, "list");
  expectWithinScreen(rows, dump);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.back().texts.find("\"Magenta\""), std::string::npos) << "skin 41 last, in view\n" << dump;
  for (const ShownRow& r : rows) EXPECT_EQ(r.texts.find("\"Plain Grey\""), std::string::npos) << "the first row scrolled away";
  container.vDeactivate();
}


namespace {

// The lines of a display-list dump under the clip named `name`.
std::string shownUnder(const std::string& dump, const std::string& name) {
  std::istringstream in(dump);
  std::string out;
  size_t clipDepth = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    const size_t depth = line.find_first_not_of(' ');
    if (depth == std::string::npos) continue;
    if (clipDepth == std::string::npos) {
      if (line.compare(depth, name.size() + 9, "clip " + name + " at ") == 0) clipDepth = depth;
      continue;
    }
    if (depth <= clipDepth) break;
    out += line + "\n";
  }
  return out;
}

// The stage position of the shown clip named `name`.
bool shownAt(const std::string& dump, const std::string& name, float& x, float& y) {
  const size_t at = dump.find("clip " + name + " at ");
  return at != std::string::npos && std::sscanf(dump.c_str() + at + name.size() + 9, "%f,%f", &x, &y) == 2;
}

}  // namespace

// The token count on the rhythm list and on the lockers, in words: one is a
// "shine token", any other count "shine tokens".
TEST_F(RealMoviesTest, TheTokenCountAgreesWithItsNumberOnBothShops) {
  const CPersistData savedPersist = *gPersistentData;
  struct Restore {
    const CPersistData& saved;
    ~Restore() { *gPersistentData = saved; }
  } restore{savedPersist};
  const struct {
    int count;
    const char* shown;
  } counts[] = {{0, "\"0 shine tokens\""}, {1, "\"1 shine token\""}, {2, "\"2 shine tokens\""}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.count);
    gPersistentData->m_nShineTokenCount = c.count;
    container.m_eRequestedScreen = 18;
    container.vActivate();
    ASSERT_TRUE(runUntilActive(18));
    std::string dump = container.m_pMovieView->DumpDisplayList();
    EXPECT_NE(dump.find(c.shown), std::string::npos) << "the rhythm list\n" << dump;
    container.vDeactivate();

    container.m_eRequestedScreen = 2;
    container.vActivate();
    ASSERT_TRUE(runUntilActive(2));
    vOpenChildScreen(*container.topScreen(), new LockersScreen(&container));
    ASSERT_TRUE(runUntilActive(17));
    dump = container.m_pMovieView->DumpDisplayList();
    EXPECT_NE(dump.find(c.shown), std::string::npos) << "the lockers\n" << dump;
    container.vDeactivate();
  }
}

// The Friends page in the disc's words. The member shown tells the mood once,
// in its words, and pictures it by its emoticon: no frame label, nor the
// emoticon's own word, shows as text. Each row tells the member's favour in
// words, or nothing when there is none, and an unseen status in a word too.
TEST_F(RealMoviesTest, TheFriendsPageTellsTheMoodOnceAndEachRowInWords) {
  DiscUiText ui;
  ASSERT_TRUE(ui.loaded);
  auto clearFriends = [] {
    gStatusLookupTable.n(0);
    std::memset(gFlurbScreenStatusText, 0, sizeof gFlurbScreenStatusText);
    std::memset(gFlurbScreenEmoticon, 0, sizeof gFlurbScreenEmoticon);
    std::memset(gFlurbQuestStatus, 0, sizeof gFlurbQuestStatus);
  };
  clearFriends();
  struct Clear {
    void (*clear)();
    ~Clear() { clear(); }
  } clearAfter{clearFriends};
  gFlurbScreenEmoticon[eConversationSpeaker_Nelka] = eEmoticon_Happy;
  gFlurbQuestStatus[eConversationSpeaker_Dovan] = eQuestStatus_QuestAvailable;
  gFlurbQuestStatus[eConversationSpeaker_Pim] = eQuestStatus_QuestComplete;
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Brack], 256, "%s", "Status_Brack_01");

  container.m_eRequestedScreen = 15;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(15));
  GFxMovieView* view = container.m_pMovieView;
  std::string dump = view->DumpDisplayList();
  std::string texts;
  {
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
      if (line.find("text ") == line.find_first_not_of(' ')) texts += line + "\n";
  }
  size_t happy = 0;
  for (size_t at = texts.find("Happy"); at != std::string::npos; at = texts.find("Happy", at + 1)) ++happy;
  EXPECT_EQ(happy, 1u) << texts;
  EXPECT_NE(texts.find("\"Happy!\""), std::string::npos) << texts;
  EXPECT_EQ(texts.find("emoticon_"), std::string::npos) << texts;
  EXPECT_NE(shownUnder(dump, "emoticon").find("rect "), std::string::npos) << "the emoticon pictured\n" << dump;

  const std::vector<ShownRow> rows = shownRows(dump, "list");
  ASSERT_EQ(rows.size(), 9u) << dump;
  const struct {
    int row;
    const char* says;   // the favour, or "" for none
    bool unseen;
  } expected[] = {{0, "", true}, {3, "\"Helped\"", false}, {4, "", false}, {5, "\"Needs help\"", false}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.row);
    const std::string& row = rows[size_t(e.row)].texts;
    size_t count = 0;
    for (size_t at = row.find("text "); at != std::string::npos; at = row.find("text ", at + 1)) ++count;
    EXPECT_EQ(count, 1u + (e.says[0] ? 1 : 0) + (e.unseen ? 1 : 0)) << row;
    if (e.says[0]) {
      EXPECT_NE(row.find(e.says), std::string::npos) << row;
    }
    EXPECT_EQ(row.find("\"New\"") != std::string::npos, e.unseen) << row;
  }
  for (const char* bare : {"\"*\"", "\"-\"", "\"$"})
    EXPECT_EQ(texts.find(bare), std::string::npos) << bare << "\n" << texts;

  // An emoticon out of range has no frame label: no picture, and no text.
  GFxValue none("");
  ASSERT_TRUE(view->Invoke("_root.screens.screen1.vSetCharacterStatus_EmoticonFrame", nullptr, &none, 1));
  dump = view->DumpDisplayList();
  EXPECT_EQ(shownUnder(dump, "emoticon"), "") << dump;
  container.vDeactivate();
}

// The lockers' large picture follows the focus, by the keys and by the
// pointer, with the focused skin's state under it; once the focus leaves the
// list (the screen is left) it shows the equipped skin again.
TEST_F(RealMoviesTest, TheLockersPreviewTheFocusedSkinAndTheEquippedOneOnceTheFocusLeaves) {
  DiscUiText ui;
  ASSERT_TRUE(ui.loaded);
  const CPersistData savedPersist = *gPersistentData;
  struct Restore {
    const CPersistData& saved;
    ~Restore() { *gPersistentData = saved; }
  } restore{savedPersist};
  gPersistentData->m_bWallpaperAvailable[1] = 1;
  container.m_eRequestedScreen = 2;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(2));
  vOpenChildScreen(*container.topScreen(), new LockersScreen(&container));
  ASSERT_TRUE(runUntilActive(17));

  auto expectPreview = [&](const char* name, const char* colour, const char* state, const char* when) {
    const std::string dump = container.m_pMovieView->DumpDisplayList();
    const std::string preview = shownUnder(dump, "preview");
    EXPECT_NE(preview.find(std::string("\"") + name + "\""), std::string::npos) << when << "\n" << dump;
    EXPECT_NE(preview.find(std::string("rect wallpaper at ")), std::string::npos) << when << "\n" << dump;
    EXPECT_NE(preview.find(std::string(colour)), std::string::npos) << when << "\n" << preview;
    EXPECT_NE(preview.find(std::string("\"") + state + "\""), std::string::npos) << when << "\n" << preview;
  };
  expectPreview("Plain Grey", "#8890A0", "equipped", "the first row, equipped, focused");
  key(40);
  expectPreview("Sky Blue", "#70B0F0", "10 tokens", "Sky Blue focused by the keys");
  key(38);
  expectPreview("Plain Grey", "#8890A0", "equipped", "back on the first row");

  // The pointer over the second row, in the view's pixels.
  std::string dump = container.m_pMovieView->DumpDisplayList();
  float listX = 0, listY = 0;
  ASSERT_TRUE(shownAt(dump, "list", listX, listY)) << dump;
  GViewport viewport;
  container.m_pMovieView->GetViewport(&viewport);
  const float x = (listX + 40) * float(viewport.Width) / 854.0f, y = (listY + 28 + 10) * float(viewport.Height) / 448.0f;
  container.m_pMovieView->HandleEvent(GFxMouseEvent(GFxEvent::MouseMove, 0, x, y));
  expectPreview("Sky Blue", "#70B0F0", "10 tokens", "Sky Blue under the pointer");

  // Back: the focus leaves the list as the screen goes.
  keyset[kMenuBackKey] = 1;
  update();
  keyset[kMenuBackKey] = 0;
  ASSERT_EQ(container.topScreen()->m_eState, FlashScreenBase::eState_OutroBack);
  expectPreview("Plain Grey", "#8890A0", "equipped", "the screen left");
  container.vDeactivate();
}

// The options on their real screen: the focused row's value has an arrow on
// each side, a click on one changes the value as Left or Right does, and the
// help line ends with the left/right hint.
TEST_F(RealMoviesTest, TheOptionsArrowsChangeTheFocusedValueAsLeftAndRightDo) {
  DiscUiText ui;
  ASSERT_TRUE(ui.loaded);
  ASSERT_NE(gSlotOptions, nullptr);
  const SOptionsData savedOptions = *gSlotOptions;
  struct Restore {
    const SOptionsData& saved;
    ~Restore() { *gSlotOptions = saved; }
  } restore{savedOptions};
  gSlotOptions->m_bShowSubtitles = 1;
  gSlotOptions->m_nMusicVolume = 5;
  container.m_eRequestedScreen = 2;
  container.vActivate();
  ASSERT_TRUE(runUntilActive(2));
  auto* screen = new OptionsScreen(&container);
  vOpenChildScreen(*container.topScreen(), screen);
  ASSERT_TRUE(runUntilActive(11));
  update();   // the help line follows the first input step

  GViewport viewport;
  container.m_pMovieView->GetViewport(&viewport);
  auto clickOn = [&](const char* arrow) {
    const std::string dump = container.m_pMovieView->DumpDisplayList();
    float x = 0, y = 0;
    ASSERT_TRUE(shownAt(dump, arrow, x, y)) << dump;
    x = (x + 13) * float(viewport.Width) / 854.0f;
    y = (y + 13) * float(viewport.Height) / 448.0f;
    for (GFxEvent::EventType type : {GFxEvent::MouseMove, GFxEvent::MouseDown, GFxEvent::MouseUp})
      container.m_pMovieView->HandleEvent(GFxMouseEvent(type, 0, x, y));
  };
  auto shownValue = [&](const char* row) {
    const std::string rowDump = shownUnder(container.m_pMovieView->DumpDisplayList(), row);
    const size_t at = rowDump.find("text value at ");
    if (at == std::string::npos) return std::string();
    const size_t open = rowDump.find('"', at), close = rowDump.find('"', open + 1);
    return rowDump.substr(open + 1, close - open - 1);
  };

  std::string dump = container.m_pMovieView->DumpDisplayList();
  const std::string subtitles = shownUnder(dump, "subtitles");
  EXPECT_NE(subtitles.find("clip prevArrow"), std::string::npos) << dump;
  EXPECT_NE(subtitles.find("clip nextArrow"), std::string::npos) << dump;
  EXPECT_EQ(shownUnder(dump, "music").find("Arrow"), std::string::npos) << "arrows beside the focused row only";
  EXPECT_NE(shownUnder(dump, "help_text_container").find("Change\""), std::string::npos) << dump;
  EXPECT_EQ(shownValue("subtitles"), "On");
  clickOn("nextArrow");
  EXPECT_EQ(shownValue("subtitles"), "Off");
  EXPECT_EQ(screen->m_nSubtitles, 0);
  clickOn("prevArrow");
  EXPECT_EQ(shownValue("subtitles"), "On");

  key(40);
  EXPECT_NE(shownUnder(container.m_pMovieView->DumpDisplayList(), "music").find("clip nextArrow"), std::string::npos);
  struct Step {
    const char* how;
    int key;              // or 0: a click on `arrow`
    const char* arrow;
    int volume;
  };
  const Step steps[] = {{"Right", 39, nullptr, 6}, {"the right arrow", 0, "nextArrow", 7},
                        {"the left arrow", 0, "prevArrow", 6}, {"Left", 37, nullptr, 5}};
  for (const Step& s : steps) {
    if (s.key) key(s.key); else clickOn(s.arrow);
    EXPECT_EQ(screen->m_nMusicVolume, s.volume) << s.how;
    EXPECT_EQ(shownValue("music"), std::string(size_t(s.volume), '|') + std::string(size_t(10 - s.volume), '.'))
        << s.how;
  }
  container.vDeactivate();
}

namespace {

// The tutorial overlay on its own movie, which asks for its button icons on
// its first frame and gets them on a later one.
class RealTutorialTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    addFlashFiles(disc);
    GFxMovieView::onCreate = strictView;
    start(8u << 20, 8u << 20);
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
    savedPersist = *gPersistentData;
    for (int i = 0; i < kTutorialStates; ++i) gPersistentData->vSetTutorialComplete(i, false);
  }
  void TearDown() override {
    for (GFxMovieView* v : GFxMovieView::liveViews()) {
      EXPECT_TRUE(v->strictFailures().empty()) << v->strictFailures().front();
      EXPECT_FALSE(v->IsStopped()) << v->StopReason();
    }
    gTutorialSystem.kill();
    CTutorialSystem::s_nSidequest2Frames = CTutorialSystem::s_nShineTokenFrames = 0;
    *gPersistentData = savedPersist;
    KitTest::TearDown();
  }

  CGame game;
  CPersistData savedPersist;
};

}  // namespace

// Nothing but the overlay's own frames brings the icons in; then the lesson
// set shows its help text.
TEST_F(RealTutorialTest, TheIconsArriveByThemselvesAndTheLessonShows) {
  gTutorialSystem.init();
  GFxMovieView* view = gTutorialSystem.m_pMovieView;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->IsPlayed());
  for (int i = 0; i < 30 && gTutorialSystem.m_buttonIcons.IsUndefined(); ++i) gTutorialSystem.process(1.0f / 30.0f);
  ASSERT_FALSE(gTutorialSystem.m_buttonIcons.IsUndefined()) << "the movie's first frames ask for the icons";

  gTutorialSystem.vSetCurrentState(eTutorialState_Zelka);
  for (int i = 0; i < 30; ++i) gTutorialSystem.process(1.0f / 30.0f);
  const std::string dump = view->DumpDisplayList();
  EXPECT_NE(dump.find("Tutorial_Point_01"), std::string::npos) << dump;
}

namespace {

// The words of a shown text by the line each is drawn on: the laid-out
// pieces follow the text, a piece for each character but a space and one for
// each button icon, and a line is a line height further down.
std::vector<std::vector<std::string>> drawnLines(const GFxPlayerItem& item, float& line) {
  std::vector<GFxTextPiece> pieces;
  gfxLayoutText(item, [&](const GFxTextPiece& p) { pieces.push_back(p); });
  line = float(item.atlas->lineHeight) * item.size / float(item.atlas->pixelSize);
  std::vector<std::vector<std::string>> lines;
  size_t next = 0;
  bool inWord = false;
  for (const char* t = item.text; *t && next < pieces.size();) {
    const GFxPlayerItem::Icon* icon = nullptr;
    for (const GFxPlayerItem::Icon& i : item.icons)
      if (i.marker[0] && std::strncmp(t, i.marker, std::strlen(i.marker)) == 0) icon = &i;
    const char* start = t;
    if (icon)
      t += std::strlen(icon->marker);
    else
      gfxNextCodePoint(t);
    if (!icon && *start == ' ') {
      inWord = false;
      continue;
    }
    const GFxTextPiece& p = pieces[next++];
    const size_t at = size_t((p.y + p.h / 2) / line);
    if (lines.size() <= at) lines.resize(at + 1);
    if (!inWord || lines[at].empty()) lines[at].emplace_back();
    lines[at].back().append(start, size_t(t - start));
    inWord = true;
  }
  return lines;
}

}  // namespace

// Every lesson of the disc in the lesson box, in the game's fonts: it keeps
// to the lines above the box's foot line, and a lesson that wraps leaves no
// word alone on a line.
TEST_F(RealTutorialTest, EveryLessonFitsItsBoxWithNoWordLeftAlone) {
  const std::string manifest = GAME_DATA_MANIFEST;
  std::ifstream file(manifest.substr(0, manifest.rfind('/')) + "/world/en/ui.txt");
  ASSERT_TRUE(file);
  std::vector<std::string> lessons;
  for (std::string line; std::getline(file, line);)
    if (line.rfind("Tutorial_", 0) == 0) lessons.push_back(line.substr(line.find(", ") + 2));
  ASSERT_GT(lessons.size(), 10u);

  FlashFonts::getInstance()->vLoadFonts();
  struct Unload {
    ~Unload() { FlashFonts::getInstance()->vUnloadFonts(); }
  } unload;
  gTutorialSystem.init();
  GFxMovieView* view = gTutorialSystem.m_pMovieView;
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 30 && gTutorialSystem.m_buttonIcons.IsUndefined(); ++i) gTutorialSystem.process(1.0f / 30.0f);
  ASSERT_FALSE(gTutorialSystem.m_buttonIcons.IsUndefined());

  for (const std::string& lesson : lessons) {
    SCOPED_TRACE(lesson);
    GFxValue args[3] = {GFxValue("center"), GFxValue(lesson.c_str()), GFxValue("<WII_A> Continue")};
    ASSERT_TRUE(view->Invoke("_root.vSetTutorialState", nullptr, args, 3));
    bool seen = false;
    float helpY = 0, extraY = 0, line = 0;
    std::vector<std::vector<std::string>> lines;
    gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) {
      if (item.kind != 3) return;
      if (std::string(item.name) == "extraText") extraY = item.y;
      if (std::string(item.name) != "helpText") return;
      ASSERT_NE(item.atlas, nullptr) << "the game's font";
      seen = true;
      helpY = item.y;
      lines = drawnLines(item, line);
    });
    ASSERT_TRUE(seen);
    ASSERT_FALSE(lines.empty());
    std::string shown;
    for (const auto& words : lines) {
      for (const std::string& w : words) shown += w + " ";
      shown += "| ";
    }
    EXPECT_LE(helpY + float(lines.size()) * line, extraY) << "over the line under it: " << shown;
    if (lines.size() > 1) {
      for (const auto& words : lines) EXPECT_GT(words.size(), 1u) << shown;
    }
  }
}
