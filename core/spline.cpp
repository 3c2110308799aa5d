/*
 * Implements the spline helpers by Bezier subdivision. The length functions halve the control
 * polygon until it lies near its chord and take the mean of chord and polygon on each flat piece;
 * the parameter search walks those pieces left to right, taking off each left half's length. The
 * closest-time search keeps a stack of pending parameter ranges, each with its Bezier half and a
 * box-distance lower bound, and skips any that cannot beat the best squared distance.
 */
#include "core/spline.h"

#include "core/mathutil.h"

namespace {

// Moves a by at most one turn: with reference 3.0, a = -3.0 lies below 3.0 - pi and becomes 3.283.
float unwrapNear(float a, float reference) {
  if (a < reference - kPi) return a + kTwoPi;
  if (a > reference + kPi) return a - kTwoPi;
  return a;
}

struct SBezier {
  CVector p[4];
};

// De Casteljau at t = 0.5.
void halve(const SBezier& b, SBezier& left, SBezier& right) {
  CVector m01 = (b.p[0] + b.p[1]) * 0.5f;
  CVector m12 = (b.p[1] + b.p[2]) * 0.5f;
  CVector m23 = (b.p[2] + b.p[3]) * 0.5f;
  CVector l2 = (m01 + m12) * 0.5f;
  CVector r1 = (m12 + m23) * 0.5f;
  CVector mid = (l2 + r1) * 0.5f;
  left = {{b.p[0], m01, l2, mid}};
  right = {{mid, r1, m23, b.p[3]}};
}

void chordAndPolygon(const SBezier& b, float& chord, float& polygon) {
  chord = (b.p[0] - b.p[3]).length();
  // By the triangle inequality polygon is never below chord; the gap shows how far the piece still
  // bends.
  polygon = (b.p[2] - b.p[3]).length() + ((b.p[0] - b.p[1]).length() + (b.p[1] - b.p[2]).length());
}

// The halves of the length functions: (P0 + 3 P1 + 3 P2 + P3) / 8 at the middle.
void halveForLength(const SBezier& b, SBezier& left, SBezier& right) {
  // The same points as de Casteljau at t = 0.5, in closed form.
  CVector mid = (b.p[0] + b.p[1] * 3.0f + b.p[2] * 3.0f + b.p[3]) * 0.125f;
  left = {{b.p[0], (b.p[0] + b.p[1]) * 0.5f, (b.p[0] + b.p[1] * 2.0f + b.p[2]) * 0.25f, mid}};
  right = {{mid, (b.p[1] + b.p[2] * 2.0f + b.p[3]) * 0.25f, (b.p[2] + b.p[3]) * 0.5f, b.p[3]}};
}

float bezierLength(const SBezier& b, float tol, int depth) {
  float chord, polygon;
  chordAndPolygon(b, chord, polygon);
  if (chord + tol <= polygon && depth < kMaxBezierDepth) {
    SBezier left, right;
    halveForLength(b, left, right);
    return bezierLength(left, tol, depth + 1) + bezierLength(right, tol, depth + 1);
  }
  // The true length lies between chord and polygon, so their mean estimates a flat piece.
  return 0.5f * (chord + polygon);
}

bool bezierParamForLength(const SBezier& b, float length, float* result, float tol, int depth) {
  float chord, polygon;
  chordAndPolygon(b, chord, polygon);
  if (chord + tol < polygon && depth < kMaxBezierDepth) {
    SBezier left, right;
    halveForLength(b, left, right);
    float u;
    if (bezierParamForLength(left, length, &u, tol, depth + 1)) {
      *result = 0.5f * u;
      return true;
    }
    // On failure the left call left the left half's length in u, so the right half is searched for
    // what remains.
    float leftLength = u;
    if (bezierParamForLength(right, length - leftLength, &u, tol, depth + 1)) {
      *result = 0.5f + 0.5f * u;
      return true;
    }
    *result = leftLength + u;
    return false;
  }
  float segment = 0.5f * (chord + polygon);
  if (length <= segment) {
    *result = segment <= 0.0f ? 0.0f : length / segment;
    return true;
  }
  *result = segment;
  return false;
}

struct SPending {
  SBezier curve;
  float s0, s1;
  float bound;  // lower bound of the squared distance to the point
};

void boxOf(const SBezier& b, CVector& lo, CVector& hi) {
  // The curve lies in the convex hull of its control points, so this box holds every point of the
  // piece.
  lo = hi = b.p[0];
  for (int i = 1; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (b.p[i][k] < lo[k]) lo[k] = b.p[i][k];
      if (b.p[i][k] > hi[k]) hi[k] = b.p[i][k];
    }
  }
}

