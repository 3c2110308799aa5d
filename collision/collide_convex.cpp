// Convex hull tests: ray, plane, sphere, capsule, box, hull and triangle.
//
// Every solid test is a separating-axis search: each candidate axis gives an
// overlap (the hull's extent towards the other shape minus the other's extent
// towards the hull); a negative overlap ends the test; the smallest overlap
// (an earlier axis winning ties) decides the normal, the depth and the contact
// builder. The first axis, through the two centres, only raises the bar: its
// overlap plus a small bias starts the search and it never makes a contact.
// Normals point from the other shape towards the query hull.

#include <cfloat>
#include <cmath>

#include "collision/collide_contact.h"
#include "collision/collide_internal.h"
#include "core/fatal.h"

namespace {

// Starting bar when the centres coincide; any real overlap lies below it, so the first candidate
// axis tested wins.
constexpr float kInitialBest = 32767.0f;
// Added to the centre axis' overlap so that a face or edge axis with an equal or slightly larger
// overlap still beats it and yields a contact; the capsule test uses the wider bias below.
constexpr float kCentreBias = 0.01f;
constexpr float kCapsuleCentreBias = 0.02f;
constexpr float kDegenerateAxis = 0.0001f;
// Depths above this first try a single-point contact, taken when the moved point passes the other
// shape's containment check, instead of clipping faces or edges.
constexpr float kDeep = 10.05f;
// A face counts as turned against a normal when their dot product is below this, that is, within
// about 5.7 degrees of antiparallel.
constexpr float kFaceAlign = -0.995f;
// The same alignment for the triangle's normal, which is compared with the contact normal directly
// rather than with its negation.
constexpr float kTriFaceAlign = 0.995f;
// 0.995 squared: compared with a squared sine such as sqSine's, it accepts an edge within about
// 5.7 degrees of lying in the plane whose normal it is measured against.
constexpr float kEdgeInPlane = 0.990025f;
constexpr int kMaxEdgeDirections = 48;    // the convex geom's limit of distinct edge directions

// Which candidate axis won the search; kKindNone means the centre axis kept the bar, so no contact
// is made.
enum EKind { kKindNone, kKindFace, kKindOtherFace, kKindEdge, kKindEdgeP, kKindEdgeQ, kKindVertex, kKindVertexP,
             kKindVertexQ, kKindVertexLine };

// The search starts from the centre axis' overlap plus its bias, or from the
// initial best when the centres coincide and that axis has no direction.
float startBest(const CVector& offset, float overlapWithBias) {
  // Example: centres 0.005 apart give a squared offset of 0.000025, not above 0.0001, so the
  // search starts from 32767.
  return offset.lengthSq() <= kDegenerateAxis ? kInitialBest : overlapWithBias;
}

// Builds the face planes on first use; every test below reads planes and face rings, so each calls
// this first, and the cast lets the build run on a hull held as const.
void ensurePlanes(const SCollisionConvexHull& h) {
  if (!h.planesBuilt) const_cast<SCollisionConvexHull&>(h).setupConvexHullFaces();
}

// Largest projection of the hull's vertices on a, with the index of the vertex reaching it when
// idx is given; minProj is its mirror.
float maxProj(const SCollisionConvexHull& h, const CVector& a, int* idx = nullptr) {
  int i;
  float v = h.computeIntervalMaxVert(a.x, a.y, a.z, &i);
  if (idx) *idx = i;
  return v;
}

float minProj(const SCollisionConvexHull& h, const CVector& a, int* idx = nullptr) {
  int i;
  float v = h.computeIntervalMinVert(a.x, a.y, a.z, &i);
  if (idx) *idx = i;
  return v;
}

// Face rings end at the first 255 entry and hold at most 16 vertices.
int ringLength(const uint8_t* ring) {
  int n = 0;
  while (n < 16 && ring[n] != 255) ++n;
  return n;
}

// Squared sine of the angle between e and a unit normal, |e x n|^2 / |e|^2. Example: e = (2,0,0)
// and n = (0,0,1) give 4/4 = 1, an edge lying in the plane; a zero edge gives 0 and never passes
// kEdgeInPlane.
float sqSine(const CVector& e, const CVector& unitN) {
  float ee = e.lengthSq();
  return ee > 0.0f ? crossProduct(e, unitN).lengthSq() / ee : 0.0f;
}

// Reports one contact point with the given normal and depth through createResult, the remaining
// arguments zero or null; true when a result was made.
bool contact(CCollisionInfo* q, const CVector& p, const CVector& n, float depth, const SCollisionTri* tri = nullptr) {
  return q->createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, tri, 0.0f, 0.0f, nullptr);
}

CVector edgeDir(const SCollisionConvexHull& h, int e) {
  return h.vertices[h.edges[e].v[1]] - h.vertices[h.edges[e].v[0]];
}

// The other end of a hull edge from vertex v along the edge's direction; when
// v has no neighbour along it, the edge itself from the edge record.
void hullEdgeFrom(const SCollisionConvexHull& h, int v, int edge, CVector* start, CVector* dir, bool* found) {
  int other = h.findEdgeVert(v, h.edges[edge]);
  *found = other != 255;
  if (*found) {
    *start = h.vertices[v];
    *dir = h.vertices[other] - h.vertices[v];
  } else {
    *start = h.vertices[h.edges[edge].v[0]];
    *dir = edgeDir(h, edge);
  }
}

}  // namespace

// ---- ray ---------------------------------------------------------------------

