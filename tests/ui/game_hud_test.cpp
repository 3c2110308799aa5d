// The game's HUD container and its controls, against a recording HUD movie
// that answers the container's loads the way the real one does (each load
// reports back at the next frame) and a sound engine whose global bank holds
// the HUD's sounds, so that posted events can be counted.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/cursor.h"
#include "cast/tutorial_system.h"
#include "host/audio/ak_bank_format.h"
#include "kit_fixture.h"
#include "platform/remote_input.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "ui/conversation_control.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_hud_container.h"
#include "ui/phone_control.h"
#include "ui/rhythm_game_control.h"
#include "ui/inventory_control.h"
#include "ui/status_update_control.h"
#include "ui/subtitle_control.h"

namespace {

using Lines = std::vector<std::string>;

// Names written as play events into the Global bank in SetUp. sounds() also uses them to map
// posted event IDs back to names, so an event posted under any other name never shows up in a
// test's expectations.
const char* const kHudSounds[] = {
    "Play_UpdateBar",       "Play_Accept",          "Play_Scroll",        "Play_PhoneRing",
    "Play_NewRoomUnlocked", "Play_ShineTokenTier2", "Play_InventoryPickUp", "Play_ShineTokenTier1_AA",
    "Play_ShineTokenTier3", "Play_RhythmUIMiss",    "Play_QVRLPerfectUI", "Play_ZEKPerfectUI",
    "Play_ZUVPerfectUI",    "Play_RhythmUIpopUP",   "Play_RhythmUIpopDwn"};

// Holds the red-text lines echoed while captureRed is installed. SetUp clears it; tests check its
// size or its last entry.
std::vector<std::string> gRed;
// SetUp installs this as gRedTextEcho and TearDown removes it. It keeps only the text, so messages
// are compared without their channel.
void captureRed(const char* channel, const char* text) { gRed.push_back(text); }

// Points the sound engine at a file that SetUp wrote to the fake disc. The file is read whole from
// offset 0, with its stored and uncompressed sizes both set to the disc length. It returns false,
// leaving info unchanged, when the path has no entry or the open fails.
bool looseFile(SFileInfo* info) {
  // A negative entry number means the path is not on the disc, so DVDFastOpen is never reached
  // with it.
  const int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  info->size = info->uncompressedSize = int32_t(file.length);
  // Only the entry number is kept; the handle is closed once its length has been read.
  DVDClose(&file);
  return true;
}

// The movie's side of the contract: loads report back at the next frame.
void hudMovie(GFxMovieView& view) {
  // Answers a load into an object with control_loaded. Its first argument is undefined and its
  // second is the _level0.ButtonIcons clip, the clip the help-text test later expects in
  // setImageSubstitutions. queue holds the answer until the next frame.
  view.respond("_root.vLoadHudControlIntoObject", [](GFxMovieView& v, const GFxValue*, unsigned) {
    v.queue("control_loaded", {GFxValue(), v.clip("_level0.ButtonIcons")});
  });
  // args[1] is the level number. It is echoed back as the first argument next to the clip of that
  // level: a load with level 4 answers control_loaded(4, clip _level4).
  view.respond("_root.vLoadHudControlIntoLevel", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    const int level = int(args[1].GetNumber());
    v.queue("control_loaded", {args[1], v.clip(("_level" + std::to_string(level)).c_str())});
  });
  // Echoes the asset name and always hands back _root.Rhythm, which is the clip path the rhythm
  // tests address through gameCalls().
  view.respond("_root.vLoadDynamicControl", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    v.queue("dynamic_control_loaded", {args[0], v.clip("_root.Rhythm")});
  });
}

// Records every event a control hears.
std::vector<int> gHeard;
// A control with no behaviour of its own. Every event the container passes to it is appended to
// gHeard, so tests can see which container events reach the controls and in what order.
class EventTap : public FlashControlBase {
public:
  EventTap() { vInitValues("Tap.swf", true); }
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override { gHeard.push_back(event.m_eType); }
};

// Stands in for the game's screen container: records the pause menu request.
class MenuRecorder : public FlashScreenContainerBase {
public:
  // Records the requested screen and marks itself active without showing anything. Because SetUp
  // puts it in gMenuController, a pause-menu request from the HUD lands in activated.
  void vActivate() override {
    activated.push_back(m_eRequestedScreen);
    m_bActive = true;
  }
  std::vector<int> activated;
};

// Sets only the type. Every other field keeps whatever FlashEvent's default construction gives it.
FlashEvent event(int type) {
  FlashEvent e;
  e.m_eType = type;
  return e;
}

