// The moving capsule against triangles, checked against a reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "collide_test_util.h"
#include "collision/collide_main.h"

namespace {

// An independent answer to "when does the moving capsule first touch the
// triangle", in doubles: the capsule meets the triangle when its segment
// comes within the radius of it (the segment crosses the face, or an end is
// near the face, or the segment is near an edge).
double pointSegmentSq(const D3& p, const D3& a, const D3& b) {
  const D3 e = b - a;
  const double ee = e.dot(e);
  const double x = ee > 0 ? std::clamp((p - a).dot(e) / ee, 0.0, 1.0) : 0.0;
  const D3 d = p - (a + e * x);
  return d.dot(d);
}

double segmentSegmentSq(const D3& p0, const D3& p1, const D3& q0, const D3& q1) {
  const D3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r), c = d1.dot(r), b = d1.dot(d2);
  const double denom = a * e - b * b;
  double s = denom > 1e-14 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
  double t = (b * s + f) / e;
  if (t < 0) {
    t = 0;
    s = std::clamp(-c / a, 0.0, 1.0);
  } else if (t > 1) {
    t = 1;
    s = std::clamp((b - c) / a, 0.0, 1.0);
  }
  const D3 d = (p0 + d1 * s) - (q0 + d2 * t);
  return d.dot(d);
}

struct RefCapsule {
  D3 a, delta, motion, v[3];
  double radius;

  bool insideTriangle(const D3& p, const D3& n) const {
    for (int k = 0; k < 3; ++k)
      if (n.dot((v[(k + 1) % 3] - v[k]).cross(p - v[k])) < 0) return false;
    return true;
  }

  bool meets(double t, double pad) const {
    const double r = radius + pad;
    const D3 p0 = a + motion * t, p1 = p0 + delta;
    D3 n = (v[1] - v[0]).cross(v[2] - v[0]);
    n = n * (1 / std::sqrt(n.dot(n)));
    const double h0 = n.dot(p0 - v[0]), h1 = n.dot(p1 - v[0]);
    if ((h0 <= 0) != (h1 <= 0)) {   // the segment crosses the plane
      const D3 x = p0 + (p1 - p0) * (h0 / (h0 - h1));
      if (insideTriangle(x, n)) return true;
    }
    for (const auto& [p, h] : {std::pair{p0, h0}, std::pair{p1, h1}})
      if (std::fabs(h) <= r && insideTriangle(p - n * h, n)) return true;
    for (int k = 0; k < 3; ++k) {
      if (segmentSegmentSq(p0, p1, v[k], v[(k + 1) % 3]) <= r * r) return true;
      if (pointSegmentSq(v[k], p0, p1) <= r * r) return true;
    }
    return false;
  }

  // First time in [0, 1] the padded capsule meets the triangle, or -1.
  double firstTouch(double pad) const {
    return firstTime([&](double t) { return meets(t, pad); });
  }
};

}  // namespace

TEST(CollisionCapsule, SweepAgreesWithAReferenceAtCornersEdgesAndFaces) {
  // Capsules of any lean, starting in front of the face, swept at triangles
  // with a corner (most often) or an edge placed where some point of the
  // capsule's side or ends passes along the move. Each sweep must first touch when the reference does: never
  // before the grown capsule touches, never after the shrunk one does, never
  // missing what the shrunk one meets.
  Rng rng{0xD1B54A32D192ED03ull};
  const double pad = 1e-3;
  int compared = 0, hits = 0;
  for (int c = 0; c < 3000; ++c) {
    const float radius = rng.range(0.1f, 0.8f);
    CVector axis(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    if (axis.lengthSq() < 1e-2f) continue;
    const CVector a(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    const CVector delta = axis.normalized() * rng.range(0.2f, 2.5f);
    CVector motion(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    if (motion.lengthSq() < 1e-2f) continue;
    motion = motion.normalized() * rng.range(1.0f, 4.0f);
    // A point of the capsule's surface, where it is at some time along the move.
    CVector out(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    if (out.lengthSq() < 1e-2f) continue;
    const CVector onAxis = a + delta * (rng.next() < 0.3f ? 0.0f : rng.next() < 0.5f ? 1.0f : rng.next());
    const CVector target = onAxis + out.normalized() * radius + motion * rng.range(0.1f, 0.9f);
    CVector dir(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    if (dir.lengthSq() < 1e-2f) continue;
    dir = dir.normalized();
    CVector v0, v1;
    if (rng.next() < 0.6f) {   // a corner at the point, its edges leaning away
      v0 = target;
      v1 = target + dir * rng.range(0.5f, 3.0f);
    } else {                   // an edge through it
      v0 = target - dir * rng.range(0.2f, 3.0f);
      v1 = target + dir * rng.range(0.2f, 3.0f);
    }
    const CVector v2 = target + motion.normalized() * rng.range(0.3f, 3.0f) +
                       CVector(rng.range(-2, 2), rng.range(-2, 2), rng.range(-2, 2));
    SCollisionTri tri = makeTri(v0, v1, v2);
    if (tri.normal() * motion > 0.0f) tri = makeTri(v1, v0, v2);
    if (!(tri.normal() * motion.normalized() < -0.05f)) continue;   // the sweep only meets faces it moves into
    // Faces are one-sided: a capsule that starts behind the plane passes.
    if (!(tri.normal() * (a - tri.v0) > 0.0f && tri.normal() * (a + delta - tri.v0) > 0.0f)) continue;
    RefCapsule ref{d3(a), d3(delta), d3(motion), {d3(tri.v0), d3(tri.v1), d3(tri.v2)}, radius};
    if (ref.meets(0, pad)) continue;   // touching from the start: not a sweep
    ++compared;
    const double late = ref.firstTouch(-pad);
    CCollisionInfo q;
    q.setupCapsule(a, a + delta, radius, motion);
    const bool hit = q.intersectTriangle(&tri);
    SCOPED_TRACE(testing::Message() << "case " << c << ": capsule " << a.x << " " << a.y << " " << a.z << " to "
                                    << (a + delta).x << " " << (a + delta).y << " " << (a + delta).z << " r "
                                    << radius << ", motion " << motion.x << " " << motion.y << " " << motion.z
                                    << ", reference " << ref.firstTouch(0) << ", sweep " << (hit ? q.t : -1.0f) << ", tri "
                                    << tri.v0.x << " " << tri.v0.y << " " << tri.v0.z << " / " << tri.v1.x << " "
                                    << tri.v1.y << " " << tri.v1.z << " / " << tri.v2.x << " " << tri.v2.y << " "
                                    << tri.v2.z);
    if (late >= 0) {
      EXPECT_TRUE(hit) << "missed";
      if (hit) EXPECT_LE(q.t, late + 1e-5) << "late";
    }
    if (hit) {
      ++hits;
      EXPECT_TRUE(ref.meets(q.t, pad)) << "early, or nothing there";
    }
  }
  EXPECT_GT(compared, 1500);
  EXPECT_GT(hits, 1000);
}
