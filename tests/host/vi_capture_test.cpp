// Reading the screen back (the window's capture of every new frame, a named
// capture) while the GPU thread and its workers copy a picture into the very
// buffer on screen: the render device shows a frame once the GPU has reached
// its end, which is just before that frame's display copy.

#include <string>
#include <vector>


#include "gx_fixture.h"

namespace {

class ScreenRead : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    hostGXSetGpuMode(kGXGpuThread);
    hostGXSetWorkers(hostGXMaxWorkers());
    GXInit(fifo.data(), kFifoSize);
    setupState();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
  }
  void TearDown() override {
    GXDrawDone();
    hostGXSetWorkers(0);
    GXTest::TearDown();
    hostGXSetGpuMode(kGXGpuManual);
  }
};

// Every pixel of the picture read is the same colour: the copy it met was
// either finished or not begun, never halfway.
testing::AssertionResult onePicture(const std::vector<uint8_t>& rgba) {
  for (size_t i = 4; i < rgba.size(); ++i)
    if (rgba[i] != rgba[i % 4])
      return testing::AssertionFailure() << "pixel " << i / 4 << " differs from the first";
  return testing::AssertionSuccess();
}

}  // namespace

// The read and the copy never overlap: the thread-checker build reports the
// workers' writes against the read otherwise, and a read in the middle of a
// copy would show two pictures at once.
TEST_F(ScreenRead, AReadWhileTheGpuCopiesIntoTheShownBufferSeesOneWholePicture) {
  clearEfb({0, 0, 0, 255});
  GXCopyDisp(xfb.data(), false);
  GXDrawDone();
  VISetNextFrameBuffer(xfb.data());
  VISetBlack(false);
  VIFlush();
  hostVIRetrace(1);
  const GXColor colours[2] = {{220, 30, 40, 255}, {20, 60, 230, 255}};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    clearEfb(colours[round % 2]);           // the EFB becomes this round's colour
    GXCopyDisp(xfb.data(), false);          // ... and goes to the buffer on screen
    GXFlush();
    uint32_t w = 0, h = 0;
    hostVIReadDisplayedFrame(screen, w, h);  // while the GPU may be copying
    ASSERT_EQ(screen.size(), size_t(640) * 480 * 4);
    EXPECT_TRUE(onePicture(screen));
  }
  GXDrawDone();
  present();
  expectPixel(320, 240, {20, 60, 230});
}
