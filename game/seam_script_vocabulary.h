#pragma once
// not yet built: the game's script vocabulary (its enums, natives and the
// rest of its helpers); only the ordered level list and its index lookup,
// which level chaining needs to keep the highest level moving forward, and
// the status look-up table the level chain empties before each level.

#include <strings.h>

#include <cstring>

#include "core/str_list.h"

inline constexpr int kOrderedLevelCount = 39;
inline constexpr const char* gOrderedLevelFileNames[kOrderedLevelCount] = {
    "E1A1.lvl", "E1A2.lvl", "Rhythm_Mardrake.lvl", "E1A3.lvl", "Rhythm_Velsa.lvl", "E1A4.lvl",
    "Rhythm_Brack.lvl", "E1A5.lvl", "Rhythm_Masquerade.lvl", "E2A1.lvl", "Rhythm_Dovan.lvl", "E2A2.lvl",
    "Rhythm_Tebbel.lvl", "E2A3.lvl", "Rhythm_Klem.lvl", "E2A4.lvl", "Rhythm_HardBrack.lvl", "E2A5.lvl",
    "Rhythm_Balcony.lvl", "E3A1.lvl", "Rhythm_HardMardrake.lvl", "E3A2.lvl", "Rhythm_Pim.lvl", "E3A3.lvl",
    "Rhythm_HardVelsa.lvl", "E3A4.lvl", "Rhythm_HardTebbel.lvl", "E3A5.lvl", "Rhythm_Crypt.lvl", "E4A1.lvl",
    "Rhythm_HardZelka.lvl", "E4A2.lvl", "Rhythm_HardKlem.lvl", "E4A3.lvl", "Rhythm_HardPim.lvl", "E4A4.lvl",
    "Rhythm_HardDovan.lvl", "E4A5.lvl", "RomeoJuliet_Finale.lvl"};

// The first entry holding the name (any case), -1 for none, a null or an empty name.
inline int nGetLevelIndex(const char* name) {
  if (!name || !*name) return -1;
  const size_t length = std::strlen(name);
  for (int i = 0; i < kOrderedLevelCount; ++i)
    for (const char* at = gOrderedLevelFileNames[i]; std::strlen(at) >= length; ++at)
      if (strncasecmp(at, name, length) == 0) return i;
  return -1;
}

// The status texts the HUD's notices look up; emptied before each level.
inline CStrList gStatusLookupTable;
