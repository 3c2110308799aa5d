// The video texture gizmo over test videos on a test disc, its manager's two
// slots and special textures, and the model that shows the video.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors/video_gizmo.h"
#include "actors/video_texture.h"
#include "core/fatal.h"
#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "host/video/bink.h"
#include "platform/render_fixture.h"
#include "platform/video_player.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "tools/video_writer.h"

namespace {

std::vector<std::string> gLines;
// Stores each red-text line as "channel: text" so that warnings can be compared as whole strings.
void captureRedText(const char* channel, const char* text) { gLines.push_back(std::string(channel) + ": " + text); }

class VideoGizmoTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    SVideoWriterOptions o;
    o.frames = 4;
    std::string error;
    // A 4-frame clip at the writer's default size; small.ogv below reuses the same options with
    // only the size changed, so it also has 4 frames.
    const std::vector<uint8_t> clip = writeTestVideo(o, &error);
    ASSERT_FALSE(clip.empty()) << error;
    tree.add("movies/clip.ogv", clip);
    o.width = 32;
    o.height = 16;
    tree.add("movies/small.ogv", writeTestVideo(o, &error));
    ASSERT_TRUE(tree.mount());
    // With the manual clock, playback advances only through hostVideoAdvanceClock, as the process
    // test does.
    hostVideoSetManualClock(true);
    initPlatformVideoFileExtensions();
    game.m_fFrameTime = 0.1f;
    // Tests overwrite renderTextureCount and sizes in this global table; TearDown puts the saved
    // copy back.
    savedTable = gSpecialTextures;
    gLines.clear();
    gRedTextEcho = captureRedText;
  }
  void TearDown() override {
    gRedTextEcho = nullptr;
    // The manager holds pointers to gizmos that live on the test's stack, so it is emptied before
    // they could be reached again.
    theVideoToTextureGizmoManager.reset();
    gSpecialTextures = savedTable;
    hostVideoSetManualClock(false);
    RenderDeviceTest::TearDown();
  }
  void setUp(CVideoToTextureGizmo& g, const char* video) {
    g.videoName = video;
    String error;
    CStrList warnings;
    // Setup also succeeds for a video that cannot be opened; that case only adds a warning, as the
    // first test shows.
    ASSERT_TRUE(g.setup(error, warnings)) << static_cast<const char*>(error);
  }

  DiscTestTree tree;
  CGameBase game;
  SSpecialTextures savedTable{};
  CActor modelA, modelB;
};

TEST_F(VideoGizmoTest, SetupOpensTheVideoAndAFailureOnlyWarns) {
  CVideoToTextureGizmo g;
  setUp(g, "movies\\clip");
  ASSERT_NE(g.videoPlayer, nullptr);
  EXPECT_TRUE(g.videoPlayer->isValid());
  EXPECT_TRUE(g.videoPlayer->isLooping());
  EXPECT_EQ(g.flags & 0x4u, 0u);
  EXPECT_FALSE(g.restOnActorValid);
  // Setup by itself does not list a gizmo unless m_bAlwaysInManager is set, as the enabling test
  // shows.
  EXPECT_EQ(theVideoToTextureGizmoManager.gizmoCount, 0);   // not always in the manager

  CVideoToTextureGizmo missing;
  setUp(missing, "movies\\none");
  EXPECT_EQ(missing.videoPlayer, nullptr);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "GENERAL: **WARNING**: Failed to open video (movies\\none)\n");
  // With no player, the gizmo counts as done.
  EXPECT_TRUE(missing.bDone());
}

TEST_F(VideoGizmoTest, DoneAnswersByPlayerLoopingAndFrame) {
  CVideoToTextureGizmo g;
  g.looping = 0;
  setUp(g, "movies\\clip");
  ASSERT_NE(g.videoPlayer, nullptr);
  // Frames run from 0 to 3, so a non-looping gizmo is done only at frame 3.
  EXPECT_FALSE(g.bDone());   // frame 0 of 4
  g.looping = 1;
  g.videoPlayer->setFrame(3);
  EXPECT_FALSE(g.bDone());   // looping: never done while valid
  g.looping = 0;
  EXPECT_TRUE(g.bDone());    // the last frame
  g.videoPlayer->close(false);
  EXPECT_TRUE(g.bDone());    // not valid

  CVideoToTextureGizmo empty;
  setUp(empty, "");
  // An empty name still gives a player, but one with no video, which counts as done.
  ASSERT_NE(empty.videoPlayer, nullptr);   // a player without a video
  EXPECT_TRUE(empty.bDone());
}

