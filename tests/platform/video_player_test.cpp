// Video playback over the video-kit stand-in: opening and its errors, the
// return codes of process, skipping, volume, letterboxing and reading errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/ak_sound_engine.h"
#include "host/disc_test_tree.h"
#include "host/video/bink_textures.h"
#include "host/vi/vi.h"
#include "host/gx/gx_host.h"
#include "framework/game_base.h"
#include "platform/render_device.h"
#include "render/dyntex.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/sound_engine.h"
#include "platform/video_player.h"
#include "render_fixture.h"
#include "render/mini3d.h"
#include "tools/video_writer.h"

namespace {

bool gSkipPressed = false;

// The game object: its frame time and the skip buttons.
class SkipGame : public CGameBase {
public:
  bool checkForExitVideo() override { return gSkipPressed; }
};

// The render API's window from a corner and a size; the back end's viewport
// stays the whole screen, so that frames read back in screen pixels.
void setWindow(int x, int y, int w, int h) {
  const int32_t mode = APImode;
  APImode = 0;
  CMini3D::setWindow(float(x), float(y), float(x + w), float(y + h));
  APImode = mode;
}

class VideoPlayer : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);  // closing a video resets the GPU state it used
    SVideoWriterOptions o;
    std::string error;
    std::vector<uint8_t> video = writeTestVideo(o, &error);
    ASSERT_FALSE(video.empty()) << error;
    tree.add("movies/intro.ogv", video);
    tree.add("movies/LoadingScreen.ogv", video);
    o.sound = true;
    tree.add("movies/talk.ogv", writeTestVideo(o, &error));
    ASSERT_TRUE(tree.mount());
    hostVideoSetManualClock(true);
    initPlatformVideoFileExtensions();
    setWindow(0, 0, 640, 480);
    game.m_fFrameTime = 0.1f;
    gSkipPressed = false;
  }
  void TearDown() override {
    player.close(true);
    hostVideoFailReads(0);
    hostVideoSetManualClock(false);
    RenderDeviceTest::TearDown();
  }
  CBinkVideo* bink() { return static_cast<CBinkVideo*>(player.video); }
  // Calls process as the game would, one frame period of clock per call.
  int step() {
    hostVideoAdvanceClock(0.1);
    return player.process();
  }

  DiscTestTree tree;
  SkipGame game;
  CVideoPlayer player;
  String error;
  CStrList warnings;
};

TEST_F(VideoPlayer, WithoutAVideoEveryOperationAnswersEmpty) {
  EXPECT_EQ(player.process(), -1);
  EXPECT_EQ(player.getTime(), 0.0f);
  EXPECT_FALSE(player.isLooping());
  EXPECT_FALSE(player.setVolume(0.5f));
  EXPECT_EQ(player.getLengthInFrames(), 0u);
  EXPECT_FALSE(player.isOpen());
  EXPECT_TRUE(player.bReOpen());  // no name stored
  player.render();
  player.setExitInputDelay(3.0f);
  EXPECT_EQ(player.exitInputDelay, -1.0f);  // stored only while a video is open
}

TEST_F(VideoPlayer, OpenErrors) {
  struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"movies\\intro.mpg", "Unable to open file movies\\intro.mpg"},
      {"movies/none", "Unable to open video file /movies/none.bik"},
      {"..\\..\\etc\\passwd", "Unable to open file ..\\..\\etc\\passwd.bik"},
      {"movies/../../intro", "Unable to open file movies/../../intro.bik"},
  };
  for (const auto& c : cases) {
    error = "";
    EXPECT_FALSE(player.open(c.name, error, warnings, false, 0)) << c.name;
    EXPECT_STREQ(error, c.error) << c.name;
    EXPECT_FALSE(player.isOpen());
  }
  char saved[16];
  std::memcpy(saved, CVideoPlayer::defaultFileExt, sizeof saved);
  CVideoPlayer::defaultFileExt[0] = 0;
  EXPECT_FALSE(player.open("movies/intro", error, warnings, false, 0));
  EXPECT_STREQ(error, "No default video file extension set");
  std::memcpy(CVideoPlayer::defaultFileExt, saved, sizeof saved);
}