bool CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& r, SCollisionConvexHull& h) {
  ensurePlanes(h);
  // Over the faces the ray starts outside of (gap not positive) and runs into (md negative), tt =
  // gap / md is the entry time on that plane, and the latest entry is kept. Example: start z = 5,
  // delta (0,0,-10), face normal (0,0,1) and d = 1 give gap -4, md -10, tt 0.4.
  float best = -kCollideFltEpsilon;
  int face = -1;
  for (int i = 0; i < h.faceCount; ++i) {
    const SCollisionConvexHull::SFace& f = h.planes[i];
    float md = f.normal * r.delta;
    float gap = f.d - f.normal * r.start;
    if (!(md < 0.0f) || gap > 0.0f) continue;
    float tt = gap / md;
    if (tt > best) {
      best = tt;
      face = i;
    }
  }
  // No qualifying face means the ray starts inside every face plane or runs away from each face it
  // is outside; a hit no nearer than the current t is also dropped.
  if (face < 0 || best < 0.0f || !(best < t)) return false;
  CVector p = r.start + r.delta * best;
  // Exit times are not tracked, so the latest entry alone does not prove the ray passes through
  // the hull; the point is checked against the hull instead.
  if (h.containsPointCH(p) == 1) return false;
  // The query's t is lowered to this hit before a result slot keyed by the same time is taken; a
  // missing slot is logged and the hit dropped.
  updateIntersectT(best);
  SCollisionResult* slot = nextResult(best);
  if (!slot) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::rayIntersectConvexHull() Ray nextResult\n");
    return false;
  }
  slot->setContext(context);
  slot->position = p;
  slot->normal = h.planes[face].normal;
  slot->keyT = best;
  return true;
}

// ---- plane -------------------------------------------------------------------

bool CCollisionInfo::convexHullPenetratePlane(SCollisionConvexHull& h, const CVector& n, float d) {
  ensurePlanes(h);
  // The plane is n . p = -d; a hull whose centre lies behind it is not tested, so the plane is
  // one-sided.
  float e = -d;
  if (n * h.centre < e) return false;
  int vm;
  // Depth is how far the hull's lowest vertex along n lies below the plane; example: e = 0 and a
  // lowest projection of -0.3 give 0.3.
  float depth = e - minProj(h, n, &vm);
  if (depth < 0.0f) return false;
  if (depth > kDeep) return contact(this, h.vertices[vm], n, depth);
  // With a hull face turned against n, every ring vertex on or below the plane is a contact;
  // otherwise the lowest vertex, plus the far end of an edge from it that lies nearly in the plane
  // when that end is below too.
  int face = h.mostParallelFace(n, nullptr, nullptr);
  bool any = false;
  if (face >= 0 && h.planes[face].normal * n < kFaceAlign) {
    const uint8_t* ring = h.faceList(face);
    for (int i = 0, count = ringLength(ring); i < count; ++i) {
      const CVector& v = h.vertices[ring[i]];
      if (n * v <= e) any |= contact(this, v, n, depth);
    }
    return any;
  }
  float value;
  int vb = h.getEdgeVertPerp(vm, n, &value);
  any |= contact(this, h.vertices[vm], n, depth);
  if (vb != 255 && value > kEdgeInPlane && n * h.vertices[vb] <= e) any |= contact(this, h.vertices[vb], n, depth);
  return any;
}

// ---- sphere ------------------------------------------------------------------

bool CCollisionInfo::convexHullPenetrateSphere(SCollisionConvexHull& h, const SCollisionSphere& s) {
  ensurePlanes(h);
  const CVector& c = s.centre;
  const float r = s.radius;
  // off points from the hull towards the sphere; along a unit axis pointing that way the overlap
  // is the hull's maximum minus the sphere's minimum, axis . c - r.
  CVector off = c - h.centre;
  CVector axis0 = off.normalized();
  float best = startBest(off, maxProj(h, axis0) - (axis0 * c - r) + kCentreBias);
  if (best < 0.0f) return false;
  EKind kind = kKindNone;
  int bestFace = -1;
  CVector bestA(0, 0, 0), bestB(0, 0, 0);   // edge ends or vertex
  bool inside = true;
  for (int i = 0; i < h.faceCount; ++i) {
    // sd is how far the centre lies inside this face's plane; example: sd -0.2 with r 0.5 overlaps
    // by 0.3, while sd -0.6 separates.
    float sd = h.planes[i].d - h.planes[i].normal * c;
    float overlap = sd + r;
    if (overlap < 0.0f) return false;
    // inside stays true only while the centre is within every face plane; then edge and vertex
    // axes are skipped and the face axes decide against the centre axis.
    if (sd < 0.0f) inside = false;
    if (overlap < best) {
      best = overlap;
      kind = kKindFace;
      bestFace = i;
    }
  }
  if (!inside) {
    for (int f = 0; f < h.faceCount; ++f) {
      const uint8_t* ring = h.faceList(f);
      int n = ringLength(ring);
      for (int i = 0; i < n; ++i) {
        const CVector& a = h.vertices[ring[(i + n - 1) % n]];
        const CVector& b = h.vertices[ring[i]];
        CVector e = b - a;
        if (e.x < 0.0f) continue;   // each edge once
        float ee = e.lengthSq();
        if (ee <= 0.0f) continue;
        // q is the closest point to the centre on the edge's unbounded line; the axis from it to
        // the centre is measured in whichever direction faces the sphere.
        CVector q = a + e * (((c - a) * e) / ee);
        CVector axis = c - q;
        if (axis.lengthSq() <= kDegenerateAxis) continue;
        axis.normalize();
        float overlap = axis * off > 0.0f ? maxProj(h, axis) - (axis * c - r) : (axis * c + r) - minProj(h, axis);
        if (overlap < 0.0f) return false;
        if (overlap < best) {
          best = overlap;
          kind = kKindEdge;
          bestA = a;
          bestB = b;
        }
      }
    }
    for (int i = 0; i < h.vertexCount; ++i) {
      CVector axis = c - h.vertices[i];
      if (axis.lengthSq() < kDegenerateAxis) continue;
      axis.normalize();
      // Only vertex axes leading towards the sphere's side of the hull are tested.
      if (!(axis * off > 0.0f)) continue;
      float overlap = maxProj(h, axis) - (axis * c - r);
      if (overlap < 0.0f) return false;
      if (overlap < best) {
        best = overlap;
        kind = kKindVertex;
        bestA = h.vertices[i];
      }
    }
  }
  // Each normal points from the sphere into the hull: the reversed face normal, from the centre to
  // the nearest point of the clamped edge, or from the centre to the vertex.
  CVector normal;
  switch (kind) {
    case kKindFace: normal = -h.planes[bestFace].normal; break;
    case kKindEdge: {
      CVector e = bestB - bestA;
      float k = (c - bestA) * e, ee = e.lengthSq();
      float u = k <= 0.0f ? 0.0f : (k >= ee ? 1.0f : k / ee);
      normal = (bestA + e * u - c).normalized();
      break;
    }
    case kKindVertex: normal = (bestA - c).normalized(); break;
    default: return false;
  }
  // The contact lies r - best from the centre along the normal, on the hull's surface; example: r
  // 1 and depth 0.25 put it 0.75 from the centre.
  return contact(this, c + normal * (r - best), normal, best);
}

