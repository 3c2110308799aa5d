// The render device: start-up and shut-down, the present's frame queue and
// pacing, the clear, the viewport, the projection and the video-mode choice.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/engine_globals.h"
#include "host/os/os_time.h"
#include "host/vi/vi.h"
#include "render/mini3d.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "render_fixture.h"

namespace {


struct SPresentTrace {
  std::vector<uint32_t> retraces;
  int maxQueue = 0;
  int maxLead = 0;  // frames presented but not yet finished by the GPU
};

SPresentTrace presentFrames(int n) {
  SPresentTrace trace;
  for (int i = 0; i < n; ++i) {
    APIDLLtoggle();
    trace.retraces.push_back(VIGetRetraceCount());
    trace.maxQueue = std::max(trace.maxQueue, framesInQueue.load());
    trace.maxLead = std::max(trace.maxLead, currentFrameNumber - 1 - lastFrameRendered.load());
  }
  return trace;
}

}  // namespace

TEST_F(RenderDeviceTest, SetupScreenStartsTheDeviceWithItsFramesCleared) {
  ASSERT_EQ(setupScreen(), 1);
  EXPECT_TRUE(rendgcInitialized);
  EXPECT_EQ(PIXX, 640);
  EXPECT_EQ(PIXY, 480);
  EXPECT_EQ(EFBX, 640);
  EXPECT_EQ(EFBY, 448);  // 16 lines of overscan top and bottom
  EXPECT_EQ(frameBufferSize, 640u * 448u * 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frameBuffer[0]) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frameBuffer[1]) % 64, 0u);
  EXPECT_NE(skeletalHeapMemory, nullptr);
  EXPECT_EQ(skeletalHeap.rangeSize, kSkeletalHeapSize);
  EXPECT_EQ(currentFrameNumber.load(), 2);  // two quick-clear presents
  const GXHostState& s = hostGXGetState();
  EXPECT_EQ(s.pixelFmt, GX_PF_RGB8_Z24);
  EXPECT_EQ(s.cullMode, GX_CULL_BACK);
  EXPECT_EQ(s.zBeforeTex, 1);
  EXPECT_EQ(s.swapTable[1][3], GX_CH_BLUE);
  EXPECT_EQ(s.swapTable[2][3], GX_CH_GREEN);
  EXPECT_EQ(s.swapTable[3][3], GX_CH_RED);
  EXPECT_EQ(s.swapTable[0][3], GX_CH_ALPHA);
  // The quick clear used the fog colour and the far plane.
  EXPECT_EQ(s.copyClearZ, 0xFFFFFFu);
}

TEST_F(RenderDeviceTest, PresentsKeepAtMostTwoFramesQueuedAndTheCpuOneFrameAhead) {
  setupScreen();
  SPresentTrace trace = presentFrames(30);
  EXPECT_LE(trace.maxQueue, 2);
  EXPECT_LE(trace.maxLead, 1);
  APIDLLfinishDMA();
  // Every frame has finished; the newest is on its way to the screen.
  EXPECT_EQ(lastFrameRendered.load(), currentFrameNumber.load() - 1);
  EXPECT_EQ(framesInQueue.load(), 0);
  hostVIRetrace(1);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), frameBuffer[1 - nextFrameBufferToCopyTo]);
}

TEST_F(RenderDeviceTest, PresentsAreTwoRetracesApartLockedTo30HzAndOneWithout) {
  setupScreen();
  for (bool lock : {true, false}) {
    gLockTo30Hz = lock;
    APIDLLtoggle();
    SPresentTrace trace = presentFrames(8);
    for (size_t i = 1; i < trace.retraces.size(); ++i)
      EXPECT_EQ(trace.retraces[i] - trace.retraces[i - 1], lock ? 2u : 1u) << "lock " << lock << " present " << i;
  }
  // A frame that took longer than two retraces is shown without further wait.
  gLockTo30Hz = true;
  APIDLLtoggle();
  uint32_t before = VIGetRetraceCount();
  hostVIRetrace(3);
  APIDLLtoggle();
  EXPECT_EQ(VIGetRetraceCount() - before, 3u);
}

TEST_F(RenderDeviceTest, PresentFreesOnlyCacheEntriesOfFinishedFrames) {
  setupScreen();
  SSkeletalRenderCacheEntry* e = addSkeletalRenderCacheEntry(1, nullptr, 1024);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->frameNumber, currentFrameNumber.load());
  EXPECT_EQ(currentFramesLoad, 1024);
  APIDLLtoggle();
  EXPECT_EQ(currentFramesLoad, 0);
  // Either the GPU already finished the frame and the entry is free, or it holds.
  if (lastFrameRendered.load() < e->frameNumber) {
    EXPECT_NE(e->memory, nullptr);
  }
  APIDLLfinishDMA();
  APIDLLtoggle();
  EXPECT_EQ(e->memory, nullptr);
  EXPECT_EQ(skeletalHeap.usedBytes, 0);
}

