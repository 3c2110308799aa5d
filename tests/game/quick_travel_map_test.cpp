// The quick-travel map from scripts, and the video playback events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../framework/vm_test_util.h"
#include "framework/script_frame.h"
#include "game/game.h"
#include "ui/quick_travel_map.h"
#include "../ui/hud_event_recorder.h"
#include "cast/video_playback_control.h"
#include "platform/video_player.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"

using VM = VelmorVirtualMachine;

namespace {

// The facade's container as the program starts.
void freshMenus() {
  // Deletes the container and puts a newly constructed one in its place, so a screen that show()
  // requested does not carry into the next test. Both SetUp and TearDown call it.
  delete gMenuController->m_pContainer;
  gMenuController->m_pContainer = new OmbrelScreenContainer;
}

// Loads a small script program, "t", whose exported functions reach the map's natives through the
// VM. The tests then check the script bindings as well as the direct C++ calls.
class QuickTravelMap : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // The class and its table are set up before the listing is loaded, because the listing names
    // the map's natives and its global gMap.
    CQuickTravelMap::initClass();
    CQuickTravelMap::init();
    freshMenus();
    // onWarp keeps its location in data + 0 and counts its calls in data + 4.
    // open<N> sets place N open with onWarp; warp<N> warps there; the *Null
    // forms call on a null map.
    std::string listing =
        ".data 16\n"
        ".export C onWarp \"void onWarp(ELocation)\"\nonWarp:\n"
        "MOV [D\"__t_data\"+0], fp[-4]\nADDI [D\"__t_data\"+4], [D\"__t_data\"+4], one\nRET\n";
    // This operand reads the first word of the global map object. The loop below builds each
    // function twice: once with this operand as the object, and once with "zero", which gives the
    // *Null forms.
    const char* map = "[D\"@CQuickTravelMap gMap\"+0]";
    const std::string setup = "void CQuickTravelMap::setupLocation{@CQuickTravelMap}(ELocation,ELocationState,"
                              "(void(ELocation)))";
    const std::string warp = "void CQuickTravelMap::warpToLocation{@CQuickTravelMap}(ELocation)";
    const std::string display = "void CQuickTravelMap::displayMap{@CQuickTravelMap}()";
    // Each native gets its object at fp[16] and its arguments from fp[20] on, taken from the
    // caller's frame. With open(ArtClassroom, Open), fp[-8] holds the location and fp[-4] holds
    // the state. open also passes onWarp as the callback, and each CALL gives a 16-byte frame.
    for (const char* object : {map, "zero"}) {
      // The suffix is chosen by comparing pointers, so only the exact map pointer yields the plain
      // names.
      const std::string suffix = object == map ? "" : "Null";
      listing += ".export C open" + suffix + " \"void open" + suffix + "(int,int)\"\nopen" + suffix + ":\n" +
                 "MOV fp[16], " + object + "\nMOV fp[20], fp[-8]\nMOV fp[24], fp[-4]\n" +
                 "MOV fp[28], #C\"void onWarp(ELocation)\"\nCALL #N\"" + setup + "\", zero, #16\nRET\n";
      listing += ".export C warp" + suffix + " \"void warp" + suffix + "(int)\"\nwarp" + suffix + ":\n" +
                 "MOV fp[16], " + object + "\nMOV fp[20], fp[-4]\nCALL #N\"" + warp + "\", zero, #16\nRET\n";
      listing += ".export C show" + suffix + " \"void show" + suffix + "()\"\nshow" + suffix + ":\n" +
                 "MOV fp[16], " + object + "\nCALL #N\"" + display + "\", zero, #16\nRET\n";
    }
    // loadListing returns an empty string when the listing loads without an error.
    ASSERT_EQ(loadListing("t", listing), "");
  }
  void TearDown() override {
    freshMenus();
    CQuickTravelMap::kill();
    VmTest::TearDown();
  }
  // Runs `name` with its int arguments; returns the tick result and the exception text.
  int run(const std::string& declaration, std::vector<int> args = {}, std::string* error = nullptr) {
    String e;
    // -999 marks a thread that could not be created, so it cannot be confused with a result from
    // the VM.
    const int index = VM::createThread(declaration.c_str(), int(4 * args.size()), VM::programList[1], e);
    if (index < 0) return -999;
    // The arguments lie just below fp, in order. For two arguments, argument 0 sits at fp-8 and
    // argument 1 at fp-4, which are the slots the listing reads.
    uint8_t* frame = VM::thread(index).stack + VM::thread(index).fp - 4 * int(args.size());
    for (size_t i = 0; i < args.size(); ++i) setFrameInt(frame, int(4 * i), args[i]);
    const int result = VM::processThreadSynchronously(index, e);
    if (error) *error = std::string(e);
    return result;
  }
  // Reads the listing's 16-byte data block: offset 0 holds the last location passed to onWarp, and
  // offset 4 holds its call count.
  int32_t data(int offset) { return frameInt(VM::data + VM::programList[1]->dataOffset, offset); }
  CGame gameObject;   // after the fixture's base object: the map pauses this one
  HudEventRecorder hud;
};

