#pragma once
// Numerical routines shared by the camera paths and the AI's spline paths:
// blending angles with spline basis weights, the closest parameter on a cubic
// segment to a point, and the approximate arc length of a cubic Bezier segment
// and the parameter at which a length is reached. Lengths in feet, angles in
// radians. The spline classes' key storage and set-up belong to their owners.
//
// Tolerances must be above 0 for a useful answer; the subdivisions stop at a
// fixed depth in any case, so a tolerance of 0 or a NaN input still ends.

#include "core/vector.h"

// A spline evaluator; its owner sets the basis weights of the current parameter.
class CSpline {
public:
  float weights[4];  // w0..w3

  // a0 is moved by 2 pi to within pi of a1, a2 likewise, a3 to within pi of
  // the moved a2; result w0 a0 + w1 a1 + w2 a2 + w3 a3 (not wrapped).
  float angleRadians(float a0, float a1, float a2, float a3) const;
};

// One cubic segment: per axis (x, then y, then z) the coefficients a, b, c, d
// of a t^3 + b t^2 + c t + d.
class C3DCubicSpline {
public:
  float coefficients[12];

  CVector evaluate(float t) const;
  // The Hermite segment from p0 (tangent t0) to p1 (tangent t1); note the
  // order: the end tangent comes before the end point.
  void setupHermite(const CVector& p0, const CVector& t0, const CVector& t1, const CVector& p1);
  // The parameter in [t0, t1] of the segment point nearest to `point`, when
  // nearer than the incoming bestDistSq (which is then lowered to its squared
  // distance); -1 when no sample beats it. P0..P3 are the segment's Bezier
  // control points over [t0, t1]; the search divides them until a half's box
  // has a diagonal within `tolerance` or its range is below 0.0001, keeping at
  // most 32 pending halves (a fuller list stops dividing).
  float findClosestTimeOnSegment(const CVector& point, float& bestDistSq, const CVector& P0, const CVector& P1,
                                 const CVector& P2, const CVector& P3, float t0, float t1,
                                 float tolerance) const;
};

// Arc length of a cubic Bezier curve, dividing at t = 0.5 until the control
// polygon is within `tolerance` of the chord (at most kMaxBezierDepth levels).
float approxBezierLength(const CVector& P0, const CVector& P1, const CVector& P2, const CVector& P3,
                         float tolerance);
// True with *result the parameter in [0, 1] at which the arc length from P0
// reaches `length`; false with *result the curve's whole length when it is
// shorter. The parameter is taken as proportional to length within a piece
// flat enough for the tolerance.
bool approxBezierParamForLength(const CVector& P0, const CVector& P1, const CVector& P2, const CVector& P3,
                                float length, float* result, float tolerance);

inline constexpr int kMaxBezierDepth = 16;    // levels of halving in the two length functions
inline constexpr int kMaxClosestTimeList = 32;
