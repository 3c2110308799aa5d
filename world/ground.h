#pragma once
// Ground types: the surface kinds of collision geometry (a collision part's
// surface word), with their two-letter codes and debug colours.

#include <cstdint>

inline constexpr int kGroundTypeCount = 34;   // 0 .. 33

// The two-letter code; 0, negative values and values above 33 give "df".
const char* getGroundTypeCode(int type);
// ARGB; negative values and values above 33 give 0xFFFF00FF.
uint32_t getGroundTypeDebugColor(int type);