TEST_F(QuickTravelMap, ResetRestoresOrderGraphicsAndUnboundEvents) {
  const char* graphics[] = {"Map_Locker_HUB_01", "Map_Nelkas_House_01",  "Map_Brickway_01",
                            "Map_Janitor_01",    "Map_Mardrake_01",      "Map_Art_Classroom_01",
                            "Map_Music_Classroom_01", "Map_Black_Box_01", "Map_Auditorium_01",
                            "Map_Karaoke_01",    "Map_Tassiro_01"};
  // Entry 4 is changed first, so that reset has something visible to undo.
  CQuickTravelMap::setupLocation(4, eLocationState_Open, 123);
  std::strcpy(theMap[4].mapGraphic, "changed");
  CQuickTravelMap::reset();
  // After reset, each entry's location equals its index and its state is hidden. Its graphic
  // follows the table's order, and its warp event is unresolved, unnamed and has a 4-byte frame
  // (one ELocation).
  for (int i = 0; i < eLocation_Total; ++i) {
    EXPECT_EQ(theMap[i].location, i);
    EXPECT_EQ(theMap[i].state, eLocationState_Hidden);
    EXPECT_STREQ(theMap[i].mapGraphic, graphics[i]);
    EXPECT_EQ(theMap[i].warpEvent.kind(), eEventKind_Unresolved);
    EXPECT_STREQ(theMap[i].warpEvent.functionName(), "");
    EXPECT_EQ(theMap[i].warpEvent.frameSize(), 4);
  }
}

TEST_F(QuickTravelMap, OpeningDuringPlayShowsTheNotice) {
  // While the loop is not running, opening a place changes its state but shows no notice.
  gameObject.gameLoopRunning = false;   // the level's scripts initialise
  ASSERT_EQ(run("void open(int,int)", {eLocation_ArtClassroom, eLocationState_Open}), 1);
  EXPECT_EQ(hud.count(eFlashEvent_StatusUpdate), 0);
  EXPECT_EQ(theMap[eLocation_ArtClassroom].state, eLocationState_Open);

  gameObject.gameLoopRunning = true;
  ASSERT_EQ(run("void open(int,int)", {eLocation_Auditorium, eLocationState_Open}), 1);
  ASSERT_EQ(hud.count(eFlashEvent_StatusUpdate), 1);
  const HudEventRecorder::Entry* notice = hud.last(eFlashEvent_StatusUpdate);
  // The notice carries the map icon, an empty text, 3.0 in its float parameter and no inventory
  // item.
  EXPECT_EQ(notice->event.m_nParam1, eStatusIcon_Map);
  EXPECT_EQ(notice->text, "");
  EXPECT_EQ(notice->event.m_fParam1, 3.0f);
  EXPECT_EQ(notice->event.m_nParam2, eInventoryNothing);

  // From the quest state, or to another state: no notice.
  CQuickTravelMap::setupLocation(eLocation_KaraokeBlimsy, eLocationState_Quest, 0);
  ASSERT_EQ(run("void open(int,int)", {eLocation_KaraokeBlimsy, eLocationState_Open}), 1);
  ASSERT_EQ(run("void open(int,int)", {eLocation_NelkasHouse, eLocationState_Locked}), 1);
  // 11 lies outside the map because the graphics table holds eleven entries; this call changes
  // nothing.
  ASSERT_EQ(run("void open(int,int)", {11, eLocationState_Open}), 1) << "outside the map: ignored";
  EXPECT_EQ(hud.count(eFlashEvent_StatusUpdate), 1);
}

TEST_F(QuickTravelMap, WarpCallsOnlyEventsThatCanAnswer) {
  // Bound through setupLocation: called with the location.
  ASSERT_EQ(run("void open(int,int)", {eLocation_MusicClassroom, eLocationState_Open}), 1);
  // The script's warp reaches onWarp with the location, which stores it and raises the count to 1.
  ASSERT_EQ(run("void warp(int)", {eLocation_MusicClassroom}), 1);
  EXPECT_EQ(data(0), eLocation_MusicClassroom);
  EXPECT_EQ(data(4), 1);
  // Unbound and unnamed, the no-op, the constant false: nothing.
  ASSERT_EQ(run("void warp(int)", {eLocation_LockerHUB}), 1);
  // A null callback makes a no-op event rather than an unresolved one.
  CQuickTravelMap::setupLocation(eLocation_JanitorsCloset, eLocationState_Open, 0);
  EXPECT_EQ(theMap[eLocation_JanitorsCloset].warpEvent.kind(), eEventKind_Nop);
  CQuickTravelMap::warpToLocation(eLocation_JanitorsCloset);
  CEventCondition never("bool never()", 4);
  String error;
  never.setData("false");
  ASSERT_TRUE(never.setup(error));
  // Assigning through the CEventBase part copies the event's resolved state into the entry.
  static_cast<CEventBase&>(theMap[eLocation_BrickwayCafe].warpEvent) = never;
  EXPECT_EQ(theMap[eLocation_BrickwayCafe].warpEvent.kind(), eEventKind_ConstantFalse);
  CQuickTravelMap::warpToLocation(eLocation_BrickwayCafe);
  // -1 and eLocation_Total both fall outside the table and are ignored. The count is still 1 after
  // all these warps.
  CQuickTravelMap::warpToLocation(-1);
  CQuickTravelMap::warpToLocation(eLocation_Total);
  EXPECT_EQ(data(4), 1);
  // Unbound but named: bound on first use and called.
  theMap[eLocation_TassiroRestaurant].warpEvent.setData("void onWarp(ELocation)");
  CQuickTravelMap::warpToLocation(eLocation_TassiroRestaurant);
  EXPECT_EQ(data(0), eLocation_TassiroRestaurant);
  EXPECT_EQ(data(4), 2);
}

