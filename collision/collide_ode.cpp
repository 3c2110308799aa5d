// Solver contacts (createResult: reject, merge, reduce) and the tube sweeps.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "collision/collide_internal.h"
#include "collision/collide_utils.h"
#include "core/engine_globals.h"
#include "core/fatal.h"

namespace {

constexpr float kNormalTol = 0.95f;      // SCollisionInfoODE::kNormalTol
constexpr int kMaxGroup = 64;            // group members considered in a reduction

// Reinterprets the float's bits as an integer, halves it and subtracts it from kInvShift, then
// reads the result back as a float; there is no refinement step, so the reduction below uses it
// only to scale w to roughly unit length.
float approxInvSqrt(float x) {
  return std::bit_cast<float>(static_cast<int32_t>(kInvShift - (std::bit_cast<int32_t>(x) >> 1)));
}

// One contact in a reduction group; keep marks the members that must survive it.
struct SMember {
  int result;        // index into the result list, -1 for the new contact
  CVector point;     // position projected onto the group's mean plane
  float depth;
  bool keep;
};

}  // namespace

// Stores the new contact by appending it, merging it into a duplicate, or overwriting a less
// useful result, so that results never exceeds resultCapacity. It returns false for rejected input
// or a failed write. It may also return true without storing anything, when the new contact is the
// one the reduction drops.
bool CCollisionInfo::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                  const SCollisionTri* tri, float rangeMin, float rangeMax, const char* tag) {
  CVector P(px, py, pz), n(nx, ny, nz);
  // The negated test also rejects NaN; the squared length must be within 0.001 of 1.
  if (!(std::fabs(n.lengthSq() - 1.0f) < 0.001f)) return false;
  for (int k = 0; k < 3; ++k)
    if (!(P[k] >= -32767.0f && P[k] <= 32767.0f)) return false;

  // Overwrites the slot in place; an index outside [0, resultCapacity) makes it return false.
  auto write = [&](int index) {
    if (index < 0 || index >= resultCapacity) return false;
    SCollisionResult* slot = &results[index];
    slot->reset();
    slot->setContext(context);
    if (tri) {
      slot->triCopy.set(*tri);
      slot->triangle = tri;
    } else {
      slot->triCopy.clear();
    }
    slot->position = P;
    slot->normal = n;
    slot->depth = depth;
    slot->rangeMin = rangeMin;
    slot->rangeMax = rangeMax;
    return true;
  };
  auto append = [&]() {
    if (resultCount >= resultCapacity) return false;
    if (!write(resultCount)) return false;
    ++resultCount;
    return true;
  };

  // A duplicate lies within 0.01 (squared 1e-4) with a nearly identical normal; it only raises the
  // stored depth and uses no slot.
  for (int i = 0; i < resultCount; ++i) {
    SCollisionResult& r = results[i];
    if ((P - r.position).lengthSq() <= 1e-4f && n * r.normal >= 0.999992f) {
      if (depth > r.depth) r.depth = depth;
      return true;
    }
  }
  bool full = resultCount >= resultCapacity;
  if (resultCount < 2 && !full) return append();

  // The group: results whose normals agree with n, and the new contact last.
  SMember members[kMaxGroup + 1];
  int count = 0;
  CVector N = n, M = P;
  // Members beyond kMaxGroup are ignored; N sums the agreeing normals and M their positions, both
  // starting from the new contact's.
  for (int i = 0; i < resultCount && count < kMaxGroup; ++i) {
    if (n * results[i].normal > kNormalTol) {
      members[count++] = {i, results[i].position, results[i].depth, false};
      N += results[i].normal;
      M += results[i].position;
    }
  }
  // The new contact is always the last member; result -1 marks it.
  members[count++] = {-1, P, depth, false};
  if (N.lengthSq() > 0.0f) N.normalize();
  M /= static_cast<float>(count);

  // When the list is full, a two-member group replaces its one agreeing result unless that is
  // deeper. A lone contact replaces the single result if deeper, or else the shallower of the
  // closest pair of results.
  if (count < 3) {
    if (!full) return append();
    if (count == 2) {
      if (depth < members[0].depth) return false;
      return write(members[0].result);
    }
    if (resultCount == 1) {
      if (depth <= results[0].depth) return false;
      return write(0);
    }
    int bi = 0, bj = 1;
    float best = FLT_MAX;
    for (int i = 0; i < resultCount; ++i)
      for (int j = i + 1; j < resultCount; ++j) {
        float d2 = (results[i].position - results[j].position).lengthSq();
        if (d2 < best) { best = d2; bi = i; bj = j; }
      }
    return write(results[bi].depth <= results[bj].depth ? bi : bj);
  }

  // Reduction: keep the outline's extremes and a clearly deepest contact.
  int farthest = 0, deepest = -1, second = -1;
  float farD = -1.0f;
  for (int i = 0; i < count; ++i) {
    SMember& m = members[i];
    // Projects onto the plane through M with normal N, so spread is measured in-plane.
    m.point = m.point - N * (N * (m.point - M));
    float d2 = (m.point - M).lengthSq();
    if (d2 > farD) { farD = d2; farthest = i; }
    if (deepest < 0 || m.depth > members[deepest].depth) { second = deepest; deepest = i; }
    else if (second < 0 || m.depth > members[second].depth) second = i;
  }
  members[farthest].keep = true;
  // The deepest member is kept only when it beats the second by more than 0.01; for example,
  // depths 0.30 and 0.25 keep it.
  if (second >= 0 && members[deepest].depth - members[second].depth > 0.01f) members[deepest].keep = true;
  // opp is the member farthest along the direction from the farthest point back through M, kept
  // only if it lies past M. w is the in-plane direction across that line, and hi/lo are the
  // extremes more than 0.01 beyond M along w.
  CVector e = M - members[farthest].point;
  if (e.lengthSq() >= 1e-4f) {
    int opp = 0;
    float bestE = -FLT_MAX;
    for (int i = 0; i < count; ++i) {
      float pe = e * members[i].point;
      if (pe > bestE) { bestE = pe; opp = i; }
    }
    if (bestE > e * M) members[opp].keep = true;
    CVector w = crossProduct(N, members[farthest].point - members[opp].point);
    w *= approxInvSqrt(w.lengthSq());
    float wm = w * M;
    int hi = -1, lo = -1;
    float hiV = wm + 0.01f, loV = wm - 0.01f;
    for (int i = 0; i < count; ++i) {
      float pw = w * members[i].point;
      if (pw > hiV) { hiV = pw; hi = i; }
      if (pw < loV) { loV = pw; lo = i; }
    }
    if (hi >= 0) members[hi].keep = true;
    if (lo >= 0) members[lo].keep = true;
  } else {
    // Every member lies within 0.01 of the mean; a new contact that is deepest overwrites the
    // second-deepest result.
    if (members[deepest].result >= 0) return true;   // covered by the contacts kept
    return second >= 0 ? write(members[second].result) : true;
  }
  // A new contact the outline does not need is absorbed; otherwise it takes the slot of the first
  // existing member not kept.
  const SMember& fresh = members[count - 1];
  if (!fresh.keep) return true;
  for (int i = 0; i < count - 1; ++i)
    if (!members[i].keep) return write(members[i].result);
  if (!full) return append();

  // Every member is kept and the list is full: drop the most crowded one.
  int pa = 0, pb = 1;
  float best = FLT_MAX;
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      float d2 = (members[i].point - members[j].point).lengthSq();
      if (d2 < best) { best = d2; pa = i; pb = j; }
    }
  int go;
  float dDeep = members[deepest].depth;
  if (pa == deepest && dDeep > 0.1f && members[pb].depth < 0.5f * dDeep) go = pb;
  else if (pb == deepest && dDeep > 0.1f && members[pa].depth < 0.5f * dDeep) go = pa;
  else {
    auto crowd = [&](int k) {
      float d = (members[k].point - M).lengthSq();
      for (int i = 0; i < count; ++i) {
        if (i == k) continue;
        float d2 = (members[i].point - members[k].point).lengthSq();
        if (d2 < d) d = d2;
      }
      return d;
    };
    go = crowd(pa) < crowd(pb) ? pa : pb;
  }
  if (members[go].result < 0) return true;
  return write(members[go].result);
}

