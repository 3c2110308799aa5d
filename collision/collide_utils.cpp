/*
 * Implements the header's geometry helpers over caller-owned records. The moving triangle test
 * projects both triangles on each candidate axis with getTriConfig and passes the results through
 * axisFind and axisStep. These narrow [tfirst, tlast] and keep the configurations of the axis that
 * last raised tfirst. intersectTriTri then moves A to first contact, and findTriTriContactSet
 * picks a point, segment or clipped-polygon builder from the side and the two configurations.
 * Every polygon clip goes through clipArrays one plane at a time, while segment-box clipping works
 * slab by slab relative to the box centre.
 */
#include "collision/collide_utils.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace {

constexpr float kEps = 1.1920929e-07f;

// Clips parallel arrays of points (with optional normals and mask) by the
// plane normal . p >= offset, keeping at most `capacity` points.
void clipArrays(int* count, CVector* pts, CVector* nrm, uint64_t* mask, int capacity, const CVector& normal,
                float offset, bool exposed) {
  int n = *count;
  if (n <= 0) return;
  // Lowering the offset by a relative kEps keeps points lying on the plane inside; an offset of
  // 100 gives a bias about 1.2e-5 lower.
  float bias = offset - kEps * std::fabs(offset);
  // Sized for the larger list so both kinds fit; n must not exceed 40.
  float s[kPointListValidSize];
  int inside = 0;
  for (int i = 0; i < n; ++i) {
    s[i] = normal * pts[i] - bias;
    if (s[i] >= 0.0f) ++inside;
  }
  // Everything outside empties the list and its mask; everything inside leaves it untouched.
  if (inside == 0) {
    *count = 0;
    if (mask) *mask = 0;
    return;
  }
  if (inside == n) return;
  auto crossing = [&](int in, int out) {
    // Interpolates to s = 0 from the inside point: s = 3 inside and -1 outside put the crossing
    // 0.75 of the way along.
    return pts[in] + (pts[out] - pts[in]) * (s[in] / (s[in] - s[out]));
  };
  // Two points form a segment, not a closed polygon. Only the outside end moves, keeping its slot
  // and normal, and it gets a mask bit when the plane is not exposed.
  if (n == 2) {
    int out = s[0] >= 0.0f ? 1 : 0, in = 1 - out;
    pts[out] = crossing(in, out);   // the moved end keeps its normal
    if (mask && !exposed) *mask |= uint64_t(1) << out;
    return;
  }
  CVector newPts[kPointListValidSize];
  CVector newNrm[kPointListValidSize];
  uint64_t newMask = 0;
  int m = 0;
  // Walks each edge i to i + 1 around the closed polygon: an inside point is kept and a sign
  // change adds the crossing. Past capacity, further points are dropped.
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    bool inI = s[i] >= 0.0f, inJ = s[j] >= 0.0f;
    if (inI && m < capacity) {
      newPts[m] = pts[i];
      if (nrm) newNrm[m] = nrm[i];
      // Mask bits follow their points to the new indices.
      if (mask && ((*mask >> i) & 1)) newMask |= uint64_t(1) << m;
      ++m;
    }
    if (inI != inJ && m < capacity) {
      // A crossing carries the normal of its edge's second end in list order.
      newPts[m] = inI ? crossing(i, j) : crossing(j, i);
      if (nrm) newNrm[m] = nrm[j];
      if (mask && !exposed) newMask |= uint64_t(1) << m;
      ++m;
    }
  }
  for (int i = 0; i < m; ++i) {
    pts[i] = newPts[i];
    if (nrm) nrm[i] = newNrm[i];
  }
  if (mask) *mask = newMask;
  *count = m;
}

// An unnormalised n × e_k; callers take the offset with the same vector, so its scale does not
// matter.
CVector edgeNormal(const SEdgeTri& t, int k) { return crossProduct(t.n(), t.e[k]); }

}  // namespace

