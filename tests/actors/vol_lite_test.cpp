// The light shaft: the preset tables, the strobe, fades, stirred dust, the
// dynamic light, the legacy dust key and the drawing through the recording
// back end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../render/recording_back_end.h"
#include "actors/vol_lite.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "lite_bulb_fixture.h"
#include "render/display_list.h"

namespace {

// Fixture that creates a fresh set of light globals after the render base set-up and releases them
// before the base is torn down, reversing the set-up order. Each test therefore starts from newly
// made light globals.
class VolLiteTest : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    globals = std::make_unique<litetest::LightGlobals>();
  }
  void TearDown() override {
    globals.reset();
    RenderApiTest::TearDown();
  }
  // Runs setup with the fixture's shared warning list and prints the error text on failure. It
  // returns the result so callers can wrap it in ASSERT_TRUE and stop the test at once.
  bool setUp(CVolLite& l) {
    String error;
    const bool ok = l.setup(error, warnings);
    EXPECT_TRUE(ok) << static_cast<const char*>(error);
    return ok;
  }
  // Reads the processable bit straight from the flags. Tests use it to see which changes (type,
  // strobe, fades, stirred dust, dynamic light) switch per-frame processing on or off.
  static bool processable(const CVolLite& l) { return (l.flags & CActorBase::eFlag_Processable) != 0; }
  CGameBase game;
  CStrList warnings;
  std::unique_ptr<litetest::LightGlobals> globals;
};

// Compares all six fields of one beam layer, tagging each failure with `what` so a failing table
// row can be identified.
void expectLayer(const SBeamLayer& l, float len, float ws, float we, float sp, uint32_t cs, uint32_t ce,
                 const char* what) {
  EXPECT_FLOAT_EQ(l.length, len) << what;
  EXPECT_FLOAT_EQ(l.startSize, ws) << what;
  EXPECT_FLOAT_EQ(l.endSize, we) << what;
  EXPECT_FLOAT_EQ(l.spacing, sp) << what;
  EXPECT_EQ(l.startColor, cs) << what;
  EXPECT_EQ(l.endColor, ce) << what;
}

// A light with no properties set: both layers match the first preset rows, and the local box is 10
// wide and runs 19 up from the base. Alpha is full and the priority is 40. With nothing to
// animate, the light is neither processable nor collidable.
TEST_F(VolLiteTest, DefaultsGiveTheFirstRowsAndTheBox) {
  CVolLite l;
  ASSERT_TRUE(setUp(l));
  expectLayer(l.mainBeam.beam.layers[0], 7.0f, 0.45f, 2.0f, 0.25f, 0xFF333333u, 0, "inner");
  expectLayer(l.mainBeam.beam.layers[1], 12.0f, 0.5f, 5.0f, 0.5f, 0xFF060605u, 0xFF050504u, "outer");
  EXPECT_EQ(l.localBox.min, CVector(-5, -5, 0));
  EXPECT_EQ(l.localBox.max, CVector(5, 5, 19));
  EXPECT_EQ(l.baseAlpha, 0xFFu);
  EXPECT_EQ(l.processPriority, 40);
  EXPECT_FALSE(processable(l));
  EXPECT_EQ(l.flags & CActorBase::eFlag_Collision, 0u);
}

