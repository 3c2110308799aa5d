/*
 * Checks a table of ground types against their two-letter codes and debug colours. Type 34, a
 * negative type and a very large one all fall back to the same default code and colour as type 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "world/ground.h"

TEST(GroundTypes, CodesAndColoursWithTheirFallbacks) {
  struct Case {
    int type;
    const char* code;
    uint32_t colour;
  } cases[] = {{0, "df", 0xFFFF00FFu},  {1, "no", 0xFFFF00FFu},   {6, "wa", 0xFF0000C8u}, {11, "bl", 0xFFFF0000u},
               {16, "fl", 0xFFB4988Fu}, {29, "cb", 0xFF825748u},  {32, "nc", 0xFFFF8200u}, {33, "nt", 0xFF64809Eu},
               {34, "df", 0xFFFF00FFu}, {-1, "df", 0xFFFF00FFu},  {1000, "df", 0xFFFF00FFu}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(getGroundTypeCode(c.type)), c.code) << c.type;
    EXPECT_EQ(getGroundTypeDebugColor(c.type), c.colour) << c.type;
  }
}