// Caches the edges and the unit edge planes through V_k, the start of edge k.
void SEdgeTri::setup(const SCollisionTri& t) {
  tri = t;
  e[0] = t.v1 - t.v0;
  e[1] = t.v2 - t.v1;
  e[2] = t.v0 - t.v2;
  CVector nn = t.normal();
  for (int k = 0; k < 3; ++k) {
    planeN[k] = crossProduct(nn, e[k]).normalized();
    planeD[k] = planeN[k] * t.vert(k);
  }
}

// ---- clipping ----------------------------------------------------------------

void clipPolyPln(SCollidePointList* list, const CVector& normal, float offset) {
  clipArrays(&list->count, list->points, list->normals, nullptr, kPointListSize, normal, offset, true);
}

void clipPolyPlnValid(SCollidePointListValid* list, const CVector& normal, bool exposed, float offset) {
  clipArrays(&list->count, list->points, nullptr, &list->mask, kPointListValidSize, normal, offset, exposed);
}

// Keeps the part with (n × e_k)·p ≥ (n × e_k)·V_k for each edge, stopping once the list is empty.
// For v0 = (0,0,0), v1 = (1,0,0), v2 = (0,1,0) and normal (0,0,1), edge 0 keeps y ≥ 0.
void clipTri(SCollidePointList* list, const SEdgeTri& tri) {
  for (int k = 0; k < 3 && list->count > 0; ++k) {
    CVector m = edgeNormal(tri, k);
    clipPolyPln(list, m, m * tri.tri.vert(k));
  }
}

void clipTriValid(SCollidePointListValid* list, const SEdgeTri& tri) {
  for (int k = 0; k < 3 && list->count > 0; ++k) {
    CVector m = edgeNormal(tri, k);
    // Crossings on an edge whose bit is clear get mask bits.
    clipPolyPlnValid(list, m, (tri.tri.flags >> k) & 1, m * tri.tri.vert(k));
  }
}

// Clips to the box's slabs on the two axes other than k, each as c - h ≤ ax·p ≤ c + h, leaving
// axis k open.
void clipBoxFace2(SCollidePointList* list, const SCollisionBox& box, int k) {
  for (int j = 0; j < 3 && list->count > 0; ++j) {
    if (j == k) continue;
    const CVector& ax = box.axes[j].axis;
    float c = ax * box.centre, h = box.axes[j].half;
    clipPolyPln(list, ax, c - h);
    if (list->count > 0) clipPolyPln(list, -ax, -c - h);
  }
}

// ---- projections -------------------------------------------------------------

void projectTri(const SCollisionTri& tri, float dx, float dy, float dz, float* outMin, float* outMax) {
  CVector d(dx, dy, dz);
  float a = tri.v0 * d, b = tri.v1 * d, c = tri.v2 * d;
  *outMin = std::fmin(a, std::fmin(b, c));
  *outMax = std::fmax(a, std::fmax(b, c));
}

namespace {
float boxRadius(const SCollisionBox& box, const CVector& d) {
  float r = 0.0f;
  // Half-width of the box's projection: the sum over axes of the half extent times |axis·d|.
  for (int i = 0; i < 3; ++i) r += box.axes[i].half * std::fabs(box.axes[i].axis * d);
  return r;
}
}  // namespace

void projectBoxMin(const SCollisionBox& box, const CVector& d, float* out) { *out = box.centre * d - boxRadius(box, d); }
void projectBoxMax(const SCollisionBox& box, const CVector& d, float* out) { *out = box.centre * d + boxRadius(box, d); }

