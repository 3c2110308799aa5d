// The light bulb: colour interpolation, flicker, the lightning link,
// influences, the gobo sequence, queuing, switch parts, level text and natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "../framework/vm_test_util.h"
#include "actors/lite_bulb.h"
#include "lite_bulb_fixture.h"
#include "model_fixture.h"
#include "render/beam.h"
#include "render/display_list.h"
#include "collision/collide_main.h"
#include "trigger_fixture.h"

namespace {

using litetest::SRandomReplica;
using triggertest::CMover;

// Each test gets a fresh LightGlobals, so the shared generator starts at seed 4242, the sky shows
// no flash and the light queue is empty. An SRandomReplica seeded with 4242 can then predict every
// draw the bulb makes.
class LiteBulbTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    globals = std::make_unique<litetest::LightGlobals>();
  }
  void TearDown() override {
    // The globals are put back before the base teardown runs, the reverse of the order SetUp built
    // them in.
    globals.reset();
    VmTest::TearDown();
  }
  // No textures to load: the cache is not started in these tests.
  static void untextured(CLiteBulb& l) {
    // Emptying both texture names keeps setup from asking for a falloff or gobo texture.
    l.falloffTex.name[0] = 0;
    l.goboList[0].name[0] = 0;
  }
  void setUp(CLiteBulb& l) {
    untextured(l);
    String error;
    // A failed ASSERT here returns only from this helper; the calling test keeps running.
    ASSERT_TRUE(l.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // One frame; true when the light was queued.
  static bool frame(CLiteBulb& l, float dt = 0.05f) {
    // Clearing the count first makes `count == 1` mean that this frame queued this light, not that
    // an earlier frame did.
    gDynamicLightQueue->count = 0;
    l.process(dt);
    return gDynamicLightQueue->count == 1;
  }
  std::unique_ptr<litetest::LightGlobals> globals;
  CStrList warnings;
};

// Channel values are truncated, not rounded. For example, 0x00 to 0xFF at 0.5 gives 127.5, which
// becomes 0x7F. 0xFF to 0x00 at 0.25 gives 191.25, which becomes 0xBF. 0x80 to 0xFF at 2.0 gives
// 382, which is clamped to 255. At -2.0 it gives -126, which is clamped to 0.
TEST(LerpARGB, EachChannelTruncatedAndClamped) {
  struct Case {
    uint32_t a, b;
    float t;
    uint32_t expected;
  } cases[] = {
      {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x7F7F7F7Fu},
      {0xFF000000u, 0x00FF0000u, 0.25f, 0xBF3F0000u},
      {0x12345678u, 0x9ABCDEF0u, 0.0f, 0x12345678u},
      {0x12345678u, 0x9ABCDEF0u, 1.0f, 0x9ABCDEF0u},
      {0x00000080u, 0x000000FFu, 2.0f, 0x000000FFu},    // above the channel: 255
      {0x00000080u, 0x000000FFu, -2.0f, 0x00000000u},   // below: 0
      {0x00800000u, 0x00000000u, 0.999f, 0x00000000u},  // 0.128 truncated toward zero
  };
  for (const Case& c : cases) EXPECT_EQ(lerpARGB(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST_F(LiteBulbTest, DefaultsAndAPlainLightQueuedEveryFrameWithTheCurrentOnColour) {
  CLiteBulb l;
  EXPECT_EQ(l.lightInfo.lightType, eLightOmni);
  EXPECT_EQ(l.lightInfo.color, 0x808080u);
  EXPECT_EQ(l.lightInfo.fallOff, 22.0f);
  EXPECT_EQ(l.lightInfo.blendMode, 1);
  EXPECT_EQ(l.goboCount, 1);
  EXPECT_STREQ(l.goboList[0].name, "lights\\default_spot.tga");
  EXPECT_STREQ(l.falloffTex.name, "lights\\default_omni_falloff.tga");
  std::strcpy(l.name, "lamp");
  l.pos.set(1, 2, 3);
  setUp(l);
  // Without a model the bulb sets neither the enabled flag nor the collision flag.
  EXPECT_EQ(l.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision), 0u);   // no model
  // Setup copies the actor's name and position into lightInfo.
  EXPECT_STREQ(l.lightInfo.name, "lamp");
  EXPECT_EQ(l.lightInfo.position, CVector(1, 2, 3));
  ASSERT_TRUE(frame(l));
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x808080u);
  EXPECT_EQ(gDynamicLightQueue->lights[0].position, CVector(1, 2, 3));
  // The game's class rewrites the on colour between frames.
  l.onRGB = 0x00FF00;
  l.onIntensity = 2.0f;
  ASSERT_TRUE(frame(l));
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x00FF00u);
  EXPECT_EQ(gDynamicLightQueue->lights[0].intensity, 2.0f);
  // Lighting nothing: not offered.
  l.lightInfo.lightActorFlag = 0;
  l.lightInfo.lightSetFlag = 0;
  EXPECT_FALSE(frame(l));
  l.lightInfo.lightSetFlag = 1;
  EXPECT_TRUE(frame(l));
  // Switching the bulb off stops the queuing and leaves a zero colour in lightInfo.
  l.activate(false);
  EXPECT_FALSE(frame(l));
  EXPECT_EQ(l.lightInfo.color, 0u);
}

TEST_F(LiteBulbTest, FlickerPhasesDrawFromTheSharedGeneratorAndTheFirstFrameSwitchesOff) {
  CLiteBulb l;
  l.useFlicker = true;
  l.offRGB = 0x202020;
  l.offIntensity = 0.5f;
  l.minFlickerOnTime = 0.1f;
  l.maxFlickerOnTime = 0.3f;
  l.minFlickerOffTime = 0.2f;
  l.maxFlickerOffTime = 0.4f;
  setUp(l);
  SRandomReplica r{4242};
  ASSERT_TRUE(frame(l, 0.05f));
  EXPECT_FALSE(l.flickerPhaseOn);
  const float off = 0.2f + r.next() * 0.2f;
  EXPECT_FLOAT_EQ(l.flickerTimer, off);
  // flickerPhaseLength keeps the drawn length while flickerTimer counts down from it.
  EXPECT_EQ(l.flickerPhaseLength, l.flickerTimer);
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x202020u);
  EXPECT_EQ(gDynamicLightQueue->lights[0].intensity, 0.5f);
  // The off phase runs out: back on with an on-phase draw.
  float left = l.flickerTimer;
  int frames = 0;
  // The loop runs frames until the drawn off length is used up. Because the length is under 0.4 it
  // needs at most 8 frames of 0.05, and the limit of 20 catches a phase that never ends.
  while (left > 0.0f) {
    ASSERT_TRUE(frame(l, 0.05f));
    left -= 0.05f;
    ++frames;
    ASSERT_LT(frames, 20);
  }
  EXPECT_TRUE(l.flickerPhaseOn);
  // Only one draw happens between the two phases, so the replica's second value gives the on
  // length, 0.1 + draw * 0.2.
  EXPECT_FLOAT_EQ(l.flickerTimer, 0.1f + r.next() * 0.2f);
  EXPECT_EQ(gDynamicLightQueue->lights[0].color, 0x808080u);
  // Switching the flicker off keeps shining with the on values.
  l.activateFlicker(false);
  EXPECT_FALSE(l.useFlicker);
}