// ---- capsule -----------------------------------------------------------------

bool CCollisionInfo::convexHullPenetrateCapsule(SCollisionConvexHull& h, const SCollisionCapsule& cap) {
  ensurePlanes(h);
  // P and Q are the segment's ends and A runs from P to Q; its midpoint M stands in for the
  // capsule's centre.
  const CVector P = cap.a, Q = cap.a + cap.delta, A = cap.delta;
  const float r = cap.radius;
  CVector M = P + A * 0.5f;
  CVector off = M - h.centre;
  CVector axis0 = off.normalized();
  // The centre axis measures the capsule from whichever end reaches less far along it.
  float best = startBest(off, maxProj(h, axis0) - (std::fmin(axis0 * P, axis0 * Q) - r) + kCapsuleCentreBias);
  if (best < 0.0f) return false;
  EKind kind = kKindNone;
  int bestFace = -1, hullVert = -1;
  CVector deeperEnd = P, bestNormal(0, 0, 0), edgeA(0, 0, 0), edgeB(0, 0, 0), theEnd(0, 0, 0);

  auto take = [&](float overlap, EKind k) {
    if (overlap < best) {
      best = overlap;
      kind = k;
      return true;
    }
    return false;
  };
  // Overlap along an axis pointing from the hull towards the capsule's point X,
  // remembering the hull's extreme vertex.
  auto towards = [&](const CVector& axis, const CVector& X, int* idx) { return maxProj(h, axis, idx) - (axis * X - r); };

  for (int i = 0; i < h.faceCount; ++i) {
    const CVector& m = h.planes[i].normal;
    float mp = m * P, mq = m * Q;
    // Each face is measured against the capsule end lower along its normal; that end is kept for
    // the single-point fallback, Q on a tie.
    float overlap = h.planes[i].d - std::fmin(mp, mq) + r;
    if (overlap < 0.0f) return false;
    if (take(overlap, kKindFace)) {
      bestFace = i;
      deeperEnd = mq <= mp ? Q : P;
      hullVert = -1;
      bestNormal = -m;
    }
  }
  for (int f = 0; f < h.faceCount; ++f) {
    const uint8_t* ring = h.faceList(f);
    int n = ringLength(ring);
    for (int i = 0; i < n; ++i) {
      const CVector& a = h.vertices[ring[(i + n - 1) % n]];
      const CVector& b = h.vertices[ring[i]];
      CVector e = b - a;
      if (e.x < 0.0f) continue;
      float ee = e.lengthSq();
      if (ee <= 0.0f) continue;
      // Each end X is tested against the edge only when it projects within the edge, and only when
      // X is the nearer end along the axis from the edge and that axis faces the capsule's side of
      // the hull.
      for (int endIndex = 0; endIndex < 2; ++endIndex) {
        const CVector& X = endIndex == 0 ? P : Q;
        const CVector& Y = endIndex == 0 ? Q : P;
        float lambda = ((X - a) * e) / ee;
        if (lambda < 0.0f || lambda > 1.0f) continue;
        CVector axis = X - (a + e * lambda);
        if (axis.lengthSq() < kDegenerateAxis) continue;
        axis.normalize();
        if (!(axis * X <= axis * Y) || !(axis * off > 0.0f)) continue;
        int idx;
        float overlap = towards(axis, X, &idx);
        if (overlap < 0.0f) return false;
        if (take(overlap, endIndex == 0 ? kKindEdgeP : kKindEdgeQ)) {
          hullVert = idx;
          bestNormal = -axis;
          edgeA = a;
          edgeB = b;
          theEnd = X;
        }
      }
      // Edge against the capsule's line: the axis across both is oriented by off, and the reported
      // normal is rebuilt from cap.axis and turned to point against off.
      CVector axis = crossProduct(e, A);
      if (axis.lengthSq() < kDegenerateAxis) continue;
      axis.normalize();
      int idx;
      float overlap;
      if (axis * off > 0.0f) overlap = towards(axis, P, &idx);
      else overlap = (axis * P + r) - minProj(h, axis, &idx);
      if (overlap < 0.0f) return false;
      if (take(overlap, kKindEdge)) {
        hullVert = idx;
        CVector nrm = crossProduct(e, cap.axis).normalized();
        if (nrm * off > 0.0f) nrm = -nrm;
        bestNormal = nrm;
      }
    }
  }
  for (int i = 0; i < h.vertexCount; ++i) {
    const CVector& v = h.vertices[i];
    // Vertex against each end: the axis from v to that end, taken only when that end is the nearer
    // one and v lies at or beyond the hull centre along it.
    for (int endIndex = 0; endIndex < 2; ++endIndex) {
      const CVector& X = endIndex == 0 ? P : Q;
      const CVector& Y = endIndex == 0 ? Q : P;
      CVector axis = X - v;
      if (axis.lengthSq() <= kDegenerateAxis) continue;
      axis.normalize();
      if (!(axis * X <= axis * Y) || !((v - h.centre) * axis >= 0.0f)) continue;
      int idx;
      float overlap = towards(axis, X, &idx);
      if (overlap < 0.0f) return false;
      if (take(overlap, endIndex == 0 ? kKindVertexP : kKindVertexQ)) {
        hullVert = idx;
        bestNormal = (v - X).normalized();
      }
    }
    // Vertex against the capsule's line: the axis runs between v and its foot on the line through
    // P along cap.axis.
    CVector onLine = P + cap.axis * ((v - P) * cap.axis);
    CVector axis = v - onLine;
    if (axis.lengthSq() < kDegenerateAxis) continue;
    axis.normalize();
    int idx;
    float overlap;
    if (axis * off > 0.0f) overlap = towards(axis, P, &idx);
    else overlap = (axis * P + r) - minProj(h, axis, &idx);
    if (overlap < 0.0f) return false;
    if (take(overlap, kKindVertexLine)) {
      hullVert = idx;
      bestNormal = axis;
    }
  }
  if (kind == kKindNone) return false;
  CVector n = bestNormal;
  // For an end-against-edge win the normal is recomputed from the end to its clamped nearest point
  // on the edge.
  if (kind == kKindEdgeP || kind == kKindEdgeQ) {
    CVector e = edgeB - edgeA;
    float k = (theEnd - edgeA) * e, ee = e.lengthSq();
    float u = k <= 0.0f ? 0.0f : (k >= ee ? 1.0f : k / ee);
    n = (edgeA + e * u - theEnd).normalized();
  }
  // When a hull face turns against n, the capsule's segment moved r along n, its surface line
  // facing the hull, is clipped by that face; the fallbacks run only if that reports nothing.
  int face = kind == kKindFace ? bestFace : h.mostParallelFace(n, nullptr, nullptr);
  if (face >= 0 && h.planes[face].normal * n < kFaceAlign &&
      chClipEdgeReportResults(P + n * r, Q + n * r, face, h, n, best))
    return true;
  // Face fallback: one point on the capsule's surface at the deeper end, reported only when
  // containsPointCH gives less than 1 for it.
  if (kind == kKindFace) {
    CVector p = deeperEnd + n * r;
    if (h.containsPointCH(p) < 1) return contact(this, p, n, best);
    return false;
  }
  const CVector& vh = h.vertices[hullVert];
  float value;
  // Otherwise the hull's extreme vertex is reported, or, when an edge from it lies nearly in the
  // contact plane, the point of that edge closest to the capsule's segment.
  int vb = h.getEdgeVertPerp(hullVert, n, &value);
  if (vb == 255 || value <= kEdgeInPlane) return contact(this, vh, n, best);
  float s, tt;
  CVector e = h.vertices[vb] - vh;
  sqDistSegmentSegment(vh, e, P, A, &s, &tt);
  return contact(this, vh + e * s, n, best);
}

