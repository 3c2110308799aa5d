/*
 * Holds the menus' three UI sounds and the front-end music as sound handles and playing instances.
 * vLoad caches the UI sounds once, guarded by m_bLoaded, and vUnload releases them. Music is
 * cached only when it starts and released when it stops, and each call checks whether the instance
 * is playing first.
 */
#include "ui/flash_sounds.h"

#include "core/vector.h"

const char* const FlashSounds::c_aszUISounds[eUISound_Count] = {"Play_Select", "Play_Cancel", "Play_Change"};

// The qualified call runs this class's reset even from a constructor, where every handle is
// released and m_bLoaded is cleared.
FlashSounds::FlashSounds() { FlashSounds::vResetValues(); }

FlashSounds::~FlashSounds() {
  // Unloading comes first, then the music stops; each call returns early when it has nothing to
  // do.
  FlashSounds::vUnload();
  FlashSounds::vStopBackgroundMusic();
}

void FlashSounds::vResetValues() {
  m_bLoaded = false;
  m_musicInstance.release();
  m_music.release();
  for (TUISound& s : m_aSounds) {
    s.instance.release();
    s.sound.release();
  }
}

void FlashSounds::vLoad() {
  if (m_bLoaded) return;
  for (int i = 0; i < eUISound_Count; ++i) m_aSounds[i].sound.cache(c_aszUISounds[i], true);
  m_bLoaded = true;
}

void FlashSounds::vUnload() {
  if (!m_bLoaded) return;
  for (TUISound& s : m_aSounds) s.sound.release();
  m_bLoaded = false;
}

void FlashSounds::vStartBackgroundMusic() {
  if (m_musicInstance.isPlaying()) return;
  m_music.cache(c_szBackgroundMusic, true);
  m_music.startNotified(CVector(0.0f, 0.0f, 0.0f), m_musicInstance);
}

void FlashSounds::vStopBackgroundMusic() {
  if (!m_musicInstance.isPlaying()) return;
  m_musicInstance.stop(true, false);
  m_music.release();
}

void FlashSounds::vPlayUISound(TUISounds sound) {
  if (sound < 0 || sound >= eUISound_Count) return;
  // The new instance replaces the slot's previous one, so only the latest play of each sound is
  // kept.
  m_aSounds[sound].instance = m_aSounds[sound].sound.start();
}