// Each row sets the five pickers and builds the layers with init() alone. Rows 4 to 6 keep colour
// 8 and vary only diameter, length and thickness. Row 5's thickness of 1, for example, gives start
// and end sizes of 6 and 12 where the other rows stay near 1.
TEST_F(VolLiteTest, PresetAndCustomTables) {
  struct Case {
    int color, diameter, length, intensity, thickness;
    SBeamLayer inner, outer;
  } cases[] = {
      {2, 0, 2, 0, 0, {15, 0.5f, 2, 0.25f, 0xFF111111u, 0}, {40, 0.5f, 5, 0.8f, 0xFF280000u, 0}},
      {7, 1, 1, 1, 0, {10, 0.7f, 3, 0.7f, 0xFF333333u, 0}, {20, 1.25f, 6, 1.2f, 0xFF0F0F0Au, 0xFF070704u}},
      {13, 2, 3, 2, 0, {50, 0.85f, 7, 2.55f, 0xFF111111u, 0}, {60, 3, 11, 5.4f, 0xFF040307u, 0xFF030307u}},
      {8, 6, 5, 0, 0, {1.75f, 0.1125f, 0.5f, 0.0625f, 0xFF333333u, 0}, {3, 0.125f, 1.25f, 0.125f, 0xFF060605u, 0xFF050504u}},
      {8, 4, 4, 0, 1, {3.5f, 6, 12, 0.21875f, 0xFF111111u, 0}, {6, 16.8f, 24, 0.3125f, 0xFF060605u, 0xFF050504u}},
      {8, 9, 2, 0, 0, {15, 0.85f, 4, 0.7f, 0xFF333333u, 0}, {40, 1.85f, 8, 1.7f, 0xFF060605u, 0xFF050504u}},
  };
  for (const Case& c : cases) {
    CVolLite l;
    l.color = c.color;
    l.diameter = c.diameter;
    l.length = c.length;
    l.intensity = c.intensity;
    l.shaftThickness = c.thickness;
    l.init();
    const std::string what = std::to_string(c.color) + "/" + std::to_string(c.diameter) + "/" + std::to_string(c.length);
    const SBeamLayer& i = c.inner;
    const SBeamLayer& o = c.outer;
    expectLayer(l.mainBeam.beam.layers[0], i.length, i.startSize, i.endSize, i.spacing, i.startColor, i.endColor,
                (what + " inner").c_str());
    expectLayer(l.mainBeam.beam.layers[1], o.length, o.startSize, o.endSize, o.spacing, o.startColor, o.endColor,
                (what + " outer").c_str());
  }
  // With colorPickType 1 the outer colour comes from customStartColor with its top byte replaced
  // by customStartColorAlpha (0x12345678 becomes 0x00345678). The inner layer takes
  // customInnerColorAlpha over white (0x80FFFFFF). diameterPickType 1 makes start and end sizes
  // equal.
  CVolLite custom;
  custom.colorPickType = 1;
  custom.customStartColor = 0x12345678u;
  custom.customStartColorAlpha = 0;
  custom.customInnerColorAlpha = 0x80;
  custom.diameterPickType = 1;
  ASSERT_TRUE(setUp(custom));
  expectLayer(custom.mainBeam.beam.layers[0], 7, 0.15f, 0.15f, 0.25f, 0x80FFFFFFu, 0, "custom inner");
  expectLayer(custom.mainBeam.beam.layers[1], 12, 0.25f, 0.25f, 0.5f, 0x00345678u, 0, "custom outer");
  // Base alpha 0: fading in ends at alpha 0.
  custom.fadeIn(1.0f);
  // Two seconds outlast the one-second fade, so the fade finishes. The outer alpha stays at the
  // base value of 0 rather than reaching 255.
  custom.process(2.0f);
  EXPECT_EQ(custom.fadeState, CVolLite::eFadeNone);
  EXPECT_EQ(custom.mainBeam.beam.layers[1].startColor >> 24, 0u);
}

// Type 1 with strobeFlash makes the light processable, and the first process() turns the strobe
// off. Each switch draws a new delay of 0.05 plus 0.1 times a random draw. The replica seeded with
// 4242 must produce the same draws as the light, so each expected timer uses its next value.
TEST_F(VolLiteTest, StrobeSwitchesOffFirstAndDrawsFromTheSharedState) {
  CVolLite l;
  l.type = 1;
  l.strobeFlash = 1;
  ASSERT_TRUE(setUp(l));
  ASSERT_TRUE(processable(l));
  litetest::SRandomReplica r{4242};
  l.process(0.01f);
  EXPECT_EQ(l.strobeOn, 0);
  EXPECT_FLOAT_EQ(l.strobeTimer, 0.05f + 0.1f * r.next());
  // Advancing by exactly the remaining timer flips the strobe back on and draws the next delay.
  l.process(l.strobeTimer);
  EXPECT_EQ(l.strobeOn, 1);
  EXPECT_FLOAT_EQ(l.strobeTimer, 0.05f + 0.1f * r.next());

  // Off: nothing listed, unless the editor is open.
  l.strobeOn = 0;
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  list->sceneCount = 1;
  list->scenes[0].kind = 1;
  EXPECT_FALSE(l.addToDisplayList(*list));
  EXPECT_EQ(list->nodeCount, 0);
  // editorMode is a static shared by every entity, so it is saved and restored around the one call
  // that needs it, and later tests see the old value.
  const bool savedEditor = CEntity::editorMode;
  CEntity::editorMode = true;
  const bool listed = l.addToDisplayList(*list);
  CEntity::editorMode = savedEditor;
  ASSERT_TRUE(listed);
  ASSERT_EQ(list->nodeCount, 1);
  // The node's sort bias is twice the bounding radius. Its user data is an SRenderData whose type,
  // strobe flag and outer start colour match the light's.
  EXPECT_FLOAT_EQ(list->nodes[0].sortBias, 2.0f * l.boundingRadius);
  const auto* data = static_cast<const CVolLite::SRenderData*>(list->nodes[0].userData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, 1);
  EXPECT_EQ(data->strobeFlash, 1);
  EXPECT_EQ(data->mainBeam.beam.layers[1].startColor, l.mainBeam.beam.layers[1].startColor);

  // A type-0 strobe with nothing else to process never runs: it stays on.
  CVolLite still;
  still.strobeFlash = 1;
  ASSERT_TRUE(setUp(still));
  // Type 0 with no fade, dust or dynamic light leaves the light unprocessable, so strobeOn keeps
  // the value 1 given at set-up without process ever running.
  EXPECT_FALSE(processable(still));
  EXPECT_EQ(still.strobeOn, 1);
}

