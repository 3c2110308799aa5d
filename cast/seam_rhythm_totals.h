#pragma once
// not yet built: the rhythm judge's token count kept when a song starts (it
// stores the player's count there as the song begins); the after-action
// review shows it as the starting coin count.

#include <cstdint>

inline int32_t nPrevTokenCount = 0;
