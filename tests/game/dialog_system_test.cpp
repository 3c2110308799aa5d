// The modal dialog boxes against a recording "Dialog.swf" that answers the
// way the real one does: "dialog_loaded" at its first frame, then
// "dependency_loaded" the frame after the icon library is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../ui/kit_fixture.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "tools/velmor_assembler.h"

using VM = VelmorVirtualMachine;

namespace {

// Callback traces in the order they ran; SetUp clears them.
std::vector<std::string> gCallbacks;
// Red-text lines as "channel: text"; SetUp clears them.
std::vector<std::string> gRedLines;

// Reads the word at offset 12 of program slot 1's data block, where the script's onSelect stores
// its argument. It gives -1 when no VM or program is present, so the trace shows whether the
// script callback ran before this one.
void nativeCallback(int code) {
  // What the script function had stored when this ran: it runs first.
  const int32_t scriptSaw = VM::isInitialized() && VM::programList[1]
                                ? frameInt(VM::data + VM::programList[1]->dataOffset, 12)
                                : -1;
  gCallbacks.push_back("native " + std::to_string(code) + " after script " + std::to_string(scriptSaw));
}
void firstCallback(int code) { gCallbacks.push_back("first " + std::to_string(code)); }
void secondCallback(int code) { gCallbacks.push_back("second " + std::to_string(code)); }
// Trailing newlines are stripped, so a message ending in "\n" compares equal to its bare text.
void captureRedText(const char* channel, const char* text) {
  std::string line = std::string(channel) + ": " + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  gRedLines.push_back(line);
}

// Installed through GFxMovieView::onCreate, so every dialog view the system creates answers this
// way.
void dialogMovie(GFxMovieView& view) {
  view.queue("dialog_loaded", {view.clip("_root")});
  view.respond("_root.vLoadDependencyIntoObject", [](GFxMovieView& v, const GFxValue*, unsigned) {
    v.queue("dependency_loaded", {v.clip("_root.ButtonIcons")});
  });
}

class DialogTest : public KitTest {
protected:
  // The echo hook and the movie file are in place before start(), so the first box can find
  // Dialog.gfx.
  void SetUp() override {
    KitTest::SetUp();
    gCallbacks.clear();
    gRedLines.clear();
    gRedTextEcho = captureRedText;
    disc.file("flash/Dialog.gfx", "dialog movie");
    GFxMovieView::onCreate = dialogMovie;
    start();
  }
  // Boxes are reset before the VM is killed. Clearing the echo hook stops later tests from writing
  // into gRedLines.
  void TearDown() override {
    gDialogSystem.resetAllDialogs();
    if (VM::isInitialized()) VM::kill();
    gRedTextEcho = nullptr;
    KitTest::TearDown();
  }
  // One frame at 30 per second; movie loading and box changes happen here, not at creation.
  void frame() { gDialogSystem.process(1.0f / 30.0f); }
  GFxMovieView* view() { return gDialogSystem.m_pMovieView; }
  // Runs frames until the current box is in the movie (at most 5).
  void showCurrent() {
    // The loop stops early once the current box reports it is shown; the assert fails if five
    // frames were not enough.
    for (int i = 0; i < 5 && !(gDialogSystem.m_pCurrent && gDialogSystem.m_pCurrent->m_bShown); ++i) frame();
    ASSERT_TRUE(gDialogSystem.m_pCurrent && gDialogSystem.m_pCurrent->m_bShown);
  }
  // The player picks row `index`; the movie plays its outro and reports its end.
  void choose(int index) {
    // The selection carries an undefined first value and the row index; the option's callback has
    // run once outro_finished has fired.
    view()->fire("list_select_finished", {GFxValue(), GFxValue(index)});
    view()->fire("outro_finished");
  }

  CGame game;
};

}  // namespace