// Writes the HUD movie and three sound banks to the fake disc and starts the sound engine with a
// manually driven clock. It snapshots the global state that tests change so TearDown can put it
// back. The HUD itself is not started here; run() does that.
class GameHud : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    // The movie's contents do not matter: every view created after SetUp answers its loads through
    // hudMovie.
    disc.file("flash/HudContainer.gfx", "hud movie");
    const std::string platform = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter global("Global");
    // Each HUD sound name becomes a play event holding a generated tone, so posting any name in
    // kHudSounds resolves inside the Global bank.
    for (const char* name : kHudSounds) global.playEvent(name, writeToneWav(440, 0.02, 0.5, 24000));
    // Init and Global_VO are written as banks with no events beside Global.
    disc.file(platform + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    disc.file(platform + "Global.bnk", global.bytes());
    disc.file(platform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    // This must be set before start(), so that the views created afterwards answer loads.
    GFxMovieView::onCreate = hudMovie;
    start();
    DVDInit();
    // Set after DVDInit so bank lookups go through looseFile. TearDown restores &getFileInfo.
    gSoundGetFileInfo = looseFile;
    hostAudioSetManualClock(true);
    gSound->nextRoundRobinObject = kFirstRoundRobinObject;
    ASSERT_TRUE(gSound->init(nullptr, false));
    // Drains whatever init posted, so the first sounds() a test calls sees only that test's own
    // events.
    hostAudioTakePostedEvents();
    gRedTextEcho = captureRed;
    gRed.clear();
    gHeard.clear();
    // Every test starts in E1A1 unless it writes its own level name.
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
    // These copies, and savedMenu below, are written back in TearDown. Tests can then change
    // options, persistent data, rumble and the menu container freely.
    savedOptions = *gSlotOptions;
    savedPersist = *gPersistentData;
    savedFeedback = *gForceFeedback;
    savedMenu = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
  }
  void TearDown() override {
    // Checked only while a movie view exists. Any line the view lists in strictFailures fails the
    // test.
    if (hud.m_pMovieView) {
      EXPECT_EQ(hud.m_pMovieView->strictFailures(), Lines{});
    }
    // The HUD is stopped before it is released, the reverse of the start in run().
    hud.vOnGameLoopStop();
    hud.vRelease();
    gMenuController->m_pContainer = savedMenu;
    *gSlotOptions = savedOptions;
    *gPersistentData = savedPersist;
    *gForceFeedback = savedFeedback;
    *gConversationController = CConversationController();
    // Resets the remaining global state tests touch: cursor, tutorial state, inventory state -1,
    // no open dialogs, no song block, scoring off and zero totals.
    gCursor.reset();
    gTutorialSystem.m_eCurrentState = eTutorialState_None;
    gInventoryState = -1;
    gDialogSystem.m_nOpenCount = 0;
    wg_poSongMoveBlock = nullptr;
    bScoringOn = false;
    fTotalScore = fPlayerOneTotalScore = 0.0f;
    gRedTextEcho = nullptr;
    // The engine is killed before the manual clock is switched off and the file resolver restored,
    // undoing SetUp in reverse.
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
    KitTest::TearDown();
  }

  // Starts the game loop and runs frames until the HUD runs.
  void run() {
    // Each load answers only at the next frame, so several frames are needed before load state 6,
    // the state every test treats as running.
    hud.vOnGameLoopStart();
    ASSERT_NE(hud.m_pMovieView, nullptr);
    // The bound of 8 frames keeps a load that never finishes from spinning forever; the following
    // ASSERT then fails instead.
    for (int i = 0; i < 8 && hud.m_nLoadState != 6; ++i) frame();
    ASSERT_EQ(hud.m_nLoadState, 6);
    // Clears the load traffic and the sounds posted during start-up, so a test's expectations
    // cover only what it does next.
    hud.m_pMovieView->clearLog();
    hostAudioTakePostedEvents();
  }
  // The default step is one frame at 30 frames per second.
  void frame(float seconds = 1.0f / 30.0f) { hud.vUpdate(seconds); }
  template <class T>
  T* control() {
    // Walks the container's list through m_pNext and returns the first control whose dynamic type
    // is T, or nullptr when none matches.
    for (FlashControlBase* c = hud.m_pControls; c; c = c->m_pNext)
      if (T* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }
  // The container's first dynamic control, or nullptr when there is none or it is another type.
  RhythmGameControl* rhythm() { return dynamic_cast<RhythmGameControl*>(hud.m_pDynamicControls); }
  // The calls made on a clip since the last look, without the clip's path.
  Lines calls(const char* clip) {
    // For "_level1", the log line "invoke _level1.vPlayIntro()" comes back as "vPlayIntro()".
    const std::string prefix = std::string("invoke ") + clip + ".";
    Lines out;
    for (const std::string& line : hud.m_pMovieView->log(prefix.c_str())) out.push_back(line.substr(prefix.size()));
    return out;
  }
  void clearLog() { hud.m_pMovieView->clearLog(); }
  void fire(const char* command, const std::vector<GFxValue>& args = {}) { hud.m_pMovieView->fire(command, args); }
  static Lines sounds() {
    Lines out;
    // Takes, and so drains, everything posted since the last call. Each ID is matched against the
    // hash of every known name, unknown IDs are dropped and posting order is kept. Tests call it
    // bare just to drain.
    for (AkUniqueID id : hostAudioTakePostedEvents())
      for (const char* name : kHudSounds)
        if (id == AK::SoundEngine::GetIDFromString(name)) out.push_back(name);
    return out;
  }

  // Tests drive the HUD through this object's fields: level name, paused, hudHidden, player
  // controls and story mode.
  CGame game;
  OmbrelHudContainer hud;
  MenuRecorder menu;
  FlashScreenContainerBase* savedMenu = nullptr;
  SOptionsData savedOptions;
  CPersistData savedPersist;
  CForceFeedbackManager savedFeedback;
  // Pointing wg_poSongMoveBlock at this makes the level a rhythm level. TearDown sets the pointer
  // back to null.
  CSongMoveBlockActor song;
};

// ---- the container ------------------------------------------------------------------------

TEST_F(GameHud, AdventureAndRhythmLevelsGetTheirControlsInLevelOrder) {
  // The adventure level loads seven controls into levels 1 to 7. The rhythm level drops the
  // conversation, phone and inventory controls and loads the remaining four into levels 1 to 4, in
  // the same order.
  struct Case {
    bool rhythmLevel;
    Lines loads;
  } cases[] = {
      {false,
       {"(\"ConversationControl.swf\", 1)", "(\"PhoneControl.swf\", 2)", "(\"InventoryControl.swf\", 3)",
        "(\"StatusUpdateControl.swf\", 4)", "(\"CurrencyControl.swf\", 5)", "(\"CompletionControl.swf\", 6)",
        "(\"SubtitleControl.swf\", 7)"}},
      {true,
       {"(\"StatusUpdateControl.swf\", 1)", "(\"CurrencyControl.swf\", 2)", "(\"CompletionControl.swf\", 3)",
        "(\"SubtitleControl.swf\", 4)"}},
  };
  for (const Case& c : cases) {
    // A stopped container chooses again for the next level.
    wg_poSongMoveBlock = c.rhythmLevel ? &song : nullptr;
    // The adventure or rhythm choice is made at loop start. Only one frame runs because the test
    // checks the load calls, not the loaded state.
    hud.vOnGameLoopStart();
    frame();
    Lines loads;
    for (const std::string& line : hud.m_pMovieView->log("invoke _root.vLoadHudControlIntoLevel"))
      loads.push_back(line.substr(std::strlen("invoke _root.vLoadHudControlIntoLevel")));
    EXPECT_EQ(loads, c.loads) << c.rhythmLevel;
    // Both kinds of level get exactly one dynamic control, the rhythm control.
    ASSERT_NE(rhythm(), nullptr);
    EXPECT_EQ(rhythm()->m_pNext, nullptr) << "one dynamic control";
    EXPECT_STREQ(rhythm()->m_szAssetName, "RhythmGameControl.swf");
    // The movie is reported with a backslash path even though the disc file was written with a
    // forward slash.
    EXPECT_STREQ(hud.m_pMovieDef->GetFileURL(), "flash\\HudContainer.gfx");
    hud.vOnGameLoopStop();
  }
}

TEST_F(GameHud, LoopStartTakesTheInputAndEveryControlHearsIt) {
  // Started by hand rather than through run(), so the state checked is the state right after
  // start.
  hud.vInitialize();
  hud.vAddControl(new EventTap);
  hud.vOnGameLoopStart();
  GFxMovieView* view = hud.m_pMovieView;
  ASSERT_NE(view, nullptr);
  // The tap hears GameLoopStart, and nothing else, from the start.
  EXPECT_EQ(gHeard, std::vector<int>{eFlashEvent_GameLoopStart});
  // The HUD view becomes the only pointer view and the movie view of controller 0.
  ASSERT_EQ(gScaleform->m_aPointerViews.n(), 1);
  EXPECT_EQ(gScaleform->m_aPointerViews[0], view);
  CScaleformGFx::SScaleformController& pad = gScaleform->m_aControllers[0];
  EXPECT_EQ(pad.movieView, view);
  EXPECT_TRUE(pad.analogAsDPad);
  // Pad buttons and the keys they send. Confirm and back do not repeat when held; the four
  // directions do.
  struct Mapping {
    int button;
    GFxKey::Code key;
    bool repeat;
  } mappings[] = {{0, GFxKey::Return, false}, {1, GFxKey::Escape, false}, {11, GFxKey::Up, true},
                  {12, GFxKey::Down, true},   {9, GFxKey::Left, true},     {10, GFxKey::Right, true}};
  // Exactly six mappings, so the pad has none beyond this table.
  EXPECT_EQ(pad.keyMappings.n(), 6);
  for (const Mapping& m : mappings) {
    // Only the first mapping for each button is checked.
    const CScaleformGFx::SKeyMapping* k = pad.firstMapping(m.button);
    ASSERT_NE(k, nullptr) << m.button;
    EXPECT_EQ(k->key, m.key) << m.button;
    EXPECT_TRUE(k->consume) << m.button;
    EXPECT_EQ(k->repeat, m.repeat) << m.button;
  }
}

TEST_F(GameHud, APauseReleasesTheMovieExceptInARhythmLevel) {
  // The same container is initialized again on each pass, since every pass ends with
  // vOnGameLoopStop.
  for (bool rhythmLevel : {false, true}) {
    wg_poSongMoveBlock = rhythmLevel ? &song : nullptr;
    hud.vInitialize();
    hud.vAddControl(new EventTap);
    run();
    // Drops the GameLoopStart from run() so only the pause is compared.
    gHeard.clear();
    GFxMovieView* view = hud.m_pMovieView;
    hud.vOnGameLoopPause();
    EXPECT_EQ(gHeard, std::vector<int>{eFlashEvent_GameLoopPause}) << rhythmLevel;
    // In a rhythm level the pause keeps the movie, its loaded state and its pointer view.
    if (rhythmLevel) {
      EXPECT_EQ(hud.m_pMovieView, view);
      EXPECT_EQ(hud.m_nLoadState, 6);
      EXPECT_EQ(gScaleform->m_aPointerViews.n(), 1);
    } else {
      // Outside rhythm levels the view and pointer view go but the controls stay: seven level
      // controls plus the tap make 8.
      EXPECT_EQ(hud.m_pMovieView, nullptr);
      EXPECT_EQ(hud.m_nControlCount, 8) << "the controls stay";
      EXPECT_EQ(gScaleform->m_aPointerViews.n(), 0);
      // The next start loads the movie again, into the same levels.
      hud.vOnGameLoopStart();
      for (int i = 0; i < 8 && hud.m_nLoadState != 6; ++i) frame();
      EXPECT_EQ(hud.m_nLoadState, 6);
      // The reload puts the subtitle control back in level 7, where it was first loaded.
      EXPECT_EQ(control<SubtitleControl>()->m_nLevel, 7);
    }
    hud.vOnGameLoopStop();
  }
}

TEST_F(GameHud, SelectingThePhonePausesAndOpensThePauseMenuOnTheNextUpdate) {
  run();
  menu.m_bActive = true;   // a menu already up is left first
  // Handling the selection only records a request: the game is not paused and no menu is activated
  // yet.
  hud.vHandleEvent(event(eFlashEvent_PhoneSelected));
  EXPECT_FALSE(game.paused);
  EXPECT_EQ(menu.activated, std::vector<int>{});
  // The next frame pauses the game, asks the recorder for the pause menu and clears the request.
  frame();
  EXPECT_TRUE(game.paused);
  EXPECT_EQ(menu.activated, std::vector<int>{MenuWrapper::kPauseMenu});
  EXPECT_FALSE(hud.m_bPauseRequested);
  // A second frame must not activate the menu again.
  frame();
  EXPECT_EQ(menu.activated.size(), 1u) << "once per request";
}

TEST_F(GameHud, CacheRegistersTheTweakSwitchesAndLoadsTheMovie) {
  String error;
  CStrList warnings;
  // cache loads the movie definition and registers two "UI" tweak switches, with the HUD shown and
  // the safe zone hidden by default.
  EXPECT_TRUE(hud.cache(error, warnings));
  EXPECT_NE(hud.m_pMovieDef, nullptr);
  CGlobalVariable* show = gGVars.findMember("UI", "Show Hud");
  CGlobalVariable* safe = gGVars.findMember("UI", "Show Safe Zone");
  ASSERT_NE(show, nullptr);
  ASSERT_NE(safe, nullptr);
  EXPECT_TRUE(sGVarShowHud);
  EXPECT_FALSE(sGVarShowSafeZone);
  // gGVars outlives the test, so the switches are removed here.
  gGVars.remove("UI", "Show Hud");
  gGVars.remove("UI", "Show Safe Zone");
}

}  // namespace

