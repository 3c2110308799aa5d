// The video-kit stand-in over FFmpeg: files on the disc, frames, key frames,
// the clock, reading ahead, read errors and sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/disc/dvd.h"
#include "host/trace/trace.h"
#include "host/video/bink.h"
#include "tests/host/disc_test_tree.h"
#include "tools/video_writer.h"

namespace {

// Red, green, blue, white in BT.601 video range: Y, cR (V), cB (U).
struct SYuv {
  int y, cr, cb;
};
constexpr SYuv kExpected[4] = {{81, 240, 90}, {145, 34, 54}, {41, 110, 240}, {235, 128, 128}};

class VideoKit : public ::testing::Test {
protected:
  void SetUp() override {
    SVideoWriterOptions o;
    std::string error;
    std::vector<uint8_t> video = writeTestVideo(o, &error);
    ASSERT_FALSE(video.empty()) << error;
    tree.add("movies/intro.ogv", video);
    o.sound = true;
    o.frames = 20;
    std::vector<uint8_t> withSound = writeTestVideo(o, &error);
    ASSERT_FALSE(withSound.empty()) << error;
    tree.add("movies/Loading_Sound.ogg", withSound);
    ASSERT_TRUE(tree.mount());
    hostVideoSetManualClock(true);
    BinkSetIOSize(0);
  }
  void TearDown() override {
    BinkClose(bink);
    hostVideoFailReads(0);
    hostVideoSetManualClock(false);
  }
  // Registers two frame-buffer sets owned by the test.
  void registerBuffers() {
    BINKFRAMEBUFFERS& fb = registered;
    BinkGetFrameBuffersInfo(bink, &fb);
    planes.assign(6, {});
    for (int s = 0; s < 2; ++s) {
      BINKPLANE* p[3] = {&fb.Frames[s].YPlane, &fb.Frames[s].cRPlane, &fb.Frames[s].cBPlane};
      for (int i = 0; i < 3; ++i) {
        uint32_t w = i ? fb.cRcBBufferWidth : fb.YABufferWidth, h = i ? fb.cRcBBufferHeight : fb.YABufferHeight;
        planes[size_t(s * 3 + i)].assign(size_t(w + 8) * h, 0);
        p[i]->Buffer = planes[size_t(s * 3 + i)].data();
        p[i]->BufferPitch = w + 8;
      }
    }
    BinkRegisterFrameBuffers(bink, &fb);
  }
  // The colour in the middle of the set holding the last decoded frame.
  SYuv centre() {
    int set = registered.FrameNum;
    EXPECT_EQ(set, (decodes + 1) % 2);  // the sets alternate, the first decode going to set 0
    const BINKFRAMEPLANESET& s = registered.Frames[set];
    auto at = [](const BINKPLANE& p, uint32_t x, uint32_t y) {
      return int(static_cast<const uint8_t*>(p.Buffer)[y * p.BufferPitch + x]);
    };
    return {at(s.YPlane, 32, 24), at(s.cRPlane, 16, 12), at(s.cBPlane, 16, 12)};
  }
  int decode() {
    int r = BinkDoFrame(bink);
    ++decodes;
    return r;
  }
  static void expectNear(const SYuv& got, const SYuv& want) {
    EXPECT_NEAR(got.y, want.y, 6);
    EXPECT_NEAR(got.cr, want.cr, 8);
    EXPECT_NEAR(got.cb, want.cb, 8);
  }

