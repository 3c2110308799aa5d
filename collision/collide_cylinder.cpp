// Cylinder against a triangle: a separating-axis search for the least
// penetration, then one of three contact builders (the triangle's edges
// clipped to the cylinder, the lowest side line laid on the triangle, or a
// cap stood on it); and the game sweep of a moving cylinder.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "collision/collide_cylinder.h"
#include "collision/collide_dist.h"
#include "collision/collide_internal.h"
#include "core/fatal.h"
#include "collision/dist_pt_ell.h"

namespace {

constexpr float kEps = 1.1920929e-07f;
constexpr float kAxisParallel = 0.99999976f;
constexpr float kUpright = 0.99999523f;

CVector centreOf(const SCollisionCylinder& c) { return c.a + c.delta * 0.5f; }

float clamp1(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

void triInterval(const SCollisionTri& tri, const CVector& d, float* lo, float* hi) {
  projectTri(tri, d.x, d.y, d.z, lo, hi);
}

// Tries a test axis a (both directions): false when it separates; a smaller
// overlap becomes the result.
bool tryAxis(SAxisResult* res, const SCollisionCylinder& cyl, const SCollisionTri& tri, const CVector& a, int kind,
             const CVector& point) {
  float tlo, thi, clo, chi;
  triInterval(tri, a, &tlo, &thi);
  projectTube(cyl.a, cyl.radius, cyl.delta, a, &clo, &chi);
  float below = chi - tlo, above = thi - clo;
  if (below < 0.0f || above < 0.0f) return false;
  if (below < res->depth) {
    res->depth = below;
    res->axis = -a;
    res->kind = kind;
    res->point = point;
  }
  if (above < res->depth) {
    res->depth = above;
    res->axis = a;
    res->kind = kind;
    res->point = point;
  }
  return true;
}

}  // namespace

void projectTube(const CVector& start, float r, const CVector& delta, const CVector& d, float* outMin, float* outMax) {
  float dd = delta.lengthSq();
  if (!(dd > kEps)) {
    *outMin = 3.4028235e+38f;
    *outMax = 1.1754944e-38f;
    return;
  }
  CVector c = start + delta * 0.5f;
  float k = delta * d;
  float ext = r * sqrtfWii(std::fmax(0.0f, d.lengthSq() - k * k / dd)) + std::fabs(k) * 0.5f;
  *outMin = c * d - ext;
  *outMax = c * d + ext;
}

int clipLnCyl(const CVector& o, const CVector& d, const SCollisionCylinder& cyl, float out[2]) {
  if (d.lengthSq() <= kEps) return 0;
  const CVector M = centreOf(cyl);
  const CVector& u = cyl.axis;
  const float h = cyl.halfLength, r2 = cyl.radiusSq;
  float g = d * u;
  CVector w0 = o - M;
  float a = w0 * u;
  CVector w = w0 - u * a;          // the line's start in the cap plane
  CVector dp = d - u * g;          // its direction in the cap plane
  float dp2 = dp.lengthSq();
  if (dp2 <= kEps) {
    if (w.lengthSq() > r2) return 0;
    out[0] = (h - a) / g;
    out[1] = (-h - a) / g;
    return 2;
  }
  float B = 2.0f * (w * dp), C = w.lengthSq() - r2;
  float disc = B * B - 4.0f * dp2 * C;
  if (std::fabs(g) <= kEps) {
    if (std::fabs(a) > h || disc < 0.0f) return 0;
    if (disc == 0.0f) {
      out[0] = -B / (2.0f * dp2);
      return 1;
    }
    float sq = sqrtfWii(disc);
    out[0] = (-B - sq) / (2.0f * dp2);
    out[1] = (-B + sq) / (2.0f * dp2);
    return 2;
  }
  int n = 0;
  float caps[2] = {(h - a) / g, (-h - a) / g};
  for (float tc : caps)
    if ((w + dp * tc).lengthSq() <= r2) out[n++] = tc;
  if (n == 2) return 2;
  if (disc < 0.0f) return n;
  float sq = sqrtfWii(disc);
  float roots[2] = {(-B - sq) / (2.0f * dp2), (-B + sq) / (2.0f * dp2)};
  float lo = std::fmin(caps[0], caps[1]), hi = std::fmax(caps[0], caps[1]);
  for (float tr : roots) {
    if (n == 2) break;
    if (tr >= lo && tr <= hi && std::fabs(a + tr * g) <= h) out[n++] = tr;
  }
  return n;
}

bool findAxisTriCyl(SAxisResult* res, const SEdgeTri& st, const SCollisionCylinder& cyl) {
  const SCollisionTri& tri = st.tri;
  const CVector n = tri.normal();
  const CVector& u = cyl.axis;
  const CVector M = centreOf(cyl);
  const float h = cyl.halfLength, r = cyl.radius;
  float c = clamp1(n * u);
  float ext = h * std::fabs(c) + r * sqrtfWii(1.0f - c * c);
  float nv0 = n * tri.v0, nm = n * M;
  if (nv0 < nm - ext || nv0 > nm + ext) return false;
  res->kind = 1;
  res->depth = nv0 - (nm - ext);
  res->axis = n;
  res->point = tri.v0;
  if (std::fabs(c) < kAxisParallel) {
    float tlo, thi;
    triInterval(tri, u, &tlo, &thi);
    float up = u * cyl.a;
    if (thi < up || tlo > up + 2.0f * h) return false;
    float ov2 = thi - up, ov3 = up + 2.0f * h - tlo;
    if (ov2 < res->depth) { res->depth = ov2; res->axis = u; res->kind = 2; }
    if (ov3 < res->depth) { res->depth = ov3; res->axis = -u; res->kind = 3; }
  }
  float s, t, tt;
  float D2 = dt2TRSG(tri, cyl.a, cyl.delta, &s, &t, &tt);
  if (D2 > cyl.radiusSq || D2 < 0.0f) return false;
  const CVector Q = tri.v0 + (tri.v1 - tri.v0) * s + (tri.v2 - tri.v0) * t;
  if (D2 <= 0.0001f) {
    if (r - 0.01f < res->depth) {
      for (int k = 0; k < 3; ++k) {
        CVector w = crossProduct(cyl.delta, st.e[k]);
        if (w.lengthSq() < 0.0001f) continue;
        w.normalize();
        if (n * u <= 0.0f) w = -w;
        float overlap = (M - tri.vert(k)) * w + r;
        if (overlap < res->depth) {
          // The closest point of the edge's line to the axis line.
          CVector e = st.e[k];
          CVector w0 = tri.vert(k) - cyl.a;
          float aa = e * e, bb = e * cyl.delta, cc = cyl.delta * cyl.delta, dd = e * w0, ee = cyl.delta * w0;
          float den = aa * cc - bb * bb;
          float le = den != 0.0f ? (bb * ee - cc * dd) / den : 0.0f;
          res->depth = overlap;
          res->axis = -w;
          res->kind = 6;
          res->point = tri.vert(k) + e * le;
        }
      }
    }
  } else {
    float dist = sqrtfWii(D2);
    if (r - dist < res->depth) {
      res->depth = r - dist;
      res->kind = 5;
      res->point = Q;
      res->axis = (cyl.a + cyl.delta * tt - Q).normalized();
    }
  }
  if (std::fabs(tt) <= kEps) tt = 0.0f;
  if (std::fabs(tt - 1.0f) <= kEps) tt = 1.0f;
  if (tt > kEps && tt < 1.0f - kEps && r <= (1.0f - std::fabs(1.0f - 2.0f * tt)) * h) return true;   // rims cannot win

  float nb1 = n * cyl.u, nb2 = n * cyl.w;
  if (!(std::fabs(c) < kAxisParallel) || sqrtfWii(nb1 * nb1 + nb2 * nb2) < kEps) return true;
  for (int k = 0; k < 3; ++k) {
    const CVector Vk = tri.vert(k);
    const CVector ek = st.e[k];
    float L = ek.length();
    if (!(L > 0.0f)) continue;
    CVector d = ek / L;
    CVector x = crossProduct(d, u);
    float xx = x.lengthSq();
    if (xx < 0.0001f) continue;
    float sigma = sqrtfWii(xx);
    x /= sigma;
    CVector y = crossProduct(x, d);
    if (xx > 0.9999f) {   // the edge runs across the axis
      if (!tryAxis(res, cyl, tri, y, 7, CVector(0, 0, 0))) return false;
      continue;
    }
    CVector mv = M - Vk;
    if (!(std::fabs(x * mv) <= r)) continue;
    CVector E = y * mv >= 0.0f ? M - u * h : M + u * h;
    float margin = 0.01f + r * sigma;
    float along = d * (E - Vk);
    if (along < -margin || along > L + margin) continue;
    float yu = std::fabs(y * u);
    float q = h * yu - std::fabs(y * mv);
    if (!(q <= 0.0f || q + yu * (std::fabs(x * mv) - r) <= 0.0f)) continue;
    float a0 = u * (Vk - M), a1 = a0 + u * ek;
    if (a0 * a1 > 0.0f && std::fmin(std::fabs(a0), std::fabs(a1)) > h + 0.01f) continue;
    SEllipse ell = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, r, r * std::fabs(d * u)};
    float pt[2] = {x * (Vk - E), y * (Vk - E)};
    int modes[2], nModes = 0;
    if (q < -0.01f) modes[nModes++] = 0;
    else if (q > 0.01f) modes[nModes++] = 1;
    else { modes[nModes++] = 0; modes[nModes++] = 1; }
    for (int m = 0; m < nModes; ++m) {
      float closest[2], nrm[2];
      distPtEll(pt, ell, closest, nrm, modes[m]);
      CVector a = x * nrm[0] + y * nrm[1];
      CVector wcap = (cyl.u * (a * cyl.u) + cyl.w * (a * cyl.w)).normalized();
      CVector R = E + wcap * r;
      if (!tryAxis(res, cyl, tri, a, 4, R)) return false;
    }
  }
  return true;
}