// ---- conversation --------------------------------------------------------------------------

namespace {

// Starts the HUD and finds the conversation control. line and reply are fixed nodes that tests
// link into trees.
class ConversationHud : public GameHud {
protected:
  void SetUp() override {
    GameHud::SetUp();
    run();
    conversation = control<ConversationControl>();
    ASSERT_NE(conversation, nullptr);
    line.vSetText("Hello there.");
    reply.vSetText("Well?");
  }
  // A talk node saying `text`, kept for the test's life.
  CConversationNodeTalk* talk(const std::string& text) {
    // A deque keeps the address of each element across emplace_back, so node pointers stored in
    // the tree stay valid while more nodes are added.
    CConversationNodeTalk& node = extra.emplace_back();
    node.vSetText(text.c_str());
    return &node;
  }
  // Gives `node` one enabled talk child for each text: two or more are the
  // options the controller offers.
  void offer(CConversationNodeTalk& node, const std::vector<std::string>& texts) {
    // Children are added in the order given, and the options appear in that order.
    for (const std::string& text : texts) node.vAddChildNode(talk(text));
  }
  // Starts the real controller on the tree under `node`, said by `speaker`.
  void start(CConversationNodeTalk* node, int speaker) {
    // The speaker is set on the root before the controller prepares and begins the conversation.
    node->m_eSpeaker = speaker;
    gConversationController->prepConversation(node);
    gConversationController->beginConversation();
  }
  // Starts a conversation on `node` and runs the intro frame and the build frame.
  void begin(CConversationNodeTalk* node, int speaker) {
    start(node, speaker);
    // When the control is hidden, the first frame plays the intro, as AStartingConversation shows.
    // Its calls are cleared so the caller sees only the build frame. When the control is already
    // shown, only the build frame runs.
    if (conversation->m_nShown == 0) {
      frame();   // the intro
      clearLog();
    }
    frame();
  }
  void click() {
    // The release is set for exactly one frame and cleared afterwards, so later frames do not
    // click again.
    gCursor.m_bOkReleased = true;
    frame();
    gCursor.m_bOkReleased = false;
  }

  ConversationControl* conversation = nullptr;
  CConversationNodeTalk line, reply;
  std::deque<CConversationNodeTalk> extra;   // stable addresses for tree nodes
};

}  // namespace

TEST_F(ConversationHud, AStartingConversationPlaysItsIntroThenShowsItsLine) {
  line.vAddChildNode(&reply);
  start(&line, eConversationSpeaker_Pim);
  frame();
  // The first frame only initializes the control and plays its intro, with one sound.
  EXPECT_EQ(calls("_level1"), (Lines{"vInitialize()", "vPlayIntro()"}));
  EXPECT_EQ(sounds(), Lines{"Play_UpdateBar"});
  EXPECT_EQ(conversation->m_nShown, 1);
  clearLog();
  frame();
  // The second frame builds the node in six calls: bubble, both portraits, text, layout and help
  // text.
  const Lines built = calls("_level1");
  ASSERT_EQ(built.size(), 6u) << ::testing::PrintToString(built);
  EXPECT_EQ(built[0], "vSetThoughtBubbleEnabled(false)");
  EXPECT_EQ(built[1], "bSetPortraitFrame(0, \"headshot_nelka_idle_neutral\")");
  // Only the first 40 characters of the side-1 name are fixed here.
  EXPECT_EQ(built[2].substr(0, 40), "bSetPortraitFrame(1, \"headshot_pim_talk_");
  EXPECT_EQ(built[3], "vSetBodyText(\"Hello there.\")");
  EXPECT_EQ(built[4], "vSetTextDisplayState_NPC()");
  EXPECT_EQ(built[5], "vSetHelpText(\"$ui_helptext_8\")");
  EXPECT_EQ(conversation->m_nDisplayState, 1);
  clearLog();
  frame();
  // The build happens once per node: the same node is not sent again.
  EXPECT_EQ(calls("_level1"), Lines{}) << "the same node is not built again";
  // Choosing enabled child 0 moves the controller to reply, which the next frame builds in six
  // calls again.
  gConversationController->vSelectEnabledChildIndex(0);
  ASSERT_EQ(gConversationController->m_poCurrentNode, &reply);
  frame();
  EXPECT_EQ(calls("_level1").size(), 6u) << "every new node rebuilds it";
}

TEST_F(ConversationHud, LayoutsFollowTheSpeakerAndTheOptions) {
  const std::vector<std::string> options = {"Yes", "No"};
  struct Case {
    int speaker;
    int optionCount;
    int state;
    const char* layout;
  } cases[] = {
      {eConversationSpeaker_Pim, 0, 1, "vSetTextDisplayState_NPC()"},
      {eConversationSpeaker_Nelka, 0, 2, "vSetTextDisplayState_Player()"},
      {eConversationSpeaker_Pim, 2, 3, "vSetTextDisplayState_NPC_Options()"},
      {eConversationSpeaker_Nelka, 2, 3, "vSetTextDisplayState_Player_Options()"},
  };
  for (const Case& c : cases) {
    CConversationNodeTalk* node = talk("Pick one");
    // Takes the first 0 or 2 texts of options.
    offer(*node, std::vector<std::string>(options.begin(), options.begin() + c.optionCount));
    clearLog();
    begin(node, c.speaker);
    ASSERT_EQ(gConversationController->nGetNumOptionText(), c.optionCount);
    const Lines built = calls("_level1");
    EXPECT_EQ(conversation->m_nDisplayState, c.state) << c.layout;
    // The layout call is always second to last, just before the help text.
    EXPECT_EQ(built[built.size() - 2], c.layout);
    if (c.optionCount) {
      // With options, the node's text becomes the title and each option follows in order. Without
      // options it becomes the body text.
      EXPECT_EQ(built[3], "vSetTitleText(\"Pick one\")");
      EXPECT_EQ(built[4], "vAddOptionText(\"Yes\")");
      EXPECT_EQ(built[5], "vAddOptionText(\"No\")");
    } else {
      EXPECT_EQ(built[3], "vSetBodyText(\"Pick one\")");
    }
  }
}

