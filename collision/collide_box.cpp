// Oriented box against a triangle: a separating-axis search (triangle normal,
// box axes, box axis x triangle edge) for the least penetration, then the
// contact builder that fits the touching features.

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "collision/collide_internal.h"
#include "collision/collide_utils.h"

namespace {

constexpr float kVertexTol = 0.01f;
constexpr float kMinEdgeSq = 1e-4f;
constexpr float kMinCrossSq = 1.4210855e-14f;
constexpr float kFaceAlign = 0.995f;
constexpr float kNearParallel = 0.1f;
constexpr float kVertexAlign = 0.9999995f;
constexpr float kMinFaceComponent = 0.001f;

// The box corner (or edge point) lowest along the direction: sign -1 on an
// axis the direction points along.
float lowSign(const CVector& axis, const CVector& d) { return axis * d > 0.0f ? -1.0f : 1.0f; }

}  // namespace

// Starts with the triangle normal as the candidate axis, then tests the three box axes and the
// nine box-axis-by-edge crossings, keeping the least overlap in depth, the winning axis in code
// and the contact direction in normal. code is 0 for the triangle normal, k+1 for box axis k,
// 4+4k+j for box axis k crossed with edge j, plus 16 when the triangle lies on that axis's
// negative side; any overlap below zero rejects at once.
bool CCollisionInfo::boxPenetrateTriangle(const SCollisionBox& b, const SCollisionTri* tri) {
  const CVector n = tri->normal();
  const CVector& c = b.centre;
  float nv0 = n * tri->v0;
  if (n * c < nv0) return false;               // the centre is behind the plane
  float lowest;
  // lowest is the box's least projection on n, so a box whose lowest point is still above the
  // plane cannot touch it. Example: centre 2 above the plane and box reaching 1.5 along n leave
  // lowest 0.5 above, rejected.
  projectBoxMin(b, n, &lowest);
  if (lowest > nv0) return false;
  float depth = nv0 - lowest;
  int code = 0;
  CVector normal = n;

  // Box axes.
  for (int k = 0; k < 3; ++k) {
    const CVector& ax = b.axes[k].axis;
    const float h = b.axes[k].half;
    float p[3];
    // p holds each vertex's offset from the centre along this axis; overlapPos sets the triangle's
    // lowest projection against the +h face, overlapNeg its highest against the -h face. Example:
    // h 1 and p spanning 0.8 to 3 give 0.2 and 4, an overlap of 0.2 from the positive side.
    for (int i = 0; i < 3; ++i) p[i] = ax * (tri->vert(i) - c);
    float mn = std::fmin(p[0], std::fmin(p[1], p[2])), mx = std::fmax(p[0], std::fmax(p[1], p[2]));
    float overlapPos = h - mn, overlapNeg = h + mx;
    float overlap = std::fmin(overlapPos, overlapNeg);
    if (overlap < 0.0f) return false;
    // Only a strictly smaller overlap replaces the current one, so the triangle normal keeps ties.
    if (!(overlap < depth)) continue;
    bool fromNeg = overlapNeg <= overlapPos;   // the triangle reaches in from the negative side
    float deep = fromNeg ? mx : mn;
    bool found = false, exposed = false;
    // The axis counts only if some vertex within kVertexTol of the deepest projection is one for
    // which containsPoint does not return 1. Flag bits 3 to 5 belong to vertices 0 to 2; a set bit
    // makes the box axis the normal, otherwise the triangle normal stays.
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(p[i] - deep) > kVertexTol) continue;
      if (b.containsPoint(tri->vert(i)) == 1) continue;
      found = true;
      if ((tri->flags >> (3 + i)) & 1) exposed = true;
    }
    if (!found) continue;
    depth = overlap;
    // Example: axis 2 reached from the negative side gives 3 + 16 = 19.
    code = k + 1 + (fromNeg ? 16 : 0);
    normal = exposed ? (fromNeg ? ax : -ax) : n;
  }

  // Box axis x triangle edge, in the box frame.
  CVector lv[3];
  // In the box frame box axis k becomes unit vector k, so the box's projection radius is a sum of
  // half-extents.
  for (int i = 0; i < 3; ++i) {
    CVector d = tri->vert(i) - c;
    lv[i].set(b.axes[0].axis * d, b.axes[1].axis * d, b.axes[2].axis * d);
  }
  bool crossEdgeExposed = false;
  for (int j = 0; j < 3; ++j) {
    CVector le = lv[(j + 1) % 3] - lv[j];
    if (le.lengthSq() < kMinEdgeSq) continue;
    for (int k = 0; k < 3; ++k) {
      CVector unit(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
      // L = unit k x edge has no component on axis k, so only the two other half-extents add to r.
      // Example: k 0 and an edge along y give L along z and r equal to the z half-extent.
      CVector L = crossProduct(unit, le);
      float r = 0.0f;
      for (int i = 0; i < 3; ++i)
        if (i != k) r += std::fabs(L[i]) * b.axes[i].half;
      // Both edge ends project to pe because L is perpendicular to the edge; p3 is the opposite
      // vertex.
      float pe = L * lv[j], p3 = L * lv[(j + 2) % 3];
      float lo = std::fmin(pe, p3), hi = std::fmax(pe, p3);
      float overlap = std::fmin(r + hi, r - lo);
      if (overlap < 0.0f) return false;
      float LL = L.lengthSq();
      // Separation was already tested, so a degenerate L can still reject but never wins;
      // comparing against depth * len avoids dividing until an axis wins.
      if (!(LL > kMinCrossSq)) continue;
      float len = sqrtfWii(LL);
      if (!(overlap < depth * len)) continue;
      int taken;
      // The crossing is kept only when the edge is the triangle's extreme towards the box along L.
      // Example: k 1 and edge 2 give code 10, or 26 from the negative side; 4k + j stays under 12,
      // so base never reaches 16.
      if (r + hi <= r - lo) {
        if (!(p3 < pe)) continue;
        taken = 4 + 4 * k + j + 16;
      } else {
        if (!(p3 > pe)) continue;
        taken = 4 + 4 * k + j;
      }
      depth = overlap / len;
      code = taken;
      crossEdgeExposed = (tri->flags >> j) & 1;
    }
  }
  // A crossing winner gets its normal rebuilt in world space from box axis k and edge j, the cross
  // product's order set by the 16 flag; an edge without bit j set in the flags keeps the triangle
  // normal.
  int base = code & 15;
  if (base >= 4) {
    int k = (base - 4) / 4, j = (base - 4) % 4;
    CVector e = tri->vert((j + 1) % 3) - tri->vert(j);
    if (crossEdgeExposed)
      normal = (code & 16 ? crossProduct(b.axes[k].axis, e) : crossProduct(e, b.axes[k].axis)).normalized();
    else
      normal = n;
  }

  // Contacts.
  float f;
  CVector faceNormal;
  // F >> 1 is the box axis of the face most parallel to the normal; a negative F gives no contact.
  int F = b.mostParallelFace(normal, &f, &faceNormal);
  if (F < 0) return false;
  float q = n * normal;
  if (code == 0 || q > kFaceAlign) {
    // A full face clip needs that box face to point against both the triangle normal and the
    // contact normal.
    if (n * faceNormal < -kFaceAlign && f < -kFaceAlign && boxClipFaceReportResults(b, F, tri, normal, depth))
      return true;
    // Otherwise the box axis most perpendicular to the normal, if within kNearParallel, gives the
    // box edge lowest along the normal, centred at mid, to clip against the triangle.
    if (-f < q) {
      int kp = 0;
      float best = FLT_MAX;
      for (int k = 0; k < 3; ++k) {
        float v = std::fabs(b.axes[k].axis * normal);
        if (v < best) { best = v; kp = k; }
      }
      if (best < kNearParallel) {
        CVector mid = c;
        for (int i = 0; i < 3; ++i)
          if (i != kp) mid += b.axes[i].axis * (b.axes[i].half * lowSign(b.axes[i].axis, normal));
        CVector half = b.axes[kp].axis * b.axes[kp].half;
        if (chClipEdgeReportResults(mid - half, mid + half, tri, normal, depth)) return true;
      }
    }
    // The lowest corner is dropped onto the plane; inside the triangle it is the single contact at
    // full depth.
    if (code == 0 || q > kVertexAlign) {
      CVector corner = c;
      for (int i = 0; i < 3; ++i) corner += b.axes[i].axis * (b.axes[i].half * lowSign(b.axes[i].axis, normal));
      CVector onPlane = corner + n * (nv0 - n * corner);
      if (tri->containsPoint(onPlane))
        return createResult(corner.x, corner.y, corner.z, normal.x, normal.y, normal.z, depth, tri, 0, 0, nullptr);
      SEdgeTri et;
      et.setup(*tri);
      bool have = false;
      CVector lowPoint;
      float lowValue = FLT_MAX;
      // Each box face turned towards the triangle, skipping faces within kMinFaceComponent of
      // edge-on, is clipped to the triangle, keeping the clipped point lowest along the normal.
      for (int k = 0; k < 3; ++k) {
        const CVector& ax = b.axes[k].axis;
        if (std::fabs(ax * normal) < kMinFaceComponent) continue;
        float side = ax * normal > 0.0f ? -1.0f : 1.0f;   // the face turned towards the triangle
        int i1 = (k + 1) % 3, i2 = (k + 2) % 3;
        CVector fc = c + ax * (b.axes[k].half * side);
        CVector u = b.axes[i1].axis * b.axes[i1].half, w = b.axes[i2].axis * b.axes[i2].half;
        SCollidePointList list;
        list.count = 4;
        list.points[0] = fc - u - w;
        list.points[1] = fc + u - w;
        list.points[2] = fc + u + w;
        list.points[3] = fc - u + w;
        for (int i = 0; i < 4; ++i) list.normals[i].zero();
        clipTri(&list, et);
        for (int i = 0; i < list.count; ++i) {
          float v = normal * list.points[i];
          if (v < lowValue) { lowValue = v; lowPoint = list.points[i]; have = true; }
        }
      }
      if (!have) return false;
      // Its depth below the plane is capped at the axis depth; a point above the plane gives
      // nothing.
      float d = nv0 - n * lowPoint;
      if (d < 0.0f) return false;
      return createResult(lowPoint.x, lowPoint.y, lowPoint.z, normal.x, normal.y, normal.z, std::fmin(d, depth), tri,
                          0, 0, nullptr);
    }
  }
  if ((base >= 1 && base <= 3) || f < -kFaceAlign) {
    int je = -1;
    float best = FLT_MAX;
    for (int j = 0; j < 3; ++j) {
      CVector e = tri->vert((j + 1) % 3) - tri->vert(j);
      if (e.lengthSq() < kMinEdgeSq) continue;
      float v = std::fabs(e.normalized() * normal);
      if (v < best) { best = v; je = j; }
    }
    if (je >= 0 && best < kNearParallel) {
      CVector p0 = tri->vert(je), p1 = tri->vert((je + 1) % 3);
      float third = normal * tri->vert((je + 2) % 3);
      // The edge must lead along the normal: the third vertex lies below both its ends.
      if (third < normal * p0 && third < normal * p1) {
        // R lays the box axes out as columns, one row per world component with a padding zero.
        float R[12] = {b.axes[0].axis.x, b.axes[1].axis.x, b.axes[2].axis.x, 0,
                       b.axes[0].axis.y, b.axes[1].axis.y, b.axes[2].axis.y, 0,
                       b.axes[0].axis.z, b.axes[1].axis.z, b.axes[2].axis.z, 0};
        float half[3] = {b.axes[0].half, b.axes[1].half, b.axes[2].half};
        if (clipSegToBox(p0, p1, c, R, half)) {
          // Each end's depth is that face's half-extent less the end's offset along faceNormal,
          // floored at zero: half 1 and offset 0.7 give 0.3. true follows whatever createResult
          // returns.
          const float fh = b.axes[F >> 1].half;
          for (const CVector& end : {p0, p1}) {
            float d = std::fmax(0.0f, fh - faceNormal * (end - c));
            createResult(end.x, end.y, end.z, normal.x, normal.y, normal.z, d, tri, 0, 0, nullptr);
          }
          return true;
        }
      }
    }
    // With no leading edge, a box-axis winner reports the triangle vertex highest along the
    // normal.
    if (base >= 1 && base <= 3) {
      int top = 0;
      for (int i = 1; i < 3; ++i)
        if (normal * tri->vert(i) > normal * tri->vert(top)) top = i;
      CVector v = tri->vert(top);
      createResult(v.x, v.y, v.z, normal.x, normal.y, normal.z, depth, tri, 0, 0, nullptr);
      return true;
    }
  }
  if (base < 4) return false;
  // The box edge along axis k lowest along the normal, spanning its full length, meets triangle
  // edge j.
  int k = (base - 4) / 4, j = (base - 4) % 4;
  CVector start = c;
  for (int i = 0; i < 3; ++i)
    if (i != k) start += b.axes[i].axis * (b.axes[i].half * lowSign(b.axes[i].axis, normal));
  start -= b.axes[k].axis * b.axes[k].half;
  CVector dir = b.axes[k].axis * (2.0f * b.axes[k].half);
  CVector e0 = tri->vert(j);
  return chEdgeEdge(start, dir, e0, tri->vert((j + 1) % 3) - e0, normal, depth, tri);
}