TEST_F(DialogTest, EqualBoxesQueueInOrderAndTheGameResumesAfterTheLast) {
  // Both boxes have priority 1, so the first stays current and the second waits.
  CGameDialogBox* first = gDialogSystem.createDialogBox("Title", "Body", 1, nullptr);
  CGameDialogBox* second = gDialogSystem.createDialogBox("Other", "Body", 1, nullptr);
  ASSERT_TRUE(first && second);
  first->addDialogOption("Yes", firstCallback, 4, true);
  second->addDialogOption("No", secondCallback, 9, true);
  EXPECT_EQ(gDialogSystem.m_pCurrent, first);
  EXPECT_EQ(gDialogSystem.openCount(), 2);
  // Creating a box pauses the game at once, before any frame.
  EXPECT_TRUE(game.bGamePaused());
  EXPECT_EQ(view(), nullptr) << "the movie loads at the next frame";

  showCurrent();
  // The icon library is requested first; the box text and initialisation follow in the order
  // listed.
  EXPECT_EQ(view()->log("invoke _root.v"),
            (Lines{"invoke _root.vLoadDependencyIntoObject(\"WiiButtonIconLibrary.swf\", \"ButtonIcons\", 0)",
                   "invoke _root.vReset()", "invoke _root.vShowBackground(true)",
                   "invoke _root.vSetText(\"Title\", \"Body\")", "invoke _root.vInitialize()"}));
  EXPECT_EQ(view()->log("invoke _root.list"), Lines{"invoke _root.list.vAdd(\"Yes\", true)"});
  EXPECT_EQ(view()->log("set"), Lines{"set _root.m_nDefaultSelection = 0"});
  // While a box is shown, controller 0 drives the dialog view through six key mappings.
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, view());
  EXPECT_EQ(gScaleform->m_aControllers[0].keyMappings.n(), 6);

  choose(0);
  // The callback receives the option's return code, 4.
  EXPECT_EQ(gCallbacks, Lines{"first 4"});
  EXPECT_EQ(gDialogSystem.m_pCurrent, nullptr);
  EXPECT_TRUE(game.bGamePaused()) << "one box is still open";
  view()->clearLog();
  frame();
  // The waiting box is only picked up in the next frame.
  EXPECT_EQ(gDialogSystem.m_pCurrent, second) << "the waiting box comes up";
  showCurrent();
  EXPECT_EQ(view()->log("invoke _root.vSetText"), Lines{"invoke _root.vSetText(\"Other\", \"Body\")"});
  choose(0);
  EXPECT_EQ(gCallbacks, (Lines{"first 4", "second 9"}));
  // The pause ends when the last box closes, but the view lives until the following frame.
  EXPECT_FALSE(game.bGamePaused());
  EXPECT_NE(view(), nullptr);
  frame();
  EXPECT_EQ(view(), nullptr) << "released in the frame the last box goes";
  EXPECT_TRUE(GFxMovieView::liveViews().empty());
}

