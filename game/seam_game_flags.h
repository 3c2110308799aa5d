#pragma once
// not yet built: the game's start-up and front end (the legal screen, the
// logo videos, the video loop); only the start-up flags the platform layer reads.

inline bool gbPastLegalScreen = false;  // set at the end of the game's start-up, after the legal screen
inline bool bPastLogoParade = false;    // set once the start-up logo videos have been shown
inline bool gbVideoIsLooping = false;   // whether the global video player's current video loops
