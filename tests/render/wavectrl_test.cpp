/*
 * Tests the waveform controller and the 2D texture transform built on it: compute() for each wave
 * shape, the eight-float matrix computeTransform() gives once slam() has derived the transform's
 * flags, the binary record's round trip through write2DTransformRecord and loadBinary, the refusal
 * of bad records, hostile atlas grids that must stay finite, and the script VM's exports. Each
 * test calls slam() after editing controllers or keys and before reading flags, frequency or
 * matrices.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_stream.h"
#include "framework/script_vm.h"
#include "recording_back_end.h"
#include "render/wavectrl.h"
#include "tools/waveform_writer.h"

namespace {

// Sets the five fields of a controller; the phase defaults to 0, so most cases give only four.
CWaveformControl wave(EWaveType type, float bias, float amplitude, float frequency, float phase = 0.0f) {
  CWaveformControl w;
  w.type = type;
  w.bias = bias;
  w.amplitude = amplitude;
  w.frequency = frequency;
  w.phaseShift = phase;
  return w;
}

TEST(Waveform, ShapesOverOneCycle) {
  // Each case is a wave, a time and the value compute() must give within 1e-6: a saw of frequency
  // 2 at 0.25 s is half through its cycle and gives 0.5; the square of bias 2 and amplitude 3
  // gives 2 before half a cycle and 5 from it; the sine of bias 1 and amplitude 2 gives 3 at a
  // quarter cycle; a phase shift of 0.5 moves the saw at 0.25 to 0.75; the unknown type 9 gives
  // its bias.
  struct Case {
    CWaveformControl w;
    float t, value;
  } cases[] = {
      {wave(eWaveType_Constant, 3, 5, 7), 0.3f, 3.0f},
      {wave(eWaveType_Constant, 3, 5, 7), 123.0f, 3.0f},
      {wave(eWaveType_Saw, 0, 1, 2), 0.25f, 0.5f},
      {wave(eWaveType_Saw, 0, 1, 2), 0.5f, 0.0f},
      {wave(eWaveType_Saw, 0, 1, 1), -0.25f, 0.75f},  // floor, not truncation
      {wave(eWaveType_Square, 2, 3, 1), 0.49f, 2.0f},
      {wave(eWaveType_Square, 2, 3, 1), 0.5f, 5.0f},
      {wave(eWaveType_OnOnOff, 0, 1, 1), 0.6f, 1.0f},
      {wave(eWaveType_OnOnOff, 0, 1, 1), 0.7f, 0.0f},
      {wave(eWaveType_OffOffOn, 0, 1, 1), 0.6f, 0.0f},
      {wave(eWaveType_OffOffOn, 0, 1, 1), 0.7f, 1.0f},
      {wave(eWaveType_Triangle, 0, 1, 1), 0.0f, 0.0f},
      {wave(eWaveType_Triangle, 0, 1, 1), 0.5f, 1.0f},
      {wave(eWaveType_Triangle, 0, 1, 1), 0.75f, 0.5f},
      {wave(eWaveType_Sine, 1, 2, 1), 0.25f, 3.0f},
      {wave(eWaveType_Saw, 0, 1, 1, 0.5f), 0.25f, 0.75f},
      {wave(EWaveType(9), 4, 1, 1), 0.25f, 4.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.w.compute(c.t), c.value, 1e-6f) << c.w.type << " at " << c.t;
}

// Checks all eight entries at time t and names the index that differs.
void expectMatrix(const C2DTransform& x, float t, const float (&want)[8]) {
  float m[8];
  x.computeTransform(t, m);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
}

TEST(TextureTransform, RestRotationAndAtlasMatrices) {
  C2DTransform x;
  // The matrix is two rows of four floats, with the U and V offsets at indices 3 and 7; at rest it
  // is the identity.
  expectMatrix(x, 3.0f, {1, 0, 0, 0, 0, 1, 0, 0});

  // A rotation from its bias alone sets the rotation flag but not kChangesWithTime.
  x.controllers[e2DTransformController_Rotation].bias = 90.0f;
  x.slam();
  EXPECT_TRUE(x.hasRotation());
  EXPECT_FALSE(x.flags & C2DTransform::kChangesWithTime);
  expectMatrix(x, 0.0f, {0, -1, 0, 1, 1, 0, 0, 0});

  C2DTransform atlas;
  atlas.framesAcross = 4;
  atlas.framesDown = 2;
  // A saw of amplitude 1 at 0.5 s gives 0.5 of the 4 by 2 grid's 8 cells, cell 4: scale 1/4 and
  // 1/2, V offset 0.5.
  atlas.controllers[e2DTransformController_Animation] = wave(eWaveType_Saw, 0, 1, 1);
  atlas.slam();
  EXPECT_EQ(atlas.flags, C2DTransform::kAnimationFrames | C2DTransform::kChangesWithTime);
  expectMatrix(atlas, 0.5f, {0.25f, 0, 0, 0, 0, 0.5f, 0, 0.5f});  // frame 4: row 1, column 0

  // Keys: cell 2 until 1 s, cell 5 until 2 s; one cycle plays them in real time.
  atlas.keys[0] = {2, 1.0f};
  atlas.keys[1] = {5, 2.0f};
  atlas.keyCount = 2;
  atlas.slam();
  // The last key ends at 2 s, so the frequency becomes 1/2 and one cycle covers the keys.
  EXPECT_EQ(atlas.controllers[e2DTransformController_Animation].frequency, 0.5f);
  float m[8];
  atlas.computeTransform(0.5f, m);
  // At 0.5 s key 0 holds cell 2, so the U offset is 2/4.
  EXPECT_NEAR(m[3], 0.5f, 1e-6f);  // column 2 of 4
  atlas.computeTransform(1.5f, m);
  EXPECT_NEAR(m[3], 0.25f, 1e-6f);  // cell 5: column 1, row 1
  EXPECT_NEAR(m[7], 0.5f, 1e-6f);
  // With a single key the cell never changes, so slam() clears kChangesWithTime.
  atlas.keyCount = 1;
  atlas.slam();
  EXPECT_FALSE(atlas.flags & C2DTransform::kChangesWithTime);

  C2DTransform scaled;
  scaled.controllers[e2DTransformController_UScale].bias = 2.0f;
  scaled.controllers[e2DTransformController_VTrans] = wave(eWaveType_Saw, 0, 1, 1);
  scaled.slam();
  EXPECT_EQ(scaled.flags, C2DTransform::kScale | C2DTransform::kTranslation | C2DTransform::kChangesWithTime);
  // The V translation saw gives 0.25 at 0.25 s, at index 7.
  expectMatrix(scaled, 0.25f, {2, 0, 0, -0.5f, 0, 1, 0, 0.25f});
}

TEST(TextureTransform, RecordRoundTripsAndRejectsBadInput) {
  S2DTransformRecord r;
  r.flags = 0x15;
  r.controllers[1] = {eWaveType_Sine, 10, 20, 0.5f, 0.25f};
  r.framesAcross = 3;
  r.keys = {{1, 0.5f}, {2, 1.0f}};
  std::vector<uint8_t> bytes;
  write2DTransformRecord(bytes, r);
  // A fixed part of 164 bytes, and 16 bytes more for the two keys.
  EXPECT_EQ(bytes.size(), 164u + 16u);
  C2DTransform x;
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  x.loadBinary(in);
  EXPECT_EQ(x.flags, 0x15u);
  EXPECT_EQ(x.controllers[1].type, eWaveType_Sine);
  EXPECT_EQ(x.controllers[1].phaseShift, 0.25f);
  EXPECT_EQ(x.framesAcross, 3);
  EXPECT_EQ(x.keyCount, 2);
  EXPECT_EQ(x.keys[1].time, 1.0f);
  C2DTransform y = x;
  EXPECT_TRUE(x == y);
  y.controllers[0].amplitude = 7;  // a constant's amplitude does not count
  EXPECT_TRUE(x == y);
  y.controllers[1].amplitude = 7;
  EXPECT_FALSE(x == y);

  S2DTransformRecord bad = r;
  // A record whose version is not the one loadBinary reads stops the program with a fatal report
  // that names the version.
  bad.version = 2;
  bytes.clear();
  write2DTransformRecord(bytes, bad);
  EXPECT_NE(fatalText([&] {
              CInStreamMemory s(bytes.data(), int(bytes.size()));
              C2DTransform t;
              t.loadBinary(s);
            }).find("Invalid C2DTransform version 2"),
            std::string::npos);
  bad = r;
  // Seventeen keys, one more than a transform keeps, are refused with a report that names the
  // count.
  bad.keys.assign(17, {1, 1.0f});
  bytes.clear();
  write2DTransformRecord(bytes, bad);
  C2DTransform refused;
  refused.reset();
  EXPECT_NE(fatalText([&] {
              CInStreamMemory s(bytes.data(), int(bytes.size()));
              refused.loadBinary(s);
            }).find("17 keys"),
            std::string::npos);
  // What a refused record holds stays computable (a material the cache kept).
  EXPECT_LE(refused.keyCount, 16);
  float m[8];
  // Only that the computation does not fault is asserted here, not the matrix it yields.
  refused.computeTransform(0.5f, m);
}

// Hostile records: the animation-frames flag over grids of no cells, negative
// cells or cells whose count overflows, by key and by the animation wave. The
// matrix is computed (a division by zero stopped the program before).
TEST(TextureTransform, AtlasFlagOverAnEmptyOrHostileGridStaysFinite) {
  struct Case {
    int32_t across, down;
    std::vector<std::pair<int32_t, float>> keys;
  } cases[] = {{0, 2, {}},
               {0, 0, {{INT32_MIN, 1.0f}}},
               {-1, 3, {{INT32_MIN, 0.5f}, {7, 1.0f}}},
               {INT32_MAX, INT32_MAX, {}},
               {2, -5, {{-3, 1.0f}}}};
  for (const Case& c : cases) {
    S2DTransformRecord r;
    // Every case sets the animation-frames flag, so the grid's cells and the keys are used when
    // the matrix is built.
    r.flags = C2DTransform::kAnimationFrames | C2DTransform::kChangesWithTime;
    r.controllers[0] = {eWaveType_Saw, 0, 1, 1.0f, 0, 1};
    r.framesAcross = c.across;
    r.framesDown = c.down;
    r.keys = c.keys;
    std::vector<uint8_t> bytes;
    write2DTransformRecord(bytes, r);
    C2DTransform x;
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    x.loadBinary(in);
    // 2.75 s is past the saw's first cycle, so the wave has wrapped by then.
    for (float t : {0.0f, 0.3f, 2.75f}) {
      float m[8];
      x.computeTransform(t, m);
      for (float v : m) EXPECT_TRUE(std::isfinite(v)) << c.across << " x " << c.down << " at " << t;
    }
  }
}

TEST(Waveform, ScriptStructCopiesTheFiveFields) {
  const CWaveformControl w = wave(eWaveType_Triangle, 1, 2, 3, 4);
  SWaveformControl s;
  // Fills the script struct from the controller, then assignWaveform copies it back into a
  // controller reset first, so the fields checked can only come from the struct.
  s = w;
  CWaveformControl back;
  back.reset();
  assignWaveform(back, s);
  EXPECT_EQ(back.type, eWaveType_Triangle);
  EXPECT_EQ(back.phaseShift, 4.0f);
  EXPECT_EQ(back.amplitude, 2.0f);
}

}  // namespace

namespace {

TEST(Waveform, ScriptExportsTheStructAndBothEnums) {
  using VM = VelmorVirtualMachine;
  // The VM must be initialised before the classes register their exports, and killed at the end.
  VM::init();
  WaveformControlGlobals::initClass();
  SWaveformControl::initClass();
  EXPECT_EQ(VM::findExport("EWaveType eWaveType_OffOffOn")->value, 6);
  EXPECT_EQ(VM::findExport("E2DTransformControllerSlot e2DTransformController_VTrans")->value, 5);
  // Five four-byte fields: the type at offset 0 and the phase shift at 16, in a struct of 20
  // bytes.
  EXPECT_EQ(VM::findExport("sizeof(SWaveformControl)")->value, 20);
  EXPECT_EQ(VM::findExport("float SWaveformControl::phaseShift")->value, 16);
  EXPECT_EQ(VM::findExport("EWaveType SWaveformControl::type")->value, 0);
  EXPECT_NE(VM::findExport("void SWaveformControl::constructor{@SWaveformControl}()"), nullptr);
  VM::kill();
}

}  // namespace
