/*
 * Maps a ground type number to its two-letter code and debug colour through one fixed table
 * indexed by type. Numbers outside the table fall back to the first row's code and colour.
 */
#include "world/ground.h"

namespace {

struct SGroundType {
  const char* code;
  uint32_t colour;
};

// Indexed by type number, with its size fixed by kGroundTypeCount, so a new type needs a new row
// here.
constexpr SGroundType kGroundTypes[kGroundTypeCount] = {
    {"df", 0xFFFF00FFu}, {"no", 0xFFFF00FFu}, {"co", 0xFF808080u}, {"di", 0xFF808080u}, {"gr", 0xFF808080u},
    {"me", 0xFF808080u}, {"wa", 0xFF0000C8u}, {"wo", 0xFF808080u}, {"ma", 0xFF808080u}, {"mu", 0xFF808080u},
    {"ca", 0xFF808080u}, {"bl", 0xFFFF0000u}, {"gl", 0xFF808080u}, {"gv", 0xFF808080u}, {"lv", 0xFFFF00FFu},
    {"br", 0xFFFF00FFu}, {"fl", 0xFFB4988Fu}, {"sn", 0xFFC8C8C8u}, {"ra", 0xFF646464u}, {"pl", 0xFFFF00FFu},
    {"sh", 0xFFFF00FFu}, {"dr", 0xFFFF00FFu}, {"cr", 0xFFFF00FFu}, {"ta", 0xFFFF00FFu}, {"hl", 0xFFFF00FFu},
    {"bp", 0xFFFF00FFu}, {"ws", 0xFF0000C8u}, {"as", 0xFFFF00FFu}, {"gb", 0xFFFF00FFu}, {"cb", 0xFF825748u},
    {"wb", 0xFF808000u}, {"sd", 0xFFC0C000u}, {"nc", 0xFFFF8200u}, {"nt", 0xFF64809Eu},
};

}  // namespace

const char* getGroundTypeCode(int type) {
  // Type 0 takes the fallback path, which gives the same code as its row.
  return type > 0 && type < kGroundTypeCount ? kGroundTypes[type].code : "df";
}

uint32_t getGroundTypeDebugColor(int type) {
  return type >= 0 && type < kGroundTypeCount ? kGroundTypes[type].colour : 0xFFFF00FFu;
}
