/*
 * Exercises the two colour-curve managers, whose tables are addressed by curve, input channel,
 * output channel and entry and read back with getCCValue. Edits such as fill, lerp, blend, spline,
 * HSV, brightness-contrast and diagonal composition are checked for how they wrap out-of-range
 * indices, limit or wrap values, and clear textureValid. The wider HDR manager goes through the
 * same edits with its larger entry and value ranges. The package chunk handlers are checked for
 * version and length handling and for the cache limit. The script natives are reached through the
 * VM's exports with hand-built argument frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "tools/color_curve_writer.h"
#include "world/colorcurves.h"
#include "world_test_support.h"

namespace {

// Wraps either manager so one test body reads entries as at(curve, in, out, index). init(n) makes
// n curves, which start as identity tables, as the first reads show.
template <class M>
struct Curves {
  M m;
  explicit Curves(unsigned n) { m.init(n); }
  int at(int cc, int in, int out, int i) const { return m.getCCValue(cc, in, out, i); }
};

}  // namespace

TEST(ColorCurves, FillsLerpsAndBlends) {
  Curves<CColorCurvesManager> c(3);
  c.m.textureValid = 1;
  c.m.setCCFill(0, eCCRed, eCCRed, 9, 300, 255);   // 300 is entry 44
  // Entries below the wrapped start keep their identity value.
  EXPECT_EQ(c.at(0, 0, 0, 43), 43);
  EXPECT_EQ(c.at(0, 0, 0, 44), 9);
  EXPECT_EQ(c.at(0, 0, 0, 255), 9);
  EXPECT_EQ(c.m.textureValid, 0);
  c.m.setCCIdentity(0);
  c.m.textureValid = 1;
  // A start of 200 past an end of 100 writes no entry.
  c.m.setCCFill(0, eCCRed, eCCRed, 9, 200, 100);   // nothing written, flag still cleared
  EXPECT_EQ(c.at(0, 0, 0, 150), 150);
  EXPECT_EQ(c.m.textureValid, 0);
  c.m.setCCFill(1, 4 + eCCGreen, eCCGreen, 255, 0, 255);   // channels modulo 4
  c.m.setCCFill(2, eCCGreen, eCCGreen, 0, 0, 255);
  // Curve 2's green table becomes the mix of curve 0 (identity, 0 at entry 0) and curve 1 (all
  // 255). Halfway gives 127.5, stored as 127.
  c.m.setCCLerp(2, 0, 1, 0.5f);
  EXPECT_EQ(c.at(2, 1, 1, 0), 127);
  EXPECT_EQ(c.at(2, 1, 1, 255), 255);
  c.m.setCCLerp(2, 0, 1, 1.0f);
  EXPECT_EQ(c.at(2, 1, 1, 17), 255);
  c.m.setCCLerp(0, 0, 1, -3.0f);   // a negative blend weighs 0; the destination is a source
  EXPECT_EQ(c.at(0, 1, 1, 17), 17);

  c.m.setCCIdentity(1);
  c.m.setCCIdentity(2);
  const int curves[2] = {1, 2};
  const float weights[2] = {0.6f, 0.6f};
  // The weights sum to 1.2, so high entries overshoot 255 and what is stored is the wrapped
  // remainder.
  c.m.setCCBlend(0, 2, curves, weights);
  EXPECT_EQ(c.at(0, 2, 2, 200), 239);
  EXPECT_EQ(c.at(0, 2, 2, 255), 48);   // no limiting
  // The script's form: pairs up to the last non-negative weight; an invalid
  // table before it changes nothing; one pair of weight 1 copies.
  c.m.setCCFill(1, eCCBlue, eCCBlue, 77, 0, 255);
  int ten[10] = {-1, 1, -1, -1, -1, -1, -1, -1, -1, -1};
  float tenWeights[10] = {0.5f, 0.5f, -1, -1, -1, -1, -1, -1, -1, -1};
  // Index 1 holds the last non-negative weight, so two pairs are read. Table -1 in the first pair
  // makes the whole call change nothing, leaving 48.
  c.m.velmor_setCCBlend(0, ten, tenWeights);
  EXPECT_EQ(c.at(0, 2, 2, 255), 48);
  ten[0] = 1;
  tenWeights[0] = 1.0f;
  tenWeights[1] = -1.0f;
  // Now only the pair (curve 1, weight 1) is read, so curve 0's blue table becomes a copy of curve
  // 1's fill of 77.
  c.m.velmor_setCCBlend(0, ten, tenWeights);
  EXPECT_EQ(c.at(0, 2, 2, 3), 77);

  // setCCValue leaves the flag; setCCTableIdentity clears it.
  c.m.use(0);
  c.m.textureValid = 1;
  // Index 261 wraps to entry 5, and the value 0x1FF is limited to 255.
  c.m.setCCValue(0, eCCRed, eCCAlpha, 256 + 5, 0x1FF);
  EXPECT_EQ(c.at(0, 0, 3, 5), 255);
  EXPECT_EQ(c.m.textureValid, 1);
  c.m.setCCTableIdentity(0, eCCRed, eCCAlpha);
  EXPECT_EQ(c.m.textureValid, 0);
  // Curve 3 is past the three made by init, so the lookup answers -1.
  EXPECT_EQ(c.m.getCCValue(3, 0, 0, 0), -1);
  c.m.use(1);
  EXPECT_EQ(c.m.colorCurveInUse, 1);
  // An out-of-range index is ignored, and the previous choice stays.
  c.m.use(7);
  EXPECT_EQ(c.m.colorCurveInUse, 1);
}

TEST(ColorCurves, SplinesHsvAndComposition) {
  Curves<CColorCurvesManager> c(3);
  double x[11], y[11];
  // Unused spline points are marked by -1 in both arrays, and set clears all 11 slots before
  // writing the given points.
  auto set = [&](std::vector<std::pair<double, double>> points) {
    for (int k = 0; k < 11; ++k) x[k] = y[k] = -1;
    for (size_t k = 0; k < points.size(); ++k) std::tie(x[k], y[k]) = points[k];
  };
  // Filling with a marker value first shows which entries a spline leaves untouched.
  c.m.setCCFill(0, 0, 0, 0, 0, 255);
  set({{0, 0}, {255, 255}});
  // Type 0 takes integer positions; the straight line from (0, 0) to (255, 255) reproduces the
  // identity.
  c.m.setCCSplineTyped(0, 0, 0, 0, x, y);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.at(0, 0, 0, i), i);
  // A decreasing position stops the spline after the first segment.
  c.m.setCCFill(0, 1, 1, 7, 0, 255);
  set({{0, 0}, {128, 255}, {100, 0}});
  c.m.setCCSplineTyped(0, 1, 1, 0, x, y);
  EXPECT_EQ(c.at(0, 1, 1, 128), 255);
  EXPECT_EQ(c.at(0, 1, 1, 200), 7);
  // Float positions 0.5 and 1.0 are entries 127 and 255.
  c.m.setCCFill(0, 2, 2, 7, 0, 255);
  set({{0.5, 0}, {1.0, 255}});
  // Type 1 scales positions by 255, so 0.5 becomes 127, 1.0 becomes 255, and entry 126 keeps the
  // fill of 7.
  c.m.setCCSplineTyped(0, 2, 2, 1, x, y);
  EXPECT_EQ(c.at(0, 2, 2, 126), 7);
  EXPECT_EQ(c.at(0, 2, 2, 127), 0);
  EXPECT_EQ(c.at(0, 2, 2, 255), 255);
  // A segment far longer than the table wraps but writes each entry once.
  set({{0, 0}, {100000, 255}});
  c.m.setCCSplineTyped(0, 5, 5, 0, x, y);   // channel 5 is green
  // 100000 wraps to entry 160, where the segment ends near its final value of 255.
  EXPECT_GE(c.at(0, 1, 1, 100000 % 256), 254);

  // Neutral settings give the identity; the alpha column is left alone.
  c.m.setCCIdentity(1);
  c.m.setCCFill(1, eCCAlpha, eCCAlpha, 3, 0, 255);
  // Hue 0, saturation 1 and the three 0.5 settings are neutral: colour diagonals stay identity,
  // cross-channel tables are 0, and the alpha fill of 3 survives.
  c.m.setCCHSVBC(1, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f);
  for (int i : {0, 77, 255}) {
    EXPECT_EQ(c.at(1, 0, 0, i), i);
    EXPECT_EQ(c.at(1, 1, 0, i), 0);
    EXPECT_EQ(c.at(1, 3, 3, i), 3);
  }
  // Brightness 0.5 and contrast 0.5 copy; contrast 1 doubles (limited).
  c.m.applyBrightnessContrast(2, 1, 0.5f, 0.5f);
  EXPECT_EQ(c.at(2, 0, 0, 200), 200);
  // The result's alpha table comes from source curve 1, whose alpha fill is 3, rather than staying
  // identity.
  EXPECT_EQ(c.at(2, 3, 3, 9), 3);
  c.m.applyBrightnessContrast(2, 1, 1.0f, 1.0f);
  EXPECT_EQ(c.at(2, 0, 0, 100), 200);
  // 200 would become 400 and is held at 255.
  EXPECT_EQ(c.at(2, 0, 0, 200), 255);
  // Each table followed by its input's diagonal table.
  c.m.setCCIdentity(0);
  c.m.setCCFill(0, 0, 0, 50, 0, 255);   // the red diagonal sends everything to 50
  // After the HSV step, curve 1 is identity on the colour diagonals, so the result follows curve
  // 0: red gives 50 and green stays identity.
  c.m.applyMajorDiagonal(2, 0, 1);
  EXPECT_EQ(c.at(2, 0, 0, 10), 50);
  EXPECT_EQ(c.at(2, 1, 1, 10), 10);
}

TEST(ColorCurvesHDR, WiderTablesAndTheirLimits) {
  Curves<CColorCurvesHDRManager> c(2);
  // The size belongs to the class and is read without an instance.
  EXPECT_EQ(CColorCurvesHDRManager::getColorCurveSize(), 32768);
  EXPECT_EQ(c.at(0, 2, 2, 1000), 1000);
  // In the 1024-entry table, start 1030 wraps to entry 6, so entries 6 to 1023 become 5 and entry
  // 5 keeps its identity value of 5.
  c.m.setCCFill(0, 0, 0, 5, 1030, 1023);
  EXPECT_EQ(c.at(0, 0, 0, 5), 5);
  EXPECT_EQ(c.at(0, 0, 0, 6), 5);
  // Index 1024 wraps to entry 0, and 70000 is stored modulo 65536 as 4464.
  c.m.setCCValue(0, 1, 1, 1024, 70000);
  EXPECT_EQ(c.at(0, 1, 1, 0), 4464);
  const int one[1] = {1};
  const float half[1] = {0.5f};
  // Blending identity curve 1 with weight 0.5 halves each entry, so 1000 becomes 500.
  c.m.setCCBlend(0, 1, one, half);
  EXPECT_EQ(c.at(0, 2, 2, 1000), 500);
  double x[11], y[11];
  for (int k = 0; k < 11; ++k) x[k] = y[k] = -1;
  x[0] = 0, y[0] = 0, x[1] = 100, y[1] = 2000, x[2] = 200, y[2] = 0;
  // The peak of 2000 at position 100 is limited to 1023.
  c.m.setCCSplineTyped(1, 0, 0, 0, x, y);
  EXPECT_EQ(c.at(1, 0, 0, 100), 1023);
  // Positions beyond the table wrap instead of writing outside it.
  x[0] = 1020, y[0] = 5, x[1] = 1030, y[1] = 5, x[2] = -1, y[2] = -1;
  // Positions 1020 to 1030 run past entry 1023 and carry on from entry 0, so entry 3 gets 5.
  c.m.setCCSplineTyped(1, 1, 1, 0, x, y);
  EXPECT_EQ(c.at(1, 1, 1, 3), 5);
  // Diagonal look-ups of values beyond the table use its last entry.
  c.m.setCCFill(0, 2, 2, 5000, 0, 1023);
  c.m.setCCIdentity(1);
  c.m.setCCValue(1, 2, 2, 1023, 777);
  // Curve 0's blue values of 5000 index past curve 1's table, so the composition reads curve 1's
  // entry 1023, which was set to 777.
  c.m.applyMajorDiagonal(0, 1, 0);
  EXPECT_EQ(c.at(0, 2, 2, 0), 777);
  c.m.applyBrightnessContrast(1, 1, 1.0f, 1.0f);
  // Doubling 600 would give 1200, which is held at 1023.
  EXPECT_EQ(c.at(1, 0, 0, 600), 1023);
}

TEST(ColorCurves, PackageChunksCacheOnceAndStopWhenFull) {
  // The cache and its count are static, so each manager's count is reset before and after use.
  CColorCurvesManager::CacheCount = 0;
  const std::vector<uint8_t> chunk = writeColorCurveChunk(identityColorCurve());
  const std::vector<uint8_t> other = writeColorCurveChunk(identityColorCurve(), 2);
  CInStreamMemory wrongVersion(other.data(), int(other.size()));
  // A chunk written with version 2 is skipped without being cached.
  CColorCurvesManager::packageHandler__ccf(0, "night", wrongVersion);
  EXPECT_EQ(CColorCurvesManager::CacheCount, 0);
  // A version word cut short counts as 0: the chunk is ignored and the only
  // cache slot stays free for the good chunk below.
  for (int size = 0; size < 4; ++size) {
    CInStreamMemory cut(chunk.data(), size);
    CColorCurvesManager::packageHandler__ccf(0, "cut", cut);
    EXPECT_EQ(CColorCurvesManager::CacheCount, 0) << size;
  }
  const std::string longName(80, 'n');
  CInStreamMemory first(chunk.data(), int(chunk.size()));
  // The 80-character name is stored cut to 63 characters.
  CColorCurvesManager::packageHandler__ccf(0, longName.c_str(), first);
  ASSERT_EQ(CColorCurvesManager::CacheCount, 1);
  EXPECT_EQ(std::string(CColorCurvesManager::aColorCurveCache[0].name), longName.substr(0, 63));
  EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].curve.table[1][1][200], 200);
  CInStreamMemory again(chunk.data(), int(chunk.size()));
  // A name that differs only in case matches the cached one, so nothing is added.
  CColorCurvesManager::packageHandler__ccf(0, (std::string(80, 'N')).c_str(), again);   // same name, any case
  EXPECT_EQ(CColorCurvesManager::CacheCount, 1);
  CInStreamMemory more(chunk.data(), int(chunk.size()));
  // With its one slot taken, a second distinct name stops with a fatal error.
  EXPECT_EQ(worldtest::fatalText([&] { CColorCurvesManager::packageHandler__ccf(0, "day", more); }),
            "CColorCurvesManager::cache - Max color curves cached (1)");
  CColorCurvesManager::CacheCount = 0;

  CColorCurvesHDRManager::CacheCount = 0;
  const std::vector<uint8_t> wide = writeColorCurveHDRChunk(identityColorCurveHDR());
  for (int size = 0; size < 4; ++size) {
    CInStreamMemory cut(wide.data(), size);
    CColorCurvesHDRManager::packageHandler__cch(0, "cut", cut);
    EXPECT_EQ(CColorCurvesHDRManager::CacheCount, 0) << size;
  }
  // After the cut-short chunks are skipped, one full HDR chunk fills that manager's single slot,
  // and the next distinct name is fatal.
  CInStreamMemory hdr(wide.data(), int(wide.size()));
  CColorCurvesHDRManager::packageHandler__cch(0, "dusk", hdr);
  ASSERT_EQ(CColorCurvesHDRManager::CacheCount, 1);
  EXPECT_EQ(CColorCurvesHDRManager::aColorCurveCache[0].curve.table[2][2][1000], 1000);   // little-endian host
  CInStreamMemory full(wide.data(), int(wide.size()));
  EXPECT_EQ(worldtest::fatalText([&] { CColorCurvesHDRManager::packageHandler__cch(0, "dawn", full); }),
            "CColorCurvesManager::cache - Max color curves cached");
  CColorCurvesHDRManager::CacheCount = 0;
}

TEST(ColorCurves, ScriptNativesAndNullObjects) {
  using VM = VelmorVirtualMachine;
  // The VM and each class must be registered before any export lookup; the kills at the end
  // release them.
  VM::init();
  ColorCurvesGlobals::initClass();
  CColorCurvesManager::initClass();
  CColorCurvesHDRManager::initClass();
  theColorCurvesManager.init(2);
  theColorCurvesHDRManager.init(1);
  // Builds the canonical export name from the class and the declaration text, defaults included,
  // looks it up and returns its native entry.
  auto native = [](const char* cls, const std::string& declaration) {
    char name[1024];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(cls, declaration.c_str(), name, sizeof name, &frame)) << declaration;
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  };
  EXPECT_EQ(VM::findExport("EColorCurvesColorChannel eCCAlpha")->value, 3);
  const VelmorExport* global = VM::findExport("CColorCurvesManager colorCurvesManager");
  ASSERT_NE(global, nullptr);
  // The global's export value is the handle that a frame passes as the object argument.
  const uint32_t self = uint32_t(global->value);

  uint8_t f[128] = {};
  setFrameInt(f, 0, int32_t(self));
  setFrameInt(f, 4, 1);
  // Frame layout: object at offset 0, then ccIndex at 4.
  native("CColorCurvesManager", "void use(int ccIndex)")(f);
  EXPECT_EQ(theColorCurvesManager.colorCurveInUse, 1);
  // A spline through the script's form: int positions, float values.
  std::string spline = "void setCCSplineIntFloat(int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel out";
  for (const char* k : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a"})
    spline += std::string(", int table") + k + " = -1, float value" + k + " = -1";
  spline += ")";
  // Frame layout: object at 0, ccDest at 4, in at 8, out at 12, then eleven (int position, float
  // value) pairs of 8 bytes each from offset 16, all -1 except the first two.
  uint8_t s[128];
  setFrameInt(s, 0, int32_t(self));
  setFrameInt(s, 4, 1);
  setFrameInt(s, 8, eCCRed);
  setFrameInt(s, 12, eCCRed);
  for (int k = 0; k < 11; ++k) {
    setFrameInt(s, 16 + 8 * k, -1);
    setFrameFloat(s, 20 + 8 * k, -1.0f);
  }
  setFrameInt(s, 16, 0);
  setFrameFloat(s, 20, 1.0f);
  setFrameInt(s, 24, 255);
  setFrameFloat(s, 28, 0.0f);
  // Points (0, 1.0) and (255, 0.0) invert red on curve 1, with values 1.0 and 0.0 landing as 255
  // and 0.
  native("CColorCurvesManager", spline)(s);
  EXPECT_EQ(theColorCurvesManager.getCCValue(1, 0, 0, 0), 255);
  EXPECT_EQ(theColorCurvesManager.getCCValue(1, 0, 0, 255), 0);

  // A native with an int result keeps it at offset 0, so the object moves to 4 and ccIndex 1 to 8.
  // in and out stay 0 (red), and index 255 sits at 20.
  uint8_t g[32] = {};
  setFrameInt(g, 4, int32_t(self));
  setFrameInt(g, 8, 1);
  setFrameInt(g, 20, 255);
  native("CColorCurvesManager",
         "int getCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index)")(g);
  // Entry 255 of the inverted red table is 0.
  EXPECT_EQ(frameInt(g, 0), 0);

  struct Null {
    const char* cls;
    const char* declaration;
    int objectOffset;
    const char* message;
  } nulls[] = {
      {"CColorCurvesManager", "void use(int ccIndex)", 0, "CColorCurvesManager::use - called on NULL object"},
      {"CColorCurvesManager", "void invalidateTexture()", 0,
       "CColorCurvesManager::velmor_invalidateTexture - called on NULL object"},
      {"CColorCurvesHDRManager", "void setCCIdentity(int ccIndex)", 0,
       "CColorCurvesHDRManager::setCCIdentity - called on NULL object"},
      {"CColorCurvesHDRManager",
       "void setCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index,int value)", 0,
       "CColorCurvesHDRManager::velmor_setCCValue - called on NULL object"},
      {"CColorCurvesHDRManager", "int getColorCurveSize()", 4,
       "CColorCurvesHDRManager::getColorCurveSize - called on NULL object"},
  };
  // An all-zero frame passes a null object, and each native reports code -10 with its own message.
  for (const Null& n : nulls) {
    uint8_t z[32] = {};
    VM::nativeFunctionExceptionCode = 0;
    native(n.cls, n.declaration)(z);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10) << n.message;
    EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)), n.message);
  }
  // The wider manager's fill has its own default end.
  native("CColorCurvesHDRManager",
         "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, int "
         "startIndex = 0, int endIndex = 1023)");
  // Only the lookups are checked here: the HDR fill is registered with its own default end of
  // 1023, and the script form of setCCBlend takes ten (table, weight) pairs that default to -1.
  std::string blend = "void setCCBlend(int ccDest";
  for (int k = 0; k < 10; ++k) blend += ",int table" + std::to_string(k) + "=-1,float weight" + std::to_string(k) + "=-1";
  native("CColorCurvesManager", blend + ")");
  theColorCurvesManager.kill();
  theColorCurvesHDRManager.kill();
  VM::kill();
}
