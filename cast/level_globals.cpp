/*
 * Defines the level-chain globals: empty next level, slot and checkpoint -1.
 */
#include "cast/level_globals.h"

char gNextLevelToLoad[256] = "";
bool gCameFromRhythmSelectScreen = false;
int gSaveGameId = -1;
int gCheckpointId = -1;
