// The dynamic light queue and the probe accessor.

#include <gtest/gtest.h>

#include "render/dynamic_light_probe.h"
#include "render/dynamic_light_queue.h"
#include "render/texture.h"

namespace {

// Tests drive the shared global dynamic light queue through its glow, spot and whole-light add
// methods, then read back the queued CDynamicLightInfo entries. The fixture zeroes the queue's
// count before and after each test, so every test starts empty and leaves nothing behind for the
// next. A separate plain test covers CDynamicLightProbe::getProbe.
class DynamicLightQueue : public ::testing::Test {
 protected:
  void SetUp() override { gDynamicLightQueue->count = 0; }
  void TearDown() override { gDynamicLightQueue->count = 0; }
};

// The queue holds eight entries. The ninth add is dropped rather than replacing an earlier one, so
// colours 0xFF0000 to 0xFF0007 stay in add order.
TEST_F(DynamicLightQueue, NineGlowsKeepTheFirstEight) {
  for (int i = 0; i < 9; ++i) {
    const CVector p(float(i), 0, 0);
    gDynamicLightQueue->addGlowNextFrame(&p, 2.0f, 0xFF0000u + uint32_t(i), 0, 0, 0);
  }
  ASSERT_EQ(gDynamicLightQueue->count, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gDynamicLightQueue->lights[i].color, 0xFF0000u + uint32_t(i));
  const CDynamicLightInfo& glow = gDynamicLightQueue->lights[7];
  EXPECT_EQ(glow.lightType, eLightOmni);
  EXPECT_EQ(glow.fallOff, 2.0f);  // the radius, not the derived range
  // The glow's box is twice the radius on each axis: 2 x 2.0 = 4.
  EXPECT_EQ(glow.size, CVector(4, 4, 4));
  // With all three trailing arguments zero, a glow takes blend mode 2.
  EXPECT_EQ(glow.blendMode, 2);
  EXPECT_STREQ(glow.falloffTexture->name, "lights\\default_omni_falloff.tga");
}

// 0.005 is dropped and 0.01 is kept, so the size cut lies between them.
TEST_F(DynamicLightQueue, TinyGlowsAreDroppedAndFlagsFollowWhatTheyLight) {
  const CVector p(0, 0, 0);
  gDynamicLightQueue->addGlowNextFrame(&p, 0.005f, 0, 0, 0, 0);
  EXPECT_EQ(gDynamicLightQueue->count, 0);
  gDynamicLightQueue->addGlowNextFrame(&p, 0.01f, 0, 0, 0, 0);
  EXPECT_EQ(gDynamicLightQueue->count, 1);
  // A first trailing value of 1 lights the set only; a nonzero shadow argument then casts set
  // shadows only, and the blend mode becomes 1.
  gDynamicLightQueue->addGlowNextFrame(&p, 1, 0, 1, 1, 1);
  const CDynamicLightInfo& set = gDynamicLightQueue->lights[1];
  EXPECT_EQ(set.lightSetFlag, 1);
  EXPECT_EQ(set.lightActorFlag, 0);
  EXPECT_EQ(set.castSetShadows, 1);
  EXPECT_EQ(set.castActorShadows, 0);
  EXPECT_EQ(set.blendMode, 1);
  // A first trailing value of 2 turns the targets round: actors are lit and cast shadows, the set
  // does not.
  gDynamicLightQueue->addGlowNextFrame(&p, 1, 0, 2, 1, 0);
  EXPECT_EQ(gDynamicLightQueue->lights[2].lightSetFlag, 0);
  EXPECT_EQ(gDynamicLightQueue->lights[2].castActorShadows, 1);
  EXPECT_EQ(gDynamicLightQueue->lights[2].castSetShadows, 0);
}

TEST_F(DynamicLightQueue, SpotsAndWholeLightsKeepTheirBlendMode) {
  const CVector p(0, 5, 0);
  const CEulerAngles down(1.5707964f, 0, 0);
  textureStruct gobo;
  gDynamicLightQueue->addSpotNextFrame(&p, &down, 36.0f, 20.0f, 0xFFFFFF, &gobo, 0, 0, 0x3);
  CDynamicLightInfo own;
  own.blendMode = 1;
  own.fallOff = 5;
  own.extraTexture = new textureStruct;
  gDynamicLightQueue->addDynamicLightNextFrame(own);
  ASSERT_EQ(gDynamicLightQueue->count, 2);
  const CDynamicLightInfo& spot = gDynamicLightQueue->lights[0];
  EXPECT_EQ(spot.blendMode, 0);
  EXPECT_EQ(spot.goboTexture, &gobo);
  EXPECT_EQ(spot.effectGroupMask, 0x3u);
  // 2 x 20 / (36 / 18) = 40 / 2 = 20.
  EXPECT_NEAR(spot.size.x, 20.0f, 1e-4f);  // 2 x 20 / (36 / 18)
  EXPECT_NEAR(spot.rotation.m[1][2], -1.0f, 1e-5f);  // points down
  EXPECT_EQ(gDynamicLightQueue->lights[1].blendMode, 1);
  // The queue keeps its own copy of the extra texture rather than the caller's pointer.
  EXPECT_NE(gDynamicLightQueue->lights[1].extraTexture, own.extraTexture);
  // Releases the queued entry's copied texture, which the fixture's count reset alone would not
  // free.
  gDynamicLightQueue->lights[1].freeMemory();
}

// getProbe returns null until valid is set, then returns the probe itself.
TEST(DynamicLightProbe, WithoutDataThereIsNoProbe) {
  CDynamicLightProbe probe;
  EXPECT_EQ(probe.getProbe(), nullptr);
  probe.valid = 1;
  EXPECT_EQ(probe.getProbe(), &probe);
}

}  // namespace
