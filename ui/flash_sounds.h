#pragma once
// The menus' UI sounds and the front-end music, owned and driven by the
// game's screen container.

#include "platform/sound_handle.h"

inline constexpr const char* c_szBackgroundMusic = "Play_MenuMusic";

class FlashSounds {
public:
  enum TUISounds { eUISound_Select = 0, eUISound_Cancel = 1, eUISound_Change = 2, eUISound_Count = 3 };
  struct TUISound {
    HSoundInstance instance;
    HSound sound;
  };
  static const char* const c_aszUISounds[eUISound_Count];   // "Play_Select", "Play_Cancel", "Play_Change"

  FlashSounds();
  virtual void vLoad();                   // resolves the three UI sounds (once)
  virtual void vUnload();
  virtual void vStartBackgroundMusic();   // unless it is playing
  virtual void vStopBackgroundMusic();    // when playing: stopped at once
  virtual ~FlashSounds();
  virtual void vResetValues();
  void vPlayUISound(TUISounds sound);    // out-of-range values are ignored

  bool m_bLoaded;
  HSoundInstance m_musicInstance;
  HSound m_music;
  TUISound m_aSounds[eUISound_Count];
};
