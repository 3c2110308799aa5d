// Room geometry streaming from writer-built world files.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "core/temp_disc.h"
#include "game/game_view.h"
#include "host/disc/dvd.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world_test_support.h"

namespace {

// A hall with a classroom behind a doorway and a shed far off (its own PVS).
const char* kScene = R"(room hall 0 0 0 20 12 20
room class 0 0 20 20 10 40
room shed 100 0 0 110 8 10
doorway hall class 8 0 20 12 0 20 12 8 20 8 8 20
)";

class StreamingTest : public ::testing::Test {
protected:
  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x10000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(kScene, scene, error)) << error;
    disc.file("sets/school.bst", writeWorldFile(buildSceneWorld(scene)));
    disc.mount();
    String loadError;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("school", loadError, warnings)) << loadError;
    view.position = view.visibilityPosition = CVector(10, 5, 10);   // in the hall
    gGameViewList[0] = &view;
    gGameViewCount = 1;
  }
  void TearDown() override {
    gGameViewCount = 0;
    gGameViewList[0] = nullptr;
    thePortalSet.unload();
    hostGXShutdown();
  }
  // Unforced passes until the room is in (bounded); the drive finishes what
  // each pass asked for before the next.
  bool streamIn(int room) {
    for (int i = 0; i < 2000 && !thePortalSet.getRoom(room)->streamedIn; ++i) {
      thePortalSet.processStreamingGeometry(false);
      hostDiscWaitIdle();
    }
    return thePortalSet.getRoom(room)->streamedIn;
  }
  std::vector<uint8_t> fifo;
  TempDisc disc;
  CGameView view;
};

}  // namespace

TEST_F(StreamingTest, HeapSizesComeFromTheWorstPvs) {
  CPortalSet& set = thePortalSet;
  EXPECT_TRUE(set.streamingGeometryIsEnabled);
  const int hall = set.getRoom(0)->streamSize, room = set.getRoom(1)->streamSize, shed = set.getRoom(2)->streamSize;
  ASSERT_GT(hall, 0);
  const int both[2] = {0, 2};
  EXPECT_EQ(set.getStreamedPVSSizeFromRooms(both, 2), hall + room + shed);
  EXPECT_EQ(set.calculateStreamingHeapSize(false), hall + room);
  EXPECT_EQ(set.calculateStreamingHeapSize(true), hall + room + shed);
}

TEST_F(StreamingTest, AForcedPassWaitsForTheVisibleRoomThenThePvsFollows) {
  CPortalSet& set = thePortalSet;
  view.orientation = CEulerAngles(0.0f, 3.14159265f, 0.0f);   // facing away from the classroom's doorway
  set.streamingRefreshRequest = true;
  set.processStreamingGeometry(false);
  CRoom* hall = set.getRoom(0);
  ASSERT_TRUE(hall->streamedIn);   // a forced pass returns once the visible room is in
  EXPECT_TRUE(hall->isStreamingGeometryLoaded());
  EXPECT_EQ(uintptr_t(hall->streamBlock) % 64, 0u);
  EXPECT_EQ(hall->renderParts[0].streamedData, hall->streamBlock);
  EXPECT_EQ(hall->renderParts[1].streamedData, hall->streamBlock + hall->renderParts[0].dataSize);
  EXPECT_FALSE(set.streamingRefreshRequest);
  ASSERT_TRUE(streamIn(1));        // in the hall's PVS
  for (int i = 0; i < 20; ++i) set.processStreamingGeometry(false);
  EXPECT_FALSE(set.getRoom(2)->streamedIn);   // nobody needs the shed
  EXPECT_EQ(set.findRoomToFree(1), -1);       // everything resident is needed
  EXPECT_EQ(set.findRoomToFree(5), 1);        // the classroom is the least needed

  // The view moves to the shed: a jump of more than 20 ft forces the pass.
  view.position = view.visibilityPosition = CVector(105, 4, 5);
  set.processStreamingGeometry(false);
  EXPECT_TRUE(set.getRoom(2)->streamedIn);
  EXPECT_EQ(set.findRoomToFree(1), 1);   // of the two no longer needed, the farther: the classroom
}

TEST_F(StreamingTest, ABlockOfTheWrongSizeStops) {
  CRoom* hall = thePortalSet.getRoom(0);
  hall->streamSize += 32;
  thePortalSet.streamingRefreshRequest = true;
  const std::string expected = "Room stream data size mismatch! (expected " + std::to_string(hall->streamSize) +
                               ", but read " + std::to_string(hall->streamSize - 32) + ")";
  EXPECT_EQ(worldtest::fatalText([&] { thePortalSet.processStreamingGeometry(false); }), expected);
  thePortalSet.getRoom(0)->streamSize -= 32;
}

#include "tests/platform/render_api_setup.h"

