// Capsule against a triangle: the body (a segment with a radius) and its two
// end spheres for solver contacts, and the game sweep of a moving capsule.

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "collision/collide_dist.h"
#include "collision/collide_internal.h"
#include "collision/collide_utils.h"

namespace {

constexpr float kEps = 1.1920929e-07f;
constexpr float kNormalTol = 0.95f;

// Barycentric point: s = t = 0 is v0, s = 1 is v1, t = 1 is v2.
CVector triPoint(const SCollisionTri& tri, float s, float t) {
  return tri.v0 + (tri.v1 - tri.v0) * s + (tri.v2 - tri.v0) * t;
}

bool near(float x, float v) { return std::fabs(x - v) <= kEps; }

}  // namespace

// Rejects when both ends stand more than R above the plane or the midpoint is on or behind it. The
// body test returns 0 for a contact, 1 for none and 2 to stop; unless 2, both end spheres are
// tested too, skipping a negative squared distance, and the result says whether anything was
// added.
bool CCollisionInfo::capsulePenetrateTriangle(const SCollisionCapsule& cap, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  const float R = cap.radius;
  float h0 = n * (cap.a - tri->v0), h1 = n * (cap.a + cap.delta - tri->v0);
  if (h0 > R && h1 > R) return false;
  if ((h0 + h1) * 0.5f <= 0.0f) return false;
  // An axis within kEps of lying in the plane takes the parallel path.
  int code = std::fabs(cap.axis * n) >= kEps ? tubePenetrateTriangle_NonParallel(cap, tri)
                                             : tubePenetrateTriangle_Parallel(cap, tri);
  if (code == 2) return false;
  bool added = code == 0;
  for (const CVector& centre : {cap.a, cap.a + cap.delta}) {
    float s, t;
    float D2 = dt2TRPT(*tri, centre, &s, &t);
    if (D2 < 0.0f) continue;
    added |= capsulePenetrateTriangle_SphereInternal(centre, R, tri, D2, s, t);
  }
  return added;
}

int CCollisionInfo::tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  const float R = tube.radius;
  float s, t, u;
  // dt2TRSG gives triangle parameters s, t and segment parameter u; a negative or out-of-reach
  // squared distance stops the capsule.
  float D2 = dt2TRSG(*tri, tube.a, tube.delta, &s, &t, &u);
  if (D2 < 0.0f || D2 > R * R) return 2;
  if (near(u, 0.0f) || near(u, 1.0f)) return 1;   // the end spheres handle it
  const uint32_t f = tri->flags;
  // Bit 0 marks edge v0-v1 (t 0), bit 2 edge v0-v2 (s 0), bit 1 edge v1-v2 (s + t 1), bits 3 to 5
  // vertices v0 to v2. A nearest point on an unmarked edge returns 1 unless it sits on a marked
  // end vertex; only the first matching edge is checked.
  if (!(f & 1) && near(t, 0.0f)) {
    if (!(((f & 8) && near(s, 0.0f)) || ((f & 16) && near(s, 1.0f)))) return 1;
  } else if (!(f & 4) && near(s, 0.0f)) {
    if (!(((f & 8) && near(t, 0.0f)) || ((f & 32) && near(t, 1.0f)))) return 1;
  } else if (!(f & 2) && near(s + t, 1.0f)) {
    if (!(((f & 16) && near(t, 0.0f)) || ((f & 32) && near(s, 0.0f)))) return 1;
  }
  CVector Q = triPoint(*tri, s, t), P = tube.a + tube.delta * u;
  CVector toQ = Q - P;
  // Capping dist at R keeps depth R - dist non-negative. Example: R 0.5 and dist 0.2 give depth
  // 0.3.
  float dist = std::fmin(toQ.length(), R);
  CVector dir = toQ.normalized();
  // Q above P along n means the axis lies behind the face, so the capsule stops.
  if (dist > 0.01f && dir * n > 0.0f) return 2;
  CVector normal, position;
  // A direction tilted beyond kNormalTol from -n is the normal at Q; otherwise the triangle normal
  // applies at dist below P.
  if (dist > 0.01f && -(dir * n) <= kNormalTol) {
    normal = -dir;
    position = Q;
  } else {
    normal = n;
    position = P - n * dist;
  }
  return createResult(position.x, position.y, position.z, normal.x, normal.y, normal.z, R - dist, tri, 0, 0, nullptr)
             ? 0
             : 1;
}

int CCollisionInfo::tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  SCollidePointList list;
  list.count = 2;
  list.points[0] = tube.a;
  list.points[1] = tube.a + tube.delta;
  list.normals[0].zero();
  list.normals[1].zero();
  SEdgeTri et;
  et.setup(*tri);
  // The segment is clipped to the triangle's sides; with nothing left, the edges decide.
  clipTri(&list, et);
  if (list.count == 0) return tubePenetrateTriangleEdge_Parallel(tube, tri);
  bool any = false;
  for (int i = 0; i < list.count; ++i) {
    const CVector& p = list.points[i];
    // Each point reports on the plane below it at R less its height, floored at zero: R 0.5 and
    // height 0.3 give 0.2.
    float h = n * (p - tri->v0);
    CVector at = p - n * h;
    any |= createResult(at.x, at.y, at.z, n.x, n.y, n.z, std::fmax(0.0f, tube.radius - h), tri, 0, 0, nullptr);
  }
  return any ? 0 : 1;
}

