// The sound emitter's one start (and retries after a failed one) and the
// path point's marker box.
#include <gtest/gtest.h>

#include "cast/path_point.h"
#include "cast/sound_emitter.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/audio/ak_sound_engine.h"

#include "../platform/sound_fixture.h"

namespace {

class SoundEmitterTest : public SoundEngine {
protected:
  // Events posted during setup are drained, so later checks see only what process() posts.
  void setUp(CSoundEmitter& e, const char* sound) {
    e.soundName = sound;
    String error;
    CStrList warnings;
    ASSERT_TRUE(e.setup(error, warnings)) << static_cast<const char*>(error);
    hostAudioTakePostedEvents();
  }
  CGameBase game;
};

// Three frames post exactly one event, so the sound starts once and the instance stays. The marker
// box runs from -0.5 in x to 1 in y whatever the sound settings.
TEST_F(SoundEmitterTest, StartsOnceAndKeepsPlaying) {
  CSoundEmitter e;
  e.overrideSoundVolume = 1;
  e.soundVolume = 0.5f;
  e.overrideSoundMinMaxDist = 1;
  e.soundMinDist = 2.0f;
  e.soundMaxDist = 20.0f;
  setUp(e, "Play_Accept");
  ASSERT_TRUE(e.m_oSound);
  for (int i = 0; i < 3; ++i) e.process(1.0f / 30.0f);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{e.m_oSound.id});
  EXPECT_TRUE(e.m_oSoundInstance);
  const CBoundingBox3D box = e.localBox;
  EXPECT_EQ(box.min.x, -0.5f);
  EXPECT_EQ(box.max.y, 1.0f);
}

// An empty name caches no event, and nothing starts. An event id that no bank holds fails to
// start, and the failure is not final: once a real event is cached, the next process() starts it.
TEST_F(SoundEmitterTest, AFailedStartIsTriedAgainAndAnEmptyNameStartsNothing) {
  CSoundEmitter e;
  setUp(e, "");
  e.process(0.1f);
  EXPECT_FALSE(e.m_oSound);
  EXPECT_FALSE(e.m_oSoundInstance);

  e.m_oSound = 0x7777;   // an event no bank holds
  e.process(0.1f);
  EXPECT_FALSE(e.m_oSoundInstance);
  ASSERT_TRUE(e.m_oSound.cache("Play_Accept"));
  e.process(0.1f);
  EXPECT_TRUE(e.m_oSoundInstance);
  EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{e.m_oSound.id});
}

// Setup clears the enabled, collision and processable flags even when they were set. The box is
// the size centred in x and z with its base at y 0: size (2, 3, 4) gives x ±1, y 0..3, z ±2.
TEST(PathPoint, IsAPassiveBoxOfItsSize) {
  CGameBase game;
  CPathPoint p;
  p.size.set(2, 3, 4);
  p.flags |= CActorBase::eFlag_Processable | CActorBase::eFlag_Collision;
  String error;
  CStrList warnings;
  ASSERT_TRUE(p.setup(error, warnings));
  EXPECT_EQ(p.localBox.min, CVector(-1, 0, -2));
  EXPECT_EQ(p.localBox.max, CVector(1, 3, 2));
  EXPECT_EQ(p.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision | CActorBase::eFlag_Processable), 0u);
  EXPECT_FALSE(p.restOnActorValid);
  EXPECT_TRUE(p.leftSide);
  EXPECT_EQ(CPathPoint::fileVersion, 5);
  EXPECT_STREQ(CPathPoint::registryEntry.name, "CPathPoint");
}

}  // namespace
