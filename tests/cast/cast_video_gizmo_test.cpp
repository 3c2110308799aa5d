// The cast video gizmo over a test video: the song's movie, the named loop
// and transition events, the one-gizmo rule and its script natives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cast/cast_video_to_texture_gizmo.h"
#include "cast/songmoveblockactor.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "host/disc_test_tree.h"
#include "host/video/bink.h"
#include "platform/render_fixture.h"
#include "platform/video_player.h"
#include "tools/song_writer.h"
#include "tools/video_writer.h"

namespace {

// Each line sent through gRedTextEcho during a test is kept here as "channel: text". SetUp clears
// it, so a test sees only the lines it caused.
std::vector<std::string> gLines;
// The echo hook installed in SetUp. The second-gizmo test reads the one line the refused
// constructor reports.
void captureRedText(const char* channel, const char* text) { gLines.push_back(std::string(channel) + ": " + text); }

// 520 small frames, made once for the suite.
const std::vector<uint8_t>& clip() {
  // A function-local static, so the clip is encoded on the first call and shared by every test.
  // Its 520 frames reach past frame 500, the highest event frame the tests use.
  static const std::vector<uint8_t> bytes = [] {
    SVideoWriterOptions o;
    o.width = 32;
    o.height = 16;
    o.frames = 520;
    o.framesPerSecond = 30;
    o.keyFrameInterval = 50;
    return writeTestVideo(o);
  }();
  return bytes;
}

class CastVideoGizmo : public RenderDeviceTest {
protected:
  // The clip is mounted as "video/backdrop.ogv", but the gizmo names it "video\\backdrop.bik". The
  // player is still expected to open it once initPlatformVideoFileExtensions has run.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    ASSERT_FALSE(clip().empty());
    tree.add("video/backdrop.ogv", clip());
    ASSERT_TRUE(tree.mount());
    // With a manual clock the video moves only when the gizmo processes. This lets stepFrom
    // predict the frame exactly.
    hostVideoSetManualClock(true);
    initPlatformVideoFileExtensions();
    // One game frame lasts as long as one frame of the 30 fps clip, so each process call moves the
    // video on by exactly one frame.
    game.m_fFrameTime = 1.0f / 30.0f;
    gLines.clear();
    gRedTextEcho = captureRedText;
    // wg_poSongMoveBlock is global. It is saved here and restored in TearDown before the fixture's
    // own song is destroyed.
    savedSong = wg_poSongMoveBlock;
    SSongXml xml = songWithHeader(120.0f, 2);
    // The song's BackgroundMovie entry is where activate gets the movie name "backdrop".
    xml.info.push_back({"BackgroundMovie", "backdrop"});
    const std::string text = writeSongXml(xml);
    song.ReadXMLBuffer(text.data(), int(text.size()), "song.xml");
    // Set by hand because activate refuses a song that is not marked loaded.
    song.m_bLoaded = true;
    wg_poSongMoveBlock = &song;
  }
  void TearDown() override {
    wg_poSongMoveBlock = savedSong;
    gRedTextEcho = nullptr;
    theVideoToTextureGizmoManager.reset();
    hostVideoSetManualClock(false);
    RenderDeviceTest::TearDown();
  }
  // A gizmo set up and activated on the song's movie.
  void start(CCastVideoToTextureGizmo& g) {
    String error;
    CStrList warnings;
    // setup must succeed before activate. On failure the error text is printed.
    ASSERT_TRUE(g.setup(error, warnings)) << static_cast<const char*>(error);
    g.activate();
    ASSERT_NE(g.videoPlayer, nullptr);
    ASSERT_TRUE(g.m_bEventsActive);
  }
  // The frame after one gizmo frame that starts at `frame`: the events act
  // first, then the video plays one frame on.
  unsigned stepFrom(CCastVideoToTextureGizmo& g, unsigned frame) {
    // setFrame seeks the player to `frame`. The events act before the one-frame advance. A loop
    // from 100 ending at 200 therefore gives 100 + 1 = 101, and a frame that ends no event gives
    // frame + 1.
    EXPECT_TRUE(g.videoPlayer->setFrame(frame));
    g.process(game.m_fFrameTime);
    return g.videoPlayer->getFrame();
  }

  DiscTestTree tree;
  CGameBase game;
  CSongMoveBlockActor song;
  CSongMoveBlockActor* savedSong = nullptr;
};

