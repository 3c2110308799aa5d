#pragma once
// Helpers the game's HUD controls share; inside ui/ only.

#include "core/ql_string.h"
#include "cast/ui_localization.h"

// Whether the current level's name holds `word`, ignoring case.
bool bLevelNameContains(const char* word);
// The tag's text from the UI text database ("" for null).
inline String szLocalize(const char* tag) { return UILocalization::getInstance()->szGetLocalizedString(tag); }