// ---- vertex against face (hull pairs) -----------------------------------------

namespace {

// V's vertex vIndex presses into F's face f; a is the axis along which V's faces are searched and
// n the normal reported. Tried in order: the deep single point, face against face in either order,
// V's in-plane edge clipped by face f, and last the lone vertex; true is returned even when that
// last contact fails.
bool chVertVsFace(CCollisionInfo* q, const SCollisionConvexHull& V, const SCollisionConvexHull& F, int vIndex, int f,
                  const CVector& n, const CVector& a, float depth) {
  const CVector& vv = V.vertices[vIndex];
  if (depth > kDeep && F.containsPointCH(vv + a * depth) == 0) {
    contact(q, vv, n, depth);
    return true;
  }
  int fv = V.mostParallelFace(a, nullptr, nullptr);
  if (fv >= 0 && V.planes[fv].normal * a < kFaceAlign && V.faceHasVert(fv, vIndex)) {
    if (q->chClipFaceReportResults(V, F, fv, f, n, depth) || q->chClipFaceReportResults(F, V, f, fv, n, depth))
      return true;
  }
  float value;
  int vb = V.getEdgeVertPerp(vIndex, a, &value);
  if (vb != 255 && value > kEdgeInPlane && q->chClipEdgeReportResults(vv, V.vertices[vb], f, F, n, depth)) return true;
  contact(q, vv, n, depth);
  return true;
}

}  // namespace

