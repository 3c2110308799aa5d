// Reading the screen back (the window's capture of every new frame, a named
// capture) while the GPU thread and its workers copy a picture into the very
// buffer on screen: the render device shows a frame once the GPU has reached
// its end, which is just before that frame's display copy.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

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

// The same through the capture of every new frame, which reads the screen on
// the video thread at the retrace that shows it.
TEST_F(ScreenRead, TheFrameCaptureAtARetraceDoesNotMeetTheCopy) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("screen-read-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> other(xfb.size(), 0);
  hostVISetFrameCaptureDir(dir.string().c_str());
  for (int round = 0; round < 6; ++round) {
    uint8_t* shown = round % 2 ? other.data() : xfb.data();
    VISetNextFrameBuffer(shown);  // a new buffer on screen at each retrace: each is captured
    VISetBlack(false);
    VIFlush();
    clearEfb({uint8_t(40 * round), 90, 160, 255});
    GXCopyDisp(shown, false);  // copied while the retrace shows and captures it
    GXFlush();
    hostVIRetrace(1);
  }
  hostVISetFrameCaptureDir(nullptr);
  GXDrawDone();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".png";
  EXPECT_EQ(files, 6u);
  std::filesystem::remove_all(dir);
}
