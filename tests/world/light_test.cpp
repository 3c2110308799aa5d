// The ambient cube lookup and the script-visible light state.
#include <gtest/gtest.h>

#include "world/portal_light.h"

TEST(AmbientCube, FaceTableTiesAndTheZeroDirection) {
  uint32_t texels[96];
  for (uint32_t i = 0; i < 96; ++i) texels[i] = i;
  struct Case {
    CVector d;
    uint32_t index;
  } cases[] = {
      {{1, 1, 0}, 0 * 16 + 3 * 4 + 2},    // x wins the tie with y; u = -z = 0, v = 0.707
      {{0, 1, 1}, 2 * 16 + 0 * 4 + 2},    // y wins the tie with z; v = -z
      {{0, 0, 0}, 0 * 16 + 2 * 4 + 2},
      {{-1, 0, 0}, 1 * 16 + 2 * 4 + 2},
      {{0, -1, 0.5f}, 3 * 16 + 2 * 4 + 2},
      {{0, 0, 1}, 4 * 16 + 2 * 4 + 2},
      {{0.5f, 0, -1}, 5 * 16 + 2 * 4 + 1},   // u = -x
      {{1, -0.9f, 0.9f}, 0 * 16 + 0 * 4 + 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sampleAmbientCube(texels, c.d), c.index) << c.d.x << c.d.y << c.d.z;
  EXPECT_EQ(sampleAmbientCube(nullptr, CVector(1, 0, 0)), 0u);
}

TEST(LightState, ColourAndIntensityAreHeldToTheirRanges) {
  EXPECT_EQ(packLightColor(1.2f, 0.5f, -1.0f), 0xFF7F00u);
  EXPECT_EQ(packLightColor(0, 0, 1), 0x0000FFu);
  EXPECT_EQ(clampLightIntensity(7.0f), 4.0f);
  EXPECT_EQ(clampLightIntensity(-7.0f), -4.0f);
  EXPECT_EQ(clampLightIntensity(2.5f), 2.5f);
}
