/*
 * Checks the shared linear congruential generator gRandomNumber and each helper that draws from
 * it, plus half-float packing, angle wrapping and lag, vector utilities and launch velocities.
 * ReferenceLcg computes the same sequence in 64-bit arithmetic, so a test can predict exact draws
 * and can count the steps a function took by comparing the final seed. Each draw advances the
 * global seed, so the SharedRandom fixture saves it before each test and restores it afterwards.
 * One test draws from two threads at once and requires that no step is lost.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/bounding_box.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "math_test_helpers.h"

namespace {

// The generator written out independently, in 64-bit arithmetic.
struct ReferenceLcg {
  // Generator state; after the first step it is always below 2^31.
  uint64_t seed;
  uint32_t next() {
    // Any seed below 2^32 times 1103515245 stays under 2^63, so the product is exact; the result
    // depends only on the seed's low 31 bits, so a seed with the top bit set behaves as if that
    // bit were clear.
    seed = (seed * 1103515245ull + 12345ull) % 2147483648ull;
    return uint32_t(seed);
  }
  // unit scales a step by 2^-31 into [0, 1); sign scales by 2^-30 into [0, 2) and subtracts 1,
  // giving [-1, 1).
  float unit() { return float(next()) * 0x1p-31f; }
  float sign() { return float(next()) * 0x1p-30f - 1.0f; }
};

class SharedRandom : public ::testing::Test {
protected:
  // Keeps this test's reseeding from changing the sequence other tests see.
  void SetUp() override { saved_ = gRandomNumber.load(); }
  void TearDown() override { gRandomNumber = saved_; }
  int32_t saved_ = 0;
};

}  // namespace

TEST_F(SharedRandom, StepIsTheSharedLcg) {
  gRandomNumber = 12345;
  const int32_t expected[] = {1406932606, 654583775, 1449466924, 229283573, 1109335178};
  for (int32_t e : expected) EXPECT_EQ(nextRandomNumber(), e);
  // The value returned and the stored state are the same number, so the seed ends on the last
  // draw.
  EXPECT_EQ(gRandomNumber.load(), 1109335178);

  // Seeds with the top bit set (the clock may give any value) and the extremes.
  const int32_t seeds[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x7fffffff, -123456789};
  for (int32_t s : seeds) {
    gRandomNumber = s;
    ReferenceLcg ref{uint64_t(uint32_t(s))};
    for (int i = 0; i < 50; ++i) {
      int32_t got = nextRandomNumber();
      ASSERT_EQ(uint32_t(got), ref.next()) << "seed " << s << " step " << i;
      // Every result is non-negative, because the modulus keeps only 31 bits.
      ASSERT_GE(got, 0);
    }
  }
  gRandomNumber = 0;
  // From seed 0 the first step is 0*a + 12345 = 12345, which gives both expected values.
  EXPECT_EQ(randomUnit(), float(12345) * 0x1p-31f);
  gRandomNumber = 0;
  EXPECT_EQ(randomSigned(), float(12345) * 0x1p-30f - 1.0f);
}

TEST_F(SharedRandom, DrawsFromTwoThreadsNeverLoseAStep) {
  // The main and save threads draw concurrently: the seed must end where
  // 2N single-threaded steps would leave it, however the draws interleave.
  const int kDraws = 50000;
  gRandomNumber = 2024;
  auto drawMany = [] {
    for (int i = 0; i < kDraws; ++i) nextRandomNumber();
  };
  std::thread other(drawMany);
  drawMany();
  other.join();
  ReferenceLcg ref{2024};
  // A lost update would leave the seed off this 100000-step reference.
  for (int i = 0; i < 2 * kDraws; ++i) ref.next();
  EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed);
}

TEST_F(SharedRandom, IRandDrawsOnceAndStaysInRange) {
  gRandomNumber = 12345;
  const int expected[] = {6, 3, 6, 1, 5, 4, 6, 3};
  // The sequence from seed 12345 pins the mapping from a step to a value in the range.
  for (int e : expected) EXPECT_EQ(iRand(0, 9), e);

  gRandomNumber = 77;
  ReferenceLcg ref{77};
  EXPECT_EQ(iRand(3, 3), 3);
  ref.next();
  EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed) << "a one-value range still draws";

  int counts[10] = {};
  gRandomNumber = 1;
  for (int i = 0; i < 20000; ++i) {
    int r = iRand(0, 9);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 9);
    ++counts[r];
  }
  // 20000 draws over 10 values: each count must lie within 10 percent of 2000.
  for (int c : counts) EXPECT_NEAR(c, 2000, 200);

  // Extreme ranges never overflow and stay inside [a, b].
  for (int i = 0; i < 1000; ++i) {
    int r = iRand(INT32_MIN, INT32_MAX);
    (void)r;
    int s = iRand(-5, -2);
    ASSERT_GE(s, -5);
    ASSERT_LE(s, -2);
  }
}

TEST_F(SharedRandom, RandChoiceDrawsOncePerPositiveWeightAfterTheFirst) {
  struct Case {
    std::vector<float> w;
    int draws;
  };
  // The draw count equals the positive weights at index 1 and later: {1, -1, 0, 2} has only the 2
  // there, so one draw; {0, 1, 1, 1} has three; a single weight or an empty list draws nothing.
  const Case cases[] = {{{0, 0, 5}, 1}, {{3}, 0}, {{}, 0}, {{1, -1, 0, 2}, 1}, {{0, 1, 1, 1}, 3}};
  for (const Case& c : cases) {
    gRandomNumber = 999;
    ReferenceLcg ref{999};
    int pick = randChoice(int(c.w.size()), c.w.data());
    for (int i = 0; i < c.draws; ++i) ref.next();
    EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed) << c.w.size();
    if (c.w.size() <= 1) {
      EXPECT_EQ(pick, 0);
    }
  }
  float onlyLast[] = {0, 0, 5};
  for (int s = 0; s < 20; ++s) {
    gRandomNumber = s;
    // Index 2 is the first positive weight, so its running sum is 5 and its ratio 5/5 = 1, which
    // every draw is below: it wins for any seed.
    EXPECT_EQ(randChoice(3, onlyLast), 2);
  }
  // Index 0 is never skipped: with no positive weight it stays the pick.
  float firstOnly[] = {0, 0, 0};
  EXPECT_EQ(randChoice(3, firstOnly), 0);

  // The pick follows the draws: index i replaces the pick when draw < w[i] / running sum.
  float w[] = {1, 1, 2};
  for (int s = 100; s < 140; ++s) {
    gRandomNumber = s;
    ReferenceLcg ref{uint64_t(s)};
    int expected = 0;
    // Running sums are 1, 2 and 4: index 1 replaces the pick when the first draw is below 1/2, and
    // index 2 replaces whatever is held when the second draw is below 2/4.
    if (ref.unit() < 1.0f / 2.0f) expected = 1;
    if (ref.unit() < 2.0f / 4.0f) expected = 2;
    EXPECT_EQ(randChoice(3, w), expected) << s;
  }
  // And the frequencies are the weights'.
  int counts[3] = {};
  gRandomNumber = 5;
  // Weights 1, 1 and 2 out of 4 predict 10000, 10000 and 20000 picks out of 40000.
  for (int i = 0; i < 40000; ++i) ++counts[randChoice(3, w)];
  EXPECT_NEAR(counts[0], 10000, 600);
  EXPECT_NEAR(counts[1], 10000, 600);
  EXPECT_NEAR(counts[2], 20000, 800);
}

TEST_F(SharedRandom, PerturbVectorByPitchAndHeadingDrawsHeadingFirst) {
  const CVector v(0, 0, 1);
  for (int s = 1; s < 6; ++s) {
    // Heading range only: the first draw turns v about +y.
    gRandomNumber = s * 1000;
    ReferenceLcg ref{uint64_t(s * 1000)};
    // The heading is 0.8 times a value in [-1, 1); the second step is still taken even though the
    // pitch range is 0.
    float h = 0.8f * ref.sign();
    ref.next();
    CVector r = perturbVector(v, 0.0f, 0.8f);
    EXPECT_VEC_NEAR(r, CVector(std::sin(h), 0, std::cos(h)), 1e-6f);
    EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed);
    // Pitch range only: the second draw tilts v, positive downward.
    gRandomNumber = s * 1000;
    ref = ReferenceLcg{uint64_t(s * 1000)};
    // The first step is skipped, because the pitch comes from the second draw.
    ref.next();
    float p = 0.5f * ref.sign();
    r = perturbVector(v, 0.5f, 0.0f);
    EXPECT_VEC_NEAR(r, CVector(0, -std::sin(p), std::cos(p)), 1e-6f);
  }
  // Vertical vectors and the length of a general vector.
  gRandomNumber = 42;
  CVector up = perturbVector(CVector(0, 2, 0), 0.3f, 3.0f);
  // A vertical input must keep its length of 2.
  EXPECT_NEAR(up.length(), 2.0f, 1e-5f);
  CVector general(3, -1, 4);
  CVector g = perturbVector(general, 0.4f, 1.0f);
  EXPECT_NEAR(g.length(), general.length(), 1e-4f);
}

TEST_F(SharedRandom, PerturbVectorByAngleDrawsAxisThenTurn) {
  gRandomNumber = 4321;
  // A zero or negative maximum angle returns v unchanged.
  EXPECT_EQ(perturbVector(CVector(1, 2, 3), 0.0f), CVector(1, 2, 3));
  EXPECT_EQ(perturbVector(CVector(1, 2, 3), -1.0f), CVector(1, 2, 3));
  EXPECT_EQ(gRandomNumber.load(), 4321) << "no draw for a zero angle";

  const CVector v(0.3f, -0.5f, 2.0f);
  for (int s = 10; s < 15; ++s) {
    gRandomNumber = s;
    ReferenceLcg ref{uint64_t(s)};
    CVector r;
    r.x = ref.sign();
    r.y = ref.sign();
    r.z = ref.sign();
    // Three signed draws give a random r; r x v normalised is perpendicular to v, and a fourth
    // draw sets the angle up to 0.6.
    CVector axis = crossProduct(r, v).normalized();
    float a = 0.6f * ref.unit();
    // Rodrigues' rotation of v by a about axis.
    CVector expected = v * std::cos(a) + crossProduct(axis, v) * std::sin(a) + axis * ((axis * v) * (1 - std::cos(a)));
    CVector got = perturbVector(v, 0.6f);
    EXPECT_VEC_NEAR(got, expected, 1e-5f);
    // Exactly four steps are used.
    EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed);
  }
}

TEST_F(SharedRandom, RandomPointDrawsZThenYThenX) {
  CBoundingBox3D box = {{1, 2, 3}, {2, 6, 11}};
  gRandomNumber = 555;
  ReferenceLcg ref{555};
  // The first draw scales the z extent of 8, the second the y extent of 4, and the third the x
  // extent of 1.
  float uz = ref.unit(), uy = ref.unit(), ux = ref.unit();
  CVector p = box.randomPoint();
  EXPECT_EQ(p, CVector(1 + 1 * ux, 2 + 4 * uy, 3 + 8 * uz));
  CBoundingBox3D point = {{4, 5, 6}, {4, 5, 6}};
  EXPECT_EQ(point.randomPoint(), CVector(4, 5, 6));
  // A box of zero size still takes three steps, confirmed by the final seed.
  ref.next();
  ref.next();
  ref.next();
  EXPECT_EQ(uint32_t(gRandomNumber.load()), ref.seed);
}

TEST(HalfFloat, PacksByTheBitRules) {
  struct Case {
    float f;
    uint16_t h;
  };
  // Sign, exponent and mantissa follow the usual half layout, but the top exponent is an ordinary
  // one: 65536 is 0x7c00 and the largest code 0x7fff is 131008. Anything at or beyond 131040,
  // infinity included, saturates with its sign kept; exactly half the smallest subnormal 2^-24
  // rounds to an even zero, and 1.5 * 2^-24 rounds up to code 2.
  const Case cases[] = {
      {0.0f, 0x0000},      {-0.0f, 0x8000},      {1.0f, 0x3c00},        {-2.0f, 0xc000},
      {0.5f, 0x3800},      {65504.0f, 0x7bff},   {65536.0f, 0x7c00},    {131008.0f, 0x7fff},
      {131039.0f, 0x7fff}, {131040.0f, 0x7fff},  {1e10f, 0x7fff},       {-1e10f, 0xffff},
      {INFINITY, 0x7fff},  {-INFINITY, 0xffff},  {5.96e-8f, 0x0001},    {1e-24f, 0x0000},
      {-1e-30f, 0x8000},   {0x1p-14f, 0x0400},   {0x1p-25f, 0x0000},    {0x1.8p-24f, 0x0002},
      {1.0f + 0x1p-11f, 0x3c00},         // halfway: to even (down)
      {1.0f + 3 * 0x1p-11f, 0x3c02},     // halfway: to even (up)
      {1.0f + 0x1.2p-11f, 0x3c01},       // above halfway
  };
  for (const Case& c : cases) EXPECT_EQ(floatToHalf(c.f), c.h) << c.f;
  // NaN must set every exponent and mantissa bit; the sign bit is masked off and not checked.
  EXPECT_EQ(floatToHalf(NAN) & 0x7fff, 0x7fff);
}

TEST(HalfFloat, UnpacksEveryCodeExactly) {
  struct Case {
    uint16_t h;
    float f;
  };
  const Case cases[] = {{0x7bff, 65504.0f}, {0x7c00, 65536.0f}, {0x7fff, 131008.0f}, {0x0001, 0x1p-24f},
                        {0x03ff, 1023 * 0x1p-24f}, {0x0400, 0x1p-14f}, {0x3c00, 1.0f}, {0xc000, -2.0f}};
  for (const Case& c : cases) EXPECT_EQ(halfToFloat(c.h), c.f) << std::hex << c.h;
  EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x0000)), 0u);
  // Packing must invert unpacking for all 65536 codes, both zeros included, so every code unpacks
  // to an exact float.
  for (uint32_t h = 0; h < 0x10000; ++h) ASSERT_EQ(floatToHalf(halfToFloat(uint16_t(h))), h) << std::hex << h;
}

TEST(AngleUtilities, WrapAndClamp) {
  struct Case {
    float in, out;
  };
  const Case wraps[] = {{1.5f * kPi, -0.5f * kPi}, {kPi, kPi},   {-kPi, -kPi},         {0.3f, 0.3f},
                        {-7.0f, -7.0f + 2 * kPi}, {10.0f, 10.0f - 4 * kPi}, {3.2f, 3.2f - 2 * kPi}};
  for (const Case& c : wraps) EXPECT_NEAR(wrapPi(c.in), c.out, 2e-6f) << c.in;
  // Both ends of the range are returned bit-exact.
  EXPECT_EQ(wrapPi(kPi), kPi);
  EXPECT_EQ(wrapPi(-kPi), -kPi);
  // Each component is wrapped on its own; heading is already in range and comes back bit-exact.
  CEulerAngles w = wrapPi(CEulerAngles(1.5f * kPi, 0.1f, -1.5f * kPi));
  EXPECT_NEAR(w.pitch, -0.5f * kPi, 2e-6f);
  EXPECT_EQ(w.heading, 0.1f);
  EXPECT_NEAR(w.bank, 0.5f * kPi, 2e-6f);

  const Case wraps2[] = {{-0.5f, 2 * kPi - 0.5f}, {0.0f, 0.0f}, {7.0f, 7.0f - 2 * kPi}, {-7.0f, 4 * kPi - 7.0f}};
  // wrap2Pi maps into [0, 2pi): -0.5 becomes 2pi - 0.5.
  for (const Case& c : wraps2) EXPECT_NEAR(wrap2Pi(c.in), c.out, 2e-6f) << c.in;

  EXPECT_EQ(clampAngularDisplacement(4.0f, 5.0f), 4.0f);
  // Worked: 4 with limit 5 is returned as is; with limit 1, 4 - 2pi is about -2.28 and becomes -1;
  // 6 with limit 1 becomes 6 - 2pi, about -0.28, inside the limit.
  EXPECT_EQ(clampAngularDisplacement(4.0f, 1.0f), -1.0f);
  EXPECT_EQ(clampAngularDisplacement(-4.0f, 1.0f), 1.0f);
  EXPECT_NEAR(clampAngularDisplacement(6.0f, 1.0f), 6.0f - 2 * kPi, 2e-6f);
}

TEST(AngleUtilities, LagAndBetween) {
  EXPECT_EQ(lag(10.0f, 2.0f, 0.0f, 0.5f), 10.0f);  // rate * dt == 1
  // A rate of zero or below is also expected to give the target at once.
  EXPECT_EQ(lag(10.0f, 0.0f, 0.0f, 0.5f), 10.0f);
  EXPECT_EQ(lag(10.0f, -1.0f, 3.0f, 0.5f), 10.0f);
  // Worked: 2 + (10 - 2) * 1 * 0.25 = 4.
  EXPECT_FLOAT_EQ(lag(10.0f, 1.0f, 2.0f, 0.25f), 4.0f);

  CEulerAngles cur(0, 0, 0), target(1.0f, -1.0f, 0.05f);
  CEulerAngles g = lagGracefully(cur, target, 2.0f, 0.1f, 0.5f);
  // Pitch and heading move 0.2 of the way to the target, while bank's small gap of 0.05 closes by
  // half, to 0.025.
  EXPECT_FLOAT_EQ(g.pitch, 0.2f);
  EXPECT_FLOAT_EQ(g.heading, -0.2f);
  EXPECT_FLOAT_EQ(g.bank, 0.025f);

  // Inclusive at both ends; a NaN in any position gives false.
  EXPECT_TRUE(isBetween(1.0f, 1.0f, 2.0f));
  EXPECT_TRUE(isBetween(1.0f, 2.0f, 2.0f));
  EXPECT_FALSE(isBetween(1.0f, 2.5f, 2.0f));
  EXPECT_FALSE(isBetween(1.0f, NAN, 2.0f));
  EXPECT_FALSE(isBetween(NAN, 1.0f, 2.0f));
  // The two-argument form tests the first value against plus or minus the second.
  EXPECT_TRUE(isBetween(-3.0f, 3.0f));
  EXPECT_FALSE(isBetween(3.1f, 3.0f));
}

TEST(VectorUtilities, NormalsPerpendicularsAndTolerance) {
  EXPECT_VEC_NEAR(computeNormal(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0)), CVector(0, 0, 1), 1e-6f);
  // Collinear points give a zero normal.
  EXPECT_EQ(computeNormal(CVector(1, 1, 1), CVector(2, 2, 2), CVector(3, 3, 3)), vzero);

  struct Case {
    CVector v, perp;
  };
  // Each expected result zeroes the component of smallest magnitude and swaps the other two,
  // negating one: (5, 1, 2) gives (-2, 0, 5). Ties go to the earlier component, so (1, 1, 1)
  // zeroes x and (3, -2, 2) zeroes y.
  const Case cases[] = {{{1, 1, 1}, {0, -1, 1}}, {{5, 1, 2}, {-2, 0, 5}}, {{5, 2, 1}, {-2, 5, 0}},
                        {{3, -2, 2}, {-2, 0, 3}}};
  for (const Case& c : cases) {
    EXPECT_EQ(vectorPerpendicularTo(c.v), c.perp);
    EXPECT_EQ(vectorPerpendicularTo(c.v) * c.v, 0.0f);
  }
  // Each component differs by at most 0.1, inside 0.11; a 0.2 gap in y fails a tolerance of 0.1.
  EXPECT_TRUE(isWithinTolerance(CVector(1, 2, 3), CVector(1.1f, 2, 2.9f), 0.11f));
  EXPECT_FALSE(isWithinTolerance(CVector(1, 2, 3), CVector(1, 2.2f, 3), 0.1f));
}

TEST(LaunchVelocity, ReachesTheTargetInTheFlightTime) {
  // Same start and end: with gravity 32 and time 1, a vertical speed of 16 lands back at the
  // start.
  EXPECT_VEC_NEAR(calcLaunchVelocity(CVector(1, 1, 1), CVector(1, 1, 1), 1.0f, 32.0f), CVector(0, 16, 0), 0.0f);
  // A flight time of 0 is expected to give the unit direction (3, 0, 4) / 5.
  EXPECT_VEC_NEAR(calcLaunchVelocity(CVector(0, 0, 0), CVector(3, 0, 4), 0.0f, 32.0f), CVector(0.6f, 0, 0.8f), 1e-6f);
  const CVector from(1, 2, 3), to(20, -5, 40);
  for (float t : {0.5f, 1.0f, 2.5f}) {
    CVector v = calcLaunchVelocity(from, to, t, 32.0f);
    // With gravity 32, y falls by 16 t^2.
    CVector landed = from + v * t + CVector(0, -16.0f * t * t, 0);
    EXPECT_VEC_NEAR(landed, to, 1e-3f);
  }
}

TEST(LaunchVelocity, ElevationLimitFindsAnArcInRange) {
  struct Case {
    CVector to;
    float minE, maxE;
  };
  const Case cases[] = {{{50, 0, 0}, 0.3f, 0.9f}, {{0, 10, 30}, 0.5f, 1.2f}, {{40, -20, 40}, 0.1f, 0.6f}};
  for (const Case& c : cases) {
    CVector v = calcLaunchVelocityElevationLimit(vzero, c.to, c.minE, c.maxE);
    // The launch elevation is the angle of v above the horizontal plane.
    float e = std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
    EXPECT_GE(e, c.minE - 1e-4f);
    EXPECT_LE(e, c.maxE + 1e-4f);
    // It is a genuine launch toward the target: the flight time follows from the horizontal speed.
    float hs = std::sqrt(v.x * v.x + v.z * v.z), horiz = std::sqrt(c.to.x * c.to.x + c.to.z * c.to.z);
    float t = horiz / hs;
    // The flight time comes from horizontal distance over horizontal speed; the height at that
    // time, under a fall of 16 t^2, must match the target within 1 percent of its height plus
    // 0.01.
    EXPECT_NEAR(v.y * t - 16.0f * t * t, c.to.y, 1e-2f * std::fabs(c.to.y) + 1e-2f);
  }
}