TEST_F(ConversationHud, PortraitsOfTheOtherSideFallBackThroughTheSpeakerSlots) {
  // Short aliases for the speaker values used in the table.
  const int N = eConversationSpeaker_Nelka, X = eConversationSpeaker_None, P = eConversationSpeaker_Pim,
            B = eConversationSpeaker_Brack;
  struct Case {
    int current, previous, third, fourth;
    const char* side1;   // the start of the name sent for side 1
  } cases[] = {
      {P, B, X, X, "headshot_pim_"},   {N, B, X, X, "headshot_brack_"}, {N, X, P, X, "headshot_pim_"},
      {N, X, N, B, "headshot_brack_"}, {N, X, N, N, ""},                {N, X, X, X, ""},
  };
  for (const Case& c : cases) {
    CConversationNodeTalk node;
    start(&node, c.current);
    // Nothing in the controller writes the third and fourth slots yet; the
    // previous one is whatever spoke last.
    gConversationController->m_ePreviousSpeaker = c.previous;
    // The slots are written after start() so that they override whatever the start left there.
    gConversationController->m_eThirdSpeaker = c.third;
    gConversationController->m_eFourthSpeaker = c.fourth;
    clearLog();
    frame();
    frame();
    std::string side1;
    for (const std::string& l : calls("_level1"))
      if (l.rfind("bSetPortraitFrame(1, \"", 0) == 0) side1 = l.substr(22, l.size() - 24);
    EXPECT_EQ(side1.substr(0, std::strlen(c.side1)), c.side1) << c.current << c.previous << c.third << c.fourth;
    // An empty side1 also results when no side-1 call was made.
    if (!*c.side1) {
      EXPECT_EQ(side1, "");
    }
    // Ends the conversation, runs its outro frame and fires the outro's end, so the next case
    // starts with the control hidden.
    gConversationController->endConversation();
    frame();
    fire("conversation_control_outro_over");
  }
}

TEST_F(ConversationHud, AThoughtShowsTheThinkingPortraitAndARefusedPortraitIsRetriedPlain) {
  line.m_bThoughtBubble = true;
  // Every portrait call now reports failure, so each portrait is retried.
  hud.m_pMovieView->setReturn("_level1.bSetPortraitFrame", GFxValue(false));
  gCharacterMoodTable[eConversationSpeaker_Pim] = eMood_Sad;
  gCharacterHeadShotTable[eConversationSpeaker_Pim] = eHeadShotVariant_Wig;
  // The mood and variant tables are global and TearDown does not restore them, so the test resets
  // them right after the build.
  begin(&line, eConversationSpeaker_Pim);
  gCharacterMoodTable[eConversationSpeaker_Pim] = eMood_Neutral;
  gCharacterHeadShotTable[eConversationSpeaker_Pim] = 0;
  const Lines built = calls("_level1");
  ASSERT_GE(built.size(), 5u);
  EXPECT_EQ(built[0], "vSetThoughtBubbleEnabled(true)");
  EXPECT_EQ(built[1], "bSetPortraitFrame(0, \"headshot_nelka_thinking\")");
  // Side 0 first tries the thinking face, then retries with the plain idle name.
  EXPECT_EQ(built[2], "bSetPortraitFrame(0, \"headshot_nelka_idle_neutral\")") << "the retry builds the name again";
  // Only searched for, because the rest of the first side-1 name is not fixed here.
  EXPECT_NE(built[3].find("headshot_pim_talk_sad"), std::string::npos) << built[3];
  // The side-1 retry drops the mood and the variant and falls back to the neutral talk face.
  EXPECT_EQ(built[4], "bSetPortraitFrame(1, \"headshot_pim_talk_neutral\")");
}

TEST_F(ConversationHud, ClicksAnswerOnlyOnceTheTextIsShown) {
  // The line goes on to the reply, whose options each lead to one more line.
  line.vAddChildNode(&reply);
  offer(reply, {"A", "B", "C"});
  CConversationNodeBase* after[3];
  for (int k = 0; k < 3; ++k) {
    // The follow-up lines are named "after A", "after B" and "after C".
    after[k] = talk(std::string("after ") + char('A' + k));
    reply.m_oChildNodes[size_t(k)]->vAddChildNode(after[k]);
  }
  begin(&line, eConversationSpeaker_Pim);
  // Drains the intro sound so the Accept sound can be counted alone.
  sounds();
  // Clicks are ignored until the movie reports that the text intro is over.
  click();
  EXPECT_EQ(gConversationController->m_poCurrentNode, &line) << "before the text intro is over";
  fire("conversation_text_intro_over");
  game.playerControlsAllowed = false;
  click();
  EXPECT_EQ(gConversationController->m_poCurrentNode, &line) << "without player controls";
  game.playerControlsAllowed = true;
  // A node with one child goes on with a plain click and sounds Accept.
  click();
  EXPECT_EQ(gConversationController->m_poCurrentNode, &reply) << "the click goes on to the only child";
  EXPECT_EQ(sounds(), Lines{"Play_Accept"});

  // Options: a click needs a focused option; choosing one in the movie answers at once.
  frame();
  ASSERT_EQ(conversation->m_nDisplayState, 3);
  fire("conversation_text_intro_over");
  // No option has focus yet, so the click does nothing.
  click();
  EXPECT_EQ(gConversationController->m_poCurrentNode, &reply);
  // The second argument is the focused index: 2 is the third option, and gaining focus sounds
  // Scroll.
  fire("list_focus_gained", {GFxValue(), GFxValue(2)});
  EXPECT_EQ(sounds(), Lines{"Play_Scroll"});
  click();
  EXPECT_EQ(gConversationController->m_poCurrentNode, after[2]) << "the third option was chosen";
  frame();
  // The options once more, chosen in the movie this time.
  begin(&reply, eConversationSpeaker_Pim);
  ASSERT_EQ(conversation->m_nDisplayState, 3);
  // A selection in the movie answers without a click. The two Accepts come from the earlier click
  // on an option and from this selection.
  fire("list_select_finished", {GFxValue(), GFxValue(1)});
  EXPECT_EQ(gConversationController->m_poCurrentNode, after[1]) << "the second option was chosen";
  EXPECT_EQ(sounds(), (Lines{"Play_Accept", "Play_Accept"}));
}

TEST_F(ConversationHud, HelpTextNeedsPlayerControlsAndTheEndPlaysTheOutroOnce) {
  game.playerControlsAllowed = false;
  begin(&line, eConversationSpeaker_Pim);
  // Without player controls the help text is sent empty.
  EXPECT_EQ(calls("_level1").back(), "vSetHelpText(\"\")");
  game.playerControlsAllowed = true;
  // Each help entry the movie adds gets the button icons clip from the object load in hudMovie.
  fire("conversation_help_text_entry_added", {hud.m_pMovieView->clip("_level1.help.entry")});
  EXPECT_EQ(hud.m_pMovieView->log("invoke _level1.help.entry"),
            Lines{"invoke _level1.help.entry.setImageSubstitutions(clip(_level0.ButtonIcons.m_abmpButtonIcons))"});
  clearLog();
  sounds();
  gConversationController->endConversation();
  // Two frames after the end, only the outro has been played, with one sound.
  frame();
  frame();
  EXPECT_EQ(calls("_level1"), Lines{"vPlayOutro()"});
  EXPECT_EQ(sounds(), Lines{"Play_UpdateBar"});
  // The movie's end of the outro hides the control and forgets the node.
  fire("conversation_control_outro_over");
  EXPECT_EQ(conversation->m_nShown, 0);
  EXPECT_EQ(conversation->m_poShownNode, nullptr);
  clearLog();
  // A frame after the end, while the control is hidden, sends nothing.
  frame();
  EXPECT_EQ(calls("_level1"), Lines{}) << "ended while hidden: nothing";
  // Released with the movie: the fields go, the clip stays for the next load.
  begin(&line, eConversationSpeaker_Pim);
  // Releasing the control clears what it showed but keeps its clip, ready for the next load.
  conversation->vReleaseControl();
  EXPECT_EQ(conversation->m_nShown, 0);
  EXPECT_TRUE(conversation->m_clip.IsDisplayObject());
}

