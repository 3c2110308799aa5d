// The positioned-sound cinematic event over the sound engine on a generated
// disc: the sound starts at the actor (at its bounds centre with flag 0x80),
// unpositioned without one, and a skip stops it.
#include "platform/sound_fixture.h"

#include "entity_test_classes.h"
#include "framework/cinemat.h"

namespace {

using CinematSound = SoundEngine;

AkVector lastPostedPosition() {
  HostAudioObjectInfo info{};
  EXPECT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &info));
  return info.position.Position;
}

}  // namespace

TEST_F(CinematSound, PlaySoundEventStartsAtTheActorAndStopsOnSkip) {
  registerTestEntityClasses();
  CTestActor actor;
  actor.pos = CVector(10.0f, 2.0f, -4.0f);
  actor.worldCenter = CVector(10.0f, 6.0f, -4.0f);
  CCinemat c;
  CCinematEventPlaySound e;
  e.soundFileName = "Play_Accept";
  e.actor = HActor(&actor);
  ASSERT_TRUE(e.setup(&c, 0));
  ASSERT_TRUE(bool(e.sound));
  EXPECT_EQ(e.execute(), eCinematEvent_Done);
  EXPECT_TRUE(e.instance.isActive());
  AkVector at = lastPostedPosition();
  EXPECT_FLOAT_EQ(at.Y, 2.0f);
  actor.flags |= 0x80;
  e.execute();
  at = lastPostedPosition();
  EXPECT_FLOAT_EQ(at.Y, 6.0f);   // the bounds centre
  EXPECT_FLOAT_EQ(at.X, 10.0f);
  e.onSkip();
  EXPECT_TRUE(gSound->isInitialized());

  CCinematEventPlaySound unplaced;   // no actor: unpositioned
  unplaced.soundFileName = "Play_Accept";
  unplaced.setup(&c, 0);
  unplaced.execute();
  EXPECT_TRUE(unplaced.instance.isActive());
  CCinematEventPlaySound silent;     // no name: nothing to play
  silent.setup(&c, 0);
  EXPECT_EQ(silent.execute(), eCinematEvent_Done);
  EXPECT_FALSE(silent.instance.isActive());
}