// Interpolation fades from the phase just left toward the new one, with t = 1 - timer / length.
// After 0.1 s of a 0.4 s off phase, t is 0.25, so the intensity is 2 + 0.25 * (0 - 2) = 1.5.
TEST_F(LiteBulbTest, InterpolatedFlickerFadesFromTheOtherPhase) {
  CLiteBulb l;
  l.useFlicker = true;
  l.interpolateFlicker = true;
  l.onRGB = 0xFFFFFF;
  l.offRGB = 0x000040;
  l.onIntensity = 2.0f;
  l.offIntensity = 0.0f;
  l.minFlickerOffTime = l.maxFlickerOffTime = 0.4f;
  setUp(l);
  // Here t is 0, so the bulb still shows the on values of the phase it has just left.
  ASSERT_TRUE(frame(l, 0.05f));   // switches to off: t = 0, still the on values
  EXPECT_EQ(l.lightInfo.color, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(l.lightInfo.intensity, 2.0f);
  ASSERT_TRUE(frame(l, 0.1f));    // a quarter into the phase
  const float t = 1.0f - l.flickerTimer / 0.4f;
  EXPECT_NEAR(t, 0.25f, 1e-5f);
  EXPECT_EQ(l.lightInfo.color, lerpARGB(0xFFFFFF, 0x000040, t));
  EXPECT_FLOAT_EQ(l.lightInfo.intensity, 2.0f + t * (0.0f - 2.0f));
}

// With both off lengths at 0, the fade would divide by a zero phase length. The bulb must show the
// off colour itself and a number, not NaN, as its intensity.
TEST_F(LiteBulbTest, AFlickerPhaseOfNoLengthShowsItsOwnValues) {
  CLiteBulb l;
  l.useFlicker = true;
  l.interpolateFlicker = true;
  l.offRGB = 0x101010;
  l.minFlickerOffTime = l.maxFlickerOffTime = 0.0f;
  setUp(l);
  ASSERT_TRUE(frame(l));
  EXPECT_FALSE(l.flickerPhaseOn);
  EXPECT_EQ(l.flickerPhaseLength, 0.0f);
  EXPECT_EQ(l.lightInfo.color, 0x101010u);
  EXPECT_FALSE(std::isnan(l.lightInfo.intensity));
}

// No off colour is set here, so the off phase is black. Nine frames of 0.09 s make 0.81 s, which
// stays inside the 1 s off phase, and a black light is never queued, even while fading.
TEST_F(LiteBulbTest, ABlackOffPhaseIsDarkAndNotQueuedEvenInterpolated) {
  for (bool interpolate : {false, true}) {
    CLiteBulb l;
    l.useFlicker = true;
    l.interpolateFlicker = interpolate;
    l.minFlickerOffTime = l.maxFlickerOffTime = 1.0f;
    l.minFlickerOnTime = l.maxFlickerOnTime = 1.0f;
    setUp(l);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(frame(l, 0.09f)) << interpolate << " " << i;
    EXPECT_EQ(l.lightInfo.color, 0u);
    // The off phase ends: on at once, or fading in from black.
    EXPECT_EQ(frame(l, 0.2f), !interpolate);
    EXPECT_TRUE(l.flickerPhaseOn);
    EXPECT_TRUE(frame(l, 0.5f)) << interpolate;
    // The on phase is 1 s long, so t is simply 1 - timer.
    EXPECT_EQ(l.lightInfo.color, interpolate ? lerpARGB(0, 0x808080, 1.0f - l.flickerTimer) : 0x808080u);
  }
}

// The bulb is lit only while the sky's lightningIntensity is above zero. Each lit frame moves it
// by -0.1 + 0.2 * draw on each axis, drawn in x, y, z order. The move is never undone, so when the
// flash ends the bulb stays where the last jitter put it.
TEST_F(LiteBulbTest, LightningLinkLightsOnlyDuringAFlashWithAJitterPerAxis) {
  CLiteBulb l;
  l.connectToLightning = true;
  l.pos.set(5, 10, 15);
  setUp(l);
  EXPECT_FALSE(frame(l));
  EXPECT_FALSE(l.isOn);
  gSkyBox->lightningIntensity = 0.7f;
  SRandomReplica r{4242};
  ASSERT_TRUE(frame(l));
  const float jx = -0.1f + 0.2f * r.next(), jy = -0.1f + 0.2f * r.next(), jz = -0.1f + 0.2f * r.next();
  EXPECT_FLOAT_EQ(l.pos.x, 5 + jx);
  EXPECT_FLOAT_EQ(l.pos.y, 10 + jy);
  EXPECT_FLOAT_EQ(l.pos.z, 15 + jz);
  EXPECT_EQ(gDynamicLightQueue->lights[0].position, l.pos);
  // The flash ends: dark, left where the jitter put it.
  gSkyBox->lightningIntensity = 0.0f;
  const CVector last = l.pos;
  EXPECT_FALSE(frame(l));
  EXPECT_EQ(l.pos, last);
  // Also dark during lightning: never lit.
  l.turnOffDuringLightning = true;
  gSkyBox->lightningIntensity = 0.7f;
  EXPECT_FALSE(frame(l));
  gSkyBox->lightningIntensity = 0.0f;
  EXPECT_FALSE(frame(l));
}

// Only the filled handle slots count as influences, here slots 2 and 7. homePos is their centre:
// (10 + 20) / 2 = 15 on x. Setup moves the bulb from (0, 30, 0) to that centre.
TEST_F(LiteBulbTest, InfluencesDragAndTiltTheLightAboutTheirCentre) {
  for (float heightOffset : {50.0f, 0.0f, -3.0f}) {
    CMover a, b;
    a.moveTo(CVector(10, 0, 0));
    b.moveTo(CVector(20, 0, 0));
    CLiteBulb l;
    l.pos.set(0, 30, 0);
    l.orient.set(0.1f, 0.2f, 0.3f);
    l.heightOffset = heightOffset;
    l.hActors[2] = HActor(&a);
    l.hActors[7] = HActor(&b);
    setUp(l);
    ASSERT_EQ(l.influenceCount, 2);
    EXPECT_EQ(l.homePos, CVector(15, 0, 0));
    ASSERT_TRUE(frame(l));
    EXPECT_EQ(l.pos, CVector(15, 0, 0));   // at rest: at the influences' centre
    // The centre moves from (15, 0, 0) to (16, 0.5, 2). The expected position, (25, 5, 20), is the
    // home position plus ten times that shift.
    b.moveTo(CVector(22, 1, 4));           // the centre moves by (1, 0.5, 2)
    ASSERT_TRUE(frame(l));
    EXPECT_NEAR(l.pos.x, 25.0f, 1e-4f);
    EXPECT_NEAR(l.pos.y, 5.0f, 1e-4f);
    EXPECT_NEAR(l.pos.z, 20.0f, 1e-4f);
    // With a positive heightOffset, pitch gains atan(dz / (dy - heightOffset)) and bank gains
    // atan(dx / (dy - heightOffset)). For example, at 50 the divisor is 0.5 - 50 = -49.5. A zero
    // or negative offset gives no tilt, and heading never changes.
    const float v = 0.5f - heightOffset;
    const float pitch = heightOffset > 0 ? std::atan(2.0f / v) : 0.0f;
    const float bank = heightOffset > 0 ? std::atan(1.0f / v) : 0.0f;
    EXPECT_NEAR(l.orient.pitch, 0.1f + pitch, 1e-5f) << heightOffset;
    EXPECT_NEAR(l.orient.heading, 0.2f, 1e-5f) << heightOffset;
    EXPECT_NEAR(l.orient.bank, 0.3f + bank, 1e-5f) << heightOffset;
    EXPECT_EQ(l.lightInfo.position, l.pos);
    CMatrix expected;
    // lightInfo.rotation is built from the tilted angles, not from the bulb's starting ones.
    CActorBase::rotationFromAngles(CEulerAngles(0.1f + pitch, 0.2f, 0.3f + bank), expected);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(l.lightInfo.rotation.m[i][j], expected.m[i][j], 1e-5f);
  }
}

// At 10 gobo frames per second, each 0.1001 s step moves one frame on and wraps after frame 2. The
// step is a little over 0.1 so that rounding in the summed time cannot leave a step just short of
// a frame boundary.
TEST_F(LiteBulbTest, GoboFramesFollowTheFrameRateAndWrap) {
  CLiteBulb l;
  l.goboCount = 3;
  l.goboFPS = 10.0f;
  setUp(l);
  EXPECT_EQ(l.lightInfo.goboTexture, &l.goboList[0]);
  for (int expected : {1, 2, 0, 1}) {
    frame(l, 0.1001f);
    EXPECT_EQ(l.lightInfo.goboTexture, &l.goboList[expected]) << expected;
  }
  // With a single gobo frame, the gobo time is held at 0 and frame 0 stays selected.
  l.goboCount = 1;
  frame(l, 0.37f);
  EXPECT_EQ(l.goboTime, 0.0f);
  EXPECT_EQ(l.lightInfo.goboTexture, &l.goboList[0]);
  EXPECT_EQ(l.lightInfo.falloffTexture, &l.falloffTex);
}

// Only the first goboCount entries are checked. An exact match of the default name, in any case,
// is replaced with the default spot. A name without the .tga ending does not match, and entry 2 is
// past the count.
TEST_F(LiteBulbTest, DefaultGoboNamesAreReplacedWithinTheUsedFrames) {
  CLiteBulb l;
  l.goboCount = 2;
  l.goboList[0].setName("SPOT_GOBO_DEFAULT.tga");
  l.goboList[1].setName("spot_gobo_default");   // 17 characters: kept
  l.goboList[2].setName("spot_gobo_default.tga");   // not used
  l.renameDefaultGobos();
  EXPECT_STREQ(l.goboList[0].name, "lights\\default_spot.tga");
  EXPECT_STREQ(l.goboList[1].name, "spot_gobo_default");
  EXPECT_STREQ(l.goboList[2].name, "spot_gobo_default.tga");
}

TEST_F(LiteBulbTest, ExtraKeysRoundTripThroughLevelText) {
  CEntityClassTypeRegistry registry(4);
  CLiteBulb::initClass(&registry);
  CLiteBulb written;
  written.goboCount = 2;
  written.goboList[1].setName("lights\\rain");
  written.lightInfo.innerFalloff = 3.0f;
  written.lightInfo.fallOff = 40.0f;
  written.lightInfo.focalLength = 30.0f;
  written.lightInfo.nearClip = 2.0f;
  written.onRGB = 0x123456;
  const std::string text = litetest::writtenText(written, "CLiteBulb");
  EXPECT_NE(text.find("goboList_1"), std::string::npos) << text;
  EXPECT_EQ(text.find("lightInfo.lightMode"), std::string::npos);
  CLiteBulb read;
  String error;
  ASSERT_TRUE(litetest::readText(read, text, error)) << static_cast<const char*>(error);
  EXPECT_EQ(read.goboCount, 2);
  EXPECT_STREQ(read.goboList[1].name, "lights\\rain");
  EXPECT_EQ(read.lightInfo.innerFalloff, 3.0f);
  EXPECT_EQ(read.lightInfo.fallOff, 40.0f);
  EXPECT_EQ(read.lightInfo.focalLength, 30.0f);
  EXPECT_EQ(read.lightInfo.nearClip, 2.0f);
  EXPECT_EQ(read.onRGB, 0x123456u);
}

// goboCount is clamped to 0..32. The out-of-range goboList_40 key is skipped without an error, and
// lightInfo.lightMode is read into lightType.
TEST_F(LiteBulbTest, GoboCountIsHeldToTheFramesAndTheLegacyModeKeyIsRead) {
  struct Case {
    const char* count;
    int expected;
  } cases[] = {{"99", 32}, {"-4", 0}, {"32", 32}, {"0", 0}, {"5", 5}};
  for (const Case& c : cases) {
    CLiteBulb l;
    String error;
    const std::string text = litetest::blockOf(
        "CLiteBulb", {{"goboCount", c.count}, {"goboList_40", "far"}, {"lightInfo.lightMode", "6"}});
    ASSERT_TRUE(litetest::readText(l, text, error)) << static_cast<const char*>(error);
    EXPECT_EQ(l.goboCount, c.expected) << c.count;
    EXPECT_EQ(l.lightInfo.lightType, 6);
  }
  // A frame at or above the count read so far is not taken as a gobo frame.
  CLiteBulb l;
  String error;
  const std::string text =
      litetest::blockOf("CLiteBulb", {{"goboCount", "2"}, {"goboList_1", "a"}, {"goboList_31", "b"}});
  litetest::readText(l, text, error);
  EXPECT_STREQ(l.goboList[1].name, "a");
  EXPECT_STREQ(l.goboList[31].name, "");
}

TEST_F(LiteBulbTest, NativesSwitchTheLightAndRefuseANullObject) {
  CEntityClassTypeRegistry registry(4);
  CLiteBulb::initClass(&registry);
  CLiteBulb l;
  setUp(l);
  // Natives are looked up by their full declaration string. A missing one fails the test here and
  // comes back as null.
  const auto native = [](const char* declaration) {
    const VelmorExport* x = VelmorVirtualMachine::findExport(declaration);
    EXPECT_NE(x, nullptr) << declaration;
    return x ? VelmorVirtualMachine::nativeFromAddress(x->value) : nullptr;
  };
  const VelmorNativeFunction activate = native("void CLiteBulb::activate{@CLiteBulb}(bool)");
  const VelmorNativeFunction flicker = native("void CLiteBulb::activateFlicker{@CLiteBulb}(bool)");
  ASSERT_TRUE(activate && flicker);
  // The native frame holds the object reference as an int at byte 0 and the bool argument at byte
  // 4.
  uint8_t f[8] = {};
  setFrameInt(f, 0, int32_t(l.scriptReference()));
  setFrameBool(f, 4, false);
  activate(f);
  EXPECT_FALSE(l.isOn);
  setFrameBool(f, 4, true);
  flicker(f);
  EXPECT_TRUE(l.useFlicker);
  for (const auto& [fn, name] : {std::pair<VelmorNativeFunction, const char*>{activate, "activate"},
                                 {flicker, "activateFlicker"}}) {
    // A frame whose reference slot is left at zero makes each native report a null object, with
    // code -10, instead of acting.
    uint8_t null[8] = {};
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    fn(null);
    EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
              std::string("CLiteBulb::") + name + " - called on NULL object");
    EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  }
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  // The exception code is set back to 0 so that later tests do not see a pending native error.
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
}