// ---- box ---------------------------------------------------------------------

bool CCollisionInfo::convexHullPenetrateBox(SCollisionConvexHull& h, const SCollisionBox& b) {
  ensurePlanes(h);
  const CVector& c = b.centre;
  CVector off = c - h.centre;
  CVector axis0 = off.normalized();
  float boxMin;
  // boxMin is the box's lowest projection on the centre axis.
  projectBoxMin(b, axis0, &boxMin);
  float best = startBest(off, maxProj(h, axis0) - boxMin + kCentreBias);
  if (best < 0.0f) return false;
  EKind kind = kKindNone;
  int subFace = -1, hullFace = -1, hullVert = -1, hullEdge = -1, boxAxis = -1;

  for (int k = 0; k < 3; ++k) {
    const CVector& ax = b.axes[k].axis;
    const float hk = b.axes[k].half;
    int idx;
    float overlap;
    int sf;
    // When the box axis points towards the box, its -axis face meets the hull and is numbered 2k,
    // otherwise the +axis face, 2k+1; hullVert keeps the hull vertex reaching furthest into it.
    if (ax * off > 0.0f) {
      overlap = maxProj(h, ax, &idx) - (ax * c - hk);
      sf = 2 * k;
    } else {
      overlap = (ax * c + hk) - minProj(h, ax, &idx);
      sf = 2 * k + 1;
    }
    if (overlap < 0.0f) return false;
    if (overlap < best) {
      best = overlap;
      kind = kKindOtherFace;
      subFace = sf;
      hullVert = idx;
    }
  }
  // Every hull face is tested, measured against the box's lowest projection on the face normal.
  for (int i = 0; i < h.faceCount; ++i) {
    float lo;
    projectBoxMin(b, h.planes[i].normal, &lo);
    float overlap = h.planes[i].d - lo;
    if (overlap < 0.0f) return false;
    if (overlap < best) {
      best = overlap;
      kind = kKindFace;
      hullFace = i;
    }
  }
  // Each hull edge is crossed with each box axis; the normalised result is oriented by off.
  for (int e = 0; e < h.edgeCount; ++e) {
    CVector ed = edgeDir(h, e);
    for (int k = 0; k < 3; ++k) {
      CVector w = crossProduct(ed, b.axes[k].axis);
      if (w.lengthSq() <= kDegenerateAxis) continue;
      w.normalize();
      int idx;
      float overlap, v;
      if (!(w * off > 0.0f)) {
        projectBoxMax(b, w, &v);
        overlap = v - minProj(h, w, &idx);
      } else {
        projectBoxMin(b, w, &v);
        overlap = maxProj(h, w, &idx) - v;
      }
      if (overlap < 0.0f) return false;
      if (overlap < best) {
        best = overlap;
        kind = kKindEdge;
        hullEdge = e;
        boxAxis = k;
        hullVert = idx;
      }
    }
  }
  const float depth = best;
  switch (kind) {
    case kKindOtherFace: {
      // Even sub-faces give n = -axis and odd ones +axis; example: subFace 3 is k = 1 with n =
      // axis 1, pointing from the box into the hull.
      int k = subFace >> 1;
      CVector n = subFace & 1 ? b.axes[k].axis : -b.axes[k].axis;
      const CVector& vh = h.vertices[hullVert];
      if (depth > kDeep && b.containsPoint(vh + n * depth) <= 0) return contact(this, vh, n, depth);
      int fh = h.mostParallelFace(n, nullptr, nullptr);
      if (fh >= 0 && h.planes[fh].normal * n < kFaceAlign && h.faceHasVert(fh, hullVert) &&
          chClipFaceReportResults(h, b, fh, subFace, n, depth))
        return true;
      float value;
      int vb = h.getEdgeVertPerp(hullVert, n, &value);
      if (vb != 255 && value > kEdgeInPlane && chClipEdgeReportResults(vh, h.vertices[vb], b, subFace, n, depth))
        return true;
      return contact(this, vh, n, depth);
    }
    case kKindFace: {
      CVector n = -h.planes[hullFace].normal;
      // corner is the box corner furthest along n, the one deepest in the hull.
      CVector corner = c;
      for (int k = 0; k < 3; ++k)
        corner += b.axes[k].axis * (n * b.axes[k].axis >= 0.0f ? b.axes[k].half : -b.axes[k].half);
      if (depth > kDeep && h.containsPointCH(corner - n * depth) <= 0) return contact(this, corner, n, depth);
      float fdot;
      CVector fn;
      int F = b.mostParallelFace(-n, &fdot, &fn);
      if (F >= 0 && fdot < kFaceAlign && chClipFaceReportResults(h, b, hullFace, F, n, depth)) return true;
      // The box axis most nearly in the contact plane (largest 1 - cos^2); when it passes
      // kEdgeInPlane, the box edge from the corner along that axis is clipped by the hull face.
      int kp = 0;
      float bestSine = -1.0f;
      for (int k = 0; k < 3; ++k) {
        float cs = b.axes[k].axis * n;
        float sine = 1.0f - cs * cs;
        if (sine > bestSine) { bestSine = sine; kp = k; }
      }
      if (bestSine > kEdgeInPlane) {
        float sign = n * b.axes[kp].axis >= 0.0f ? -1.0f : 1.0f;   // from the corner across the box
        CVector other = corner + b.axes[kp].axis * (2.0f * b.axes[kp].half * sign);
        if (chClipEdgeReportResults(corner, other, hullFace, h, n, depth)) return true;
      }
      return contact(this, corner, n, depth);
    }
    case kKindEdge: {
      const CVector& ax = b.axes[boxAxis].axis;
      // n is flipped to point against off, from the box towards the hull.
      CVector n = crossProduct(edgeDir(h, hullEdge), ax).normalized();
      if (n * off > 0.0f) n = -n;
      // boxStart is the -half end of the box edge parallel to the winning axis that lies furthest
      // along n across the other two axes; boxDir spans its full length.
      CVector boxStart = c - ax * b.axes[boxAxis].half;
      for (int j = 0; j < 3; ++j)
        if (j != boxAxis)
          boxStart += b.axes[j].axis * (n * b.axes[j].axis >= 0.0f ? b.axes[j].half : -b.axes[j].half);
      CVector boxDir = ax * (2.0f * b.axes[boxAxis].half);
      CVector hs, hd;
      bool hasVb;
      hullEdgeFrom(h, hullVert, hullEdge, &hs, &hd, &hasVb);
      if (hasVb && depth > kDeep && chEdgeEdge(hs, hd, boxStart, boxDir, n, depth, nullptr)) return true;
      // Faces of both shapes turned towards each other are clipped as a pair first; otherwise
      // whichever edge lies more nearly in the other shape's face, by squared sine, is clipped by
      // that face.
      int fh = h.mostParallelFace(n, nullptr, nullptr);
      float fdot;
      CVector fn;
      int F = b.mostParallelFace(-n, &fdot, &fn);
      bool hullFaceIn = fh >= 0 && h.planes[fh].normal * n < kFaceAlign;
      bool boxFaceIn = F >= 0 && fdot < kFaceAlign;
      if (hullFaceIn && boxFaceIn && h.planes[fh].normal * fn < kFaceAlign &&
          chClipFaceReportResults(h, b, fh, F, n, depth))
        return true;
      float sH = hasVb && boxFaceIn ? sqSine(hd, fn) : -1.0f;
      float sB = hullFaceIn ? sqSine(boxDir, h.planes[fh].normal) : -1.0f;
      if (sB >= sH && sB > kEdgeInPlane) {
        if (chClipEdgeReportResults(boxStart, boxStart + boxDir, fh, h, n, depth)) return true;
      } else if (sH > kEdgeInPlane) {
        if (chClipEdgeReportResults(hs, hs + hd, b, F, n, depth)) return true;
      }
      // Last, the two edges' closest points when the hull edge was found or no box face turns
      // against n; otherwise the hull vertex alone.
      if (hasVb || !boxFaceIn) return chEdgeEdge(hs, hd, boxStart, boxDir, n, depth, nullptr);
      return contact(this, h.vertices[hullVert], n, depth);
    }
    default: return false;
  }
}