TEST_F(RenderDeviceTest, ClearWithNoFlagsOrQuickClearDoesNothing) {
  setupScreen();
  APIDLLfinishDMA();
  const GXColor colourBefore = constantColor;
  enableLighting = true;
  hostGXClearRecord();
  hostGXRecord(true);
  EXPECT_EQ(APIDLLclear(0, 0xFF102030u), 0);
  enableQuickClear = true;
  EXPECT_EQ(APIDLLclear(3, 0xFF102030u), 0);
  enableQuickClear = false;
  hostGXRecord(false);
  EXPECT_TRUE(hostGXRecorded().empty());
  EXPECT_EQ(constantColor.r, colourBefore.r);
  EXPECT_EQ(constantColor.a, colourBefore.a);
  EXPECT_TRUE(enableLighting);
}

TEST_F(RenderDeviceTest, ClearRestoresWritesColourAndLighting) {
  setupScreen();
  hostGXClearRecord();
  hostGXRecord(true);
  EXPECT_EQ(APIDLLclear(2, 0x00102030u), 1);  // depth only
  hostGXRecord(false);
  const auto& calls = hostGXRecorded();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GXSetColorUpdate(0)"), calls.end());
  EXPECT_EQ(calls.back(), "GXSetAlphaUpdate(1)");
  EXPECT_EQ(hostGXGetState().colorUpdate, 1);
  // The render API's constant colour (white) and lighting are back.
  EXPECT_EQ(constantColor.r, 255);
  EXPECT_EQ(constantColor.a, 255);
  EXPECT_TRUE(enableLighting);
}

TEST_F(RenderDeviceTest, ViewportScalesLogicalPixelsToTheFrameBuffer) {
  setupScreen();
  ASSERT_EQ(EFBY, 448);
  APIDLLsetViewport(0, 0, 640, 480);
  EXPECT_EQ(pixelsX, 640);
  EXPECT_EQ(pixelsY, 448);
  const GXHostState& s = hostGXGetState();
  EXPECT_FLOAT_EQ(s.viewport[3], 448.0f);
  EXPECT_EQ(s.scissor[3], 448u);
  // Logical y 0 maps to the top (+1), 480 to the bottom (-1).
  const Mtx44& m = screenSpaceOrthoProjectionMatrix;
  EXPECT_FLOAT_EQ(m[1][1] * 0.0f + m[1][3], 1.0f);
  EXPECT_FLOAT_EQ(m[1][1] * 480.0f + m[1][3], -1.0f);
  EXPECT_FLOAT_EQ(m[0][0] * 640.0f + m[0][3], 1.0f);
  // The depth flip of position matrix 1.
  EXPECT_FLOAT_EQ(posMatrix[1][2][2], -1.0f);
  EXPECT_FLOAT_EQ(nrmMatrix[1][2][2], -1.0f);

  APIDLLsetViewport(320, 240, 320, 240);
  EXPECT_FLOAT_EQ(windowX1, 320.0f);
  EXPECT_FLOAT_EQ(windowY1, 224.0f);
  EXPECT_EQ(pixelsY, 224);
  EXPECT_EQ(logicalWinYS, 240);
}

TEST_F(RenderDeviceTest, ProjectionModeOneLoadsTheOrthographicMatrix) {
  setupScreen();
  struct {
    int mode;
    uint32_t type;
  } cases[] = {{1, GX_ORTHOGRAPHIC}, {0, GX_PERSPECTIVE}, {2, GX_PERSPECTIVE}};
  for (auto c : cases) {
    APIDLLsetProjection(1.5f, 2.0f, 1.0f, 101.0f, c.mode);
    EXPECT_EQ(hostGXGetState().projType, c.type) << c.mode;
    EXPECT_EQ(desiredProjectionMode, c.mode == 1 ? 1 : 0);
  }
  EXPECT_FLOAT_EQ(zMin, 1.0f);
  EXPECT_FLOAT_EQ(zMax, 101.0f);
  // Near maps to -w, far to 0 (the GX depth range).
  const Mtx44& p = perspectiveProjectionMatrix;
  EXPECT_FLOAT_EQ(p[2][2] * -1.0f + p[2][3], -1.0f);
  EXPECT_NEAR(p[2][2] * -101.0f + p[2][3], 0.0f, 1e-4);
  EXPECT_FLOAT_EQ(p[3][2], -1.0f);
  EXPECT_FLOAT_EQ(orthoProjectionMatrix[3][3], 1.0f);
  EXPECT_FLOAT_EQ(orthoProjectionMatrix[3][2], 0.0f);
}

