// The fast light: its attenuation fit, size and cone, their caches, and what
// it shares with the light bulb (flicker, queuing, text, natives).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../framework/vm_test_util.h"
#include "actors/lite_bulb_fast.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "lite_bulb_fixture.h"

namespace {

// Each test gets fresh light globals, released before the VM fixture tears down.
class LiteBulbFastTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    globals = std::make_unique<litetest::LightGlobals>();
  }
  void TearDown() override {
    globals.reset();
    VmTest::TearDown();
  }
  void setUp(CLiteBulbFast& l) {
    String error;
    ASSERT_TRUE(l.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // The queue count is zeroed first, so the result is true only when this single process call
  // queued exactly one light.
  static bool frame(CLiteBulbFast& l, float dt = 0.05f) {
    gDynamicLightQueue->count = 0;
    l.process(dt);
    return gDynamicLightQueue->count == 1;
  }
  std::unique_ptr<litetest::LightGlobals> globals;
  CStrList warnings;
};

TEST(ComputeLightingCoefficients, FitsThroughTheThreePointsAndLeavesTheFirstOutput) {
  float q[4] = {-7.0f, 0.0f, 0.0f, 0.0f};
  // The quadratic a d² + b d + c goes through (0,1), (8,0.35) and (16,0): with c = 1, 64a + 8b =
  // -0.65 and 256a + 16b = -1, giving a = 0.3 / 128 = 0.00234375 and b = -0.1.
  ComputeLightingCoefficients(8.0f, 0.35f, 0.0f, 0.0f, 16.0f, &q[0], &q[1], &q[2], &q[3]);
  EXPECT_EQ(q[0], -7.0f);
  EXPECT_NEAR(q[1], 0.00234375f, 1e-7f);
  EXPECT_NEAR(q[2], -0.1f, 1e-6f);
  EXPECT_EQ(q[3], 1.0f);
  const auto f = [&](float d) { return q[1] * d * d + q[2] * d + q[3]; };
  EXPECT_NEAR(f(8.0f), 0.35f, 1e-5f);
  EXPECT_NEAR(f(16.0f), 0.0f, 1e-5f);
  // Another point on another range.
  ComputeLightingCoefficients(10.0f, 0.8f, 0.0f, 0.0f, 40.0f, &q[0], &q[1], &q[2], &q[3]);
  EXPECT_NEAR(f(10.0f), 0.8f, 1e-5f);
  EXPECT_NEAR(f(40.0f), 0.0f, 1e-5f);
  // No curve through the points: nothing written.
  const float degenerate[][2] = {{0.0f, 16.0f}, {16.0f, 16.0f}, {0.0f, 0.0f}, {5.0f, 0.0f}};
  for (const auto& c : degenerate) {
    float out[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    ComputeLightingCoefficients(c[0], 0.35f, 0.0f, 0.0f, c[1], &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(out[1], 2.5f) << c[0] << " " << c[1];
    EXPECT_EQ(out[2], 3.5f);
    EXPECT_EQ(out[3], 4.5f);
  }
}

TEST_F(LiteBulbFastTest, DefaultLightGetsItsCurveAndConeAndIsQueued) {
  CLiteBulbFast l;
  EXPECT_EQ(l.lightInfo.lightType, eLightBox);
  EXPECT_EQ(l.lightInfo.goboTexture, nullptr);
  EXPECT_EQ(l.lightInfo.falloffTexture, nullptr);
  EXPECT_EQ(l.lightInfo.castActorShadows, 0);
  setUp(l);
  // The default box is 32 on each side, and the attenuation range is half of it, 16.
  EXPECT_EQ(l.lightInfo.size, CVector(32, 32, 32));
  EXPECT_EQ(l.lastAttenRange, 16.0f);
  EXPECT_NEAR(l.attenCoefficients[1], 0.00234375f, 1e-7f);
  EXPECT_NEAR(l.attenCoefficients[2], -0.1f, 1e-6f);
  EXPECT_EQ(l.attenCoefficients[3], 1.0f);
  const float a = std::atan(0.5f);
  EXPECT_FLOAT_EQ(l.coneCosOuter, std::cos(a));
  // The inner cone is three quarters of the outer angle, and coneCosDelta holds the difference of
  // their cosines.
  EXPECT_FLOAT_EQ(l.coneCosDelta, std::cos(a * 0.75f) - std::cos(a));
  ASSERT_TRUE(frame(l));
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x808080u);
}

TEST_F(LiteBulbFastTest, SpotKindTakesTheSpotSizeAcrossAndItsFullLengthAsRange) {
  CLiteBulbFast l;
  l.lightInfo.lightType = eLightFrustum;
  l.size = 40.0f;
  l.spotSize = 20.0f;
  setUp(l);
  // A frustum is spotSize across and size long, and its full length of 40 is the attenuation
  // range.
  EXPECT_EQ(l.lightInfo.size, CVector(20, 20, 40));
  EXPECT_EQ(l.lastAttenRange, 40.0f);
  // The outer half-angle is atan of half the spot size over the length, atan(10 / 40).
  EXPECT_FLOAT_EQ(l.coneCosOuter, std::cos(std::atan(0.25f)));
  // Resized at setup: the box is the light's own.
  const CBoundingBox3D body = l.lightInfo.getBodyBoundingBox();
  EXPECT_EQ(l.localBox.min, body.min);
  EXPECT_EQ(l.localBox.max, body.max);
}

TEST_F(LiteBulbFastTest, ValuesAreRecomputedOnlyOnChangeAndOnlyWhileLit) {
  CLiteBulbFast l;
  setUp(l);
  // Untouched inputs: the stored values are not recomputed.
  l.attenCoefficients[1] = 99.0f;
  l.coneCosOuter = 99.0f;
  frame(l);
  EXPECT_EQ(l.attenCoefficients[1], 99.0f);
  EXPECT_EQ(l.coneCosOuter, 99.0f);
  l.attenY1 = 0.5f;
  frame(l);
  EXPECT_NE(l.attenCoefficients[1], 99.0f);
  EXPECT_EQ(l.coneCosOuter, 99.0f);
  // Dark: the size change waits.
  l.activate(false);
  l.size = 60.0f;
  const float q2 = l.attenCoefficients[1];
  EXPECT_FALSE(frame(l));
  EXPECT_EQ(l.lightInfo.size, CVector(32, 32, 32));
  EXPECT_EQ(l.attenCoefficients[1], q2);
  l.activate(true);
  ASSERT_TRUE(frame(l));
  EXPECT_EQ(l.lightInfo.size, CVector(60, 60, 60));
  // The size of 60 gives a box of 60 and an attenuation range of 30.
  EXPECT_EQ(l.lastAttenRange, 30.0f);
  const CBoundingBox3D body = l.lightInfo.getBodyBoundingBox();
  EXPECT_EQ(l.localBox.max, body.max);
  // A point at the middle of nothing: the previous curve stays.
  const float kept = l.attenCoefficients[1];
  // Both attenX1 values leave the last fitted curve in place.
  l.attenX1 = 0.0f;
  frame(l);
  EXPECT_EQ(l.attenCoefficients[1], kept);
  l.attenX1 = 1.0f;
  frame(l);
  EXPECT_EQ(l.attenCoefficients[1], kept);
}

TEST_F(LiteBulbFastTest, SharesTheFlickerOfTheLightBulb) {
  CLiteBulbFast l;
  l.useFlicker = true;
  l.offRGB = 0x010203;
  setUp(l);
  // The replica, seeded the same as the light's generator, predicts the first flicker draw.
  litetest::SRandomReplica r{4242};
  ASSERT_TRUE(frame(l));
  EXPECT_FALSE(l.flickerPhaseOn);
  // The first frame enters the off phase for 0.05 plus up to 0.2 seconds, and it is queued in
  // offRGB.
  EXPECT_FLOAT_EQ(l.flickerTimer, 0.05f + r.next() * 0.2f);
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x010203u);
}

TEST_F(LiteBulbFastTest, TextKeepsTheFourFloatsAndNativesRefuseANullObject) {
  CEntityClassTypeRegistry registry(4);
  CLiteBulbFast::initClass(&registry);
  CLiteBulbFast written;
  written.size = 12.0f;
  written.lightInfo.innerFalloff = 1.0f;
  written.lightInfo.nearClip = 3.0f;
  const std::string text = litetest::writtenText(written, "CLiteBulbFast");
  // The written text must have no goboCount key.
  EXPECT_EQ(text.find("goboCount"), std::string::npos) << text;
  CLiteBulbFast read;
  String error;
  ASSERT_TRUE(litetest::readText(read, text, error)) << static_cast<const char*>(error);
  EXPECT_EQ(read.size, 12.0f);
  EXPECT_EQ(read.lightInfo.innerFalloff, 1.0f);
  EXPECT_EQ(read.lightInfo.nearClip, 3.0f);
  // A lightMode of 6 in the text reads back as the frustum type.
  EXPECT_TRUE(litetest::readText(read, litetest::blockOf("CLiteBulbFast", {{"lightInfo.lightMode", "6"}}), error));
  EXPECT_EQ(read.lightInfo.lightType, eLightFrustum);

  for (const char* name : {"activate", "activateFlicker"}) {
    const std::string declaration = std::string("void CLiteBulbFast::") + name + "{@CLiteBulbFast}(bool)";
    const VelmorExport* x = VelmorVirtualMachine::findExport(declaration.c_str());
    ASSERT_NE(x, nullptr) << declaration;
    uint8_t f[8] = {};
    // The frame holds the object's script reference at byte 0, and the zero bool argument turns
    // the flag off.
    setFrameInt(f, 0, int32_t(read.scriptReference()));
    VelmorVirtualMachine::nativeFromAddress(x->value)(f);   // false
    uint8_t null[8] = {};
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFromAddress(x->value)(null);
    EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
              std::string("CLiteBulbFast::") + name + " - called on NULL object");
    // A null object also sets exception code -10.
    EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  }
  // Both natives, called with false, turned the light and its flicker off.
  EXPECT_FALSE(read.isOn);
  EXPECT_FALSE(read.useFlicker);
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
}

}  // namespace