TEST_F(QuickTravelMap, DisplayMapPausesAndAsksForTheMapScreen) {
  ASSERT_EQ(run("void show()"), 1);
  EXPECT_TRUE(gameObject.paused);
  // The map asks the menu container for screen 16 and makes the menu active.
  EXPECT_EQ(gMenuController->m_pContainer->m_eRequestedScreen, 16);
  EXPECT_TRUE(gMenuController->isMenuActive());
}

TEST_F(QuickTravelMap, NativesOnANullMapRaise) {
  struct Case {
    const char* declaration;
    std::vector<int> args;
    const char* text;
  };
  // Each native checks its object. A null object ends the thread with -10 and the text "<native> -
  // called on NULL object".
  for (const Case& c : {Case{"void openNull(int,int)", {1, 2}, "CQuickTravelMap::setupLocation"},
                        Case{"void warpNull(int)", {1}, "CQuickTravelMap::warpToLocation"},
                        Case{"void showNull()", {}, "CQuickTravelMap::displayMap"}}) {
    std::string error;
    EXPECT_EQ(run(c.declaration, c.args, &error), -10);
    EXPECT_EQ(error, std::string(c.text) + " - called on NULL object");
  }
  // Neither the failed open nor the failed show changed anything.
  EXPECT_EQ(theMap[1].state, eLocationState_Hidden);
  EXPECT_FALSE(gameObject.paused);
}

// ---- video events ---------------------------------------------------------------------------

// A player that only has a frame counter.
class CFramePlayer : public CVideoPlayer {
public:
  unsigned getFrame() override { return frame; }
  // Counts every seek, so a test can tell a jump apart from no jump.
  bool setFrame(unsigned f) override {
    frame = f;
    ++seeks;
    return true;
  }
  unsigned frame = 0;
  int seeks = 0;
};

TEST(VideoPlaybackControl, EventsFireAtTheirEndFrame) {
  CVideoPlaybackControl control;
  CFramePlayer player;
  // No player has been seen yet, so this finds no player to seek.
  control.gotoEvent("loop");   // no player seen yet
  EXPECT_EQ(control.addLoopEvent(10, 50, "loop"), 0);
  // The second and third arguments of a transition are its start and end frames, and the fourth is
  // where it jumps. This event shares frame 50 with the loop.
  EXPECT_EQ(control.addTransitionEvent(60, 50, 70, "later"), 1) << "same end frame, higher index";
  // The 40-character name is stored cut down to 32 characters.
  EXPECT_EQ(control.addTransitionEvent(80, 90, 0, std::string(40, 'n').c_str()), 2);

  player.frame = 49;
  control.processEvents(&player);
  EXPECT_EQ(player.seeks, 0);
  player.frame = 50;
  // At frame 50 both events qualify, but only index 0, the loop, fires: it seeks to 10 and the
  // seek count becomes 1.
  control.processEvents(&player);
  EXPECT_EQ(player.frame, 10u) << "the lower index fires, alone";
  EXPECT_EQ(player.seeks, 1);
  player.frame = 90;
  // At its end frame 90 the transition jumps to 0.
  control.processEvents(&player);
  EXPECT_EQ(player.frame, 0u);

  player.frame = 33;
  // gotoEvent seeks to the named event's start: 10 for "loop", and 80 for the 32-character name.
  // An unknown name leaves the frame alone.
  control.gotoEvent("loop");
  EXPECT_EQ(player.frame, 10u);
  control.gotoEvent(std::string(32, 'n').c_str());   // the stored name keeps 32 characters
  EXPECT_EQ(player.frame, 80u);
  control.gotoEvent("nothing");
  EXPECT_EQ(player.frame, 80u);
  // A null player keeps the one seen last.
  control.processEvents(nullptr);
  EXPECT_EQ(control.player, &player);

  // The table holds 20 events: indices 3 to 19 fill it, and a 21st event returns -1.
  for (int i = 3; i < 20; ++i) EXPECT_EQ(control.addLoopEvent(i, i, "x"), i);
  EXPECT_EQ(control.addLoopEvent(1, 2, "21st"), -1);
  // Reset clears both the events and the player, so indices start again at 0.
  control.resetEvents();
  EXPECT_EQ(control.player, nullptr);
  EXPECT_EQ(control.addLoopEvent(1, 2, "again"), 0);
}

}  // namespace
