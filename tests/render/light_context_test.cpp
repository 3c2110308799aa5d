// Choosing and loading the lights of one drawn object.

#include "recording_back_end.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "world/portal.h"

namespace {

// Priorities 200, 150, 150, 100, 90, 80, 70 and 60 fill the eight slots in arrival order. The
// ninth, at 50, ranks below all of them and is dropped, so slot 7 still holds l[7].
TEST(LightContext, InsertKeepsTheStrongestEightInArrivalOrder) {
  SGen2SimpleLightContext c;
  CBasicLightInfo l[10];
  const int priorities[9] = {200, 150, 150, 100, 90, 80, 70, 60, 50};
  for (int i = 0; i < 9; ++i) c.insert(&l[i], priorities[i], false);
  ASSERT_EQ(c.lightCount, 8);
  EXPECT_EQ(c.lights[7], &l[7]);  // 50 did not fit
  // A tie goes after the equal priorities already held. The two 150s sit at 1 and 2, so the new
  // one takes index 3, and 100 through 60 each shift down one slot.
  EXPECT_EQ(c.insert(&l[9], 150, false), 3);  // after both 150s
  EXPECT_EQ(c.lights[1], &l[1]);
  EXPECT_EQ(c.lights[2], &l[2]);
  // The shift drops whatever was last, here l[7] at 60, which leaves l[6] at 70 as the lowest.
  EXPECT_EQ(c.lights[7], &l[6]);  // 60 pushed out
  // With all slots full and 70 the lowest, priority 10 has no place and insert returns -1.
  EXPECT_EQ(c.insert(&l[0], 10, false), -1);
  EXPECT_EQ(c.insert(&l[8], 255, true), 0);
}

// Each colour channel loads as channel/255 times priority/255 times intensity, capped at 1. l[0]
// has priority 200, so red 255 gives about 1.57 and is capped, while green 128 gives about 0.79.
TEST_F(RenderApiTest, LightsPointAtTheLitPointAndRimTakesTheLastSlot) {
  CBasicLightInfo l[8];
  SGen2SimpleLightContext c;
  for (int i = 0; i < 8; ++i) {
    l[i].setDefaults();
    l[i].position = CVector(float(i), 10, 0);
    l[i].color = 0xFF8000;
    l[i].intensity = 2.0f;
    c.insert(&l[i], 200 - i, false);
  }
  l[0].position = CVector(3, 4, 5);  // at the lit point
  c.setRenderState(CVector(3, 4, 5), false, -1);
  // l[0] has a zero-length offset to the lit point, and for that case slot 0 is expected to get
  // the direction (0, -1, 0).
  EXPECT_EQ(CMini3D::iLightDir[0], CVector(0, -1, 0));
  EXPECT_EQ(CMini3D::lightRed[0], 1.0f);  // capped
  EXPECT_NEAR(CMini3D::lightGreen[0], 128.0f / 255 * 200 / 255 * 2, 1e-5f);
  c.setRenderState(CVector(3, 4, 5), true, 0x100);  // mask bits above the low 8 select nothing
  // No mask bit selects lights 0 to 6, so slot 6 stays dark. Slot 7 is then filled with a
  // unit-length direction, a red of 1 and a blue of 200/255.
  EXPECT_EQ(CMini3D::lightRed[6], 0.0f);
  EXPECT_EQ(CMini3D::lightRed[7], 1.0f);  // the rim light
  EXPECT_NEAR(CMini3D::lightBlue[7], 200.0f / 255, 1e-6f);
  EXPECT_NEAR(CMini3D::iLightDir[7].length(), 1.0f, 1e-5f);
}

// A light's priority is 255 times its linear-falloff strength at the point. The glow at distance 1
// therefore comes first, ahead of the one at distance 6.
TEST(LightContext, SetupTakesDynamicLightsByStrengthUnderTheOptions) {
  CDisplayList displayList;
  gDynamicLightQueue->count = 0;
  const CVector near(1, 0, 0), far(6, 0, 0), worldOnly(0, 0, 0);
  gDynamicLightQueue->addGlowNextFrame(&far, 10, 0xFFFFFF, 2, 0, 0);
  gDynamicLightQueue->addGlowNextFrame(&near, 10, 0xFFFFFF, 2, 1, 0);
  gDynamicLightQueue->addGlowNextFrame(&worldOnly, 10, 0xFFFFFF, 1, 1, 0);
  gPortalSet->ambientCurrent[0] = 0.25f;
  SGen2SimpleLightContext c;
  c.setupForPoint(CVector(0, 0, 0), 1, -1, displayList, false);
  ASSERT_EQ(c.lightCount, 2);
  EXPECT_EQ(c.lights[0], &gDynamicLightQueue->lights[1]);
  EXPECT_EQ(c.priorities[0], int(255 * gDynamicLightQueue->lights[1].getStrengthBasedOnLinearFalloff(CVector(0, 0, 0))));
  EXPECT_GT(c.priorities[0], c.priorities[1]);
  EXPECT_EQ(c.ambient[0], 0.25f);
  // A shadow setup takes only shadow casters.
  c.setupForPoint(CVector(0, 0, 0), 1, -1, displayList, true);
  ASSERT_EQ(c.lightCount, 1);
  EXPECT_EQ(c.lights[0], &gDynamicLightQueue->lights[1]);
  // Unlit leaves the lighting alone; lighting mode 2 switches it off.
  displayList.renderOptions.setLightingMode(eLightingBasic);
  c.setupForPoint(CVector(0, 0, 0), 1, -1, displayList, false);
  EXPECT_EQ(c.lightCount, -2);
  displayList.renderOptions.unlit = false;
  displayList.renderOptions.lightingMode = eLightingBasicUnlit;
  c.setupForPoint(CVector(0, 0, 0), 1, -1, displayList, false);
  EXPECT_EQ(c.lightCount, -1);
  // The queue and the ambient are globals, so they are put back for later tests.
  gDynamicLightQueue->count = 0;
  gPortalSet->ambientCurrent[0] = 0;
}

// The expected message names index 0, so the portal set here has no rooms and the room count is
// itself out of range.
TEST(LightContext, SetupInARoomTheLevelDoesNotHaveIsFatal) {
  CDisplayList displayList;
  SGen2SimpleLightContext c;
  EXPECT_NE(fatalText([&] { c.setupForPoint(CVector(0, 0, 0), 1, gPortalSet->getRoomCount(), displayList, false); })
                .find("SGen2SimpleLightContext::setupForPoint - invalid room index 0\n"),
            std::string::npos);
}

}  // namespace
