/*
 * Computes squared point, segment and triangle distances and the parameters of their closest
 * points. The segment-segment solver works on its own. The point-triangle test classifies the
 * point into one of seven (s, t) regions. The segment-triangle test first reduces to a point test,
 * then tries a line-triangle crossing, then keeps the smallest of the edge-segment and
 * endpoint-triangle candidates. The segment-triangle test relies on both the segment-segment and
 * the point-triangle tests.
 */
#include "collision/collide_dist.h"

namespace {

constexpr float kEps = 1.1920929e-07f;
// Starting value for running minima, so any real candidate distance replaces it.
constexpr float kBig = 3.4028235e+38f;

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Checks are absolute, not scaled by triangle size. Example: edges (1,0,0) and (2,0,0) give a=1,
// c=4, b=2, so a c - b^2 = 0 and the triangle is degenerate.
bool degenerate(const CVector& e0, const CVector& e1) {
  float a = e0.lengthSq(), c = e1.lengthSq(), b = e0 * e1;
  float cross = a * c - b * b;
  return a <= kEps || c <= kEps || (cross < 0.0f ? -cross : cross) <= kEps;
}

// Closest point of a non-degenerate triangle by the seven regions of (s, t).
void closestOnTriangle(const CVector& V0, const CVector& e0, const CVector& e1, const CVector& p, float* ps,
                       float* pt) {
  // s and t stay multiplied by det until a region is chosen. Only the interior region divides, so
  // s + t <= det means s + t <= 1 before scaling. Example: e0=(1,0,0), e1=(0,1,0), p=(0.25,0.25,1)
  // gives det=1 and s=t=0.25, which is interior.
  CVector diff = V0 - p;
  float a = e0 * e0, b = e0 * e1, c = e1 * e1, d = e0 * diff, e = e1 * diff;
  float det = a * c - b * b;
  if (det < 0.0f) det = -det;
  float s = b * e - c * d, t = b * d - a * e;
  if (s + t <= det) {
    if (s < 0.0f) {
      if (t < 0.0f) {
        if (d < 0.0f) {
          t = 0.0f;
          s = -d >= a ? 1.0f : -d / a;
        } else {
          s = 0.0f;
          t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
        }
      } else {
        s = 0.0f;
        t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
      }
    } else if (t < 0.0f) {
      t = 0.0f;
      s = d >= 0.0f ? 0.0f : (-d >= a ? 1.0f : -d / a);
    } else {
      s /= det;
      t /= det;
    }
  } else if (s < 0.0f) {
    float tmp0 = b + d, tmp1 = c + e;
    if (tmp1 > tmp0) {
      float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
      s = numer >= denom ? 1.0f : numer / denom;
      t = 1.0f - s;
    } else {
      s = 0.0f;
      t = tmp1 <= 0.0f ? 1.0f : (e >= 0.0f ? 0.0f : -e / c);
    }
  } else if (t < 0.0f) {
    float tmp0 = b + e, tmp1 = a + d;
    if (tmp1 > tmp0) {
      float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
      t = numer >= denom ? 1.0f : numer / denom;
      s = 1.0f - t;
    } else {
      t = 0.0f;
      s = tmp1 <= 0.0f ? 1.0f : (d >= 0.0f ? 0.0f : -d / a);
    }
  } else {
    // The point lies beyond the V1-V2 edge, so the minimum is searched along s + t = 1.
    float numer = c + e - b - d;
    if (numer <= 0.0f) {
      s = 0.0f;
    } else {
      float denom = a - 2.0f * b + c;
      s = numer >= denom ? 1.0f : numer / denom;
    }
    t = 1.0f - s;
  }
  *ps = s;
  *pt = t;
}

}  // namespace

// When d is zero, k is zero and u becomes 0, so no division happens. Example: a=0, d=(2,0,0),
// p=(3,1,0) gives k=6 and dd=4, which clamps u to 1 and returns 2.
float dt2SGPT(const CVector& a, const CVector& d, const CVector& p, float* pu) {
  float k = (p - a) * d, dd = d.lengthSq();
  float u = k <= 0.0f ? 0.0f : (k >= dd ? 1.0f : k / dd);
  if (pu) *pu = u;
  return (p - (a + d * u)).lengthSq();
}

float dt2SGSG(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* ps, float* pt) {
  CVector w = p2 - p1;
  float a = d1 * d1, c = d2 * d2, b = d1 * d2, u = d1 * w, v = d2 * w;
  float det = a * c - b * b;
  float s, t;
  // Near-parallel test relative to a c. A zero direction makes both sides zero and takes the
  // fallback.
  if (det > kEps * a * c) {
    // Unconstrained minimum clamped to the square, then each parameter
    // re-solved against the other's clamped value.
    s = clamp01((u * c - v * b) / det);
    t = (s * b - v) / c;
    if (t < 0.0f) {
      t = 0.0f;
      s = clamp01(u / a);
    } else if (t > 1.0f) {
      t = 1.0f;
      s = clamp01((b + u) / a);
    }
  } else {
    // Fallback compares corner pairs and the projections onto each edge of the parameter square,
    // keeping the strictly smallest. If no candidate is considered, s = t = 0.
    float best = kBig;
    s = 0.0f;
    t = 0.0f;
    auto consider = [&](float cs, float ct) {
      float dd = (w + d2 * ct - d1 * cs).lengthSq();
      if (dd < best) {
        best = dd;
        s = cs;
        t = ct;
      }
    };
    if (b >= 0.0f) {
      if (v <= -c || u < 0.0f) consider(0.0f, 1.0f);
      if (a < u || b < v) consider(1.0f, 0.0f);
    } else {
      if (c < b - v || u > a - b) consider(1.0f, 1.0f);
      if (u < 0.0f || v > 0.0f) consider(0.0f, 0.0f);
    }
    float q = -v / c;
    if (q >= 0.0f && q <= 1.0f) consider(0.0f, q);
    q = (b - v) / c;
    if (q >= 0.0f && q <= 1.0f) consider(1.0f, q);
    q = u / a;
    if (q >= 0.0f && q <= 1.0f) consider(q, 0.0f);
    q = (u + b) / a;
    if (q >= 0.0f && q <= 1.0f) consider(q, 1.0f);
  }
  if (ps) *ps = s;
  if (pt) *pt = t;
  return (w + d2 * t - d1 * s).lengthSq();
}

