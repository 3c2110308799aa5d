// The emitter's sound: started once while no instance is held, stopped by a
// kill except for a one-shot, forgotten (not stopped) by set-up.
#include <gtest/gtest.h>

#include "actors/emitter.h"
#include "core/str_list.h"
#include "host/audio/ak_sound_engine.h"
#include "platform/sound_handle.h"

#include "../platform/sound_fixture.h"

namespace {

class EmitterSound : public SoundEngine {
protected:
  void setUp(CEmitter& e) {
    String error;
    CStrList warnings;
    ASSERT_TRUE(e.setup(error, warnings)) << static_cast<const char*>(error);
  }
};

TEST_F(EmitterSound, AContinuousEmitterPostsItsSoundOnceAndAKillStopsIt) {
  CEmitter e;
  e.soundName = "Play_Line";   // half a second
  e.overrideSoundVolume = 1;
  e.soundVolume = 0.5f;
  setUp(e);
  ASSERT_TRUE(bool(e.sound));
  EXPECT_FALSE(e.soundInstance.isActive());
  e.process(0.1f);
  ASSERT_TRUE(e.soundInstance.isActive());
  EXPECT_EQ(hostAudioLastPostedEvent(), e.sound.id);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 1);
  const uint32_t playing = e.soundInstance.playingID;
  // The handle stays held after the sound ends, so it is not posted again.
  hostAudioAdvance(48000);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
  for (int i = 0; i < 3; ++i) e.process(0.1f);
  EXPECT_EQ(e.soundInstance.playingID, playing);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
  // A kill stops a playing sound; the next start posts a new one.
  e.activate(false);
  e.activate(true);
  hostAudioAdvance(480);
  EXPECT_NE(e.soundInstance.playingID, playing);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 1);
  e.activate(false);
  EXPECT_FALSE(e.soundInstance.isActive());
  hostAudioAdvance(480);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 0);
  // Set-up forgets the instance without stopping it.
  e.activate(true);
  setUp(e);
  EXPECT_FALSE(e.soundInstance.isActive());
  hostAudioAdvance(480);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 1);
}

TEST_F(EmitterSound, AOneShotStartedByScriptKeepsItsSoundThroughAKill) {
  CEmitter e;
  e.emitterActiveType = eEmitterActiveType_OneShot;
  e.soundName = "Play_Line";
  setUp(e);
  e.emitterActive = 0;
  e.activate(true);
  EXPECT_EQ(e.emitterActive, 0);   // cleared once the sound started
  EXPECT_TRUE(e.soundInstance.isActive());
  e.process(0.1f);
  e.activate(false);
  EXPECT_TRUE(e.soundInstance.isActive());
  hostAudioAdvance(480);
  EXPECT_EQ(hostAudioActiveVoiceCount(), 1);
}

}  // namespace
