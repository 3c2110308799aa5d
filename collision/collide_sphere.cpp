// Sphere tests: the moving sphere against triangles, spheres and tubes (game
// sweeps, nearest hit), the static sphere against triangles (solver contacts)
// and against spheres and capsules (straight into a result slot).

#include <cfloat>
#include <cmath>

#include "collision/collide_dist.h"
#include "collision/collide_internal.h"
#include "collision/collide_utils.h"
#include "core/fatal.h"

namespace {

constexpr float kEps = 1.1920929e-07f;
// Cosine limit: when the direction from the closest point to the centre lies within it of the face
// normal, the contact counts as a face contact.
constexpr float kNormalTol = 0.95f;

// Lexicographic order on x, then y, then z; equal vertices do not precede.
bool precedes(const CVector& a, const CVector& b) {
  // For each edge, taken from start to end in winding order, isTriEdgeIgnored returns
  // precedes(end, start), so a neighbour listing the same edge reversed gets the opposite answer
  // when the ends differ, and exactly one of the two ignores it.
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

// Barycentric (s, t) midpoints of edges 0 (t = 0), 1 (s + t = 1) and 2 (s = 0), for points v0 +
// s(v1 - v0) + t(v2 - v0).
const float kEdgeMid[3][2] = {{0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}};

}  // namespace

// Bits 0-2 mark edges v0-v1, v1-v2, v2-v0 and bits 3-5 mark vertices v0, v1, v2. On an edge whose
// bit is clear (tried in the order 0, 2, 1), it returns false at an end vertex whose bit is set
// and otherwise that edge's tie-break. Off every clear edge it returns false.
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t) {
  const uint32_t f = tri.flags;
  if (!(f & 1) && std::fabs(t) <= kEps) {
    if (((f & 8) && std::fabs(s) <= kEps) || ((f & 16) && std::fabs(s - 1.0f) <= kEps)) return false;
    return precedes(tri.v1, tri.v0);
  }
  if (!(f & 4) && std::fabs(s) <= kEps) {
    if (((f & 8) && std::fabs(t) <= kEps) || ((f & 32) && std::fabs(t - 1.0f) <= kEps)) return false;
    return precedes(tri.v0, tri.v2);
  }
  if (!(f & 2) && std::fabs(s + t - 1.0f) <= kEps) {
    if (((f & 16) && std::fabs(t) <= kEps) || ((f & 32) && std::fabs(s) <= kEps)) return false;
    return precedes(tri.v2, tri.v1);
  }
  return false;
}

void calcEdgePlane(const SCollisionTri& tri, int k, CVector* plane, float* length) {
  CVector e = tri.vert((k + 1) % 3) - tri.vert(k);
  float len = e.length();
  if (len > 0.0f) {
    *plane = crossProduct(tri.normal(), e / len);
  } else {
    plane->zero();
  }
  *length = len;
}

// Goes on only when triBoxLargestGap is negative and the motion heads into the face; a NaN fails
// both tests.
bool CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& s, const SCollisionTri* tri) {
  if (!(triBoxLargestGap(box, *tri) < 0.0f)) return false;
  float d = motionDir * tri->normal();
  if (!(d < 0.0f)) return false;
  return sphereSweepTriangle_passedTrivialReject(s, tri, d * motionLength);
}