bool CCollisionInfo::resultClipTriToCyl(const SAxisResult& res, const SCollisionCylinder& cyl, const SEdgeTri& st,
                                        const SCollisionTri* source) {
  const SCollisionTri& tri = st.tri;
  const CVector& a = res.axis;
  float ab1 = a * cyl.u, ab2 = a * cyl.w;
  float ad = a * cyl.delta;
  float lowest = a * cyl.a + (ad < 0.0f ? ad : 0.0f) - cyl.radius * sqrtfWii(ab1 * ab1 + ab2 * ab2);
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    float p[2];
    int n = clipLnCyl(tri.vert(k), st.e[k], cyl, p);
    if (n == 0) continue;
    if (n == 1) p[1] = p[0];
    float t0 = std::fmin(p[0], p[1]), t1 = std::fmax(p[0], p[1]);
    t0 = std::fmax(t0, 0.0f);
    t1 = std::fmin(t1, 1.0f);
    if (t0 > t1) continue;
    for (int end = 0; end < 2; ++end) {
      float tp = end == 0 ? t0 : t1;
      if (end == 0 ? !(tp >= 0.0f && tp < 1.0f) : !(tp >= 0.0f && tp <= 1.0f)) continue;
      int bit = tp == 0.0f ? 3 + k : (tp == 1.0f ? 3 + (k + 1) % 3 : k);
      if (!((tri.flags >> bit) & 1)) continue;
      CVector pt = tri.vert(k) + st.e[k] * tp;
      float depth = std::fmin(std::fmax(a * pt - lowest, 0.0f), res.depth);
      any |= createResult(pt.x, pt.y, pt.z, a.x, a.y, a.z, depth, source, 0, 0, nullptr);
    }
  }
  return any;
}

