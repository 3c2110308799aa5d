// Dispatch of a query over triangle lists, trees and analytic shapes, and the
// tests that belong to the dispatch itself: ray and particle against a
// triangle, ray against a finite cylinder.

#include <cfloat>
#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "collision/collision_mesh.h"
#include "collision/portbvt.h"
#include "core/fatal.h"

namespace {

// Triangles of an axis-aligned box over the corner numbering, as the box
// test feeds them to the triangle tests.
const uint8_t kIntersectBoxTri[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                      2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};

// Writes the per-axis minimum and maximum of the three vertices into mn and mx, so the pair is the
// triangle's axis-aligned bounds.
void triBounds(const SCollisionTri* tri, CVector* mn, CVector* mx) {
  for (int k = 0; k < 3; ++k) {
    float a = tri->v0[k], b = tri->v1[k], c = tri->v2[k];
    (*mn)[k] = std::fmin(a, std::fmin(b, c));
    (*mx)[k] = std::fmax(a, std::fmax(b, c));
  }
}

// The largest per-axis gap between the triangle's bounds and the box (below 0
// when they overlap with depth on every axis).
float largestGap(const CBoundingBox3D& b, const SCollisionTri* tri) {
  CVector mn, mx;
  triBounds(tri, &mn, &mx);
  // Starts at -FLT_MAX so the largest of the three per-axis gaps wins. Example: box x range [0, 1]
  // and triangle x range [2, 3] give a gap of 1 on x, so the result is at least 1 and the triangle
  // is rejected.
  float gap = -FLT_MAX;
  for (int k = 0; k < 3; ++k) {
    // Positive when the ranges are apart on axis k. When they overlap it is minus the overlap
    // depth: box [0, 1] and triangle [0.5, 2] give fmax(0.5 - 1, 0 - 2) = -0.5. Ranges that only
    // touch give 0, which does not count as overlap.
    float g = std::fmax(mn[k] - b.max[k], b.min[k] - mx[k]);
    if (g > gap) gap = g;
  }
  return gap;
}

}  // namespace

bool CCollisionInfo::triIntersectBox(const CBoundingBox3D& b, const SCollisionTri* tri) {
  // Overlap with depth on every axis: the gap between the two ranges must be
  // negative (a flat triangle lying in an axis plane inside the box has depth).
  return largestGap(b, tri) < 0.0f;
}

// Tests each triangle in order against the current primitive and returns whether any test hit.
// Volumetric and swept-tube queries first drop triangles whose bounds miss the query box. Rays,
// moving spheres, particles and moving meshes go straight to their tests. When stopAtFirst is set,
// the loop ends at the first hit.
bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count) {
  bool hit = false;
  int type = primitiveType;
  if (type == kCollisionNone) return false;
  for (int i = 0; i < count; ++i) {
    const SCollisionTri* tri = &tris[i];
    // Depends only on the query type, not on the triangle. It lists the types whose query box
    // bounds the whole test.
    bool boxTest = type == kCollisionMovingCylinder || type == kCollisionMovingCapsule ||
                   type == kCollisionStaticMesh || type == kCollisionBox || type == kCollisionSphere ||
                   type == kCollisionCapsule || type == kCollisionCylinder || type == kCollisionConvexHull;
    if (boxTest && !triIntersectBox(box, tri)) continue;
    // Set before the test because a hit copies the context into its result slot, which is how a
    // result carries the index of its triangle.
    context.triangle = i;
    bool h = false;
    switch (type) {
      case kCollisionRay: h = rayIntersectTriangle(ray, tri); break;
      case kCollisionMovingSphere: h = sphereSweepTriangle(sphere, tri); break;
      case kCollisionParticle: h = particleIntersectTriangle(particle, tri); break;
      case kCollisionMovingCylinder: h = cylinderSweepTriangle(cylinder, tri); break;
      case kCollisionMovingCapsule: h = capsuleSweepTriangle(capsule, tri); break;
      case kCollisionStaticMesh: h = meshIntersectTriangle(mesh, tri); break;
      case kCollisionMovingMesh: h = meshSweepTriangle(mesh, tri); break;
      case kCollisionBox: h = boxPenetrateTriangle(obox, tri); break;
      case kCollisionSphere: h = spherePenetrateTriangle(sphere, tri); break;
      case kCollisionCapsule: h = capsulePenetrateTriangle(capsule, tri); break;
      case kCollisionCylinder: h = cylinderPenetrateTriangle(cylinder, tri); break;
      case kCollisionConvexHull: h = convexHullPenetrateTriangle(hull, tri); break;
      default: break;
    }
    if (h) {
      hit = true;
      if (stopAtFirst) break;
    }
  }
  // Cleared afterwards so that tests made outside a list do not report this list's last index.
  context.triangle = -1;
  return hit;
}

