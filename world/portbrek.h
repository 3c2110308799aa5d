#pragma once
// not yet built: the level's breakers. The trees ask only whether a breaker's
// master enable is on; until breakers load, none is.

inline bool breakerMasterEnabled(int /*breakerIndex*/) { return false; }