TEST_F(VideoPlayer, OpenAppendsTheExtensionAndChoosesTheFlags) {
  ASSERT_TRUE(player.open("movies\\intro", error, warnings, false, 0)) << (const char*)error;
  EXPECT_STREQ(player.fileName, "movies\\intro");
  EXPECT_EQ(bink()->kitVideo->OpenFlags, 0x104400u);
  EXPECT_EQ(gBink, bink()->kitVideo);
  EXPECT_EQ(player.getLengthInFrames(), 10u);
  EXPECT_FLOAT_EQ(player.getFramesPerSecond(), 10.0f);
  EXPECT_FLOAT_EQ(player.getLengthInSeconds(), 1.0f);
  ASSERT_TRUE(player.open("MOVIES/loadingscreen.BIK", false, 0));
  EXPECT_EQ(bink()->kitVideo->OpenFlags, 0x104400u | 0x2000u);
  ASSERT_TRUE(player.open("movies/intro.bik", true, 0x10));
  EXPECT_EQ(bink()->kitVideo->OpenFlags, 0x10u);
  player.close(false);
  EXPECT_EQ(gBink, nullptr);
  EXPECT_STREQ(player.fileName, "movies/intro.bik");
  ASSERT_TRUE(player.bReOpen());
  EXPECT_EQ(bink()->kitVideo->OpenFlags, 0x10u);
  player.close(true);
  EXPECT_TRUE(player.bReOpen());
  EXPECT_FALSE(player.isOpen());
}

TEST_F(VideoPlayer, NonLoopingVideoEndsAtItsLastFrameLoopingOneGoesOn) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  int r = 1, calls = 0, frames = 0;
  while (r > 0 && calls < 100) {
    r = step();
    frames += r == 1;
    ++calls;
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(player.getFrame(), 10u);
  EXPECT_EQ(frames, 8);  // frames 1..8 answered 1; the ninth decode reached the last frame
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  EXPECT_TRUE(player.setLooping(true));
  for (int i = 0; i < 35; ++i) ASSERT_EQ(step(), 1) << i;
  EXPECT_EQ(player.process(), 1);  // the frame due at this very time
  EXPECT_EQ(player.process(), 2);  // not yet time for the next one
}

TEST_F(VideoPlayer, SkipInputWaitsForTheExitDelay) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  player.setLooping(true);
  player.setExitInputDelay(2.0f);
  EXPECT_EQ(player.exitInputDelay, 2.0f);
  game.m_fFrameTime = 0.5f;
  gSkipPressed = true;
  for (int i = 0; i < 3; ++i) EXPECT_GT(step(), 0) << i;  // 1.5, 1.0, 0.5 left
  EXPECT_EQ(step(), 0);  // reaches 0 on this frame
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  player.setLooping(true);
  player.setExitInputDelay(-1.0f);
  for (int i = 0; i < 30; ++i) EXPECT_GT(step(), 0) << i;
}

TEST_F(VideoPlayer, VolumeIsScaledAndClamped) {
  ASSERT_TRUE(player.open("movies/talk", false, 0));
  ASSERT_EQ(bink()->kitVideo->NumTracks, 1u);
  struct {
    float v;
    int32_t kit;
  } cases[] = {{1.5f, 32768}, {-1.0f, 0}, {0.5f, 16384}, {1.0f, 32768}, {0.25f, 8192}};
  for (const auto& c : cases) {
    EXPECT_TRUE(player.setVolume(c.v));
    EXPECT_EQ(hostVideoTrackVolume(bink()->kitVideo, 0), c.kit) << c.v;
    EXPECT_EQ(player.getVolume(), c.v);
  }
  EXPECT_TRUE(bink()->setVolumeChannel(0, 0.75f));
  EXPECT_EQ(hostVideoTrackVolume(bink()->kitVideo, 0), 24576);
  EXPECT_FALSE(bink()->setVolumeChannel(1, 0.75f));
  EXPECT_FALSE(bink()->setVolumeChannel(-1, 0.75f));
}