// ---- phone -----------------------------------------------------------------------------------

namespace {

// Marks the phone lesson complete so rings do not start it. Only the lesson case clears the mark.
class PhoneHud : public GameHud {
protected:
  void SetUp() override {
    GameHud::SetUp();
    run();
    phone = control<PhoneControl>();
    ASSERT_NE(phone, nullptr);
    gPersistentData->vSetTutorialComplete(eTutorialState_LPhone, true);
  }
  PhoneControl* phone = nullptr;
};

}  // namespace

TEST_F(PhoneHud, ARingWaitsForTheConversationAndTheShownHud) {
  CConversationNodeTalk node;
  gConversationController->m_poCurrentNode = &node;
  // A ring waits while a conversation has a current node.
  hud.vHandleEvent(event(eFlashEvent_PhoneRing));
  frame();
  EXPECT_EQ(calls("_level2"), Lines{});
  gConversationController->m_poCurrentNode = nullptr;
  // With the HUD hidden the ring still waits, and level 2 stays invisible.
  game.hudHidden = true;
  frame();
  EXPECT_EQ(calls("_level2"), Lines{});
  EXPECT_FALSE(hud.m_pMovieView->isVisible("_level2"));
  game.hudHidden = false;
  frame();
  EXPECT_TRUE(hud.m_pMovieView->isVisible("_level2"));
  // Once nothing holds it back, the phone is made visible, rings, and state 2 is entered.
  EXPECT_EQ(calls("_level2"), Lines{"vPlayPhoneRing()"});
  EXPECT_EQ(phone->m_nPhoneState, 2);
  // A conversation while it rings sends it back to be rung again.
  gConversationController->m_poCurrentNode = &node;
  clearLog();
  // After two frames of a conversation during the ring, the phone is hidden in state 3. The next
  // frame without the conversation rings it again (state 2).
  frame();
  frame();
  EXPECT_EQ(phone->m_nPhoneState, 3);
  EXPECT_EQ(calls("_level2"), Lines{"vHideLPhone()"});
  gConversationController->m_poCurrentNode = nullptr;
  frame();
  EXPECT_EQ(phone->m_nPhoneState, 2);
}

TEST_F(PhoneHud, ShownHalfASecondAfterEachIntroUnlessTheLessonShowsIt) {
  for (int ring = 0; ring < 2; ++ring) {
    hud.vHandleEvent(event(eFlashEvent_PhoneRing));
    frame();
    fire("phone_intro_over");
    clearLog();
    int frames = 0;
    // Counts 0.1 s frames while the phone is shown in state 1. Five of them cover the half second,
    // and the phone is then hidden.
    while (phone->m_nPhoneState == 1 && frames < 100) {
      frame(0.1f);
      ++frames;
    }
    EXPECT_EQ(frames, 5) << ring;
    EXPECT_EQ(calls("_level2"), Lines{"vHideLPhone()"});
  }
  // The first ring of a save starts the phone lesson, which keeps the phone up.
  gPersistentData->vSetTutorialComplete(eTutorialState_LPhone, false);
  hud.vHandleEvent(event(eFlashEvent_PhoneRing));
  frame();
  EXPECT_EQ(gTutorialSystem.eGetCurrentState(), eTutorialState_LPhone);
  fire("phone_intro_over");
  for (int i = 0; i < 20; ++i) frame(0.1f);
  EXPECT_EQ(phone->m_nPhoneState, 1);
  // Not when the tutorial is busy with another step.
  gTutorialSystem.vSetCurrentState(eTutorialState_Zelka);
  hud.vHandleEvent(event(eFlashEvent_PhoneRing));
  frame();
  EXPECT_EQ(gTutorialSystem.eGetCurrentState(), eTutorialState_Zelka);
}

TEST_F(PhoneHud, SelectingSendsOnePauseRequestAndNothingWithADialogBoxOpen) {
  hud.vAddControl(new EventTap);
  hud.vHandleEvent(event(eFlashEvent_PhoneRing));
  frame();
  // While a dialog box is open, the phone selection sends nothing.
  gDialogSystem.m_nOpenCount = 1;
  gHeard.clear();
  fire("phone_select_finished");
  EXPECT_EQ(gHeard, std::vector<int>{}) << "a dialog box is open";
  gDialogSystem.m_nOpenCount = 0;
  // Two selections yield one PhoneSelected event.
  fire("phone_select_finished");
  fire("phone_select_finished");
  EXPECT_EQ(gHeard, std::vector<int>{eFlashEvent_PhoneSelected});
  EXPECT_TRUE(hud.m_bPauseRequested);
  // Cleared by hand, since no frame runs afterwards to consume the request.
  hud.m_bPauseRequested = false;
}

TEST_F(PhoneHud, RumbleRingSoundAndThePauseRules) {
  // Player 0 is on physical port 1 with a remote, so the rumble lands in slot 1 for 0.5 s.
  game.setPlayerPhysicalControllerPort(0, 1);
  gController[1].type = kControllerRemote;
  fire("phone_rumble");
  EXPECT_TRUE(gForceFeedback->slots[1].motorOn);
  EXPECT_FLOAT_EQ(gForceFeedback->slots[1].timeLeft, 0.5f);
  fire("phone_ring_started");
  EXPECT_EQ(sounds(), Lines{"Play_PhoneRing"});

  struct Case {
    int state;
    bool dialogOpen;
    int after;
  } cases[] = {{2, false, 0}, {1, false, 0}, {2, true, 1}, {1, true, 1}, {0, true, 0}};
  for (const Case& c : cases) {
    phone->m_nPhoneState = c.state;
    gDialogSystem.m_nOpenCount = c.dialogOpen ? 1 : 0;
    phone->vHandleEvent(event(eFlashEvent_GameLoopPause));
    EXPECT_EQ(phone->m_nPhoneState, c.after) << c.state << c.dialogOpen;
  }
  // Paused by a dialog box with the phone shown: the reloaded movie rings it again at once.
  phone->m_nPhoneState = 2;
  hud.vOnGameLoopPause();
  gDialogSystem.m_nOpenCount = 0;
  EXPECT_EQ(phone->m_nPhoneState, 1);
  hud.vOnGameLoopStart();
  for (int i = 0; i < 8 && hud.m_nLoadState != 6; ++i) frame();
  const Lines loaded = calls("_level2");
  ASSERT_GE(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], "vPlayPhoneRing(true)");
  EXPECT_EQ(loaded[1], "vInitialize()");
}

// ---- banners ---------------------------------------------------------------------------------

namespace {

// Icon goes in param 1, item in param 2 and a 2.5 s time in the float param. The cast only fits
// the tag into the char* data slot.
FlashEvent statusEvent(int icon, const char* tag, int item = 0) {
  FlashEvent e = event(eFlashEvent_StatusUpdate);
  e.m_nParam1 = icon;
  e.m_nParam2 = item;
  e.m_fParam1 = 2.5f;
  e.m_apData[0] = const_cast<char*>(tag);
  return e;
}

}  // namespace