// ---- with a lamp model -------------------------------------------------------------------------

class LiteBulbModelTest : public ModelFixture {
protected:
  // The lamp has a body and two bulb parts that sit in the same box. The plain model has no parts
  // given.
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel lamp;
    lamp.parts = {{"body", {-1, 0, -1}, {1, 2, 1}}, {"light_on", {-0.5f, 2, -0.5f}, {0.5f, 3, 0.5f}},
                  {"light_off", {-0.5f, 2, -0.5f}, {0.5f, 3, 0.5f}}};
    STestModel plain;
    mount({{"lamp", lamp}, {"plain", plain}});
  }
  void TearDown() override {
    // As in LiteBulbTest, the globals are restored before the base fixture tears down. Here they
    // are made when the fixture is built, before SetUp runs.
    globals.reset();
    ModelFixture::TearDown();
  }
  void setUp(CLiteBulb& l, const char* model) {
    l.falloffTex.name[0] = 0;
    l.goboList[0].name[0] = 0;
    l.modelInstance.setModelName(model);
    String error;
    ASSERT_TRUE(l.setup(error, warnings)) << static_cast<const char*>(error);
  }
  std::unique_ptr<litetest::LightGlobals> globals = std::make_unique<litetest::LightGlobals>();
  CStrList warnings;
};