// Sorts the three vertex projections and classifies ties within kConfigTol. Example: 0, 0.005 and
// 0.01 have both adjacent gaps within tolerance but the full span outside it, so map is 3.
void getTriConfig(SContactConfig* cfg, const SCollisionTri& tri, const CVector& d) {
  float p[3] = {tri.v0 * d, tri.v1 * d, tri.v2 * d};
  int idx[3] = {0, 1, 2};
  // Stable sort of three.
  if (p[idx[1]] < p[idx[0]]) std::swap(idx[0], idx[1]);
  if (p[idx[2]] < p[idx[1]]) std::swap(idx[1], idx[2]);
  if (p[idx[1]] < p[idx[0]]) std::swap(idx[0], idx[1]);
  for (int i = 0; i < 8; ++i) cfg->index[i] = i < 3 ? idx[i] : 0;
  cfg->min = p[idx[0]];
  cfg->mid = p[idx[1]];
  cfg->max = p[idx[2]];
  bool lowPair = cfg->mid - cfg->min <= kConfigTol;
  bool highPair = cfg->max - cfg->mid <= kConfigTol;
  if (lowPair) cfg->map = highPair && cfg->max - cfg->min <= kConfigTol ? 2 : 3;
  else cfg->map = highPair ? 4 : 5;
}

// ---- separating axes ---------------------------------------------------------

namespace {

// One axis of the moving test. Returns false when the objects cannot meet
// before tmax; *newFirst is set when this axis raised tfirst.
bool axisStep(float* tfirst, float* tlast, float speed, float min0, float max0, float min1, float max1, float tmax,
              int* side, bool* newFirst) {
  *newFirst = false;
  // Object 1 is wholly below, so it must move up to meet. Example: [5, 7] and [1, 3] at speed 2
  // touch at t = 1 and part at t = 3.
  if (max1 < min0) {
    if (speed <= 0.0f) return false;
    float t = (min0 - max1) / speed;
    if (t > *tfirst) {
      *tfirst = t;
      *side = 0;
      *newFirst = true;
    }
    if (tmax < *tfirst) return false;
    float tl = (max0 - min1) / speed;
    if (tl < *tlast) *tlast = tl;
  } else if (max0 < min1) {
    // Object 1 is wholly above, so only a negative speed closes the gap.
    if (speed >= 0.0f) return false;
    float t = (max0 - min1) / speed;
    if (t > *tfirst) {
      *tfirst = t;
      *side = 1;
      *newFirst = true;
    }
    if (tmax < *tfirst) return false;
    float tl = (min0 - max1) / speed;
    if (tl < *tlast) *tlast = tl;
  } else {
    // The intervals overlap now, so only tlast shrinks, to the time object 1 slides off; zero
    // speed leaves it unbounded.
    float t;
    if (speed > 0.0f) t = (max0 - min1) / speed;
    else if (speed < 0.0f) t = (min0 - max1) / speed;
    else return true;
    if (t < *tlast) *tlast = t;
  }
  // Disjoint once the latest entry comes after the earliest exit.
  return *tfirst <= *tlast;
}

}  // namespace

bool axisTest(float* tfirst, float* tlast, const CVector& axis, const CVector& velocity, float min0, float max0,
              float min1, float max1, float tmax) {
  int side = 2;
  bool raised;
  return axisStep(tfirst, tlast, axis * velocity, min0, max0, min1, max1, tmax, &side, &raised);
}

bool axisFind(SPrimPrimAS* state, const CVector& velocity, const CVector& axis, const SContactConfig& c0,
              const SContactConfig& c1, float tmax) {
  bool raised;
  bool ok = axisStep(&state->tfirst, &state->tlast, axis * velocity, c0.min, c0.max, c1.min, c1.max, tmax,
                     &state->side, &raised);
  // Each raise lifts tfirst, so the state ends with the configurations and axis of the latest
  // entry.
  if (raised) {
    state->config[0] = c0;
    state->config[1] = c1;
    state->axis = axis;
  }
  return ok;
}