TEST_F(GameHud, StatusBannersByIconWithAndWithoutATag) {
  run();
  struct Case {
    int icon;
    const char* tag;
    Lines middle;   // between vPrepUpdate and vSetTime
    Lines sounds;
  } cases[] = {
      {eStatusIcon_Nothing, nullptr, {"vSetTitleText(\"\")", "vSetIconFrame(\"none\")"}, {}},
      {eStatusIcon_Nothing, "Hint", {"vSetTitleText(\"Hint\")", "vSetIconFrame(\"none\")"}, {}},
      {eStatusIcon_Quest, "", {"vSetTitleText(\"xQuest Updated\")", "vSetIconFrame(\"quest\")"}, {"Play_UpdateBar"}},
      {eStatusIcon_Quest, "Q1", {"vSetTitleText(\"Q1\")", "vSetIconFrame(\"quest\")"}, {"Play_UpdateBar"}},
      {eStatusIcon_Map, nullptr, {"vSetTitleText(\"Loc_Update_Display\")", "vSetIconFrame(\"map\")"},
       {"Play_NewRoomUnlocked"}},
      {eStatusIcon_Map, "M", {"vSetTitleText(\"M\")", "vSetIconFrame(\"map\")"}, {"Play_UpdateBar"}},
      {eStatusIcon_Locker, nullptr, {"vSetTitleText(\"xNew Locker Wallpaper Available\")", "vSetIconFrame(\"locker\")"},
       {"Play_UpdateBar", "Play_ShineTokenTier2"}},
      {eStatusIcon_Locker, "L", {"vSetTitleText(\"L\")", "vSetIconFrame(\"locker\")"}, {"Play_ShineTokenTier2"}},
      {eStatusIcon_Inventory, "I",
       {"vSetTitleText(\"I\")", "vSetIconFrame(\"inventory\")", "vSetInventoryIcon(\"InventoryIcon_Hat.swf\")"}, {}},
      {eStatusIcon_MAX, "X", {}, {}},
      {-3, nullptr, {}, {}},
  };
  StatusUpdateControl* status = control<StatusUpdateControl>();
  // Hat is marked cached, so the inventory case shows it without a debug line.
  status->m_oCachedIcons.add("InventoryIcon_Hat.swf");
  for (const Case& c : cases) {
    clearLog();
    hud.vHandleEvent(statusEvent(c.icon, c.tag, eInventoryItem_Hat));
    Lines expected{"vPrepUpdate()"};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back("vSetTime(2.5)");
    expected.push_back("vPlayIntro()");
    EXPECT_EQ(calls("_level4"), expected) << c.icon << (c.tag ? c.tag : "(null)");
    EXPECT_EQ(sounds(), c.sounds) << c.icon << (c.tag ? c.tag : "(null)");
  }
}

TEST_F(GameHud, InventoryIconsAreCachedOnceAndAddedAgainAfterAReload) {
  run();
  StatusUpdateControl* status = control<StatusUpdateControl>();
  FlashEvent cache = event(eFlashEvent_CacheSwf);
  cache.m_apData[0] = const_cast<char*>("InventoryIcon_Book.swf");
  hud.vHandleEvent(cache);
  // The second cache request for the same icon sends nothing.
  hud.vHandleEvent(cache);
  EXPECT_EQ(calls("_level4"), Lines{"vAddInventoryIcon(\"InventoryIcon_Book.swf\")"});

  // Never cached: a debug line, then added on the spot and shown.
  clearLog();
  // An icon that was never cached is reported in red, added on the spot and then set, with the
  // pickup sound.
  hud.vHandleEvent(statusEvent(eStatusIcon_Inventory, nullptr, eInventoryItem_Hat));
  EXPECT_EQ(calls("_level4"),
            (Lines{"vPrepUpdate()", "vSetTitleText(\"Inv_Update_Display\")", "vSetIconFrame(\"inventory\")",
                   "vAddInventoryIcon(\"InventoryIcon_Hat.swf\")", "vSetInventoryIcon(\"InventoryIcon_Hat.swf\")",
                   "vSetTime(2.5)", "vPlayIntro()"}));
  EXPECT_EQ(sounds(), Lines{"Play_InventoryPickUp"});
  ASSERT_FALSE(gRed.empty());
  EXPECT_EQ(gRed.back().find("Inventory Icon was used without being cached: InventoryIcon_Hat.swf"), 0u) << gRed.back();

  // A script's item outside the table shows no item icon.
  for (int item : {-1, int(kMaxInventoryItems), 1 << 30}) {
    clearLog();
    gRed.clear();
    hud.vHandleEvent(statusEvent(eStatusIcon_Inventory, "I", item));
    for (const std::string& l : calls("_level4")) EXPECT_EQ(l.find("InventoryIcon"), std::string::npos) << item;
    EXPECT_EQ(gRed.size(), 1u) << item;
  }

  hud.vOnGameLoopPause();
  hud.vOnGameLoopStart();
  for (int i = 0; i < 8 && hud.m_nLoadState != 6; ++i) frame();
  // After a reload, every cached icon is added again in caching order after vInitialize, and the
  // count stays 2.
  EXPECT_EQ(calls("_level4"), (Lines{"vInitialize()", "vAddInventoryIcon(\"InventoryIcon_Book.swf\")",
                                     "vAddInventoryIcon(\"InventoryIcon_Hat.swf\")"}));
  EXPECT_EQ(status->m_oCachedIcons.count, 2);
}

TEST_F(GameHud, CoinFramesByAmountAndTheCoinSound) {
  run();
  struct Case {
    int gained;
    const char* frame;
  } cases[] = {{0, "update_small"}, {1, "update_small"}, {2, "update_small"}, {3, "update_medium"},
               {4, "update_medium"}, {5, "update_large"}, {40, "update_large"}};
  for (const Case& c : cases) {
    FlashEvent e = event(eFlashEvent_TokenCount);
    e.m_nParam1 = 10 + c.gained;
    e.m_nParam2 = c.gained;
    e.m_nParam3 = 10;
    clearLog();
    hud.vHandleEvent(e);
    EXPECT_EQ(calls("_level5"), (Lines{"vPrepUpdate()", "vSetStartingCoinCount(10)",
                                       std::string("vSetCoinFrame(\"") + c.frame + "\")", "vPlayIntro()"}))
        << c.gained;
  }
  // The coin sound comes only from the movie's coin_earned.
  fire("coin_earned");
  EXPECT_EQ(sounds(), Lines{"Play_ShineTokenTier1_AA"});
}

TEST_F(GameHud, CompletionBannersAndTheTokenSoundOnlyInStoryAdventureLevels) {
  run();
  struct Case {
    bool story;
    const char* level;
    bool sound;
  } cases[] = {{true, "E2A3", true},           {false, "E2A3", false}, {true, "E3_Rhythm_Dance", false},
               {true, "E5_romeojuliet", false}, {true, "RHYTHM", false}};
  for (const Case& c : cases) {
    game.storyModeActive = c.story;
    std::snprintf(game.levelName, sizeof game.levelName, "%s", c.level);
    clearLog();
    hud.vHandleEvent(event(eFlashEvent_CompletionSuccess));
    EXPECT_EQ(calls("_level6"), Lines{"vPlaySuccessTween()"});
    EXPECT_EQ(sounds(), c.sound ? Lines{"Play_ShineTokenTier3"} : Lines{}) << c.level << c.story;
  }
  game.storyModeActive = false;
  clearLog();
  // The fail tween is sent once the game leaves story mode.
  hud.vHandleEvent(event(eFlashEvent_CompletionFail));
  struct Scores {
    float total, first;
    const char* header;
  } scores[] = {{10, 5, "$Rhythm_Header_19"}, {5, 10, "$Rhythm_Header_18"}, {7, 7, "$Rhythm_Header_20"}};
  for (const Scores& s : scores) {
    fTotalScore = s.total;
    fPlayerOneTotalScore = s.first;
    hud.vHandleEvent(event(eFlashEvent_RhythmCompletion));
  }
  FlashEvent text = event(eFlashEvent_CompletionText);
  text.m_apData[0] = const_cast<char*>("Done_Text");
  hud.vHandleEvent(text);
  EXPECT_EQ(calls("_level6"), (Lines{"vPlayFailTween()", "vPlayTextTween(\"$Rhythm_Header_19\")",
                                     "vPlayTextTween(\"$Rhythm_Header_18\")", "vPlayTextTween(\"$Rhythm_Header_20\")",
                                     "vPlayTextTween(\"Done_Text\")"}));
}

// ---- subtitles -------------------------------------------------------------------------------

namespace {

class SubtitleHud : public GameHud {
protected:
  // Subtitles are switched on before the HUD starts.
  void SetUp() override {
    GameHud::SetUp();
    gSlotOptions->m_bShowSubtitles = 1;
    run();
    subtitles = control<SubtitleControl>();
    ASSERT_NE(subtitles, nullptr);
  }
  void say(const char* tag, HSoundInstance* voice = nullptr) {
    FlashEvent e = event(eFlashEvent_Subtitle);
    e.m_apData[0] = const_cast<char*>(tag);
    // The voice, which may be null, travels in data slot 9.
    e.m_apData[9] = voice;
    hud.vHandleEvent(e);
  }
  SubtitleControl* subtitles = nullptr;
};

}  // namespace

