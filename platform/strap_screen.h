#pragma once
// The Wii Remote strap reminder shown at start-up: one or two full-screen
// images of the console language, faded in and out, skippable with any
// button once the first has been fully up for 1.5 seconds. Behind them the
// HOME menu's data can be preloaded, hiding that load in the wait.
//
// Images are TGA textures 1,024 x 512 of which the top 480 rows and a centred
// band as wide as the display are shown. Time is the engine clock (getTime),
// 1,179,648 ticks counted as one second; each frame sleeps 0.02 s. Before the
// render back end is up (rendgcInitialized) the screens keep their timing and
// input but draw nothing.

// `directory` (e.g. "ui\\Strap_Reminder\\") is prefixed to the image names.
// One image: shown twice for 10.5 s (21 s in all); two images: A, B, A, B for
// 5.5 s each except the second and third showings (5.0 s). Blocks until done,
// drawing and presenting on the calling thread.
void renderWiiStrapScreens(const char* directory, bool secondImage, bool preloadHomeData);

// The image names of a console language (0 Japanese .. 6 Dutch; others use
// English): `which` 0 the first image, 1 the second.
const char* strapImageName(int language, int which);

inline constexpr unsigned kStrapTicksPerSecond = 1179648;

// Host only, for tests: called for each frame with the image
// shown (null for the closing black frames) and its opacity.
extern void (*gStrapFrameHook)(const char* image, float opacity);
