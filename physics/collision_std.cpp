/*
 * Builds the sphere, box, capsule and plane geoms and the pair functions that collide them. Each
 * create function allocates with ourMalloc2 and constructs in place, and each computeAABB first
 * brings an offset-transformed pose up to date, then reads the geom's rotation and position
 * pointers. A group of geometric helpers (segment closest points, segment-to-box distance,
 * rectangle clipping, point culling) feeds the pair functions. Each pair function writes
 * ContactGeom records at `stride`-byte spacing through contactAt and returns how many it filled.
 * Every normal points from the second geom of the call towards the first.
 */
#include "physics/collision_std.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"

// ---------------------------------------------------------------- classes

dxSphere::dxSphere(dxSpace* space, float r) : dxGeom(space, 1), radius(r) { classNumber = dSphereClass; }
// Boxes are placeable. `side` holds full edge lengths, not half extents, and its fourth slot is
// zeroed so that it is always defined.
dxBox::dxBox(dxSpace* space, float lx, float ly, float lz) : dxGeom(space, 1) {
  classNumber = dBoxClass;
  dSet3(side, lx, ly, lz);
  side[3] = 0.0f;
}
// The capsule's axis is its local z (rotation column 2), and `length` spans the centres of the two
// end caps, as computeAABB and the colliders use 0.5 * length along that axis.
dxCapsule::dxCapsule(dxSpace* space, float r, float l) : dxGeom(space, 1), radius(r), length(l) {
  classNumber = dCapsuleClass;
}
// Planes are built non-placeable and keep (a, b, c, d) for points x with n·x = d. The pair
// functions treat n·x < d as inside and assume n is unit; nothing here normalises it.
dxPlane::dxPlane(dxSpace* space, float a, float b, float c, float d) : dxGeom(space, 0) {
  classNumber = dPlaneClass;
  p[0] = a;
  p[1] = b;
  p[2] = c;
  p[3] = d;
}

// Out of memory is fatal through GTFO, so callers never see null.
template <typename T, typename... Args>
static T* makeGeom(Args... args) {
  void* mem = ourMalloc2(sizeof(T));
  if (!mem) GTFO("Out of memory");
  return new (mem) T(args...);
}

dxGeom* CreateSphere(dxSpace* space, float radius) { return makeGeom<dxSphere>(space, radius); }
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz) { return makeGeom<dxBox>(space, lx, ly, lz); }
dxGeom* CreateCapsule(dxSpace* space, float radius, float length) {
  return makeGeom<dxCapsule>(space, radius, length);
}

// Called with explicitPlacement false, so the refresh of a transformed geom's final pose does not
// overwrite its previous position.
static void poseForAABB(dxGeom* g) {
  if (g->transform) geomUpdateTransformPose(g, false);
}

// The box is a cube of half side `radius`. For example, centre (1, 2, 3) with radius 0.5 gives
// 0.5..1.5, 1.5..2.5, 2.5..3.5.
void dxSphere::computeAABB() {
  poseForAABB(this);
  for (int i = 0; i < 3; ++i) {
    aabb[2 * i] = position[i] - radius;
    aabb[2 * i + 1] = position[i] + radius;
  }
}

// The half extent on world axis i is half the sum of the box edges' absolute projections onto it.
// Unrotated with side (2, 4, 6) this gives 1, 2, 3. Turned 45° about z with side (2, 2, 2), the x
// half extent becomes 0.5 * (1.414 + 1.414) ≈ 1.414.
void dxBox::computeAABB() {
  poseForAABB(this);
  const float* R = rotation;
  for (int i = 0; i < 3; ++i) {
    float h = 0.5f * (std::fabs(R[4 * i] * side[0]) + std::fabs(R[4 * i + 1] * side[1]) +
                      std::fabs(R[4 * i + 2] * side[2]));
    aabb[2 * i] = position[i] - h;
    aabb[2 * i + 1] = position[i] + h;
  }
}

// Only the axis column (R[4i+2]) stretches the box, and the radius adds equally in every
// direction. With the axis along world x, length 4 and radius 1, the half extents are 3, 1, 1.
void dxCapsule::computeAABB() {
  poseForAABB(this);
  const float* R = rotation;
  for (int i = 0; i < 3; ++i) {
    float h = 0.5f * std::fabs(R[4 * i + 2] * length) + radius;
    aabb[2 * i] = position[i] - h;
    aabb[2 * i + 1] = position[i] + h;
  }
}

// A plane is unbounded whatever its normal, so its box spans the whole space and any broad phase
// test against it passes.
void dxPlane::computeAABB() {
  aabb[0] = aabb[2] = aabb[4] = -kPhysInfinity;
  aabb[1] = aabb[3] = aabb[5] = kPhysInfinity;
}

// The size change goes through GeomMoved, the same path as a pose change, because the cached aabb
// depends on the radius. The cast is unchecked: callers must pass a sphere.
void GeomSphereSetRadius(dxGeom* g, float radius) {
  static_cast<dxSphere*>(g)->radius = radius;
  GeomMoved(g);
}
float GeomSphereGetRadius(const dxGeom* g) { return static_cast<const dxSphere*>(g)->radius; }
void GeomBoxSetLengths(dxGeom* g, float lx, float ly, float lz) {
  dSet3(static_cast<dxBox*>(g)->side, lx, ly, lz);
  GeomMoved(g);
}
void GeomBoxGetLengths(const dxGeom* g, float* out) { dCopy3(out, static_cast<const dxBox*>(g)->side); }
void GeomCapsuleSetParams(dxGeom* g, float radius, float length) {
  auto* c = static_cast<dxCapsule*>(g);
  c->radius = radius;
  c->length = length;
  GeomMoved(g);
}
void GeomCapsuleGetParams(const dxGeom* g, float* radius, float* length) {
  auto* c = static_cast<const dxCapsule*>(g);
  *radius = c->radius;
  *length = c->length;
}
// Copies all four plane coefficients, d included.
void GeomPlaneGetParams(const dxGeom* g, float* out) {
  std::memcpy(out, static_cast<const dxPlane*>(g)->p, sizeof(float) * 4);
}

// ---------------------------------------------------------------- helpers

static void axisOf(const float* R, int k, float* out) {   // column k: local axis k in world
  out[0] = R[k];
  out[1] = R[4 + k];
  out[2] = R[8 + k];
}