TEST_F(RenderDeviceTest, VideoModeOverscanAndDisplayWidth) {
  struct {
    uint8_t aspect;
    bool letterbox;
    int overscan;
    int width;
    int originShift;
  } cases[] = {
      {SC_ASPECT_RATIO_4x3, false, 16, 640, 0},
      {SC_ASPECT_RATIO_4x3, true, 60, 660, -10},
      {SC_ASPECT_RATIO_16x9, false, 16, 660, -10},
      {SC_ASPECT_RATIO_16x9, true, 16, 660, -10},
  };
  for (auto c : cases) {
    hostSettingsSet(HostSettings{SC_LANG_ENGLISH, c.aspect, 0, SC_SOUND_MODE_STEREO});
    GXRenderModeObj m;
    configureGXRenderMode(&m, c.letterbox);
    EXPECT_EQ(overScanY, c.overscan);
    EXPECT_EQ(m.viWidth, c.width);
    EXPECT_EQ(int(m.viXOrigin), int(GXNtsc480IntDf.viXOrigin) + c.originShift);
    EXPECT_EQ(m.xfbHeight, 480 - 2 * c.overscan);
    EXPECT_EQ(EFBY, m.efbHeight);
  }
}

TEST_F(RenderDeviceTest, VideoModeFollowsTheTvFormat) {
  hostVISetTvFormat(VI_PAL);
  GXRenderModeObj m;
  configureGXRenderMode(&m, false);
  EXPECT_EQ(m.viTVmode >> 2, uint32_t(VI_PAL));
  EXPECT_EQ(m.efbHeight, 528 - 32);

  hostVISetTvFormat(VI_EURGB60);
  configureGXRenderMode(&m, false);
  EXPECT_EQ(m.viTVmode >> 2, uint32_t(VI_EURGB60));
  EXPECT_EQ(int(m.viXOrigin), int(GXEurgb60Hz480IntDf.viXOrigin) + 3);

  hostVISetTvFormat(VI_MPAL);  // no letterbox overscan on MPAL
  configureGXRenderMode(&m, true);
  EXPECT_EQ(overScanY, 16);
}

TEST_F(RenderDeviceTest, LetterboxOnAFourByThreeSetSetsTheWideScreenFlag) {
  setupScreen();
  EXPECT_FALSE(isWidescreenEnabled());
  enableWidescreen();
  EXPECT_TRUE(isWidescreenEnabled());
  EXPECT_EQ(overScanY, 60);
  EXPECT_EQ(getGXRenderModeObj()->viWidth, 660);
  EXPECT_EQ(EFBY, 480 - 120);
  EXPECT_EQ(pixelsY, 360);
  EXPECT_EQ(CMini3D::wideScreenFlag, 1);
  // Switched off for the HOME-button menu and back on.
  configureGXRenderMode(&mode, false);
  setupGXviewport(false);
  EXPECT_EQ(CMini3D::wideScreenFlag, 0);
  EXPECT_EQ(pixelsY, 448);
}

TEST_F(RenderDeviceTest, InitAfterKillRecreatesTheSkinnedVertexHeap) {
  setupScreen();
  void* fifo = fifoBuffer;
  ASSERT_NE(addSkeletalRenderCacheEntry(7, nullptr, 4096), nullptr);
  EXPECT_EQ(APIDLLkill(), 1);
  EXPECT_EQ(skeletalHeapMemory, nullptr);
  EXPECT_EQ(addSkeletalRenderCacheEntry(7, nullptr, 4096), nullptr);
  EXPECT_EQ(APIDLLinit(nullptr), 1);
  EXPECT_EQ(fifoBuffer, fifo);  // the rest of the device stays as it was
  ASSERT_NE(skeletalHeapMemory, nullptr);
  EXPECT_EQ(skeletalHeap.validate(), nullptr);
  EXPECT_NE(addSkeletalRenderCacheEntry(7, nullptr, 4096), nullptr);
  // A second init while running does nothing.
  void* heap = skeletalHeapMemory;
  EXPECT_EQ(APIDLLinit(nullptr), 1);
  EXPECT_EQ(skeletalHeapMemory, heap);
}

