// Turning chosen features (face against face, edge against face, edge against
// edge) into contacts through createResult.

#include "collision/collide_contact.h"

#include <cfloat>
#include <cmath>

#include "collision/collide_internal.h"

namespace {

constexpr float kDeepContact = 10.05f;       // a face clip then reports one averaged contact
constexpr float kCoincidentSq = 0.0001f;

// A ring ends at 255 or after 16 entries.
int ringLength(const uint8_t* list) {
  int n = 0;
  while (n < 16 && list[n] != 255) ++n;
  return n;
}

bool report(CCollisionInfo* q, const CVector& p, const CVector& n, float depth, const SCollisionTri* tri) {
  return q->createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, tri, 0.0f, 0.0f, nullptr);
}

CVector average(const SCollidePointList& list) {
  CVector sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < list.count; ++i) sum += list.points[i];
  // Both callers return before this with fewer than three points, so count is never zero here.
  return sum / static_cast<float>(list.count);
}

void polygonOfFace(SCollidePointList* list, const SCollisionConvexHull& h, int face) {
  const uint8_t* ring = h.faceList(face);
  int n = ringLength(ring);
  // Longer rings are cut to kPointListSize points.
  if (n > kPointListSize) n = kPointListSize;
  list->count = n;
  for (int i = 0; i < n; ++i) {
    list->points[i] = h.vertices[ring[i]];
    list->normals[i].zero();
  }
}

// Side plane of a face ring edge: from the previous vertex to the current,
// normal (face normal) x edge pointing into the face, through the current vertex.
CVector sideNormal(const SCollisionConvexHull& h, const uint8_t* ring, int n, int i, const CVector& faceNormal) {
  // The side normal is unnormalised; the plane tests and crossing ratios built from it do not
  // depend on its length.
  const CVector& prev = h.vertices[ring[(i + n - 1) % n]];
  const CVector& cur = h.vertices[ring[i]];
  return crossProduct(faceNormal, cur - prev);
}

}  // namespace

void clipChFace(SCollidePointList* list, const SCollisionConvexHull::SFace& face, const uint8_t* ring,
                const SCollisionConvexHull& hull) {
  int n = ringLength(ring);
  for (int i = 0; i < n && list->count > 0; ++i) {
    CVector m = sideNormal(hull, ring, n, i, face.normal);
    clipPolyPln(list, m, m * hull.vertices[ring[i]]);
  }
}

bool clipChSegment(CVector* p0, CVector* p1, int face, const SCollisionConvexHull& hull) {
  const uint8_t* ring = hull.faceList(face);
  int n = ringLength(ring);
  for (int i = 0; i < n; ++i) {
    CVector m = sideNormal(hull, ring, n, i, hull.planes[face].normal).normalized();
    const CVector& V = hull.vertices[ring[i]];
    // Unit side normals and 0.01 slack keep points up to 0.01 outside a side. Example: s0 -0.2 and
    // s1 0.6 move p0 a quarter of the way to p1.
    float s0 = 0.01f + m * (*p0 - V), s1 = 0.01f + m * (*p1 - V);
    if (s0 < 0.0f && s1 < 0.0f) return false;
    CVector a = *p0, b = *p1;   // crossings come from the ends as they were before this plane
    if (s0 < 0.0f) *p0 = a - (b - a) * (s0 / (s1 - s0));
    else if (s1 < 0.0f) *p1 = b - (b - a) * (s1 / (s1 - s0));
  }
  return true;
}

