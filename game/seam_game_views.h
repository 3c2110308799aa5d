#pragma once
// not yet built: the game's views (the game application). Until they come
// the list is empty, or what a test puts in it.

#include "render/baseview.h"

inline constexpr int kMaxGameViews = 4;
inline CBaseView* gGameViewList[kMaxGameViews] = {};
inline int gGameViewCount = 0;