bool CCollisionInfo::resultCylAxis_Tri(const SCollisionCylinder& cyl, const SEdgeTri& st, const SCollisionTri* source) {
  const SCollisionTri& tri = st.tri;
  const CVector n = tri.normal();
  float w = n * cyl.axis;
  CVector s = (cyl.axis * w - n).normalized();
  SCollidePointList list;
  list.count = 2;
  CVector p0 = cyl.a + s * cyl.radius, p1 = cyl.a + cyl.delta + s * cyl.radius;
  list.points[0] = w < 0.0f ? p1 : p0;
  list.points[1] = w < 0.0f ? p0 : p1;
  list.normals[0].zero();
  list.normals[1].zero();
  for (int k = 0; k < 3 && list.count > 0; ++k) clipPolyPln(&list, st.planeN[k], st.planeD[k]);
  bool any = false;
  float nv0 = n * tri.v0;
  for (int i = 0; i < list.count; ++i) {
    const CVector& p = list.points[i];
    float d = nv0 - n * p;
    if (d < 0.0f) continue;
    CVector at = p + n * d;
    any |= createResult(at.x, at.y, at.z, n.x, n.y, n.z, d, source, 0, 0, nullptr);
  }
  return any;
}

bool CCollisionInfo::resultCylCap_Tri(const SCollisionCylinder& cyl, const SEdgeTri& st, const SCollisionTri* source) {
  const SCollisionTri& tri = st.tri;
  const CVector n = tri.normal();
  const float r = cyl.radius;
  float w = n * cyl.axis;
  CVector E = w >= 0.0f ? cyl.a : cyl.a + cyl.delta;
  float nv0 = n * tri.v0;
  float d0 = nv0 - n * E;
  if (d0 > cyl.halfLength * std::fabs(w)) return false;
  bool level = !(std::fabs(w) <= kUpright);
  CVector s = level ? cyl.u : (cyl.axis * w - n).normalized();
  CVector R = E + s * r;
  float k = 2.0f;
  if (!level) {
    float num = nv0 - n * R, den = num - d0;
    k = den > 0.0f ? num / den : 2.0f;
    if (k < 0.0f) k = 2.0f;
    if (k > 2.0f) k = 2.0f;
  }
  bool any = false;
  auto chord = [&](const CVector& from, const CVector& to, int reportCount) {
    SCollidePointListValid list;
    list.count = 2;
    list.mask = 0;
    list.points[0] = from;
    list.points[1] = to;
    clipTriValid(&list, st);
    for (int i = 0; i < list.count && i < reportCount; ++i) {
      if ((list.mask >> i) & 1) continue;
      const CVector& p = list.points[i];
      float depth = nv0 - n * p;
      if (depth > -0.01f) any |= createResult(p.x, p.y, p.z, n.x, n.y, n.z, std::fmax(depth, 0.0f), source, 0, 0, nullptr);
    }
  };
  chord(R, R - s * (k * r), k >= 1.25f ? 2 : 1);
  CVector across = crossProduct(s, cyl.axis);
  CVector mid = k < 1.0f ? R - s * (k * r) : E;
  float half = k < 1.0f ? r * sqrtfWii(k) : r;
  chord(mid - across * half, mid + across * half, 2);
  return any;
}