// Ends start with their vertices' flags (bits 3 + triEdge and the next); an end moved by a side
// plane takes the edge's own bit, and a segment wholly outside clears both.
bool clipChSegment(CVector* p0, CVector* p1, bool* exposed0, bool* exposed1, const SCollisionTri& tri, int triEdge,
                   int face, const SCollisionConvexHull& hull) {
  *exposed0 = (tri.flags >> (3 + triEdge)) & 1;
  *exposed1 = (tri.flags >> (3 + (triEdge + 1) % 3)) & 1;
  const bool edgeExposed = (tri.flags >> triEdge) & 1;
  const uint8_t* ring = hull.faceList(face);
  int n = ringLength(ring);
  for (int i = 0; i < n; ++i) {
    CVector m = sideNormal(hull, ring, n, i, hull.planes[face].normal);
    const CVector& V = hull.vertices[ring[i]];
    float s0 = m * (*p0 - V), s1 = m * (*p1 - V);
    if (s0 < 0.0f && s1 < 0.0f) {
      *exposed0 = *exposed1 = false;
      return false;
    }
    CVector a = *p0, b = *p1;
    if (s0 < 0.0f) {
      *p0 = a + (b - a) * (s0 / (s0 - s1));
      *exposed0 = edgeExposed;
    } else if (s1 < 0.0f) {
      *p1 = b + (a - b) * (s1 / (s1 - s0));
      *exposed1 = edgeExposed;
    }
  }
  return true;
}

// Squared distance between p1 + d1 s and p2 + d2 t with s, t in [0, 1]. ac - b² is never negative,
// so det at least 0.0001 keeps a and c positive for the divisions; s is solved and clamped, and a
// t outside [0, 1] is clamped with s solved again.
float sqDistSegmentSegment(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* ps,
                           float* pt) {
  CVector diff = p1 - p2;
  float a = d1 * d1, b = -(d1 * d2), c = d2 * d2, d = d1 * diff, e = -(d2 * diff);
  float det = std::fabs(a * c - b * b);
  float s, t;
  auto dist = [&](float cs, float ct) { return (diff + d1 * cs - d2 * ct).lengthSq(); };
  auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
  if (det >= 0.0001f) {
    s = clamp01((b * e - c * d) / det);
    t = (-b * s - e) / c;   // minimises over t for this s
    if (t < 0.0f) {
      t = 0.0f;
      s = clamp01(-d / a);
    } else if (t > 1.0f) {
      t = 1.0f;
      s = clamp01((-b - d) / a);
    }
  } else {
    // Parallel: the nearest pair among the ends projected onto the other segment.
    float best = FLT_MAX;
    s = t = 0.0f;
    auto consider = [&](float cs, float ct) {
      float v = dist(cs, ct);
      if (v < best) { best = v; s = cs; t = ct; }
    };
    // The nearest of up to four end-to-segment pairs wins; c zero means the second segment is a
    // point.
    if (c > 0.0f) {
      consider(0.0f, clamp01((d2 * diff) / c));
      consider(1.0f, clamp01((d2 * (diff + d1)) / c));
    } else {
      consider(0.0f, 0.0f);
    }
    if (a > 0.0f) {
      consider(clamp01(-(d1 * diff) / a), 0.0f);
      consider(clamp01(-(d1 * (diff - d2)) / a), 1.0f);
    }
  }
  if (ps) *ps = s;
  if (pt) *pt = t;
  float r = dist(s, t);
  // Flooring guards against rounding.
  return r < 0.0f ? 0.0f : r;
}

// ---- face against face -------------------------------------------------------

bool CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA,
                                             int faceB, const CVector& normal, float depth) {
  // Face A is clipped by face B's sides; under three points gives no contact. Beyond kDeepContact
  // one averaged contact is reported, otherwise each point behind face B's plane at the given
  // depth.
  SCollidePointList list;
  polygonOfFace(&list, a, faceA);
  clipChFace(&list, b.planes[faceB], b.faceList(faceB), b);
  if (list.count < 3) return false;
  if (depth > kDeepContact) {
    report(this, average(list), normal, depth, nullptr);
    return true;
  }
  const SCollisionConvexHull::SFace& fb = b.planes[faceB];
  for (int i = 0; i < list.count; ++i)
    if (fb.d - fb.normal * list.points[i] > 0.0f) report(this, list.points[i], normal, depth, nullptr);
  return true;
}