TEST_F(VideoPlayer, RenderLetterboxesAndShowsTheVideoColours) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  ASSERT_EQ(step(), 1);
  struct {
    int x, y, w, h;
    float s, left, top;
  } cases[] = {{0, 0, 640, 480, 10.0f, 0.0f, 0.0f},
               {0, 0, 640, 360, 7.5f, 80.0f, 0.0f},
               {20, 10, 320, 480, 5.0f, 20.0f, 10.0f + 120.0f}};
  for (const auto& c : cases) {
    setWindow(c.x, c.y, c.w, c.h);
    player.render();
    const BINKTEXTURESET* set = bink()->textureSet;
    EXPECT_FLOAT_EQ(set->lastScaleX, c.s);
    EXPECT_FLOAT_EQ(set->lastScaleY, c.s);
    EXPECT_FLOAT_EQ(set->lastX, c.left);
    EXPECT_FLOAT_EQ(set->lastY, c.top);
    EXPECT_FLOAT_EQ(set->lastAlpha, 1.0f);
  }
  // First frame red, second green.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > 24) return false;
    return true;
  };
  EXPECT_TRUE(near(hostBinkFrameRGB(bink()->textureSet, 32, 24), 0xFF0000)) << std::hex
                                                                              << hostBinkFrameRGB(bink()->textureSet, 32, 24);
  ASSERT_EQ(step(), 1);
  EXPECT_TRUE(near(hostBinkFrameRGB(bink()->textureSet, 5, 40), 0x00FF00));
}

// The frame drawn through the GPU: read back from the drawing buffer (640 x
// 448 for the 640 x 480 screen), the green second frame fills the letterboxed
// rectangle and the bars stay black; a frame drawn at half alpha blends.
TEST_F(VideoPlayer, FramesReadBackFromTheGpuShowTheVideoColours) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  ASSERT_EQ(step(), 1);
  ASSERT_EQ(step(), 1);  // green
  setWindow(0, 0, 640, 360);  // s = 7.5: x 80..560
  player.render();
  APIDLLfinishDMA();
  auto rgb = [](uint32_t x, uint32_t logicalY) { return hostGXEfbColor(x, logicalY * 448 / 480) >> 8; };
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > 24) return false;
    return true;
  };
  for (uint32_t x : {90u, 320u, 550u})
    for (uint32_t y : {10u, 180u, 350u}) EXPECT_TRUE(near(rgb(x, y), 0x00FF00)) << x << "," << y << std::hex << " " << rgb(x, y);
  for (uint32_t x : {10u, 70u, 570u, 630u}) EXPECT_EQ(rgb(x, 180), 0u) << x;  // the bars: cleared black
  // The third frame is blue; at half alpha over the green one the two mix.
  ASSERT_EQ(step(), 1);
  Draw_Bink_textures(bink()->textureSet, 0, 0, 10.0f, 10.0f, 0.5f);
  APIDLLfinishDMA();
  EXPECT_TRUE(near(rgb(320, 240), 0x008080)) << std::hex << rgb(320, 240);
}