TEST_F(LiteBulbModelTest, SwitchPartsFollowTheSwitchAndTheFlicker) {
  CLiteBulb l;
  // The bulb starts switched off, so setup shows the off part and hides the on part.
  l.isOn = false;
  l.collisionFlag = 1;
  setUp(l, "lamp");
  ASSERT_TRUE(l.hasSwitchParts);
  // A model makes the bulb enabled, and with collisionFlag set it is also collidable.
  // collideWithMe still answers no.
  EXPECT_EQ(l.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision),
            uint32_t(CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision));
  EXPECT_EQ(l.getModelInstancePtr(), &l.modelInstance);
  CCollisionInfo query;
  EXPECT_FALSE(l.collideWithMe(query));
  EXPECT_FALSE(l.modelInstance.getPartStatus(l.onPart));
  EXPECT_TRUE(l.modelInstance.getPartStatus(l.offPart));
  l.activate(true);
  EXPECT_TRUE(l.modelInstance.getPartStatus(l.onPart));
  EXPECT_FALSE(l.modelInstance.getPartStatus(l.offPart));
  // The first flicker frame turns to the off part; switching the flicker off leaves it.
  l.useFlicker = true;
  // The first flicker frame starts an off phase and swaps the parts.
  l.process(0.01f);
  EXPECT_FALSE(l.modelInstance.getPartStatus(l.onPart));
  l.activateFlicker(false);
  l.process(0.01f);
  // Switching the flicker off brings back the on colour, but the on part stays hidden until
  // something else switches the parts.
  EXPECT_FALSE(l.modelInstance.getPartStatus(l.onPart));
  EXPECT_EQ(l.lightInfo.color, l.onRGB);
  // The box holds the light's own box and the model's.
  const CBoundingBox3D body = l.lightInfo.getBodyBoundingBox();
  // The actor's box covers both the light's body box and the model, whose parts reach down to x =
  // -1 and up to y = 3.
  EXPECT_LE(l.localBox.min.x, std::min(body.min.x, -1.0f));
  EXPECT_GE(l.localBox.max.y, std::max(body.max.y, 3.0f));
}