// ---- tube sweeps -------------------------------------------------------------

bool CCollisionInfo::tubeSweepSphere(const SCollisionTube& tube, const SCollisionSphere& s) {
  // Rejects a tube with no radius or no length.
  if (tube.radius + s.radius <= kCollideFltEpsilon || tube.halfLength <= kCollideFltEpsilon) return false;
  float t0, t1;
  // Called with -motion, so the tube's sweep is traced as the sphere centre moving the other way.
  if (!contactTubeLn(tube, s.radius, s.centre, -motion, &t0, &t1)) return false;
  if (t0 < 0.0f && t1 < 0.0f) return false;
  // Uses t0 unless it falls before startT; the hit must lie in [startT, 1] and be earlier than the
  // current t.
  float sf = t0 < startT ? t1 : t0;
  if (!(sf <= 1.0f && sf < t && sf >= startT)) return false;
  CVector a1 = tube.a + motion * sf;
  float h = tube.axis * (s.centre - a1);
  // The touch point must project within the segment, 0 to 2·halfLength along the axis from the
  // moved start.
  if (h < 0.0f || h > 2.0f * tube.halfLength) return false;
  CVector axisPoint = a1 + tube.axis * h;
  CVector n = (axisPoint - s.centre).normalized();
  // Only a tube moving toward the sphere counts.
  if (!(n * motionDir < 0.0f)) return false;
  updateIntersectT(sf);
  SCollisionResult* slot = nextResult(sf);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  slot->position = axisPoint - n * tube.radius;
  slot->normal = n;
  // The depth is the motion still to come along the normal: for motion (0,-2,0), n (0,1,0) and sf
  // 0.25 it gives 2·0.75 = 1.5.
  slot->depth = -(n * motion) * std::fmax(0.0f, 1.0f - sf);
  slot->rangeMax = FLT_MAX;
  slot->keyT = sf;
  setSweepTriangle(slot, currentTri);
  return true;
}

