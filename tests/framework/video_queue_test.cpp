// The game base's videos: the queue and its entries, playing it with the
// background music switched around flagged videos, a test video played to its
// end between black frames, missing and broken files, a disc problem, and the
// skip controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal_capture.h"
#include "framework/game_base.h"
#include "host/disc/dvd.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/video/bink.h"
#include "platform/remote_input.h"
#include "platform/render_fixture.h"
#include "platform/sound_engine.h"
#include "platform/video_player.h"
#include "tools/video_writer.h"

namespace {

// The sound engine as the video queue sees it: a trace of the calls it makes.
class TraceSound : public CSoundEngineBase {
public:
  // An ordered log of only the engine calls that matter to video playback; every other override
  // returns success or a neutral value without recording anything.
  std::vector<std::string> trace;
  bool init(const char*, bool) override { return true; }
  void kill() override {}
  bool isInitialized() override { return true; }
  void readIni(CIniFile&) override {}
  void writeIni(CIniFile&) override {}
  void removeUnused() override {}
  void process(float) override { trace.push_back("process"); }
  void stop() override {}
  void stopAllInstances(CActorBase*, bool) override {}
  bool registerActorGameObject(CActorBase*, const char*) override { return true; }
  bool registerNonActorGameObject(const void*, const char*) override { return true; }
  void unregisterActorGameObject(CActorBase*) override {}
  void unregisterNonActorGameObject(const void*) override {}
  int getGameObjectIDForNonActor(const void*) override { return 0; }
  void setPositionAndOrientationForNonActorGameObject(const void*, const CVector&, const CVector&) override {}
  void setParameter(const char*, float, CActorBase*) override {}
  void setState(const char*, const char*) override {}
  bool setSwitch(const char*, const char*, CActorBase*) override { return true; }
  bool setMusicSwitch(const char*, const char*) override { return true; }
  bool setAmbienceSwitch(const char*, const char*) override { return true; }
  void resetLoadedBanks() override {}
  // Only the on flag is traced: pause(true) logs "pause" and pause(false) logs "unpause".
  void pause(bool on, bool) override { trace.push_back(on ? "pause" : "unpause"); }
  bool getMute() override { return false; }
  void setMute(bool) override {}
  void toggleMute() override {}
  HSoundInstance prepareSound(HSound&, const char*, int, bool, float) override { return HSoundInstance(); }
  HSoundInstance startSound(HSound&, const char*, int, bool, float, bool) override { return HSoundInstance(); }
  void setListenerCount(int) override {}
  void setListenerEnabled(bool, int) override {}
  void setListener(const CVector&, const CVector&, const CEulerAngles&, int) override {}
  void setMusic(const char*) override {}
  void setAmbience(const char*) override {}
  void startMusic() override { trace.push_back("startMusic"); }
  void startAmbience() override { trace.push_back("startAmbience"); }
  void stopMusic() override { trace.push_back("stopMusic"); }
  void stopAmbience() override { trace.push_back("stopAmbience"); }
  void disableBackgroundMusic() override { trace.push_back("musicOff"); }
  void enableBackgroundMusic() override { trace.push_back("musicOn"); }
  float getChannelVolume(int) override { return 1.0f; }
  void setChannelVolume(int, float) override {}
  void setDefaultChannelVolumes() override {}
  float getCurrentChannelVolume(int) override { return 1.0f; }
  bool setMasterReverb(int) override { return true; }
  bool setMasterReverb(const char*) override { return true; }
  void addDebugVars(CDevMenuNode*) override {}
  void addDebugToDisplayList(CDisplayList*) override {}
  void memoryUsageReport(COutStream*, bool) override {}
  int configureTheoraAudio(int, int) override { return 0; }
  int startTheoraAudio() override { return 0; }
  int stopTheoraAudio() override { return 0; }
  int readyForMoreTheoraAudioData() override { return 0; }
  int submitTheoraAudioBuffer(const void*, int) override { return 0; }
};

// A game that watches each open attempt and drives the video clock one
// frame per video frame, as the display would.
class VideoGame : public CGameBase {
public:
  // Records every open attempt, including each retry of the same path, before the real playVideo
  // runs.
  bool playVideo(const char* path, bool loop, uint32_t flags) override {
    attempts.push_back(path);
    return CGameBase::playVideo(path, loop, flags);
  }
  // Runs once per played video step. The first call snapshots the display copies made before the
  // first frame, every call updates the count at the latest frame, and the manual clock moves on
  // by one frame of a 30 fps clip.
  void processPlayVideo(CVideoPlayer*) override {
    if (hookCalls++ == 0) copiesAtFirstFrame = hostGXCountRecorded("GXCopyDisp");
    copiesAtLastFrame = hostGXCountRecorded("GXCopyDisp");
    hostVideoAdvanceClock(1.0 / 30.0);
  }
  std::vector<std::string> attempts;
  int hookCalls = 0;
  size_t copiesAtFirstFrame = 0, copiesAtLastFrame = 0;
};

class VideoQueue : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    // A three-frame, 30 fps clip is written in memory, so playback ends after a known number of
    // clock steps.
    SVideoWriterOptions clip;
    clip.frames = 3;
    clip.framesPerSecond = 30;
    std::string error;
    const std::vector<uint8_t> video = writeTestVideo(clip, &error);
    ASSERT_FALSE(video.empty()) << error;
    tree.add("video/clip.ogv", video);
    // Sixty-four repeated bytes under a .bik name give a file that exists but cannot be played,
    // which the retry test relies on.
    tree.add("video/broken.bik", std::vector<uint8_t>(64, 0x5A));
    ASSERT_TRUE(tree.mount());
    DVDInit();
    // With the manual clock the video moves only when processPlayVideo advances it, so the frame
    // and copy counts are the same on every run.
    hostVideoSetManualClock(true);
    initPlatformVideoFileExtensions();
    // The global engine is swapped for the tracer so the queue's sound calls land in sound.trace;
    // TearDown puts the saved engine back.
    savedSound = gSoundBase;
    gSoundBase = &sound;
    // Set to one thirtieth of a second, the clip's frame period.
    game.m_fFrameTime = 1.0f / 30.0f;
  }
  void TearDown() override {
    gSoundBase = savedSound;
    // Closes any video that a failed test left open.
    theVideoPlayer.close(true);
    hostVideoSetManualClock(false);
    // Clears injected drive statuses so a disc problem cannot carry into later tests.
    hostDiscResetTroubles();
    RenderDeviceTest::TearDown();
  }
  DiscTestTree tree;
  TraceSound sound;
  CSoundEngineBase* savedSound = nullptr;
  VideoGame game;
};

}  // namespace