// Writes at most one record. The normal runs from p2 towards p1, and pos sits midway through the
// overlap. With p1 at the origin, r1 = 1, p2 = (1.5, 0, 0) and r2 = 1: normal (-1, 0, 0), k =
// -0.75, pos (0.75, 0, 0), depth 0.5. Exact touching still yields a contact with depth 0.
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c) {
  float d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  float dist = sqrtfWii(dLengthSq(d));
  if (dist > r1 + r2) return 0;
  // Coincident centres have no direction, so +x is used and the depth is the full r1 + r2.
  if (dist <= 0.0f) {
    dCopy3(c->pos, p1);
    dSet3(c->normal, 1, 0, 0);
    c->depth = r1 + r2;
    return 1;
  }
  float inv = 1.0f / dist;
  for (int i = 0; i < 3; ++i) c->normal[i] = d[i] * inv;
  float k = 0.5f * (r2 - r1 - dist);
  for (int i = 0; i < 3; ++i) c->pos[i] = p1[i] + c->normal[i] * k;
  c->depth = r1 + r2 - dist;
  return 1;
}

// Gives the parameters of the closest points on the infinite lines pa + alpha·ua and pb + beta·ub.
// The formula takes ua and ub as unit vectors, since det = 1 - k² is only the right Gram
// determinant then.
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta) {
  float p[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float k = dDot(ua, ub);
  float q1 = dDot(ua, p);
  float q2 = -dDot(ub, p);
  float det = 1.0f - k * k;
  // When the lines are near parallel, both parameters are zero, which returns the base points
  // themselves.
  if (det <= 0.0001f) {
    *alpha = 0.0f;
    *beta = 0.0f;
    return;
  }
  det = 1.0f / det;
  *alpha = (q1 + k * q2) * det;
  *beta = (k * q1 + q2) * det;
}

static void sub3(float* r, const float* a, const float* b) {
  r[0] = a[0] - b[0];
  r[1] = a[1] - b[1];
  r[2] = a[2] - b[2];
}

// Finds the closest points of segments a1-a2 and b1-b2 by Voronoi regions. It tests endpoint pairs
// first, then an endpoint of one segment against the interior of the other, and last both
// interiors.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2) {
  float la[3], lb[3], t[3];
  sub3(la, a2, a1);
  sub3(lb, b2, b1);
  float b1a1[3], b2a1[3], b1a2[3], b2a2[3];
  sub3(b1a1, b1, a1);
  sub3(b2a1, b2, a1);
  sub3(b1a2, b1, a2);
  sub3(b2a2, b2, a2);
  float la2 = dDot(la, la), lb2 = dDot(lb, lb);
  auto put = [&](const float* x, const float* y) {
    dCopy3(cp1, x);
    dCopy3(cp2, y);
  };
  // a1 and b1 are closest when b1 lies behind a1 along a and a1 lies behind b1 along b. The next
  // three lines test the other endpoint pairs the same way.
  if (dDot(la, b1a1) <= 0 && dDot(lb, b1a1) >= 0) return put(a1, b1);
  if (dDot(la, b2a1) <= 0 && dDot(lb, b2a1) <= 0) return put(a1, b2);
  if (dDot(la, b1a2) >= 0 && dDot(lb, b1a2) >= 0) return put(a2, b1);
  if (dDot(la, b2a2) >= 0 && dDot(lb, b2a2) <= 0) return put(a2, b2);
  // This guard skips the division for a zero-length segment a.
  if (la2 > 0.0f) {
    // This applies when b1 projects inside segment a (u in [0, 1]). t runs from that foot to b1,
    // and lb·t >= 0 means segment b heads away from a, so b1 is its closest point.
    if (dDot(la, b1a1) >= 0 && dDot(la, b1a2) <= 0) {
      float u = dDot(la, b1a1) / la2;
      for (int i = 0; i < 3; ++i) t[i] = b1a1[i] - u * la[i];
      if (dDot(lb, t) >= 0) {
        float p[3] = {a1[0] + u * la[0], a1[1] + u * la[1], a1[2] + u * la[2]};
        return put(p, b1);
      }
    }
    if (dDot(la, b2a1) >= 0 && dDot(la, b2a2) <= 0) {
      float u = dDot(la, b2a1) / la2;
      for (int i = 0; i < 3; ++i) t[i] = b2a1[i] - u * la[i];
      if (dDot(lb, t) <= 0) {
        float p[3] = {a1[0] + u * la[0], a1[1] + u * la[1], a1[2] + u * la[2]};
        return put(p, b2);
      }
    }
  }
  // This mirrors the checks above: the feet of a1 and a2 on segment b, where v is the parameter
  // along b.
  if (lb2 > 0.0f) {
    if (dDot(lb, b1a1) <= 0 && dDot(lb, b2a1) >= 0) {
      float v = -dDot(lb, b1a1) / lb2;
      for (int i = 0; i < 3; ++i) t[i] = -b1a1[i] - v * lb[i];
      if (dDot(la, t) >= 0) {
        float q[3] = {b1[0] + v * lb[0], b1[1] + v * lb[1], b1[2] + v * lb[2]};
        return put(a1, q);
      }
    }
    if (dDot(lb, b1a2) <= 0 && dDot(lb, b2a2) >= 0) {
      float v = -dDot(lb, b1a2) / lb2;
      for (int i = 0; i < 3; ++i) t[i] = -b1a2[i] - v * lb[i];
      if (dDot(la, t) <= 0) {
        float q[3] = {b1[0] + v * lb[0], b1[1] + v * lb[1], b1[2] + v * lb[2]};
        return put(a2, q);
      }
    }
  }
  // Both closest points are interior, so the 2x2 normal equations are solved directly. When det is
  // not positive (parallel or degenerate segments), the code falls through to the a1/b1 pair.
  float lab = dDot(la, lb);
  float det = la2 * lb2 - lab * lab;
  if (det > 0.0f) {
    float s = (lb2 * dDot(la, b1a1) - lab * dDot(lb, b1a1)) / det;
    float u = (lab * dDot(la, b1a1) - la2 * dDot(lb, b1a1)) / det;
    float p[3] = {a1[0] + s * la[0], a1[1] + s * la[1], a1[2] + s * la[2]};
    float q[3] = {b1[0] + u * lb[0], b1[1] + u * lb[1], b1[2] + u * lb[2]};
    return put(p, q);
  }
  put(a1, b1);
}

