// Lockstep: the video interface's virtual clock drives the time base, the
// audio and video kits' clocks and the disc, so that a run is the same every
// time it is made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "host/os/os_fatal.h"
#include "host/os/os_time.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"
#include "host/video/bink.h"
#include "tests/host/disc_test_tree.h"
#include "tools/sound_bank_writer.h"
#include "tools/video_writer.h"
#include "tools/wav_writer.h"

namespace {

constexpr AkGameObjectID kObject = 7;

std::atomic<int> gReadsDone{0};
void readDone(int32_t, DVDFileInfo*) { ++gReadsDone; }

void soundEnded(uint32_t, AkCallbackInfo*) { hostTrace("test", "sound ended"); }

struct RunResult {
  std::vector<OSTime> times;      // the time base after each present
  std::vector<double> videoClock; // the video kit's clock after each present
  std::vector<std::string> trace;
  std::vector<float> audio;       // the last output frames
  bool readsBeforeEachPresentDone = true;
};

class Lockstep : public ::testing::Test {
protected:
  void SetUp() override {
    SVideoWriterOptions o;  // 10 frames at 10 per second
    std::string error;
    std::vector<uint8_t> video = writeTestVideo(o, &error);
    ASSERT_FALSE(video.empty()) << error;
    tree.add("movies/logo.ogv", video);
    tree.add("data/blob.bin", DiscTestTree::pattern(1 << 16));
    ASSERT_TRUE(tree.mount());
    CSoundBankWriter writer("Lock");
    writer.playEvent("Play_Click", writeToneWav(440, 0.25, 0.5, 48000));
    bank = writer.bytes();
  }
  void TearDown() override {
    hostTraceStop();
    hostVIShutdown();
    hostVISetLockstep(false);
    hostVISetClock(kVIClockReal);
  }

  // Presents `frames` frames the way a game loop does: a disc read queued
  // before some presents, a sound posted, a video played frame by frame, a
  // sleep now and then.
  RunResult run(int frames) {
    RunResult r;
    AkMemSettings mem{10};
    EXPECT_EQ(AK::MemoryMgr::Init(&mem), AK_Success);
    hostVISetLockstep(true);
    VIInit();
    AkInitSettings init;
    AkPlatformInitSettings platform;
    AK::SoundEngine::GetDefaultInitSettings(init);
    AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
    EXPECT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
    AK::SoundEngine::RegisterGameObj(kObject, "Test");
    AkBankID id;
    EXPECT_EQ(AK::SoundEngine::LoadBank(bank.data(), uint32_t(bank.size()), id), AK_Success);
    hostAudioClearCapture();
    EXPECT_TRUE(hostTraceStart(nullptr));

    HBINK video = BinkOpen("movies/logo.bik", 0);
    EXPECT_NE(video, nullptr);
    DVDFileInfo file;
    EXPECT_TRUE(DVDOpen("data/blob.bin", &file));
    std::vector<uint8_t> buffer(1 << 16);
    gReadsDone = 0;
    int queued = 0;
    for (int frame = 0; frame < frames; ++frame) {
      if (frame % 7 == 0) {
        DVDReadAsyncPrio(&file, buffer.data(), 1 << 16, 0, readDone, 2);
        ++queued;
      }
      if (frame == 3)
        AK::SoundEngine::PostEvent(AK::SoundEngine::GetIDFromString("Play_Click"), kObject, AK_EndOfEvent, soundEnded,
                                   nullptr);
      if (frame % 10 == 5) OSSleepTicks(kOSTimerClock / 1000);
      if (video && !BinkWait(video)) {
        BinkDoFrame(video);
        if (video->FrameNum < video->Frames) BinkNextFrame(video);
      }
      VIWaitForRetrace();
      if (gReadsDone.load() != queued) r.readsBeforeEachPresentDone = false;
      r.times.push_back(OSGetTime());
      r.videoClock.push_back(hostVideoNow());
    }
    BinkClose(video);
    DVDClose(&file);
    r.trace.clear();
    for (size_t i = 0; i < hostTraceLineCount(); ++i) r.trace.push_back(hostTraceLine(i));
    r.audio.resize(2 * 4096);
    r.audio.resize(2 * size_t(hostAudioReadCapture(r.audio.data(), 4096)));
    hostTraceStop();
    AK::SoundEngine::ClearBanks();
    AK::SoundEngine::Term();
    AK::MemoryMgr::Term();
    hostVIShutdown();
    return r;
  }