TEST_F(CastVideoGizmo, TheSongsMovieOpensLoopingAndNoInputEndsIt) {
  CCastVideoToTextureGizmo g;
  // Constructing a gizmo registers it as the single global wg_poCastVideo.
  EXPECT_EQ(wg_poCastVideo, &g);
  EXPECT_STREQ(static_cast<const char*>(g.videoName), "");
  // Looping is cleared first to show that start sets it back to 1.
  g.looping = 0;
  start(g);
  EXPECT_STREQ(static_cast<const char*>(g.videoName), "video\\backdrop.bik");
  EXPECT_TRUE(g.m_bSetUp);
  EXPECT_EQ(g.looping, 1);
  EXPECT_TRUE(g.videoPlayer->isValid());
  // An exit input delay of 32767 is what the test name reads as "no input ends it".
  EXPECT_FLOAT_EQ(g.videoPlayer->exitInputDelay, 32767.0f);

  // The longest movie name the song holds still fits the path.
  g.setVideoName("abcdefghijklmnopqrstuvwxyz01234");
  EXPECT_STREQ(static_cast<const char*>(g.videoName), "video\\abcdefghijklmnopqrstuvwxyz01234.bik");
}

TEST_F(CastVideoGizmo, ActivateNeedsALoadedSongAndAName) {
  CCastVideoToTextureGizmo g;
  // The refusals follow what activate needs: a name, a song marked loaded, a song block, and a
  // video that opens. Each refusal leaves m_bEventsActive false.
  g.activate();
  EXPECT_FALSE(g.m_bEventsActive) << "no video name";
  g.setVideoName("backdrop");
  song.m_bLoaded = false;
  g.activate();
  EXPECT_FALSE(g.m_bEventsActive) << "the song is not read";
  song.m_bLoaded = true;
  wg_poSongMoveBlock = nullptr;
  g.activate();
  EXPECT_FALSE(g.m_bEventsActive) << "no song block";
  wg_poSongMoveBlock = &song;
  g.setVideoName("missing");
  g.activate();
  EXPECT_FALSE(g.m_bEventsActive) << "a video that does not open";
  // A video that fails to open leaves no player behind.
  EXPECT_EQ(g.videoPlayer, nullptr);
}

TEST_F(CastVideoGizmo, LoopAndTransitionEventsMoveTheVideo) {
  CCastVideoToTextureGizmo g;
  start(g);
  CVideoPlaybackControl& events = g.m_oPlaybackControl;
  // Each add returns its slot index, filled from 0 upward.
  EXPECT_EQ(events.addLoopEvent(100, 200, "wait"), 0);
  EXPECT_EQ(events.addTransitionEvent(300, 400, 500, "verse"), 1);
  // Slot 1's transition and slot 2's loop both end at 400. stepFrom(400) gives 501, so the
  // transition in the lower slot acts and the loop to 50 never happens.
  EXPECT_EQ(events.addLoopEvent(50, 400, "shadowed"), 2);  // the same end frame: the lower slot acts
  EXPECT_EQ(stepFrom(g, 200), 101u);
  EXPECT_EQ(stepFrom(g, 400), 501u);
  // Frame 150 ends no event, so the video plays on to 151.
  EXPECT_EQ(stepFrom(g, 150), 151u);
  // gotoEvent jumps to the named event's first frame, 300. An unknown name leaves the frame
  // unchanged.
  events.gotoEvent("verse");
  EXPECT_EQ(g.videoPlayer->getFrame(), 300u);
  events.gotoEvent("nothing");
  EXPECT_EQ(g.videoPlayer->getFrame(), 300u);

  // Fills slots 3 up to kMaxEvents - 1, with end frames 1000 + i. Once every slot is taken, the
  // next add returns -1 and changes nothing, so slot 19 still reads 1019.
  for (int i = 3; i < CVideoPlaybackControl::kMaxEvents; ++i) EXPECT_EQ(events.addLoopEvent(0, 1000 + i, "more"), i);
  EXPECT_EQ(events.addLoopEvent(1, 2, "one too many"), -1);
  EXPECT_EQ(events.events[19].endFrame, 1019);

  // Emptied, the table acts on nothing until it sees the player again.
  events.resetEvents();
  // With the table emptied, frame 200 no longer loops back and simply plays on to 201. The events
  // stay active.
  EXPECT_EQ(stepFrom(g, 200), 201u);
  EXPECT_TRUE(g.m_bEventsActive);
}

TEST_F(CastVideoGizmo, ASecondGizmoStaysOutAndSaysSo) {
  // Allocated on the heap so the test can watch deleting it clear wg_poCastVideo.
  auto* first = new CCastVideoToTextureGizmo;
  {
    // The second constructor logs one error and leaves the global on the first gizmo. Destroying
    // the second leaves it there too.
    CCastVideoToTextureGizmo second;
    EXPECT_EQ(wg_poCastVideo, first);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "GENERAL: ERROR - CCastVideoToTextureGizmo already constructed\n");
  }
  EXPECT_EQ(wg_poCastVideo, first);
  delete first;
  // Only deleting the registered gizmo empties the global.
  EXPECT_EQ(wg_poCastVideo, nullptr);
}