TEST_F(VideoQueue, EntriesAreBaseNamesInTheVideoFolderAndTheNinthIsFatal) {
  // The folder and the extension are both dropped: movies\\intro.bik is stored as video\\intro.
  game.queueVideo("movies\\intro.bik", 0);
  game.queueVideo("Logo", 4);
  game.queueCredits();
  ASSERT_EQ(game.videoQueueCount, 3);
  EXPECT_STREQ(game.videoQueue[0].fileName, "video\\intro");
  EXPECT_STREQ(game.videoQueue[1].fileName, "video\\Logo");
  EXPECT_EQ(game.videoQueue[1].flags, 4u);
  EXPECT_STREQ(game.videoQueue[2].fileName, "video\\credits");
  EXPECT_EQ(game.videoQueue[2].flags, 1u);
  // The name is 200 characters long, so it is cut to kMaxVideoPathLength - 1 characters to leave
  // room for the terminator.
  game.queueVideo(std::string(200, 'x').c_str(), 0);   // cut to the entry
  EXPECT_EQ(std::string(game.videoQueue[3].fileName).size(), size_t(CGameBase::kMaxVideoPathLength - 1));
  // Entries 4 to 7 fill the queue to eight; the ninth call fails fatally and the count stays at
  // eight.
  for (int i = 4; i < 8; ++i) game.queueVideo("more", 0);
  EXPECT_EQ(fatal_capture::fatalMessageOf([&] { game.queueVideo("ninth", 0); }), "CGame::queueVideo - too many");
  EXPECT_EQ(game.videoQueueCount, 8);
}

TEST_F(VideoQueue, MusicGoesOffForFlaggedVideosAndMissingFilesAreSkipped) {
  game.queueVideo("a", 1);
  game.queueVideo("b", 1);
  game.queueVideo("c", 0);
  game.queueVideo("d", 1);
  // Playing the queue resets this delay to zero, as checked below.
  game.setVideoExitInputDelay(2.0f);
  game.playQueuedVideos(false, true);
  // Music is switched only when the flag changes between entries. For a(1), b(1), c(0), d(1): one
  // musicOff before the a–b run, musicOn for c, musicOff for d, then music, ambience, the pause
  // and the background music are restored at the end.
  EXPECT_EQ(sound.trace, (std::vector<std::string>{"stopMusic", "stopAmbience", "pause", "musicOff", "musicOn",
                                                   "musicOff", "process", "startMusic", "startAmbience", "unpause",
                                                   "musicOn"}));
  // None of these files exist, so each gets exactly one attempt and is skipped, unlike the four
  // tries of the broken file.
  EXPECT_EQ(game.attempts, (std::vector<std::string>{"video\\a", "video\\b", "video\\c", "video\\d"}));
  EXPECT_EQ(game.videoQueueCount, 0);
  EXPECT_EQ(game.getVideoExitInputDelay(), 0.0f);

  sound.trace.clear();
  game.queueVideo("a", 1);
  game.playQueuedVideos(true, false);   // the game manages its sound itself
  EXPECT_TRUE(sound.trace.empty());
  game.playQueuedVideos(false, true);   // an empty queue does nothing
  EXPECT_TRUE(sound.trace.empty());
}

