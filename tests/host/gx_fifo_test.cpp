// The command FIFO: pacing through the write pointer and the break point,
// draw sync tokens, draw done, streams longer than the FIFO, and the GPU
// thread giving the same frame as the manual GPU.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gx_fixture.h"
#include "host/gx/display_list.h"
#include "host/gx/gx_internal.h"

namespace {

std::atomic<int> gBreaks{0};
void* gRearmAt = nullptr;
void onBreak() {
  ++gBreaks;
  if (gRearmAt) {
    void* p = gRearmAt;
    gRearmAt = nullptr;
    GXEnableBreakPt(p);
  } else {
    GXDisableBreakPt();
  }
}
void stayAtBreak() { ++gBreaks; }

// A screen thread's frames, handed to the GPU the way the render device's
// frame queue does it: a break point at each frame's end whose callback moves
// it to the next frame's end. Here the callback also waits for that next frame
// to be flushed, so while the thread draws the GPU never runs out of commands
// and its run never ends.
struct FrameFeed {
  std::mutex m;
  std::condition_variable cv;
  std::vector<void*> ends;   // each flushed frame's end
  size_t handedOver = 0;     // frames whose end the GPU reached
  bool stop = false;         // no frame follows the last one flushed
};
FrameFeed* gFeed = nullptr;

void onFrameEnd() {
  FrameFeed& f = *gFeed;
  std::unique_lock<std::mutex> lk(f.m);
  ++f.handedOver;
  f.cv.notify_all();
  f.cv.wait(lk, [&f] { return f.stop || f.ends.size() > f.handedOver; });
  if (f.ends.size() > f.handedOver) GXEnableBreakPt(f.ends[f.handedOver]);
  else GXDisableBreakPt();
}

class GXFifo : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    gBreaks = 0;
    gRearmAt = nullptr;
  }
  void* writePtr() {
    void *r, *w;
    GXGetFifoPtrs(GXGetCPUFifo(), &r, &w);
    return w;
  }
  void* readPtr() {
    void *r, *w;
    GXGetFifoPtrs(GXGetCPUFifo(), &r, &w);
    return r;
  }
};

TEST_F(GXFifo, DrawSyncTokenArrivesWhenTheGpuGetsThere) {
  // The token register outlives GXInit: start from a known token, not from
  // whatever an earlier test's GPU left there.
  GXSetDrawSync(1);
  GXDrawDone();
  ASSERT_EQ(GXReadDrawSync(), 1);
  GXSetDrawSync(7);
  GXFlush();
  EXPECT_EQ(GXReadDrawSync(), 1);   // written, not executed yet
  hostGXRunGpu();
  EXPECT_EQ(GXReadDrawSync(), 7);
  GXSetDrawSync(8);                  // not flushed: the GPU cannot see it
  hostGXRunGpu();
  EXPECT_EQ(GXReadDrawSync(), 7);
  GXDrawDone();
  EXPECT_EQ(GXReadDrawSync(), 8);
  EXPECT_EQ(readPtr(), writePtr());
}

TEST_F(GXFifo, BreakPointStopsTheGpuAndRaisesTheCallback) {
  GXSetBreakPtCallback(onBreak);
  GXSetDrawSync(1);
  GXFlush();
  void* frame1 = writePtr();
  GXSetDrawSync(2);
  GXFlush();
  void* frame2 = writePtr();
  GXSetDrawSync(3);
  GXFlush();
  GXEnableBreakPt(frame1);
  gRearmAt = frame2;
  // The GPU runs to frame 1's end, the callback moves the break point to
  // frame 2's end, the GPU goes on there, the callback disables it.
  hostGXRunGpu();
  EXPECT_EQ(gBreaks.load(), 2);
  EXPECT_EQ(GXReadDrawSync(), 3);
  EXPECT_FALSE(hostGXGpuHalted());

  // A callback that leaves the break point in place keeps the GPU there.
  GXSetBreakPtCallback(stayAtBreak);
  gBreaks = 0;
  GXSetDrawSync(4);
  GXFlush();
  void* frame4 = writePtr();
  GXSetDrawSync(5);
  GXFlush();
  GXEnableBreakPt(frame4);
  hostGXRunGpu();
  EXPECT_EQ(gBreaks.load(), 1);
  EXPECT_EQ(GXReadDrawSync(), 4);
  EXPECT_TRUE(hostGXGpuHalted());
  EXPECT_EQ(readPtr(), frame4);
  GXDisableBreakPt();
  hostGXRunGpu();
  EXPECT_EQ(GXReadDrawSync(), 5);
  GXSetBreakPtCallback(nullptr);
}