// The squared distance from the segment to the box is convex and quadratic
// between the parameters where the segment crosses a face plane: minimise
// it on each piece in increasing t and keep the first smallest.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret) {
  // s is p1 and v the segment direction, both in the box frame, where the box is the slab set
  // |x_i| <= h_i.
  float s[3], v[3], d[3], h[3];
  sub3(d, p1, c);
  dMultiply1_331(s, R, d);
  sub3(d, p2, p1);
  dMultiply1_331(v, R, d);
  for (int i = 0; i < 3; ++i) h[i] = 0.5f * side[i];
  // Breakpoints are 0, 1 and up to two face-plane crossings per axis, so at most 8.
  float ts[8];
  int nt = 0;
  ts[nt++] = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // A segment parallel to an axis's planes never crosses them.
    if (v[i] == 0.0f) continue;
    for (float b : {-h[i], h[i]}) {
      float t = (b - s[i]) / v[i];
      if (t > 0.0f && t < 1.0f) ts[nt++] = t;
    }
  }
  ts[nt++] = 1.0f;
  for (int i = 1; i < nt; ++i)   // insertion sort of at most 8 values
    for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);
  auto distSq = [&](float t) {
    float f = 0.0f;
    for (int i = 0; i < 3; ++i) {
      float x = s[i] + t * v[i];
      if (x > h[i]) f += (x - h[i]) * (x - h[i]);
      else if (x < -h[i]) f += (x + h[i]) * (x + h[i]);
    }
    return f;
  };
  // Ties keep t = 0, and later pieces replace the best only on a strictly smaller distance.
  float bestT = 0.0f, bestF = distSq(0.0f);
  for (int k = 0; k + 1 < nt; ++k) {
    float t0 = ts[k], t1 = ts[k + 1];
    // Repeated breakpoints give empty pieces.
    if (t1 <= t0) continue;
    // Inside one piece each axis is either within its slab or beyond one fixed face b. The
    // midpoint shows which, and the active axes give the quadratic's minimum at t = -Σv(s-b) /
    // Σv².
    float mid = 0.5f * (t0 + t1);
    float num = 0.0f, den = 0.0f;
    for (int i = 0; i < 3; ++i) {
      float x = s[i] + mid * v[i];
      float b = x > h[i] ? h[i] : x < -h[i] ? -h[i] : 0.0f;
      if (b == 0.0f && x <= h[i] && x >= -h[i]) continue;
      num += v[i] * (s[i] - b);
      den += v[i] * v[i];
    }
    // With no active axis the segment is inside the box on this piece, and the distance there is
    // zero from t0 on.
    float t = t0;
    if (den > 0.0f) {
      t = -num / den;
      if (t < t0) t = t0;
      if (t > t1) t = t1;
    }
    float f = distSq(t);
    if (f < bestF) {
      bestF = f;
      bestT = t;
    }
  }
  for (int i = 0; i < 3; ++i) lret[i] = p1[i] + bestT * (p2[i] - p1[i]);
  float q[3];
  // The box point is the segment point clamped to the box, rotated back to world and offset by the
  // centre.
  for (int i = 0; i < 3; ++i) {
    float x = s[i] + bestT * v[i];
    q[i] = x > h[i] ? h[i] : x < -h[i] ? -h[i] : x;
  }
  dMultiply0_331(bret, R, q);
  for (int i = 0; i < 3; ++i) bret[i] += c[i];
}

// Returns the squared distance between the segments and, optionally, their parameters s, t in [0,
// 1]. eps is the float epsilon used for degeneracy tests.
float ClosestSegSeg(const float* a0, const float* a1, const float* b0, const float* b1, float* sOut, float* tOut) {
  float d1[3], d2[3], r[3];
  sub3(d1, a1, a0);
  sub3(d2, b1, b0);
  sub3(r, a0, b0);
  float a = dDot(d1, d1), e = dDot(d2, d2), f = dDot(d2, r);
  float s = 0.0f, t = 0.0f;
  auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
  const float eps = 1.1920929e-07f;
  // When both segments are points, both parameters are 0.
  if (a <= eps && e <= eps) {
    s = t = 0.0f;
  } else if (a <= eps) {
    t = clamp01(f / e);
  } else {
    float c = dDot(d1, r);
    if (e <= eps) {
      s = clamp01(-c / a);
    } else {
      float b = dDot(d1, d2);
      float det = a * e - b * b;
      // For parallel segments det is near 0, so s is fixed at 0 and t follows from it.
      s = std::fabs(det) < eps ? 0.0f : clamp01((b * f - c * e) / det);
      t = (b * s + f) / e;
      // If t leaves [0, 1], it is clamped and s is recomputed for that end of segment b.
      if (t < 0.0f) {
        t = 0.0f;
        s = clamp01(-c / a);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = clamp01((b - c) / a);
      }
    }
  }
  if (sOut) *sOut = s;
  if (tOut) *tOut = t;
  float p[3], q[3], w[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = a0[i] + s * d1[i];
    q[i] = b0[i] + t * d2[i];
  }
  sub3(w, p, q);
  return std::fabs(dDot(w, w));
}

// Solves |p + t·d - c|² = r² for t, in the form a·t² + 2b·t + k = 0, and returns how many roots it
// wrote (0, 1 or 2). With two roots they come out in increasing order for a > 0. d must not be
// zero.
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2]) {
  float m[3];
  sub3(m, p, c);
  float a = dDot(d, d), b = dDot(m, d), k = dDot(m, m) - r * r;
  float disc = b * b - a * k;
  if (disc < 0.0f) return 0;
  if (disc == 0.0f) {
    t[0] = -b / a;
    return 1;
  }
  float root = std::sqrt(disc);
  // When |a| < |k|, the root that would lose digits to cancellation is taken from the product
  // t0·t1 = k/a instead. Example: p = (-2, 0, 0), d = (1, 0, 0), c at the origin, r = 1: a = 1, b
  // = -2, k = 3, giving t0 = -3 / (-3) = 1 and t1 = 3 / 1 = 3.
  if (std::fabs(a) >= std::fabs(k)) {
    t[0] = (-b - root) / a;
    t[1] = (-b + root) / a;
  } else if (b < 0.0f) {
    t[0] = -k / (b - root);
    t[1] = k / (a * t[0]);
  } else {
    t[1] = -k / (b + root);
    t[0] = k / (a * t[1]);
  }
  return 2;
}