// Handles only the five penetration types; every other type returns false. The sphere uses its ODE
// variant of the test. Unlike intersectTriList, every triangle is tested: there is no stopAtFirst
// exit, and hits are OR'd together.
bool CCollisionInfo::intersectTriListODE(const SCollisionTri* tris, int count) {
  if (count < 1) return false;
  int type = primitiveType;
  if (type != kCollisionBox && type != kCollisionSphere && type != kCollisionCapsule && type != kCollisionCylinder &&
      type != kCollisionConvexHull)
    return false;
  bool hit = false;
  for (int i = 0; i < count; ++i) {
    const SCollisionTri* tri = &tris[i];
    // The same depth-on-every-axis pre-test as triIntersectBox.
    if (!(largestGap(box, tri) < 0.0f)) continue;
    context.triangle = i;
    bool h = false;
    switch (type) {
      case kCollisionBox: h = boxPenetrateTriangle(obox, tri); break;
      case kCollisionSphere: h = spherePenetrateTriangleODE(sphere, tri); break;
      case kCollisionCapsule: h = capsulePenetrateTriangle(capsule, tri); break;
      case kCollisionCylinder: h = cylinderPenetrateTriangle(cylinder, tri); break;
      // Only the convex hull can reach this point, because of the type check above.
      default: h = convexHullPenetrateTriangle(hull, tri); break;
    }
    hit |= h;
  }
  return hit;
}

// Tests one triangle. Ray, moving sphere, particle and moving mesh skip the box pre-test. The
// moving cylinder goes through cylinderIntersectTriangle, which applies that pre-test itself.
// Convex hulls and empty queries give false, and the remaining types are pre-tested against the
// query box before their test. context.triangle is left as it is.
bool CCollisionInfo::intersectTriangle(const SCollisionTri* tri) {
  switch (primitiveType) {
    case kCollisionRay: return rayIntersectTriangle(ray, tri);
    case kCollisionMovingSphere: return sphereSweepTriangle(sphere, tri);
    case kCollisionParticle: return particleIntersectTriangle(particle, tri);
    case kCollisionMovingMesh: return meshSweepTriangle(mesh, tri);
    case kCollisionMovingCylinder: return cylinderIntersectTriangle(cylinder, tri);
    default: break;
  }
  if (primitiveType == kCollisionConvexHull || primitiveType == kCollisionNone) return false;
  if (!triIntersectBox(box, tri)) return false;
  switch (primitiveType) {
    case kCollisionMovingCapsule: return capsuleSweepTriangle(capsule, tri);
    case kCollisionStaticMesh: return meshIntersectTriangle(mesh, tri);
    case kCollisionBox: return boxPenetrateTriangle(obox, tri);
    case kCollisionSphere: return spherePenetrateTriangle(sphere, tri);
    case kCollisionCapsule: return capsulePenetrateTriangle(capsule, tri);
    case kCollisionCylinder: return cylinderPenetrateTriangle(cylinder, tri);
    default: return false;
  }
}

// A null node gives false. The ray passes the current t as its limit, and every type without its
// own tree walk falls back to the query box.
bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* node) {
  if (!node) return false;
  switch (primitiveType) {
    case kCollisionRay: return node->raytrace(this, ray.start, ray.delta, t);
    case kCollisionMovingSphere: return node->intersectMovingSphere(this, sphere.centre, sphere.radius, motion);
    case kCollisionParticle: return node->intersectParticle(this);
    default: return node->intersectAABB(this, box);
  }
}

// Gives false for a null mesh and for a mesh without a tree.
bool CCollisionInfo::intersectCollisionMesh(CCollisionMesh* collisionMesh) {
  if (!collisionMesh || !collisionMesh->tree) return false;
  return intersectBVT(collisionMesh->tree->root);
}

// ---- ray and particle against a triangle -------------------------------------