TEST_F(VideoGizmoTest, ReopeningRewindsUnlessTheSkipIsCleared) {
  CVideoToTextureGizmo g;
  setUp(g, "movies\\clip");
  CVideoPlayer* first = g.videoPlayer;
  ASSERT_NE(first, nullptr);
  first->setFrame(2);
  String error;
  CStrList warnings;
  g.OpenVideo("movies\\small", error, warnings);
  // skipVideoReOpen is true by default: the same player is kept and rewound to frame 0, and its
  // file stays the first clip.
  EXPECT_EQ(g.videoPlayer, first);
  EXPECT_EQ(first->getFrame(), 0u);
  EXPECT_STREQ(first->fileName, "movies\\clip");

  g.skipVideoReOpen = false;
  g.m_bOverrideBinkFlags = true;
  g.OpenVideo("movies\\small", error, warnings);
  ASSERT_NE(g.videoPlayer, nullptr);
  EXPECT_STREQ(g.videoPlayer->fileName, "movies\\small");
  EXPECT_TRUE(g.videoPlayer->useGivenFlags);
  // The override makes the new player use the gizmo's flag word, whose default is 0x00104400 as in
  // the registration test.
  EXPECT_EQ(g.videoPlayer->openFlags, 0x00104400u);
}

// A gizmo set up before its video is named (the cast gizmo before the song
// block names the song's movie) and one whose video ended and was closed:
// with the skip set, opening again must still open the named video.
TEST_F(VideoGizmoTest, ReopeningAPlayerWithoutAVideoOpensTheNamedOne) {
  String error;
  CStrList warnings;
  CVideoToTextureGizmo unnamed;
  setUp(unnamed, "");
  ASSERT_NE(unnamed.videoPlayer, nullptr);
  // The skip is set here, but the player has no video, so the named video is opened.
  unnamed.OpenVideo("movies\\clip", error, warnings);
  ASSERT_NE(unnamed.videoPlayer, nullptr);
  EXPECT_TRUE(unnamed.videoPlayer->isValid());
  EXPECT_STREQ(unnamed.videoPlayer->fileName, "movies\\clip");
  EXPECT_FALSE(unnamed.bDone());

  CVideoToTextureGizmo ended;
  ended.looping = 0;
  setUp(ended, "movies\\clip");
  ASSERT_NE(ended.videoPlayer, nullptr);
  ended.videoPlayer->close(false);
  // The player was closed, so the skip does not apply and the new name is opened.
  ended.OpenVideo("movies\\small", error, warnings);
  ASSERT_NE(ended.videoPlayer, nullptr);
  EXPECT_TRUE(ended.videoPlayer->isValid());
  EXPECT_STREQ(ended.videoPlayer->fileName, "movies\\small");
}

TEST_F(VideoGizmoTest, ReferencesBringTheGizmoIntoTheTwoSlotList) {
  CVideoToTextureGizmo a, b, c;
  setUp(a, "movies\\clip");
  setUp(b, "movies\\small");
  setUp(c, "");
  CVideoToTextureGizmoManager& m = theVideoToTextureGizmoManager;
  a.addActorReference(&modelA);
  a.addActorReference(&modelA);   // already listed
  // Adding the same actor twice counts once.
  EXPECT_EQ(a.referenceCount, 1);
  b.addActorReference(&modelA);
  // The manager has only two slots, so once both are taken a further gizmo is not listed.
  c.addActorReference(&modelA);   // a third gizmo is ignored
  ASSERT_EQ(m.gizmoCount, 2);
  EXPECT_EQ(m.gizmos[0], &a);
  EXPECT_EQ(m.gizmos[1], &b);
  // firstGizmoVideoPlayer returns the player of the gizmo in slot 0.
  EXPECT_EQ(m.firstGizmoVideoPlayer(), a.videoPlayer);

  a.addActorReference(&modelB);
  a.removeActorReference(&modelA);   // one reference left: stays
  EXPECT_EQ(m.gizmoCount, 2);
  a.removeActorReference(&modelB);
  ASSERT_EQ(m.gizmoCount, 1);
  // A gizmo leaves only when its references drop below one; the gizmo after it then moves up a
  // slot.
  EXPECT_EQ(m.gizmos[0], &b);   // the later gizmo moves up a slot

  // Below one reference the gizmo leaves, even when it is always in the manager.
  b.m_bAlwaysInManager = true;
  // modelB was never added to b, so its count stays at one.
  b.removeActorReference(&modelB);   // not listed, one reference left: stays
  EXPECT_EQ(m.gizmoCount, 1);
  b.removeActorReference(&modelA);
  EXPECT_EQ(m.gizmoCount, 0);
  EXPECT_EQ(m.firstGizmoVideoPlayer(), nullptr);
}

