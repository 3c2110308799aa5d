// The spinner's sounds, started notified so that each plays again once it
// has ended: the spin-up and spin-down sounds on switching, the loop while
// turning but not while spinning down.
#include <gtest/gtest.h>

#include "actors/spinner.h"
#include "core/str_list.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"

#include "../platform/sound_fixture.h"

namespace {

class SpinnerSound : public SoundEngine {
protected:
  void SetUp() override {
    SoundEngine::SetUp();
    s.modelType = 2;
    s.rpm = 60.0f;
    s.spinUpTime = 2.0f;
    s.spinDownTime = 2.0f;
    s.spinUpWavName = "Play_Accept";   // 0.05 s
    s.loopWavName = "Play_Line";       // 0.5 s
    s.spinDownWavName = "Play_Accept";
    String error;
    CStrList warnings;
    ASSERT_TRUE(s.setup(error, warnings)) << static_cast<const char*>(error);
    hostAudioTakePostedEvents();
  }
  CSpinner s;
};

TEST_F(SpinnerSound, EachSoundStartsAgainOnlyOnceItHasEnded) {
  const AkUniqueID accept = s.hSpinUp.id, line = s.hLoop.id;
  s.enableSpin(true);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{accept});
  s.enableSpin(true);   // still playing: restarts the ramp only
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  s.process(0.1f);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{line});
  s.process(0.1f);
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  hostAudioAdvance(48000);   // both have ended
  s.process(0.1f);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{line});
  s.enableSpin(true);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{accept});

  // Spinning down: the loop and spin-up sounds stop, the loop is not started again.
  s.enableSpin(false);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{accept});
  EXPECT_FALSE(s.loopInstance.isActive());
  hostAudioAdvance(48000);
  s.process(0.1f);
  EXPECT_TRUE(hostAudioTakePostedEvents().empty());
  EXPECT_EQ(s.spinState, 3);
}

}  // namespace