bool CCollisionInfo::rayIntersectTriangle(const SCollisionRay& r, const SCollisionTri* tri) {
  // Intersects the ray with the triangle's plane at s = n.(v0 - start) / n.delta. Only rays moving
  // against the normal, and starting on or in front of the plane, can hit the front face.
  CVector n = tri->normal();
  float den = n * r.delta;
  if (!(den < 0.0f)) return false;                 // parallel or from behind
  float num = n * tri->v0 - n * r.start;
  if (num > 0.0f) return false;                    // the start lies behind the plane
  // Compares without dividing; because den < 0, s < t is the same as num > den * t. Example: den =
  // -2, num = -1, t = 1 gives -2 < -1, so the hit is accepted with s = 0.5.
  if (!(den * t < num)) return false;              // s = num / den not below t
  float s = num / den;
  CVector hit = r.start + r.delta * s;
  if (!tri->containsPoint(hit)) return false;
  // When no result slot is available, the ray path logs the problem and reports no hit.
  updateIntersectT(s);
  SCollisionResult* slot = nextResult(s);
  if (!slot) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::rayIntersectTriangle() Invalid intersection point.\n");
    return false;
  }
  writeHit(slot, hit, n, s, tri);
  return true;
}

bool CCollisionInfo::particleIntersectTriangle(const SCollisionParticle& p, const SCollisionTri* tri) {
  CVector n = tri->normal();
  // The signed height of the particle over the plane is D + B tau + A tau^2 / 2. The code solves
  // for where that height is zero.
  float A = n * p.a, B = n * p.v, D = n * p.p - n * tri->v0;
  float tau;
  // With no acceleration along the normal, the path must start on or in front of the plane (D >=
  // 0) and move toward it (B < 0). Then tau = -D / B is never negative. Example: D = 2, B = -4
  // gives tau = 0.5.
  if (A == 0.0f) {
    if (B >= 0.0f || D < 0.0f) return false;
    tau = -D / B;
    if (!(tau < t)) return false;
  } else {
    // The discriminant of (A/2) tau^2 + B tau + D = 0. A negative value means the path never
    // reaches the plane.
    float q = B * B - 2.0f * A * D;
    if (q < 0.0f) return false;
    float sq = sqrtfWii(q);
    // A root counts only if it lies in [0, t] and the normal velocity B + A x is negative there,
    // meaning the particle is crossing into the front face.
    auto entering = [&](float x) { return x >= 0.0f && x <= t && n * (p.v + p.a * x) < 0.0f; };
    // (-B - sq) / A is tried first; for A > 0 it is the earlier root. Example: A = 2, B = -4, D =
    // 1 give sq = sqrt(12), about 3.46, so first is about 0.27, where the normal velocity is about
    // -3.46.
    float first = (-B - sq) / A, second = (-B + sq) / A;
    if (entering(first)) tau = first;
    else if (entering(second)) tau = second;
    else return false;
  }
  CVector point = p.pointAt(tau);
  if (!tri->containsPoint(point)) return false;
  updateIntersectT(tau);
  SCollisionResult* slot = nextResult(tau);
  // Here a missing slot is fatal, whereas the ray test logs it and returns false.
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  slot->position = point;
  slot->normal = n;
  slot->triCopy.set(*tri);
  return true;
}

// ---- ray against a finite, flat-capped cylinder ------------------------------

