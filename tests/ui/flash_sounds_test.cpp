// The menus' UI sounds and music over the sound engine with a bank of the
// four events, read with a manual audio clock.
#include <gtest/gtest.h>

#include "core/vector.h"
#include "host/audio/ak_bank_format.h"
#include "host/disc_test_tree.h"
#include "menu_sound_fixture.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "ui/flash_sounds.h"

namespace {

// Adds nothing of its own, so every test here runs on MenuSoundTest's setup and teardown.
class FlashSoundsTest : public MenuSoundTest {};

}  // namespace

TEST_F(FlashSoundsTest, UiSoundsAndMenuMusic) {
  {
    // Kept in an inner block so its destructor runs before the audio clock is advanced at the end.
    FlashSounds sounds;
    EXPECT_FALSE(sounds.m_bLoaded);
    // Before vLoad no event is resolved, so a play request posts nothing.
    sounds.vPlayUISound(FlashSounds::eUISound_Select);
    EXPECT_TRUE(hostAudioTakePostedEvents().empty()) << "nothing resolved before vLoad";
    sounds.vLoad();
    ASSERT_TRUE(sounds.m_bLoaded);
    // vLoad fills each slot with the ID GetIDFromString gives for the name at the same index of
    // c_aszUISounds.
    for (int i = 0; i < FlashSounds::eUISound_Count; ++i)
      EXPECT_EQ(sounds.m_aSounds[i].sound.id, AK::SoundEngine::GetIDFromString(FlashSounds::c_aszUISounds[i]));
    sounds.vPlayUISound(FlashSounds::eUISound_Cancel);
    // Of these two requests only Cancel is expected to post, so the value 3 cast to TUISounds
    // posts no event.
    sounds.vPlayUISound(FlashSounds::TUISounds(3));
    EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{AK::SoundEngine::GetIDFromString("Play_Cancel")});
    EXPECT_TRUE(sounds.m_aSounds[1].instance.isActive());

    sounds.vStartBackgroundMusic();
    EXPECT_TRUE(sounds.m_musicInstance.isPlaying());
    // A second start while the music plays posts nothing more, so Play_MenuMusic is taken only
    // once.
    sounds.vStartBackgroundMusic();
    EXPECT_EQ(hostAudioTakePostedEvents(), std::vector<AkUniqueID>{AK::SoundEngine::GetIDFromString("Play_MenuMusic")})
        << "started once while it plays";
    // Stopping ends playback and empties the m_music handle, and after it a start plays again.
    sounds.vStopBackgroundMusic();
    EXPECT_FALSE(sounds.m_musicInstance.isPlaying());
    EXPECT_FALSE(bool(sounds.m_music));
    sounds.vStartBackgroundMusic();
    EXPECT_TRUE(sounds.m_musicInstance.isPlaying()) << "starts again after a stop";

    // Unloading clears m_bLoaded and empties the sound handles; slot 0 is checked.
    sounds.vUnload();
    EXPECT_FALSE(sounds.m_bLoaded);
    EXPECT_FALSE(bool(sounds.m_aSounds[0].sound));
  }
  // Runs the manual clock on by kAkOutputRate / 10 frames, a tenth of a second of output, after
  // the object is gone.
  hostAudioAdvance(kAkOutputRate / 10);
}
