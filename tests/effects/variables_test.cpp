/*
 * Checks the effect variables: the category of each type code, which kinds draw random numbers,
 * each kind's value and draw count, and the geometry, colour, reference and code-input behaviour
 * of particular kinds. Variables are built with effectWith from writer payloads and reached by
 * index in effect->variables. Tests reseed, evaluate, then count draws from the shared random
 * state and replay the same draws through Draws to build the expected value. Because the state is
 * shared, the order of evaluations within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <algorithm>
#include <limits>
#include <set>

#include "effects/pyrelle_variables.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

constexpr float kPiF = 3.14159265358979f;

class Variables : public SeededTest {};

// Each helper casts to one category's base, so the caller must pass a variable of that category; a
// null instance means there is no code-input table.
float evalFloat(CPyrelleVariable* v, float t) { return static_cast<CFloatBase*>(v)->get(t, nullptr); }
CVector evalVector(CPyrelleVariable* v, float t) { return static_cast<CVectorBase*>(v)->get(t, nullptr); }
CEulerAngles evalAngles(CPyrelleVariable* v, float t) {
  return static_cast<COrientBase*>(v)->getAsEulerAngles(t, nullptr);
}
uint32_t evalColor(CPyrelleVariable* v, float t) { return static_cast<CColorBase*>(v)->get(t, nullptr); }

// A value of any category flattened to four floats, for one table.
struct Value {
  float v[4];
};
// Category 0 fills slot 0, 1 fills x y z, and 2 fills pitch, heading and bank. Every other
// category is treated as a packed colour converted to float, which drops low bits above 2^24, so
// the comparisons use a relative tolerance.
Value flatten(CPyrelleVariable* var, float t) {
  switch (getPyrelleVariableCategoryForType(var->type)) {
    case 0: return {{evalFloat(var, t), 0, 0, 0}};
    case 1: {
      const CVector p = evalVector(var, t);
      return {{p.x, p.y, p.z, 0}};
    }
    case 2: {
      const CEulerAngles a = evalAngles(var, t);
      return {{a.pitch, a.heading, a.bank, 0}};
    }
    default: return {{float(evalColor(var, t)), 0, 0, 0}};
  }
}

}  // namespace

TEST_F(Variables, CategoriesAndRandomTable) {
  // Codes outside 1 to 34 have no category.
  EXPECT_EQ(getPyrelleVariableCategoryForType(0), -1);
  EXPECT_EQ(getPyrelleVariableCategoryForType(35), -1);
  // Codes whose kIsPyrelleVarRandom entry must be set; all others must be zero.
  const std::set<int> random = {3, 4, 5, 6, 7, 10, 11, 14, 15, 16, 17, 19, 24, 25, 32, 33, 34};
  for (int code = 0; code < 35; ++code) {
    int expected = -1;
    // Float is 1 to 11, vector 12 to 21, orientation 22 to 26 plus 30 and 34, and colour is the
    // remaining codes 27 to 33.
    if (code >= 1 && code <= 11) expected = 0;
    else if (code >= 12 && code <= 21) expected = 1;
    else if ((code >= 22 && code <= 26) || code == 30 || code == 34) expected = 2;
    else if (code >= 27) expected = 3;
    EXPECT_EQ(getPyrelleVariableCategoryForType(code), expected) << code;
    EXPECT_EQ(kIsPyrelleVarRandom[code] != 0, random.count(code) == 1) << code;
  }
}

// (kind, seed, t) -> the value the formulas give with that seed's draws, and
// the number of draws. Every kind 2-34 that a file can hold.
TEST_F(Variables, EveryKindValueAndDrawCount) {
  const float o[3] = {0, 0, 0};
  // Each row gives the payload, the seed, the evaluation time, the expected number of draws, and a
  // formula that replays the draws from the same seed.
  struct Case {
    SPybVariable variable;
    int32_t seed;
    float t;
    int draws;
    std::function<Value(Draws&)> expected;
  };
  const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 6};
  const float up[3] = {0, 1, 0}, dir[3] = {3, 0, 4};
  // Worked rows: variance 10 ± 1 gives 9 + 2u; the variance curve 5 ± 2 gives 3 + 4u. A length of
  // 10 along (3, 0, 4), whose length is 5, gives (6, 0, 8). The orient-and-length row uses length
  // variable 0 (2.5) with the zero orientation, which points along +Z, giving (0, 0, 2.5). Code
  // inputs evaluated with no instance give zeros, or white for colour.
  std::vector<Case> cases = {
      {pybFloatConstant(2.5f), 7, 0, 0, [](Draws&) { return Value{{2.5f, 0, 0, 0}}; }},
      {pybFloatRange(2, 4), 7, 0, 1, [](Draws& d) { return Value{{2 + 2 * d.u(), 0, 0, 0}}; }},
      {pybFloatVariance(10, 1), 99, 0, 1, [](Draws& d) { return Value{{9 + 2 * 1 * d.u(), 0, 0, 0}}; }},
      {pybFloatDistribution({{1, 1}, {2, 1}}), 5, 0, 1,
       [](Draws& d) { return Value{{d.u() < 0.5f ? 2.0f : 1.0f, 0, 0, 0}}; }},
      {pybFloatDistributionCurve({{0, 1}, {1, 1}}), 5, 0, 2,
       [](Draws& d) {
         d.u();   // segment choice (the only segment)
         return Value{{d.u(), 0, 0, 0}};
       }},
      {pybFloatCodeInput("speed", 3, 0, 5), 5, 0, 0, [](Draws&) { return Value{{0, 0, 0, 0}}; }},
      {pybFloatConstantCurve(pybDynamicConstant(2, 1)), 5, 3, 0, [](Draws&) { return Value{{6, 0, 0, 0}}; }},
      {pybFloatRangeCurve(pybDynamicConstant(2), pybDynamicConstant(4)), 11, 1, 1,
       [](Draws& d) { return Value{{2 + 2 * d.u(), 0, 0, 0}}; }},
      {pybFloatVarianceCurve(pybDynamicConstant(5), 2), 11, 1, 1,
       [](Draws& d) { return Value{{3 + 4 * d.u(), 0, 0, 0}}; }},
      {pybVectorConstant(1, 2, 3), 3, 0, 0, [](Draws&) { return Value{{1, 2, 3, 0}}; }},
      {pybVectorRange(lo, hi), 3, 0, 1,
       [](Draws& d) {
         // A single draw is shared by all three axes, so range points lie on the lo-to-hi
         // diagonal.
         const float u = d.u();
         return Value{{2 * u, 4 * u, 6 * u, 0}};
       }},
      {pybVectorBox(lo, hi, false), 3, 0, 3,
       [](Draws& d) {
         const float x = 2 * d.u(), y = 4 * d.u(), z = 6 * d.u();
         return Value{{x, y, z, 0}};
       }},
      {pybVectorPerturb(up, 0), 3, 0, 0, [](Draws&) { return Value{{0, 1, 0, 0}}; }},
      {pybVectorSphere(o, 2, true), 3, 0, 2,
       [](Draws& d) {
         // z is drawn uniformly in [-1, 1] and then an angle, which spreads points evenly over a
         // sphere of radius 2.
         const float z = d.s(), phi = 2 * kPiF * d.u(), r = std::sqrt(1 - z * z);
         return Value{{2 * r * std::cos(phi), 2 * r * std::sin(phi), 2 * z, 0}};
       }},
      {pybVectorCodeInput("offset", hi), 3, 0, 0, [](Draws&) { return Value{{0, 0, 0, 0}}; }},
      {pybVectorOrientAndLength(-5, 0), 3, 0, 0, [](Draws&) { return Value{{0, 0, 2.5f, 0}}; }},
      {pybVectorLengthByTime(dir, pybDynamicConstant(10)), 3, 0, 0, [](Draws&) { return Value{{6, 0, 8, 0}}; }},
      {pybVectorByTime(pybDynamicConstant(1), pybDynamicConstant(2), pybDynamicConstant(3)), 3, 9, 0,
       [](Draws&) { return Value{{1, 2, 3, 0}}; }},
      {pybOrientConstant(0.1f, 0.2f, 0.3f), 3, 0, 0, [](Draws&) { return Value{{0.1f, 0.2f, 0.3f, 0}}; }},
      {pybOrientRandom(true, true, true), 21, 0, 3,
       [](Draws& d) {
         // Draw order is pitch, bank, heading; the value is stored as pitch, heading, bank.
         const float p = -kPiF + 2 * kPiF * d.u(), b = -kPiF + 2 * kPiF * d.u(), h = -kPiF + 2 * kPiF * d.u();
         return Value{{p, h, b, 0}};
       }},
      {pybOrientVariance(lo, up), 21, 0, 1, [](Draws& d) { return Value{{0, d.s(), 0, 0}}; }},
      {pybOrientByTime(pybDynamicConstant(0.5f), pybDynamicConstant(1, 1), pybDynamicConstant(0)), 21, 2, 0,
       [](Draws&) { return Value{{0.5f, 2, 0, 0}}; }},
      {pybOrientCodeInput("aim", hi), 21, 0, 0, [](Draws&) { return Value{{0, 0, 0, 0}}; }},
      {pybOrientRandomDirection(lo, -2), 21, 0, 0, [](Draws&) { return Value{{0, 0, 0, 0}}; }},
      {pybColorConstant(0x80402010u), 1, 0, 0, [](Draws&) { return Value{{float(0x80402010u), 0, 0, 0}}; }},
      {pybColorConstantCurve(pybColorTrack(1, {{0, 1, 1, 1, 1}, {1, 0, 0, 0, 0}})), 1, 0.25f, 0,
       [](Draws&) { return Value{{float(0xBFBFBFBFu), 0, 0, 0}}; }},
      {pybColorCodeInput("tint", 0xFF00FF00u), 1, 0, 0, [](Draws&) { return Value{{float(0xFFFFFFFFu), 0, 0, 0}}; }},
      {pybColorHSLVariance(0xFF808080u, 0, 0, 0), 1, 0, 3,
       [](Draws& d) {
         // All three variance draws are taken even though zero variances leave the base unchanged.
         d.u(), d.u(), d.u();
         return Value{{float(0xFF808080u), 0, 0, 0}};
       }},
      {pybColorRange(0xFF0000FFu, 0xFFFF0000u), 1, 0, 1,
       [](Draws& d) {
         const float u = d.u();
         // For example, u = 0.5 gives red trunc(127.5) = 127 and blue 255 + trunc(-127.5) = 128.
         const uint32_t red = uint32_t(std::trunc(u * 255.0f)), blue = 255 + int(std::trunc(u * -255.0f));
         return Value{{float(0xFF000000u | red << 16 | blue), 0, 0, 0}};
       }},
  };
  // The effect holds a length 2.5 for the orient-and-length row (variable 0).
  std::vector<SPybVariable> variables = {pybFloatConstant(2.5f)};
  // Variable 0 holds the 2.5 length, so row i sits at index i + 1.
  for (const Case& c : cases) variables.push_back(c.variable);
  auto effect = effectWith(variables);
  ASSERT_EQ(effect->variables.n(), int(cases.size()) + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    CPyrelleVariable* var = effect->variables[int(i) + 1];
    EXPECT_EQ(var->type, int(cases[i].variable.code));
    // Seed, evaluate, then count draws from that seed; the formula below replays the same seed's
    // draws.
    seed(cases[i].seed);
    const Value got = flatten(var, cases[i].t);
    EXPECT_EQ(drawsSince(cases[i].seed), cases[i].draws) << "kind " << var->type;
    Draws d{cases[i].seed};
    const Value want = cases[i].expected(d);
    // The tolerance grows with the magnitude so that colour words converted to float can still
    // match.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.v[k], want.v[k], 1e-4f * (1 + std::fabs(want.v[k]))) << "kind " << var->type << " component " << k;
  }
}

TEST_F(Variables, GaussianDrawsAPairThenUsesTheCachedDeviate) {
  auto effect = effectWith({pybFloatGaussian(1, 2)});
  auto* g = static_cast<CFloatBase*>(effect->variables[0]);
  // The bounds are mean 1 ± 3 standard deviations of 2: 1 + 6 = 7 and 1 - 6 = -5.
  EXPECT_EQ(g->getMax(), 7.0f);
  EXPECT_EQ(g->getMin(), -5.0f);
  for (int32_t s : {1, 77, 4242}) {
    // The cache is emptied so the first call must draw.
    gPylGaussianCache = kPylGaussianEmpty;
    seed(s);
    const float first = g->get(0, nullptr);
    EXPECT_GE(drawsSince(s), 2);
    // Draws come in pairs, possibly several pairs, and one deviate of the pair is left in the
    // cache.
    EXPECT_EQ(drawsSince(s) % 2, 0);
    EXPECT_NE(gPylGaussianCache, kPylGaussianEmpty);
    const int32_t before = gRandomNumber.load();
    const float cached = gPylGaussianCache;
    const float second = g->get(0, nullptr);
    // The second call takes the cached deviate without drawing, empties the cache, and clamps to
    // ±3.
    EXPECT_EQ(gRandomNumber.load(), before);
    EXPECT_EQ(gPylGaussianCache, kPylGaussianEmpty);
    EXPECT_FLOAT_EQ(second, 1 + 2 * std::fmax(-3.0f, std::fmin(3.0f, cached)));
    EXPECT_LE(std::fabs(first - 1), 6.0f);
  }
  // A cached deviate beyond the limit is clamped when it is used.
  gPylGaussianCache = 10.0f;
  // 10 clamps to 3, so the result is 1 + 2 × 3 = 7.
  EXPECT_EQ(g->get(0, nullptr), 7.0f);
}

TEST_F(Variables, DistributionsChooseByWeightAndSortCurvePoints) {
  auto effect = effectWith({pybFloatDistribution({{1, 0}, {2, 0}, {3, 5}}),
                            pybFloatDistribution({{1, 5}, {2, 0}, {3, 0}}), pybFloatDistribution({}),
                            pybFloatDistributionCurve({{2, 1}, {0, 1}, {1, 3}, {1, 7}, {0.5f, 2}}),
                            pybFloatDistributionCurve({{0, 0}, {1, 2}})});
  auto* last = static_cast<CFloatBase*>(effect->variables[0]);
  auto* first = static_cast<CFloatBase*>(effect->variables[1]);
  auto* none = static_cast<CFloatBase*>(effect->variables[2]);
  for (int32_t s = 1; s < 40; ++s) {
    seed(s);
    // Weights 0, 0, 5 always give 3, but one draw is still taken.
    EXPECT_EQ(last->get(0, nullptr), 3.0f);
    EXPECT_EQ(drawsSince(s), 1);
    seed(s);
    // When the first entry takes all the weight, no draw is taken.
    EXPECT_EQ(first->get(0, nullptr), 1.0f);
    EXPECT_EQ(drawsSince(s), 0);
  }
  // An empty distribution gives 0 for its value and both bounds.
  EXPECT_EQ(none->get(0, nullptr), 0.0f);
  EXPECT_EQ(none->getMax(), 0.0f);
  EXPECT_EQ(none->getMin(), 0.0f);
  // The bounds span every listed value, whatever its weight.
  EXPECT_EQ(last->getMax(), 3.0f);
  EXPECT_EQ(last->getMin(), 1.0f);

  auto* curve = static_cast<CFloatDistributionCurve*>(effect->variables[3]);
  const float positions[] = {0, 0.5f, 1, 1, 2}, densities[] = {1, 2, 3, 7, 1};
  ASSERT_EQ(curve->points.n(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(curve->points[i].position, positions[i]) << i;
    // Points are sorted by position; ties such as the two at 1 keep their order in the file.
    EXPECT_EQ(curve->points[i].density, densities[i]) << i;   // equal positions keep file order
  }
  EXPECT_EQ(curve->getMax(), 2.0f);
  EXPECT_EQ(curve->getMin(), 0.0f);

  // A density rising from 0 to 2: more values in the upper half.
  auto* rising = static_cast<CFloatBase*>(effect->variables[4]);
  int upper = 0;
  for (int i = 0; i < 2000; ++i) {
    const float v = rising->get(0, nullptr);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    upper += v > 0.5f;
  }
  // With density rising linearly from 0 to 2, P(v > 0.5) = 1 - 0.5² = 0.75, so about 1500 of 2000.
  EXPECT_GT(upper, 1300);   // expected 1500 of 2000
}

TEST_F(Variables, VectorKindsKeepTheirGeometry) {
  const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3}, c[3] = {5, 0, 0}, up[3] = {0, 1, 0}, o[3] = {0, 0, 0};
  auto effect = effectWith({pybVectorBox(lo, hi, true), pybVectorSphere(c, 2, false), pybVectorPerturb(up, 0.3f),
                            pybVectorLengthByTime(o, pybDynamicConstant(5))});
  auto* box = static_cast<CVectorBase*>(effect->variables[0]);
  int faces[6] = {};
  for (int i = 0; i < 600; ++i) {
    const int32_t s = gRandomNumber.load();
    const CVector p = box->get(0, nullptr);
    EXPECT_EQ(drawsSince(s), 3);
    // The first of the three draws picks the face: even faces lie on hi, odd faces on lo, along
    // axis face / 2.
    const int face = int(nextSeed(s) % 6);
    ++faces[face];
    const int axis = face / 2;
    EXPECT_EQ(p[axis], face % 2 == 0 ? hi[axis] : lo[axis]);
  }
  for (int f : faces) EXPECT_GT(f, 60);
  auto* sphere = static_cast<CVectorBase*>(effect->variables[1]);
  // Volume points must stay within radius 2 of the centre (5, 0, 0).
  for (int i = 0; i < 200; ++i) EXPECT_LE((sphere->get(0, nullptr) - CVector(5, 0, 0)).length(), 2.0f + 1e-5f);
  auto* perturb = static_cast<CVectorBase*>(effect->variables[2]);
  for (int i = 0; i < 50; ++i) {
    const int32_t s = gRandomNumber.load();
    const CVector v = perturb->get(0, nullptr);
    // A perturbation takes four draws, gives a unit vector, and stays within 0.3 radians of up, so
    // y ≥ cos 0.3.
    EXPECT_EQ(drawsSince(s), 4);
    EXPECT_NEAR(v.length(), 1.0f, 1e-5f);
    EXPECT_GE(v.y, std::cos(0.3f) - 1e-5f);
  }
  // A zero direction gives the zero vector whatever the length.
  EXPECT_EQ(static_cast<CVectorBase*>(effect->variables[3])->get(1, nullptr), CVector(0, 0, 0));
}

TEST_F(Variables, UnitSpherePointFallsBackAfterElevenMisses) {
  // Find a seed whose first eleven triples all fall outside the unit sphere.
  int32_t found = -1;
  // Searches for a seed whose first eleven rejection tries all land outside the unit sphere, to
  // reach the fallback path.
  for (int32_t s = 1; s < 2000000 && found < 0; ++s) {
    Draws d{s};
    bool allOutside = true;
    for (int a = 0; a < 11 && allOutside; ++a) {
      const float x = d.s(), y = d.s(), z = d.s();
      allOutside = x * x + y * y + z * z > 1.0f;
    }
    if (allOutside) found = s;
  }
  ASSERT_GE(found, 0);
  seed(found);
  const CVector p = pylRandomPointInUnitSphere();
  // Exactly eleven triples (33 draws) are taken; the fallback draws nothing more.
  EXPECT_EQ(drawsSince(found), 33);
  Draws d{found};
  float x = 0, y = 0, z = 0;
  for (int a = 0; a < 11; ++a) x = d.s(), y = d.s(), z = d.s();
  // The fallback reuses the last triple: x sets the z coordinate and the ring radius, y the angle
  // π + πy, and z shrinks the point inward by k.
  const float r = std::sqrt(std::fmax(0.0f, 1 - x * x)), phi = kPiF + kPiF * y;
  const float k = 1 - std::sqrt(std::fmax(0.0f, 0.5f + 0.5f * z));
  EXPECT_NEAR(p.x, r * k * std::cos(phi), 1e-5f);
  EXPECT_NEAR(p.y, r * k * std::sin(phi), 1e-5f);
  EXPECT_NEAR(p.z, x * k, 1e-5f);
  EXPECT_LE(p.length(), 1.0f);
}

TEST_F(Variables, OrientationKinds) {
  const float zero[3] = {0, 0, 0}, base[3] = {0, 0.5f, 0};
  auto effect = effectWith({pybOrientConstant(0, kPiF / 2, 0), pybOrientRandom(false, false, true),
                            pybOrientVariance(base, base), pybOrientRandomDirection(zero, -2),
                            pybFloatConstant(0.7f), pybOrientRandomDirection(zero, 4),
                            pybOrientRandomDirection(base, 4)});
  const CMatrix m = static_cast<COrientBase*>(effect->variables[0])->getAsMatrix(0, nullptr);
  // Heading π/2 turns the third column to (1, 0, 0).
  EXPECT_NEAR(m.m[0][2], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[1][2], 0.0f, 1e-6f);
  EXPECT_NEAR(m.m[2][2], 0.0f, 1e-6f);
  // The Euler-angle matrix is the transpose of the rotation rows of an
  // object placed with the same angles.
  const CEulerAngles a(0.3f, -1.1f, 0.7f);
  CXForm placed;
  placed.setupLocalToParent(CVector(0, 0, 0), a);
  const CMatrix g = pylGenMatrix(a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(g.m[i][j], placed.m[j][i], 1e-5f);

  auto* bank = static_cast<COrientBase*>(effect->variables[1]);
  seed(9);
  const CEulerAngles b = bank->getAsEulerAngles(0, nullptr);
  // Only bank is random: one draw in [-π, π), while pitch and heading stay 0.
  EXPECT_EQ(drawsSince(9), 1);
  EXPECT_EQ(b.pitch, 0.0f);
  EXPECT_EQ(b.heading, 0.0f);
  EXPECT_GE(b.bank, -kPiF);
  EXPECT_LT(b.bank, kPiF);

  auto* variance = static_cast<COrientBase*>(effect->variables[2]);
  seed(9);
  const CEulerAngles v = variance->getAsEulerAngles(0, nullptr);
  // Only heading has a non-zero variance: one draw, giving 0.5 ± 0.5.
  EXPECT_EQ(drawsSince(9), 1);
  EXPECT_EQ(v.pitch, 0.0f);
  EXPECT_EQ(v.bank, 0.0f);
  EXPECT_LE(std::fabs(v.heading - 0.5f), 0.5f);

  auto* still = static_cast<COrientBase*>(effect->variables[3]);
  seed(9);
  const CMatrix id = still->getAsMatrix(0, nullptr);
  // A spread of reference -2 gives the identity without drawing.
  EXPECT_EQ(drawsSince(9), 0);
  CMatrix identity;
  identity.identity();
  EXPECT_TRUE(id == identity);

  // Spread 0.7: a rotation by exactly 0.7 about a random axis (two draws).
  auto* spread = static_cast<COrientBase*>(effect->variables[5]);
  seed(9);
  const CMatrix r = spread->getAsMatrix(0, nullptr);
  EXPECT_EQ(drawsSince(9), 2);
  const float trace = r.m[0][0] + r.m[1][1] + r.m[2][2];
  EXPECT_NEAR(std::acos((trace - 1) / 2), 0.7f, 1e-4f);
  // With base angles the random turn comes after the base: R x B.
  auto* turned = static_cast<COrientBase*>(effect->variables[6]);
  seed(9);
  // Same seed, so the random turn R equals r above, and the result must be R × B.
  const CMatrix rb = turned->getAsMatrix(0, nullptr);
  const CMatrix bm = pylGenMatrix(CEulerAngles(0, 0.5f, 0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(rb.m[i][j], r.m[i][0] * bm.m[0][j] + r.m[i][1] * bm.m[1][j] + r.m[i][2] * bm.m[2][j], 1e-5f);
}

TEST_F(Variables, ColourKinds) {
  auto effect = effectWith({pybColorHSLVariance(0xFFFF0000u, 180, 0, 0), pybColorHSLVariance(0x80808080u, 0, 0, 100),
                            pybColorRange(0x00000000u, 0xFFFFFFFFu), pybColorConstantCurve(pybColorTrack(1, {})),
                            pybColorConstantCurve(pybColorTrack(0, {{0, 1, 0, 0, 1}, {1, 0, 0, 0, 0}})),
                            pybColorConstantCurve(pybColorTrack(2, {{0.5f, 1, 1, 1, 1}}))});
  auto* hue = static_cast<CColorBase*>(effect->variables[0]);
  auto* light = static_cast<CColorBase*>(effect->variables[1]);
  auto* grey = static_cast<CColorBase*>(effect->variables[2]);
  bool sawBlackish = false, sawWhitish = false;
  for (int i = 0; i < 400; ++i) {
    const uint32_t c = hue->get(0, nullptr);
    EXPECT_EQ(c >> 24, 0xFFu);
    // Saturation 1 and lightness 0.5 stay: one channel full, one empty.
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    EXPECT_EQ(std::max({r, g, b}), 255u);
    EXPECT_EQ(std::min({r, g, b}), 0u);
    const uint32_t l = light->get(0, nullptr);
    EXPECT_EQ(l >> 24, 0x80u);
    // Lightness variance on grey keeps red equal to blue and keeps the alpha 0x80; across 400
    // draws it must come near both black and white.
    EXPECT_EQ((l >> 16) & 0xFF, l & 0xFF);
    sawBlackish |= (l & 0xFF) < 30;
    sawWhitish |= (l & 0xFF) > 225;
    const uint32_t gr = grey->get(0, nullptr);
    // A range from all-zero to all-one channels uses one draw for all four channels, so every
    // channel is equal.
    EXPECT_EQ(gr >> 24, gr & 0xFF);
    EXPECT_EQ((gr >> 16) & 0xFF, gr & 0xFF);
    EXPECT_EQ((gr >> 8) & 0xFF, gr & 0xFF);
  }
  EXPECT_TRUE(sawBlackish && sawWhitish);
  // An empty track gives white.
  EXPECT_EQ(static_cast<CColorBase*>(effect->variables[3])->get(0.5f, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<CColorBase*>(effect->variables[4])->get(0.5f, nullptr), 0xFF0000FFu);
  // A single-key track gives its key's colour at any time, before or after the key.
  for (float t : {0.0f, 0.4f, 7.0f}) EXPECT_EQ(static_cast<CColorBase*>(effect->variables[5])->get(t, nullptr), 0xFFFFFFFFu);
}

// A broken file's hue variance, however large, still gives a colour (a
// hue pushed far past a turn once never came back to it).
TEST_F(Variables, HueVarianceOfAnyMagnitudeGivesAColour) {
  const float inf = std::numeric_limits<float>::infinity();
  auto effect = effectWith({pybColorHSLVariance(0xC0FF0000u, 1e30f, 0, 0), pybColorHSLVariance(0x40FF0000u, 3e9f, 0, 0),
                            pybColorHSLVariance(0xFF00FF00u, inf, 0, 0), pybColorHSLVariance(0xFF0000FFu, -inf, 0, 0),
                            pybColorHSLVariance(0xFF0000FFu, std::nanf(""), 0, 0)});
  for (int i = 0; i < 200; ++i)
    for (int v = 0; v < 5; ++v) {
      const uint32_t base = static_cast<CColorHSLVariance*>(effect->variables[v])->base;
      // Huge, infinite or NaN hue variances must still return, keeping the base's alpha.
      EXPECT_EQ(evalColor(effect->variables[v], 0) >> 24, base >> 24);
    }
}

TEST_F(Variables, ReferencesAndRemovedVariables) {
  const float zero[3] = {0, 0, 0};
  // Non-negative references index variables; negative references name built-in constants, where -8
  // as orientation gives null and -3 as length gives the constant one.
  auto effect = effectWith({pybVectorOrientAndLength(1, 2), pybOrientConstant(0, 0, 0),
                            pybFloatConstantCurve(pybDynamicConstant(3)), pybVectorOrientAndLength(-8, -3),
                            pybOrientRandomDirection(zero, 2)});
  auto* forward = static_cast<CVectorOrientAndLength*>(effect->variables[0]);
  EXPECT_EQ(forward->orientation, effect->variables[1]);
  EXPECT_EQ(forward->length, effect->variables[2]);
  // Time dependence is inherited from the referenced length curve.
  EXPECT_TRUE(forward->isTimeDependent());   // through its length curve
  EXPECT_EQ(forward->get(0, nullptr), CVector(0, 0, 3));
  auto* constant = static_cast<CVectorOrientAndLength*>(effect->variables[3]);
  EXPECT_EQ(constant->orientation, nullptr);
  EXPECT_EQ(constant->length, &kPyrelleConstantOneFloat);
  EXPECT_EQ(constant->get(0, nullptr), CVector(0, 0, 1));   // no orientation: the zero orientation
  auto* direction = static_cast<COrientRandomDirection*>(effect->variables[4]);
  EXPECT_FALSE(direction->isTimeDependent());   // even with a curve as its spread

  // Removing a variable repoints every reference to it to the zero constant of its category,
  // including the random direction's spread.
  effect->removeVariablePointer(effect->variables[2]);
  EXPECT_EQ(forward->length, &kPyrelleConstantZeroFloat);
  EXPECT_EQ(direction->spread, &kPyrelleConstantZeroFloat);
  EXPECT_EQ(forward->orientation, effect->variables[1]);
  effect->removeVariablePointer(effect->variables[1]);
  EXPECT_EQ(forward->orientation, &kPyrelleConstantZeroOrient);

  // The six constants, in reference order.
  const int32_t refs[] = {-2, -3, -4, -5, -6, -7};
  for (int i = 0; i < 6; ++i) {
    auto e = effectWith({pybVectorOrientAndLength(-8, -8)});
    PybBytes word;
    pybPutS32(word, refs[i]);
    CInStreamMemory in(word.data(), int(word.size()));
    CPyrelleVariable* v = nullptr;
    // Reads one signed 32-bit reference word and resolves it to a variable pointer.
    e->readAndAssignVariableBinary(v, in);
    EXPECT_EQ(v, kPyrelleConstantVar[i]);
  }
  EXPECT_STREQ(kPyrelleConstantZeroFloat.name, "constantZeroFloat");
  EXPECT_STREQ(kPyrelleConstantBlackColor.name, "constantBlackColor");
  EXPECT_EQ(kPyrelleConstantBlackColor.color, 0xFF000000u);
  EXPECT_EQ(kPyrelleConstantOneFloat.value, 1.0f);
}

TEST_F(Variables, CodeInputsReadTheInstanceTable) {
  const float v[3] = {1, 2, 3};
  auto effect = effectWith({pybFloatConstant(1), pybFloatCodeInput("speed", 3, -2, 9), pybVectorCodeInput("offsetx", v),
                            pybOrientCodeInput("", v), pybColorCodeInput("tint", 0xFF00FF00u)});
  auto* speed = static_cast<CFloatCodeInput*>(effect->variables[1]);
  EXPECT_STREQ(speed->name, "speed");
  EXPECT_EQ(speed->getMax(), 9.0f);
  EXPECT_EQ(speed->getMin(), -2.0f);
  EXPECT_STREQ(effect->variables[2]->name, "offsetx");
  EXPECT_STREQ(effect->variables[3]->name, "");
  EXPECT_STREQ(effect->variables[4]->name, "tint");
  CEffectInstance instance;
  instance.useGarbageHeap = false;
  // Before setupEffectInstance there is no table, so the float input gives 0, not its default.
  EXPECT_EQ(speed->get(0, &instance), 0.0f);   // no table yet
  effect->cache();
  // cache counts the four code inputs; the float constant is not one.
  EXPECT_EQ(effect->codeInputCount, 4);
  // Setting up the instance builds the table from each input's default values.
  ASSERT_TRUE(effect->setupEffectInstance(&instance));
  EXPECT_EQ(speed->get(0, &instance), 3.0f);
  EXPECT_EQ(static_cast<CVectorBase*>(effect->variables[2])->get(0, &instance), CVector(1, 2, 3));
  EXPECT_EQ(static_cast<COrientBase*>(effect->variables[3])->getAsEulerAngles(0, &instance), CEulerAngles(1, 2, 3));
  EXPECT_EQ(static_cast<CColorBase*>(effect->variables[4])->get(0, &instance), 0xFF00FF00u);
  // Entry 0 is speed; writing it changes the next get.
  instance.codeInputs[0].floatValue = 7;
  EXPECT_EQ(speed->get(0, &instance), 7.0f);
  // The instance was not given the garbage heap, so its table is released here.
  instance.destroy();
}