// ---- hull --------------------------------------------------------------------

bool CCollisionInfo::convexHullPenetrateConvexHull(SCollisionConvexHull& A, const SCollisionConvexHull& B) {
  ensurePlanes(A);
  ensurePlanes(B);
  // dirsB below holds one entry per edge of B, so B's edge count must fit kMaxEdgeDirections.
  if (B.edgeCount > kMaxEdgeDirections) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::convexHullPenetrateConvexHull - %d edges, at most %d\n",
            B.edgeCount, kMaxEdgeDirections);
    return false;
  }
  CVector off = B.centre - A.centre;
  CVector axis0 = off.normalized();
  float best = startBest(off, maxProj(A, axis0) - minProj(B, axis0) + kCentreBias);
  if (best < 0.0f) return false;
  EKind kind = kKindNone;
  int face = -1, vertA = -1, vertB = -1, edgeA = -1, edgeB = -1;
  // Only faces turned towards the other hull are tested; each keeps the other hull's deepest
  // vertex along its normal.
  for (int i = 0; i < A.faceCount; ++i) {
    const CVector& m = A.planes[i].normal;
    if (!(m * off > 0.0f)) continue;
    int idx;
    float overlap = A.planes[i].d - minProj(B, m, &idx);
    if (overlap < 0.0f) return false;
    if (overlap < best) { best = overlap; kind = kKindFace; face = i; vertB = idx; }
  }
  for (int j = 0; j < B.faceCount; ++j) {
    const CVector& m = B.planes[j].normal;
    if (!(m * off < 0.0f)) continue;
    int idx;
    float overlap = B.planes[j].d - minProj(A, m, &idx);
    if (overlap < 0.0f) return false;
    if (overlap < best) { best = overlap; kind = kKindOtherFace; face = j; vertA = idx; }
  }
  CVector dirsB[kMaxEdgeDirections];
  // B's edge directions are computed once for all of A's edges.
  for (int j = 0; j < B.edgeCount; ++j) dirsB[j] = edgeDir(B, j);
  for (int i = 0; i < A.edgeCount; ++i) {
    CVector eA = edgeDir(A, i);
    for (int j = 0; j < B.edgeCount; ++j) {
      CVector w = crossProduct(eA, dirsB[j]);
      float ww = w.lengthSq();
      // The cross product is not normalised: comparing overlap with best * len and storing overlap
      // / len give the unit-axis overlap. Example: len 2 and raw overlap 0.6 stand for 0.3, which
      // wins while best is above 0.3.
      if (ww <= kDegenerateAxis) continue;
      int ia, ib;
      float overlap;
      if (!(w * off > 0.0f)) overlap = maxProj(B, w, &ib) - minProj(A, w, &ia);
      else overlap = maxProj(A, w, &ia) - minProj(B, w, &ib);
      if (overlap < 0.0f) return false;
      float len = sqrtfWii(ww);
      if (overlap < best * len) {
        best = overlap / len;
        kind = kKindEdge;
        edgeA = i;
        edgeB = j;
        vertA = ia;
        vertB = ib;
      }
    }
  }
  const float depth = best;
  switch (kind) {
    // A's vertex in B's face: B's face normal serves as both the search axis and the reported
    // normal.
    case kKindOtherFace: return chVertVsFace(this, A, B, vertA, face, B.planes[face].normal, B.planes[face].normal, depth);
    case kKindFace:
      // B's vertex inside A's face: the search axis runs from A towards B
      // (A's face normal), so that B's face turned towards A is the one found
      // and the vertex moved by it lands on A's face; the normal points at A.
      return chVertVsFace(this, B, A, vertB, face, -A.planes[face].normal, A.planes[face].normal, depth);
    case kKindEdge: {
      // n points against off, from B towards A.
      CVector n = crossProduct(edgeDir(A, edgeA), dirsB[edgeB]).normalized();
      if (n * off > 0.0f) n = -n;
      CVector as, ad, bs, bd;
      bool hasA, hasB;
      hullEdgeFrom(A, vertA, edgeA, &as, &ad, &hasA);
      hullEdgeFrom(B, vertB, edgeB, &bs, &bd, &hasB);
      if (hasA && hasB && depth > kDeep && chEdgeEdge(as, ad, bs, bd, n, depth, nullptr)) return true;
      int fa = A.mostParallelFace(n, nullptr, nullptr);
      int fb = B.mostParallelFace(-n, nullptr, nullptr);
      bool aIn = fa >= 0 && A.planes[fa].normal * n < kFaceAlign;
      bool bIn = fb >= 0 && B.planes[fb].normal * -n < kFaceAlign;
      // Faces of both hulls turned towards each other are clipped in both orders; then the edge
      // lying more nearly in the other hull's face is clipped by that face.
      if (aIn && bIn && A.planes[fa].normal * B.planes[fb].normal < kFaceAlign) {
        if (chClipFaceReportResults(A, B, fa, fb, n, depth) || chClipFaceReportResults(B, A, fb, fa, n, depth))
          return true;
      }
      float sA = hasA && bIn ? sqSine(ad, B.planes[fb].normal) : -1.0f;
      float sB = hasB && aIn ? sqSine(bd, A.planes[fa].normal) : -1.0f;
      if (sB >= sA && sB > kEdgeInPlane) {
        if (chClipEdgeReportResults(bs, bs + bd, fa, A, n, depth)) return true;
      } else if (sA > kEdgeInPlane) {
        if (chClipEdgeReportResults(as, as + ad, fb, B, n, depth)) return true;
      }
      // A hull whose edge has no neighbouring end contributes its vertex alone when the other
      // hull's face turns against n.
      if (!hasA && bIn) return contact(this, A.vertices[vertA], n, depth);
      if (!hasB && aIn) return contact(this, B.vertices[vertB], n, depth);
      return chEdgeEdge(as, ad, bs, bd, n, depth, nullptr);
    }
    default: return false;
  }
}

