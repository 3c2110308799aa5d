// Render options and the render context's blend choices.

#include <gtest/gtest.h>

#include "render/light_info.h"
#include "render/render_context.h"

namespace {

// Modes 3 and 4 fall back to normal lighting with probes off. The probes mode switches probes on.
// Basic unlit sets unlit and clears the static light test.
TEST(RenderOptions, LightingModesSetTheirSwitches) {
  SRenderOptions o;
  o.setDefaults();
  EXPECT_EQ(o.lightingMode, eLightingNormal);
  EXPECT_TRUE(o.staticLightTest);
  EXPECT_FALSE(o.useLightingProbes);
  for (int mode : {3, 4}) {
    o.setLightingMode(ELightingMode(mode));
    EXPECT_EQ(o.lightingMode, eLightingNormal) << mode;
    EXPECT_FALSE(o.useLightingProbes) << mode;
  }
  o.setLightingMode(eLightingProbes);
  EXPECT_EQ(o.lightingMode, eLightingProbes);
  EXPECT_TRUE(o.useLightingProbes);
  o.setLightingMode(eLightingBasicUnlit);
  EXPECT_TRUE(o.unlit);
  EXPECT_FALSE(o.staticLightTest);
  EXPECT_FALSE(o.useLightingProbes);
}

// A light gets shadow method 3 only when it casts actor shadows, its static-light switch 1 is off,
// it is not a centred spot, and probes are off. Every other case shown gives 0.
TEST(RenderOptions, ShadowMethodByLight) {
  SRenderOptions o;
  o.setDefaults();
  CBasicLightInfo l;
  l.setDefaults();
  EXPECT_EQ(o.getLightShadowMethod(l), 0);  // casts nothing
  l.castActorShadows = 1;
  EXPECT_EQ(o.getLightShadowMethod(l), 0);  // static-light switch 1
  l.staticLightSwitch1 = 0;
  EXPECT_EQ(o.getLightShadowMethod(l), 3);
  l.lightType = eLightCentredSpot;
  EXPECT_EQ(o.getLightShadowMethod(l), 0);
  l.lightType = eLightOmni;
  o.setLightingMode(eLightingProbes);
  EXPECT_EQ(o.getLightShadowMethod(l), 0);
}

// A default context chooses 59, 59, 60, 60, 41, 41 with base 55. Basic lighting turns all six into
// 41, and reset brings back the lit choices and clears unlit.
TEST(RenderContext, BlendChoicesFollowUnlit) {
  SRenderContext c;
  const int32_t lit[6] = {59, 59, 60, 60, 41, 41};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.blendModes[i], lit[i]) << i;
  EXPECT_EQ(c.baseBlendMode, 55);
  SRenderOptions unlit;
  unlit.setDefaults();
  unlit.setLightingMode(eLightingBasic);
  c.setRenderOptions(unlit);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.blendModes[i], 41) << i;
  c.reset();
  EXPECT_EQ(c.blendModes[0], 59);
  EXPECT_FALSE(c.options.unlit);
}

}  // namespace