namespace {

// Runs the moving test's axes in order; false as soon as one fails.
bool runMovingAxes(STriTriAS* st, const CVector& v, float tmax) {
  const SEdgeTri& A = st->a;
  const SEdgeTri& B = st->b;
  CVector nA = A.n(), nB = B.n();
  // An exactly zero axis from parallel edges projects everything to 0, so axisStep sees overlap at
  // speed 0 and never rejects.
  auto step = [&](const CVector& axis) {
    SContactConfig ca, cb;
    getTriConfig(&ca, A.tri, axis);
    getTriConfig(&cb, B.tri, axis);
    return axisFind(st, v, axis, ca, cb, tmax);
  };
  if (!step(nA)) return false;
  // A scale-free parallel-normal test. Parallel normals use the six in-plane edge normals in place
  // of nB and the nine edge cross products.
  bool coplanar = crossProduct(nA, nB).lengthSq() < kEps * nA.lengthSq() * nB.lengthSq();
  if (coplanar) {
    for (int k = 0; k < 3; ++k)
      if (!step(crossProduct(nA, A.e[k]))) return false;
    for (int k = 0; k < 3; ++k)
      if (!step(crossProduct(nB, B.e[k]))) return false;
    return true;
  }
  if (!step(nB)) return false;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (!step(crossProduct(A.e[i], B.e[j]))) return false;
  return true;
}

}  // namespace

bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const CVector& velocity, float tmax, float* tfirst,
                float* tlast) {
  STriTriAS st;
  st.a = a;
  st.b = b;
  st.side = 2;
  st.tfirst = 0.0f;
  st.tlast = FLT_MAX;
  st.axis.zero();
  // velocity is A's motion relative to B, so B moves by its negation. Outputs are written only on
  // success.
  bool ok = runMovingAxes(&st, -velocity, tmax);
  if (ok) {
    if (tfirst) *tfirst = st.tfirst;
    if (tlast) *tlast = st.tlast;
  }
  return ok;
}

bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const CVector& velocity, float tmax,
                     SCollidePointList* list, float* tfirst, float* tlast) {
  STriTriAS st;
  st.a = a;
  st.b = b;
  st.side = 2;
  st.tfirst = 0.0f;
  st.tlast = FLT_MAX;
  st.axis.zero();
  if (!runMovingAxes(&st, -velocity, tmax)) return false;
  // A at the moment of first contact: A moves by the velocity (it is A's
  // motion relative to B; the axis steps use its negation as B's motion).
  CVector move = velocity * st.tfirst;
  // A translation shifts all three projections equally, so configurations taken from the original
  // A still order the moved A's vertices.
  SCollisionTri moved = a.tri;
  moved.v0 += move;
  moved.v1 += move;
  moved.v2 += move;
  moved.computeNormal();
  st.a.setup(moved);
  findTriTriContactSet(list, st, velocity);
  if (tfirst) *tfirst = st.tfirst;
  if (tlast) *tlast = st.tlast;
  return true;
}

namespace {

void onePoint(SCollidePointList* list, const CVector& p, const CVector& n) {
  list->count = 1;
  list->points[0] = p;
  list->normals[0] = n;
}

void triClipped(SCollidePointList* list, const SEdgeTri& b, const SEdgeTri& by) {
  list->count = 3;
  for (int k = 0; k < 3; ++k) {
    list->points[k] = b.tri.vert(k);
    list->normals[k] = b.n();
  }
  clipTri(list, by);
}

void edgeClipped(SCollidePointList* list, const CVector& p0, const CVector& p1, const CVector& n,
                 const SEdgeTri& by) {
  list->count = 2;
  list->points[0] = p0;
  list->points[1] = p1;
  list->normals[0] = n;
  list->normals[1] = n;
  clipTri(list, by);
}

SBaseSeg segOf(const SCollisionTri& t, int i, int j) { return SBaseSeg{t.vert(i), t.vert(j) - t.vert(i)}; }

}  // namespace

