/*
 * Implements the box operations, the oriented overlap test and the oriented fit. Growing a box
 * compares corner by corner, and rayIntersect works from per-axis slab entry parameters.
 * setToTransformedBox bounds a transformed box from the signs of the matrix entries rather than
 * transforming eight corners. boxesIntersect tries the fifteen separating axes of two boxes in A's
 * frame. findBestOrientedBoundingBox rotates every point into each of 144 frames, keeps the
 * best-scoring box and returns that frame as a matrix.
 */
#include "core/bounding_box.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/mathutil.h"
#include "core/random.h"

void CBoundingBox3D::add(const CBoundingBox3D& box) {
  // Per corner and axis, so that adding an empty box changes nothing.
  for (int a = 0; a < 3; ++a) {
    if (box.min[a] < min[a]) min[a] = box.min[a];
    if (box.max[a] > max[a]) max[a] = box.max[a];
  }
}

void CBoundingBox3D::add(const CVector& centre, float radius) {
  CVector r(radius, radius, radius);
  add(centre - r);
  add(centre + r);
}

// Each axis where start lies outside the slab gives the parameter at which the segment reaches
// that face; if delta does not cover the gap, the segment stops short. Example: start.x = -2,
// min.x = 0 and delta.x = 4 give t = 0.5, while delta.x = 1 misses.
float CBoundingBox3D::rayIntersect(const CVector& start, const CVector& delta, CVector* normal) const {
  const float kMiss = 1e37f;
  float t[3];
  float sign[3];
  bool any = false;
  for (int a = 0; a < 3; ++a) {
    t[a] = -1.0f;
    sign[a] = 0.0f;
    if (start[a] < min[a]) {
      float d = min[a] - start[a];
      if (delta[a] < d) return kMiss;
      t[a] = d / delta[a];
      sign[a] = -1.0f;
      any = true;
    } else if (start[a] > max[a]) {
      float d = max[a] - start[a];
      if (delta[a] > d) return kMiss;
      t[a] = d / delta[a];
      sign[a] = 1.0f;
      any = true;
    }
  }
  if (!any) {
    if (normal) *normal = (-delta).normalized();
    return 0.0f;
  }
  // The entry point is the latest face crossing; axes where start was inside keep t = -1 and
  // cannot win.
  int axis = 0;
  if (t[1] > t[axis]) axis = 1;
  if (t[2] > t[axis]) axis = 2;
  float tHit = t[axis];
  // At that t the point must also lie within the other two slabs, else the segment passes beside
  // the face.
  for (int a = 0; a < 3; ++a) {
    if (a == axis) continue;
    float p = start[a] + tHit * delta[a];
    if (p < min[a] || p > max[a]) return kMiss;
  }
  if (normal) {
    normal->zero();
    (*normal)[axis] = sign[axis];
  }
  return tHit;
}

float CBoundingBox3D::distanceSqToPoint(const CVector& p) const {
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float e = 0.0f;
    if (p[a] < min[a])
      e = min[a] - p[a];
    else if (p[a] > max[a])
      e = p[a] - max[a];
    sum += e * e;
  }
  return sum;
}

float CBoundingBox3D::computeBoundingSphereRadiusFromOrigin() const {
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float e = std::fmax(std::fabs(min[a]), std::fabs(max[a]));
    sum += e * e;
  }
  return sum > 0.0f ? sqrtfWii(sum) : 0.0f;
}

int CBoundingBox3D::codePoint(const CVector& p) const {
  int code = 0;
  for (int a = 0; a < 3; ++a) {
    if (p[a] < min[a]) code |= 1 << (2 * a);
    if (p[a] > max[a]) code |= 2 << (2 * a);
  }
  return code;
}

void CBoundingBox3D::setToTransformedBox(const CBoundingBox3D& box, const CXForm& x) {
  const CBoundingBox3D in = box;  // box may be *this
  // Each output axis starts at the translation and adds every input axis's term; a negative
  // coefficient maps the input max to the output min. Example: e = -2 over [1, 3] adds -6 to min
  // and -2 to max.
  min = max = x.getTrans();
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      float e = x.m[i][j];
      if (e > 0.0f) {
        min[j] += e * in.min[i];
        max[j] += e * in.max[i];
      } else {
        min[j] += e * in.max[i];
        max[j] += e * in.min[i];
      }
    }
}

void CBoundingBox3D::expand(float margin) {
  CVector m(margin, margin, margin);
  min -= m;
  max += m;
}

