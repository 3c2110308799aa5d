// The game's two light classes: the colour set at once or blended over a
// time, what the base then applies to the light, registration and the
// script native. Both classes are run through every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../framework/vm_test_util.h"
#include "actors/lite_bulb_fixture.h"
#include "cast/litebulb_game.h"
#include "cast/litebulbfast_game.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "render/dynamic_light_queue.h"

namespace {

template <class L> struct SLight;
template <> struct SLight<CLiteBulbGame> {
  using Base = CLiteBulb;
  static constexpr const char* name = "CLiteBulbGame";
  // No textures to load: the cache is not started in these tests.
  static void prepare(CLiteBulbGame& l) {
    l.falloffTex.name[0] = 0;
    l.goboList[0].name[0] = 0;
  }
};
template <> struct SLight<CLiteBulbFastGame> {
  using Base = CLiteBulbFast;
  static constexpr const char* name = "CLiteBulbFastGame";
  static void prepare(CLiteBulbFastGame&) {}
};

template <class L> class LiteBulbGameTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    globals = std::make_unique<litetest::LightGlobals>();
  }
  void TearDown() override {
    globals.reset();
    VmTest::TearDown();
  }
  void setUp(L& l) {
    SLight<L>::prepare(l);
    String error;
    ASSERT_TRUE(l.setup(error, warnings)) << static_cast<const char*>(error);
  }
  // One frame; the colour the base handed to the light queue.
  static uint32_t frame(L& l, float dt) {
    gDynamicLightQueue->count = 0;
    l.process(dt);
    return gDynamicLightQueue->count == 1 ? l.lightInfo.color : 0xDEADBEEFu;
  }
  std::unique_ptr<litetest::LightGlobals> globals;
  CStrList warnings;
};

using Lights = ::testing::Types<CLiteBulbGame, CLiteBulbFastGame>;
TYPED_TEST_SUITE(LiteBulbGameTest, Lights);

uint32_t red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t green(uint32_t c) { return (c >> 8) & 0xFF; }

TYPED_TEST(LiteBulbGameTest, RegisteredOnItsBaseAndReadsTheBaseKeys) {
  using Base = typename SLight<TypeParam>::Base;
  CEntityClassTypeRegistry registry(4);
  Base::initClass(&registry);
  TypeParam::initClass(&registry);
  const CEntityClassType* type = registry.findByClassName(SLight<TypeParam>::name);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->parent, &Base::registryEntry);
  EXPECT_EQ(type->latestFileVersion, 1);
  EXPECT_EQ(type->propertyCount, Base::registryEntry.propertyCount);   // none of its own
  String error;
  std::unique_ptr<CEntity> made(registry.createByClassName(SLight<TypeParam>::name, error));
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  EXPECT_EQ(made->getClassType(), &TypeParam::registryEntry);

  // The level's colour is the one a blend starts from after set-up.
  TypeParam l;
  const std::string text = litetest::blockOf(SLight<TypeParam>::name, {{"onRGB", "1193046"}});   // 0x123456
  ASSERT_TRUE(litetest::readText(l, text, error)) << static_cast<const char*>(error);
  l.m_fColorChangeTime = 3.0f;   // left from before: set-up drops it
  this->setUp(l);
  EXPECT_EQ(l.m_fColorChangeTime, 0.0f);
  EXPECT_EQ(l.m_nStartColor, 0x123456u);
  EXPECT_EQ(l.m_nTargetColor, 0x123456u);
  EXPECT_EQ(this->frame(l, 0.1f), 0x123456u);
  EXPECT_EQ(l.onRGB, 0x123456u);
}

TYPED_TEST(LiteBulbGameTest, TheNativeSetsTheColourAtOnceAndRefusesANullObject) {
  CEntityClassTypeRegistry registry(4);
  SLight<TypeParam>::Base::initClass(&registry);
  TypeParam::initClass(&registry);
  const std::string declaration = std::string("void ") + SLight<TypeParam>::name + "::vSetColor{@" +
                                  SLight<TypeParam>::name + "}(int,int,int,float)";
  const VelmorExport* x = VelmorVirtualMachine::findExport(declaration.c_str());
  ASSERT_NE(x, nullptr) << declaration;
  const VelmorNativeFunction native = VelmorVirtualMachine::nativeFromAddress(x->value);
  TypeParam l;
  this->setUp(l);
  struct Case {
    int32_t r, g, b;
    uint32_t expected;
  } cases[] = {
      {255, 0, 0, 0x00FF0000u},
      {256, 0, 0, 0x00000000u},           // low 8 bits only
      {0x1FF, -1, 0x102, 0x00FFFF02u},
      {0x12, 0x34, 0x56, 0x00123456u},
  };
  for (const Case& c : cases) {
    uint8_t f[20] = {};
    setFrameEntity(f, 0, &l);
    setFrameInt(f, 4, c.r);
    setFrameInt(f, 8, c.g);
    setFrameInt(f, 12, c.b);
    setFrameFloat(f, 16, 0.0f);
    native(f);
    EXPECT_EQ(l.onRGB, c.expected) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(l.m_fColorChangeTime, 0.0f);
    if (c.expected) {
      EXPECT_EQ(this->frame(l, 0.05f), c.expected);
    }
  }
  uint8_t null[20] = {};
  setFrameFloat(null, 16, 1.0f);
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  native(null);
  EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
            std::string(SLight<TypeParam>::name) + "::vSetColor - called on NULL object");
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
}

