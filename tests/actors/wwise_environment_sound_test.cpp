// The sound engine applies the environments of the zones holding a sound's
// position when it starts the sound.
#include <gtest/gtest.h>

#include "actors/wwise_environment.h"
#include "framework/actor.h"
#include "core/str_list.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"

#include "../platform/sound_fixture.h"

namespace {

// Each zone counts only once its set-up has run, because set-up is what puts the zone into the
// sound engine's zone table. The default size of 10 x 10 x 9 gives hall a box from x -5 to 5 and
// cave one from x 4 to 14.
TEST_F(SoundEngine, APositionalStartTakesTheEnvironmentsOfTheZonesHoldingIt) {
  CWwiseEnvironment hall, cave;
  hall.pos.set(0, 0, 0);
  cave.pos.set(9, 0, 0);
  hall.setEnvironment(0, "Hall", 0.75f);
  hall.setEnvironment(2, "Echo", 0.25f);
  cave.setEnvironment(1, "Cave", 0.5f);
  for (CWwiseEnvironment* zone : {&hall, &cave}) {
    String error;
    CStrList warnings;
    ASSERT_TRUE(zone->setup(error, warnings)) << static_cast<const char*>(error);
  }
  // The sound's owner has its own game object, which takes the environments.
  CActor owner;
  ASSERT_TRUE(gSound->registerActorGameObject(&owner, "owner"));
  HSound sound;
  ASSERT_TRUE(sound.find("Play_Accept"));
  // At x 4.5 the point lies in both boxes, so hall's slots 0 and 2 come before cave's slot 1. A y
  // of -0.005 still counts, since the floor is widened by 0.01. At x 30 the point lies in neither
  // box.
  const struct {
    CVector position;
    uint32_t count;
    const char* names[3];
    float amounts[3];
  } rows[] = {
      {{0, 1, 0}, 2, {"Hall", "Echo"}, {0.75f, 0.25f}},
      {{4.5f, -0.005f, 0}, 3, {"Hall", "Echo", "Cave"}, {0.75f, 0.25f, 0.5f}},
      {{10, 1, 0}, 1, {"Cave"}, {0.5f}},
      {{30, 1, 0}, 0, {}, {}},
  };
  for (const auto& r : rows) {
    // Passing the owner makes the start post on the owner's game object. The engine's record of
    // that object is read back to get the environments it was sent.
    sound.start(r.position, &owner);
    HostAudioObjectInfo info;
    ASSERT_TRUE(hostAudioGetObject(hostAudioLastPostedObject(), &info));
    ASSERT_EQ(info.environmentCount, r.count) << r.position.x;
    for (uint32_t i = 0; i < r.count; ++i) {
      // Environments are compared by the ID that the sound engine hashes from each name.
      EXPECT_EQ(info.environments[i].EnvID, AK::SoundEngine::GetIDFromString(r.names[i])) << r.names[i];
      EXPECT_EQ(info.environments[i].fControlValue, r.amounts[i]) << r.names[i];
    }
  }
}

}  // namespace