TEST_F(DialogTest, AHigherBoxTakesOverAtOnceAnEqualOrLowerOneWaits) {
  CGameDialogBox* shown = gDialogSystem.createDialogBox("A", "", 2, nullptr);
  showCurrent();
  // B has the same priority as the shown box, so it is created without taking over.
  EXPECT_EQ(gDialogSystem.createDialogBox("B", "", 2, nullptr) && gDialogSystem.m_pCurrent == shown, true);
  gDialogSystem.createDialogBox("C", "", 1, nullptr);
  EXPECT_EQ(gDialogSystem.m_pCurrent, shown);
  // A strictly higher priority replaces the current box immediately and takes over the interface
  // handler.
  CGameDialogBox* higher = gDialogSystem.createDialogBox("D", "", 3, nullptr);
  EXPECT_EQ(gDialogSystem.m_pCurrent, higher);
  EXPECT_EQ(gDialogSystem.m_pInterfaceHandler->m_pOwner, higher);
  showCurrent();
  // The displaced box stays open and comes back as the highest; of the two
  // of priority 2 the later slot wins. The movie hid the higher box at its
  // outro: a box that comes back is sent again, even one shown before.
  choose(0);
  // After D closes, the pick is among A and B at priority 2, and B, in the later slot, wins.
  frame();
  EXPECT_STREQ(gDialogSystem.m_pCurrent->m_szTitle, "B");
  showCurrent();
  choose(0);
  view()->clearLog();
  frame();
  ASSERT_EQ(gDialogSystem.m_pCurrent, shown);
  showCurrent();
  // The cleared log holds no icon-library request, but A is sent again in full even though it was
  // shown before.
  EXPECT_EQ(view()->log("invoke _root.v"),
            (Lines{"invoke _root.vReset()", "invoke _root.vShowBackground(true)", "invoke _root.vSetText(\"A\", \"\")",
                   "invoke _root.vInitialize()"}));
  // Negative priorities are never picked.
  gDialogSystem.resetAllDialogs();
  CGameDialogBox* below = gDialogSystem.createDialogBox("E", "", -1, nullptr);
  EXPECT_EQ(gDialogSystem.m_pCurrent, below) << "nothing current: it becomes current at once";
  // Forcing current to null shows that the per-frame pick skips negative priorities.
  gDialogSystem.m_pCurrent = nullptr;
  frame();
  EXPECT_EQ(gDialogSystem.m_pCurrent, nullptr);
}

TEST_F(DialogTest, ClosingResumesOnlyWhatTheSystemPaused) {
  // The game is paused by the caller before the box exists, so the system records no pause of its
  // own and does not resume on removal.
  game.gameLoopPause(false, true);
  CGameDialogBox* box = gDialogSystem.createDialogBox("A", "", 1, nullptr);
  EXPECT_FALSE(gDialogSystem.m_bPausedByDialogs);
  gDialogSystem.remove(box);
  EXPECT_TRUE(game.bGamePaused());
  // The loop is resumed by hand before the front-end case.
  game.gameLoopGo(false, false);
  // The front end never pauses for a box.
  game.m_bFrontEndLevel = true;
  gDialogSystem.createDialogBox("A", "", 1, nullptr);
  EXPECT_FALSE(game.bGamePaused());
  EXPECT_FALSE(gDialogSystem.m_bPausedByDialogs);
}

TEST_F(DialogTest, BackgroundTurnedOffBeforeShowingStaysOff) {
  CGameDialogBox* box = gDialogSystem.createDialogBox("A", "", 1, nullptr);
  // Turned off before showing, so the first show sends false.
  box->displayBackground(false);
  showCurrent();
  EXPECT_EQ(view()->log("invoke _root.vShowBackground"), Lines{"invoke _root.vShowBackground(false)"});
  box->displayBackground(true);
  // The second identical call sends nothing: only a change is forwarded.
  box->displayBackground(true);
  EXPECT_EQ(view()->log("invoke _root.vShowBackground"),
            (Lines{"invoke _root.vShowBackground(false)", "invoke _root.vShowBackground(true)"}));
}