TEST_F(VideoGizmoTest, EnablingFollowsTheAlwaysFlag) {
  CVideoToTextureGizmo g, always;
  setUp(g, "movies\\clip");
  always.m_bAlwaysInManager = true;
  setUp(always, "movies\\small");
  CVideoToTextureGizmoManager& m = theVideoToTextureGizmoManager;
  ASSERT_EQ(m.gizmoCount, 1);   // set-up joined it
  g.onEnabled(true);
  // onEnabled(true) lists the gizmo even without references; onEnabled(false) below removes both
  // gizmos, whatever their always flag.
  EXPECT_EQ(m.gizmoCount, 2);
  always.onEnabled(false);
  g.onEnabled(false);
  ASSERT_EQ(m.gizmoCount, 1);
  EXPECT_EQ(m.gizmos[0], &always);
}

TEST_F(VideoGizmoTest, SpecialTexturesKeepTheirSlotsAcrossAReset) {
  CVideoToTextureGizmo a;
  setUp(a, "movies\\small");
  CVideoToTextureGizmoManager& m = theVideoToTextureGizmoManager;
  a.addActorReference(&modelA);
  gSpecialTextures.renderTextureCount = 5;
  m.setupSpecialTextures();
  // Two render textures are added after the five already present, at indices 5 and 6.
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 7);
  EXPECT_EQ(m.textureIndex[0], 5);
  EXPECT_EQ(m.textureIndex[1], 6);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[5][0], 32);   // the video's size
  EXPECT_EQ(gSpecialTextures.renderTextureSize[5][1], 16);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[6][0], 64);   // an empty slot
  EXPECT_EQ(gSpecialTextures.renderTextureSize[6][1], 64);
  EXPECT_EQ(gSpecialTextures.renderTextureWord[5], 0);

  a.renderTextureIndex = 5;
  // reset empties the list and sets each gizmo's render index to -1, but keeps the two texture
  // indices.
  m.reset();
  EXPECT_EQ(a.renderTextureIndex, -1);
  EXPECT_EQ(m.gizmoCount, 0);
  EXPECT_EQ(m.textureIndex[0], 5);
  EXPECT_EQ(m.textureIndex[1], 6);

  // Only while count + 2 stays below 64.
  gSpecialTextures.renderTextureCount = 62;
  m.setupSpecialTextures();
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 62);
  // 62 + 2 = 64 is not below 64, so nothing is added and both indices become -1; from 61 the sum
  // is 63 and the pair is added.
  EXPECT_EQ(m.textureIndex[0], -1);
  EXPECT_EQ(m.textureIndex[1], -1);
  gSpecialTextures.renderTextureCount = 61;
  m.setupSpecialTextures();
  EXPECT_EQ(gSpecialTextures.renderTextureCount, 63);
}

TEST_F(VideoGizmoTest, ProcessClosesTheEndedVideoAndSelectMapFollowsValidity) {
  CVideoToTextureGizmo g;
  g.looping = 0;
  setUp(g, "movies\\clip");
  ASSERT_NE(g.videoPlayer, nullptr);
  g.renderTextureIndex = 3;
  g.selectMap();
  // While the video is valid, selectMap sets the render target to the gizmo's texture index.
  EXPECT_EQ(video_render_target, 3);
  // At most 20 steps of 0.1 s, so that a clip which never ends cannot hang the test.
  for (int i = 0; i < 20 && g.videoPlayer->isValid(); ++i) {
    hostVideoAdvanceClock(0.1);
    g.process(0.1f);
  }
  // The player object is kept after the video ends, but it is no longer valid.
  EXPECT_NE(g.videoPlayer, nullptr);   // the object stays
  EXPECT_FALSE(g.videoPlayer->isValid());
  EXPECT_TRUE(g.bDone());
  g.selectMap();
  EXPECT_EQ(video_render_target, -1);
}

// Records the window the manager gives it, in place of drawing.
class WindowPlayer : public CVideoPlayer {
public:
  void renderToTexture(int index) override {
    // Reads the table's size at the moment of the call, which shows the window the manager gave
    // for that render.
    calls.push_back({index, gSpecialTextures.renderTextureSize[index][0], gSpecialTextures.renderTextureSize[index][1]});
  }
  bool getVideoSize(int* w, int* h) override {
    *w = 128;
    *h = 96;
    // Every WindowPlayer reports 128 x 96, which is larger than the 64 x 64 texture made for an
    // empty slot.
    return true;
  }
  struct SCall {
    int index, width, height;
  };
  std::vector<SCall> calls;
};