TEST_F(VideoQueue, ATestVideoPlaysToItsEndBetweenBlackFrames) {
  // Recording display calls lets the test count GXCopyDisp copies before, during and after the
  // clip.
  hostGXRecord(true);
  game.queueVideo("clip", 0);
  game.playQueuedVideos(false, false);
  hostGXRecord(false);
  ASSERT_EQ(game.attempts, (std::vector<std::string>{"video\\clip"}));
  EXPECT_EQ(game.hookCalls, 2);                  // until the step that reaches its last frame
  EXPECT_EQ(game.copiesAtFirstFrame, 2u);        // two black frames before
  const size_t after = hostGXCountRecorded("GXCopyDisp") - game.copiesAtLastFrame;
  EXPECT_TRUE(after == 2 || after == 3) << after;   // the last picture, if new, then two black frames
  // The player is closed once the queue has finished.
  EXPECT_FALSE(theVideoPlayer.isOpen());
}

TEST_F(VideoQueue, ABrokenFileIsRetriedABoundedNumberOfTimesThenTheNextPlays) {
  game.queueVideo("broken", 0);
  game.queueVideo("clip", 0);
  game.playQueuedVideos(false, false);
  ASSERT_EQ(game.attempts.size(), 5u);   // the first try and three more, then the clip
  // attempts[0] to attempts[3] are all the broken file: four tries before it is given up.
  EXPECT_EQ(game.attempts[3], "video\\broken");
  EXPECT_EQ(game.attempts[4], "video\\clip");
  // After the broken entry is dropped, the clip still plays through its two hooked steps.
  EXPECT_EQ(game.hookCalls, 2);
}

TEST_F(VideoQueue, WhileTheDriveReportsAProblemAVideoIsNeverSkipped) {
  // Cover open for 12 polls of the drive: even a file the lookup cannot see
  // is tried again until the drive is well, and only then skipped.
  hostDiscInjectDriveStatus(5, 12);
  // "gone" is never added to the disc tree, so the lookup can never find it.
  game.queueVideo("gone", 0);
  game.playQueuedVideos(false, false);
  // Retries continued for as long as the injected status lasted, far past a single attempt.
  EXPECT_GT(game.attempts.size(), 6u);
  // Every injected poll was used up before the video was finally dropped.
  EXPECT_EQ(hostDiscInjectedPollsLeft(), 0);
}

TEST_F(VideoQueue, SkipControlsAreTestedAndClearedInOrderOnEveryPort) {
  // Clears every latch on every port, so only the latches set below can cause a skip.
  for (SController& c : gController) std::fill(std::begin(c.buttonLatch), std::end(c.buttonLatch), 0);
  EXPECT_FALSE(game.checkForExitVideo());
  gController[0].buttonLatch[35] = 1;   // control 135, tested last
  gController[0].buttonLatch[8] = 1;    // control 108, tested fourth
  // Each successful check clears only the first set control in test order, so two set latches take
  // two checks.
  EXPECT_TRUE(game.checkForExitVideo());
  EXPECT_EQ(gController[0].buttonLatch[8], 0);
  EXPECT_EQ(gController[0].buttonLatch[35], 1);   // not reached
  EXPECT_TRUE(game.checkForExitVideo());
  EXPECT_EQ(gController[0].buttonLatch[35], 0);
  EXPECT_FALSE(game.checkForExitVideo());
  // buttonLatch is indexed by control number minus 100, as with indexes 8 and 35 above.
  const int controls[] = {107, 131, 134, 108, 132, 133, 125, 126, 135};
  // Each control alone, on port 7, causes one skip and is cleared by it, so the next check finds
  // nothing.
  for (int control : controls) {
    gController[7].buttonLatch[control - 100] = 1;
    EXPECT_TRUE(game.checkForExitVideo()) << control;
    EXPECT_FALSE(game.checkForExitVideo()) << control;
  }
  gController[3].buttonLatch[0] = 1;   // A is not a skip control
  EXPECT_FALSE(game.checkForExitVideo());
  // Reset by hand because the fixture does not clear controller latches.
  gController[3].buttonLatch[0] = 0;
}