// Clips the quad p (4 points as x, y pairs) to the rectangle |x| < h[0], |y| < h[1]. It clips
// against the four edge lines in turn, swapping between two buffers. It returns the point count,
// which is 0 when the quad misses the rectangle, and it stops at 8 points.
int intersectRectQuad(const float h[2], const float p[8], float ret[16]) {
  float bufA[16], bufB[16];
  std::memcpy(bufA, p, sizeof(float) * 8);
  float* q = bufA;
  float* r = bufB;
  int nq = 4;
  for (int dir = 0; dir < 2; ++dir) {
    for (int sign = -1; sign <= 1; sign += 2) {
      int nr = 0;
      for (int i = 0; i < nq; ++i) {
        const float* pq = q + 2 * i;
        const float* nx = q + 2 * ((i + 1) % nq);
        // A point exactly on an edge line counts as outside; the crossing point written below puts
        // it back on the line.
        bool inside = sign * pq[dir] < h[dir];
        bool nextInside = sign * nx[dir] < h[dir];
        if (inside) {
          r[2 * nr] = pq[0];
          r[2 * nr + 1] = pq[1];
          if (++nr == 8) {
            std::memcpy(ret, r, sizeof(float) * 16);
            return 8;
          }
        }
        if (inside != nextInside) {
          float* o = r + 2 * nr;
          // Interpolates the other coordinate at the crossing. Its denominator is nonzero because
          // the two ends lie on opposite sides of the line.
          o[1 - dir] = pq[1 - dir] + (nx[1 - dir] - pq[1 - dir]) / (nx[dir] - pq[dir]) * (sign * h[dir] - pq[dir]);
          o[dir] = sign * h[dir];
          if (++nr == 8) {
            std::memcpy(ret, r, sizeof(float) * 16);
            return 8;
          }
        }
      }
      std::swap(q, r);
      nq = nr;
    }
  }
  std::memcpy(ret, q, sizeof(float) * 2 * nq);
  return nq;
}

// Picks m of the n points (at most 8), starting with i0, spread evenly by angle around the
// polygon's centroid. The shoelace centroid is used, or the mean point if the area is near zero.
void cullPoints(int n, const float p[], int m, int i0, int iret[]) {
  float cx, cy;
  if (n == 1) {
    cx = p[0];
    cy = p[1];
  } else if (n == 2) {
    cx = 0.5f * (p[0] + p[2]);
    cy = 0.5f * (p[1] + p[3]);
  } else {
    float a = 0.0f, sx = 0.0f, sy = 0.0f;
    for (int i = 0; i < n; ++i) {
      int j = (i + 1) % n;
      float q = p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
      a += q;
      sx += q * (p[2 * i] + p[2 * j]);
      sy += q * (p[2 * i + 1] + p[2 * j + 1]);
    }
    if (std::fabs(a) > 1.1920929e-07f) {
      float k = 1.0f / (3.0f * a);
      cx = sx * k;
      cy = sy * k;
    } else {   // no area: the mean point
      cx = cy = 0.0f;
      for (int i = 0; i < n; ++i) {
        cx += p[2 * i];
        cy += p[2 * i + 1];
      }
      cx /= n;
      cy /= n;
    }
  }
  float angle[8];
  bool avail[8];
  for (int i = 0; i < n; ++i) {
    angle[i] = std::atan2(p[2 * i + 1] - cy, p[2 * i] - cx);
    avail[i] = true;
  }
  avail[i0] = false;
  iret[0] = i0;
  const float pi = 3.14159265f;
  // Target angles step 2π/m from point i0 and are wrapped once into (-π, π]. For m = 4 and angle
  // 0, the targets are π/2, π and -π/2. For each target the nearest unused point is taken; if none
  // is left, pick stays i0.
  for (int j = 1; j < m; ++j) {
    float a = angle[i0] + j * (2 * pi / m);
    if (a > pi) a -= 2 * pi;
    float best = 1e9f;
    int pick = i0;
    for (int i = 0; i < n; ++i) {
      if (!avail[i]) continue;
      float d = std::fabs(angle[i] - a);
      if (d > pi) d = 2 * pi - d;
      if (d < best) {
        best = d;
        pick = i;
      }
    }
    avail[pick] = false;
    iret[j] = pick;
  }
}

// ---------------------------------------------------------------- pair functions

int CollideSphereSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* c, int stride) {
  // Always at most one record, so flags and stride are unused.
  return CollideSpheres(o1->position, static_cast<dxSphere*>(o1)->radius, o2->position,
                        static_cast<dxSphere*>(o2)->radius, c);
}

// Clamps the sphere centre, in the box frame, to the box. If no coordinate needed clamping, the
// centre is inside the box and the sphere is pushed out through the nearest face.
int CollideSphereBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* c, int stride) {
  auto* sphere = static_cast<dxSphere*>(o1);
  auto* box = static_cast<dxBox*>(o2);
  const float* R = box->rotation;
  const float* p = box->position;
  float d[3], t[3];
  sub3(d, sphere->position, p);
  dMultiply1_331(t, R, d);
  bool clamped = false;
  float h[3];
  for (int i = 0; i < 3; ++i) {
    h[i] = 0.5f * box->side[i];
    if (t[i] < -h[i]) {
      t[i] = -h[i];
      clamped = true;
    } else if (t[i] > h[i]) {
      t[i] = h[i];
      clamped = true;
    }
  }
  if (!clamped) {
    // For example, with half extents 1 and local centre (0.8, 0.1, 0), the face distances are 0.2,
    // 0.9 and 1. That gives the +x face, with depth 0.2 + radius and pos at the sphere centre.
    int best = 0;
    float bestDist = h[0] - std::fabs(t[0]);
    for (int i = 1; i < 3; ++i) {
      float f = h[i] - std::fabs(t[i]);
      if (f < bestDist) {
        bestDist = f;
        best = i;
      }
    }
    float axis[3];
    axisOf(R, best, axis);
    float sg = t[best] > 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i) c->normal[i] = sg * axis[i];
    dCopy3(c->pos, sphere->position);
    c->depth = bestDist + sphere->radius;
    return 1;
  }
  // The clamped point q is the nearest box surface point. r runs from it to the sphere centre and
  // gives the normal. Example: a unit-half box at the origin and radius 1 at (1.5, 0, 0) give pos
  // (1, 0, 0), normal +x, depth 0.5.
  float q[4], r[4];
  dMultiply0_331(q, R, t);
  sub3(r, d, q);
  float len = sqrtfWii(dLengthSq(r));
  float depth = sphere->radius - len;
  if (depth < 0.0f) return 0;
  for (int i = 0; i < 3; ++i) c->pos[i] = q[i] + p[i];
  // Normalize3 works on four-float vectors, so the w slot is cleared first.
  r[3] = 0.0f;
  Normalize3(r);
  dCopy3(c->normal, r);
  c->depth = depth;
  return 1;
}

int CollideSpherePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* c, int stride) {
  auto* sphere = static_cast<dxSphere*>(o1);
  const float* n = static_cast<dxPlane*>(o2)->p;
  // The sphere's lowest point along n lies at n·c - r. Example: plane (0, 0, 1, 0) and centre z =
  // 0.5 with r = 1 give depth 0.5 and pos at z = -0.5.
  float depth = n[3] - dDot(n, sphere->position) + sphere->radius;
  if (depth < 0.0f) return 0;
  dCopy3(c->normal, n);
  for (int i = 0; i < 3; ++i) c->pos[i] = sphere->position[i] - n[i] * sphere->radius;
  c->depth = depth;
  return 1;
}

int CollideCapsuleSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* c, int stride) {
  auto* cap = static_cast<dxCapsule*>(o1);
  auto* sphere = static_cast<dxSphere*>(o2);
  float axis[3], d[3];
  axisOf(cap->rotation, 2, axis);
  sub3(d, sphere->position, cap->position);
  // Clamps the sphere centre's projection to the capsule's core segment. With length 4, an axis
  // coordinate of 3 clamps to 2, and the result becomes a sphere-sphere test.
  float alpha = dDot(axis, d);
  float half = 0.5f * cap->length;
  if (alpha > half) alpha = half;
  if (alpha < -half) alpha = -half;
  float q[3];
  for (int i = 0; i < 3; ++i) q[i] = cap->position[i] + alpha * axis[i];
  return CollideSpheres(q, cap->radius, sphere->position, sphere->radius, c);
}

int CollideCapsuleCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* c1 = static_cast<dxCapsule*>(o1);
  auto* c2 = static_cast<dxCapsule*>(o2);
  const float* p1 = c1->position;
  const float* p2 = c2->position;
  float a1[3], a2[3];
  axisOf(c1->rotation, 2, a1);
  axisOf(c2->rotation, 2, a2);
  float h1 = 0.5f * c1->length, h2 = 0.5f * c2->length;
  float k12 = dDot(a1, a2);
  // For near-parallel axes (1 - k12² < 1e-5), a2 is flipped to match a1. Capsule-1 parameter s
  // then faces capsule-2 parameter s + k, and [lo, hi] is their shared span. Example: h1 = h2 = 2
  // and d = (-1, -0.5, 0) along x give k = -1 and span [-1, 2].
  if (1.0f - k12 * k12 < 1e-5f) {
    if (k12 < 0.0f) for (float& x : a2) x = -x;
    float d[3];
    sub3(d, p1, p2);
    float k = dDot(a1, d);
    float lo = std::max(-h1, -h2 - k), hi = std::min(h1, h2 - k);
    if (lo <= hi) {
      auto at = [&](float s, ContactGeom* out) {
        float q1[3], q2[3];
        for (int i = 0; i < 3; ++i) {
          q1[i] = p1[i] + s * a1[i];
          q2[i] = p2[i] + (s + k) * a2[i];
        }
        return CollideSpheres(q1, c1->radius, q2, c2->radius, out);
      };
      // Two records are written at the span ends only if both collide and the caller allows two.
      // Otherwise one record at the midpoint overwrites the first, and disjoint spans fall to the
      // general segment test.
      if ((flags & 0xFFFF) >= 2 && lo < hi) {
        if (at(lo, contacts) && at(hi, contactAt(contacts, 1, stride))) return 2;
      }
      return at(0.5f * (lo + hi), contacts);
    }
  }
  float e1[3], e2[3], f1[3], f2[3], cp1[3], cp2[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = p1[i] + h1 * a1[i];
    e2[i] = p1[i] - h1 * a1[i];
    f1[i] = p2[i] + h2 * a2[i];
    f2[i] = p2[i] - h2 * a2[i];
  }
  ClosestLineSegmentPoints(e1, e2, f1, f2, cp1, cp2);
  return CollideSpheres(cp1, c1->radius, cp2, c2->radius, contacts);
}

int CollideCapsulePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* cap = static_cast<dxCapsule*>(o1);
  const float* n = static_cast<dxPlane*>(o2)->p;
  float axis[3];
  axisOf(cap->rotation, 2, axis);
  // e1 is the end further along -n, so the deeper one. If e1 does not reach the plane, e2 cannot
  // either, so the function returns 0 at once.
  float s = dDot(n, axis) > 0.0f ? -1.0f : 1.0f;
  float e1[3], e2[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = cap->position[i] + s * 0.5f * cap->length * axis[i];
    e2[i] = cap->position[i] - s * 0.5f * cap->length * axis[i];
  }
  float depth1 = n[3] - dDot(n, e1) + cap->radius;
  if (depth1 < 0.0f) return 0;
  dCopy3(contacts->normal, n);
  for (int i = 0; i < 3; ++i) contacts->pos[i] = e1[i] - n[i] * cap->radius;
  contacts->depth = depth1;
  // The second record, for the other end, is written only when the caller allows two and that end
  // also penetrates.
  if ((flags & 0xFFFF) < 2) return 1;
  float depth2 = n[3] - dDot(n, e2) + cap->radius;
  if (depth2 < 0.0f) return 1;
  ContactGeom* c = contactAt(contacts, 1, stride);
  dCopy3(c->normal, n);
  for (int i = 0; i < 3; ++i) c->pos[i] = e2[i] - n[i] * cap->radius;
  c->depth = depth2;
  return 2;
}

int CollideBoxPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* box = static_cast<dxBox*>(o1);
  const float* n = static_cast<dxPlane*>(o2)->p;
  const float* R = box->rotation;
  const float* side = box->side;
  float ax[3][3], A[3], B[3];
  for (int i = 0; i < 3; ++i) {
    axisOf(R, i, ax[i]);
    A[i] = side[i] * dDot(n, ax[i]);
    B[i] = std::fabs(A[i]);
  }
  // A[i] is edge i projected on n. depth measures the box's deepest vertex below the plane, n·x =
  // d.
  float depth = n[3] + 0.5f * (B[0] + B[1] + B[2]) - dDot(n, box->position);
  if (depth < 0.0f) return 0;
  int m = flags & 0xFFFF;
  if (m < 1) m = 1;
  if (m > 3) m = 3;
  float q[3];
  dCopy3(q, box->position);
  // q is that deepest vertex: half an edge along each axis against the sign of A.
  for (int i = 0; i < 3; ++i) {
    float k = A[i] > 0.0f ? -0.5f : 0.5f;
    for (int j = 0; j < 3; ++j) q[j] += k * side[i] * ax[i][j];
  }
  dCopy3(contacts->pos, q);
  dCopy3(contacts->normal, n);
  contacts->depth = depth;
  // The normal is stored in every allowed record, used or not.
  for (int i = 1; i < m; ++i) dCopy3(contactAt(contacts, i, stride)->normal, n);
  if (m == 1) return 1;
  int first;
  // Extra contacts are the vertices next to q along the edges most parallel to the plane (smallest
  // B). The loop stops at the first step whose running depth goes negative. Example: side (2, 2,
  // 2), axis-aligned, centre z = 0.9 over z = 0: depth 0.1, q = (1, 1, -0.1), and then (1, -1,
  // -0.1) and (-1, 1, -0.1), both at 0.1.
  if (B[0] < B[1]) first = B[2] < B[0] ? 2 : 0;
  else first = B[2] < B[1] ? 2 : 1;
  int order[2] = {first, -1};
  if (m == 3) {
    int o[2], k = 0;
    for (int i = 0; i < 3; ++i)
      if (i != first) o[k++] = i;
    order[1] = B[o[0]] < B[o[1]] ? o[0] : o[1];
  }
  int count = 1;
  float running = depth;
  for (int step = 0; step < m - 1; ++step) {
    int j = order[step];
    running -= B[j];
    if (running < 0.0f) break;
    ContactGeom* c = contactAt(contacts, count, stride);
    float sg = A[j] > 0.0f ? 1.0f : -1.0f;
    for (int k = 0; k < 3; ++k) c->pos[k] = q[k] + sg * side[j] * ax[j][k];
    c->depth = running;
    ++count;
  }
  return count;
}

// ---------------------------------------------------------------- box-box

namespace {

// Returns the index of the largest entry. Axis 2 wins any tie it is part of, and axis 0 wins a tie
// with axis 1.
int mostParallelAxis(const float a[3]) {   // a: |normal . axis k|
  if (a[1] > a[0] && a[1] > a[2]) return 1;
  if (a[1] <= a[0] && a[0] > a[2]) return 0;
  return 2;
}

// Clips the incident box's face facing the reference box against the
// reference face (axis codeN of the reference box, normal2 pointing from it
// towards the incident box). Positions are written relative to pa + offset.
int faceClip(const float* pa, const float* Ra, const float* Sa, const float* pb, const float* Rb, const float* Sb,
             const float* normal2, int codeN, int maxc, ContactGeom* contacts, int stride) {
  // nr holds the normal in the incident box's frame. Its most parallel axis, lanr, picks the
  // incident face, and the face taken is the one pointing back towards the reference box.
  float nr[3], anr[3], colB[3][3], colA[3][3];
  for (int k = 0; k < 3; ++k) {
    axisOf(Rb, k, colB[k]);
    axisOf(Ra, k, colA[k]);
    nr[k] = dDot(normal2, colB[k]);
    anr[k] = std::fabs(nr[k]);
  }
  int lanr = mostParallelAxis(anr);
  float center[3];
  for (int i = 0; i < 3; ++i) {
    center[i] = pb[i] - pa[i];
    if (nr[lanr] < 0.0f) center[i] += Sb[lanr] * colB[lanr][i];
    else center[i] -= Sb[lanr] * colB[lanr][i];
  }
  // code1 and code2 are the reference face's in-plane axes; a1 and a2 are the incident face's.
  int code1 = codeN == 0 ? 1 : 0;
  int code2 = codeN == 2 ? 1 : 2;
  int a1 = lanr == 0 ? 1 : 0;
  int a2 = lanr == 2 ? 1 : 2;
  // The incident face's four corners are expressed in the reference face's 2D coordinates: centre
  // (c1, c2) plus or minus the half edges mapped through the m matrix.
  float c1 = dDot(center, colA[code1]), c2 = dDot(center, colA[code2]);
  float m11 = dDot(colA[code1], colB[a1]), m12 = dDot(colA[code1], colB[a2]);
  float m21 = dDot(colA[code2], colB[a1]), m22 = dDot(colA[code2], colB[a2]);
  float k1 = m11 * Sb[a1], k2 = m21 * Sb[a1], k3 = m12 * Sb[a2], k4 = m22 * Sb[a2];
  float quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                   c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
  float rect[2] = {Sa[code1], Sa[code2]};
  float ret[16];
  int n = intersectRectQuad(rect, quad, ret);
  if (n < 1) return 0;
  // Inverting the same 2x2 map recovers each clipped point's position on the incident face. A zero
  // determinant means the incident face projects edge-on, and no contact is made.
  float det = m11 * m22 - m12 * m21;
  if (det == 0.0f) return 0;
  det = 1.0f / det;
  float point[8][3], dep[8];
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    float x = ret[2 * j] - c1, y = ret[2 * j + 1] - c2;
    float u = (m22 * x - m12 * y) * det;
    float v = (-m21 * x + m11 * y) * det;
    float pt[3];
    for (int i = 0; i < 3; ++i) pt[i] = center[i] + u * colB[a1][i] + v * colB[a2][i];
    // Depth is how far the point lies inside the reference face plane. Points up to 0.01 outside
    // are kept at depth 0, and ret is compacted in step so that cullPoints sees only kept points.
    float d = Sa[codeN] - dDot(normal2, pt);
    if (d >= -0.01f) {
      if (d < 0.0f) d = 0.0f;
      dCopy3(point[kept], pt);
      dep[kept] = d;
      ret[2 * kept] = ret[2 * j];
      ret[2 * kept + 1] = ret[2 * j + 1];
      ++kept;
    }
  }
  if (kept < 1) return 0;
  // The count is maxc clamped to 1..kept. When there are more points than that, cullPoints keeps
  // the deepest point plus others spread around it. Normals are not written here.
  int m = maxc < 1 ? 1 : maxc > kept ? kept : maxc;
  int idx[8];
  if (kept > m) {
    int deepest = 0;
    for (int i = 1; i < kept; ++i)
      if (dep[i] > dep[deepest]) deepest = i;
    cullPoints(kept, ret, m, deepest, idx);
  } else {
    for (int i = 0; i < m; ++i) idx[i] = i;
  }
  for (int j = 0; j < m; ++j) {
    ContactGeom* c = contactAt(contacts, j, stride);
    for (int i = 0; i < 3; ++i) c->pos[i] = point[idx[j]][i] + pa[i];
    c->depth = dep[idx[j]];
  }
  return m;
}

}  // namespace