TEST_F(StreamingTest, CompactionSlidesResidentRoomsAndReattachesThem) {
  resetRenderApiForBackEnd();
  struct Off {
    ~Off() { killRenderApiForBackEnd(); }
  } off;
  CPortalSet& set = thePortalSet;
  set.streamingRefreshRequest = true;
  set.processStreamingGeometry(true);
  ASSERT_TRUE(set.getRoom(0)->streamedIn);
  ASSERT_TRUE(streamIn(1));
  CRoom* hall = set.getRoom(0);
  CRoom* classroom = set.getRoom(1);
  uint8_t* const first = hall->streamBlock;
  ASSERT_GT(classroom->streamBlock, first);
  hall->freeStreamingGeometry();
  classroom->streamHoldCount = 3;   // being drawn: a safe forced pass drops the hold first
  set.streamingRefreshRequest = true;
  set.processStreamingGeometry(true);
  EXPECT_EQ(classroom->streamBlock, first);   // slid down over the hall's old place
  EXPECT_EQ(classroom->renderParts[0].streamedData, first);
  EXPECT_TRUE(classroom->streamedIn);
  EXPECT_EQ(classroom->streamHoldCount, 0);
  EXPECT_TRUE(hall->streamedIn);
  EXPECT_EQ(hall->renderParts[0].streamedData, hall->streamBlock);
}

TEST_F(StreamingTest, AFailedReadLeavesTheRoomOutAndTheForcedPassReturns) {
  CRoom* hall = thePortalSet.getRoom(0);
  const int offset = hall->streamOffset;
  hall->streamOffset = 1 << 24;   // past the end of the world file
  thePortalSet.streamingRefreshRequest = true;
  thePortalSet.processStreamingGeometry(false);
  EXPECT_FALSE(hall->streamedIn);
  EXPECT_EQ(hall->streamBlock, nullptr);
  hall->streamOffset = offset;   // a later pass reads it
  thePortalSet.streamingRefreshRequest = true;
  thePortalSet.processStreamingGeometry(false);
  EXPECT_TRUE(hall->streamedIn);
}

// Stream sizes come from the file: a block past the file's end is refused at
// load (the last room and a middle one; an offset whose end wraps in 32
// bits), and rooms whose sizes add up past INT_MAX, or a heap word near it,
// ask for a heap the allocator cannot take.
TEST_F(StreamingTest, StreamBlocksAndHeapsTheFileCannotHoldAreRefused) {
  SSceneDesc scene;
  std::string sceneError;
  ASSERT_TRUE(parseSceneText(kScene, scene, sceneError)) << sceneError;
  const SWorldDesc good = buildSceneWorld(scene);
  const int32_t length = int32_t(writeWorldFile(good).size());
  struct Case {
    std::vector<size_t> rooms;
    int32_t offset, size;
    const char* error;
  } cases[] = {
      {{2}, length - 31, 32, "Rooms: room 2 cut short"},
      {{1}, 0, length + 1, "Rooms: room 1 cut short"},
      {{1}, 0x7FFFFFF0, 0x7FFFFFF0, "Rooms: room 1 cut short"},
      // Blocks not in the file (no offset) still size the heap: two of 1 GB
      // in one PVS pass INT_MAX.
      {{0, 1}, -1, 0x40000000, "Can't allocate 2097279KB for streaming geometry heap"},
  };
  for (const Case& c : cases) {
    SWorldDesc world = good;
    for (size_t r : c.rooms) {
      world.rooms[r].setStream = true;
      world.rooms[r].streamOffset = c.offset;
      world.rooms[r].streamSize = c.size;
    }
    disc.file("sets/hostile.bst", writeWorldFile(world));
    disc.mount();
    String error;
    CStrList warnings;
    EXPECT_FALSE(thePortalSet.load("hostile", error, warnings)) << c.error;
    EXPECT_NE(std::string(static_cast<const char*>(error)).find(c.error), std::string::npos) << error;
    EXPECT_EQ(thePortalSet.getStreamingHeapSize(), 0) << c.error;
  }
  thePortalSet.unload();
  String error;
  EXPECT_FALSE(thePortalSet.initStreamingHeap(INT_MAX - 131072 - 63, error));
  EXPECT_STREQ(error, "Can't allocate 2097151KB for streaming geometry heap");
  EXPECT_EQ(thePortalSet.getStreamingHeapSize(), 0);
}

// The initialisation block's heap size comes from the file as well: one that
// fits an int but not the memory is refused with the loader's error, as the
// level then reports it, and does not end the program.
TEST_F(StreamingTest, AHeapLargerThanMemoryIsRefusedWithoutAFatalReport) {
  thePortalSet.unload();
  String error;
  bool made = true;
  EXPECT_EQ(worldtest::fatalText([&] { made = thePortalSet.initStreamingHeap(512 << 20, error); }), "");
  EXPECT_FALSE(made);
  EXPECT_STREQ(error, "Can't allocate 524416KB for streaming geometry heap");
  EXPECT_EQ(thePortalSet.getStreamingHeapSize(), 0);
}