bool CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionBox& b, int faceA,
                                             int boxFace, const CVector& normal, float depth) {
  SCollidePointList list;
  polygonOfFace(&list, a, faceA);
  // Box face boxFace is axis boxFace / 2, outward along +axis when odd; points report their own
  // depth: half 1 and a point 0.8 out give 0.2.
  int k = boxFace / 2;
  clipBoxFace2(&list, b, k);
  if (list.count < 3) return false;
  if (depth > kDeepContact) {
    report(this, average(list), normal, depth, nullptr);
    return true;
  }
  CVector out = boxFace & 1 ? b.axes[k].axis : -b.axes[k].axis;
  float plane = out * b.centre + b.axes[k].half;
  for (int i = 0; i < list.count; ++i) {
    float d = plane - out * list.points[i];
    if (d > 0.0f) report(this, list.points[i], normal, d, nullptr);
  }
  return true;
}

bool CCollisionInfo::clipFaceReportResults(const uint8_t* faceList, int vertCount, const CVector* verts,
                                           const SCollisionTri* tri, const CVector& normal, float depth) {
  SCollidePointListValid list;
  list.count = vertCount < kPointListValidSize ? vertCount : kPointListValidSize;
  list.mask = 0;
  for (int i = 0; i < list.count; ++i) list.points[i] = verts[faceList[i]];
  SEdgeTri et;
  et.setup(*tri);
  // After clipping, every point within 0.01 in the plane of a vertex with flag bit 3 to 5 set
  // loses its mask bit; only points with the bit clear are used.
  clipTriValid(&list, et);
  if (list.count == 0) return false;
  const CVector n = tri->normal();
  for (int i = 0; i < list.count; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (!((tri->flags >> (3 + k)) & 1)) continue;
      CVector d = list.points[i] - tri->vert(k);
      d -= n * (d * n);
      if (d.lengthSq() < kCoincidentSq) list.mask &= ~(uint64_t(1) << i);
    }
  }
  // Deep contacts give one averaged point along normal, or false when none is usable; shallow ones
  // report each point below the plane along the triangle normal.
  if (depth > kDeepContact) {
    CVector sum(0.0f, 0.0f, 0.0f);
    int used = 0;
    for (int i = 0; i < list.count; ++i)
      if (!((list.mask >> i) & 1)) {
        sum += list.points[i];
        ++used;
      }
    if (used == 0) return false;
    report(this, sum / static_cast<float>(used), normal, depth, tri);
    return true;
  }
  for (int i = 0; i < list.count; ++i) {
    if ((list.mask >> i) & 1) continue;
    if (n * (tri->v0 - list.points[i]) > 0.0f) report(this, list.points[i], n, depth, tri);
  }
  return true;
}