// Separating axis test over 15 axes: codes 1–3 are box 1's faces, 4–6 box 2's faces, and 7–15 the
// edge pairs (i, j). `s` keeps the largest, least negative, separation, and any positive value
// means no contact. side1 and side2 are full lengths.
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float* normal, float* depth, int* returnCode, int maxc, ContactGeom* contacts,
           int stride) {
  float A[3], B[3], p[3], pp[3], R[3][3], Q[3][3];
  for (int i = 0; i < 3; ++i) {
    A[i] = 0.5f * side1[i];
    B[i] = 0.5f * side2[i];
  }
  sub3(p, p2, p1);
  dMultiply1_331(pp, R1, p);
  float ax1[3][3], ax2[3][3];
  for (int k = 0; k < 3; ++k) {
    axisOf(R1, k, ax1[k]);
    axisOf(R2, k, ax2[k]);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // R holds box 2's axes expressed in box 1's frame, and Q their absolute values, used for the
      // projected extents.
      R[i][j] = dDot(ax1[i], ax2[j]);
      Q[i][j] = std::fabs(R[i][j]);
    }
  float s = -kPhysInfinity;
  int code = 0;
  float bestAxis[3] = {0, 0, 0};   // in box 1's frame
  bool invert = false;
  // Box 1's faces.
  for (int i = 0; i < 3; ++i) {
    float s2 = std::fabs(pp[i]) - (A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2]);
    if (s2 > 0.0f) return 0;
    if (s2 > s) {
      s = s2;
      code = 1 + i;
      dSet3(bestAxis, i == 0, i == 1, i == 2);
      invert = pp[i] < 0.0f;
    }
  }
  // Box 2's faces.
  for (int j = 0; j < 3; ++j) {
    float proj = pp[0] * R[0][j] + pp[1] * R[1][j] + pp[2] * R[2][j];
    float s2 = std::fabs(proj) - (A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j]);
    if (s2 > 0.0f) return 0;
    if (s2 > s) {
      s = s2;
      code = 4 + j;
      dSet3(bestAxis, R[0][j], R[1][j], R[2][j]);
      invert = proj < 0.0f;
    }
  }
  // Edge pairs, in box 1's frame.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // n = e_i × (box 2 axis j) is not unit, so separations are divided by its length l.
      // Near-parallel pairs (l² <= 1e-8) are skipped.
      float e[3] = {static_cast<float>(i == 0), static_cast<float>(i == 1), static_cast<float>(i == 2)};
      float c[3] = {R[0][j], R[1][j], R[2][j]}, n[3];
      dCross(n, e, c);
      float l2 = dLengthSq(n);
      if (!(l2 > 1e-8f)) continue;
      float ext1 = A[0] * std::fabs(n[0]) + A[1] * std::fabs(n[1]) + A[2] * std::fabs(n[2]);
      float ext2 = 0.0f;
      for (int k = 0; k < 3; ++k) ext2 += B[k] * std::fabs(n[0] * R[0][k] + n[1] * R[1][k] + n[2] * R[2][k]);
      float proj = dDot(pp, n);
      float s2 = std::fabs(proj) - (ext1 + ext2);
      if (s2 > 0.0f) return 0;
      float l = sqrtfWii(l2);
      // An edge axis replaces the current best only if it is clearly shallower. With s = -0.1, an
      // edge value of -0.096 is refused, since 1.05 * -0.096 = -0.1008.
      if (l > 0.0f && 1.05f * (s2 / l) > s) {
        s = s2 / l;
        code = 7 + 3 * i + j;
        for (int k = 0; k < 3; ++k) bestAxis[k] = n[k] / l;
        invert = proj < 0.0f;
      }
    }
  // code stays 0 only when no separation compares above -infinity, such as with NaN input.
  if (!code) return 0;
  // The normal is turned to world and flipped so that it points from box 1 towards box 2. depth is
  // the positive overlap.
  dMultiply0_331(normal, R1, bestAxis);
  if (invert) for (int k = 0; k < 3; ++k) normal[k] = -normal[k];
  *depth = -s;
  *returnCode = code;

  // For face codes the reference box is the one owning the face, and the normal passed in must
  // point away from it.
  if (code <= 6) {
    if (code <= 3) return faceClip(p1, R1, A, p2, R2, B, normal, code - 1, maxc, contacts, stride);
    float n2[3] = {-normal[0], -normal[1], -normal[2]};
    return faceClip(p2, R2, B, p1, R1, A, n2, code - 4, maxc, contacts, stride);
  }

  float d1[3], d2[3];
  for (int k = 0; k < 3; ++k) {
    d1[k] = std::fabs(dDot(normal, ax1[k]));
    d2[k] = std::fabs(dDot(normal, ax2[k]));
  }
  int k1 = mostParallelAxis(d1), k2 = mostParallelAxis(d2);
  // When an edge axis is in fact nearly face to face (both boxes have an axis within 0.995 of the
  // normal, and those axes are aligned), clipping gives a better contact set than one point.
  if (d1[k1] > 0.995f && d2[k2] > 0.995f && std::fabs(dDot(ax1[k1], ax2[k2])) > 0.995f) {
    // Face to face after all: clip with box 1's face that faces box 2.
    float sg = dDot(p, ax1[k1]) < 0.0f ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k) normal[k] = sg * ax1[k1][k];
    return faceClip(p1, R1, A, p2, R2, B, normal, k1, maxc, contacts, stride);
  }
  // pa is box 1's corner furthest along the normal; pb is box 2's corner furthest against it.
  float pa[3], pb[3];
  dCopy3(pa, p1);
  dCopy3(pb, p2);
  for (int k = 0; k < 3; ++k) {
    float sa = dDot(normal, ax1[k]) > 0.0f ? A[k] : -A[k];
    float sb = dDot(normal, ax2[k]) > 0.0f ? -B[k] : B[k];
    for (int i = 0; i < 3; ++i) {
      pa[i] += sa * ax1[k][i];
      pb[i] += sb * ax2[k][i];
    }
  }
  // Decodes the edge pair: code 11 gives (11 - 7) / 3 = 1 and (11 - 7) % 3 = 1. A single contact
  // goes at the midpoint of the closest points of the two edge lines.
  const float* ua = ax1[(code - 7) / 3];
  const float* ub = ax2[(code - 7) % 3];
  float alpha, beta;
  LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
  for (int i = 0; i < 3; ++i) {
    pa[i] += ua[i] * alpha;
    pb[i] += ub[i] * beta;
    contacts->pos[i] = 0.5f * (pa[i] + pb[i]);
  }
  contacts->depth = *depth;
  return 1;
}

int CollideBoxBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* b1 = static_cast<dxBox*>(o1);
  auto* b2 = static_cast<dxBox*>(o2);
  float normal[3], depth;
  int code;
  int n = BoxBox(b1->position, b1->rotation, b1->side, b2->position, b2->rotation, b2->side, normal, &depth, &code,
                 flags & 0xFFFF, contacts, stride);
  // BoxBox's normal points from box 1 towards box 2, and its clipping path writes none. Every
  // record therefore gets the negated normal here.
  for (int i = 0; i < n; ++i) {
    ContactGeom* c = contactAt(contacts, i, stride);
    for (int k = 0; k < 3; ++k) c->normal[k] = -normal[k];
  }
  return n;
}

// ---------------------------------------------------------------- capsule-box

int CollideCapsuleBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* cap = static_cast<dxCapsule*>(o1);
  auto* box = static_cast<dxBox*>(o2);
  float r = cap->radius, h = 0.5f * cap->length;
  float a[3], u[3][3], e[3], d[3];
  axisOf(cap->rotation, 2, a);
  for (int k = 0; k < 3; ++k) {
    axisOf(box->rotation, k, u[k]);
    e[k] = 0.5f * box->side[k];
  }
  const float* c = cap->position;
  const float* b = box->position;
  sub3(d, c, b);
  // Tests the box face axes in order 0, 2, 1. sep is the overlap on axis k: the capsule's reach
  // |h·a·u_k| + r plus the half extent, minus the centre distance. Codes k and k + 4 mark the
  // positive and negative side, and ties keep the earlier axis.
  float best = 0.0f;
  int code = -1;
  const int faceOrder[3] = {0, 2, 1};
  for (int k : faceOrder) {
    float du = dDot(d, u[k]);
    float sep = std::fabs(h * dDot(a, u[k])) + r + e[k] - std::fabs(du);
    if (sep < 0.0f) return 0;
    if (code < 0 || sep < best) {
      best = sep;
      code = du > 0.0f ? k : k + 4;
    }
  }
  // Cross axes in the box frame, from the scaled axis components.
  float ha[3] = {h * dDot(a, u[0]), h * dDot(a, u[1]), h * dDot(a, u[2])};
  float dl[3] = {dDot(d, u[0]), dDot(d, u[1]), dDot(d, u[2])};
  float crossAxis[3] = {0, 0, 0};
  const int crossOrder[3] = {1, 0, 2};
  for (int k : crossOrder) {
    float ek[3] = {static_cast<float>(k == 0), static_cast<float>(k == 1), static_cast<float>(k == 2)};
    float n[3];
    dCross(n, ek, ha);
    float l2 = dLengthSq(n);
    if (!(l2 > 1e-6f)) continue;
    float l = 1.0f / sqrtfWii(l2);
    for (float& x : n) x *= l;
    float ext = e[0] * std::fabs(n[0]) + e[1] * std::fabs(n[1]) + e[2] * std::fabs(n[2]);
    float nd = dDot(n, dl);
    float sep = r + ext - std::fabs(nd);
    if (sep < best) {
      if (sep < 0.0f) return 0;
      best = sep;
      code = nd > 0.0f ? 8 : 9;
      dCopy3(crossAxis, n);
    }
  }

  float normal[4] = {0, 0, 0, 0}, depth;
  // When the smallest overlap is at least 0.001 under the radius, the contact comes from the
  // closest points of the capsule segment and the box, not from the axis. A segment touching the
  // box gives length 0 and an arbitrary +x normal.
  if (best <= r - 0.001f) {
    float s1[3], s2[3], lp[3], bp[3], v[4];
    for (int i = 0; i < 3; ++i) {
      s1[i] = c[i] - h * a[i];
      s2[i] = c[i] + h * a[i];
    }
    ClosestLineBoxPoints(s1, s2, b, box->rotation, box->side, lp, bp);
    sub3(v, lp, bp);
    float len = sqrtfWii(dLengthSq(v));
    depth = r - len;
    if (depth < 0.0f) return 0;
    if (len > 0.0f) {
      for (int i = 0; i < 3; ++i) normal[i] = v[i] / len;
    } else {
      normal[0] = 1.0f;
    }
  } else {
    // Maps the code to a world normal pointing from the box towards the capsule, because code k
    // was chosen when the capsule centre lies on u_k's positive side.
    if (code <= 2) dCopy3(normal, u[code]);
    else if (code <= 6) for (int i = 0; i < 3; ++i) normal[i] = -u[code - 4][i];
    else {
      dMultiply0_331(normal, box->rotation, crossAxis);
      if (code == 9) for (int i = 0; i < 3; ++i) normal[i] = -normal[i];
    }
    depth = best;
  }

  float nha = h * dDot(normal, a);
  // When the capsule lies nearly flat against the normal (|a·n| < 0.2), its lowest line is clipped
  // to the box. If clipSegToBox reports success, two records are written without consulting flags.
  // Each end's depth drops by its height above the capsule's lowest point, with tiny negatives
  // under 0.001 set to 0.
  if (std::fabs(dDot(a, normal)) < 0.2f) {
    float P1[3], P2[3];
    for (int i = 0; i < 3; ++i) {
      P1[i] = c[i] - h * a[i] - r * normal[i];
      P2[i] = c[i] + h * a[i] - r * normal[i];
    }
    if (clipSegToBox(P1, P2, b, box->rotation, e)) {
      float lowest = dDot(normal, c) - r - std::fabs(nha);
      const float* P[2] = {P1, P2};
      for (int j = 0; j < 2; ++j) {
        ContactGeom* g = contactAt(contacts, j, stride);
        dCopy3(g->pos, P[j]);
        dCopy3(g->normal, normal);
        float dj = depth - (dDot(normal, P[j]) - lowest);
        if (dj < 0.0f && dj > -0.001f) dj = 0.0f;
        g->depth = dj;
      }
      return 2;
    }
  }
  float end[3];
  // Otherwise one record goes at the capsule end lying further against the normal, pushed out by
  // r. An axis exactly perpendicular to the normal uses the centre.
  float sg = nha > 0.0f ? -1.0f : nha < 0.0f ? 1.0f : 0.0f;
  for (int i = 0; i < 3; ++i) end[i] = c[i] + sg * h * a[i] - r * normal[i];
  dCopy3(contacts->pos, end);
  dCopy3(contacts->normal, normal);
  contacts->depth = depth;
  return 1;
}