  DiscTestTree tree;
  std::vector<uint8_t> bank;
};

}  // namespace

TEST_F(Lockstep, EachPresentMovesEveryClockByItsRetraces) {
  const RunResult r = run(90);
  ASSERT_EQ(r.times.size(), 90u);
  // 1/60 s a retrace, no fraction of a tick lost; the sleeps before the 6th,
  // 16th, ... presents add their length.
  for (size_t i = 0; i < r.times.size(); ++i) {
    const OSTime sleeps = OSTime((i + 5) / 10) * (kOSTimerClock / 1000);
    EXPECT_EQ(r.times[i], kVILockstepStart + OSTime(i + 1) * kOSTimerClock / 60 + sleeps) << "present " << i;
    // The video kit's clock is the time base (a tick of it as the error): the
    // sleeps count for it too.
    EXPECT_NEAR(r.videoClock[i], double(i + 1) / 60.0 + double(sleeps) / double(kOSTimerClock),
                1.0 / double(kOSTimerClock));
  }
  EXPECT_TRUE(r.readsBeforeEachPresentDone) << "a disc read queued before a present is done when it returns";
  EXPECT_FALSE(r.audio.empty()) << "the audio kit rendered the quanta due";
  const std::vector<std::string> expected = {
      "0 disc-open movies/logo.ogv", "0 video-open movies/logo.bik", "0 disc-open data/blob.bin",
      "3 sound Play_Click",
      // Posted after 2 quanta were rendered (2,400 frames due by retrace 3),
      // 0.25 s of sound fills 12 quanta more: 14 quanta (14,336 frames) are
      // due at retrace 18 (14,400).
      "18 test sound ended",
      // The tenth frame of a 10-per-second video is due at 0.9 s.
      "54 video-end movies/logo.bik"};
  EXPECT_EQ(r.trace, expected);
}

TEST_F(Lockstep, TwoRunsOfTheSameFramesAreTheSame) {
  const RunResult first = run(40);
  const RunResult second = run(40);
  EXPECT_EQ(first.times, second.times);
  EXPECT_EQ(first.videoClock, second.videoClock);
  EXPECT_EQ(first.trace, second.trace);
  EXPECT_EQ(first.audio, second.audio);
  EXPECT_FALSE(hostTimeBaseIsVirtual()) << "shutting the clock down gave the time base back";
}

TEST_F(Lockstep, ARunThatStopsPresentingEndsAsHungWithOrWithoutAScript) {
  // Without a script the run used to wait for ever, leaving only the wall
  // clock of whatever ran it to end it.
  EXPECT_EXIT(
      {
        hostVISetLockstep(true);
        hostVISetStallSeconds(0.5);
        VIInit();
        VIWaitForRetrace();
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      },
      ::testing::ExitedWithCode(kHostExitStalled), "lockstep: no frame presented for 0 s");
}

TEST_F(Lockstep, ASleepPassesForTheVideoKitToo) {
  // A player that sleeps until its next frame is due, presenting nothing
  // meanwhile (the logo parade does), must see its frames come due.
  hostVISetLockstep(true);
  VIInit();
  HBINK video = BinkOpen("movies/logo.bik", 0);
  ASSERT_NE(video, nullptr);
  ASSERT_FALSE(BinkWait(video));
  BinkDoFrame(video);
  BinkNextFrame(video);
  int sleeps = 0;
  while (BinkWait(video) && sleeps < 1000) {
    OSSleepTicks(kOSTimerClock / 100);
    ++sleeps;
  }
  // The second frame of a 10-per-second video is due 0.1 s in: ten sleeps of 10 ms.
  EXPECT_EQ(sleeps, 10);
  BinkClose(video);
}