bool CCollisionInfo::rayIntersectCylinder(const SCollisionRay& r, const SCollisionCylinder& c) {
  // A cylinder with no radius or no length never hits.
  if (c.radius <= kCollideFltEpsilon || c.halfLength <= kCollideFltEpsilon) return false;
  const float len = 2.0f * c.halfLength;
  // Stores a hit at ray fraction s. The slot is requested with key 0 and keyT is then set to s.
  // The depth is the part of the remaining ray motion (1 - s) that runs into the surface: delta
  // (0, 0, -10), normal (0, 0, 1) and s = 0.25 give 7.5. triCopy is cleared because no triangle is
  // involved.
  auto record = [&](float s, const CVector& point, const CVector& normal) {
    updateIntersectT(s);
    SCollisionResult* slot = nextResult(0.0f);
    if (!slot) GTFO("Invalid intersection point.\n");
    slot->setContext(context);
    slot->position = point;
    slot->normal = normal;
    float rest = 1.0f - s;
    slot->depth = -(normal * r.delta) * (rest > 0.0f ? rest : 0.0f);
    slot->rangeMax = FLT_MAX;
    slot->keyT = s;
    slot->triCopy.clear();
    return true;
  };
  float ad = c.axis * r.delta;
  // The caps are tried only when the ray is not nearly perpendicular to the unit axis, that is
  // when |cos| exceeds 10 * FLT_EPSILON. This keeps the division below well conditioned.
  if (std::fabs(ad) > 10.0f * kCollideFltEpsilon * r.length) {
    // h0 is the height of the start along the axis. A value of 0 or less puts the start below the
    // near cap, and a value above len puts it beyond the far cap.
    float h0 = c.axis * (r.start - c.a);
    bool nearCap = h0 <= 0.0f, farCap = h0 > len;
    if (nearCap || farCap) {
      CVector normal = nearCap ? -c.axis : c.axis;
      if (normal * r.delta < 0.0f) {
        float dist = nearCap ? -h0 : h0 - len;
        // The distance to the cap plane divided by the axial speed. Example: h0 = -3 and |ad| = 6
        // give s = 0.5.
        float s = dist / std::fabs(ad);
        if (s <= 1.0f) {
          CVector point = r.start + r.delta * s;
          CVector capCentre = nearCap ? c.a : c.a + c.delta;
          if ((point - capCentre).lengthSq() <= c.radiusSq) {
            // A cap hit outside the [startT, t) window ends the test, and the side is not checked.
            if (!(s <= 1.0f && s < t && s >= startT)) return false;
            return record(s, point, normal);
          }
        }
      }
    }
  }
  float t0, t1;
  if (!contactTubeLn(c, 0.0f, r.start, r.delta, &t0, &t1)) return false;
  // Takes t0, or t1 when t0 lies before startT.
  float s = t0 < startT ? t1 : t0;
  if (!(s <= 1.0f && s < t && s >= startT)) return false;
  CVector point = r.start + r.delta * s;
  float h = c.axis * (point - c.a);
  // Side hits past either end are rejected, since the flat caps are handled above.
  if (h < 0.0f || h > len) return false;
  // The radial part of the offset from the axis, which is the outward side normal.
  CVector normal = (point - c.a) - c.axis * h;
  normal.normalize();
  // The ray must be entering through the side.
  if (!(normal * r.delta < 0.0f)) return false;
  return record(s, point, normal);
}

// A single triangle is swept as the list entry point sweeps it, after the same
// box pre-test, so one triangle and a list of one give the same answer.
bool CCollisionInfo::cylinderIntersectTriangle(const SCollisionCylinder& c, const SCollisionTri* tri) {
  if (!triIntersectBox(box, tri)) return false;
  return cylinderSweepTriangle(c, tri);
}

// ---- analytic shapes ---------------------------------------------------------

bool CCollisionInfo::intersectBox(const CBoundingBox3D& b) {
  // Rays use the box's own ray test, and spheres use the closest point on the box. Every other
  // type is rejected cheaply first and otherwise tested against the box's 12 face triangles.
  switch (primitiveType) {
    case kCollisionRay: {
      CVector normal(0.0f, 0.0f, 0.0f);
      float s = b.rayIntersect(ray.start, ray.delta, &normal);
      if (!(s < t && s >= 0.0f && s <= 1.0f)) return false;
      updateIntersectT(s);
      SCollisionResult* slot = nextResult(s);
      if (!slot) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::intersectBox() Invalid intersection point.\n");
        return false;
      }
      writeHit(slot, ray.start + ray.delta * s, normal, s, nullptr);
      return true;
    }
    case kCollisionSphere: {
      CVector q = sphere.centre;
      // Clamping each coordinate gives the point of the box nearest the centre. Example: centre
      // (2, 0.5, 0.5) against box [0, 1]^3 gives q = (1, 0.5, 0.5) and dsq = 1.
      for (int k = 0; k < 3; ++k) q[k] = std::fmin(std::fmax(q[k], b.min[k]), b.max[k]);
      float dsq = (q - sphere.centre).lengthSq();
      // Writes no result. The distance as a fraction of the radius is compared with t: radius 2
      // and dsq 1 give 0.5.
      return dsq <= sphere.radiusSq && sqrtfWii(dsq) / sphere.radius < t;
    }
    default: break;
  }
  if (trivialRejectBox(b)) return false;
  bool hit = false;
  for (int f = 0; f < 12; ++f) {
    SCollisionTri tri;
    tri.v0 = b.corner(kIntersectBoxTri[3 * f]);
    tri.v1 = b.corner(kIntersectBoxTri[3 * f + 1]);
    tri.v2 = b.corner(kIntersectBoxTri[3 * f + 2]);
    // The winding comes from kIntersectBoxTri. A box that is flat on some axis gives degenerate
    // triangles with zero normals.
    tri.computeNormal();
    tri.flags = kTriAllFeatures;
    // All 12 faces are tested and their hits OR'd, so every face can add results.
    hit |= intersectTriangle(&tri);
  }
  return hit;
}