TEST_F(DialogTest, PoolAndOptionLimitsAndFieldLengths) {
  for (int i = 0; i < kDialogPoolSize; ++i) ASSERT_NE(gDialogSystem.createDialogBox("A", "", 1, nullptr), nullptr);
  // One box past the pool size gives null.
  EXPECT_EQ(gDialogSystem.createDialogBox("A", "", 1, nullptr), nullptr);
  gDialogSystem.resetAllDialogs();

  const std::string longText(300, 'x');
  CGameDialogBox* box = gDialogSystem.createDialogBox(longText.c_str(), longText.c_str(), 1, nullptr);
  // The title is cut to 64 characters and the body to 256.
  EXPECT_EQ(std::string(box->m_szTitle), longText.substr(0, 64));
  EXPECT_EQ(std::string(box->m_szBody), longText.substr(0, 256));
  for (int i = 0; i < kDialogMaxOptions; ++i) box->addDialogOption(longText.c_str(), nullptr, i, true);
  EXPECT_EQ(std::string(box->m_aOptions[63].text), longText.substr(0, 64));
  EXPECT_TRUE(gRedLines.empty());
  // The 65th option is refused with a red-text line, and the count stays at 64.
  box->addDialogOption("one more", nullptr, 64, true);
  EXPECT_EQ(box->m_nOptionCount, 64);
  EXPECT_EQ(gRedLines, Lines{"GENERAL: addDialogOption Failed. No Free Options Max 64"});
  // The chosen option still points at the first row.
  EXPECT_EQ(box->m_pChosenOption, &box->m_aOptions[0]);

  box->addBackButton(nullptr, nullptr);
  // With no label given, the back button uses the panel string; a given label is cut to 63
  // characters.
  EXPECT_STREQ(box->m_szBackLabel, "$Panel_Dialogs_2");
  box->addBackButton(nullptr, longText.c_str());
  EXPECT_EQ(std::string(box->m_szBackLabel), longText.substr(0, 63));
}

TEST_F(DialogTest, AnIndexOutsideTheOptionsRunsNothingAndCloses) {
  // -1 is below the one option, and 1 and 7 are past it.
  for (int index : {-1, 1, 7}) {
    CGameDialogBox* box = gDialogSystem.createDialogBox("A", "", 1, nullptr);
    box->addDialogOption("Only", firstCallback, 3, true);
    showCurrent();
    choose(index);
    EXPECT_FALSE(box->m_bInUse) << index;
    EXPECT_EQ(gDialogSystem.openCount(), 0);
    // The frame lets the system settle the closed box before the next one is made.
    frame();
  }
  EXPECT_EQ(gCallbacks, Lines{});
}

TEST_F(DialogTest, AFailedMovieLoadIsRetriedEachFrameWithTheBoxCurrent) {
  // The movie file is removed and the disc remounted, so each load attempt fails.
  std::filesystem::remove(disc.hostPath("flash/Dialog.gfx"));
  disc.mount();
  gDialogSystem.createDialogBox("A", "", 1, nullptr);
  const int before = int(loader->m_aRequested.size());
  frame();
  frame();
  frame();
  // Three frames give three new requests: each frame retries while the box stays current and the
  // game stays paused.
  EXPECT_EQ(int(loader->m_aRequested.size()) - before, 3);
  EXPECT_EQ(view(), nullptr);
  EXPECT_NE(gDialogSystem.m_pCurrent, nullptr);
  EXPECT_TRUE(game.bGamePaused());
}