// The song block's set-up hands a set-up gizmo the song's movie.
TEST_F(CastVideoGizmo, TheSongBlockStartsTheMovie) {
  CCastVideoToTextureGizmo g;
  String error;
  CStrList warnings;
  ASSERT_TRUE(g.setup(error, warnings));
  // The gizmo is set up but not activated, and its name is emptied. Any name it has afterwards
  // must have come from the block's set-up.
  g.videoName = "";
  CSongMoveBlockActor block;
  const std::string text = writeSongXml([] {
    SSongXml xml = songWithHeader(120.0f, 1);
    xml.info.push_back({"BackgroundMovie", "backdrop"});
    return xml;
  }());
  block.ReadXMLBuffer(text.data(), int(text.size()), "song.xml");
  block.m_bLoaded = true;
  // The block's setup makes it the global song block and hands the set-up gizmo its movie, which
  // activates the events.
  ASSERT_TRUE(block.setup(error, warnings));
  EXPECT_EQ(wg_poSongMoveBlock, &block);
  EXPECT_STREQ(static_cast<const char*>(g.videoName), "video\\backdrop.bik");
  EXPECT_TRUE(g.m_bEventsActive);
  EXPECT_EQ(block.flags & 0x5u, 0u);
}

// The script natives read their arguments in declaration order and refuse a
// null gizmo.
TEST_F(CastVideoGizmo, TheNativesReadTheirArgumentsAndCheckTheirObject) {
  using VM = VelmorVirtualMachine;
  CEntityClassTypeRegistry registry{16};
  VM::init();
  for (auto init : {&CEntity::initClass, &CActorBase::initClass, &CActor::initClass, &CVideoToTextureGizmo::initClass,
                    &CCastVideoToTextureGizmo::initClass})
    init(&registry);
  // Resolves the declaration to its canonical exported name and runs that native on the raw frame.
  // It returns the exception text and zeroes the exception code, so each call is judged on its
  // own.
  auto call = [](const char* declaration, std::vector<uint8_t>& frame) {
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CCastVideoToTextureGizmo", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    if (!e) return std::string("no export ") + canonical;
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    const std::string message(VM::nativeFunctionExceptionMessage);
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFunctionExceptionCode = 0;
    return message;
  };
  // Frame layout: the object at 0, the name string at 4, then ints at 8, 12 and 16. The defaulted
  // gotoFrame still takes its slot.
  const char* const kTransition = "void addTransitionEvent(string eventName, int firstFrame, int endFrame, int gotoFrame = 0)";
  std::vector<uint8_t> frame(64, 0);
  setFrameString(frame.data(), 4, "verse");
  setFrameInt(frame.data(), 8, 300);
  setFrameInt(frame.data(), 12, 400);
  setFrameInt(frame.data(), 16, 500);
  // Offset 0 is still zero, so the native refuses the null object and names itself in the message.
  EXPECT_EQ(call(kTransition, frame), "CCastVideoToTextureGizmo::addTransitionEvent - called on NULL object");
  CCastVideoToTextureGizmo g;
  setFrameEntity(frame.data(), 0, &g);
  EXPECT_EQ(call(kTransition, frame), "");
  const CVideoPlaybackControl::SEvent& added = g.m_oPlaybackControl.events[0];
  EXPECT_EQ(added.type, CVideoPlaybackControl::eTransition);
  EXPECT_EQ(added.firstFrame, 300);
  EXPECT_EQ(added.endFrame, 400);
  EXPECT_EQ(added.gotoFrame, 500);
  EXPECT_STREQ(added.name, "verse");
  // The same frame is reused. The loop reads name, first and end frame (300, 400), and its goto
  // becomes the first frame; the 500 at offset 16 is not read.
  EXPECT_EQ(call("void addLoopEvent(string eventName, int firstFrame, int endFrame)", frame), "");
  EXPECT_EQ(g.m_oPlaybackControl.events[1].gotoFrame, 300) << "a loop goes back to its first frame";
  EXPECT_EQ(call("void resetEvents()", frame), "");
  EXPECT_EQ(g.m_oPlaybackControl.events[0].type, CVideoPlaybackControl::eFree);
  setFrameEntity(frame.data(), 0, nullptr);
  EXPECT_EQ(call("void activate()", frame), "CCastVideoToTextureGizmo::activate - called on NULL object");
  // Releases the frame's string at offset 4 before the VM is shut down.
  setFrameString(frame.data(), 4, nullptr);
  VM::kill();
}

}  // namespace