// A run fed through the break point need never end (a screen thread keeps
// it going), so the GPU's running time counts up to each break point: a
// callback there already sees the frame before it counted, and not itself.
std::atomic<uint64_t> gSeenAtBreak[2];
void onBreakReadTime() {
  gSeenAtBreak[gBreaks.load() & 1] = hostGXGpuNanoseconds();
  onBreak();
}

TEST_F(GXFifo, GpuTimeCountsUpToEachBreakPointOfARun) {
  GXSetBreakPtCallback(onBreakReadTime);
  hostGXResetGpuTime();
  quad(0, 0, 640, 480, -1, {200, 100, 50, 255});
  GXFlush();
  void* frame1 = writePtr();
  quad(0, 0, 640, 480, -1, {50, 100, 200, 255});
  GXFlush();
  void* frame2 = writePtr();
  GXEnableBreakPt(frame1);
  gRearmAt = frame2;
  hostGXRunGpu();
  ASSERT_EQ(gBreaks.load(), 2);
  EXPECT_GT(gSeenAtBreak[0].load(), 0u) << "the first frame's time, counted at its break point";
  EXPECT_GT(gSeenAtBreak[1].load(), gSeenAtBreak[0].load()) << "the second frame's added at the next";
  EXPECT_GE(hostGXGpuNanoseconds(), gSeenAtBreak[1].load());
  GXSetBreakPtCallback(nullptr);
}

// A draw's vertices that have arrived go in one step (a large draw's in
// batches on the workers); a break point among them still stops the GPU
// exactly there, and the rest follows once it moves: large and small draws,
// at the most workers and one.
TEST_F(GXFifo, BreakPointInsideADrawStopsTheGpuThere) {
  struct Case {
    int verts, breakAt;
    uint32_t workers;
  };
  for (Case c : {Case{1200, 700, hostGXMaxWorkers()}, Case{1200, 700, 1}, Case{90, 41, hostGXMaxWorkers()},
                 Case{90, 41, 1}}) {
    SCOPED_TRACE(testing::Message() << c.verts << " vertices, break at " << c.breakAt << ", workers " << c.workers);
    hostGXSetWorkers(c.workers);
    clearEfb({0, 0, 0, 255});
    GXDrawDone();
    GXSetBreakPtCallback(stayAtBreak);
    void* breakAt = nullptr;
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, uint16_t(c.verts));
    for (int i = 0; i < c.verts; ++i) {
      if (i == c.breakAt) breakAt = writePtr();
      vertex(float(i % 2 ? i / 2 : i / 2 + 1) * 1.0f, float(i % 2) * 40.0f + 10.0f, -1.0f, {200, 100, 50});
    }
    GXEnd();
    GXFlush();
    GXEnableBreakPt(breakAt);
    hostGXRunGpu();
    EXPECT_TRUE(hostGXGpuHalted());
    EXPECT_EQ(readPtr(), breakAt);
    const uint32_t end = uint32_t(c.verts / 2 - 5);  // the strip's end, after the break point
    EXPECT_EQ(hostGXEfbColor(end, 30) >> 8, 0u);
    GXDisableBreakPt();
    GXDrawDone();
    EXPECT_EQ(readPtr(), writePtr());
    EXPECT_EQ(hostGXEfbColor(end, 30) >> 8, 0xC86432u);
    GXSetBreakPtCallback(nullptr);
  }
  hostGXSetWorkers(0);
}

TEST_F(GXFifo, BreakPointArmedWhereTheIdleGpuStandsFiresAtOnce) {
  GXSetBreakPtCallback(onBreak);
  GXSetDrawSync(1);
  GXDrawDone();
  GXEnableBreakPt(writePtr());  // the GPU has already finished up to here
  hostGXRunGpu();
  EXPECT_EQ(gBreaks.load(), 1);
  GXSetBreakPtCallback(nullptr);
}