// A one-second blend at 10 frames a second: each frame moves by the frame
// over the time left, from the fixed start, and the tenth lands on the target.
TYPED_TEST(LiteBulbGameTest, ABlendSpeedsUpAndLandsOnTheTargetWhenTheTimeRunsOut) {
  TypeParam l;
  l.onRGB = 0x0000FF00;
  this->setUp(l);
  l.vSetColor(255, 0, 0, 1.0f);
  EXPECT_EQ(l.m_nStartColor, 0x0000FF00u);
  EXPECT_EQ(l.m_nTargetColor, 0x00FF0000u);
  EXPECT_EQ(l.onRGB, 0x0000FF00u);   // not moved before its first frame
  const float factors[] = {0.1f, 1 / 9.0f, 0.125f, 1 / 7.0f, 1 / 6.0f, 0.2f, 0.25f, 1 / 3.0f, 0.5f};
  for (float t : factors) {
    const uint32_t applied = this->frame(l, 0.1f);
    EXPECT_EQ(applied, l.onRGB) << "the blend runs before the base applies the colour";
    EXPECT_NEAR(double(red(l.onRGB)), 255.0 * t, 1.0) << t;
    EXPECT_NEAR(double(green(l.onRGB)), 255.0 * (1 - t), 1.0) << t;
    EXPECT_EQ(l.onRGB & 0xFF0000FFu, 0u);
    EXPECT_GT(l.m_fColorChangeTime, 0.0f);
  }
  EXPECT_EQ(this->frame(l, 0.1f), 0x00FF0000u);
  EXPECT_EQ(l.m_fColorChangeTime, 0.0f);
  EXPECT_EQ(this->frame(l, 0.1f), 0x00FF0000u);   // and stays
}

TYPED_TEST(LiteBulbGameTest, ABlendShorterThanAFrameEndsInThatFrame) {
  for (float time : {0.01f, 0.05f}) {
    TypeParam l;
    l.onRGB = 0x00102030;
    this->setUp(l);
    l.vSetColor(1, 2, 3, time);
    EXPECT_EQ(this->frame(l, 0.05f), 0x00010203u) << time;
    EXPECT_EQ(l.m_fColorChangeTime, 0.0f);
  }
}

TYPED_TEST(LiteBulbGameTest, SetsDuringARunningBlend) {
  // An immediate set shows for no frame: the blend takes the colour back.
  TypeParam l;
  l.onRGB = 0;
  this->setUp(l);
  l.vSetColor(200, 0, 0, 1.0f);
  this->frame(l, 0.5f);
  EXPECT_EQ(l.onRGB, 0x00640000u);   // half way
  l.vSetColor(0, 0, 255, 0.0f);
  EXPECT_EQ(l.onRGB, 0x000000FFu);
  EXPECT_EQ(l.m_fColorChangeTime, 0.5f);
  EXPECT_EQ(this->frame(l, 0.25f), 0x00640000u);   // 0 + 0.5 x 200, from the fixed start
  EXPECT_EQ(this->frame(l, 0.25f), 0x00C80000u);

  // A timed set restarts from the colour the light has now.
  TypeParam m;
  m.onRGB = 0;
  this->setUp(m);
  m.vSetColor(200, 0, 0, 1.0f);
  this->frame(m, 0.5f);
  m.vSetColor(0, 100, 0, 2.0f);
  EXPECT_EQ(m.m_nStartColor, 0x00640000u);
  EXPECT_EQ(m.m_nTargetColor, 0x00006400u);
  EXPECT_EQ(m.m_fColorChangeTime, 2.0f);
  EXPECT_EQ(this->frame(m, 1.0f), 0x00323200u);
  EXPECT_EQ(this->frame(m, 1.0f), 0x00006400u);
}

}  // namespace
