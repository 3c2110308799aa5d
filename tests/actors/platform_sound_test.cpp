// The platform's sounds: the active sound started again once it has ended
// while the platform moves, stopped in the arrival frame; the stop sound
// posted once per stop.
#include <gtest/gtest.h>

#include "actors/camera_path_actor.h"
#include "actors/platform.h"
#include "core/str_list.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"

#include "../platform/sound_fixture.h"

namespace {

class PlatformSound : public SoundEngine {
protected:
  void SetUp() override {
    SoundEngine::SetUp();
    path.setKeyCount(4);
    for (int i = 0; i < 4; ++i) {
      path.getKey(i)->position = CVector(10.0f * float(i), 0, 0);
      path.getKey(i)->tangentMode = CSplinePath::eTangentsLine;
    }
    path.setupPath();
    platform.modelType = 2;
    platform.pathActor = &path;
    platform.activeSound = "Play_Line";   // half a second
    platform.stopSound = "Play_Accept";
    String error;
    CStrList warnings;
    ASSERT_TRUE(platform.setup(error, warnings)) << static_cast<const char*>(error);
  }
  CCameraPathActor path;
  CPlatform platform;
};

TEST_F(PlatformSound, TheActiveSoundPlaysAgainAfterItEndsAndStopsOnArrival) {
  CPlatform& p = platform;
  p.startMoving(3.0f, 1.0f);
  hostAudioTakePostedEvents();
  p.process(0.1f);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{p.hActiveSound.id});
  EXPECT_TRUE(p.activeInstance.isPlaying());
  p.process(0.1f);   // still playing: not posted again
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  hostAudioAdvance(48000);   // one second: the sound has ended
  EXPECT_FALSE(p.activeInstance.isPlaying());
  p.process(0.1f);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{p.hActiveSound.id});
  EXPECT_TRUE(p.activeInstance.isPlaying());

  // The arrival frame does not count as moving: the active sound stops, the stop sound is posted once.
  p.param = 2.95f;
  p.process(0.1f);
  EXPECT_EQ(p.state, CPlatform::eState_AtEnd);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{p.hStopSound.id});
  EXPECT_FALSE(p.activeInstance.isActive());
  p.process(0.1f);
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  // Stopping a stopped platform posts nothing.
  p.stopMoving();
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{p.hStopSound.id});
  p.stopMoving();
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
}

TEST_F(PlatformSound, AnAttachedPlatformPlaysNoActiveSound) {
  CPlatform carrier;
  carrier.modelType = 2;
  carrier.attachActor(&platform);
  platform.startMoving(3.0f, 1.0f);
  hostAudioTakePostedEvents();
  platform.process(0.1f);
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  EXPECT_EQ(platform.param, 0.0f);
  platform.detachMe();
}

}  // namespace
