// Reads arbitrary bytes as a song file. A broken file leaves the song without
// measures; nothing may overrun, loop or exhaust memory. What was read then
// drives the song block's clock through the first measures, a music beat per
// beat, and the rhythm judge frame by frame: every mark and count of those
// measures reaches the prompts and the beat types, every check point the
// clock.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cast/debug_rhythm_game_ui.h"
#include "cast/songmoveblockactor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CSongMoveBlockActor song;
  song.ReadXMLBuffer(reinterpret_cast<const char*>(data), int(size), "fuzz");
  if (song.m_nNumMeasures < 0 || song.m_nNumMeasures > kSongMaxMeasures) __builtin_trap();
  if ((song.m_nNumMeasures > 0) != (song.m_poMeasures != nullptr)) __builtin_trap();
  if (std::strlen(song.m_szBackgroundMovie) >= sizeof song.m_szBackgroundMovie) __builtin_trap();
  for (int i = 0; i < song.m_nNumMeasures; ++i) {
    const SSongMoveBlock& m = song.m_poMeasures[i];
    if (std::strlen(m.szAnimation) >= sizeof m.szAnimation) __builtin_trap();
    if (std::strlen(m.szCameraAnimation) >= sizeof m.szCameraAnimation) __builtin_trap();
  }
  if (song.m_nNumMeasures == 0) return 0;

  song.m_bLoaded = true;
  song.m_bSongStarted = true;
  wg_poSongMoveBlock = &song;
  theRhythmGameUI.init();
  const float third = song.m_fSecondsPerBeat / 3.0f;
  const int measures = song.m_nNumMeasures < 40 ? song.m_nNumMeasures : 40;
  for (int frame = 0; frame < measures * 4 * 3 && song.m_bSongStarted; ++frame) {
    if (frame % 3 == 0) song.soundBeatCallback();
    song.process(third);
    theRhythmGameUI.debugRender();
  }
  theRhythmGameUI.kill();
  wg_poSongMoveBlock = nullptr;
  return 0;
}