// fadeIn(0) is ignored and leaves no fade state. fadeIn(2) makes the light processable, and after
// 0.5 s the outer alpha is 255 × 0.25 = 63.75, truncated to 63. Finishing the fade reaches 255,
// clears the state and switches processing off again.
TEST_F(VolLiteTest, FadesRampTheAlphaAndFadeOutDisables) {
  CVolLite l;
  ASSERT_TRUE(setUp(l));
  l.fadeIn(0.0f);
  EXPECT_EQ(l.fadeState, CVolLite::eFadeNone);
  l.fadeIn(2.0f);
  EXPECT_TRUE(processable(l));
  l.process(0.5f);
  EXPECT_EQ(l.mainBeam.beam.layers[1].startColor >> 24, 63u);   // 255 * 0.25
  l.process(2.0f);
  EXPECT_EQ(l.fadeState, CVolLite::eFadeNone);
  EXPECT_EQ(l.mainBeam.beam.layers[1].startColor >> 24, 255u);
  EXPECT_FALSE(processable(l));

  // The fade-out runs down from full alpha: after 1.5 s of 2 s a quarter remains, 63 again. The
  // light stays enabled until the fade completes and is disabled only then.
  l.fadeOut(2.0f);
  l.process(1.5f);
  EXPECT_EQ(l.mainBeam.beam.layers[1].startColor >> 24, 63u);
  EXPECT_TRUE(l.isEnabled());
  l.process(0.5f);
  EXPECT_EQ(l.fadeState, CVolLite::eFadeNone);
  EXPECT_FALSE(l.isEnabled());
}

// dustType 2 builds two dust layers. stirDust(1, 2, 1) ramps up for 1 s, holds for 2 s and ramps
// down for 1 s. Traced: at 0.5 s the alpha is 127, at 1.5 s it is 255, and at 3.5 s it is back to
// 127.
TEST_F(VolLiteTest, StirredDustRampsHoldsAndFallsTurningFaster) {
  CVolLite l;
  l.dustType = 2;
  l.squareTex.name[0] = 0;
  l.dustTex.name[0] = 0;
  // Dust textures are only needed with dust: the stand-in is the beam's own.
  l.dustTex = CBeamEffect::beamTex;
  ASSERT_TRUE(setUp(l));
  expectLayer(l.dustBeam.beam.layers[0], 12, 0.425f, 4.0f, 0.875f, 0xFF404040u, 0, "dust 0");
  expectLayer(l.dustBeam.beam.layers[1], 12, 0.45f, 4.25f, 0.75f, 0xFF303030u, 0, "dust 1");
  EXPECT_FALSE(processable(l));
  l.stirDust(1, 2, 1);
  EXPECT_TRUE(processable(l));
  l.process(0.5f);
  EXPECT_EQ(l.dustBeam.beam.layers[0].startColor >> 24, 127u);
  // Expected angle: 2π less the product π/4 × 0.5 × 1.125 × 0.5, with both the step and the ramp
  // at 0.5 here. scrollA has moved by 0.125.
  EXPECT_FLOAT_EQ(l.angleA, 6.2831855f - 0.7853982f * 0.5f * 1.125f * 0.5f);
  EXPECT_FLOAT_EQ(l.scrollA, 0.125f);
  l.process(1.0f);
  EXPECT_EQ(l.dustBeam.beam.layers[0].startColor >> 24, 255u);
  l.process(2.0f);   // 0.5 s left of the ramp down
  EXPECT_EQ(l.dustBeam.beam.layers[0].startColor >> 24, 127u);
  EXPECT_TRUE(processable(l));
  // angleB is kept so the last step can show it no longer changes once the 4 s stir has run out
  // and dust is inactive.
  const float angle = l.angleB;
  l.process(1.0f);
  EXPECT_FLOAT_EQ(l.stirTimer, 0.0f);
  EXPECT_FALSE(l.dustActive());
  EXPECT_FALSE(processable(l));
  EXPECT_FLOAT_EQ(l.angleB, angle);   // no longer turning
  // The scroll stays within [0, 1) after the last step.
  EXPECT_GE(l.scrollB, 0.0f);
  EXPECT_LT(l.scrollB, 1.0f);
}