TEST_F(LiteBulbModelTest, AModelWithoutSwitchPartsOnlyChangesTheSwitch) {
  CLiteBulb l;
  setUp(l, "plain");
  EXPECT_FALSE(l.hasSwitchParts);
  // Without switch parts, onPart stays at -1, and switching the bulb only changes isOn. Part 0
  // keeps showing.
  EXPECT_EQ(l.onPart, -1);
  EXPECT_EQ(l.flags & CActorBase::eFlag_Collision, 0u);   // collisionFlag 0
  l.activate(false);
  EXPECT_FALSE(l.isOn);
  EXPECT_TRUE(l.modelInstance.getPartStatus(0));
  CDisplayList list;
  list.reset();
  const int depth = list.instanceDepth;
  l.addToDisplayList(list);
  // Adding the bulb to a display list leaves the list's instance depth unchanged.
  EXPECT_EQ(list.instanceDepth, depth);
}

TEST_F(LiteBulbModelTest, AMissingModelFailsSetup) {
  CLiteBulb l;
  l.falloffTex.name[0] = 0;
  l.goboList[0].name[0] = 0;
  l.modelInstance.setModelName("nothing_here");
  String error;
  // A model name that cannot be found makes setup fail with a non-empty error.
  EXPECT_FALSE(l.setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