// Under a virtual time base the wait for the graphics thread is no pause of
// the game's: however long the drawing takes, the clock moves on by no more
// than the retraces waited for.
TEST_F(RenderDeviceTest, WaitingForTheGraphicsThreadLeavesAVirtualClockAlone) {
  setupScreen();
  const OSTime start = OSTime(1000) * kOSTimerClock;
  hostSetVirtualTimeBase(start);
  const uint32_t retraces = VIGetRetraceCount();
  // Full frames keep the graphics thread busy, so the queue fills.
  for (int i = 0; i < 30; ++i) {
    APIDLLclear(3, 0xFF204060);
    APIDLLtoggle();
  }
  const OSTime elapsed = OSGetTime() - start;
  const uint32_t waited = VIGetRetraceCount() - retraces;
  hostClearTimeBaseOverride();
  EXPECT_LE(elapsed, OSTime(waited) * (kOSTimerClock / 50));
}

// The HOME menu sets the GPU up again (wiiReInit with true) straight after
// its last present. A GPU thread that has not reached that frame's end yet
// must still finish it: a reset that dropped it left the frame queued for
// ever, and the set-up's own presents waited on a full queue with the GPU idle.
TEST_F(RenderDeviceTest, SettingTheGpuUpAgainFinishesTheFrameStillQueued) {
  setupScreen();
  APIDLLfinishDMA();
  hostGXHoldGpuThread(true);  // not scheduled yet when the present returns
  APIDLLtoggle();
  ASSERT_EQ(framesInQueue.load(), 1);
  std::atomic<bool> done{false};
  std::thread setUpAgain([&] {
    wiiReInit(true);
    done = true;
  });
  // With two frames queued a present waits for the older one's break point.
  // Once the GPU has done everything written, a queue still full stays full.
  bool stuck = false;
  while (!done.load() && !stuck) {
    if (framesInQueue.load() < 2) {
      std::this_thread::yield();
      continue;
    }
    hostGXWaitWritten();
    stuck = framesInQueue.load() == 2 && !done.load();
  }
  EXPECT_FALSE(stuck) << "a present waits on a full frame queue that nothing will empty";
  while (!done.load()) {
    framesInQueue = 0;  // lets the stuck presents go
    std::this_thread::yield();
  }
  setUpAgain.join();
  if (stuck) return;
  // And the device presents on as before.
  SPresentTrace trace = presentFrames(4);
  EXPECT_LE(trace.maxQueue, 2);
  APIDLLfinishDMA();
  EXPECT_EQ(framesInQueue.load(), 0);
  EXPECT_EQ(lastFrameRendered.load(), currentFrameNumber.load() - 1);
}

// Capturing every frame: each present writes its own frame, named by its
// count, whatever the retraces show. Here a retrace comes before the GPU has
// reached one frame's end, and the next frame is done before the retrace
// after: the screen never shows the first of the two, which is still kept.
TEST_F(RenderDeviceTest, EveryPresentedFrameIsCapturedNamedByItsPresent) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("presents-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "expected");
  setupScreen();
  APIDLLfinishDMA();
  gLockTo30Hz = false;  // as in the HOME menu: no retrace waited for when one came since
  hostVISetFrameCaptureDir(dir.string().c_str());
  const uint32_t colours[4] = {0xFFC01020, 0xFF20C010, 0xFF1020C0, 0xFFC0C020};
  const GXRenderModeObj& m = *getGXRenderModeObj();
  for (int i = 0; i < 4; ++i) {
    const bool early = i % 2 == 0;
    if (early) {
      hostGXHoldGpuThread(true);
      hostVIRetrace(1);
    }
    APIDLLclear(3, colours[i]);
    APIDLLtoggle();
    if (early) hostVIRetrace(1);  // before the GPU reached the frame's end
    hostGXWaitWritten();
    std::vector<uint8_t> rgba;
    hostGXXfbToRGBA(frameBuffer[1 - nextFrameBufferToCopyTo], (m.fbWidth + 15u) & ~15u, m.fbWidth, m.xfbHeight,
                    rgba);
    const std::string name = "/frame_0000" + std::to_string(i) + ".png";
    ASSERT_TRUE(hostWritePNG((dir / "expected").string().append(name).c_str(), rgba.data(), m.fbWidth, m.xfbHeight));
  }
  hostVIRetrace(2);
  hostVISetFrameCaptureDir(nullptr);
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".png";
  EXPECT_EQ(files, 4u);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "frame_0000" + std::to_string(i) + ".png";
    ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(bytes(dir / name) == bytes(dir / "expected" / name)) << name << " holds another frame";
  }
  std::filesystem::remove_all(dir);
}
