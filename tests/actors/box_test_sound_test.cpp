// The box test's gravity shift sounds: the first at the upward crossing of a
// quarter turn, the second at three quarters, each once per swing.
#include <gtest/gtest.h>

#include <vector>

#include "actors/box_test.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"

#include "../platform/sound_fixture.h"

namespace {

class BoxTestSound : public SoundEngine {
protected:
  void SetUp() override {
    SoundEngine::SetUp();
    CSoundBankWriter bank("BoxTestSounds");
    bank.playEvent(CBoxTest::kGravityShiftSoundName1, writeToneWav(300, 0.1, 0.5, 24000));
    bank.playEvent(CBoxTest::kGravityShiftSoundName2, writeToneWav(400, 0.1, 0.5, 24000));
    const std::vector<uint8_t> bytes = bank.bytes();
    AkBankID id = 0;
    ASSERT_EQ(AK::SoundEngine::LoadBank(bytes.data(), uint32_t(bytes.size()), id), AK_Success);
  }
  void TearDown() override {
    CBoxTest::stopMessingWithGravity();
    CBoxTest::grav = 0.0f;
    SoundEngine::TearDown();
  }
};

TEST_F(BoxTestSound, EachShiftSoundStartsAtItsUpwardCrossing) {
  CBoxTest b;   // no bodies and no physics world: only the swing runs
  b.hGravityShift1.find(CBoxTest::kGravityShiftSoundName1);
  b.hGravityShift2.find(CBoxTest::kGravityShiftSoundName2);
  CBoxTest::messWithGravity(0);
  hostAudioTakePostedEvents();
  std::vector<std::pair<int, AkUniqueID>> heard;   // tenth of a second, event
  for (int tenth = 1; tenth <= 1200; ++tenth) {
    b.process(0.1f);
    for (AkUniqueID id : hostAudioTakePostedEvents()) heard.emplace_back(tenth, id);
  }
  // pi/2 / 0.07 = 22.44 s; 3 pi/2 / 0.07 = 67.3 s; the turn ends at 89.8 s and starts again.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], std::make_pair(225, b.hGravityShift1.id));
  EXPECT_EQ(heard[1], std::make_pair(674, b.hGravityShift2.id));
  EXPECT_EQ(heard[2].second, b.hGravityShift1.id);
  EXPECT_NEAR(heard[2].first, 1122, 2);   // 2 pi / 0.07 + 22.44 s
}

}  // namespace
