#pragma once
// The level chain's plain globals: the level to load next, the slot and
// checkpoint of the running game, and whether the level was started from the
// rhythm select screen. The game object, its script natives, the screens and
// a song's dancers read and set them. Main thread only.

extern char gNextLevelToLoad[256];
extern bool gCameFromRhythmSelectScreen;
extern int gSaveGameId;      // -1 after the game object's construction
extern int gCheckpointId;    // -1 after the game object's construction