  DiscTestTree tree;
  HBINK bink = nullptr;
  std::vector<std::vector<uint8_t>> planes;
  BINKFRAMEBUFFERS registered{};
  int decodes = 0;
};

TEST_F(VideoKit, BikNameOpensTheFilePresentWithItsProperties) {
  bink = BinkOpen("/MOVIES/Intro.bik", 0x104400);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(bink->Width, 64u);
  EXPECT_EQ(bink->Height, 48u);
  EXPECT_EQ(bink->Frames, 10u);
  EXPECT_EQ(bink->FrameNum, 1u);
  EXPECT_EQ(double(bink->FrameRate) / bink->FrameRateDiv, 10.0);
  EXPECT_EQ(bink->OpenFlags, 0x104400u);
  EXPECT_EQ(bink->NumTracks, 0u);
}

TEST_F(VideoKit, NamesOutsideTheDiscOrMissingAreRefused) {
  for (const char* name : {"/movies/none.bik", "/../movies/intro.bik", "/movies/../../etc/passwd", "", "/movies"}) {
    EXPECT_EQ(BinkOpen(name, 0), nullptr) << name;
    EXPECT_STRNE(BinkGetError(), "") << name;
  }
}

TEST_F(VideoKit, FramesDecodeInOrderAndWrapToTheFirst) {
  bink = BinkOpen("/movies/intro.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  registerBuffers();
  for (uint32_t k = 1; k <= 12; ++k) {
    ASSERT_EQ(bink->FrameNum, (k - 1) % 10 + 1);
    ASSERT_EQ(decode(), 0) << k;
    SCOPED_TRACE(k);
    expectNear(centre(), kExpected[(bink->FrameNum - 1) % 4]);
    BinkNextFrame(bink);
  }
}

TEST_F(VideoKit, KeyFramesAndGoto) {
  bink = BinkOpen("/movies/intro.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  registerBuffers();
  // The encoder chooses where key frames fall; the first is always one.
  EXPECT_EQ(BinkGetKeyFrame(bink, 1, 0), 1u);
  for (uint32_t n = 1; n <= 10; ++n) {
    uint32_t key = BinkGetKeyFrame(bink, n, 0);
    EXPECT_TRUE(key >= 1 && key <= n) << n;
  }
  EXPECT_EQ(BinkGetKeyFrame(bink, 0, 0), 0u);
  EXPECT_EQ(BinkGetKeyFrame(bink, 11, 0), 0u);
  BinkGoto(bink, 7, 0);
  ASSERT_EQ(decode(), 0);
  expectNear(centre(), kExpected[6 % 4]);
  BinkGoto(bink, 2, 0);  // backwards
  ASSERT_EQ(decode(), 0);
  expectNear(centre(), kExpected[1]);
}

// Title cards: pictures that repeat the one before are left out of the file
// by the encoder. The frames keep their times, so a card lasts its whole
// length and shows each picture until the next; a card ending still keeps
// its end too.
TEST_F(VideoKit, PicturesAnEncoderLeftOutStillTakeTheirFrames) {
  // Red for frames 1-12, then blue; the first card ends on a green frame.
  struct SCard {
    const char* name;
    bool greenEnd;
  };
  for (const SCard& card : {SCard{"movies/ends_on_a_change.ogv", true}, SCard{"movies/ends_still.ogv", false}}) {
    SCOPED_TRACE(card.name);
    SVideoWriterOptions o;
    o.frames = 30;
    o.keyFrameInterval = 100;
    o.colours.assign(30, 0xFF0000);
    std::fill(o.colours.begin() + 12, o.colours.end(), 0x0000FF);
    if (card.greenEnd) o.colours.back() = 0x00FF00;
    std::string error;
    const std::vector<uint8_t> video = writeTestVideo(o, &error);
    ASSERT_FALSE(video.empty()) << error;
    tree.add(card.name, video);
    ASSERT_TRUE(tree.mount());
    BinkClose(bink);
    bink = BinkOpen(("/" + std::string(card.name)).c_str(), 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->Frames, 30u);  // three seconds at 10 fps
    registerBuffers();
    decodes = 0;
    auto expected = [&](uint32_t k) { return kExpected[k <= 12 ? 0 : k == 30 && card.greenEnd ? 1 : 2]; };
    // Frame by frame to the end by the clock, then back to the start.
    for (uint32_t k = 1; k <= 30; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(BinkWait(bink), 0);
      ASSERT_EQ(decode(), 0);
      expectNear(centre(), expected(k));
      BinkNextFrame(bink);
      EXPECT_NE(BinkWait(bink), 0);
      hostVideoAdvanceClock(0.1);
    }
    EXPECT_EQ(bink->FrameNum, 1u);
    ASSERT_EQ(decode(), 0);
    expectNear(centre(), kExpected[0]);
    BinkGoto(bink, 20, 0);
    ASSERT_EQ(decode(), 0);
    expectNear(centre(), kExpected[2]);
    EXPECT_LE(BinkGetKeyFrame(bink, 20, 0), 20u);
  }
}

TEST_F(VideoKit, ClockPacesFramesAndPauseHoldsIt) {
  bink = BinkOpen("/movies/intro.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(BinkWait(bink), 0);  // the first frame is due at once
  ASSERT_EQ(BinkDoFrame(bink), 0);
  BinkNextFrame(bink);
  EXPECT_NE(BinkWait(bink), 0);
  hostVideoAdvanceClock(0.05);
  EXPECT_NE(BinkWait(bink), 0);
  EXPECT_EQ(BinkPause(bink, 1), 1);
  hostVideoAdvanceClock(1.0);
  EXPECT_NE(BinkWait(bink), 0);  // paused
  EXPECT_EQ(BinkShouldSkip(bink), 0);
  EXPECT_EQ(BinkPause(bink, 0), 0);
  EXPECT_NE(BinkWait(bink), 0);  // the pause does not count
  hostVideoAdvanceClock(0.05);
  EXPECT_EQ(BinkWait(bink), 0);
  EXPECT_EQ(BinkShouldSkip(bink), 0);
  hostVideoAdvanceClock(0.2);
  EXPECT_EQ(BinkShouldSkip(bink), 1);  // more than two frames behind
}

TEST_F(VideoKit, ReadAheadFillsTheBufferUnlessSuspended) {
  BinkSetIOSize(48);  // a few of this video's packets
  bink = BinkOpen("/movies/intro.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  BINKREALTIME rt;
  BinkGetRealtime(bink, &rt, 0);
  EXPECT_EQ(rt.ReadBufferSize, 48u);
  EXPECT_GE(rt.ReadBufferUsed, 48u);  // topped up to the I/O size
  EXPECT_EQ(rt.Frames, 10u);
  EXPECT_EQ(BinkControlBackgroundIO(bink, BINKBGIOSUSPEND), 0);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(BinkDoFrame(bink), 0);
    BinkNextFrame(bink);
  }
  BinkGetRealtime(bink, &rt, 0);
  EXPECT_LT(rt.ReadBufferUsed, 48u);  // decoding drained it, nothing read ahead
  EXPECT_EQ(BinkControlBackgroundIO(bink, BINKBGIORESUME), 1);
  BinkGetRealtime(bink, &rt, 0);
  EXPECT_GE(rt.ReadBufferUsed, 48u);
}

TEST_F(VideoKit, FailingReadsSetTheReadError) {
  BinkSetIOSize(64);
  bink = BinkOpen("/movies/intro.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(bink->ReadError, 0);
  hostVideoFailReads(1 << 20);
  int result = 0;
  for (int k = 0; k < 10 && result == 0; ++k) {
    result = BinkDoFrame(bink);
    BinkNextFrame(bink);
  }
  EXPECT_EQ(result, -1);
  EXPECT_NE(bink->ReadError, 0);
}

TEST_F(VideoKit, SoundTrackFollowsTheTrackVolume) {
  BinkSetIOSize(64);  // reading, and so the sound, follows the pictures
  auto play = [&](int volume, float* peak) {
    bink = BinkOpen("/movies/loading_sound.bik", 0);
    EXPECT_NE(bink, nullptr) << BinkGetError();
    if (!bink) return 0;
    EXPECT_EQ(bink->NumTracks, 1u);
    BinkSetVolume(bink, 0, volume);
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(BinkDoFrame(bink), 0);
      BinkNextFrame(bink);
    }
    std::vector<float> samples(size_t(48000) * 4);
    int got = hostVideoReadAudio(bink, samples.data(), 96000);
    *peak = 0;
    for (int i = 0; i < got * 2; ++i) *peak = std::max(*peak, std::fabs(samples[size_t(i)]));
    BinkClose(bink);
    bink = nullptr;
    return got;
  };
  float peak = 0;
  EXPECT_GT(play(40000, &peak), 48000 * 3 / 2);  // most of the two seconds
  EXPECT_NEAR(peak, 0.5f, 0.1f);                  // clamped to full volume
  EXPECT_GT(play(16384, &peak), 0);
  EXPECT_NEAR(peak, 0.25f, 0.05f);
  EXPECT_GT(play(-5, &peak), 0);
  EXPECT_EQ(peak, 0.0f);
}

TEST_F(VideoKit, TrackVolumesAreClampedAndCheckedPerTrack) {
  bink = BinkOpen("/movies/loading_sound.bik", 0);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(hostVideoTrackVolume(bink, 0), 32768);
  BinkSetVolume(bink, 0, 40000);
  EXPECT_EQ(hostVideoTrackVolume(bink, 0), 32768);
  BinkSetVolume(bink, 0, -5);
  EXPECT_EQ(hostVideoTrackVolume(bink, 0), 0);
  BinkSetVolume(bink, 1, 100);  // no such track
  EXPECT_EQ(hostVideoTrackVolume(bink, 1), -1);
}

}  // namespace

TEST_F(VideoKit, AVideoClosedOnItsLastFrameHasEndedOneClosedBeforeHasNot) {
  // A player stops a video that does not loop as soon as it stands on the
  // last frame, without decoding it; one skipped stops earlier.
  ASSERT_TRUE(hostTraceStart(nullptr));
  for (const uint32_t stopAt : {10u, 9u}) {
    SCOPED_TRACE(stopAt);
    bink = BinkOpen("/movies/intro.bik", 0);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    while (bink->FrameNum < stopAt) {
      ASSERT_EQ(decode(), 0);
      BinkNextFrame(bink);
    }
    BinkClose(bink);
    bink = nullptr;
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < hostTraceLineCount(); ++i)
    if (hostTraceLine(i).find("video-") != std::string::npos) lines.push_back(hostTraceLine(i));
  hostTraceStop();
  EXPECT_EQ(lines, (std::vector<std::string>{"0 video-open /movies/intro.bik", "0 video-end /movies/intro.bik",
                                             "0 video-open /movies/intro.bik"}));
}
