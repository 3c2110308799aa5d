// not yet built: start-up's no-HOME-menu screen thread (it presents cleared
// frames while the main thread caches menus or unloads a level); until then
// starting it does nothing and its active flag stays clear.

#include "game/game.h"

void CGame::startNoHomeMenuScreenThread() {}
