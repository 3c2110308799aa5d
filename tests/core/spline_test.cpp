/*
 * Tests the spline helpers: blending four angles, the length of a cubic Bezier piece found by
 * subdivision, the parameter that reaches a given length, and the closest time on a cubic segment.
 * fromBezier turns four control points into power-basis coefficients, four per axis, so the
 * segment's fixture shapes can be fed to C3DCubicSpline. kLine is a straight piece with evenly
 * spaced control points and kQuarter approximates a unit quarter circle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/mathutil.h"
#include "core/spline.h"

namespace {

// The segment whose Bezier control points are p0..p3, over t in [0, 1].
C3DCubicSpline fromBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3) {
  // For each axis the value is c0·t³ + c1·t² + c2·t + c3; at t = 0 it is p0, at t = 1 the sum is
  // p3, and for kLine the x coefficients are 0, 0, 3, 0, so x = 3t.
  C3DCubicSpline s;
  for (int k = 0; k < 3; ++k) {
    s.coefficients[4 * k + 0] = -p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k];
    s.coefficients[4 * k + 1] = 3 * p0[k] - 6 * p1[k] + 3 * p2[k];
    s.coefficients[4 * k + 2] = -3 * p0[k] + 3 * p1[k];
    s.coefficients[4 * k + 3] = p0[k];
  }
  return s;
}

const CVector kLine[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
const float kArc = 0.5522847f;  // control distance of a quarter circle
const CVector kQuarter[4] = {{1, 0, 0}, {1, kArc, 0}, {kArc, 1, 0}, {0, 1, 0}};

}  // namespace

TEST(Spline, AnglesAreUnwrappedBeforeBlending) {
  // With angles 3, -3, -3, -3, the expected values show a0 moved by 2π next to a1 and a2 left at
  // -3; the third case shows a2 moved next to a1 = 3 and a3 then moved next to that new a2.
  CSpline s{{0, 0, 1, 0}};
  EXPECT_FLOAT_EQ(s.angleRadians(3.0f, -3.0f, -3.0f, -3.0f), -3.0f);
  s = CSpline{{1, 0, 0, 0}};
  EXPECT_FLOAT_EQ(s.angleRadians(3.0f, -3.0f, -3.0f, -3.0f), 3.0f - kTwoPi);
  s = CSpline{{0, 0, 0, 1}};  // a3 against the moved a2
  EXPECT_FLOAT_EQ(s.angleRadians(0.0f, 3.0f, -3.0f, -3.0f), -3.0f + kTwoPi);
}

TEST(Spline, BezierLengthOfALineIsItsChordAndOfAPointZero) {
  // Evenly spaced points on a line give exactly the chord of 3, and a piece whose four points
  // coincide has length 0 for every tolerance.
  EXPECT_FLOAT_EQ(approxBezierLength(kLine[0], kLine[1], kLine[2], kLine[3], 0.01f), 3.0f);
  const CVector p(2, -1, 5);
  for (float tol : {0.01f, 1.0f, 0.0f}) EXPECT_EQ(approxBezierLength(p, p, p, p, tol), 0.0f) << tol;
  // Tolerance 0 would divide a straight piece for ever: the depth limit ends it.
  EXPECT_NEAR(approxBezierLength(kLine[0], kLine[1], kLine[2], kLine[3], 0.0f), 3.0f, 1e-5f);
  // The quarter circle of radius 1 measures about π/2, both at tolerance 0 and at 0.001.
  EXPECT_NEAR(approxBezierLength(kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 0.0f), kHalfPi, 1e-3f);
  EXPECT_NEAR(approxBezierLength(kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 0.001f), kHalfPi, 1e-3f);
}

TEST(Spline, ParameterForLength) {
  float r = -1;
  EXPECT_TRUE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 0.0f, &r, 0.01f));
  EXPECT_EQ(r, 0.0f);
  // On kLine, length runs evenly with the parameter, so 1.5 of 3 is reached at 0.5.
  EXPECT_TRUE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 1.5f, &r, 0.01f));
  EXPECT_FLOAT_EQ(r, 0.5f);
  // A length beyond the piece returns false and leaves the whole length, 3, in r.
  EXPECT_FALSE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 10.0f, &r, 0.01f));
  EXPECT_FLOAT_EQ(r, 3.0f);
  // A curved piece: half the length is reached at the symmetric middle.
  EXPECT_TRUE(approxBezierParamForLength(kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], kHalfPi / 2, &r,
                                         0.0001f));
  EXPECT_NEAR(r, 0.5f, 1e-3f);
  // 2.0 is more than the quarter circle's π/2, so the call fails and r holds about π/2.
  EXPECT_FALSE(approxBezierParamForLength(kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 2.0f, &r, 0.0f));
  EXPECT_NEAR(r, kHalfPi, 1e-3f);
  const CVector p(1, 1, 1);  // a point: length 0 sits at 0
  EXPECT_TRUE(approxBezierParamForLength(p, p, p, p, 0.0f, &r, 0.01f));
  EXPECT_EQ(r, 0.0f);
}

TEST(Spline, ClosestTimeOnASegment) {
  const C3DCubicSpline s = fromBezier(kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3]);
  const CVector towardMiddle(2, 2, 0);
  float best = 1e30f;
  float t = s.findClosestTimeOnSegment(towardMiddle, best, kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 0, 1,
                                       0.001f);
  EXPECT_NEAR(t, 0.5f, 2e-3f);
  // The nearest point of the arc to (2, 2) is at 45°, at distance √8 − 1 ≈ 1.828; best holds the
  // squared distance, so its root is compared.
  EXPECT_NEAR(std::sqrt(best), std::sqrt(8.0f) - 1.0f, 1e-3f);

  const CVector nearStart(1.2f, -0.5f, 0);
  best = 1e30f;
  t = s.findClosestTimeOnSegment(nearStart, best, kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 0, 1, 0.001f);
  EXPECT_LT(t, 0.01f);
  // For a point below and beyond the start, the closest time is near 0 and best becomes the
  // squared distance to the first control point.
  EXPECT_NEAR(best, distanceSq(nearStart, kQuarter[0]), 1e-3f);

  // best is an input bound as well as a result: when no point beats it, -1 is returned and best is
  // left as it was.
  best = 0.01f;  // nearer than any point of the segment
  t = s.findClosestTimeOnSegment(towardMiddle, best, kQuarter[0], kQuarter[1], kQuarter[2], kQuarter[3], 0, 1,
                                 0.001f);
  EXPECT_EQ(t, -1.0f);
  EXPECT_EQ(best, 0.01f);
}

TEST(Spline, ClosestTimeEndsOnAWideOrNaNRange) {
  const C3DCubicSpline s = fromBezier(kLine[0], kLine[1], kLine[2], kLine[3]);
  float best = 1e30f;
  // 2^43 steps of 0.0001 with tolerance 0: deeper than the pending list.
  float t = s.findClosestTimeOnSegment(CVector(1.5f, 1, 0), best, kLine[0], kLine[1], kLine[2], kLine[3], 0.0f,
                                       1e9f, 0.0f);
  EXPECT_GE(t, 0.0f);
  EXPECT_LE(t, 1e9f);
  // A NaN start time finds nothing, returning -1 with best unchanged.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  best = 1e30f;
  t = s.findClosestTimeOnSegment(CVector(1.5f, 1, 0), best, kLine[0], kLine[1], kLine[2], kLine[3], nan, 1.0f, 0.0f);
  EXPECT_EQ(t, -1.0f);
  EXPECT_EQ(best, 1e30f);
}