bool CCollisionInfo::tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r) {
  const CVector& D = tube.delta;
  CVector E = b - a;
  // c is the common perpendicular of the two lines; nearly parallel lines give a tiny cc.
  CVector c = crossProduct(D, E);
  float cc = c.lengthSq();
  if (cc < 1e-6f) return false;   // parallel: the end spheres cover it
  // Separation of the two lines along c as the query moves: v(s) = v0 + s v1.
  CVector v0 = c * (((tube.a - a) * c) / cc);
  CVector v1 = c * ((motion * c) / cc);
  float a2 = v1.lengthSq();
  if (a2 < 1e-6f) return false;
  float R = tube.radius + r;
  float b2 = 2.0f * (v0 * v1);
  float disc = b2 * b2 - 4.0f * a2 * (v0.lengthSq() - R * R);
  if (!(disc > 0.0f)) return false;
  // The smaller root of |v0 + s·v1|² = R² is the first moment the lines are R apart.
  float sf = (-b2 - sqrtfWii(disc)) / (2.0f * a2);
  if (!(sf <= 1.0f && sf < t && sf >= startT)) return false;
  // Closest points of the moved query line and the static line.
  CVector p = tube.a + motion * sf;
  CVector w0 = p - a;
  float aa = D * D, bb = D * E, ee = E * E, d = D * w0, e = E * w0;
  float den = aa * ee - bb * bb;
  if (den == 0.0f) return false;
  float u = (bb * e - ee * d) / den;
  float wv = (aa * e - bb * d) / den;
  // The closest points must lie within both segments, with u and wv in [0, 1].
  if (u < 0.0f || u > 1.0f || wv < 0.0f || wv > 1.0f) return false;
  CVector onQuery = p + D * u, onSeg = a + E * wv;
  CVector n = (onQuery - onSeg).normalized();
  updateIntersectT(sf);
  SCollisionResult* slot = nextResult(sf);
  if (!slot) GTFO("Invalid interesection point.\n");
  slot->setContext(context);
  // The reported point lies on the static tube's surface, r out from its axis toward the query.
  slot->position = onSeg + n * r;
  slot->normal = n;
  slot->depth = -(n * motion) * std::fmax(0.0f, 1.0f - sf);
  slot->rangeMax = FLT_MAX;
  slot->keyT = sf;
  setSweepTriangle(slot, currentTri);
  return true;
}