// A frame drawn into a render texture (a video-to-texture gizmo's screen)
// fills the texture, letterboxed within it: the window there is the
// texture's own pixels, not a corner of the 640 x 480 screen. The window is
// the screen's again afterwards.
TEST_F(VideoPlayer, AFrameDrawnIntoARenderTextureFillsIt) {
  struct {
    int w, h;
    int barRows;  // letterbox rows above and below the 64 x 48 frame
  } cases[] = {{64, 48, 0}, {64, 64, 8}, {128, 96, 0}};
  for (const auto& c : cases) {
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextureSize[0][0] = c.w;
    gSpecialTextures.renderTextureSize[0][1] = c.h;
    APIDLLcreateSpecialTextures();
    ASSERT_TRUE(player.open("movies/intro", false, 0));
    ASSERT_EQ(step(), 1);  // red
    player.renderToTexture(0);
    GXDrawDone();
    // RGB565 tiles of 4 x 4 texels.
    const uint8_t* t = renderTextureList[0].texels;
    const auto texel = [&](int x, int y) {
      const size_t tile = size_t(y / 4) * size_t(c.w / 4) + size_t(x / 4), at = tile * 32 + size_t(y % 4) * 8 + size_t(x % 4) * 2;
      return uint16_t(t[at] << 8 | t[at + 1]);
    };
    const auto reddish = [](uint16_t v) { return (v >> 11) >= 28 && (v >> 5 & 63) <= 8 && (v & 31) <= 4; };
    const int top = c.barRows + 1, bottom = c.h - c.barRows - 2;
    for (int x : {1, c.w / 2, c.w - 2})
      for (int y : {top, c.h / 2, bottom}) EXPECT_TRUE(reddish(texel(x, y))) << c.w << "x" << c.h << " at " << x << "," << y << std::hex << " " << texel(x, y);
    if (c.barRows) {
      EXPECT_EQ(texel(c.w / 2, 1), 0) << "the bar above";
      EXPECT_EQ(texel(c.w / 2, c.h - 2), 0) << "the bar below";
    }
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2 - x1, 640.0f);
    EXPECT_EQ(y2 - y1, 480.0f);
    player.close(true);
    APIDLLfreeSpecialTextures();
  }
  gSpecialTextures.renderTextureCount = 0;
}

// A video closed right after its frame was sent to the GPU: the GPU still
// holds the frame's texture in its queue, so closing waits for it before the
// texture is freed (a GPU run by hand lets that run come after the close).
TEST_F(VideoPlayer, ClosingWaitsForTheGpuToReadTheLastFrame) {
  hostGXSetGpuMode(kGXGpuManual);
  ASSERT_EQ(setupScreen(), 1);
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  ASSERT_EQ(step(), 1);
  ASSERT_EQ(step(), 1);  // green
  player.render();
  player.close(true);
  APIDLLfinishDMA();  // would read the freed texels
  const uint32_t rgb = hostGXEfbColor(320, 240 * 448 / 480) >> 8;
  EXPECT_LT(rgb >> 16 & 255, 40u) << std::hex << rgb;
  EXPECT_GT(rgb >> 8 & 255, 200u) << std::hex << rgb;
  hostGXSetGpuMode(kGXGpuThread);
}

// A level's unload closes its videos while a screen thread covering it draws
// under the render lock: the close's state reset for the game's own drawing
// waits for the screen's frame as the rest of the close does.
TEST_F(VideoPlayer, ClosingWhileAScreenThreadDrawsWaitsForItsFrame) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  ASSERT_EQ(step(), 1);
  CMini3D::beginThreadsafe();
  std::atomic<bool> quit{false};
  std::atomic<int> frames{0};
  std::thread screen([&] {
    while (!quit.load()) {
      CMini3D::lockMutex();
      CMini3D::clear(1);
      CMini3D::unlockMutex();
      ++frames;
      std::this_thread::yield();
    }
  });
  while (frames.load() < 2) std::this_thread::yield();
  player.close(true);
  const int atClose = frames.load();
  while (frames.load() < atClose + 2) std::this_thread::yield();
  quit = true;
  screen.join();
  CMini3D::endThreadsafe();
  EXPECT_FALSE(player.isOpen());
}

TEST_F(VideoPlayer, ReadingErrorClosesTheVideoAndEndsPlayback) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  player.setLooping(true);
  ASSERT_EQ(step(), 1);
  hostVideoFailReads(1 << 20);
  int r = 1;
  for (int i = 0; i < 20 && r > 0; ++i) r = step();
  hostVideoFailReads(0);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(player.isOpen());
  EXPECT_EQ(gBink, nullptr);
  EXPECT_EQ(player.process(), -1);
  EXPECT_TRUE(player.bReOpen());  // the disc is back: the name is kept
  EXPECT_TRUE(player.isOpen());
}