bool CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& s, const SCollisionTri* tri,
                                                            float approach) {
  const CVector n = tri->normal();
  const CVector& c = s.centre;
  const float R = s.radius;
  float h = n * (c - tri->v0);
  if (h < 0.0f) return false;                 // the centre is behind the plane
  // Fraction at which the height reaches R: h = 3, R = 1 and approach = -4 give sf = 0.5. A centre
  // already within R of the plane gives a negative sf.
  float sf = (R - h) / approach;
  if (sf >= t || sf > 1.0f) return false;
  CVector plane[3];
  float length[3];
  for (int k = 0; k < 3; ++k) calcEdgePlane(*tri, k, &plane[k], &length[k]);

  // Face contacts are tried only after startT; otherwise only edges and vertices are swept.
  if (sf > startT) {
    CVector P = c + motion * sf - n * R;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      float dist = plane[k] * (P - tri->vert(k));
      bool bit = (tri->flags >> k) & 1;
      // When P lies on the plane of a clear-bit edge that the tie-break ignores, the whole
      // triangle reports nothing, edges and vertices included.
      if (dist >= -kEps) {
        if (dist <= kEps && !bit && isTriEdgeIgnored(*tri, kEdgeMid[k][0], kEdgeMid[k][1])) return false;
        continue;
      }
      // When P is outside a clear-bit edge while moving out across it, the triangle gives up;
      // otherwise the edges and vertices decide.
      if (!bit && plane[k] * motion < 0.0f) return false;
      inside = false;
      break;
    }
    if (inside) {
      updateIntersectT(sf);
      SCollisionResult* slot = nextResult(sf);
      if (!slot) GTFO("Invalid intersection point.\n");
      slot->setContext(context);
      slot->position = P;
      slot->normal = n;
      slot->keyT = sf;
      slot->triCopy.set(*tri);
      return true;
    }
  }

  // Edges, then vertices: each a zero-radius tube or sphere.
  currentTri = tri;
  // Edge and vertex results pick up currentTri, set just above; each return below resets it.
  CVector cEnd = c + motion;
  bool hit = false;
  for (int k = 0; k < 3; ++k) {
    bool bit = (tri->flags >> k) & 1;
    if (!(bit || !isTriEdgeIgnored(*tri, kEdgeMid[k][0], kEdgeMid[k][1]))) continue;
    if (!(length[k] > kEps)) continue;
    // Start and end centre distances from edge k's plane, positive on the face test's inside. The
    // path is straight, so both below -R keep the sphere past the edge throughout; hits from
    // earlier edges still count.
    float a0 = plane[k] * (c - tri->vert(k)), a1 = plane[k] * (cEnd - tri->vert(k));
    if (a0 < -R && a1 < -R) {
      // Wholly outside this edge over the motion: nothing further can touch.
      currentTri = nullptr;
      return hit;
    }
    // Swept as a zero-radius tube only when the centre starts or ends within kEps of the plane or
    // outside it.
    if (a0 < kEps || a1 < kEps) hit |= sphereSweepTube(s, tri->vert(k), tri->vert((k + 1) % 3), 0.0f);
  }
  for (int k = 0; k < 3; ++k)
    if ((tri->flags >> (3 + k)) & 1) hit |= sphereSweepSphere(s, tri->vert(k), 0.0f);
  currentTri = nullptr;
  return hit;
}

bool CCollisionInfo::sphereSweepSphere(const SCollisionSphere& s, const CVector& c, float r) {
  const CVector& c0 = s.centre;
  CVector d = c - c0;
  float S = (s.radius + r) * (s.radius + r);
  float p = d * motionDir;
  float sf = 0.0f;
  float dd = d.lengthSq();
  if (dd >= S) {
    if (p < kEps || motionLengthSq < kEps) return false;
    // q is S minus the squared distance from c to the motion line. Example: c is 5 ahead on the
    // line and the radii sum to 2, so q = 4 and e = 5 - 2 = 3.
    float q = S + p * p - dd;
    if (q <= 0.0f) return false;
    float e = p - sqrtfWii(q);
    if (!(e > startT * motionLength && e <= motionLength && e < t * motionLength)) return false;
    sf = e / motionLength;
  }
  updateIntersectT(sf);
  SCollisionResult* slot = nextResult(sf);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  CVector c1 = c0 + motion * sf;
  // The normal runs from the fixed centre to the moving one. Depth is how far the remaining 1 - sf
  // of the motion drives into it.
  CVector away = c1 - c;
  if (away.length() >= 1e-5f) {
    CVector n = away.normalized();
    slot->normal = n;
    slot->position = c + n * r;
    slot->depth = -(n * motion) * std::fmax(0.0f, 1.0f - sf);
  } else if (motionLength >= kEps) {
    // Coincident centres fall back to the reversed motion direction, then to +z.
    slot->normal = -motionDir;
    slot->position = c - motionDir * r;
    slot->depth = motionLength + r;
  } else {
    slot->normal.set(0.0f, 0.0f, 1.0f);
    slot->position = c - CVector(0.0f, 0.0f, r);
    slot->depth = r;
  }
  slot->rangeMax = FLT_MAX;
  slot->keyT = sf;
  setSweepTriangle(slot, currentTri);
  return true;
}

bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& s, const CVector& a, const CVector& b, float r) {
  SCollisionTube tube;
  tube.setup(a, b, r);
  return sphereSweepTube(s, tube);
}

bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& s, const SCollisionTube& tube) {
  const float R = s.radius;
  if (tube.radius + R <= kEps || tube.halfLength <= kEps) return false;
  float t0, t1;
  // contactTubeLn grows the tube by R, giving the fractions of motion at which the centre enters
  // and leaves the infinite cylinder. An entry before startT yields to the exit.
  if (!contactTubeLn(tube, R, s.centre, motion, &t0, &t1)) return false;
  if (t0 < 0.0f && t1 < 0.0f) return false;
  float sf = t0 < startT ? t1 : t0;
  if (!(sf <= 1.0f && sf < t && sf >= startT)) return false;
  CVector c1 = s.centre + motion * sf;
  // Axial position measured from tube.a; anything outside 0..2 halfLength is rejected, as the
  // cylinder has no caps.
  float h = tube.axis * (c1 - tube.a);
  if (h < 0.0f || h > 2.0f * tube.halfLength) return false;
  CVector n = (c1 - tube.a - tube.axis * h).normalized();
  if (!(n * motion < 0.0f)) return false;
  updateIntersectT(sf);
  SCollisionResult* slot = nextResult(sf);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  slot->position = c1 - n * R;
  slot->normal = n;
  slot->depth = -(n * motion) * std::fmax(0.0f, 1.0f - sf);
  slot->rangeMax = FLT_MAX;
  slot->keyT = sf;
  setSweepTriangle(slot, currentTri);
  return true;
}

bool CCollisionInfo::spherePenetrateTriangle(const SCollisionSphere& s, const SCollisionTri* tri) {
  return spherePenetrateTriangleODE(s, tri);
}

bool CCollisionInfo::spherePenetrateTriangleODE(const SCollisionSphere& s, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  const CVector& c = s.centre;
  const float R = s.radius;
  float h = n * (c - tri->v0);
  if (h > R || h <= 0.0f) return false;
  float ps, pt;
  float D2 = dt2TRPT(*tri, c, &ps, &pt);
  if (D2 > R * R || D2 < 0.0f) return false;
  CVector Q = tri->v0 + (tri->v1 - tri->v0) * ps + (tri->v2 - tri->v0) * pt;
  CVector v = c - Q;
  // Face contact when the centre is within 0.01 of Q or points along the normal within kNormalTol.
  bool face = v.lengthSq() <= 1e-4f || v.normalized() * n > kNormalTol;
  if (!face) {
    // Otherwise name Q's feature in isTriEdgeIgnored's bit numbering; a clear bit also makes it a
    // face contact. In both cases the depth comes from D2.
    int bit = -1;
    if (ps == 0.0f && pt == 0.0f) bit = 3;
    else if (ps == 0.0f && pt == 1.0f) bit = 5;
    else if (ps == 0.0f) bit = 2;
    else if (ps == 1.0f) bit = 4;
    else if (pt == 0.0f) bit = 0;
    else if (ps + pt > 0.999988f) bit = 1;
    if (bit >= 0 && !((tri->flags >> bit) & 1)) face = true;
  }
  CVector normal, position;
  if (face) {
    normal = n;
    position = c - n * h;
  } else {
    normal = v.normalized();
    position = Q;
  }
  createResult(position.x, position.y, position.z, normal.x, normal.y, normal.z, R - sqrtfWii(D2), tri, 0.0f, 1.0f,
               nullptr);
  return true;
}

bool CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& s, const CVector& c, float r) {
  CVector d = s.centre - c;
  float sum = s.radius + r;
  if (d.lengthSq() > sum * sum) return false;
  // Touching counts. The normal runs from c toward the query centre and the position lies on the
  // fixed sphere. Radii 1 and 2 with centres 2.5 apart give depth 0.5.
  SCollisionResult* slot = nextResult(0.0f);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  CVector n = d.normalized();
  slot->position = c + n * r;
  slot->normal = n;
  slot->depth = sum - d.length();
  return true;
}

bool CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& s, const CVector& a, const CVector& b, float r) {
  float u;
  // dt2SGPT gives the squared distance and the fraction u of the closest point on a-b. The normal
  // runs from the sphere toward that point, the opposite sense to spherePenetrateSphere.
  float D2 = dt2SGPT(a, b - a, s.centre, &u);
  float sum = s.radius + r;
  if (D2 > sum * sum) return false;
  SCollisionResult* slot = nextResult(0.0f);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  CVector Q = a + (b - a) * u;
  CVector n = (Q - s.centre).normalized();
  slot->position = s.centre + n * s.radius;
  slot->normal = n;
  slot->depth = sum - (Q - s.centre).length();
  return true;
}