void findTriTriContactSet(SCollidePointList* list, const STriTriAS& st, const CVector& velocity) {
  const SEdgeTri& A = st.a;
  const SEdgeTri& B = st.b;
  const SContactConfig& ca = st.config[0];
  const SContactConfig& cb = st.config[1];
  CVector nA = A.n(), nB = B.n();
  list->count = 0;
  // On side 1, B lies above A, so A's top meets B's bottom. A lone top vertex of A, then a lone
  // bottom vertex of B, gives the single point. After those tests A's map is 2 or 4 and B's is 2
  // or 3, and the four remaining branches cover each pairing.
  if (st.side == 1) {
    if (ca.map == 3 || ca.map == 5) onePoint(list, A.tri.vert(ca.index[2]), nB);
    else if (cb.map == 4 || cb.map == 5) onePoint(list, B.tri.vert(cb.index[0]), -nA);
    else if (ca.map == 4 && cb.map == 3)
      contactSgSg(list, segOf(A.tri, ca.index[1], ca.index[2]), segOf(B.tri, cb.index[0], cb.index[1]));
    else if (ca.map == 4 && cb.map == 2)
      edgeClipped(list, A.tri.vert(ca.index[1]), A.tri.vert(ca.index[2]), nB, B);
    else if (ca.map == 2 && cb.map == 3)
      edgeClipped(list, B.tri.vert(cb.index[0]), B.tri.vert(cb.index[1]), -nA, A);
    else if (ca.map == 2 && cb.map == 2)
      triClipped(list, B, A);
  } else if (st.side == 0) {
    // Mirror of side 1, with B below A.
    if (cb.map == 3 || cb.map == 5) onePoint(list, B.tri.vert(cb.index[2]), -nA);
    else if (ca.map == 4 || ca.map == 5) onePoint(list, A.tri.vert(ca.index[0]), nB);
    else if (cb.map == 4 && ca.map == 3)
      contactSgSg(list, segOf(A.tri, ca.index[0], ca.index[1]), segOf(B.tri, cb.index[1], cb.index[2]));
    else if (cb.map == 4 && ca.map == 2)
      edgeClipped(list, B.tri.vert(cb.index[1]), B.tri.vert(cb.index[2]), -nA, A);
    else if (cb.map == 2 && ca.map == 3)
      edgeClipped(list, A.tri.vert(ca.index[0]), A.tri.vert(ca.index[1]), nB, B);
    else if (ca.map == 2 && cb.map == 2)
      triClipped(list, B, A);
  } else {
    // No axis raised tfirst above 0, so the contact is built from the triangles as they are.
    contactTriTri(list, A, B);
  }
}

bool isAxisSeperatingTriTri(float x, float y, float z, const SEdgeTri& a, const SEdgeTri& b) {
  CVector d(x, y, z);
  // A near-zero axis never separates; touching intervals do.
  if (d.lengthSq() <= kEps) return false;
  float minA, maxA, minB, maxB;
  projectTri(a.tri, x, y, z, &minA, &maxA);
  projectTri(b.tri, x, y, z, &minB, &maxB);
  return minA >= maxB || maxA <= minB;
}

bool testTriTri(const SEdgeTri& a, const SEdgeTri& b) {
  auto sep = [&](const CVector& d) { return isAxisSeperatingTriTri(d.x, d.y, d.z, a, b); };
  CVector nA = a.n(), nB = b.n();
  if (sep(nA) || sep(nB)) return false;
  // The same axis set as the moving test, with an absolute parallel check.
  if (crossProduct(nA, nB).lengthSq() > kEps) {
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        if (sep(crossProduct(a.e[i], b.e[j]))) return false;
  } else {
    for (int k = 0; k < 3; ++k)
      if (sep(crossProduct(nA, a.e[k]))) return false;
    for (int k = 0; k < 3; ++k)
      if (sep(crossProduct(nB, b.e[k]))) return false;
  }
  return true;
}

// ---- contact builders --------------------------------------------------------

void contactSgSg(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b) {
  CVector c = crossProduct(a.delta, b.delta);
  // Near-parallel segments, judged by a relative test, are overlapped along the line; other pairs
  // meet at a point.
  if (c.lengthSq() <= kEps * a.delta.lengthSq() * b.delta.lengthSq()) contactColinearSgSg(list, a, b);
  else contactSgPln(list, a, b, c);
}

void contactColinearSgSg(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b) {
  list->count = 2;
  list->points[0] = a.origin;
  list->points[1] = a.origin + a.delta;
  list->normals[0].zero();
  list->normals[1].zero();
  // Keeps A's ends between the planes through B's ends perpendicular to B: b.delta·b.origin ≤
  // b.delta·p ≤ b.delta·(b.origin + b.delta).
  clipPolyPln(list, b.delta, b.delta * b.origin);
  if (list->count > 0) clipPolyPln(list, -b.delta, -(b.delta * b.origin) - b.delta.lengthSq());
}