TEST_F(VideoPlayer, SeekingPausingAndMaterials) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  EXPECT_FALSE(player.canSeek());
  EXPECT_TRUE(player.setFrame(6));
  EXPECT_LE(player.getFrame(), 6u);
  EXPECT_TRUE(player.setFrame(11));  // past the end: no jump, still true
  EXPECT_TRUE(player.setTime(0.55f));
  EXPECT_EQ(player.getFrame(), 5u);
  EXPECT_FLOAT_EQ(player.getTime(), 0.5f);
  EXPECT_TRUE(player.setPaused(true));
  EXPECT_TRUE(player.isPaused());
  EXPECT_EQ(step(), 2);
  EXPECT_TRUE(player.setPaused(true));
  EXPECT_TRUE(player.setPaused(false));
  int w = 0, h = 0;
  EXPECT_TRUE(player.getVideoSize(&w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_TRUE(player.selectMaterial());
  EXPECT_EQ(CMini3D::getMultiTextureBlend(), 91);
  CMini3D::setMultiTextureBlend(0);
  EXPECT_TRUE(player.selectTextures(0, 12, 21));
  EXPECT_TRUE(player.isValid());
  // The planes sit in back-end textures of the video's own, bound on the stages.
  auto planesBound = [&] {
    for (int i = 0; i < 3; ++i) {
      const int h = bink()->planeTexture[i];
      if (h <= 0 || textureList[h].texels != bink()->textureSet->planeTexels[i]) return false;
      if (desiredTexture[i == 0 ? 0 : i == 1 ? 12 : 21] != &textureList[h]) return false;
    }
    return true;
  };
  EXPECT_TRUE(planesBound());
  // Resetting the texture cache frees every back-end texture: the video takes
  // new ones rather than writing into slots that may be another's.
  const int before = bink()->planeTexture[0];
  APIDLLresetTextureCache();
  SAPITextureFormat other{};
  other.type = 17;
  other.width = other.height = 8;
  const int taken = APIDLLallocateTexture(&other, false);
  EXPECT_TRUE(player.selectTextures(0, 12, 21));
  EXPECT_TRUE(planesBound());
  EXPECT_EQ(taken, before);
  EXPECT_NE(bink()->planeTexture[0], taken);
  EXPECT_NE(textureList[taken].texels, bink()->textureSet->planeTexels[0]);
  APIDLLfreeTexture(taken);
  player.close(false);
  EXPECT_FALSE(player.selectMaterial());
  EXPECT_FALSE(player.selectTextures(0, 12, 21));
}

// Golden frame: each of a video's four frames (mid tones, so that no colour
// clamps) drawn as a material, its three planes on stages 0, 12 and 21 under
// multi-texture blend 91, into its own rectangle of the screen; the GPU's
// colours match the frames' own. A failing frame is written as a PNG.
TEST_F(VideoPlayer, DecodedFramesDrawnThroughTheirPlanesAsAMaterial) {
  SVideoWriterOptions o;
  o.frames = 8;
  o.colours = {0x808080, 0x4080C0, 0xC06020, 0x30A050};
  std::string writeError;
  tree.add("movies/tones.ogv", writeTestVideo(o, &writeError));
  ASSERT_TRUE(writeError.empty()) << writeError;
  ASSERT_TRUE(tree.mount());
  ASSERT_TRUE(player.open("movies/tones", false, 0));
  const uint32_t background = 0xFF404040u;
  CMini3D::setARGB(background);
  CMini3D::beginScene();
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::polyFlag = CMini3D::basePolyFlag = CMini3D::blendFlag = 0;
  std::vector<uint32_t> expected;
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_EQ(step(), 1) << frame;
    expected.push_back(hostBinkFrameRGB(bink()->textureSet, 32, 24));
    ASSERT_TRUE(player.selectTextures(0, 12, 21));
    ASSERT_TRUE(player.selectMaterial());
    CMini3D::setARGB(0xFFFFFFFFu);
    const float x = 40.0f + 150.0f * float(frame), y = 100.0f;
    SD3DTLVertex quad[4] = {{x, y, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
                            {x + 100, y, 1, 1, 0xFFFFFFFFu, 0, 1, 0},
                            {x + 100, y + 200, 1, 1, 0xFFFFFFFFu, 0, 1, 1},
                            {x, y + 200, 1, 1, 0xFFFFFFFFu, 0, 0, 1}};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kIndices, 2);
    CMini3D::setMultiTextureBlend(0);
  }
  CMini3D::endScene();
  APIDLLfinishDMA();
  auto rgb = [](uint32_t x, uint32_t logicalY) { return hostGXEfbColor(x, logicalY * 448 / 480) >> 8; };
  for (int frame = 0; frame < 4; ++frame)
    for (uint32_t dx : {10u, 50u, 90u})
      for (uint32_t y : {110u, 200u, 290u}) {
        const uint32_t x = 40u + 150u * uint32_t(frame) + dx, got = rgb(x, y), want = expected[size_t(frame)];
        for (int shift : {16, 8, 0}) {
          EXPECT_NEAR(int(got >> shift & 255), int(want >> shift & 255), 8)
              << frame << " at " << x << "," << y << std::hex << ": " << got << " for " << want;
        }
      }
  for (uint32_t x : {20u, 170u, 620u}) EXPECT_EQ(rgb(x, 200), background & 0xFFFFFF) << x;
  EXPECT_EQ(rgb(100, 50), background & 0xFFFFFF);
  if (HasFailure()) {
    std::vector<uint8_t> image(size_t(640) * 448 * 4);
    for (uint32_t y = 0; y < 448; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        const uint32_t c = hostGXEfbColor(x, y);
        for (int k = 0; k < 4; ++k) image[(size_t(y) * 640 + x) * 4 + size_t(k)] = uint8_t(c >> (24 - 8 * k));
      }
    const char* path = "VideoPlayer.DecodedFramesDrawnThroughTheirPlanesAsAMaterial.png";
    if (hostWritePNG(path, image.data(), 640, 448)) ADD_FAILURE() << "frame written to " << path;
  }
}