TEST_F(GXFifo, StreamsLongerThanTheFifoWrapAround) {
  clearEfb({0, 0, 0, 255});
  // 40,000 vertices of 16 bytes: 640 KB through a 256 KB ring, in one draw.
  GXBegin(GX_POINTS, GX_VTXFMT0, 40000);
  for (int i = 0; i < 40000; ++i) vertex(float(i % 640) + 0.5f, float(i / 640) + 0.5f, -1, {10, 20, 30, 255});
  GXEnd();
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(5, 5), 0x0A141EFFu);
  EXPECT_EQ(hostGXEfbColor(639, 61), 0x0A141EFFu);
  EXPECT_EQ(hostGXEfbColor(100, 63), 0x000000FFu);  // 40000 / 640 = 62.5 lines
}

TEST_F(GXFifo, GpuThreadDrawsTheSameFrame) {
  auto draw = [this] {
    clearEfb({0, 0, 0, 255});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    for (int i = 0; i < 200; ++i) quad(float(i), float(i), float(i + 50), float(i + 30), -float(i), {i, 255 - i, 7, 100});
    GXDrawDone();
    std::vector<uint32_t> efb;
    for (uint32_t y = 0; y < 260; y += 3)
      for (uint32_t x = 0; x < 260; x += 3) efb.push_back(hostGXEfbColor(x, y));
    return efb;
  };
  std::vector<uint32_t> manual = draw();
  hostGXSetGpuMode(kGXGpuThread);
  GXInit(fifo.data(), kFifoSize);
  setupState();
  EXPECT_EQ(draw(), manual);
  hostGXSetGpuMode(kGXGpuManual);
}

TEST_F(GXFifo, AttachingAFifoWhileTheGpuThreadRunsIsOrderedWithIt) {
  // A render device set up again while the GPU thread works on what was
  // flushed: the reset and the GPU's run share their state under one lock
  // (the thread-checker build reports it otherwise).
  hostGXSetGpuMode(kGXGpuThread);
  GXInit(fifo.data(), kFifoSize);
  for (uint16_t round = 1; round <= 20; ++round) {
    GXSetDrawSync(round);
    GXFlush();
    GXSetCPUFifo(GXGetCPUFifo());
    GXSetDrawSync(uint16_t(round + 100));
    GXDrawDone();
    EXPECT_EQ(GXReadDrawSync(), round + 100);
  }
  EXPECT_FALSE(hostGXGpuHalted());
  hostGXSetGpuMode(kGXGpuManual);
}

TEST_F(GXFifo, AResetWaitsForTheGpuThreadsRunToEnd) {
  // The ring is reset straight after a long flush, while the GPU thread is
  // still reading it: the reset must neither tear the ring under the reader
  // nor be undone by the reader's last read total.
  hostGXSetGpuMode(kGXGpuThread);
  GXInit(fifo.data(), kFifoSize);
  setupState();
  GXDrawDone();  // a reset drops what the GPU has not read: the state must be in
  const uint32_t hi = kFifoSize - 0x4000, lo = kFifoSize / 2;
  for (uint16_t round = 1; round <= 20; ++round) {
    for (int i = 0; i < 150; ++i) quad(float(i), float(i), float(i + 40), float(i + 20), -float(i), {i, 9, 9, 255});
    GXFlush();
    gxFifoReset(fifo.data(), kFifoSize, 0, hi, lo);
    EXPECT_EQ(gxRing.readTotal.load(), 0u) << "round " << round;
    EXPECT_EQ(readPtr(), writePtr());
    GXSetDrawSync(round);
    GXDrawDone();
    EXPECT_EQ(GXReadDrawSync(), round);
  }
  hostGXSetGpuMode(kGXGpuManual);
}

