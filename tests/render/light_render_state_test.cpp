// A light loaded into the render API, and made its camera.

#include <algorithm>

#include "recording_back_end.h"
#include "render/light_info.h"

namespace {

// Colour 0x80FF40 at intensity 2 loads as 128, 255 and 64 over 255, each times 2, so green reaches
// 2 with no cap at 1. Clamp mode 35 on stage 3 must come after mode 8, so the search for it starts
// where 8 was found.
TEST_F(RenderApiTest, LightRenderStateIsUnclampedColourAndClampedStages) {
  CBasicLightInfo l;
  l.setDefaults();
  l.color = 0x80FF40;
  l.intensity = 2.0f;
  l.precomputeStuff();
  gCalls.clear();
  l.setRenderState();
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setLightColor(0," + fmt(128 * 2.0f / 255) + "," +
                                                        fmt(255 * 2.0f / 255) + "," + fmt(64 * 2.0f / 255) + ")"),
            gCalls.end());
  const auto c8 = std::find(gCalls.begin(), gCalls.end(), "setTextureClamp(3,8)");
  ASSERT_NE(c8, gCalls.end());
  EXPECT_NE(std::find(c8, gCalls.end(), "setTextureClamp(3,35)"), gCalls.end());
}

TEST_F(RenderApiTest, ParallelLightCameraZoomsByItsFocalLength) {
  CBasicLightInfo l;
  l.setDefaults();
  l.lightType = eLightParallel;
  l.focalLength = 3.6f;
  l.deriveSize();
  l.precomputeStuff();
  l.setMini3dCamera(nullptr);
  // A focal length of 3.6 sets the light camera's zoomX to 0.2.
  EXPECT_FLOAT_EQ(CMini3D::zoomX, 0.2f);
  // A light in front of the camera is visible; one far behind it is not.
  CMini3D::setProjectionMode(0);
  CMini3D::setViewPosition(CVector(0, 0, 0));
  CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
  CMini3D::setFocalLength(28, eZoomMethod_Default);
  CBasicLightInfo omni;
  omni.setDefaults();
  omni.size = CVector(4, 4, 4);
  omni.position = CVector(0, 0, 50);
  omni.precomputeStuff();
  EXPECT_TRUE(omni.isVisible());
  omni.position = CVector(0, 0, -50);
  omni.precomputeStuff();
  EXPECT_FALSE(omni.isVisible());
  omni.position = CVector(0, 0, 50);
  omni.precomputeStuff();
  EXPECT_GT(omni.getScreenArea(), 0.0f);
  omni.cheapShadowFlag = 1;
  // Setting cheapShadowFlag turns the area negative for the same position.
  EXPECT_LT(omni.getScreenArea(), 0.0f);
}

}  // namespace
