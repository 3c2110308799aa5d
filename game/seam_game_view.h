#pragma once
// not yet built: the game's views (CGameView, gRenderView). Until the game
// application lands there is no view, so a level caches no view resources.

#include "render/baseview.h"

inline CBaseView* gRenderView = nullptr;