int CCollisionInfo::tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SCollisionTri* tri) {
  const float R = tube.radius;
  const float len = 2.0f * tube.halfLength;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    if ((tri->flags >> k) & 1) continue;   // an exposed edge adds nothing here
    CVector V = tri->vert(k), e = tri->vert((k + 1) % 3) - V;
    // Parallel to the axis when their cross product vanishes.
    bool parallel = crossProduct(tube.axis, e).lengthSq() <= kEps * e.lengthSq();
    if (!parallel) {
      float u, w;
      // u runs along the edge and w along the axis; u maps to the triangle's s, t. Example: edge 1
      // at u 0.25 gives s 0.75, t 0.25.
      float D2 = dt2SGSG(V, e, tube.a, tube.delta, &u, &w);
      if (!(D2 < R * R)) continue;
      CVector P = tube.a + tube.delta * w;
      float s = k == 0 ? u : (k == 1 ? 1.0f - u : 0.0f);
      float t = k == 0 ? 0.0f : (k == 1 ? u : 1.0f - u);
      any |= capsulePenetrateTriangle_SphereInternal(P, R, tri, D2, s, t);
      continue;
    }
    // A parallel edge is projected onto the axis and skipped when wholly outside 0 to 2
    // halfLength.
    float p0 = tube.axis * (V - tube.a), p1 = tube.axis * (V + e - tube.a);
    if (std::fmax(p0, p1) < 0.0f || std::fmin(p0, p1) > len) continue;
    CVector off = (V - tube.a) - tube.axis * p0;   // from the axis to the edge line
    float d = off.length();
    if (!(d < R)) continue;
    CVector normal = (-off).normalized();
    // Both ends clamp into that span and map back onto the edge, each reporting at R - d. Example:
    // p0 -1, p1 3, length 2 give fractions 0.25 and 0.75.
    for (float pe : {p0, p1}) {
      float clamped = std::fmin(std::fmax(pe, 0.0f), len);
      float along = p1 != p0 ? (clamped - p0) / (p1 - p0) : 0.0f;
      CVector at = V + e * along;
      any |= createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, R - d, tri, 0, 0, nullptr);
    }
  }
  return any ? 0 : 1;
}

// Needs the centre behind the plane or within R, and a strictly interior point unless the centre
// is on or in front. Behind the plane dist is negated, so depth exceeds R: R 0.5 and 0.2 behind
// give 0.7.
bool CCollisionInfo::capsulePenetrateTriangle_SphereInternal(const CVector& P, float R, const SCollisionTri* tri,
                                                              float D2, float s, float t) {
  if (isTriEdgeIgnored(*tri, s, t)) return false;
  const CVector n = tri->normal();
  float h = n * (P - tri->v0);
  if (!(h <= 0.0f || D2 <= R * R)) return false;
  bool inside = s > kEps && t > kEps && 1.0f - s - t > kEps;
  if (!(h >= 0.0f || inside)) return false;
  CVector Q = triPoint(*tri, s, t);
  CVector toQ = Q - P;
  float dist = toQ.length();
  if (h <= 0.0f) dist = -dist;
  else if (dist > R) dist = R;
  CVector dir = toQ.normalized();
  CVector normal, position;
  if (dist > 0.01f && dir * n > 0.0f) return true;   // pointing along n: no contact here
  if (dist > 0.01f && -(dir * n) <= kNormalTol) {
    normal = -dir;
    position = Q;
  } else {
    normal = n;
    position = P - n * dist;
  }
  return createResult(position.x, position.y, position.z, normal.x, normal.y, normal.z, R - dist, tri, 0, 0, nullptr);
}

// Only motion against n is swept, and vertices sharing an outcode bit of box reject. Marked edges
// whose ends share no outcode bit sweep as zero-radius tubes, marked vertices with code 0 as
// zero-radius spheres, and both end spheres against the face; currentTri is set for these sweeps,
// set again after each end sweep and cleared on return.
bool CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& cap, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  float mn = motion * n;
  if (!(mn < 0.0f)) return false;
  int codes[3];
  for (int i = 0; i < 3; ++i) codes[i] = box.codePoint(tri->vert(i));
  if (codes[0] & codes[1] & codes[2]) return false;
  currentTri = tri;
  bool edgeHit = false;
  for (int k = 0; k < 3; ++k) {
    if (!((tri->flags >> k) & 1)) continue;
    if (codes[k] & codes[(k + 1) % 3]) continue;
    edgeHit |= tubeSweepTube(cap, tri->vert(k), tri->vert((k + 1) % 3), 0.0f);
  }
  // Corners are swept whatever the edges met: an edge's sweep only counts
  // where its closest approach lies within the edge, so the side can reach a
  // corner before any edge meets it.
  bool hit = edgeHit;
  for (int k = 0; k < 3; ++k) {
    if (!((tri->flags >> (3 + k)) & 1) || codes[k] != 0) continue;
    SCollisionSphere v;
    v.setup(tri->vert(k), 0.0f);
    hit |= tubeSweepSphere(cap, v);
  }
  for (const CVector& centre : {cap.a, cap.a + cap.delta}) {
    SCollisionSphere end;
    end.setup(centre, cap.radius);
    hit |= sphereSweepTriangle_passedTrivialReject(end, tri, mn);
    currentTri = tri;
  }
  currentTri = nullptr;
  return hit;
}