TEST_F(GXFifo, WaitForTheGpuReturnsWhileAnotherThreadKeepsItBusy) {
  // A kit closing on the main thread waits for the GPU while a screen thread
  // presents frames under the render lock: the wait must end once what was
  // sent before it is done, not when the screen thread stops.
  enum Wait { kSetThenWaitDrawDone, kWaitWritten };
  for (Wait wait : {kSetThenWaitDrawDone, kWaitWritten}) {
    SCOPED_TRACE(wait == kSetThenWaitDrawDone ? "GXSetDrawDone under the lock, GXWaitDrawDone outside"
                                              : "hostGXWaitWritten without the lock");
    hostGXSetGpuMode(kGXGpuThread);
    GXInit(fifo.data(), kFifoSize);
    setupState();
    FrameFeed feed;
    gFeed = &feed;
    GXBreakPtCallback old = GXSetBreakPtCallback(onFrameEnd);
    std::mutex renderLock;
    uint16_t framesWritten = 0;           // under renderLock
    std::atomic<bool> waiterBack{false};
    std::atomic<bool> screenStopped{false};
    constexpr uint16_t kMaxFrames = 20000;

    std::thread screen([&] {
      for (uint16_t frame = 1; frame <= kMaxFrames && !waiterBack.load(); ++frame) {
        {
          std::unique_lock<std::mutex> lk(feed.m);
          feed.cv.wait(lk, [&] { return feed.ends.size() - feed.handedOver < 2; });
        }
        std::lock_guard<std::mutex> render(renderLock);
        quad(float(frame % 600), 10, float(frame % 600 + 20), 30, -1, {frame & 255, 40, 90, 255});
        GXSetDrawSync(frame);
        GXSetDrawDone();  // as a present may: the markers' numbers run on past the waiter's
        void* end = writePtr();
        if (frame == 1) GXEnableBreakPt(end);
        GXFlush();
        framesWritten = frame;
        std::lock_guard<std::mutex> lk(feed.m);
        feed.ends.push_back(end);
        feed.cv.notify_all();
      }
      screenStopped = true;
      std::lock_guard<std::mutex> lk(feed.m);
      feed.stop = true;
      feed.cv.notify_all();
    });

    {
      std::unique_lock<std::mutex> lk(feed.m);
      feed.cv.wait(lk, [&] { return feed.ends.size() >= 3; });
    }
    uint16_t before;
    {
      std::lock_guard<std::mutex> render(renderLock);
      before = framesWritten;
      if (wait == kSetThenWaitDrawDone) GXSetDrawDone();
    }
    if (wait == kSetThenWaitDrawDone) GXWaitDrawDone();
    else hostGXWaitWritten();
    const bool returnedWhileDrawing = !screenStopped.load();
    const uint16_t token = GXReadDrawSync();
    waiterBack = true;
    screen.join();

    EXPECT_TRUE(returnedWhileDrawing) << "the wait ended only when the other thread stopped sending";
    EXPECT_GE(token, before) << "returned before the frames sent ahead of it were done";
    GXDrawDone();
    EXPECT_FALSE(hostGXGpuHalted());
    GXSetBreakPtCallback(old);
    gFeed = nullptr;
    hostGXSetGpuMode(kGXGpuManual);
  }
}

TEST_F(GXFifo, VertexDataMustMatchTheDescription) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the video thread runs
  EXPECT_DEATH(
      {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition3f32(0, 0, 0);
        GXSetCullMode(GX_CULL_BACK);  // a command before the vertices are complete
      },
      "GXBegin");
  EXPECT_DEATH(
      {
        GXBegin(GX_POINTS, GX_VTXFMT0, 1);
        vertex(0, 0, 0, {1, 2, 3, 4});
        GXPosition3f32(0, 0, 0);  // one vertex too many
      },
      "beyond");
}

TEST_F(GXFifo, RecorderKeepsTheCallsSent) {
  hostGXRecord(true);
  GXSetZMode(true, GX_LEQUAL, false);
  GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  quad(0, 0, 1, 1, 0, {0, 0, 0, 0});
  hostGXRecord(false);
  GXSetZMode(true, GX_LESS, true);
  ASSERT_EQ(hostGXRecorded().size(), 3u);
  EXPECT_EQ(hostGXRecorded()[0], "GXSetZMode(1,3,0)");
  EXPECT_EQ(hostGXRecorded()[2], "GXBegin(128,0,4)");
  EXPECT_EQ(hostGXCountRecorded("GXSetBlendMode"), 1u);
  EXPECT_EQ(hostGXGetState().zFunc, GX_LESS);
  EXPECT_EQ(hostGXGetState().blendType, GX_BM_SUBTRACT);
}

}  // namespace