// Face face is box axis face >> 1, on the positive side when odd. A point whose mask bit is set
// after clipTriValid gets it cleared when it lies, in the plane, within 0.01 of a vertex with flag
// bit 3 to 5 set; points with the bit clear then report along the triangle normal at their depth
// capped at depth. true once any point survives clipping, even with no report.
bool CCollisionInfo::boxClipFaceReportResults(const SCollisionBox& b, int face, const SCollisionTri* tri,
                                              const CVector& normal, float depth) {
  int k = face >> 1;
  float side = face & 1 ? 1.0f : -1.0f;
  int i1 = (k + 1) % 3, i2 = (k + 2) % 3;
  CVector fc = b.centre + b.axes[k].axis * (b.axes[k].half * side);
  CVector u = b.axes[i1].axis * b.axes[i1].half, w = b.axes[i2].axis * b.axes[i2].half;
  SCollidePointListValid list;
  list.count = 4;
  list.mask = 0;
  list.points[0] = fc - u - w;
  list.points[1] = fc + u - w;
  list.points[2] = fc + u + w;
  list.points[3] = fc - u + w;
  SEdgeTri et;
  et.setup(*tri);
  clipTriValid(&list, et);
  if (list.count == 0) return false;
  const CVector n = tri->normal();
  for (int i = 0; i < list.count; ++i) {
    if (!((list.mask >> i) & 1)) continue;
    for (int v = 0; v < 3; ++v) {
      if (!((tri->flags >> (3 + v)) & 1)) continue;
      CVector d = list.points[i] - tri->vert(v);
      d -= n * (d * n);
      if (d.lengthSq() < 1e-4f) list.mask &= ~(uint64_t(1) << i);
    }
  }
  for (int i = 0; i < list.count; ++i) {
    if ((list.mask >> i) & 1) continue;
    const CVector& p = list.points[i];
    float d = n * (tri->v0 - p);
    if (d > 0.0f) createResult(p.x, p.y, p.z, n.x, n.y, n.z, std::fmin(d, depth), tri, 0, 0, nullptr);
  }
  return true;
}