// ---- edge against face -------------------------------------------------------

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h,
                                             const CVector& normal, float depth) {
  // Nearly coincident ends keep only the deeper (p1 on a tie); ends up to 0.01 above the face
  // still report, floored at zero.
  if (!clipChSegment(&p0, &p1, face, h)) return false;
  const SCollisionConvexHull::SFace& f = h.planes[face];
  float d0 = f.d - f.normal * p0, d1 = f.d - f.normal * p1;
  if ((p0 - p1).lengthSq() < kCoincidentSq) {
    if (d0 <= d1) d0 = -1.0f;
    else d1 = -1.0f;
  }
  bool any = false;
  if (d0 > -0.01f) any |= report(this, p0, normal, std::fmax(d0, 0.0f), nullptr);
  if (d1 > -0.01f) any |= report(this, p1, normal, std::fmax(d1, 0.0f), nullptr);
  return any;
}

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& b, int boxFace,
                                             const CVector& normal, float depth) {
  SCollidePointList list;
  list.count = 2;
  list.points[0] = p0;
  list.points[1] = p1;
  list.normals[0].zero();
  list.normals[1].zero();
  int k = boxFace / 2;
  // Each point surviving clipBoxFace2 on or behind the face reports its own depth.
  clipBoxFace2(&list, b, k);
  if (list.count == 0) return false;
  CVector out = boxFace & 1 ? b.axes[k].axis : -b.axes[k].axis;
  float plane = out * b.centre + b.axes[k].half;
  bool any = false;
  for (int i = 0; i < list.count; ++i) {
    float d = plane - out * list.points[i];
    if (d >= 0.0f) any |= report(this, list.points[i], normal, d, nullptr);
  }
  return any;
}

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri* tri, const CVector& normal,
                                             float largestDepth) {
  const CVector n = tri->normal();
  bool rep0 = true, rep1 = true;
  for (int k = 0; k < 3; ++k) {
    CVector e = tri->vert((k + 1) % 3) - tri->vert(k);
    // Clipping uses n x edge per side; an end moved by an edge with a clear bit goes unreported
    // but still counts towards the result.
    CVector m = crossProduct(n, e);
    float s0 = m * (p0 - tri->vert(k)), s1 = m * (p1 - tri->vert(k));
    if (s0 < 0.0f && s1 < 0.0f) return false;
    bool exposed = (tri->flags >> k) & 1;
    CVector a = p0, b = p1;
    if (s0 < 0.0f) {
      p0 = a + (b - a) * (s0 / (s0 - s1));
      if (!exposed) rep0 = false;
    } else if (s1 < 0.0f) {
      p1 = b + (a - b) * (s1 / (s1 - s0));
      if (!exposed) rep1 = false;
    }
  }
  // Ends on or below the plane count, capped at largestDepth; p1 is skipped when it coincides with
  // a reported p0.
  float d0 = n * tri->v0 - n * p0, d1 = n * tri->v0 - n * p1;
  bool result = false;
  if (d0 >= 0.0f) {
    result = true;
    if (rep0) report(this, p0, normal, std::fmin(d0, largestDepth), tri);
  }
  if (d1 >= 0.0f) {
    result = true;
    if (rep1 && (!rep0 || (p0 - p1).lengthSq() > kCoincidentSq)) report(this, p1, normal, std::fmin(d1, largestDepth), tri);
  }
  return result;
}

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri* tri, int triEdge, int face,
                                             const SCollisionConvexHull& h, const CVector& normal, float depth) {
  bool x0, x1;
  // Ends not exposed report along the triangle normal; coincident ends drop the shallower only
  // when both are exposed.
  if (!clipChSegment(&p0, &p1, &x0, &x1, *tri, triEdge, face, h)) return false;
  const SCollisionConvexHull::SFace& f = h.planes[face];
  float d0 = f.d - f.normal * p0, d1 = f.d - f.normal * p1;
  if (x0 && x1 && (p0 - p1).lengthSq() < kCoincidentSq) {
    if (d0 <= d1) d0 = -1.0f;
    else d1 = -1.0f;
  }
  bool result = false;
  if (d0 >= 0.0f) {
    result = true;
    report(this, p0, x0 ? normal : tri->normal(), d0, tri);
  }
  if (d1 >= 0.0f) {
    result = true;
    report(this, p1, x1 ? normal : tri->normal(), d1, tri);
  }
  return result;
}

bool CCollisionInfo::chEdgeEdge(const CVector& s1, const CVector& d1, const CVector& s2, const CVector& d2,
                                const CVector& normal, float depth, const SCollisionTri* tri) {
  float s, t;
  // The closest points must lie near depth apart, within 0.1 + 0.1 depth: depth 0.5 accepts 0.35
  // to 0.65; the contact sits at their midpoint.
  sqDistSegmentSegment(s1, d1, s2, d2, &s, &t);
  CVector c1 = s1 + d1 * s, c2 = s2 + d2 * t;
  if (!(std::fabs((c1 - c2).length() - depth) < 0.1f + 0.1f * depth)) return false;
  report(this, (c1 + c2) * 0.5f, normal, depth, tri);
  return true;
}