// The dust ends at 1 s while a 3 s fade-out is still running. The light must stay processable
// until the fade finishes, and only then is it disabled and unprocessable.
TEST_F(VolLiteTest, DustEndingMidFadeKeepsTheFadeRunning) {
  CVolLite l;
  l.dustType = 2;
  l.dustTex = CBeamEffect::beamTex;
  ASSERT_TRUE(setUp(l));
  l.stirDust(0.5f, 0.0f, 0.5f);
  l.fadeOut(3.0f);
  l.process(1.0f);
  EXPECT_FALSE(l.dustActive());
  EXPECT_TRUE(processable(l));
  l.process(2.0f);
  EXPECT_FALSE(l.isEnabled());
  EXPECT_FALSE(processable(l));
}

// addDynamicLightFlag makes the light processable. Each process() while the strobe is on queues
// one spot light. For diameter 2, length 3 and colour 4 the light is 33 × 33 × 66 with intensity 4
// and blend mode 1.
TEST_F(VolLiteTest, DynamicLightQueuedWhileOn) {
  CVolLite l;
  l.addDynamicLightFlag = 1;
  l.diameter = 2;
  l.length = 3;
  l.color = 4;
  ASSERT_TRUE(setUp(l));
  ASSERT_TRUE(processable(l));
  l.process(0.1f);
  ASSERT_EQ(gDynamicLightQueue->count, 1);
  const CDynamicLightInfo& q = gDynamicLightQueue->lights[0];
  EXPECT_EQ(q.lightType, eLightSpot);
  EXPECT_FLOAT_EQ(q.size.x, 33.0f);
  EXPECT_FLOAT_EQ(q.size.y, 33.0f);
  EXPECT_FLOAT_EQ(q.size.z, 66.0f);
  EXPECT_EQ(q.color, 0xFFFF783Cu);
  EXPECT_FLOAT_EQ(q.intensity, 4.0f);
  EXPECT_EQ(q.blendMode, 1);
  // The queue is a global, so its count is emptied by hand before the second call. That way the
  // strobe-off call is measured alone.
  gDynamicLightQueue->count = 0;
  l.strobeOn = 0;
  l.process(0.1f);
  EXPECT_EQ(gDynamicLightQueue->count, 0);
}

// initClass registers the properties the text reader looks up. With fileVersion 4 the ADDDUST key
// sets dustType to 1; with version 5 it is ignored. The ordinary length key is read in both.
TEST_F(VolLiteTest, LegacyAddDustKeyReadOnlyInOldFiles) {
  CEntityClassTypeRegistry registry(8);
  CVolLite::initClass(&registry);
  const int saved = CVolLite::fileVersion;
  for (int version : {4, 5}) {
    CVolLite::fileVersion = version;
    CVolLite l;
    String error;
    litetest::readText(l, litetest::blockOf("CVolLite", {{"ADDDUST", "1"}, {"length", "3"}}), error);
    EXPECT_EQ(l.dustType, version < 5 ? 1 : 0) << version;
    EXPECT_EQ(l.length, 3) << version;
  }
  // fileVersion is a static and is restored so later tests read files with the usual version.
  CVolLite::fileVersion = saved;
}

