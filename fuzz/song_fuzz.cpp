// Reads arbitrary bytes as a song file. A broken file leaves the song without
// measures; nothing may overrun, loop or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
  return 0;
}