float distanceSqToBox(const CVector& p, const CVector& lo, const CVector& hi) {
  float d = 0.0f;
  for (int k = 0; k < 3; ++k) {
    float e = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0.0f);
    d += e * e;
  }
  return d;
}

}  // namespace

float CSpline::angleRadians(float a0, float a1, float a2, float a3) const {
  // Example: a1 = 3.0, a2 = -3.0, a3 = -2.9 give a2 = 3.283 and a3 = 3.383, so the blend does not
  // jump across the pi seam.
  a0 = unwrapNear(a0, a1);
  a2 = unwrapNear(a2, a1);
  a3 = unwrapNear(a3, a2);
  return weights[0] * a0 + weights[1] * a1 + weights[2] * a2 + weights[3] * a3;
}

CVector C3DCubicSpline::evaluate(float t) const {
  CVector r;
  for (int k = 0; k < 3; ++k) {
    const float* c = &coefficients[4 * k];
    // Horner form per axis, with the coefficients at 4 * axis.
    r[k] = ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
  }
  return r;
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& point, float& bestDistSq, const CVector& P0,
                                              const CVector& P1, const CVector& P2, const CVector& P3,
                                              float t0, float t1, float tolerance) const {
  SPending list[kMaxClosestTimeList];
  int count = 1;
  // The first range's bound of -1 is below any squared distance, so it is never pruned.
  list[0] = {{{P0, P1, P2, P3}}, t0, t1, -1.0f};
  const float tolSq = tolerance * tolerance;
  float result = -1.0f;
  while (count > 0) {
    const SPending cur = list[--count];
    if (cur.bound >= bestDistSq) continue;
    const float m = (cur.s0 + cur.s1) * 0.5f;
    // Each visit samples the polynomial itself, so result is always a parameter actually
    // evaluated.
    const CVector q = evaluate(m);
    const float dSq = distanceSq(q, point);
    if (dSq < bestDistSq) {
      bestDistSq = dSq;
      result = m;
    }
    // Written so that a NaN range is not divided either.
    if (!(cur.s1 - cur.s0 >= 0.0001f)) continue;
    // A full list stops dividing: a range wider than 0.0001 * 2^31 would
    // otherwise keep more pending halves than the list holds.
    if (count + 2 > kMaxClosestTimeList) continue;
    SBezier left, right;
    halve(cur.curve, left, right);
    left.p[3] = q;  // the halves meet at the segment's own point
    right.p[0] = q;
    CVector loL, hiL, loR, hiR;
    boxOf(left, loL, hiL);
    boxOf(right, loR, hiR);
    // Both halves fit within tolerance, so the sampled midpoint stands for them and neither is
    // pushed.
    if ((hiL - loL).lengthSq() <= tolSq && (hiR - loR).lengthSq() <= tolSq) continue;
    // bound is the squared distance from the point to the half's box, a lower bound for every
    // point of that half.
    SPending l = {left, cur.s0, m, distanceSqToBox(point, loL, hiL)};
    SPending r = {right, m, cur.s1, distanceSqToBox(point, loR, hiR)};
    // The half whose box centre is nearer goes last, so it is searched first;
    // on a tie the right half.
    float centreL = distanceSq((loL + hiL) * 0.5f, point);
    float centreR = distanceSq((loR + hiR) * 0.5f, point);
    if (centreL < centreR) {
      list[count++] = r;
      list[count++] = l;
    } else {
      list[count++] = l;
      list[count++] = r;
    }
  }
  return result;
}

float approxBezierLength(const CVector& P0, const CVector& P1, const CVector& P2, const CVector& P3,
                         float tolerance) {
  return bezierLength({{P0, P1, P2, P3}}, tolerance, 0);
}

bool approxBezierParamForLength(const CVector& P0, const CVector& P1, const CVector& P2, const CVector& P3,
                                float length, float* result, float tolerance) {
  return bezierParamForLength({{P0, P1, P2, P3}}, length, result, tolerance, 0);
}

void C3DCubicSpline::setupHermite(const CVector& p0, const CVector& t0, const CVector& t1, const CVector& p1) {
  for (int axis = 0; axis < 3; ++axis) {
    float* k = &coefficients[axis * 4];
    // Check at t = 1: a + b + c + d = p1 and 3a + 2b + c = t1; t = 0 gives p0 and slope t0.
    k[0] = 2.0f * p0[axis] + t0[axis] + t1[axis] - 2.0f * p1[axis];
    k[1] = -3.0f * p0[axis] - 2.0f * t0[axis] - t1[axis] + 3.0f * p1[axis];
    k[2] = t0[axis];
    k[3] = p0[axis];
  }
}