TEST_F(SubtitleHud, NothingWhileTheOptionIsOff) {
  gSlotOptions->m_bShowSubtitles = 0;
  say("Line_1");
  // With the option off, nothing is queued and nothing is sent.
  EXPECT_EQ(subtitles->m_oQueue.n(), 0);
  EXPECT_EQ(calls("_level7"), Lines{});
}

TEST_F(SubtitleHud, ALineStaysForItsVoiceOrOneSecondAndEndsWhenTheVoiceStops) {
  HSoundInstance voice;
  voice.setLengthInSeconds(2.0f);
  voice.setIsPlaying(true);
  say("Line_1", &voice);
  EXPECT_EQ(calls("_level7"), (Lines{"vSetText(\"Line_1\")", "vPlayTextIntro(false)"}));
  fire("subtitle_text_intro_over");
  // After the intro, the line waits the voice's 2 s in state 2.
  EXPECT_FLOAT_EQ(subtitles->m_oQueue[0].fTime, 2.0f);
  EXPECT_EQ(subtitles->m_oQueue[0].nState, 2);
  clearLog();
  frame(1.0f);
  EXPECT_EQ(calls("_level7"), Lines{});
  voice.setIsPlaying(false);   // stopped early
  // The voice stopping early starts the outro on the next frame, well before the 2 s are up.
  frame(0.1f);
  EXPECT_EQ(calls("_level7"), Lines{"vPlayTextOutro()"});
  fire("subtitle_text_outro_over");
  EXPECT_EQ(subtitles->m_oQueue.n(), 0);

  // No voice, or a voice of no length: 1 s.
  HSoundInstance silent;
  silent.setIsPlaying(true);
  // Both with no voice and with a voice of length 0, the line waits 1 s: two 0.5 s frames bring
  // the outro.
  for (HSoundInstance* v : {static_cast<HSoundInstance*>(nullptr), &silent}) {
    say("Line_2", v);
    fire("subtitle_text_intro_over");
    EXPECT_FLOAT_EQ(subtitles->m_oQueue[0].fTime, 1.0f);
    clearLog();
    frame(0.5f);
    EXPECT_EQ(calls("_level7"), Lines{});
    frame(0.5f);
    EXPECT_EQ(calls("_level7"), Lines{"vPlayTextOutro()"});
    fire("subtitle_text_outro_over");
  }
}

TEST_F(SubtitleHud, ANewLineReplacesTheShownOneUnlessItsTextIsEmpty) {
  char sender[64];
  std::snprintf(sender, sizeof sender, "%s", "Line_1");
  say(sender);
  // The queue keeps its own copy of the tag, so overwriting the sender's buffer changes nothing.
  std::snprintf(sender, sizeof sender, "%s", "XXXXXXXX");   // the sender's text is gone after the call
  fire("subtitle_text_intro_over");
  EXPECT_STREQ(subtitles->m_oQueue[0].szTag, "Line_1");
  clearLog();
  // Whitespace-only text is queued as a second entry but never shown.
  say("   ");
  EXPECT_EQ(subtitles->m_oQueue.n(), 2) << "an empty text stays queued unseen";
  EXPECT_EQ(calls("_level7"), Lines{});
  // A real new line replaces the queue with one entry. The tag is kept untrimmed, the trimmed text
  // is shown, and the old line gets no outro.
  say("  Line_2 ");
  EXPECT_EQ(subtitles->m_oQueue.n(), 1);
  EXPECT_STREQ(subtitles->m_oQueue[0].szTag, "  Line_2 ");
  EXPECT_EQ(calls("_level7"), (Lines{"vSetText(\"Line_2\")", "vPlayTextIntro(false)"})) << "no outro of the old line";
  // A replacing text is cut to 255 characters.
  const std::string longTag(300, 'a');
  clearLog();
  // A 300-character tag is sent cut to 255 characters.
  say(longTag.c_str());
  EXPECT_EQ(calls("_level7"),
            (Lines{"vSetText(\"" + std::string(255, 'a') + "\")", "vPlayTextIntro(false)"}));
}

TEST_F(SubtitleHud, TopWhileTheBottomIsTakenSentOnlyOnChange) {
  CConversationNodeTalk node;
  struct Step {
    bool conversation;
    int inventory;
    bool song;
    Lines sent;
  } steps[] = {
      {false, 1, false, {}},
      {true, 1, false, {"vAlignToTop()"}},
      {true, 2, false, {}},
      {false, 2, false, {}},
      {false, 3, false, {}},
      {false, 1, false, {"vAlignToBottom()"}},
      {false, -1, true, {"vAlignToTop()"}},
      {false, 0, false, {"vAlignToBottom()"}},
  };
  for (const Step& s : steps) {
    gConversationController->m_poCurrentNode = s.conversation ? &node : nullptr;
    gInventoryState = s.inventory;
    song.m_bSubtitlesOnTop = s.song;
    wg_poSongMoveBlock = s.song ? &song : nullptr;
    clearLog();
    frame();
    EXPECT_EQ(calls("_level7"), s.sent) << s.conversation << s.inventory << s.song;
  }
}

TEST_F(SubtitleHud, AReloadRestoresTheLineAndDropsOneInItsOutro) {
  say("Line_1");
  fire("subtitle_text_intro_over");
  hud.vOnGameLoopPause();
  hud.vOnGameLoopStart();
  // The reload sends the queued line again with vPlayTextIntro(true) and then aligns it. The line
  // stays in state 2.
  for (int i = 0; i < 8 && hud.m_nLoadState != 6; ++i) frame();
  EXPECT_EQ(calls("_level7"), (Lines{"vInitialize()", "vSetText(\"Line_1\")", "vPlayTextIntro(true)",
                                     "vAlignToBottom()"}));
  EXPECT_EQ(subtitles->m_oQueue[0].nState, 2);
  // With no time left, the next frame moves the line into its outro (state 3). A release then
  // drops it from the queue.
  subtitles->m_oQueue[0].fTime = 0.0f;
  frame();
  ASSERT_EQ(subtitles->m_oQueue[0].nState, 3);
  subtitles->vReleaseControl();
  EXPECT_EQ(subtitles->m_oQueue.n(), 0);
}

// ---- the rhythm HUD ------------------------------------------------------------------------

namespace {

class RhythmHud : public GameHud {
protected:
  // A loaded four-beat song with 0.5 s beats. With this level name, the first setup sends
  // vSetGameFrame(4) and a tempo of 118.
  void SetUp() override {
    GameHud::SetUp();
    wg_poSongMoveBlock = &song;
    song.m_bLoaded = true;
    song.m_fBaseAnimSpeed = 118.7437f;
    song.beatsPerMeasure = 4;
    song.beatDuration = 0.5f;
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "Rhythm_Pim_Crypt");
    run();
    control_ = rhythm();
    ASSERT_NE(control_, nullptr);
  }
  // The setup event followed by one frame leaves the control in load state 2, which the rhythm
  // tests treat as loaded.
  void load() {
    hud.vHandleEvent(event(eFlashEvent_RhythmSetup));
    frame();
    ASSERT_EQ(control_->m_nLoadState, 2);
  }
  // Calls on the game container inside the clip that hudMovie returns for dynamic loads.
  Lines gameCalls() { return calls("_root.Rhythm.m_mcGameContainer"); }
  RhythmGameControl* control_ = nullptr;
};

}  // namespace

TEST_F(RhythmHud, FrameIndexByTheFirstWordOfTheLevelName) {
  struct Case {
    const char* level;
    int frame;
  } cases[] = {{"Rhythm_Dovan", 1},   {"BALCONY_song", 2}, {"brack", 3},     {"E4_Pim_Crypt", 4},
               {"crypt", 5},          {"zelka_mardrake", 6}, {"Masquerade", 7}, {"klem", 8},
               {"mardrake", 9},       {"tebbel", 10},      {"Velsa", 11},    {"E9_Rhythm_Nobody", 1}};
  for (const Case& c : cases) {
    std::snprintf(game.levelName, sizeof game.levelName, "%s", c.level);
    EXPECT_EQ(control_->nGetRhythmFrameIndex(), c.frame) << c.level;
  }
}