TEST_F(VideoGizmoTest, FramesRenderIntoTheSlotsAndNeverPastTheCreatedSize) {
  CVideoToTextureGizmo a, b;
  setUp(a, "");
  setUp(b, "");
  CVideoToTextureGizmoManager& m = theVideoToTextureGizmoManager;
  gSpecialTextures.renderTextureCount = 0;
  // Count 0 puts the slots at indices 0 and 1, each 64 x 64 because no gizmo was listed yet.
  m.setupSpecialTextures();   // no gizmos yet: both 64 x 64
  auto* pa = new WindowPlayer;
  auto* pb = new WindowPlayer;
  // The players made by setup are replaced with recording players before the gizmos join the
  // manager.
  delete a.videoPlayer;
  a.videoPlayer = pa;
  delete b.videoPlayer;
  b.videoPlayer = pb;
  a.addActorReference(&modelA);
  b.addActorReference(&modelB);
  m.setRenderTextureSize();   // the table now records the 128 x 96 video
  EXPECT_EQ(gSpecialTextures.renderTextureSize[0][0], 128);

  CDisplayList list;
  EXPECT_EQ(m.addScenesToDisplayList(list), 0);
  ASSERT_EQ(pa->calls.size(), 1u);
  EXPECT_EQ(pa->calls[0].index, 0);
  EXPECT_EQ(pa->calls[0].width, 64);
  // The render sees 64 x 64, the created size, while the table records 128 x 96 before and after
  // the call.
  EXPECT_EQ(pa->calls[0].height, 64);
  ASSERT_EQ(pb->calls.size(), 1u);
  EXPECT_EQ(pb->calls[0].index, 1);
  EXPECT_EQ(a.renderTextureIndex, 0);
  EXPECT_EQ(b.renderTextureIndex, 1);
  EXPECT_EQ(m.lastRendered, &b);
  EXPECT_EQ(gSpecialTextures.renderTextureSize[0][0], 128);   // the recorded size stays
  EXPECT_EQ(gSpecialTextures.renderTextureSize[0][1], 96);

  // The first leaves: the second renders into slot 0's texture from now on.
  a.removeActorReference(&modelA);
  m.addScenesToDisplayList(list);
  ASSERT_EQ(pb->calls.size(), 2u);
  EXPECT_EQ(pb->calls[1].index, 0);
  // b now sits in slot 0, so its render index and render target both become 0.
  EXPECT_EQ(b.renderTextureIndex, 0);
}

TEST_F(VideoGizmoTest, TheModelsChainSelectsTheVideoOnlyWhileItsMeshIsDrawn) {
  CVideoToTextureGizmo g;
  setUp(g, "movies\\clip");
  g.renderTextureIndex = 2;
  // Static, so the capture-free lambda below can convert to a plain function pointer and still
  // report what it saw.
  static int seen;
  static void* seenData;
  seen = -5;
  CDisplayListNode node{};
  int own = 0;
  // The record holds the model's own callback and data, followed by the gizmo to select.
  CVideoToTexture::SChainRecord record{{[](SDisplayListCallbackInfo* info) {
                                          seen = video_render_target;
                                          seenData = info->node->userData;
                                        },
                                        &own},
                                       &g};
  node.userData = &record;
  SDisplayListCallbackInfo info;
  info.node = &node;
  CMini3D::constantColorARGB = 0x80402010u;
  CVideoToTexture::chainCallback(&info);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(seenData, &own);
  // chainCallback hands the model's data to the chained callback and then puts the record back in
  // the node.
  EXPECT_EQ(node.userData, &record);
  EXPECT_EQ(video_render_target, -1);
  // After the call the render target is back to -1 and the constant colour is unchanged.
  EXPECT_EQ(CMini3D::constantColorARGB, 0x80402010u);

  record.gizmo = nullptr;   // no gizmo: nothing is selected
  video_render_target = -1;
  CVideoToTexture::chainCallback(&info);
  // With no gizmo, the chained callback runs with the render target still at -1.
  EXPECT_EQ(seen, -1);
}

TEST(VideoGizmoClass, RegistersWithItsDefaults) {
  CEntityClassTypeRegistry registry(4);
  CVideoToTextureGizmo::initClass(&registry);
  CVideoToTexture::initClass(&registry);
  String error;
  CEntity* made = registry.createByClassName("CVideoToTextureGizmo", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  auto* g = static_cast<CVideoToTextureGizmo*>(made);
  // Class defaults: the skip is set, the gizmo loops, it has the flag word used above and no
  // render texture.
  EXPECT_TRUE(g->skipVideoReOpen);
  EXPECT_EQ(g->looping, 1);
  EXPECT_EQ(g->m_mBinkFlagsWii, 0x00104400u);
  EXPECT_EQ(g->renderTextureIndex, -1);
  delete made;
  made = registry.createByClassName("CVideoToTexture", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  EXPECT_STREQ(static_cast<CVideoToTexture*>(made)->modelInstance.modelName, "placeholder.smf");
  // A default CVideoToTexture has no gizmo handle and counts as done.
  EXPECT_TRUE(static_cast<CVideoToTexture*>(made)->bDone());
  delete made;
}

}  // namespace