bool CCollisionInfo::cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  float nv0 = n * tri->v0;
  if (!(n * cyl.a - nv0 > 0.0f || n * (cyl.a + cyl.delta) - nv0 > 0.0f)) return false;
  SEdgeTri st;
  st.setup(*tri);
  SAxisResult res;
  if (!findAxisTriCyl(&res, st, cyl) || res.axis.lengthSq() < 0.01f) return false;
  float c2 = (n * cyl.axis) * (n * cyl.axis);
  switch (res.kind) {
    case 4:
    case 5:
    case 6: {
      float d = n * res.axis;
      if (d <= 0.99f) {
        if (std::fabs(d) < 0.1f || std::fabs(d) > 0.995f) return resultClipTriToCyl(res, cyl, st, tri);
        const CVector& p = res.point;
        return createResult(p.x, p.y, p.z, res.axis.x, res.axis.y, res.axis.z, res.depth, tri, 0, 0, nullptr);
      }
      if (c2 > 0.95f) return resultCylCap_Tri(cyl, st, tri);
      if (c2 < 0.01f) return resultCylAxis_Tri(cyl, st, tri);
      return false;
    }
    case 2:
    case 3:
      if (resultClipTriToCyl(res, cyl, st, tri)) return true;
      return c2 <= 0.5f ? resultCylAxis_Tri(cyl, st, tri) : resultCylCap_Tri(cyl, st, tri);
    case 7: return resultClipTriToCyl(res, cyl, st, tri);
    default: return c2 <= 0.5f ? resultCylAxis_Tri(cyl, st, tri) : resultCylCap_Tri(cyl, st, tri);
  }
}