bool CCollisionInfo::intersectSphere(const CVector& c, float r) {
  switch (primitiveType) {
    case kCollisionRay: {
      CVector d = c - ray.start;
      // A positive e means the ray starts inside the sphere, so the hit is placed at s = 0 with a
      // normal facing back along the ray.
      float e = r * r - d.lengthSq();
      if (e > 0.0f) {
        updateIntersectT(0.0f);
        SCollisionResult* slot = nextResult(0.0f);
        if (!slot) {
          REDTEXT(DEBUG_CHANNEL_GENERAL,
                  "CCollisionInfo::intersectSphere() rSqMinusEoEo > 0 Invalid intersection point.\n");
          return false;
        }
        writeHit(slot, ray.start, -ray.dir, 0.0f, nullptr);
        return true;
      }
      // The projection of the centre onto the ray direction. A centre behind the start cannot be
      // hit.
      float p = d * ray.dir;
      if (p < 0.0f) return false;
      // m = r^2 - (perpendicular distance)^2. Example: centre 5 ahead on the ray with r = 2 gives
      // m = 4 and h = 3; with ray length 10, s = 0.3.
      float m = e + p * p;
      if (m < 0.0f) return false;
      float h = p - sqrtfWii(m);
      // h is a distance, so it is compared with t scaled by the ray length.
      if (h < 0.0f || !(h < t * ray.length)) return false;
      float s = h / ray.length;
      updateIntersectT(s);
      SCollisionResult* slot = nextResult(s);
      if (!slot) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::intersectSphere() Invalid intersection point.\n");
        return false;
      }
      CVector pos = ray.start + ray.delta * s;
      writeHit(slot, pos, (pos - c).normalized(), s, nullptr);
      return true;
    }
    case kCollisionMovingSphere: return sphereSweepSphere(sphere, c, r);
    // A swept capsule is its two end spheres plus its tube. All three are swept, so each can add
    // results.
    case kCollisionMovingCapsule: {
      if (trivialRejectSphere(c, r)) return false;
      SCollisionSphere end0, end1, target;
      end0.setup(capsule.a, capsule.radius);
      end1.setup(capsule.a + capsule.delta, capsule.radius);
      target.setup(c, r);
      bool hit = sphereSweepSphere(end0, c, r);
      hit |= sphereSweepSphere(end1, c, r);
      hit |= tubeSweepSphere(capsule, target);
      return hit;
    }
    // The flat-capped cylinder uses only the tube sweep, with no end spheres.
    case kCollisionMovingCylinder: {
      SCollisionSphere target;
      target.setup(c, r);
      return tubeSweepSphere(cylinder, target);
    }
    case kCollisionSphere: return spherePenetrateSphere(sphere, c, r);
    default: return false;
  }
}

// A moving capsule is again split into its end spheres and its tube. A ray is tested against a
// flat-capped cylinder built from a, b and r. Other types never hit.
bool CCollisionInfo::intersectCylinder(const CVector& a, const CVector& b, float r) {
  switch (primitiveType) {
    case kCollisionMovingSphere: return sphereSweepTube(sphere, a, b, r);
    case kCollisionMovingCapsule: {
      SCollisionSphere end0, end1;
      end0.setup(capsule.a, capsule.radius);
      end1.setup(capsule.a + capsule.delta, capsule.radius);
      bool hit = sphereSweepTube(end0, a, b, r);
      hit |= sphereSweepTube(end1, a, b, r);
      hit |= tubeSweepTube(capsule, a, b, r);
      return hit;
    }
    case kCollisionMovingCylinder: return tubeSweepTube(cylinder, a, b, r);
    case kCollisionRay: {
      SCollisionCylinder cyl;
      cyl.setup(a, b, r);
      return rayIntersectCylinder(ray, cyl);
    }
    default: return false;
  }
}

// The segment's bounds grown by r give a quick reject. Spheres have a direct test. Other types
// split the capsule into two end spheres and a cylinder, so a type that neither of those handles
// returns false.
bool CCollisionInfo::intersectCapsule(const CVector& a, const CVector& b, float r) {
  CBoundingBox3D bb;
  bb.setEmpty();
  bb.add(a);
  bb.add(b);
  bb.expand(r);
  if (trivialRejectBox(bb)) return false;
  if (primitiveType == kCollisionSphere) return spherePenetrateCapsule(sphere, a, b, r);
  bool hit = intersectSphere(a, r);
  hit |= intersectSphere(b, r);
  hit |= intersectCylinder(a, b, r);
  return hit;
}