// dustType 1 with a custom flare colour. setupDisplayListData copies the dust state and angleA
// into the render data, and renderData draws from that struct alone. Quad counts compare the
// types: type 0 with dust draws the most, type 2 draws no more, type 1 draws fewer, and type 0
// without dust draws fewer.
TEST_F(VolLiteTest, DrawingFlareShaftAndDust) {
  CVolLite l;
  l.dustType = 1;
  l.dustTex = CBeamEffect::beamTex;
  l.useCustomFlareColor = 1;
  l.flareR = 0x12;
  l.flareG = 0x34;
  l.flareB = 0x56;
  ASSERT_TRUE(setUp(l));
  l.angleA = 1.0f;
  CVolLite::SRenderData data;
  l.setupDisplayListData(data);
  EXPECT_EQ(data.dustActive, 1);
  EXPECT_FLOAT_EQ(data.angleA, 1.0f);

  auto quadCount = [] {
    int n = 0;
    // rfind at position 0 is a prefix test: it counts only recorded calls whose name starts with
    // quadList.
    for (const std::string& c : gCalls) n += c.rfind("quadList", 0) == 0;
    return n;
  };
  gCalls.clear();
  CVolLite::renderData(data);
  const int all = quadCount();
  EXPECT_GT(all, 0);

  data.type = 2;   // shaft only, no flare
  gCalls.clear();
  CVolLite::renderData(data);
  const int shaft = quadCount();
  EXPECT_LE(shaft, all);

  data.type = 1;   // flare only
  gCalls.clear();
  CVolLite::renderData(data);
  EXPECT_LT(quadCount(), all);

  data.type = 0;
  data.dustActive = 0;
  gCalls.clear();
  CVolLite::renderData(data);
  EXPECT_LT(quadCount(), all);
}

// shaftShape 1 makes set-up give squareTex a slot. Rendering type 2 draws as many quads as
// rendering only layer 1 of the main beam, so the square shaft adds nothing beyond that one layer.
TEST_F(VolLiteTest, SquareShaftCachesItsTextureAndDrawsTheOuterLayerOnly) {
  CVolLite l;
  l.shaftShape = 1;
  l.type = 2;
  ASSERT_TRUE(setUp(l));
  EXPECT_NE(l.squareTex.slot, 0);
  CVolLite::SRenderData data;
  l.setupDisplayListData(data);
  auto quadCount = [] {
    int n = 0;
    for (const std::string& c : gCalls) n += c.rfind("quadList", 0) == 0;
    return n;
  };
  gCalls.clear();
  CVolLite::renderData(data);
  const int square = quadCount();
  gCalls.clear();
  l.mainBeam.render(nullptr, 1, false, 0.0f, 0.0f);
  EXPECT_EQ(square, quadCount());
  EXPECT_GT(square, 0);
}

// Looks up the three script exports by signature and calls them through raw 16-byte frames. Offset
// 0 holds the object reference and offsets 4, 8 and 12 hold the floats. stirDust(1, 2, 1) sets the
// stir timer to the 4 s total, and fadeOut(1) starts a one-second fade-out.
TEST_F(VolLiteTest, NativesActAndRefuseANullObject) {
  VelmorVirtualMachine::init();
  CEntityClassTypeRegistry registry(8);
  CVolLite::initClass(&registry);
  const VelmorExport* stir =
      VelmorVirtualMachine::findExport("void CVolLite::stirDust{@CVolLite}(float,float,float)");
  const VelmorExport* in = VelmorVirtualMachine::findExport("void CVolLite::fadeIn{@CVolLite}(float)");
  const VelmorExport* out = VelmorVirtualMachine::findExport("void CVolLite::fadeOut{@CVolLite}(float)");
  ASSERT_NE(stir, nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  CVolLite l;
  uint8_t frame[16] = {};
  setFrameInt(frame, 0, int32_t(l.scriptReference()));
  setFrameFloat(frame, 4, 1.0f);
  setFrameFloat(frame, 8, 2.0f);
  setFrameFloat(frame, 12, 1.0f);
  VelmorVirtualMachine::nativeFromAddress(stir->value)(frame);
  EXPECT_FLOAT_EQ(l.stirTimer, 4.0f);
  VelmorVirtualMachine::nativeFromAddress(out->value)(frame);
  EXPECT_EQ(l.fadeState, CVolLite::eFadeOut);
  EXPECT_FLOAT_EQ(l.fadeTimer, 1.0f);
  struct Case {
    const VelmorExport* e;
    const char* message;
  } cases[] = {{stir, "CVolLite::stirDust - called on NULL object"},
               {in, "CVolLite::fadeIn - called on NULL object"},
               {out, "CVolLite::fadeOut - called on NULL object"}};
  for (const Case& c : cases) {
    // An all-zero frame carries a null reference, so each export must set its own exception
    // message instead of acting.
    uint8_t null[16] = {};
    VelmorVirtualMachine::nativeFromAddress(c.e->value)(null);
    EXPECT_STREQ(VelmorVirtualMachine::nativeFunctionExceptionMessage, c.message);
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  }
  // kill() pairs with the init() at the start of the test.
  VelmorVirtualMachine::kill();
}

}  // namespace