float dt2TRPT(const SCollisionTri& tri, const CVector& p, float* ps, float* pt) {
  float d0 = (p - tri.v0).lengthSq();
  // Coincidence with V0 is checked before degeneracy, so a degenerate triangle still returns d0
  // here.
  if (d0 <= kEps) {
    if (ps) *ps = 0.0f;
    if (pt) *pt = 0.0f;
    return d0;
  }
  CVector e0 = tri.v1 - tri.v0, e1 = tri.v2 - tri.v0;
  if (degenerate(e0, e1)) return kDistDegenerate;
  float s, t;
  closestOnTriangle(tri.v0, e0, e1, p, &s, &t);
  if (ps) *ps = s;
  if (pt) *pt = t;
  return (tri.v0 + e0 * s + e1 * t - p).lengthSq();
}

float dt2TRSG(const SCollisionTri& tri, const CVector& a, const CVector& d, float* ps, float* pt, float* pu) {
  // A segment with nearly zero length becomes a point test with u = 0, also ahead of the
  // degeneracy check.
  if (d.lengthSq() <= kEps) {
    if (pu) *pu = 0.0f;
    return dt2TRPT(tri, a, ps, pt);
  }
  CVector e1 = tri.v1 - tri.v0, e2 = tri.v2 - tri.v0;
  if (degenerate(e1, e2)) return kDistDegenerate;
  CVector tv = a - tri.v0;
  float d0 = tv.lengthSq();
  if (d0 <= kEps) {
    if (ps) *ps = 0.0f;
    if (pt) *pt = 0.0f;
    if (pu) *pu = 0.0f;
    return d0;
  }
  // Moller-Trumbore on the segment's line, accepted only within the segment.
  CVector q = crossProduct(d, e2);
  float det = q * e1;
  CVector r = crossProduct(tv, e1);
  float sN = tv * q, tN = d * r, uN = e2 * r;
  bool crosses = false;
  // Compares numerators against det's sign instead of dividing. When det is within kEps of zero
  // the line runs nearly parallel and falls through to the candidate search.
  if (det > kEps) crosses = sN >= 0.0f && sN <= det && tN >= 0.0f && sN + tN <= det && uN >= 0.0f && uN <= det;
  else if (det < -kEps) crosses = sN <= 0.0f && sN >= det && tN <= 0.0f && sN + tN >= det && uN <= 0.0f && uN >= det;
  if (crosses) {
    if (ps) *ps = sN / det;
    if (pt) *pt = tN / det;
    if (pu) *pu = uN / det;
    return 0.0f;
  }

  float best = kBig, bs = 0.0f, bt = 0.0f, bu = 0.0f;
  CVector n = crossProduct(e1, e2);
  CVector b = a + d;
  // Edges in the order V0->V1, V1->V2, V0->V2. The side planes face inwards
  // along the winding (the third edge's plane is taken along V2->V0).
  const CVector starts[3] = {tri.v0, tri.v1, tri.v0};
  const CVector vecs[3] = {e1, tri.v2 - tri.v1, e2};
  // With n = e1 x e2, n x edge points towards the interior, so a positive side value means that
  // endpoint is inside that edge.
  const CVector inward[3] = {crossProduct(n, e1), crossProduct(n, tri.v2 - tri.v1), crossProduct(n, tri.v0 - tri.v2)};
  const CVector planePoint[3] = {tri.v0, tri.v1, tri.v2};
  float sideA[3], sideB[3];
  for (int k = 0; k < 3; ++k) {
    sideA[k] = inward[k] * (a - planePoint[k]);
    sideB[k] = inward[k] * (b - planePoint[k]);
  }
  for (int k = 0; k < 3; ++k) {
    // An edge is tried only when at least one endpoint lies on or outside its plane.
    if (!(sideA[k] <= kEps || sideB[k] <= kEps)) continue;
    float u, w;
    float dd = dt2SGSG(a, d, starts[k], vecs[k], &u, &w);
    if (dd < best) {
      best = dd;
      bu = u;
      // Edge parameter w is converted to (s, t). For example, V1 + w (V2 - V1) equals V0 + (1 - w)
      // e1 + w e2.
      if (k == 0) { bs = w; bt = 0.0f; }
      else if (k == 1) { bs = 1.0f - w; bt = w; }
      else { bs = 0.0f; bt = w; }
    }
  }
  const CVector ends[2] = {a, b};
  const float* sides[2] = {sideA, sideB};
  for (int e = 0; e < 2; ++e) {
    // An endpoint is projected only when it lies within all three side planes. u is then 0 or 1.
    if (!(sides[e][0] > -kEps && sides[e][1] > -kEps && sides[e][2] > -kEps)) continue;
    float s, t;
    float dd = dt2TRPT(tri, ends[e], &s, &t);
    if (dd >= 0.0f && dd < best) {
      best = dd;
      bs = s;
      bt = t;
      bu = static_cast<float>(e);
    }
  }
  if (ps) *ps = bs;
  if (pt) *pt = bt;
  if (pu) *pu = bu;
  return best;
}