void CBoundingBox3D::scale(float s) {
  min *= s;
  max *= s;
}

int CBoundingBox3D::classifyPlane(const CVector& n, float d) const {
  CVector nearest, farthest;
  for (int a = 0; a < 3; ++a) {
    // The corner with the smallest n.p takes min where n is positive; if even that corner reaches
    // d, the whole box is in front.
    nearest[a] = n[a] < 0.0f ? max[a] : min[a];
    farthest[a] = n[a] < 0.0f ? min[a] : max[a];
  }
  if (n * nearest >= d) return 1;
  if (n * farthest <= d) return -1;
  return 0;
}

CVector CBoundingBox3D::randomPoint() const {
  CVector p;
  p.z = min.z + (max.z - min.z) * randomUnit();
  p.y = min.y + (max.y - min.y) * randomUnit();
  p.x = min.x + (max.x - min.x) * randomUnit();
  return p;
}

bool boxesIntersect(const CBoundingBox3D& boxA, const CVector& posA, const CMatrix& matA,
                    const CBoundingBox3D& boxB, const CVector& posB, const CMatrix& matB) {
  CVector a = (boxA.max - boxA.min) * 0.5f;
  CVector b = (boxB.max - boxB.min) * 0.5f;
  CVector centreA = posA + matA.xformB2I(boxA.center());
  CVector centreB = posB + matB.xformB2I(boxB.center());
  // The centres' offset in A's frame, and B's axes in A's frame.
  CVector t = matA.xformI2B(centreB - centreA);
  float r[3][3], absR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // r[i][j] is the dot product of column i of matA and column j of matB, which is B's axis j
      // expressed in A's frame.
      r[i][j] = matA.m[0][i] * matB.m[0][j] + matA.m[1][i] * matB.m[1][j] + matA.m[2][i] * matB.m[2][j];
      // The epsilon keeps the cross product of two parallel edges (a zero
      // axis) from ever separating.
      absR[i][j] = std::fabs(r[i][j]) + 0.000001f;
    }
  for (int i = 0; i < 3; ++i) {
    float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
    if (std::fabs(t[i]) > a[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
    float dist = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::fabs(dist) > ra + b[j]) return false;
  }
  // These are the nine edge cross products, axis i of A with axis j of B, projected through the
  // index rotations i1, i2 and j1, j2.
  for (int i = 0; i < 3; ++i) {
    int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
      float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
      float dist = t[i2] * r[i1][j] - t[i1] * r[i2][j];
      if (std::fabs(dist) > ra + rb) return false;
    }
  }
  return true;
}

void findBestOrientedBoundingBox(int count, const CVector* points, int stride, CBoundingBox3D* box,
                                 CMatrix* matrix) {
  matrix->identity();
  if (count <= 0) {
    box->setEmpty();
    return;
  }
  auto point = [&](int k) {
    CVector p;  // the caller's stride need not keep floats aligned
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(points) + intptr_t(k) * stride, sizeof(p));
    return p;
  };
  if (count == 1) {
    box->min = box->max = point(0);
    return;
  }
  float bestScore = 1e37f;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      CEulerAngles angles(kPi * float(j) / 12.0f, kPi * float(i) / 12.0f, 0.0f);
      CXForm l2p;
      l2p.setupLocalToParent(vzero, angles);
      // Column k of C is row k of the row-form block: local coordinate k of p
      // is p . row k.
      CBoundingBox3D candidate;
      candidate.setEmpty();
      const CVector c0 = l2p.getRow(0), c1 = l2p.getRow(1), c2 = l2p.getRow(2);
      for (int k = 0; k < count; ++k) {
        CVector p = point(k);
        candidate.add(CVector(p * c0, p * c1, p * c2));
      }
      CVector e = candidate.max - candidate.min;
      // Padding each extent by 0.1 keeps flat point sets from all scoring zero. The added pitch
      // lets smaller pitches win near ties, and the strict < keeps the first of exact ties.
      // Example: extents 1, 1, 1 at pitch 0 score 13.31.
      float score = (0.1f + e.z) * (0.1f + e.x) * (0.1f + e.y) * 10.0f + angles.pitch;
      if (score < bestScore) {
        bestScore = score;
        *box = candidate;
        // Storing the transpose turns the frame's rows into columns, so matrix times a local point
        // gives back the world point.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) matrix->m[r][c] = l2p.m[c][r];
      }
    }
}
