// Clip volumes: the empty volume, boxes, slabs chosen from a convex
// polyhedron, box classification.

#include "core/clip_volume.h"

#include <cfloat>
#include <cmath>

#include "core/bounding_box.h"
#include "core/convex_polyhedron.h"

// Minimum FLT_MAX above maximum FLT_MIN: no finite projection satisfies min <= d <= max, and
// classifyBox returns -1 for any finite box.
void CClipVolume::setEmpty() {
  count = 1;
  slabs[0] = {kUnitVectorX, FLT_MAX, FLT_MIN};
}

void CClipVolume::setToBox(const CBoundingBox3D& box) {
  if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
    setEmpty();
    return;
  }
  count = 3;
  slabs[0] = {kUnitVectorX, box.min.x, box.max.x};
  slabs[1] = {kUnitVectorY, box.min.y, box.max.y};
  slabs[2] = {kUnitVectorZ, box.min.z, box.max.z};
}

bool CClipVolume::setup(const CConvexPolyhedron& polyhedron) {
  // Normals whose dot product with a kept candidate exceeds kParallel in absolute value share that
  // slab, so opposite faces give one slab.
  constexpr int kMaxCandidates = 48;
  constexpr float kParallel = 0.98f;
  if (!polyhedron.firstFace) {
    setEmpty();
    return false;
  }
  SSlab candidates[kMaxCandidates];
  int n = 0;
  for (const CWingedEdgeModel::SFace* f = polyhedron.firstFace; f && n < kMaxCandidates; f = f->next) {
    bool parallel = false;
    for (int i = 0; i < n && !parallel; ++i) parallel = std::fabs(candidates[i].normal * f->normal) > kParallel;
    if (parallel) continue;
    // The bounds start at ±1e30 so the first vertex sets both.
    SSlab c{f->normal, 1e30f, -1e30f};
    for (const CWingedEdgeModel::SVert* v = polyhedron.firstVert; v; v = v->next) {
      const float d = c.normal * v->position;
      if (d < c.min) c.min = d;
      if (d > c.max) c.max = d;
    }
    // Every vertex projecting to one value means a flat polyhedron.
    if (c.max <= c.min) {
      setEmpty();
      return false;
    }
    candidates[n++] = c;
  }
  // Moves a candidate into the slabs and fills its slot with the last candidate, so candidate
  // order changes.
  auto take = [&](int i) {
    slabs[count++] = candidates[i];
    candidates[i] = candidates[--n];
  };
  // Reset only here, after every early return has gone through setEmpty.
  count = 0;
  int thinnest = 0;
  for (int i = 1; i < n; ++i)
    if (candidates[i].max - candidates[i].min < candidates[thinnest].max - candidates[thinnest].min) thinnest = i;
  take(thinnest);
  while (n > 0 && count < kMaxSlabs) {
    int best = 0;
    float bestScore = 0;
    for (int i = 0; i < n; ++i) {
      float sum = 2.0f;
      for (int k = 0; k < count; ++k) {
        const float d = candidates[i].normal * slabs[k].normal;
        sum += d * d;
      }
      // Lower is better: 2 plus squared cosines to chosen normals, per chosen slab, times 50 plus
      // the width; e.g. one slab chosen, width 10: perpendicular scores 2*60=120, cosine 0.9
      // scores 2.81*60=168.6.
      const float score = sum / float(count) * (50.0f + candidates[i].max - candidates[i].min);
      if (i == 0 || score < bestScore) {
        best = i;
        bestScore = score;
      }
    }
    take(best);
  }
  return true;
}

namespace {

// The smallest and largest projection of the box's corners on the normal.
void projectBox(const CBoundingBox3D& box, const CVector& normal, float& nearest, float& farthest) {
  // Per axis, the sign of the normal picks the box side giving the extreme; normal (1,-1,0), box
  // (0,0,0)-(2,3,1): nearest -3, farthest 2.
  nearest = farthest = 0;
  for (int a = 0; a < 3; ++a) {
    const float n = normal[a];
    nearest += n * (n >= 0 ? box.min[a] : box.max[a]);
    farthest += n * (n >= 0 ? box.max[a] : box.min[a]);
  }
}

}  // namespace

int CClipVolume::classifyBox(const CBoundingBox3D& box) const {
  bool straddles = false;
  for (int i = 0; i < count; ++i) {
    const SSlab& s = slabs[i];
    float nearest, farthest;
    projectBox(box, s.normal, nearest, farthest);
    // Merely touching a slab plane counts as outside here, unlike boxReaches.
    if (nearest >= s.max || farthest <= s.min) return -1;
    if (nearest < s.min || farthest > s.max) straddles = true;
  }
  return straddles ? 0 : 1;
}

bool CClipVolume::boxReaches(const CBoundingBox3D& box) const {
  for (int i = 0; i < count; ++i) {
    float nearest, farthest;
    projectBox(box, slabs[i].normal, nearest, farthest);
    if (nearest > slabs[i].max || farthest < slabs[i].min) return false;
  }
  return true;
}

bool CClipVolume::sphereInside(const CVector& c, float r) const {
  for (int i = 0; i < count; ++i) {
    // Normals are unit length, so d is the centre's distance along the normal.
    const float d = slabs[i].normal * c;
    if (d >= slabs[i].max + r || d <= slabs[i].min - r) return false;
  }
  return true;
}