namespace {

// Keeps the nearest sweep hit: lowers the query's t and fills the result slot.
bool reportSweepHit(CCollisionInfo& q, float sf, const CVector& position, const CVector& normal) {
  q.updateIntersectT(sf);
  SCollisionResult* slot = q.nextResult(sf);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(q.context);
  slot->position = position;
  slot->normal = normal;
  slot->depth = -(normal * q.motion) * std::fmax(0.0f, 1.0f - sf);
  slot->rangeMax = FLT_MAX;
  slot->keyT = sf;
  setSweepTriangle(slot, q.currentTri);
  return true;
}

// Narrows [lo, hi] to the parameters where a + b x >= 0; false when nothing is left.
bool keepNonNegative(float a, float b, float* lo, float* hi) {
  if (std::fabs(b) <= kEps) return a >= -kEps;
  const float x = -a / b;
  if (b > 0.0f) *lo = std::fmax(*lo, x);
  else *hi = std::fmin(*hi, x);
  return *lo <= *hi;
}

// Parameter in [lo, hi] where the linear key f0 + f1 x is least.
float leastOf(float f0, float f1, float lo, float hi) { return f0 + f1 * lo <= f0 + f1 * hi ? lo : hi; }

// The triangle's face against the part of the cylinder that leads towards
// its plane: the side line nearest the plane (its points reach the plane
// at times that vary linearly along it), or the centre of the cap that
// faces the plane. Contacts on a face's edges and corners are the tube and
// cap sweeps' work.
bool cylinderSweepFace(CCollisionInfo& q, const SCollisionCylinder& cyl, const SCollisionTri& tri) {
  const CVector n = tri.normal();
  const float approach = -(n * q.motion);
  if (!(approach > kEps)) return false;
  const CVector& u = cyl.axis;
  CVector side = u * (n * u) - n;   // towards the plane, across the axis
  CVector from, along;
  if (side.lengthSq() > 1e-8f) {
    side.normalize();
    from = cyl.a + side * cyl.radius;
    along = cyl.delta;
  } else {
    from = n * u <= 0.0f ? cyl.a + cyl.delta : cyl.a;
    along.zero();
  }
  // Height above the plane and the time of reaching it, both linear in the
  // line parameter x; the point where it meets the plane is from + along x +
  // motion time(x).
  const float h0 = n * (from - tri.v0), h1 = n * along;
  const float inv = 1.0f / approach;
  const CVector meet0 = from + q.motion * (h0 * inv), meet1 = along + q.motion * (h1 * inv);
  float lo = 0.0f, hi = 1.0f;
  if (!keepNonNegative(h0 * inv - q.startT, h1 * inv, &lo, &hi)) return false;
  for (int k = 0; k < 3; ++k) {
    CVector plane;
    float length;
    calcEdgePlane(tri, k, &plane, &length);
    if (!(length > kEps)) return false;
    if (!keepNonNegative(plane * (meet0 - tri.vert(k)) + 1e-5f, plane * meet1, &lo, &hi)) return false;
  }
  const float x = leastOf(h0, h1, lo, hi);
  const float sf = (h0 + h1 * x) * inv;
  if (!(sf <= 1.0f && sf < q.t && sf >= q.startT)) return false;
  return reportSweepHit(q, sf, meet0 + meet1 * x, n);
}

// Vectors in double for the edge sweeps below: a move nearly level with a
// cap stretches their quadratics over hundreds of units, and in float their
// roots, some thousandths apart, drown in rounding.
struct SVec3d {
  double x, y, z;
  SVec3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  SVec3d(const CVector& v) : x(v.x), y(v.y), z(v.z) {}   // NOLINT: widening
  SVec3d operator+(const SVec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  SVec3d operator-(const SVec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  SVec3d operator-() const { return {-x, -y, -z}; }
  SVec3d operator*(double s) const { return {x * s, y * s, z * s}; }
  double operator*(const SVec3d& o) const { return x * o.x + y * o.y + z * o.z; }
  SVec3d cross(const SVec3d& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  CVector toFloat() const { return CVector(float(x), float(y), float(z)); }
};

// Roots of qa x^2 + qb x + qc, ascending; false when there are none.
bool solveQuadratic(double qa, double qb, double qc, double* x0, double* x1) {
  const double disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0.0 || qa <= 0.0) return false;
  // The root far from zero first, the other from the product: no cancellation.
  const double big = -0.5 * (qb + (qb >= 0.0 ? std::sqrt(disc) : -std::sqrt(disc)));
  double r0 = big / qa, r1 = big != 0.0 ? qc / big : r0;
  if (r0 > r1) std::swap(r0, r1);
  *x0 = r0, *x1 = r1;
  return true;
}

// A triangle edge (corners included) against the flat caps: each cap moving
// out along its own normal meets the edge's points at times linear along the
// edge, inside its rim over an interval found by a quadratic.
bool cylinderSweepCaps(CCollisionInfo& q, const SCollisionCylinder& cyl, const CVector& fa, const CVector& fb) {
  bool hit = false;
  const SVec3d a(fa), e = SVec3d(fb) - a, m(q.motion);
  for (int end = 0; end < 2; ++end) {
    const SVec3d out = end == 0 ? -SVec3d(cyl.axis) : SVec3d(cyl.axis);
    const SVec3d centre = end == 0 ? SVec3d(cyl.a) : SVec3d(cyl.a) + SVec3d(cyl.delta);
    const double speed = out * m;
    if (!(speed > kEps)) continue;
    const double inv = 1.0 / speed;
    const double h0 = out * (a - centre), h1 = out * e;
    // Offset from the moved cap's centre, in the cap's plane, at the moment of contact.
    const SVec3d w0 = a - centre - m * (h0 * inv), w1 = e - m * (h1 * inv);
    double lo = 0.0, hi = 1.0;
    const double qa = w1 * w1, qb = 2.0 * (w0 * w1), qc = w0 * w0 - double(cyl.radius) * cyl.radius;
    if (qa <= 1e-12) {
      if (qc > 0.0) continue;
    } else {
      double r0, r1;
      if (!solveQuadratic(qa, qb, qc, &r0, &r1)) continue;
      lo = std::max(lo, r0);
      hi = std::min(hi, r1);
      if (lo > hi) continue;
    }
    // Times from the sweep's start on.
    const double t0 = h0 * inv - q.startT, t1 = h1 * inv;
    if (std::fabs(t1) <= 1e-12) {
      if (t0 < 0.0) continue;
    } else if (t1 > 0.0) {
      lo = std::max(lo, -t0 / t1);
    } else {
      hi = std::min(hi, -t0 / t1);
    }
    if (lo > hi) continue;
    const double x = h1 >= 0.0 ? lo : hi;
    const float sf = float((h0 + h1 * x) * inv);
    if (!(sf <= 1.0f && sf < q.t && sf >= q.startT)) continue;
    hit |= reportSweepHit(q, sf, (a + e * x).toFloat(), (-out).toFloat());
  }
  return hit;
}

// A triangle edge against the caps' rims. Neither the side sweep (which
// meets an edge only where its closest approach to the axis falls between
// the caps) nor the cap sweep (only for a cap leading the move) sees an edge
// that first touches a rim, as a near-level move into a steep face does.
// Seen from the cylinder the edge sweeps a parallelogram, a + s e - tau m;
// where a rim's circle crosses it the rim touches the edge at time tau.
bool cylinderSweepRims(CCollisionInfo& q, const SCollisionCylinder& cyl, const CVector& fa, const CVector& fb) {
  bool hit = false;
  const SVec3d a(fa), e = SVec3d(fb) - a, m(q.motion), u(cyl.axis);
  const double scale = std::max(std::sqrt(e * e), std::sqrt(m * m));
  if (!(scale > kEps)) return false;
  for (int end = 0; end < 2; ++end) {
    const SVec3d centre = end == 0 ? SVec3d(cyl.a) : SVec3d(cyl.a) + SVec3d(cyl.delta);
    // In the rim's plane: alpha + beta s + gamma tau = 0.
    const double alpha = u * (a - centre), beta = u * e, gamma = -(u * m);
    // The free parameter x runs along the line of solutions: the point
    // p0 + p1 x, relative to the rim's centre, at time tau0 + tau1 x and
    // edge parameter s0 + s1 x.
    double tau0, tau1, s0, s1;
    if (std::fabs(gamma) >= std::fabs(beta)) {
      if (!(std::fabs(gamma) > 1e-9 * scale)) continue;   // edge and move both level with the rim
      tau0 = -alpha / gamma, tau1 = -beta / gamma, s0 = 0.0, s1 = 1.0;
    } else {
      if (!(std::fabs(beta) > 1e-9 * scale)) continue;
      s0 = -alpha / beta, s1 = -gamma / beta, tau0 = 0.0, tau1 = 1.0;
    }
    const SVec3d p0 = a - centre + e * s0 - m * tau0, p1 = e * s1 - m * tau1;
    double roots[2];
    if (!solveQuadratic(p1 * p1, 2.0 * (p0 * p1), p0 * p0 - double(cyl.radius) * cyl.radius, &roots[0], &roots[1]))
      continue;
    // The earlier of the two crossings that lie on the edge and in the sweep.
    double best = 0.0, bestX = 0.0;
    bool found = false;
    for (double x : roots) {
      const double s = s0 + s1 * x, sf = tau0 + tau1 * x;
      if (!(s >= 0.0 && s <= 1.0)) continue;
      if (!(sf <= 1.0 && sf < q.t && sf >= q.startT)) continue;
      if (!found || sf < best) best = sf, bestX = x, found = true;
    }
    if (!found) continue;
    // The normal is across both the edge and the rim's tangent there,
    // facing the move.
    SVec3d radial = p0 + p1 * bestX;
    radial = radial * (1.0 / std::sqrt(radial * radial));
    SVec3d normal = e.cross(u.cross(radial));
    const double nn = normal * normal;
    if (nn > 1e-12 * (e * e)) {
      normal = normal * (1.0 / std::sqrt(nn));
      if (normal * m > 0.0) normal = -normal;
    } else {
      normal = radial * m > 0.0 ? -radial : (u * m > 0.0 ? -u : u);
    }
    hit |= reportSweepHit(q, float(best), (a + e * (s0 + s1 * bestX)).toFloat(), normal.toFloat());
  }
  return hit;
}

}  // namespace

bool CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri* tri) {
  if (!(motionDir * tri->normal() < 0.0f)) return false;
  int codes[3];
  for (int i = 0; i < 3; ++i) codes[i] = box.codePoint(tri->vert(i));
  if (codes[0] & codes[1] & codes[2]) return false;
  currentTri = tri;
  bool edgeHit = false;
  for (int k = 0; k < 3; ++k) {
    if (!((tri->flags >> k) & 1) || (codes[k] & codes[(k + 1) % 3])) continue;
    edgeHit |= tubeSweepTube(cyl, tri->vert(k), tri->vert((k + 1) % 3), 0.0f);
  }
  bool hit = edgeHit;
  for (int k = 0; k < 3; ++k) {
    if (!((tri->flags >> k) & 1) || (codes[k] & codes[(k + 1) % 3])) continue;
    hit |= cylinderSweepCaps(*this, cyl, tri->vert(k), tri->vert((k + 1) % 3));
    hit |= cylinderSweepRims(*this, cyl, tri->vert(k), tri->vert((k + 1) % 3));
  }
  // A corner may meet the side before any edge does between the caps (the
  // side sweep takes an edge only where its closest approach to the axis
  // lies on it), so the corners are swept whatever the edges met.
  for (int k = 0; k < 3; ++k) {
    if (!((tri->flags >> (3 + k)) & 1) || codes[k] != 0) continue;
    SCollisionSphere v;
    v.setup(tri->vert(k), 0.0f);
    hit |= tubeSweepSphere(cyl, v);
  }
  // The edges and corners meet the side and the caps; a wall larger than
  // the cylinder is met by its face.
  hit |= cylinderSweepFace(*this, cyl, *tri);
  currentTri = nullptr;
  return hit;
}
