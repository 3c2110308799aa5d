#pragma once
// Kept for the game's start-up, which includes it by this name: AIGlobals
// lives with the AI controller.
#include "characters/ai_controller_base.h"
