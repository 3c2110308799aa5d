// The render-state set-up: generators, combiner programme and lighting
// channels per (multitexture blend mode, vertex type, stages, lighting), the
// change tracking, and the state operations that feed it.

#include <cmath>
#include <stdexcept>

#include "core/fatal.h"
#include "host/os/os_fatal.h"
#include "render_state_test_fixture.h"

namespace {

// The combiner programme as text, one stage a line:
// "map/coord chan C(a,b,c,d) A(a,b,c,d) op scale clamp out ksel".
std::string programme() {
  // Indexed by the GX colour-input enum value, so the order must follow that enum: previous stage
  // colour and alpha, the three registers' colours and alphas, texture, rasterised channel, one,
  // half ("h"), the constant selected by ksel ("K"), and zero.
  static const char* cc[] = {"P", "Pa", "C0", "A0", "C1", "A1", "C2", "A2", "T", "Ta", "L", "La", "1", "h", "K", "0"};
  // Alpha inputs are indexed the same way by the GX alpha-input enum, which has only eight values:
  // previous, the three registers, texture, rasterised channel, constant and zero.
  static const char* ca[] = {"Pa", "A0", "A1", "A2", "Ta", "La", "K", "0"};
  // Destination register of a stage: the previous-stage register or one of the three colour
  // registers.
  static const char* out[] = {"P", "R0", "R1", "R2"};
  const GXHostState& st = hostGXGetState();
  std::string s;
  // Only the stages the state says are active are printed, so leftover settings in higher stages
  // never reach the comparison.
  for (int i = 0; i < st.numTevStages; ++i) {
    const GXTevStageState& t = st.tev[i];
    char line[160];
    // The op, scale and clamp words describe the colour half only; the alpha half prints just its
    // inputs and output. For example "0/0 ch0 C(0,T,L,0)>P A(0,Ta,K,0)>P k00/1c" is texture map 0
    // with coordinate 0 and channel 0, colour texture times raster, alpha texture alpha times the
    // constant alpha selected by 0x1c.
    std::snprintf(line, sizeof line, "%s/%s %s C(%s,%s,%s,%s)%s%s%s>%s A(%s,%s,%s,%s)>%s k%02x/%02x%s\n",
                  t.map == GX_TEXMAP_NULL ? "-" : std::to_string(t.map).c_str(),
                  t.coord == GX_TEXCOORD_NULL ? "-" : std::to_string(t.coord).c_str(),
                  t.color == GX_COLOR0A0 ? "ch0" : t.color == GX_COLOR1A1 ? "ch1" : "-", cc[t.colorIn[0]],
                  cc[t.colorIn[1]], cc[t.colorIn[2]], cc[t.colorIn[3]], t.colorOp == GX_TEV_SUB ? " sub" : "",
                  t.colorScale == GX_CS_SCALE_2 ? " x2" : "", t.colorClamp ? "" : " noclamp", out[t.colorOut],
                  ca[t.alphaIn[0]], ca[t.alphaIn[1]], ca[t.alphaIn[2]], ca[t.alphaIn[3]], out[t.alphaOut],
                  t.kColorSel, t.kAlphaSel, t.rasSwap ? (" swap" + std::to_string(t.rasSwap)).c_str() : "");
    // Each stage adds a newline-terminated line, which is why every expected programme in the
    // cases ends in a newline.
    s += line;
  }
  return s;
}

// Generators as "kind:source:matrix" joined by spaces (kind 0 2x4, 1 3x4, 2/3 bump).
std::string generators() {
  // With no generators this stays empty, which the untextured cases expect.
  std::string s;
  for (int i = 0; i < texCoordGenCount; ++i) {
    const STexCoordGenInfo& g = texCoordGenInfo[i];
    // The separator goes before every entry but the first, giving for example "0:0:0 0:1:4" for
    // two generators.
    s += (i ? " " : "") + std::to_string(g.kind) + ":" + std::to_string(g.source) + ":" + std::to_string(g.matrix);
  }
  return s;
}

// Channel control as "enable amb mat mask diff attn" for COLOR0, ALPHA0, COLOR1, ALPHA1, then the count.
std::string channels() {
  const GXHostState& st = hostGXGetState();
  std::string s;
  // The host state holds the channels in GX channel-enum order (COLOR0, COLOR1, ALPHA0, ALPHA1);
  // visiting 0, 2, 1, 3 prints each colour next to its alpha.
  for (int c : {0, 2, 1, 3}) {
    const GXChanCtrlState& k = st.chanCtrl[c];
    // 'v' means the ambient or material source is the vertex colour and 'r' the register;
    // "1rr1d2a2" is enabled, both from registers, light mask 1, diffuse function 2, attenuation
    // function 2.
    s += std::to_string(k.enable) + (k.ambSrc ? "v" : "r") + (k.matSrc ? "v" : "r") + std::to_string(k.lightMask) +
         "d" + std::to_string(k.diffFn) + "a" + std::to_string(k.attnFn) + " ";
  }
  // Every channel entry ends in a space, so the count follows as "n" plus the number of colour
  // channels in use.
  return s + "n" + std::to_string(st.numChans);
}

// One parameterised case: the inputs to setRenderStates and the three expected strings.
struct SetupCase {
  const char* name;
  int mtb;
  int type;               // 0-2, or 3 with `vf` in a packet header
  uint32_t vf;
  std::vector<int> stages;  // stages with a 16x16 texture (stage 6 gets 32x32)
  bool lighting;
  const char* gens;
  const char* prog;
  const char* chans;
};

// The parameterised form of the render-state fixture; each case from kSetupCases runs on its own
// fresh fixture.
class RenderStateSetup : public RenderStateTest, public ::testing::WithParamInterface<SetupCase> {};

// Every case lights light 0 from the same tilted direction, so the channel strings differ only
// through mode, vertex type and lighting.
TEST_P(RenderStateSetup, BuildsGeneratorsProgrammeAndChannels) {
  const SetupCase& c = GetParam();
  APIDLLsetMultiTextureBlend(c.mtb);
  APIDLLenableLighting(c.lighting);
  lightOn(0);
  CMini3D::iLightDir[0][1] = 0.6f;
  CMini3D::iLightDir[0][2] = -0.8f;
  // The stage-6 texture is larger so it differs in size from stage 0; the specular case shows this
  // gives it a generator of its own.
  for (int stage : c.stages) want(stage, stage == 6 ? texture(32, 32) : texture(16, 16));
  // The header is always filled in but only passed for type 3; its fraction-bit fields are set to
  // -1 for every case.
  SGCPacketHeader h;
  h.vertexDataFlags = c.vf;
  h.vertexFormat = 7;
  h.posFracBits = h.uv0FracBits = h.uv1FracBits = -1;
  // Flags 0xC0 turn on depth test and write, with blending and fog off, as the depth test below
  // shows.
  setRenderStates(0xC0, EWiiVertexType(c.type), c.type == 3 ? &h : nullptr);
  EXPECT_EQ(generators(), c.gens);
  EXPECT_EQ(programme(), c.prog);
  EXPECT_EQ(channels(), c.chans);
}

// Channel strings: COLOR0 ALPHA0 COLOR1 ALPHA1 count. Lit with light 0 = "1rr1d2a2".
const SetupCase kSetupCases[] = {
    {"BaseTextureLit", 0, 0, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(0,T,L,0)>P A(0,Ta,K,0)>P k00/1c\n",  // P = T x L, Pa = Ta x K0a
     "1rr1d2a2 0rr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"BaseTextureVertexAlpha", 0, 1, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(0,T,L,0)>P A(0,Ta,La,0)>P k00/00\n",  // prelit: vertex colour x material
     "1vr0d0a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"BaseTextureLitColoured", 0, 2, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(0,T,L,0)>P A(0,Ta,La,0)>P k00/00\n",
     "1rv1d2a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"NoTextureUnlit", 0, 1, 0, {}, false, "",
     "-/- ch0 C(0,0,0,L)>P A(0,0,0,La)>P k00/00\n",
     "1vr0d0a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"NoTextureNoLightingTypeZero", 0, 0, 0, {}, false, "",
     "-/- - C(0,0,0,K)>P A(0,0,0,K)>P k0c/1c\n",  // K0 and K0a
     "0rr0d0a2 0rr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"LightMapMode59", 59, 3, 0x419, {0, 3}, true, "0:0:0 0:1:4",
     "0/0 - C(0,0,0,T)>R0 A(0,Ta,K,0)>R0 k00/1c\n"
     "1/1 - C(0,T,C0,0) x2>P A(0,0,0,A0)>P k00/00\n",
     "0rr0d0a2 0rr0d0a2 0rr0d0a2 0rr0d0a2 n0"},
    {"Mode60DoublesTheBase", 60, 1, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(0,T,L,0) x2>P A(0,Ta,La,0)>P k00/00\n",
     "1vr0d0a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"Mode12WithoutColourIsGobo", 12, 0, 0, {0}, true, "1:2:1",
     "1/0 - C(0,T,1,0)>P A(0,0,0,K)>P k00/00\n",
     "1rr1d2a2 0rr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"Mode12WithColourLerps", 12, 1, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(L,T,La,0)>P A(0,0,0,K)>P k00/00\n",
     "1vr0d0a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"Mode41WithNormalsIsNotPrelit", 41, 2, 0, {0}, true, "0:0:0",
     "0/0 ch0 C(0,T,L,0)>P A(0,Ta,La,0)>P k00/00\n",
     "1rv1d2a2 1vr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"SpecularSeparateGeneratorBySize", 0, 0, 0, {0, 6}, true, "0:0:0 0:0:0",
     "2/1 ch1 C(0,T,L,0) x2>R1 A(0,0,0,K)>P k00/00\n"
     "0/0 ch0 C(0,T,L,C1)>P A(0,Ta,K,0)>P k00/1c\n",
     "1rr1d2a2 0rr0d0a2 1rr1d0a0 0rr0d0a2 n2"},
    {"DetailLayer", 0, 1, 0, {0, 12}, true, "0:0:0",
     "4/0 ch0 C(0,0,0,T)>P A(0,Ta,La,0)>P k00/00\n"
     "0/0 - C(T,P,Pa,0)>R0 A(0,Ta,K,0)>R0 k00/1c\n"
     "-/- ch0 C(0,C0,L,0)>P A(0,0,0,A0)>P k00/00\n",
     "1vr0d0a2 0rv0d0a2 0rr0d0a2 0rr0d0a2 n1"},
    {"BumpNeedsNBTAndGetsItsOwnGenerator", 0, 3, 0x99, {0, 1, 21}, true, "0:0:0 2:4:4",
     "0/0 ch0 C(0,T,L,0)>P A(0,Ta,K,0)>P k00/1c\n"
     "6/0 - C(0,T,P,P) noclamp>R2 A(0,0,0,Pa)>P k00/00\n"
     "6/1 - C(0,T,P,C2) sub>P A(0,0,0,Pa)>P k00/00\n",
     "1rr1d2a2 0rr0d0a2 1rr1d0a0 0rr0d0a2 n2"},
    {"OmniMode3", 3, 0, 0, {0}, true, "0:0:0",
     "-/- ch1 C(K,0,0,L) sub>P A(0,0,0,K)>P k0d/00\n"
     "0/0 - C(0,T,P,0)>P A(0,Ta,K,0)>P k00/1c\n",
     "1rr1d2a2 0rr0d0a2 0rr0d0a2 0rr0d0a2 n1"},
};

// gtest takes each case's name as the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RenderStateSetup, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The record is cleared inside draw, so every count below covers exactly one setRenderStates call.
TEST_F(RenderStateTest, IdenticalDrawsSendNothingTheSecondTimeAndForcingResendsAll) {
  const char* kinds[] = {"GXSetBlendMode", "GXSetFog", "GXSetZMode", "GXSetTexCoordGen2", "GXSetTevOrder",
                         "GXSetChanCtrl", "GXSetChanAmbColor", "GXSetChanMatColor", "GXClearVtxDesc"};
  want(0, texture(8, 8));
  lightOn(0);
  CMini3D::iLightDir[0][2] = -1.0f;
  auto draw = [] {
    hostGXClearRecord();
    hostGXRecord(true);
    setRenderStates(0xE8, eWiiVertexLit, nullptr);
    hostGXRecord(false);
  };
  // The first draw from a fresh fixture has no tracked state and sends every kind of state.
  draw();
  for (const char* k : kinds) EXPECT_GT(hostGXCountRecorded(k), 0u) << k;
  // A second identical draw must send nothing, including the texture and light loads.
  draw();
  for (const char* k : kinds) EXPECT_EQ(hostGXCountRecorded(k), 0u) << k;
  EXPECT_EQ(hostGXCountRecorded("GXLoadTexObj"), 0u);
  EXPECT_EQ(hostGXCountRecorded("GXLoadLightObjImm"), 0u);
  // Forcing resends all state, reloads the one texture and the one light, and setRenderStates
  // clears the flag again.
  forceStateChanges = true;
  draw();
  for (const char* k : kinds) EXPECT_GT(hostGXCountRecorded(k), 0u) << k;
  EXPECT_EQ(hostGXCountRecorded("GXLoadTexObj"), 1u);
  EXPECT_EQ(hostGXCountRecorded("GXLoadLightObjImm"), 1u);
  EXPECT_FALSE(forceStateChanges);
  // A screen quad programs the combiner itself; invalidating the tracking makes
  // the next draw send the programme (and the rest) again, without reloading textures.
  invalidateRenderStateTracking();
  // Unlike forcing, invalidation leaves the texture loads alone.
  draw();
  for (const char* k : kinds) EXPECT_GT(hostGXCountRecorded(k), 0u) << k;
  EXPECT_EQ(hostGXCountRecorded("GXLoadTexObj"), 0u);
}

TEST_F(RenderStateTest, ChangedInputsResendOnlyTheirState) {
  // This test records without clearing first, so the counts below include the earlier calls made
  // after recording was switched on.
  want(0, texture(8, 8));
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  hostGXRecord(true);
  // Dest blend only matters when the blending bit (0x20) is set in the draw's flags.
  APIDLLsetDestBlend(1);  // blending off in the flags: not sent
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXSetBlendMode"), 0u);
  // Adding the blending bit sends the pending blend mode once; the last recorded call is something
  // else, so other state follows it in the same draw.
  setRenderStates(0xE0, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXSetBlendMode"), 1u);
  EXPECT_EQ(hostGXRecorded().back().find("GXSetBlendMode"), std::string::npos);
  hostGXClearRecord();
  // The fog bit (0x08) is clear in 0xE0, so the new fog setting is held until a draw with 0xE8.
  APIDLLsetFog(1, 1, 1, 10, 100, 0.5f);  // fog bit clear: waits
  setRenderStates(0xE0, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXSetFog"), 0u);
  setRenderStates(0xE8, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXSetFog"), 1u);
  EXPECT_EQ(hostGXGetState().fogType, GX_FOG_PERSP_LIN);
  // Set with a far value of 100 and 0.5 as its last argument, the fog end comes out as 200.
  EXPECT_FLOAT_EQ(hostGXGetState().fogEnd, 200.0f);
  hostGXClearRecord();
  APIDLLsetTextureClamp(0, 0);  // a wrap change (to repeat) reloads
  setRenderStates(0xE8, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXLoadTexObj"), 1u);
  // A reloaded texture also resends the TEV order, because the load counts as a change of the
  // stage set.
  EXPECT_EQ(hostGXCountRecorded("GXSetTevOrder"), 1u);  // a load counts as a change of the stage set
  hostGXClearRecord();
  // With a non-zero alpha reference the texture is loaded again on every draw, so two identical
  // draws give two loads.
  APIDLLsetAlphaRef(10);  // an alpha reference reloads every draw
  setRenderStates(0xE8, eWiiVertexLit, nullptr);
  setRenderStates(0xE8, eWiiVertexLit, nullptr);
  EXPECT_EQ(hostGXCountRecorded("GXLoadTexObj"), 2u);
}

TEST_F(RenderStateTest, DepthFlagsAndForcedDepthOff) {
  struct Case {
    int flags;
    bool forceOff;
    uint8_t enable, func, update;
  } cases[] = {{0xC0, false, 1, GX_LEQUAL, 1}, {0x40, false, 1, GX_LEQUAL, 0}, {0x80, false, 1, GX_ALWAYS, 1},
               {0x00, false, 0, GX_LEQUAL, 0}, {0xC0, true, 0, GX_LEQUAL, 0}};
  for (const Case& c : cases) {
    forceZBufferOff = c.forceOff;
    setRenderStates(c.flags, eWiiVertexColored, nullptr);
    const GXHostState& st = hostGXGetState();
    EXPECT_EQ(st.zEnable, c.enable) << c.flags;
    EXPECT_EQ(st.zFunc, c.func) << c.flags;
    EXPECT_EQ(st.zUpdate, c.update) << c.flags;
  }
  // Cleared here so the global does not reach later draws in this test.
  forceZBufferOff = false;
}

TEST_F(RenderStateTest, TooManyGeneratorsIsFatal) {
  // Nine different generators: uv set 0 at seven texture sizes, the light map and the sphere map.
  APIDLLsetMultiTextureBlend(59);
  lightOn(0);
  int size = 8;
  // The comma operator registers the texture, then grows the size by 4: sizes 8 to 40, each
  // different, so no two stages can share a generator.
  for (int stage : {0, 6, 12, 20, 21, 23, 10, 3, 39}) want(stage, texture(size, size)), size += 4;
  SGCPacketHeader h;
  // The same vertex flags as the mode-59 light-map case, which uses a light-map uv set.
  h.vertexDataFlags = 0x419;
  // The fatal path ends in the exit hook; throwing from it unwinds out of setRenderStates so the
  // test can go on and inspect the report.
  hostSetExitHook([](int, const char*) { throw std::runtime_error("fatal"); });
  EXPECT_THROW(setRenderStates(0xC0, eWiiVertexPacket, &h), std::runtime_error);
  hostSetExitHook(nullptr);
  // Reset, along with the hook, so the fatal counter does not carry into later tests.
  gtfoCalled = 0;
  EXPECT_NE(std::string(fatalReportText()).find("Too many tex coord gens!"), std::string::npos);
}

TEST_F(RenderStateTest, UnsupportedBlendModeIsFatal) {
  // Each listed mode is accepted with a return of 1.
  for (int ok : {0, 1, 3, 12, 30, 41, 42, 43, 59, 60, 91}) EXPECT_EQ(APIDLLsetMultiTextureBlend(ok), 1);
  hostSetExitHook([](int, const char*) { throw std::runtime_error("fatal"); });
  EXPECT_THROW(APIDLLsetMultiTextureBlend(2), std::runtime_error);
  hostSetExitHook(nullptr);
  gtfoCalled = 0;
  EXPECT_NE(std::string(fatalReportText()).find("Unsupported multitexture blend mode: 2!"), std::string::npos);
  // The rejected mode is not stored: the last accepted mode, 91, stays in place.
  EXPECT_EQ(multiTextureBlendMode, 91);
}

// ---- Numeric cases ----------------------------------------------------------------------------
TEST_F(RenderStateTest, LightStraightAtTheViewerGetsTheFallbackDirection) {
  lightOn(0);
  // A direction straight at the viewer is replaced by the fallback (0, 0.01, 0.99) normalised, and
  // the vector's length, 2 here, is kept as the light's intensity.
  CMini3D::iLightDir[0][2] = 2.0f;  // length 2: the intensity
  APIDLLsetLightColor(0, 0.25f, 0.5f, 1.0f);
  APIDLLsetMaxSpecularPower(10.0f);
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  EXPECT_EQ(directionalLightsChanged, 0u);
  // Colours are scaled by the intensity: 0.25 x 2 x 255 = 127.5 is truncated to 127, and 1.0 x 2 x
  // 255 = 510 is capped at 255.
  EXPECT_EQ(directionalLightColor[0].r, 127);  // 0.25 x 2 x 255 truncated
  EXPECT_EQ(directionalLightColor[0].g, 255);
  EXPECT_EQ(directionalLightColor[0].b, 255);  // capped
  const GXLightObj& l = hostGXGetState().lights[0];
  float n = std::sqrt(0.01f * 0.01f + 0.99f * 0.99f);
  // The light is placed 2 to the power 20 units away along the negated unit direction.
  EXPECT_NEAR(l.pos[1], -0.01f / n * 1048576.0f, 1.0f);
  EXPECT_NEAR(l.pos[2], -0.99f / n * 1048576.0f, 1.0f);
  EXPECT_FLOAT_EQ(l.a2, 1.0f);
  EXPECT_FLOAT_EQ(l.k0, 5.0f);  // power / 2
  EXPECT_FLOAT_EQ(l.k1, 0.0f);
  EXPECT_FLOAT_EQ(l.k2, -4.0f);  // 1 - power / 2
}

TEST_F(RenderStateTest, OmniConstantK1AndGlowK3) {
  // With a component above 1 the colours are stored halved and the scale factor set: 1.5 x 255 / 2
  // = 191.25. At 1.0 they stay at 255 with factor 0.
  APIDLLsetOmniLight(10.0f, 1.5f, 0.5f, 0.2f);
  EXPECT_FLOAT_EQ(omniLightColorR, 191.25f);
  EXPECT_FLOAT_EQ(omniLightColorG, 63.75f);
  EXPECT_FLOAT_EQ(omniLightColorB, 25.5f);
  EXPECT_EQ(omniLightScaleFactor, 1);
  APIDLLsetMultiTextureBlend(3);
  want(0, texture(8, 8));
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  const GXHostState& st = hostGXGetState();
  // K1 is the stored colour times 1/16 truncated: 63.75 gives 3 and 25.5 gives 1; its alpha is
  // always 255 here.
  EXPECT_EQ(st.kColor[1].r, 11);  // 191.25 x 0.0625 truncated
  EXPECT_EQ(st.kColor[1].g, 3);
  EXPECT_EQ(st.kColor[1].b, 1);
  EXPECT_EQ(st.kColor[1].a, 255);
  EXPECT_EQ(st.tev[0].colorScale, GX_CS_SCALE_2);  // the halved colour doubled back
  EXPECT_FLOAT_EQ(st.lights[0].k0, 1.0f - kOmniLightMinLightLevel);
  EXPECT_FLOAT_EQ(st.lights[0].k1, -1.0f / 5.0f);
  EXPECT_FLOAT_EQ(st.lights[0].k2, 2.0f / 25.0f);
  APIDLLsetOmniLight(10.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(omniLightColorR, 255.0f);
  EXPECT_EQ(omniLightScaleFactor, 0);

  APIDLLsetMultiTextureBlend(0);
  lightOn(0);
  glowStrength = 77;
  want(10, texture(8, 8));
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  // The glow strength is used unscaled as K3, with full alpha.
  EXPECT_EQ(st.kColor[3].r, 77);
  EXPECT_EQ(st.kColor[3].a, 255);
  // Mode 12 as gobo with its own gobo texture: K3 is the material alpha as a grey.
  APIDLLsetMultiTextureBlend(12);
  // Opacity 0.5 gives alpha 127 (127.5 truncated), which mode 12 as gobo copies into K3 as a grey.
  APIDLLsetOpacity(0.5f);
  want(35, texture(8, 8));
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  EXPECT_EQ(st.kColor[3].r, 127);
  EXPECT_EQ(st.kColor[3].a, 127);
}

TEST_F(RenderStateTest, AmbientAlphaWrapsAndSubtractiveBlendPremultiplies) {
  // The first argument is the alpha (the clamping test below shows this), so alpha 128 and colour
  // (200, 100, 50).
  APIDLLsetConstantColor(128.0f / 255.0f, 200.0f / 255.0f, 100.0f / 255.0f, 50.0f / 255.0f);
  APIDLLsetAmbientLightColor(0.5f, 0.2f, 1.0f);
  setRenderStates(0xC0, eWiiVertexLit, nullptr);
  const GXHostState& st = hostGXGetState();
  EXPECT_EQ(st.chanAmb[0].r, 255);  // 127 + 128 capped
  EXPECT_EQ(st.chanAmb[0].g, 51 + 128);
  // The ambient alpha sum is kept in 8 bits, so 255 + 255 = 510 wraps to 254.
  EXPECT_EQ(st.chanAmb[0].a, 254);  // 255 + 255 in 8 bits
  EXPECT_EQ(st.chanAmb[1].r, 0);
  EXPECT_EQ(st.chanMat[0].r, 200);
  EXPECT_EQ(st.chanMat[1].g, 255);
  APIDLLsetDestBlend(5);
  EXPECT_EQ(blendMode, GX_BM_SUBTRACT);
  // The subtractive mode is stored at once, but premultiplication only happens on a draw with the
  // blending bit.
  setRenderStates(0xC0, eWiiVertexLit, nullptr);  // blending off: no premultiply
  EXPECT_EQ(st.chanMat[0].r, 200);
  setRenderStates(0xE0, eWiiVertexLit, nullptr);
  EXPECT_EQ(st.blendType, GX_BM_SUBTRACT);
  // Premultiplied by alpha 128: 200 x 128 / 255 = 100.4 gives 100, 100 gives 50, 50 gives 25. K0
  // gets the same colour.
  EXPECT_EQ(st.chanMat[0].r, 100);  // 200 x 128 / 255
  EXPECT_EQ(st.chanMat[0].g, 50);
  EXPECT_EQ(st.chanMat[0].b, 25);
  EXPECT_EQ(st.kColor[0].r, 100);
  APIDLLsetDestBlend(3);
  EXPECT_EQ(blendMode, GX_BM_BLEND);
  EXPECT_EQ(destBlend, GX_BL_INVSRCCLR);
  // Without lighting the ambient is black.
  APIDLLenableLighting(0);
  // With lighting off the ambient colour is black but its alpha stays 255.
  setRenderStates(0xE0, eWiiVertexLit, nullptr);
  EXPECT_EQ(st.chanAmb[0].r, 0);
  EXPECT_EQ(st.chanAmb[0].a, 255);
}

// ---- State operations -------------------------------------------------------------------------
TEST_F(RenderStateTest, TransformRowsAreTheColumnsWithTheThirdNegated) {
  SViewStack view{};
  // Rotation rows (0,1,0), (-2,0,0), (0,0,3) with translation (5,6,7) in the last row.
  const float v[4][4] = {{0, 1, 0, 0}, {-2, 0, 0, 0}, {0, 0, 3, 0}, {5, 6, 7, 1}};
  std::memcpy(view.unzoomedMatrix, v, sizeof v);
  directionalLightsChanged = 0xF0;
  EXPECT_NE(APIDLLsetTransform(&view), 0);
  // Each output row is an input column; the third is negated, so column (0,0,3,7) becomes
  // (0,0,-3,-7).
  const float want[3][4] = {{0, -2, 0, 5}, {1, 0, 0, 6}, {0, 0, -3, -7}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(posMatrix[0][r][c], want[r][c]) << r << c;
  // Normal matrix: transpose of the inverse of the rotation.
  EXPECT_FLOAT_EQ(nrmMatrix[0][0][1], -0.5f);
  EXPECT_FLOAT_EQ(nrmMatrix[0][1][0], 1.0f);
  EXPECT_FLOAT_EQ(nrmMatrix[0][2][2], -1.0f / 3.0f);
  EXPECT_EQ(directionalLightsChanged, 0xFu);
  EXPECT_EQ(hostGXGetState().currentMtx, GX_PNMTX0);
}

TEST_F(RenderStateTest, ColourAndLightOperationsClampAndMark) {
  // Each component is clamped to 0..1 before scaling by 255 and truncating: 2 gives alpha 255, -1
  // gives red 0, 0.5 gives green 127.
  EXPECT_EQ(APIDLLsetConstantColor(2.0f, -1.0f, 0.5f, 1.0f), 1);
  EXPECT_EQ(constantColor.r, 0);
  EXPECT_EQ(constantColor.g, 127);
  EXPECT_EQ(constantColor.b, 255);
  EXPECT_EQ(constantColor.a, 255);
  APIDLLsetOpacity(0.25f);
  // Opacity replaces only the alpha: 0.25 x 255 = 63.75 gives 63, and green keeps its value.
  EXPECT_EQ(constantColor.a, 63);
  EXPECT_EQ(constantColor.g, 127);
  APIDLLsetSelfIlluminationColor(0.1f, 0.2f, 0.3f);
  // 0.3 x 255 = 76.5 truncates to 76; self-illumination alpha is set to 255.
  EXPECT_EQ(selfIlluminationColor.b, 76);
  EXPECT_EQ(selfIlluminationColor.a, 255);
  directionalLightsChanged = 0;
  // Light indices 8 and -1 are refused with 0 and mark nothing, so only 0 to 7 are accepted.
  EXPECT_EQ(APIDLLsetLightColor(8, 1, 1, 1), 0);
  EXPECT_EQ(APIDLLsetLightColor(-1, 1, 1, 1), 0);
  EXPECT_EQ(APIDLLsetLightColor(5, 2.0f, 0.5f, -1.0f), 1);
  // Light 5 marks its own bit, 1 << 5.
  EXPECT_EQ(directionalLightsChanged, 0x20u);
  EXPECT_FLOAT_EQ(lightR[5], 1.0f);
  EXPECT_FLOAT_EQ(lightB[5], 0.0f);
  // Setting a power equal to the one held marks nothing; a new power marks the four low lights'
  // bits, 0x0F.
  APIDLLsetMaxSpecularPower(128.0f);  // unchanged: nothing marked
  EXPECT_EQ(directionalLightsChanged, 0x20u);
  APIDLLsetMaxSpecularPower(16.0f);
  EXPECT_EQ(directionalLightsChanged, 0x2Fu);
}

TEST_F(RenderStateTest, FogBlendAndDepthOperations) {
  fogModeChanged = false;
  APIDLLsetFog(0.5f, 0.25f, 1.0f, 10.0f, 100.0f, 0.5f);
  EXPECT_TRUE(enableFog);
  EXPECT_FLOAT_EQ(fogMin, 10.0f);
  EXPECT_FLOAT_EQ(fogMax, 200.0f);
  // Fog colour components are 0..1 scaled by 255 and truncated: 0.5 gives 127, with alpha 255.
  EXPECT_EQ(fogColor.r, 127);
  EXPECT_EQ(fogColor.a, 255);
  fogModeChanged = false;
  // A last argument of 0 turns fog off; the change is still marked, and the fog range keeps its
  // earlier values.
  APIDLLsetFog(1, 1, 1, 0, 50, 0.0f);
  EXPECT_FALSE(enableFog);
  EXPECT_TRUE(fogModeChanged);
  EXPECT_FLOAT_EQ(fogMax, 200.0f);

  // Source blend: 1 gives one, 2 zero, and any other value source alpha.
  const int srcCases[][2] = {{1, GX_BL_ONE}, {2, GX_BL_ZERO}, {0, GX_BL_SRCALPHA}, {9, GX_BL_SRCALPHA}};
  for (auto [in, want] : srcCases) {
    APIDLLsetSrcBlend(in);
    EXPECT_EQ(srcBlend, want) << in;
  }
  // Dest blend 5 keeps factor one but switches to subtractive mode; 0 and values outside 1 to 6
  // give inverse source alpha.
  const int dstCases[][3] = {{1, GX_BL_ONE, GX_BM_BLEND},      {2, GX_BL_SRCCLR, GX_BM_BLEND},
                             {3, GX_BL_INVSRCCLR, GX_BM_BLEND}, {4, GX_BL_ZERO, GX_BM_BLEND},
                             {5, GX_BL_ONE, GX_BM_SUBTRACT},    {6, GX_BL_SRCALPHA, GX_BM_BLEND},
                             {0, GX_BL_INVSRCALPHA, GX_BM_BLEND}, {7, GX_BL_INVSRCALPHA, GX_BM_BLEND}};
  for (auto [in, dst, mode] : dstCases) {
    APIDLLsetDestBlend(in);
    EXPECT_EQ(destBlend, dst) << in;
    EXPECT_EQ(blendMode, mode) << in;
  }
  // Every depth compare call returns -1; 0 gives less, 1 less-or-equal, and every other value
  // tried gives greater-or-equal.
  const int zCases[][2] = {{0, GX_LESS}, {1, GX_LEQUAL}, {4, GX_GEQUAL}, {2, GX_GEQUAL}, {3, GX_GEQUAL}};
  for (auto [in, want] : zCases) {
    EXPECT_EQ(APIDLLsetZCmpFunc(in), -1);
    EXPECT_EQ(zCompare, want) << in;
  }
}

TEST_F(RenderStateTest, AlphaTestAppliesAtOnceWithTheLastFunction) {
  const GXHostState& st = hostGXGetState();
  // Function and reference are applied at once, each with the other one stored last.
  APIDLLsetAlphaCompareFunc(4);
  // With reference 0 the alpha test passes everything and depth is still tested before texturing.
  APIDLLsetAlphaRef(0);
  EXPECT_EQ(st.alphaComp0, GX_ALWAYS);
  EXPECT_EQ(st.zBeforeTex, 1);
  // Only the low 8 bits reach the hardware (384 gives 128), while the stored alphaCompare keeps
  // 384.
  APIDLLsetAlphaRef(128 + 256);  // low 8 bits
  EXPECT_EQ(st.alphaComp0, GX_EQUAL);
  EXPECT_EQ(st.alphaRef0, 128);
  EXPECT_EQ(st.alphaComp1, GX_ALWAYS);
  EXPECT_EQ(st.alphaOp, GX_AOP_AND);
  // A real alpha test moves depth after texturing, so depth testing sees the alpha test's result.
  EXPECT_EQ(st.zBeforeTex, 0);
  EXPECT_EQ(alphaCompare, 384);
  // Function 4 gave equal above; 0 to 3 give greater, greater-or-equal, less and less-or-equal,
  // and an unknown value gives greater.
  const int cases[][2] = {{0, GX_GREATER}, {1, GX_GEQUAL}, {2, GX_LESS}, {3, GX_LEQUAL}, {9, GX_GREATER}};
  for (auto [in, want] : cases) {
    APIDLLsetAlphaCompareFunc(in);
    EXPECT_EQ(st.alphaComp0, want) << in;
  }
}

TEST_F(RenderStateTest, CullClipAndTextureClamp) {
  const GXHostState& st = hostGXGetState();
  // 0 culls back faces, 1 front faces, and 2 or more cull nothing; each call returns 1.
  const int cull[][2] = {{0, GX_CULL_BACK}, {1, GX_CULL_FRONT}, {2, GX_CULL_NONE}, {3, GX_CULL_NONE}};
  for (auto [in, want] : cull) {
    EXPECT_EQ(APIDLLenableCulling(in), 1);
    EXPECT_EQ(st.cullMode, want) << in;
  }
  APIDLLenableClipping(0);
  EXPECT_EQ(st.clipMode, GX_CLIP_DISABLE);
  // Any non-zero argument turns clipping on.
  APIDLLenableClipping(5);
  EXPECT_EQ(st.clipMode, GX_CLIP_ENABLE);

  clampModeChanged = false;
  // The first argument is the clamp mode and the second the stage; neither an out-of-range stage
  // nor stage 2 marks a change.
  APIDLLsetTextureClamp(3, 40);  // no such stage
  APIDLLsetTextureClamp(3, 2);   // no texture map on this back end
  EXPECT_FALSE(clampModeChanged);
  // Mode 0 sets both S and T clamp values to 1 and marks the change.
  APIDLLsetTextureClamp(0, 0);
  EXPECT_EQ(clampModeS[0], 1);
  EXPECT_EQ(clampModeT[0], 1);
  EXPECT_TRUE(clampModeChanged);
  clampModeChanged = false;
  APIDLLsetTextureClamp(0, 0);  // unchanged
  EXPECT_FALSE(clampModeChanged);
  // Mode 2 leaves S at 1 and sets T to 0.
  APIDLLsetTextureClamp(2, 0);
  EXPECT_EQ(clampModeS[0], 1);
  EXPECT_EQ(clampModeT[0], 0);
  EXPECT_TRUE(clampModeChanged);
}

TEST_F(RenderStateTest, ProjectiveMatrices) {
  SViewStack& view = *CMini3D::vptr;  // the camera: identity rotation at (1, 2, 3)
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) view.matrix[r][c] = r == c ? 1.0f : 0.0f;
  view.cameraPos = CVector(1, 2, 3);
  EXPECT_EQ(loadPlanarReflectionMatrix(), 3);
  // V rows (1,0,0,0) (0,-1,0,0) (0,0,-1,0) (-1,2,3,1); W = V x S; rows = W's columns 0, 1, 3.
  const float want[3][4] = {{0.5f, 0, -0.5f, 1.0f}, {0, 0.5f, -0.5f, 0.5f}, {0, 0, -1, 3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(planarTexMat3x4[r][c], want[r][c]) << r << c;
  // Entry (i, j) holds i x 4 + j, so each expected value names its source entry.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) objectToLight()[i][j] = float(i * 4 + j);
  EXPECT_EQ(loadGoboMatrix(), 1);
  // Row r of the texture matrix takes its values from column 0, 1 and then 3 of the source: [0][1]
  // is M10 = 4, [1][3] is M31 = 13, [2][2] is M23 = 11.
  EXPECT_FLOAT_EQ(texMat3x4[0][1], 4.0f);   // M10
  EXPECT_FLOAT_EQ(texMat3x4[1][3], 13.0f);  // M31
  EXPECT_FLOAT_EQ(texMat3x4[2][2], 11.0f);  // M23
  float a[4][4], b[4][4], out[4][4];
  for (int i = 0; i < 16; ++i) a[i / 4][i % 4] = float(i), b[i / 4][i % 4] = float(i % 5);
  // A plain row-by-column product, out = a x b: row 1 of a (4,5,6,7) against column 2 of b
  // (2,1,0,4) gives 41.
  matrixMult(out, a, b);
  EXPECT_FLOAT_EQ(out[1][2], 4 * 2 + 5 * 1 + 6 * 0 + 7 * 4);
}

}  // namespace