void contactSgPln(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b, const CVector& dir) {
  // m is normal to the plane holding A's line and dir; t solves m·(b.origin + t b.delta) =
  // m·a.origin, the point where B's line crosses that plane.
  CVector m = crossProduct(dir, a.delta);
  float den = m * b.delta;
  if (std::fabs(den) < kEps) {
    list->count = 0;   // B runs along the plane: no single crossing point
    return;
  }
  float t = m * (a.origin - b.origin) / den;
  list->count = 1;
  list->points[0] = b.origin + b.delta * t;
  list->normals[0] = dir.normalized();
}

void contactTriTri(SCollidePointList* list, const SEdgeTri& a, const SEdgeTri& b) {
  CVector nA = a.n(), nB = b.n();
  // Non-parallel normals go to the crossing builder; parallel ones clip B's vertices by A and
  // carry B's normal.
  if (crossProduct(nA, nB).lengthSq() >= kEps * nA.lengthSq() * nB.lengthSq()) {
    contactNonCoplanarTriTri(list, a, b);
    return;
  }
  list->count = 3;
  for (int k = 0; k < 3; ++k) {
    list->points[k] = b.tri.vert(k);
    list->normals[k] = nB;
  }
  clipTri(list, a);
}

void contactNonCoplanarTriTri(SCollidePointList* list, const SEdgeTri& a, const SEdgeTri& b) {
  CVector nA = a.n(), nB = b.n();
  SContactConfig cfg;
  // Projects B's vertices on nA and compares them exactly with A's level dA. A lone lowest or
  // highest vertex on the plane is the single contact.
  getTriConfig(&cfg, b.tri, nA);
  float dA = nA * a.tri.v0;
  float p[3] = {cfg.min, cfg.mid, cfg.max};
  const int lo = cfg.index[0], mid = cfg.index[1], hi = cfg.index[2];
  if (dA == p[0] && dA != p[1]) {
    onePoint(list, b.tri.vert(lo), -nA);
    return;
  }
  if (dA == p[2] && dA != p[1]) {
    onePoint(list, b.tri.vert(hi), -nA);
    return;
  }
  int iso, other0, other1;
  float pi, p0, p1;
  // Otherwise take the vertex alone on one side (iso) and cut its two edges at level dA. Example:
  // projections 0, 2 and 4 with dA = 1 pick the lowest vertex and cut at 0.5 and 0.25 along its
  // edges.
  if (dA == p[0] && dA == p[1]) { iso = hi; other0 = lo; other1 = mid; pi = p[2]; p0 = p[0]; p1 = p[1]; }
  else if (dA <= p[1]) { iso = lo; other0 = mid; other1 = hi; pi = p[0]; p0 = p[1]; p1 = p[2]; }
  else { iso = hi; other0 = lo; other1 = mid; pi = p[2]; p0 = p[0]; p1 = p[1]; }
  auto cross = [&](int other, float po) {
    CVector I = b.tri.vert(iso), V = b.tri.vert(other);
    // A vertex already at iso's level is returned as is, avoiding a division by zero.
    if (po == pi) return V;
    return I + (V - I) * ((dA - pi) / (po - pi));
  };
  list->count = 2;
  list->points[0] = cross(other0, p0);
  list->points[1] = cross(other1, p1);
  list->normals[0] = nB;
  list->normals[1] = nB;
  // Clipped by A, as the coplanar case clips B by A, so every point lies on
  // both triangles.
  clipTri(list, a);
}