TEST_F(RhythmHud, TheFirstSetupLoadsItWithTheSongSettings) {
  game.twoPlayerRhythmActive = true;
  // Two players with no active player gives 2 active players and current index 0.
  game.activeRhythmPlayer = -1;
  hud.vHandleEvent(event(eFlashEvent_RhythmBeatWindowOpen));
  hud.vHandleEvent(event(eFlashEvent_RhythmIntroBeat));   // measure 0, beat 0
  FlashEvent outro = event(eFlashEvent_RhythmOutroBeat);
  outro.m_nParam1 = 3;
  outro.m_nParam2 = 2;
  hud.vHandleEvent(outro);
  EXPECT_EQ(control_->m_nIntroBeat, 0);
  // The outro beat is measure times beats per measure plus beat: 3 * 4 + 2 = 14.
  EXPECT_EQ(control_->m_nOutroBeat, 14);
  EXPECT_EQ(hud.m_pMovieView->log(), Lines{}) << "other events before the load are dropped";
  hud.vHandleEvent(event(eFlashEvent_RhythmSetup));
  // The first setup only asks the movie to load the dynamic control. The settings follow on the
  // next frame.
  EXPECT_EQ(hud.m_pMovieView->log("invoke"), Lines{"invoke _root.vLoadDynamicControl(\"RhythmGameControl.swf\")"});
  clearLog();
  frame();
  ASSERT_EQ(control_->m_nLoadState, 2);
  EXPECT_EQ(hud.m_pMovieView->log("invoke _root.Rhythm.vInitialize"), Lines{"invoke _root.Rhythm.vInitialize()"});
  const Lines settings = gameCalls();
  ASSERT_GE(settings.size(), 8u);
  // The tempo 118.7437 arrives as 118.
  EXPECT_EQ(Lines(settings.begin(), settings.begin() + 7),
            (Lines{"vSetGameFrame(4)", "vSetNumberOfBeatsPerMinute(118)", "vSetNumberOfBeatsPerMeasures(4)",
                   "vSetBeatDuration(0.5)", "vSetNumberOfActivePlayers(2)", "vSetCurrentPlayerIndex(0)",
                   "vSetScore(0)"}));
}

TEST_F(RhythmHud, FinaleFramesCycleOnLaterSetups) {
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "Rhythm_Balcony_Finale");
  load();
  // The finale starts on frame 7, and each later setup resets and steps through 2, 5 and 7 before
  // returning to 2.
  EXPECT_EQ(gameCalls()[0], "vSetGameFrame(7)");
  for (int expected : {2, 5, 7, 2}) {
    clearLog();
    hud.vHandleEvent(event(eFlashEvent_RhythmSetup));
    const Lines c = gameCalls();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], "vReset()");
    EXPECT_EQ(c[1], "vSetGameFrame(" + std::to_string(expected) + ")");
  }
}

TEST_F(RhythmHud, IntroAndOutroAtTheirBeatsOncePerSetup) {
  FlashEvent intro = event(eFlashEvent_RhythmIntroBeat);
  intro.m_nParam1 = 1;
  intro.m_nParam2 = 2;
  hud.vHandleEvent(intro);
  FlashEvent outro = event(eFlashEvent_RhythmOutroBeat);
  outro.m_nParam1 = 2;
  // The outro's beat is left at the event's default; the steps show it at measure 2, beat 0.
  hud.vHandleEvent(outro);
  load();
  sounds();
  struct Step {
    int measure, beat;
    Lines sounds;
  } steps[] = {{0, 0, {}}, {1, 2, {"Play_RhythmUIpopUP"}}, {1, 2, {}}, {2, 0, {"Play_RhythmUIpopDwn"}}, {2, 0, {}}};
  for (const Step& s : steps) {
    song.currentMeasure = s.measure;
    song.currentBeat = s.beat;
    frame();
    EXPECT_EQ(sounds(), s.sounds) << s.measure << s.beat;
  }
  // A new setup plays them again; without an intro beat the intro comes at once.
  hud.vHandleEvent(event(eFlashEvent_RhythmSetup));
  // An intro beat of -1 plays the intro on the next frame, whatever the measure.
  control_->m_nIntroBeat = -1;
  song.currentMeasure = 9;
  frame();
  EXPECT_EQ(sounds(), Lines{"Play_RhythmUIpopUP"});
  // Each frame copies the song into the movie and ends with vUpdate.
  song.currentBeat = 3;
  song.currentBeatTimer = 0.25f;
  song.songTimer = 12.5f;
  bScoringOn = true;
  clearLog();
  frame();
  EXPECT_EQ(gameCalls(), (Lines{"vSetCurrentMeasure(9)", "vSetCurrentBeat(3)", "vSetCurrentBeatTimer(0.25)",
                                "vSetCurrentSongTimer(12.5)", "vSetScoringEnabled(true)", "vUpdate()"}));
}

TEST_F(RhythmHud, JudgeEventsBecomeMovieCallsAndSounds) {
  load();
  sounds();
  clearLog();
  int32_t values[4] = {1, 2, 3, 4};
  FlashEvent create = event(eFlashEvent_RhythmCreateButton);
  // The four button values travel in data slot 9. The next event, without them, sends nothing.
  create.m_apData[9] = values;
  hud.vHandleEvent(create);
  hud.vHandleEvent(event(eFlashEvent_RhythmCreateButton));   // without its values: ignored
  // A press the movie reports as not handled plays the miss sound.
  hud.m_pMovieView->setReturn("_root.Rhythm.m_mcGameContainer.bHandleButtonPress", GFxValue(false));
  FlashEvent press = event(eFlashEvent_RhythmButtonPress);
  press.m_nParam1 = 1;
  hud.vHandleEvent(press);
  EXPECT_EQ(sounds(), Lines{"Play_RhythmUIMiss"});
  for (int quality : {0, 1, 2, 3}) {
    FlashEvent feedback = event(eFlashEvent_RhythmBeatFeedback);
    feedback.m_nParam1 = 7;
    feedback.m_nParam2 = quality;
    hud.vHandleEvent(feedback);
  }
  // Four feedback qualities send four effects but only three sounds, in the order shown.
  EXPECT_EQ(sounds(), (Lines{"Play_QVRLPerfectUI", "Play_ZEKPerfectUI", "Play_ZUVPerfectUI"}));
  FlashEvent meter = event(eFlashEvent_RhythmMeter);
  meter.m_fParam1 = 0.75f;
  hud.vHandleEvent(meter);
  FlashEvent section = event(eFlashEvent_RhythmScoreSectionSuccess);
  section.m_abFlags[0] = 1;
  hud.vHandleEvent(section);
  // Meter and section events are passed straight through to the game container.
  EXPECT_EQ(gameCalls(), (Lines{"bCreateButton(1, 2, 3, 4)", "bHandleButtonPress(1)", "vCreateBeatFeedbackEffect(7, 0)",
                                "vCreateBeatFeedbackEffect(7, 1)", "vCreateBeatFeedbackEffect(7, 2)",
                                "vCreateBeatFeedbackEffect(7, 3)", "vSetMeterSlidePercentage(0.75)",
                                "vSetScoreSectionSuccessful(true)"}));
}

TEST_F(ConversationHud, TextsOverTheLimitsAreShownWithADebugLine) {
  const std::string option49(49, 'o'), option50(50, 'o');
  // Two options, 49 and 50 characters long, are both sent. Only one red line is expected, for the
  // 50-character text, with a limit of 50.
  offer(line, {option49, option50});
  begin(&line, eConversationSpeaker_Pim);
  EXPECT_EQ(hud.m_pMovieView->log("invoke _level1.vAddOptionText").size(), 2u);
  ASSERT_EQ(gRed.size(), 1u);
  EXPECT_EQ(gRed[0].find("Conversation Button Text is over character limit: character limit=50 current size=50 text=o"), 0u);
}