TEST_F(DialogTest, ScriptBoxesCallTheScriptFunctionThenTheNativeOne) {
  VM::init();
  CDialogGlobals::initClass();
  // onSelect copies its int argument from fp[-4] into data offset 12. make creates a box of
  // priority 2, then adds "Yes" with return code 7, enabled, calling onSelect.
  const std::string listing =
      ".data 16\n.string \"Save?\"\n.string \"Really\"\n.string \"Yes\"\n"
      ".export C onSelect \"void onSelect(int)\"\nonSelect:\nMOV [D\"__t_data\"+12], fp[-4]\nRET\n"
      ".export C make \"void make()\"\nmake:\n"
      "MOV fp[16], [D\"__t_data\"+0]\nMOV fp[20], [D\"__t_data\"+4]\nMOV fp[24], #2\n"
      "CALL #N\"void createDialogBox(string,string,int)\", zero, #16\n"
      "MOV fp[16], [D\"__t_data\"+8]\nMOV fp[20], #7\nMOV fp[24], one\nMOV fp[28], #C\"void onSelect(int)\"\n"
      "CALL #N\"void addDialogOption(String,int,bool,(void(int)))\", zero, #16\nRET\n"
      "__init:\nRET\n.export C __init \"void __t_init()\"\n";
  std::string object, error;
  ASSERT_TRUE(velmorAssemble(listing, object, error)) << error;
  String loadError;
  VelmorProgram* program = VM::createProgram("t", nullptr, loadError);
  ASSERT_NE(program, nullptr);
  CInStreamMemory in(object.data(), int(object.size()));
  ASSERT_TRUE(program->loadFromStream(in, loadError)) << static_cast<const char*>(loadError);

  String runError;
  const int thread = VM::createThread("void make()", 0, program, runError);
  ASSERT_GE(thread, 0);
  ASSERT_EQ(VM::processThreadSynchronously(thread, runError), 1) << static_cast<const char*>(runError);
  CGameDialogBox* box = sCurrentVelmorDialogBox;
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->m_szTitle, "Save?");
  EXPECT_EQ(box->m_priority, 2);
  ASSERT_EQ(box->m_nOptionCount, 1);
  EXPECT_STREQ(box->m_aOptions[0].text, "Yes");
  EXPECT_EQ(box->m_aOptions[0].returnCode, 7);
  EXPECT_TRUE(box->m_aOptions[0].enabled);
  // With the native callback set after the script one, the trace shows their order: the native
  // side reads the 7 already stored by onSelect.
  box->m_aOptions[0].callback = nativeCallback;

  showCurrent();
  choose(0);
  EXPECT_EQ(gCallbacks, Lines{"native 7 after script 7"});
  // Closing the box clears the script's current-box pointer.
  EXPECT_EQ(sCurrentVelmorDialogBox, nullptr) << "the closed box is no longer the script's";

  // With the pool full the script's box is null and later options are dropped.
  for (int i = 0; i < kDialogPoolSize; ++i) gDialogSystem.createDialogBox("A", "", 1, nullptr);
  const int again = VM::createThread("void make()", 0, program, runError);
  ASSERT_EQ(VM::processThreadSynchronously(again, runError), 1);
  EXPECT_EQ(sCurrentVelmorDialogBox, nullptr);
}

TEST_F(DialogTest, DebugKeysPickTheHighestWithoutPausingAndAResetLeavesThePause) {
  // Despite their names, both boxes have priority 1.
  CGameDialogBox* low = gDialogSystem.createDialogBox("low", "", 1, nullptr);
  CGameDialogBox* high = gDialogSystem.createDialogBox("high", "", 1, nullptr);
  ASSERT_TRUE(low && high);
  EXPECT_TRUE(gDialogSystem.m_bPausedByDialogs);
  // Reset closes every box and clears the dialog pause flag, but leaves the game loop stopped.
  gDialogSystem.resetAllDialogs();
  EXPECT_EQ(gDialogSystem.openCount(), 0);
  EXPECT_TRUE(game.bGamePaused()) << "the loop stopped: nothing is resumed";
  EXPECT_FALSE(gDialogSystem.m_bPausedByDialogs);
  game.gameLoopGo(false, false);

  gDialogSystem.createDialogBox("a", "", 2, nullptr);
  CGameDialogBox* later = gDialogSystem.createDialogBox("b", "", 2, nullptr);
  // The state is cleared by hand so the debug pick can be seen on its own: current null, loop
  // running, no dialog pause.
  gDialogSystem.m_pCurrent = nullptr;
  game.gameLoopGo(false, false);
  gDialogSystem.m_bPausedByDialogs = false;
  gDialogSystem.debugProcessKeys();
  // The debug keys pick the later of the two priority-2 boxes and leave the game running.
  EXPECT_EQ(gDialogSystem.m_pCurrent, later);
  EXPECT_FALSE(game.bGamePaused());
  // Killing the system removes the current box only.
  gDialogSystem.kill();
  // kill removes only the current box; the other one stays open.
  EXPECT_EQ(gDialogSystem.openCount(), 1);
  EXPECT_FALSE(later->m_bInUse);
}