bool contactTubeLn(const SCollisionTube& tube, float extraRadius, const CVector& p, const CVector& d, float* t0,
                   float* t1) {
  if (2.0f * tube.halfLength <= 1.1920929e-06f || extraRadius < 0.0f) return false;
  float R = tube.radius + extraRadius;
  const CVector& u = tube.axis;
  // Axial components are removed, so |wp + t dp|² = R² becomes a t² + 2b t + c = 0. Example: a =
  // 1, b = -3, c = 5 give t0 = 1 and t1 = 5.
  CVector dp = d - u * (d * u);
  CVector w = p - tube.a;
  CVector wp = w - u * (w * u);
  float a = dp.lengthSq();
  // Motion along the axis never changes the distance from it.
  if (!(a > kEps)) return false;
  float b = wp * dp;
  float c = wp.lengthSq() - R * R;
  float disc = 4.0f * (b * b - a * c);
  if (!(disc >= 0.0f)) return false;
  float root = sqrtfWii(disc);
  // A double root is the grazing case.
  if (root < kEps) {
    *t0 = -2.0f * b / (2.0f * a);
    *t1 = -3.4028235e+38f;
    return true;
  }
  *t0 = (-2.0f * b - root) / (2.0f * a);
  *t1 = (-2.0f * b + root) / (2.0f * a);
  return true;
}

// ---- segment against a box ---------------------------------------------------

namespace {

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void minus3(float* r, const float* a, const float* b) {
  r[0] = a[0] - b[0];
  r[1] = a[1] - b[1];
  r[2] = a[2] - b[2];
}

// Column k of the rotation: local axis k in the world.
void columnOf(const float* R, int k, float* out) {
  // R has a row stride of 4, so column k reads R[k], R[4 + k] and R[8 + k].
  out[0] = R[k];
  out[1] = R[4 + k];
  out[2] = R[8 + k];
}

}  // namespace

int clipSegToBoxAxis(float* a, float* b, const float* axis, float e) {
  float ta = dot3(a, axis), tb = dot3(b, axis);
  // Moves the outside end toward the other until its projection equals the plane: ta = 1, tb = 5
  // and e = 3 move b halfway to a.
  auto moveTo = [&](float* which, float tw, float to, float plane) {
    float k = (plane - tw) / (to - tw);
    const float* other = which == a ? b : a;
    for (int i = 0; i < 3; ++i) which[i] += (other[i] - which[i]) * k;
  };
  if (tb > e) {
    if (ta > e) return 0;
    moveTo(b, tb, ta, e);
    tb = e;
  } else if (ta > e) {
    moveTo(a, ta, tb, e);
    ta = e;
  }
  // The projection clamped above feeds this test; both ends past the same plane return 0.
  if (tb < -e) {
    if (ta < -e) return 0;
    moveTo(b, tb, ta, -e);
  } else if (ta < -e) {
    moveTo(a, ta, tb, -e);
  }
  return 2;
}

// Works centre-relative on copies and writes back only on success, so a rejected segment leaves a
// and b as they were.
int clipSegToBox(float* a, float* b, const float* centre, const float* R, const float* halfExtents) {
  float la[3], lb[3];
  minus3(la, a, centre);
  minus3(lb, b, centre);
  for (int k = 0; k < 3; ++k) {
    float axis[3];
    columnOf(R, k, axis);
    if (!clipSegToBoxAxis(la, lb, axis, halfExtents[k])) return 0;
  }
  for (int i = 0; i < 3; ++i) {
    a[i] = la[i] + centre[i];
    b[i] = lb[i] + centre[i];
  }
  return 1;
}

int clipSegToBoxAxis(CVector& a, CVector& b, const CVector& axis, float e) {
  // Runs the same tests through float arrays; a and b are written back whatever the result.
  float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z}, ax[3] = {axis.x, axis.y, axis.z};
  int r = clipSegToBoxAxis(fa, fb, ax, e);
  a.set(fa[0], fa[1], fa[2]);
  b.set(fb[0], fb[1], fb[2]);
  return r;
}

int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const float halfExtents[3]) {
  float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z}, c[3] = {centre.x, centre.y, centre.z};
  int r = clipSegToBox(fa, fb, c, R, halfExtents);
  a.set(fa[0], fa[1], fa[2]);
  b.set(fb[0], fb[1], fb[2]);
  return r;
}