TEST_F(VideoPlayer, ReadBufferIsKeptBetweenAFifthAndFourFifths) {
  ASSERT_TRUE(player.open("movies/intro", false, 0));
  // The small video fills a fraction of the 2 MB buffer: reading is resumed.
  ASSERT_EQ(step(), 1);
  EXPECT_TRUE(bink()->readingResumed);
  EXPECT_TRUE(hostVideoBackgroundReading(bink()->kitVideo));
}

}  // namespace

// The video's sound plays on the audio kit's video voice: its mixed level
// follows the "FMV_Volume" bus value.
TEST_F(VideoPlayer, SoundIsMixedOnTheVideoBus) {
  hostAudioSetManualClock(true);
  ASSERT_TRUE(gSound->init(nullptr, false));
  auto level = [] {  // RMS of the last 2,048 mixed frames
    hostAudioClearCapture();
    hostAudioAdvance(2048);
    std::vector<float> out(2048 * 2);
    int n = hostAudioReadCapture(out.data(), 2048);
    double sum = 0;
    for (int i = 0; i < n * 2; ++i) sum += double(out[size_t(i)]) * out[size_t(i)];
    return n ? std::sqrt(sum / (n * 2)) : 0.0;
  };
  // The test video is short: its whole sound is read ahead when it opens.
  auto openAndMeasure = [&] {
    hostAudioAdvance(1 << 17);  // nothing left from before
    EXPECT_TRUE(player.open("movies/talk", false, 0));
    step();
    EXPECT_GT(hostAudioVideoSoundQueued(), 4096);
    return level();
  };
  double full = openAndMeasure();
  EXPECT_GT(full, 0.05);
  AK::SoundEngine::SetRTPCValue("FMV_Volume", 0.25f, AK_INVALID_GAME_OBJECT, 0, 4);
  EXPECT_NEAR(openAndMeasure() / full, 0.25, 0.05);
  AK::SoundEngine::SetRTPCValue("FMV_Volume", 0.0f, AK_INVALID_GAME_OBJECT, 0, 4);
  EXPECT_LT(openAndMeasure(), 0.001);
  player.close(true);
  gSound->kill();
  EXPECT_EQ(hostAudioVideoSoundQueued(), 0);
  hostAudioSetManualClock(false);
}