// ---- triangle ----------------------------------------------------------------

bool CCollisionInfo::convexHullPenetrateTriangle(SCollisionConvexHull& h, const SCollisionTri* tri) {
  ensurePlanes(h);
  const CVector n = tri->normal();
  const float nv0 = n * tri->v0;
  // One-sided: the hull's centre must lie strictly in front of the triangle's plane.
  if (!(n * h.centre > nv0)) return false;
  int vh;
  // The triangle's face axis is always a candidate and sets the starting bar: how far the hull's
  // lowest vertex sinks below the plane. Example: n . v0 = 2 and a lowest projection of 1.7 give
  // 0.3.
  float best = nv0 - minProj(h, n, &vh);
  if (best < 0.0f) return false;
  EKind kind = kKindOtherFace;   // the triangle's face
  int face = -1, vt = -1, triEdge = -1, hullEdge = -1;
  CVector centroid = (tri->v0 + tri->v1 + tri->v2) * 0.33333334f;
  CVector off = centroid - h.centre;
  for (int i = 0; i < h.faceCount; ++i) {
    const CVector& m = h.planes[i].normal;
    // Only hull faces turned towards the triangle's centroid are tested; vt records the triangle
    // vertex lowest along the face normal.
    if (!(m * off > 0.0f)) continue;
    int lowest = 0;
    float lo = m * tri->v0;
    for (int k = 1; k < 3; ++k)
      if (m * tri->vert(k) < lo) { lo = m * tri->vert(k); lowest = k; }
    float overlap = h.planes[i].d - lo;
    if (overlap < 0.0f) return false;
    if (overlap < best) { best = overlap; kind = kKindFace; face = i; vt = lowest; }
  }
  for (int e = 0; e < h.edgeCount; ++e) {
    CVector he = edgeDir(h, e);
    for (int k = 0; k < 3; ++k) {
      CVector te = tri->vert((k + 1) % 3) - tri->vert(k);
      // w is not normalised; its overlap is compared and stored per unit length, as in the hull
      // test.
      CVector w = crossProduct(te, he);
      float ww = w.lengthSq();
      if (ww <= kDegenerateAxis) continue;
      bool along = w * off > 0.0f;   // w points from the hull towards the triangle
      // ext is the triangle vertex reaching furthest towards the hull along w.
      int ext = 0;
      float pv = w * tri->v0;
      for (int i = 1; i < 3; ++i) {
        float p = w * tri->vert(i);
        if (along ? p < pv : p > pv) { pv = p; ext = i; }
      }
      if (ext == (k + 2) % 3) continue;   // the opposite vertex reaches further than the edge
      int idx;
      float overlap = along ? maxProj(h, w, &idx) - pv : pv - minProj(h, w, &idx);
      if (overlap < 0.0f) return false;
      float len = sqrtfWii(ww);
      if (overlap < best * len) {
        best = overlap / len;
        kind = kKindEdge;
        triEdge = k;
        hullEdge = e;
        vh = idx;
      }
    }
  }
  const float depth = best;
  switch (kind) {
    case kKindOtherFace: {
      const CVector& v = h.vertices[vh];
      // Deep case: the vertex moved along n by depth must land inside the triangle.
      if (depth > kDeep && tri->containsPoint(v + n * depth)) return contact(this, v, n, depth, tri);
      int fh = h.mostParallelFace(n, nullptr, nullptr);
      // A hull face turned against n that holds the vertex is clipped as a polygon against the
      // triangle.
      if (fh >= 0 && h.planes[fh].normal * n < kFaceAlign && h.faceHasVert(fh, vh))
        return clipFaceReportResults(h.faceList(fh), h.planes[fh].vertCount, h.vertices, tri, n, depth);
      float value;
      int vb = h.getEdgeVertPerp(vh, n, &value);
      if (vb != 255 && value > kEdgeInPlane && chClipEdgeReportResults(v, h.vertices[vb], tri, n, depth)) return true;
      return contact(this, v, n, depth, tri);
    }
    case kKindFace: {
      const CVector& m = h.planes[face].normal;
      CVector normal = -m;
      // Bit 3 + vt of the triangle's flags marks its vertex vt; the single point at that vertex,
      // moved along m by depth onto the hull face, is reported only when the bit is set.
      bool flagged = (tri->flags >> (3 + vt)) & 1;
      CVector p = tri->vert(vt) + m * depth;
      if (depth > kDeep && flagged && h.planes[face].containsPointCH(p, h.faceList(face), h.vertices))
        return contact(this, p, normal, depth, tri);
      // normal is -m, so this asks that the hull face turn against the triangle within the
      // alignment.
      if (normal * n > kTriFaceAlign &&
          clipFaceReportResults(h.faceList(face), h.planes[face].vertCount, h.vertices, tri, normal, depth))
        return true;
      int e1 = vt, e2 = (vt + 2) % 3;   // the two edges that touch vt
      // Of the two edges at vt, the one lying more nearly in the hull face's plane is clipped by
      // that face, carrying the triangle's edge flags.
      float s1 = sqSine(tri->vert((e1 + 1) % 3) - tri->vert(e1), m);
      float s2 = sqSine(tri->vert((e2 + 1) % 3) - tri->vert(e2), m);
      int k = s1 >= s2 ? e1 : e2;
      if (std::fmax(s1, s2) > kEdgeInPlane &&
          chClipEdgeReportResults(tri->vert(k), tri->vert((k + 1) % 3), tri, k, face, h, normal, depth))
        return true;
      // The face case returns true even when no contact was made.
      if (flagged) contact(this, p, normal, depth, tri);
      return true;
    }
    case kKindEdge: {
      CVector te = tri->vert((triEdge + 1) % 3) - tri->vert(triEdge);
      // The normal is flipped against off, to point from the triangle towards the hull.
      CVector normal = crossProduct(te, edgeDir(h, hullEdge)).normalized();
      if (normal * off > 0.0f) normal = -normal;
      CVector hs, hd;
      bool hasVb;
      hullEdgeFrom(h, vh, hullEdge, &hs, &hd, &hasVb);
      const CVector& ts = tri->vert(triEdge);
      if (hasVb && depth > kDeep && chEdgeEdge(hs, hd, ts, te, normal, depth, tri)) return true;
      int fh = h.mostParallelFace(normal, nullptr, nullptr);
      bool faceIn = fh >= 0 && h.planes[fh].normal * normal < kFaceAlign;
      // alongTri: the contact normal runs within the alignment of the triangle's own normal.
      bool alongTri = normal * n > kTriFaceAlign;
      if (faceIn && alongTri && h.planes[fh].normal * n < kFaceAlign &&
          clipFaceReportResults(h.faceList(fh), h.planes[fh].vertCount, h.vertices, tri, normal, depth))
        return true;
      // sH measures the hull edge against the triangle's plane and sT the triangle edge against
      // the hull face; the larger, when nearly in its plane, is clipped.
      float sH = hasVb && alongTri ? sqSine(hd, n) : -1.0f;
      float sT = faceIn ? sqSine(te, h.planes[fh].normal) : -1.0f;
      if (sT >= sH && sT > kEdgeInPlane) {
        if (chClipEdgeReportResults(ts, ts + te, tri, triEdge, fh, h, normal, depth)) return true;
      } else if (sH > kEdgeInPlane) {
        if (chClipEdgeReportResults(hs, hs + hd, tri, normal, depth)) return true;
      }
      // Without a neighbouring hull edge, the vertex is reported only when the normal runs along
      // the triangle's.
      if (!hasVb) return alongTri ? contact(this, h.vertices[vh], normal, depth, tri) : false;
      return chEdgeEdge(hs, hd, ts, te, normal, depth, tri);
    }
    default: return false;
  }
}
