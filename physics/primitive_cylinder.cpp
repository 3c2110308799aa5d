/*
 * Tests a cylinder geom for contact against spheres, planes, capsules, convex hulls, boxes and
 * other cylinders, and creates, resizes and bounds the geom itself. Each pair routine first reads
 * the cylinder into a CylFrame: centre, unit axis (rotation column 1), two cap-plane directions,
 * radius and half length. The sphere, capsule, box and cylinder-pair routines then run
 * separating-axis tests. They keep the largest separation in best and its normal n, pointing from
 * the cylinder toward the other geom, and return 0 as soon as any tested direction shows a gap.
 * They then write contacts for the winning case into stride-spaced slots with normal -n and a
 * penetration depth. Box and cylinder pairs share their working state through CylBox and CylOut,
 * which cap the contact count at 12 and 5. The convex-cylinder test works on a hull built once in
 * the constructor.
 */
#include "physics/primitive_cylinder.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"

namespace {

struct V3 {
  float x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float len(V3 a) { return std::sqrt(dot(a, a)); }
// Unit vector along a; the zero vector stays zero (callers skip that test).
inline V3 unit(V3 a) {
  float l = len(a);
  return l > 0.0f ? a * (1.0f / l) : V3{0.0f, 0.0f, 0.0f};
}
inline V3 load(const float* p) { return {p[0], p[1], p[2]}; }
inline void store(float* out, V3 a) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}
// Reads column k of a rotation stored as three rows of four floats (indices 0-2, 4-6, 8-10);
// column 1 serves as the cylinder axis throughout.
inline V3 column(const float* R, int k) { return {R[k], R[4 + k], R[8 + k]}; }
// Clamped so that rounding which pushes an argument such as 1 - c*c slightly below zero yields 0,
// not NaN.
inline float sqrtPos(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }

constexpr float kEps = 1.1920929e-07f;

// Fills one contact slot and zeroes the fourth components and the surface field; callers pass the
// normal already oriented and the depth as penetration.
void writeContact(ContactGeom* c, V3 pos, V3 normal, float depth) {
  store(c->pos, pos);
  c->pos[3] = 0.0f;
  store(c->normal, normal);
  c->normal[3] = 0.0f;
  c->depth = depth;
  c->surface = 0;
}

// World-space cylinder used by every pair test: centre p, unit axis a (rotation column 1),
// cap-plane directions c0 and c2 (columns 0 and 2), radius r and half length h.
struct CylFrame {
  V3 p, a, c0, c2;
  float r, h;
};
// The caller guarantees g is a dxCylinder; h is half the stored full length.
CylFrame frameOf(const dxGeom* g) {
  auto* c = static_cast<const dxCylinder*>(g);
  return {load(c->position), column(c->rotation, 1), column(c->rotation, 0), column(c->rotation, 2), c->radius,
          0.5f * c->length};
}

// The cylinder's point furthest along the unit direction N (a rim point of
// the cap facing N).
V3 cylSupport(const CylFrame& c, V3 N) {
  // The axial part of N picks the end cap (the +h end when na >= 0), and the radial part picks the
  // rim point; when N lies within kEps of the axis, the cap centre is returned. Example:
  // a=(0,1,0), h=2, r=1, N=(1,0,0) gives p + 2a + (1,0,0).
  const float na = dot(N, c.a);
  V3 radial = N - na * c.a;
  const float l = len(radial);
  V3 X = c.p + (na >= 0.0f ? c.h : -c.h) * c.a;
  if (l > kEps) X = X + (c.r / l) * radial;
  return X;
}

// A cylinder's extent along the unit direction N: N.p -/+ half.
float cylHalfAlong(const CylFrame& c, V3 N) {
  // The cap adds h|N·a| and the disc adds r times the sine of N's angle to the axis. Example: h=1,
  // r=2, na=0.5 gives 0.5 + 2*0.866 = 2.23.
  float na = dot(N, c.a);
  return c.h * std::fabs(na) + c.r * sqrtPos(1.0f - na * na);
}

}  // namespace

// ---------------------------------------------------------------- the geom

int CylinderHullSides(float r) {
  if (r < 1.0f) return 4;
  if (r < 2.0f) return 6;
  if (r < 4.0f) return 8;
  if (r < 6.0f) return 10;
  if (r < 8.0f) return 12;
  if (r < 16.0f) return 14;
  return 16;
}

// Builds the hull in the cylinder's own frame: n rim vertices at y=+l/2 (indices 0..n-1) and the
// same n at y=-l/2 (n..2n-1), so the hull's axis matches rotation column 1.
dxCylinder::dxCylinder(dxSpace* space, float r, float l) : dxGeom(space, 1), radius(r), length(l), hull(nullptr) {
  classNumber = dCylinderClass;
  const int n = CylinderHullSides(r);
  // Sized for the largest side count, 16: 32 vertices and 4*16-4 = 60 triangles, made of 2n side
  // triangles and two fans of n-2.
  float vertices[2 * 16 * 3];
  uint16_t triangles[(4 * 16 - 4) * 3];
  for (int i = 0; i < n; ++i) {
    // Step i of n round a full turn; x uses sine and z cosine, so vertex 0 sits at +z.
    float t = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
    float sx = r * std::sin(t), cz = r * std::cos(t);
    float* top = vertices + 3 * i;
    float* bottom = vertices + 3 * (n + i);
    top[0] = bottom[0] = sx;
    top[2] = bottom[2] = cz;
    top[1] = 0.5f * l;
    bottom[1] = -0.5f * l;
  }
  int k = 0;
  auto tri = [&](int a, int b, int c) {
    triangles[k++] = static_cast<uint16_t>(a);
    triangles[k++] = static_cast<uint16_t>(b);
    triangles[k++] = static_cast<uint16_t>(c);
  };
  // Each side quad between rim steps i and j (j wraps to 0 after n-1) becomes two triangles.
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    tri(i, n + i, n + j);
    tri(n + j, j, i);
  }
  // Each cap is a fan from vertex 0 (top) or n (bottom); the bottom fan lists its vertices in the
  // reverse order of the top one.
  for (int i = 1; i <= n - 2; ++i) {
    tri(0, i, i + 1);
    tri(n, n + i + 1, n + i);
  }
  char errorText[128] = {};
  bool errorFlag = false;
  // The hull is made with no space, from 2n vertices and 4n-4 triangles; it is destroyed in the
  // destructor.
  hull = CreateConvex(nullptr, vertices, 2 * n, triangles, 4 * n - 4, errorText, &errorFlag);
}

dxCylinder::~dxCylinder() { GeomDestroy(hull); }

// A geom with a transform has its pose refreshed first, so position and rotation below are
// current.
void dxCylinder::computeAABB() {
  if (transform) geomUpdateTransformPose(this, false);
  const float* R = rotation;
  for (int i = 0; i < 3; ++i) {
    // Per world axis i, the half extent is h times the axis's i-th component plus r times |c0_i| +
    // |c2_i|, which can exceed the tight disc bound r*sqrt(c0_i^2 + c2_i^2). Example: an unrotated
    // cylinder with r=1 and length 4 gets x and z extents of 1 and a y extent of 2.
    float e = 0.5f * length * std::fabs(R[4 * i + 1]) + radius * (std::fabs(R[4 * i]) + std::fabs(R[4 * i + 2]));
    aabb[2 * i] = position[i] - e;
    aabb[2 * i + 1] = position[i] + e;
  }
}

dxGeom* CreateCylinder(dxSpace* space, float radius, float length) {
  // Storage comes from ourMalloc2 and the object is built in place; a null allocation ends in GTFO
  // instead of a null return.
  void* mem = ourMalloc2(sizeof(dxCylinder));
  if (!mem) GTFO("Out of memory");
  return new (mem) dxCylinder(space, radius, length);
}

void GeomCylinderSetParams(dxGeom* geom, float radius, float length) {
  // Only the two fields are written; the hull built at construction keeps its original size and
  // side count.
  auto* c = static_cast<dxCylinder*>(geom);
  c->radius = radius;
  c->length = length;
}

void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** convex) {
  auto* c = static_cast<const dxCylinder*>(geom);
  *radius = c->radius;
  *length = c->length;
  // The hull output is optional; radius and length must point to storage.
  if (convex) *convex = c->hull;
}

// ---------------------------------------------------------------- sphere

int CollideCylS(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int) {
  // Separating directions are the axis, the radial direction from the axis to the sphere centre,
  // and, in the corner region, the direction from the nearest rim point; n is the normal from the
  // cylinder toward the sphere that goes with best.
  const CylFrame c = frameOf(o1);
  const V3 s = load(o2->position);
  const float rs = GeomSphereGetRadius(o2);
  const V3 d = s - c.p;
  const float t = dot(d, c.a);
  // The sphere reaches the cylinder along the axis only if |t| <= h + rs.
  float best = std::fabs(t) - (c.h + rs);
  if (best > 0.0f) return 0;
  V3 n = t < 0.0f ? -c.a : c.a;

  // w is the unit direction from the axis toward the sphere centre in the cap plane, so u is the
  // centre's distance from the axis.
  const V3 w = unit(d - t * c.a);
  const float u = dot(d, w);
  const float sepR = std::fabs(u) - (c.r + rs);
  if (sepR > 0.0f) return 0;
  if (sepR > best) {
    best = sepR;
    n = u < 0.0f ? -w : w;
  }

  // The rim can be nearest only when the centre is beyond both the cap plane and the radius; W is
  // the rim point of that cap in the direction of d's cap-plane part.
  if (std::fabs(t) > c.h && std::fabs(u) > c.r) {
    const V3 dn = unit(d);
    const float cap = dot(dn, c.a) > 0.0f ? c.h : -c.h;
    const float x = dot(dn, c.c0), z = dot(dn, c.c2);
    const float l = std::sqrt(x * x + z * z);
    V3 W = c.p + cap * c.a;
    if (l > 0.0f) W = W + (c.r / l) * (x * c.c0 + z * c.c2);
    // Example in the cylinder frame: r=1, h=1, rs=0.5, centre (1.3,1.3,0). Axis and radial both
    // give -0.2, W=(1,1,0) lies 0.424 away, and sepE=-0.076 wins with n along (1,1,0).
    const float sepE = len(s - W) - rs;
    if (sepE > 0.0f) return 0;
    if (sepE > best) {
      best = sepE;
      n = unit(s - W);
    }
  }
  // The contact is the sphere's surface point along -n; its normal points from the sphere toward
  // the cylinder, and the depth is the overlap.
  writeContact(contacts, s - rs * n, -n, -best);
  return 1;
}

// ---------------------------------------------------------------- plane

int CollideCylPlane(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  // The plane is n·x = plane[3]. (nx, ny, nz) are n's components along c0, a and c2; (ox, oz) is
  // the rim offset along n's cap-plane part, and hs picks the end, so p1 below is the cylinder
  // point with the smallest n·x.
  const CylFrame c = frameOf(o1);
  float plane[4];
  GeomPlaneGetParams(o2, plane);
  const V3 n = load(plane);
  const float nx = dot(n, c.c0), ny = dot(n, c.a), nz = dot(n, c.c2);
  const float s = std::sqrt(nx * nx + nz * nz);
  float ox = 0.0f, oz = 0.0f;
  if (s != 0.0f) {
    ox = c.r * nx / s;
    oz = c.r * nz / s;
  }
  const float hs = ny > 0.0f ? c.h : -c.h;
  // Equals plane[3] - n·p1, since n·p1 = n·p - h|ny| - r*s. Example: an upright cylinder with h=1
  // and r=1, centre 0.9 above the plane y=0: ny=1, s=0, depth = -0.9 + 1 = 0.1.
  const float depth = (plane[3] - dot(n, c.p)) + hs * ny + c.r * s;
  if (depth < 0.0f) return 0;
  const V3 p1 = c.p - ox * c.c0 - hs * c.a - oz * c.c2;
  int count = 0;
  // contactAt steps by stride; count starts at 0, so p1 always takes the first slot.
  auto add = [&](V3 pos, float dep) { writeContact(contactAt(contacts, count++, stride), pos, n, dep); };
  add(p1, depth);
  // With |ny| above cos 45 degrees the plane mostly faces a cap, and the extra points are rim
  // points across the c0 and c2 diameters from p1, each shallower by its rise along n. Otherwise
  // the cylinder lies on its side, and the extra point is the other end of p1's line. Points with
  // no positive depth are dropped, so one to three contacts are written.
  if (std::fabs(ny) > 0.7071068f) {
    float d2 = depth - std::fabs(2.0f * nx * ox);
    if (d2 > 0.0f) add(p1 + 2.0f * ox * c.c0, d2);
    float d3 = depth - std::fabs(2.0f * nz * oz);
    if (d3 > 0.0f) add(p1 + 2.0f * oz * c.c2, d3);
  } else {
    float d2 = depth - std::fabs(2.0f * ny * hs);
    if (d2 > 0.0f) add(p1 + 2.0f * hs * c.a, d2);
  }
  return count;
}

// ---------------------------------------------------------------- tubes

int parallelTubeContact(const float* a0p, const float* a1p, float rA, const float* b0p, const float* b1p, float rB,
                        const float* normal, float, ContactGeom*& contact, int stride) {
  // Gives one contact for two nearly parallel tubes A0-A1 (radius rA) and B0-B1 (radius rB) that
  // overlap only partly along their length; B is first reversed to run the same way as A.
  V3 A0 = load(a0p), A1 = load(a1p), B0 = load(b0p), B1 = load(b1p);
  if (dot(A1 - A0, B1 - B0) < 0.0f) {
    V3 t = B0;
    B0 = B1;
    B1 = t;
  }
  const V3 uA = unit(A1 - A0), uB = unit(B1 - B0);
  // x is how far A1 lies past B1 along A, and y how far B1 lies past A1 along B. The end that
  // stops short is projected onto the other line; when that end is B1, the segments and radii are
  // swapped so it becomes A1.
  const float x = dot(A1 - B1, uA);
  float y = dot(B1 - A1, uB);
  V3 u = uB;
  if (y < x) {
    V3 t0 = A0, t1 = A1;
    A0 = B0;
    A1 = B1;
    B0 = t0;
    B1 = t1;
    float tr = rA;
    rA = rB;
    rB = tr;
    y = x;
    u = uA;
  }
  // P is the foot of A1 on B's line; the contact moves rB from it toward A1, onto B's surface.
  // Example: rA = rB = 0.5 with axes 0.8 apart gives depth 0.2.
  V3 P = B1 - y * u;
  const V3 v = A1 - P;
  const float dist = len(v);
  const float depth = rA + rB - dist;
  if (depth < 0.0f) return 0;
  if (dist > kEps) P = P + (rB / dist) * v;
  writeContact(contact, P, -load(normal), depth);
  // Advances the caller's contact pointer one stride so it can keep writing; the unnamed float
  // argument is not read.
  contact = contactAt(contact, 1, stride);
  return 1;
}

// ---------------------------------------------------------------- capsule

int CollideCylCapsule(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  // The capsule has radius rho, half segment k and axis b (rotation column 2). Tests run in order:
  // cylinder axis (which=0), the closest-segment direction (2), its part across the cylinder axis
  // (3), the reverse gap across the capsule axis (4), each capsule end against the cap rim (6),
  // and the rim seen along b as an ellipse (8). Any positive separation returns 0.
  const CylFrame c = frameOf(o1);
  const V3 p = c.p, a = c.a;
  const float r = c.r, h = c.h;
  float rho, capLen;
  GeomCapsuleGetParams(o2, &rho, &capLen);
  const float k = 0.5f * capLen;
  const V3 q = load(o2->position);
  const V3 b = column(o2->rotation, 2), b0 = column(o2->rotation, 0), b1 = column(o2->rotation, 1);
  const V3 d = q - p;
  const float cs = dot(a, b);
  // cs and sn are the cosine and sine of the angle between the two axes.
  const float sn = sqrtPos(1.0f - cs * cs);

  // Each test: separation (positive: apart) and normal from the cylinder
  // towards the capsule; a later test wins only when strictly greater.
  float best;
  V3 n;
  int which = 0;
  V3 point{0.0f, 0.0f, 0.0f};
  auto cylHalf = [&](V3 N) {
    float na = dot(N, a);
    return h * std::fabs(na) + r * sqrtPos(1.0f - na * na);
  };

  const float da = dot(d, a);
  // The capsule's extent along a is rho + k|cs|.
  best = std::fabs(da) - (h + rho + k * std::fabs(cs));
  if (best > 0.0f) return 0;
  n = da < 0.0f ? -a : a;

  const V3 A0 = p + h * a, A1 = p - h * a, B0 = q + k * b, B1 = q - k * b;
  float fa0[3], fa1[3], fb0[3], fb1[3];
  store(fa0, A0);
  store(fa1, A1);
  store(fb0, B0);
  store(fb1, B1);
  float s = 0.0f, u = 0.0f;
  // s and u place P and Q on the segments as A0 + s(A1-A0) and B0 + u(B1-B0), A0 being the +h end
  // and B0 the +k end; the Inside flags mark a closest point away from both ends and later steer
  // contact placement.
  ClosestSegSeg(fa0, fa1, fb0, fb1, &s, &u);
  const V3 P = A0 + s * (A1 - A0), Q = B0 + u * (B1 - B0);
  const bool sInside = s > 0.0f && s < 1.0f, uInside = u > 0.0f && u < 1.0f;
  const V3 w = Q - P;
  if (len(w) > 0.0f) {
    const V3 nn = unit(w);
    // Only the capsule-beyond-cylinder side is measured along nn: capLow is the segment's low end
    // along nn, less rho, against the top of the cylinder's extent.
    const float capLow = dot(nn, q) - k * std::fabs(dot(nn, b));
    const float sep = (capLow - rho) - (dot(nn, p) + cylHalf(nn));
    if (sep > 0.0f) return 0;
    if (sep > best) {
      best = sep;
      n = nn;
      which = 2;
    }
  }
  {
    // Radial test for the cylinder: the gap w with its axial part removed, a direction along which
    // the cylinder's extent is just r.
    const V3 across = dot(w, c.c0) * c.c0 + dot(w, c.c2) * c.c2;
    if (len(across) > 0.0f) {
      const V3 m = unit(across);
      const float sep = std::fabs(dot(d, m)) - (rho + r + k * std::fabs(dot(m, b)));
      if (sep > 0.0f) return 0;
      if (sep > best) {
        best = sep;
        n = m;
        which = 3;
      }
    }
  }
  // Skipped for nearly parallel axes, where the part of P - Q across b vanishes. The cylinder's
  // extent along m is h|m·a| plus r times the length of m's cap-plane part.
  if (sn > 1.1920929e-06f) {
    const V3 wq = P - Q;
    const V3 across = dot(wq, b0) * b0 + dot(wq, b1) * b1;
    if (len(across) > 0.0f) {
      const V3 m = unit(across);
      const float sep = std::fabs(dot(d, m)) -
                        (rho + h * std::fabs(dot(m, a)) + r * std::sqrt(dot(m, c.c0) * dot(m, c.c0) +
                                                                        dot(m, c.c2) * dot(m, c.c2)));
      if (sep > 0.0f) return 0;
      if (sep > best) {
        best = sep;
        n = -m;
        which = 4;
      }
    }
  }
  for (int end = 0; end < 2; ++end) {
    const V3 E = end == 0 ? B0 : B1;
    const V3 e = E - p;
    const float ea = dot(e, a);
    const float er = sqrtPos(dot(e, e) - ea * ea);
    // A capsule end is tried against the cap rim only in the ring just beyond both the cap plane
    // and the radius, within rho of each. Example: h=1, r=1, rho=0.5 and an end at axial 1.2 and
    // radial 1.3 pass.
    if (!(h <= std::fabs(ea) && std::fabs(ea) <= h + rho && r <= er && er <= r + rho)) continue;
    const V3 radial = unit(e - ea * a);
    const V3 W = p + (ea <= 0.0f ? -h : h) * a + r * radial;
    const V3 v = E - W;
    const float vb = dot(v, b);
    // The rim point W must lie on the outward side of that end along b, so the end's hemisphere,
    // not its tube, faces the rim.
    if (end == 0 ? vb > 0.0f : vb < 0.0f) continue;
    const float sep = len(v) - rho;
    if (sep > 0.0f) return 0;
    if (sep > best) {
      best = sep;
      n = unit(v);
      point = W;
      which = 6;
    }
  }
  // For axes neither parallel nor perpendicular, seen along b, the nearer cap's rim projects to an
  // ellipse with semi-axes r along U and r|cs| along V; distPtEll returns its point and normal
  // nearest the capsule centre's projection pt.
  if (std::fabs(cs) > 1.1920929e-07f && std::fabs(cs) < 0.9999988f) {
    const V3 U = unit(cross(b, a));
    const V3 V = cross(U, b);
    const float vd = dot(V, d);
    const V3 Z = vd > 0.0f ? p + h * a : p - h * a;
    // The test runs when g <= 0 or the second term is not positive. A g above 0.01 tries only mode
    // 1, one below -0.01 only mode 0, and both modes are tried in between.
    const float g = h * sn - std::fabs(vd);
    if (g <= 0.0f || g + sn * (std::fabs(dot(U, d)) - r) <= 0.0f) {
      SEllipse ell{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, cs < 0.0f ? 1.0f : -1.0f}, r, r * std::fabs(cs)};
      const V3 qz = q - Z;
      const float pt[2] = {dot(qz, U), dot(qz, V)};
      const int firstMode = g > 0.01f ? 1 : 0;
      const int lastMode = g < -0.01f ? 0 : 1;
      const V3 ua = cross(U, a);
      for (int mode = firstMode; mode <= lastMode; ++mode) {
        float cl[2], nm[2];
        distPtEll(pt, ell, cl, nm, mode);
        const V3 N = nm[0] * U + nm[1] * V;
        // Lifts the ellipse point back onto the rim: the U coordinate stays, and since (U×a)·V =
        // cs, the V coordinate divided by cs is the offset along U×a.
        const V3 cand = Z + cl[0] * U + (cl[1] / cs) * ua;
        const float nq = dot(N, q), nb = k * std::fabs(dot(N, b));
        const float np = dot(N, p), ch = cylHalf(N);
        // Both sides are checked: sep measures the capsule beyond the cylinder along N, and the
        // return below catches it wholly on the other side.
        const float sep = (nq - nb - rho) - (np + ch);
        if (sep > 0.0f) return 0;
        if (sep > best) {
          best = sep;
          n = N;
          point = cand;
          which = 8;
        }
        if ((np - ch) - (nq + nb + rho) > 0.0f) return 0;
      }
    }
  }

  // alpha and beta say how closely the chosen normal follows each axis, and they choose the
  // contact layout below.
  const float alpha = std::fabs(dot(n, a)), beta = std::fabs(dot(n, b));
  ContactGeom* out = contacts;
  int count = 0;
  // Nearly parallel axes with a normal across both and closest points interior on exactly one
  // segment lead to parallelTubeContact; the segment whose closest point is an end is passed with
  // that end first. Its contact, if any, is followed by the single contact at the end.
  if (alpha < 0.2f && beta < 0.2f && std::fabs(cs) > 0.98f && sInside != uInside && 0.3f * r < h) {
    float nf[3];
    store(nf, n);
    if (s == 0.0f) {
      count += parallelTubeContact(fa0, fa1, r, fb0, fb1, rho, nf, 0.0f, out, stride);
    } else if (s == 1.0f) {
      count += parallelTubeContact(fa1, fa0, r, fb0, fb1, rho, nf, 0.0f, out, stride);
    } else if (u == 0.0f) {
      count += parallelTubeContact(fb0, fb1, rho, fa0, fa1, r, nf, 0.0f, out, stride);
    } else if (u == 1.0f) {
      count += parallelTubeContact(fb1, fb0, rho, fa0, fa1, r, nf, 0.0f, out, stride);
    }
  }
  // The capsule axis is nearly perpendicular to the cylinder's and the normal nearly follows the
  // cylinder axis.
  if (std::fabs(cs) < 0.2f && beta < 0.2f && alpha > 0.98f) {
    // The capsule lies across a cap: the ends of its chord over the disc.
    const V3 m = -n;
    const bool top = dot(m, a) <= 0.0f;
    const V3 Z = top ? p + h * a : p - h * a;
    const V3 dq = q - Z;
    // e is perpendicular to both axes, and f = e×b runs across the capsule in the plane of the two
    // axes. sp offsets the chord line from the cap centre along e, corrected for m's part along e;
    // L = |a×b| stays near 1 under the |cs| < 0.2 gate.
    V3 e = top ? cross(a, b) : cross(b, a);
    const float L = len(e);
    e = e * (1.0f / L);
    const V3 f = cross(e, b);
    const float sp = dot(dq, e) - dot(m, e) * (dot(dq, f) / dot(m, f));
    const V3 P0 = Z + sp * e;
    V3 gdir = cross(e, a);
    if (!top) gdir = -gdir;
    const float ch = std::fabs(sp) < r ? std::sqrt(r * r - sp * sp) : 0.0f;
    const float t = dot(dq, b);
    // x and y clip the chord (half length ch along gdir) to the segment's ends at t - k and t + k,
    // scaled by 1/L; an offset falls back to the chord's end when the segment passes it. Example:
    // ch=1, L=1, k=0.5, t=0 gives x=0.5, so e1=-0.5, and y=0.5, so e2=0.5.
    const float x = ch + (t - k) / L;
    float e1 = x <= 0.0f ? ch : x <= 2.0f * ch ? ch - x : -ch;
    e1 = -e1;
    const float y = ch - (t + k) / L;
    const float e2 = y <= 0.0f ? ch : y <= 2.0f * ch ? ch - y : -ch;
    for (float off : {e1, e2}) {
      const V3 X = P0 + off * gdir;
      // The depth is rho minus X's height above the capsule axis along f; when any point is
      // written, the function returns here.
      const float depth = rho - dot(X - q, f);
      if (depth > 0.0f) {
        writeContact(out, X, -n, depth);
        out = contactAt(out, 1, stride);
        ++count;
      }
    }
    if (count > 0) return count;
  }
  V3 pos;
  // Single contact for the winning test: for the axis test, the capsule end lower along n pushed
  // in by rho; for tests 2 and 3, Q pushed by rho if u is interior, else P pushed by r; for test
  // 4, Q; for tests 6 and 8, the stored rim point.
  switch (which) {
    case 0: pos = q - rho * n + (dot(n, b) > 0.0f ? -k : k) * b; break;
    case 2:
    case 3: pos = uInside ? Q - rho * n : P + r * n; break;
    case 4: pos = Q - rho * n; break;
    default: pos = point; break;
  }
  writeContact(out, pos, -n, -best);
  // Written after any parallel-tube contact, so the total is that count plus one.
  return count + 1;
}

// ---------------------------------------------------------------- hull

int CollideConvexCylinder(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  // o1 is the convex geom and o2 the cylinder; the hull's bounds are moved to the cylinder's
  // current pose before the hull pair test, and a cylinder without a hull reports no contact.
  auto* cyl = static_cast<dxCylinder*>(o2);
  auto* h = static_cast<dxConvex*>(cyl->hull);
  if (!h) return 0;
  h->computeAABB(cyl->rotation, cyl->position);
  return CollideConvexHullPair(o1, h, contacts, stride, o2);
}

// ---------------------------------------------------------------- cylinder and box

namespace {

// The most contacts one cylinder-box pair writes; add drops any beyond it.
constexpr int kCylBoxMaxContacts = 12;

// Working state shared by the box-cylinder generators: the cylinder frame, the box centre, axes
// and half sides, and contain[i], set when the cylinder's projection on B[i] lies inside the box's
// slab i. It also holds the chosen normal, the cap plane for the cap case, the output and its
// count, and edgeFlags, which carries end markers between edge walks.
struct CylBox {
  CylFrame c;
  V3 b;
  V3 B[3];
  float e[3];
  bool contain[3];
  V3 n;                 // from the cylinder towards the box
  V3 capCentre;
  float capOffset = 0.0f;
  ContactGeom* base;
  int stride;
  int count = 0;
  unsigned edgeFlags = 0;

  void add(V3 pos, float depth) {
    if (count >= kCylBoxMaxContacts) return;
    writeContact(contactAt(base, count++, stride), pos, -n, depth);
  }
  // The box's half extent along unit N, the sum of e[i]|N·B[i]|.
  float boxHalf(V3 N) const {
    return e[0] * std::fabs(dot(N, B[0])) + e[1] * std::fabs(dot(N, B[1])) + e[2] * std::fabs(dot(N, B[2]));
  }
  // Squared distance from X to the cylinder's axis line.
  float axisDist2(V3 X) const {
    const V3 v = X - c.p;
    const float va = dot(v, c.a);
    return dot(v, v) - va * va;
  }
  // Depth of X below the cap plane n·x = capOffset, positive on the cylinder's side; insideCap
  // requires it to exceed kEps with X inside the radius.
  float capDepth(V3 X) const { return capOffset - dot(X, n); }
  bool insideCap(V3 X) const { return capDepth(X) > kEps && axisDist2(X) < c.r * c.r; }
};

// The part of P0-P1 inside the cylinder's radius and below the plane
// n.x = D; t0 <= t1 along the segment.
bool clipSegToCylinder(float& t0, float& t1, V3 P0, V3 P1, const CylFrame& c, const V3* n, float D) {
  // With a plane, the part at or above n·x = D is cut off first: both ends at or above it reject
  // the segment, and an end above moves to the crossing. Example: s0=1 and s1=-1 set tmin=0.5.
  float tmin = 0.0f, tmax = 1.0f;
  if (n) {
    const float s0 = dot(*n, P0) - D, s1 = dot(*n, P1) - D;
    if (s0 >= 0.0f && s1 >= 0.0f) return false;
    if (s0 > 0.0f) tmin = -s0 / (s1 - s0);
    if (s1 > 0.0f) tmax = -s0 / (s1 - s0);
  }
  // In cap-plane coordinates the segment is inside the radius where A t^2 - 2 Bq t + (start2 - r2)
  // <= 0, with roots (Bq ± sqrt(disc)) / A.
  const V3 rel = P0 - c.p, dir = P1 - P0;
  const float x = dot(rel, c.c0), z = dot(rel, c.c2);
  const float dx = dot(dir, c.c0), dz = dot(dir, c.c2);
  const float r2 = c.r * c.r;
  const float start2 = x * x + z * z;
  auto clamp = [&](float v) { return v < tmin ? tmin : v > tmax ? tmax : v; };
  // Both ends inside the radius: the whole segment counts, limited only by the plane's range.
  if (start2 <= r2 && (x + dx) * (x + dx) + (z + dz) * (z + dz) <= r2) {
    t0 = clamp(0.0f);
    t1 = clamp(1.0f);
    return true;
  }
  const float A = dx * dx + dz * dz;
  // A segment with no radial motion that is not wholly inside has no crossing.
  if (A <= kEps) return false;
  const float Bq = -(x * dx + z * dz);
  // A start outside the radius with no motion toward the axis never enters.
  if (start2 > r2 && Bq <= 0.0f) return false;
  const float disc = Bq * Bq - (start2 - r2) * A;
  if (disc < 0.0f) return false;
  const float root = std::sqrt(disc);
  float r0 = (Bq - root) / A, r1 = (Bq + root) / A;
  // Both crossings before the start or after the end leave the segment outside; otherwise they are
  // clamped into [tmin, tmax] and ordered.
  if ((r0 > 1.0f && r1 > 1.0f) || (r0 < 0.0f && r1 < 0.0f)) return false;
  r0 = clamp(r0);
  r1 = clamp(r1);
  t0 = r0 < r1 ? r0 : r1;
  t1 = r0 < r1 ? r1 : r0;
  return true;
}

void contactGenerateBoxEdge(V3& A, V3& B, CylBox& w) {
  // Bit 1 of edgeFlags says A was already handled and bit 2 the same for B. On return the bits
  // also mark which original ends survived the clip, and A and B hold the clipped ends.
  const unsigned entry = w.edgeFlags;
  // With A already handled and B inside the cap region, only B is added and the clip is skipped.
  if ((entry & 1) && w.insideCap(B)) {
    w.add(B, w.capDepth(B));
    w.edgeFlags |= 2;
    return;
  }
  float t0, t1;
  if (!clipSegToCylinder(t0, t1, A, B, w.c, &w.n, w.capOffset)) return;
  const V3 d = B - A;
  const V3 a2 = A + t0 * d, b2 = A + t1 * d;
  A = a2;
  B = b2;
  // A t0 or t1 within kEps of 0 or 1 means the clip kept that original end, so the next edge
  // sharing the corner does not add it again.
  if (std::fabs(t0) < kEps) w.edgeFlags |= 1;
  if (std::fabs(t1 - 1.0f) < kEps) w.edgeFlags |= 2;
  if (!(entry & 1) && w.capDepth(A) > kEps) w.add(A, w.capDepth(A));
  // B is skipped for a zero-length clip, so one point is not written twice.
  if (!(entry & 2) && std::fabs(t0 - t1) > kEps && w.capDepth(B) > kEps) w.add(B, w.capDepth(B));
}

void contactGenerateCylAxis(CylBox& w) {
  // Cap case: s[i] projects half side i onto n, and off[i] is the sign that moves toward the
  // cylinder, so P1 = b + F + G1 + G2 is the box corner deepest along -n.
  float s[3], off[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = w.e[i] * dot(w.n, w.B[i]);
    off[i] = s[i] >= 0.0f ? -w.e[i] : w.e[i];
  }
  // f is the axis with the largest |s| (ties go to 1, then 2, before 0); g1 and g2 are the other
  // two, ordered so that |s[g1]| <= |s[g2]|, with index order breaking ties.
  int f = 0;
  if (std::fabs(s[2]) >= std::fabs(s[f])) f = 2;
  if (std::fabs(s[1]) >= std::fabs(s[f])) f = 1;
  int g1 = (f + 1) % 3, g2 = (f + 2) % 3;
  if (g1 > g2) std::swap(g1, g2);
  if (std::fabs(s[g2]) < std::fabs(s[g1])) std::swap(g1, g2);
  const V3 F = off[f] * w.B[f], G1 = off[g1] * w.B[g1], G2 = off[g2] * w.B[g2];
  // P1 to P4 are the corners of face f; P2 and P3 step from P1 across g1 and g2, and P4 is
  // diagonal to P1. Corners P1 and P4 are tested directly, then the edges P1-P2, P1-P3, P4-P2 and
  // P4-P3 are walked.
  const V3 P1 = w.b + F + G1 + G2, P2 = P1 - 2.0f * G1, P3 = P1 - 2.0f * G2, P4 = P1 - 2.0f * G1 - 2.0f * G2;
  auto corner = [&](V3 X) {
    if (!w.insideCap(X)) return false;
    w.add(X, w.capDepth(X));
    return true;
  };
  auto edge = [&](V3 A, V3 B, unsigned flags) {
    w.edgeFlags = flags;
    contactGenerateBoxEdge(A, B, w);
    return w.edgeFlags;
  };
  const bool c1 = corner(P1);
  // mark2 says edge P1-P2 kept P2. Edge P1-P3 counts P1 as done if P1 was a corner contact or edge
  // P1-P2 kept it.
  const unsigned f1 = edge(P1, P2, c1 ? 1u : 0u);
  const bool mark2 = (f1 & 2) != 0;
  const unsigned f2 = edge(P1, P3, (c1 || (f1 & 1)) ? 1u : 0u);
  const bool mark3 = (f2 & 2) != 0;
  const bool c4 = corner(P4);
  // An edge whose two ends are both already contacts is skipped.
  if (!(mark2 && c4)) edge(P4, P2, (c4 ? 1u : 0u) | (mark2 ? 2u : 0u));
  if (!(mark3 && c4)) edge(P4, P3, (c4 ? 1u : 0u) | (mark3 ? 2u : 0u));
}

// Clips X0-X1 to the box slab of axis i (both ends may move); false when
// the segment lies wholly outside.
bool clipToSlab(const CylBox& w, int i, V3& X0, V3& X1) {
  for (int side = 0; side < 2; ++side) {
    const float sg = side == 0 ? 1.0f : -1.0f;
    // v0 and v1 measure each end's distance inside one face, positive inside, and an end with a
    // negative value moves to the crossing. Values equal within kEps mean the segment runs along
    // the face and is left as it is.
    const float v0 = w.e[i] + sg * dot(X0 - w.b, w.B[i]);
    const float v1 = w.e[i] + sg * dot(X1 - w.b, w.B[i]);
    if (!(v0 > 0.0f) && !(v1 > 0.0f)) return false;
    if (std::fabs(v0 - v1) <= kEps) continue;
    if (v0 < 0.0f) X0 = X0 + (v0 / (v0 - v1)) * (X1 - X0);
    else if (v1 < 0.0f) X1 = X1 + (v1 / (v1 - v0)) * (X0 - X1);
  }
  return true;
}

int contactGenerateRadial(CylBox& w) {
  // Side case: the cylinder's surface line furthest along n runs cap to cap and is clipped to all
  // three box slabs. Each end that reaches past the box's lowest extent along n becomes a contact;
  // n along the axis gives no line and no contacts.
  const float x = dot(w.n, w.c.c0), z = dot(w.n, w.c.c2);
  const float l = std::sqrt(x * x + z * z);
  if (l <= kEps) return 0;
  const V3 L0 = w.c.p + (w.c.r / l) * (x * w.c.c0 + z * w.c.c2);
  V3 X0 = L0 + w.c.h * w.c.a, X1 = L0 - w.c.h * w.c.a;
  for (int i = 0; i < 3; ++i)
    if (!clipToSlab(w, i, X0, X1)) return 0;
  const float low = dot(w.n, w.b) - w.boxHalf(w.n);
  const int before = w.count;
  for (V3 X : {X0, X1}) {
    const float depth = dot(w.n, X) - low;
    if (depth > 0.0f) w.add(X, depth);
  }
  return w.count - before;
}

void contactGenerateBoxAxis(CylBox& w, int i) {
  // Face case: face i lies on n·x = F, so depthOf(Y) is how far Y reaches past it into the box. q
  // is n's cap-plane direction (c0 when n runs along the axis), and t = q×a is beside it.
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  const CylFrame& c = w.c;
  const V3 n = w.n;
  const float F = dot(n, w.b) - w.e[i];
  auto depthOf = [&](V3 Y) { return dot(n, Y) - F; };
  V3 q = n - dot(n, c.a) * c.a, t;
  if (dot(q, q) < kEps) {
    q = c.c0;
    t = c.c2;
  } else {
    q = unit(q);
    t = cross(q, c.a);
  }
  // clipToward moves X toward Z until it lies inside slabs j and k, skipping slabs that already
  // contain the cylinder; it fails when Z itself is outside or the move runs along a face.
  auto slabValue = [&](int s, int side, V3 X) {
    return w.e[s] + (side == 0 ? 1.0f : -1.0f) * dot(X - w.b, w.B[s]);
  };
  auto clipToward = [&](V3& X, V3 Z) {
    for (int s : {j, k}) {
      if (w.contain[s]) continue;
      for (int side = 0; side < 2; ++side) {
        const float vx = slabValue(s, side, X), vz = slabValue(s, side, Z);
        if (vx >= 0.0f) continue;
        if (vz < 0.0f) return false;
        if (std::fabs(vx - vz) <= kEps) return false;
        X = X + (vx / (vx - vz)) * (Z - X);
      }
    }
    return true;
  };
  const float na = dot(n, c.a);
  // The face lies mostly against a cap (|n·a| above cos 45 degrees); Z is that cap's centre and
  // Xraw the rim point deepest into the box.
  if (std::fabs(na) > 0.7071068f) {
    const V3 Z = na > 0.0f ? c.p + c.h * c.a : c.p - c.h * c.a;
    const V3 Xraw = Z + c.r * q;
    V3 X = Xraw;
    const bool okX = clipToward(X, Z);
    V3 S{0.0f, 0.0f, 0.0f};
    bool flag = false;
    const int pairs[2][2] = {{j, k}, {k, j}};
    for (auto& pr : pairs) {
      // For each side slab the cylinder pokes out of, the line where each of its faces meets the
      // cap plane is cut by the rim circle and then by the other side slab. Kept ends reaching
      // into the box are added; S sums the faces that gave contacts, and flag records Xraw lying
      // outside such a slab.
      const int sa = pr[0], oa = pr[1];
      if (w.contain[sa]) continue;
      const V3 u = unit(cross(c.a, w.B[sa]));
      const float as = dot(c.a, w.B[sa]);
      const float den = 1.0f - as * as;
      const float ub = dot(u, w.B[oa]);
      if (std::fabs(ub) < kEps || den < kEps) continue;
      for (int side = 0; side < 2; ++side) {
        const float D = dot(w.B[sa], w.b) + (side == 0 ? -w.e[sa] : w.e[sa]);
        const float az = dot(c.a, Z);
        // Y0 is the point in the span of a and B[sa] that lies on both the cap plane a·x = a·Z and
        // the face B[sa]·x = D; den = 1 - (a·B[sa])^2 is checked above.
        const V3 Y0 = ((az - as * D) / den) * c.a + ((D - as * az) / den) * w.B[sa];
        float Y0f[3], uf[3], Zf[3], tt[2];
        store(Y0f, Y0);
        store(uf, u);
        store(Zf, Z);
        if (ClipLineCircle(Y0f, uf, Zf, c.r, tt) != 2) continue;
        const float c0 = dot(Y0 - w.b, w.B[oa]);
        // lo and hi are the line parameters where it crosses slab oa's two faces; the rim
        // crossings tt are clamped into that range.
        float lo = (-w.e[oa] - c0) / ub, hi = (w.e[oa] - c0) / ub;
        if (lo > hi) std::swap(lo, hi);
        float p0 = tt[0] < lo ? lo : tt[0] > hi ? hi : tt[0];
        float p1 = tt[1] < lo ? lo : tt[1] > hi ? hi : tt[1];
        bool gave = false;
        const V3 Ya = Y0 + p0 * u, Yb = Y0 + p1 * u;
        if (depthOf(Ya) > 0.0f && w.count < kCylBoxMaxContacts) {
          w.add(Ya, depthOf(Ya));
          gave = true;
        }
        if (std::fabs(p1 - p0) >= kEps && depthOf(Yb) > 0.0f && w.count < kCylBoxMaxContacts) {
          w.add(Yb, depthOf(Yb));
          gave = true;
        }
        if (gave) {
          S = side == 0 ? S + w.B[sa] : S - w.B[sa];
          const float xv = dot(Xraw - w.b, w.B[sa]);
          if (xv < -w.e[sa] || xv > w.e[sa]) flag = true;
        }
      }
    }
    // If the deepest rim point was cut away or lies beyond a side face, and side contacts exist
    // with S not near zero, the rim point is taken toward S's cap-plane part instead; otherwise
    // the clipped deepest rim point is added.
    if ((!okX || flag) && w.count > 0 && dot(S, S) > 1.1920929e-05f) {
      q = unit(S - dot(S, c.a) * c.a);
      t = cross(q, c.a);
      V3 X2 = Z + c.r * q;
      if (clipToward(X2, Z) && depthOf(X2) > 0.0f) w.add(X2, depthOf(X2));
    } else if (okX && depthOf(X) > 0.0f) {
      w.add(X, depthOf(X));
    }
    // With two or fewer contacts, the rim points 120 degrees either side of q are also tried.
    if (w.count <= 2) {
      for (float sg : {1.0f, -1.0f}) {
        V3 Y = Z - 0.5f * c.r * q + sg * 0.8660254f * c.r * t;
        if (clipToward(Y, Z) && depthOf(Y) > 0.0f) w.add(Y, depthOf(Y));
      }
    }
    return;
  }
  // Face against the side: each axis end slides along q onto the face plane (Fp, Fm), the segment
  // is cut by side slabs j and k, and each end adds the point u beyond it along q with depth qn*u.
  // Example: qn=1, r=1, an end 0.2 short of the face and not cut: off=0.2, u=0.8, so the contact
  // is E + q with depth 0.8.
  const float qn = dot(q, n);
  if (qn == 0.0f) return;
  const V3 Ep = c.p + c.h * c.a, Em = c.p - c.h * c.a;
  const float sp = dot(n, Ep) - F, sm = dot(n, Em) - F;
  V3 Fp = Ep - (sp / qn) * q, Fm = Em - (sm / qn) * q;
  for (int s : {j, k}) {
    if (w.contain[s]) continue;
    if (!clipToSlab(w, s, Fp, Fm)) return;
  }
  const struct {
    V3 Fe;
    float s;
  } ends[2] = {{Fp, sp}, {Fm, sm}};
  for (auto& en : ends) {
    const float off = std::fabs(dot(en.Fe - c.p, q));
    const float u = en.s >= 0.0f ? c.r + off : c.r - off;
    if (u > 0.0f) w.add(en.Fe + u * q, qn * u);
  }
}

}  // namespace

int CollideCylBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  // Search order: box face normals (kFace), the cylinder axis (kCap), the direction toward the box
  // from ClosestLineBoxPoints (kSide), box edges crossed with the axis (separation only), then cap
  // rims seen as ellipses against each box edge (kEdge). n points from the cylinder toward the
  // box.
  CylBox w;
  w.c = frameOf(o1);
  w.base = contacts;
  w.stride = stride;
  const CylFrame& c = w.c;
  auto* box = static_cast<dxBox*>(o2);
  w.b = load(box->position);
  for (int i = 0; i < 3; ++i) {
    w.B[i] = column(box->rotation, i);
    w.e[i] = 0.5f * box->side[i];
  }
  const V3 d = w.b - c.p;
  float x[3];
  for (int i = 0; i < 3; ++i) {
    const float aj = dot(c.a, w.B[(i + 1) % 3]), ak = dot(c.a, w.B[(i + 2) % 3]);
    // x[i] is the cylinder's half extent along B[i]: r times the length of the axis's part across
    // B[i], plus h|a·B[i]|. contain[i] holds when that extent fits inside slab i on both sides.
    x[i] = c.r * std::sqrt(aj * aj + ak * ak) + c.h * std::fabs(dot(c.a, w.B[i]));
    const float di = dot(d, w.B[i]);
    w.contain[i] = di + x[i] <= w.e[i] && x[i] <= w.e[i] + di;
  }
  enum { kFace, kCap, kSide, kEdge } kind = kFace;
  int faceAxis = 0;
  float best = -kPhysInfinity;
  V3 n{0.0f, 0.0f, 0.0f}, edgePoint{0.0f, 0.0f, 0.0f};
  bool stopped = false;
  for (int i = 0; i < 3 && !stopped; ++i) {
    const float di = dot(d, w.B[i]);
    const float sep = std::fabs(di) - (x[i] + w.e[i]);
    if (sep > 0.0f) return 0;
    if (sep > best) {
      best = sep;
      n = di < 0.0f ? -w.B[i] : w.B[i];
      kind = kFace;
      faceAxis = i;
      // When the other two slabs both contain the cylinder, this face is final, and every later
      // axis, including the remaining faces, is skipped.
      if (w.contain[(i + 1) % 3] && w.contain[(i + 2) % 3]) stopped = true;
    }
  }
  if (!stopped) {
    {
      const float da = dot(d, c.a);
      // The box's extent along the cylinder axis, set against h.
      const float sep = std::fabs(da) - (c.h + w.boxHalf(c.a));
      if (sep > 0.0f) return 0;
      if (sep > best) {
        best = sep;
        n = da < 0.0f ? -c.a : c.a;
        kind = kCap;
      }
    }
    {
      float s0[3], s1[3], lret[3], bret[3];
      store(s0, c.p + c.h * c.a);
      store(s1, c.p - c.h * c.a);
      // The nearest points of the axis segment and the box give the side direction, falling back
      // to d when they coincide; its part across the axis, if any, becomes m.
      ClosestLineBoxPoints(s0, s1, box->position, box->rotation, box->side, lret, bret);
      V3 v = load(bret) - load(lret);
      if (dot(v, v) < kEps) v = d;
      const V3 m = unit(v - dot(v, c.a) * c.a);
      if (dot(m, m) > 0.0f) {
        const float dm = dot(d, m);
        const float sep = std::fabs(dm) - (c.r + w.boxHalf(m));
        if (sep > 0.0f) return 0;
        if (sep > best) {
          best = sep;
          n = dm < 0.0f ? -m : m;
          kind = kSide;
        }
      }
    }
    // Each box edge direction across the cylinder's axis: the side of the
    // cylinder against an edge of the box. Only a separation is taken from
    // these, so a thin box beside the side is not mistaken for touching.
    for (int i = 0; i < 3; ++i) {
      const V3 k = cross(w.B[i], c.a);
      // Edge directions whose squared cross with the axis is under 0.0001 give no usable
      // direction.
      if (dot(k, k) < 0.0001f) continue;
      const V3 ku = unit(k);
      if (std::fabs(dot(d, ku)) - (c.r + w.boxHalf(ku)) > 0.0f) return 0;
    }
    for (int i = 0; i < 3; ++i) {
      const V3 bxa = cross(w.B[i], c.a);
      const float l2 = dot(bxa, bxa);
      // Only box edges along B[i] that are neither nearly parallel nor nearly perpendicular to the
      // axis are tried; S is the sine between them.
      if (l2 < 0.0001f || l2 > 0.9999f) continue;
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      const V3 kk = unit(bxa), g = cross(kk, w.B[i]);
      const float S = std::sqrt(l2);
      const float aBi = dot(c.a, w.B[i]);
      for (int e4 = 0; e4 < 4; ++e4) {
        const float sj = (e4 & 2) ? 1.0f : -1.0f, sk = (e4 & 1) ? 1.0f : -1.0f;
        // E is the centre of one of the four edges along B[i]. The continues drop edges beyond the
        // rim's reach across kk, outside the cap's span along B[i] or along the axis, and the last
        // two use a 0.01 margin.
        const V3 E = w.b + sj * w.e[j] * w.B[j] + sk * w.e[k] * w.B[k];
        const V3 wv = c.p - E;
        if (std::fabs(dot(kk, wv)) > c.r) continue;
        const float gw = dot(g, wv);
        const V3 Z = c.p + (gw >= 0.0f ? -c.h : c.h) * c.a;
        if (std::fabs(dot(E - Z, w.B[i])) > 0.01f + std::fabs(c.r * S) + w.e[i]) continue;
        const float t = c.h * S - std::fabs(gw);
        if (!(t <= 0.0f || t + S * (std::fabs(dot(kk, wv)) - c.r) <= 0.0f)) continue;
        if (std::fabs(dot(wv, c.a)) > 0.01f + c.h + std::fabs(aBi) * w.e[i]) continue;
        // As in the capsule test, seen along B[i] the rim of cap Z is an ellipse with semi-axes r
        // and r|a·B[i]|, and distPtEll's normal, mapped back through kk and g, is tested in both
        // directions.
        SEllipse ell{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, aBi < 0.0f ? 1.0f : -1.0f}, c.r, c.r * std::fabs(aBi)};
        const V3 ez = E - Z;
        const float pt[2] = {dot(ez, kk), dot(ez, g)};
        const int firstMode = t > 0.01f ? 1 : 0, lastMode = t < -0.01f ? 0 : 1;
        for (int mode = firstMode; mode <= lastMode; ++mode) {
          float cl[2], nm[2];
          distPtEll(pt, ell, cl, nm, mode);
          const V3 N = nm[0] * kk + nm[1] * g;
          const float x0 = dot(N, c.c0), z0 = dot(N, c.c2);
          const float lx = std::sqrt(x0 * x0 + z0 * z0);
          // W is cap Z's rim point toward N's cap-plane part and becomes the contact if this
          // direction wins.
          const V3 W = lx > 0.0f ? Z + (c.r / lx) * (x0 * c.c0 + z0 * c.c2) : Z;
          const float nb = dot(N, w.b), bh = w.boxHalf(N);
          const float np = dot(N, c.p), ch = cylHalfAlong(c, N);
          const float sep1 = (nb - bh) - (np + ch), sep2 = (np - ch) - (nb + bh);
          if (sep1 > 0.0f || sep2 > 0.0f) return 0;
          // A rim direction replaces the current best only when it is deeper by more than 0.01, so
          // near ties keep the earlier choice.
          if (sep1 > best + 0.01f) {
            best = sep1;
            n = N;
            kind = kEdge;
            edgePoint = W;
          }
          if (sep2 > best + 0.01f) {
            best = sep2;
            n = -N;
            kind = kEdge;
            edgePoint = W;
          }
        }
      }
    }
  }
  w.n = n;
  // kCap first puts the cap plane on the cap facing the box, because p + h n lies on that cap when
  // n = ±a.
  switch (kind) {
    case kFace: contactGenerateBoxAxis(w, faceAxis); break;
    case kCap:
      w.capCentre = c.p + c.h * n;
      w.capOffset = dot(w.capCentre, n);
      contactGenerateCylAxis(w);
      break;
    case kSide: contactGenerateRadial(w); break;
    case kEdge: w.add(edgePoint, -best); break;
  }
  // The search found overlap on every axis it tried: when the chosen
  // generator's clipping left nothing (a cylinder centred in a thin box, a
  // face whose clipped outline misses the rim), the cylinder's deepest point
  // along the normal still holds the pair apart.
  if (w.count == 0) {
    w.add(cylSupport(c, n), -best);
    return w.count;
  }
  // Clipping to the box's sides can leave only shallow points of a pair
  // that overlaps deeply along the normal (a cylinder lying across a box's
  // edge): when the deepest of them falls short of the overlap the search
  // measured by more than 0.01 ft and a tenth, the cylinder's deepest point,
  // brought onto the box, carries that overlap.
  float deepest = 0.0f;
  for (int i = 0; i < w.count; ++i) deepest = std::fmax(deepest, contactAt(w.base, i, w.stride)->depth);
  // Example: best = -0.5 gives the threshold 0.5 - (0.01 + 0.05) = 0.44; when no contact is
  // deeper, the support point clamped into the box is added at depth 0.5.
  if (deepest < -best - (0.01f - 0.1f * best)) {
    const V3 S = cylSupport(c, n) - w.b;
    V3 onBox = w.b;
    // Clamping S into the box in its own axes gives the box point nearest the support point.
    for (int i = 0; i < 3; ++i) {
      const float t = dot(S, w.B[i]);
      onBox = onBox + (t < -w.e[i] ? -w.e[i] : t > w.e[i] ? w.e[i] : t) * w.B[i];
    }
    w.add(onBox, -best);
  }
  return w.count;
}

// ---------------------------------------------------------------- cylinder pairs

namespace {

// B's rim point furthest along -dir, mapped through B's cap frame.
V3 rimToward(const CylFrame& B, V3 centre, V3 dir) {
  // centre comes back unchanged when dir has no part in B's cap plane. Example: r=2 and dir = c0
  // give centre - 2 c0.
  float x = dot(dir, B.c0), z = dot(dir, B.c2);
  float l = std::sqrt(x * x + z * z);
  if (l <= kEps) return centre;
  return centre - (B.r / l) * (x * B.c0 + z * B.c2);
}

// Output for a cylinder pair: at most five contacts, all with the same normal.
struct CylOut {
  ContactGeom* base;
  int stride;
  int count = 0;
  V3 normal;   // -n for every contact
  void add(V3 pos, float depth) {
    if (count >= 5) return;
    writeContact(contactAt(base, count++, stride), pos, normal, depth);
  }
};

// KA is A's cap facing along nA, and KB is B's cap facing back against it. sign measures heights
// into A along its axis, so g is how far KB lies past A's cap plane, and ring adds a B rim point
// whose height is at or past that plane.
void capCap(const CylFrame& A, const CylFrame& B, V3 nA, CylOut& out) {
  const bool topA = dot(nA, A.a) > 0.0f;
  const V3 KA = topA ? A.p + A.h * A.a : A.p - A.h * A.a;
  const V3 KB = dot(nA, B.a) >= 0.0f ? B.p - B.h * B.a : B.p + B.h * B.a;
  const float sign = topA ? -1.0f : 1.0f;
  const float g = sign * dot(KB - KA, A.a);
  {
    // B's rim point furthest along -nA, provided nA is not along B's axis; it is kept when past
    // A's cap plane and within A.r of KA.
    float x = dot(nA, B.c0), z = dot(nA, B.c2);
    if (std::sqrt(x * x + z * z) > kEps) {
      const V3 X = rimToward(B, KB, nA);
      const float ht = sign * dot(X - KA, A.a);
      if (ht >= 0.0f && dot(X - KA, X - KA) < A.r * A.r) out.add(X, ht);
    }
  }
  const V3 rel = KB - KA;
  float cx = dot(rel, B.c0), sx = dot(rel, B.c2);
  float l = std::sqrt(cx * cx + sx * sx);
  if (l <= kEps) {
    cx = 1.0f;
    sx = 0.0f;
  } else {
    cx /= l;
    sx /= l;
  }
  // In B's cap plane, fu runs from KA's side toward KB (c0 when they line up) and fv runs across
  // it; dist is the centres' offset across A's axis.
  const V3 fu = cx * B.c0 + sx * B.c2, fv = cx * B.c2 - sx * B.c0;
  const float dist = len(rel - dot(rel, A.a) * A.a);
  auto ring = [&](float u, float v) {
    const V3 off = u * fu + v * fv;
    const float depth = g + sign * dot(off, A.a);
    if (depth >= 0.0f) {
      out.add(KB + off, depth);
      return true;
    }
    return false;
  };
  // Four points: B's rim point toward A, A's rim point toward B (A.r - dist past KB along fu), and
  // the two circle crossings, y before KB toward A and ±x across. Example: both radii 1 and dist 1
  // give k=0.5, y=0.5, x=0.866. When k is not positive, B's rim points at ±fv are used instead.
  auto overlapSet = [&] {
    ring(-B.r, 0.0f);
    ring(A.r - dist, 0.0f);
    const float k = 0.5f * (dist * dist + B.r * B.r - A.r * A.r) / (dist * dist);
    if (k > 0.0f) {
      const float y = k * dist;
      const float x = sqrtPos(B.r * B.r - y * y);
      ring(-y, x);
      ring(-y, -x);
    } else {
      ring(0.0f, B.r);
      ring(0.0f, -B.r);
    }
  };
  // B's disc well inside A's (dist under A.r - 0.9 B.r plus 0.01) gives four B rim points 90
  // degrees apart, and overlapping discs give overlapSet. Beyond that, B's nearest rim point is
  // tried, and overlapSet still runs if it and the first point both failed.
  if (dist < 0.01f + (A.r - 0.9f * B.r)) {
    ring(B.r, 0.0f);
    ring(-B.r, 0.0f);
    ring(0.0f, B.r);
    ring(0.0f, -B.r);
  } else if (dist <= A.r + 0.9f * B.r) {
    overlapSet();
  } else if (!ring(-B.r, 0.0f) && out.count == 0) {
    overlapSet();
  }
}

void axAx(const CylFrame& A, const CylFrame& B, V3 nA, CylOut& out) {
  // Side against side with near-parallel axes: Q is B's surface-line point nearest A, and s its
  // position along A's axis. Each contact lies on B's line where A's end cuts it, or at B's own
  // end if that comes first, and is kept when within A's radius, with depth A.r minus its distance
  // from A's axis.
  const float ab = dot(A.a, B.a);
  const float dir = ab > 0.0f ? 1.0f : -1.0f;
  const V3 Q = rimToward(B, B.p, nA);
  const float s = dot(Q - A.p, A.a);
  const float invc = std::fabs(1.0f / ab);
  for (int end = 0; end < 2; ++end) {
    // Example: ab=1, A.h = B.h = 1, s=0.5: end 0 has e=0.5, so reach=0.5 and X sits at A's end;
    // end 1 has e=-0.5, so reach=1 and X is B's own end.
    const float e = (end == 0 ? s : -s) - A.h + B.h * std::fabs(ab);
    const float o = invc * e;
    const float reach = e > 0.0f ? B.h - o : B.h;
    // o >= 2 B.h means B's line lies wholly beyond this end of A.
    if (!(o < 2.0f * B.h)) continue;
    const V3 X = Q + (end == 0 ? dir : -dir) * reach * B.a;
    const V3 v = X - A.p;
    const float dd = dot(v, v) - dot(v, A.a) * dot(v, A.a);
    if (dd < A.r * A.r) out.add(X, A.r - sqrtPos(dd));
  }
}

void axCap(const CylFrame& A, const CylFrame& B, V3 nA, CylOut& out) {
  // A's side across B's cap uses the same chord construction as the capsule routine: A's line
  // meets B's disc in a chord of half length c along gdir about P0, clipped to A's ends at tA ±
  // A.h. Parallel axes (L=0) or a normal with no part along f add nothing.
  const bool top = dot(nA, B.a) <= 0.0f;
  const V3 Z = top ? B.p + B.h * B.a : B.p - B.h * B.a;
  const V3 dq = A.p - Z;
  V3 e = top ? cross(B.a, A.a) : cross(A.a, B.a);
  const float L = len(e);
  if (L <= 0.0f) return;
  e = e * (1.0f / L);
  const V3 f = cross(e, A.a);
  const float nf = dot(nA, f);
  if (nf == 0.0f) return;
  const float sp = dot(dq, e) - dot(nA, e) * (dot(dq, f) / nf);
  const V3 P0 = Z + sp * e;
  V3 gdir = cross(e, B.a);
  if (!top) gdir = -gdir;
  const float c = std::fabs(sp) < B.r ? std::sqrt(B.r * B.r - sp * sp) : 0.0f;
  const float tA = dot(dq, A.a);
  // Example: c=1, L=1, A.h=0.5, tA=0 give x=0.5, so e1=-0.5, and y=0.5, so e2=0.5; unlike the
  // capsule version, the offsets are not limited at 2c.
  const float x = c + (tA - A.h) / L;
  const float e1 = -(x > 0.0f ? c - x : c);
  const float y = c - (tA + A.h) / L;
  const float e2 = y > 0.0f ? c - y : c;
  for (float off : {e1, e2}) {
    const V3 X = P0 + off * gdir;
    const float depth = A.r - dot(X - A.p, f);
    if (depth > 0.0f) out.add(X, depth);
  }
}

}  // namespace

int CollideCylCyl(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int stride) {
  // index records the winning direction: 0-3 the two axes with sign, 9-10 rim as ellipse against a
  // side, 11-12 rim against rim, 13 radial gap for parallel axes, 14 the axis-segment gap. n
  // points from cylinder 0 toward cylinder 1.
  const CylFrame C[2] = {frameOf(o1), frameOf(o2)};
  const CylFrame &c0 = C[0], &c1 = C[1];
  const V3 d = c1.p - c0.p;
  float cs = std::fabs(dot(c0.a, c1.a));
  // Clamped so that rounding above 1 does not make sn NaN.
  if (cs > 1.0f) cs = 1.0f;
  const float sn = std::sqrt(1.0f - cs * cs);

  float best;
  int index;
  V3 n{0.0f, 0.0f, 0.0f};
  const float da0 = dot(d, c0.a);
  // Cylinder 1's extent along c0.a is r1 sn + h1 cs.
  best = std::fabs(da0) - c0.h - (c1.r * sn + c1.h * cs);
  if (best > 0.0f) return 0;
  index = da0 > 0.0f ? 0 : 1;
  {
    const float sep = std::fabs(dot(d, c1.a)) - c0.h * cs - (c1.h + c0.r * sn);
    if (sep > 0.0f) return 0;
    if (sep > best) {
      best = sep;
      // The sign follows which side of cylinder 1 cylinder 0 lies on; n for indices 0-3 is set
      // after the search.
      index = dot(c0.p - c1.p, c1.a) > 0.0f ? 2 : 3;
    }
  }
  // Separations along N: cylinder 0 below 1, and 1 below 0; false when apart.
  auto along = [&](V3 N, int idxLow, int idxHigh) {
    // A winner here sets n directly; the later switch changes n only for indices 0-3.
    const float n0 = dot(N, c0.p), h0 = cylHalfAlong(c0, N);
    const float n1 = dot(N, c1.p), h1 = cylHalfAlong(c1, N);
    const float sep1 = (n0 - h0) - (n1 + h1), sep2 = (n1 - h1) - (n0 + h0);
    if (sep1 > 0.0f || sep2 > 0.0f) return false;
    if (sep1 > best) {
      best = sep1;
      index = idxLow;
      n = -N;
    }
    if (sep2 > best) {
      best = sep2;
      index = idxHigh;
      n = N;
    }
    return true;
  };

  float fe[4][3];
  store(fe[0], c0.p + c0.h * c0.a);
  store(fe[1], c0.p - c0.h * c0.a);
  store(fe[2], c1.p + c1.h * c1.a);
  store(fe[3], c1.p - c1.h * c1.a);
  float s = 0.0f, t = 0.0f;
  // P0 and P1 are the closest points of the two axis segments; s and t are their parameters from
  // the +h ends.
  ClosestSegSeg(fe[0], fe[1], fe[2], fe[3], &s, &t);
  const V3 P0 = load(fe[0]) + s * (load(fe[1]) - load(fe[0]));
  const V3 P1 = load(fe[2]) + t * (load(fe[3]) - load(fe[2]));
  const V3 w = P1 - P0;

  // Nearly parallel axes try only the radial gap between the axes, returning early when they are
  // more than r0 + r1 apart.
  if (cs >= 0.9999881f || sn <= 1.1920929e-05f) {
    const float dd = dot(d, d) - da0 * da0;
    const float rr = c0.r + c1.r;
    if (dd > rr * rr) return 0;
    const float sep = sqrtPos(dd) - rr;
    const V3 m = d - da0 * c0.a;
    if (sep > best && len(m) > 0.0f) {
      best = sep;
      n = unit(m);
      index = 13;
    }
  } else {
    const float rr = c0.r + c1.r;
    // Non-parallel axis segments further apart than r0 + r1 cannot touch.
    if (dot(w, w) > rr * rr) return 0;
    // Seen along ci's axis, cj's rim projects to an ellipse with axes e1 and e2 in ci's c0/c2
    // plane and semi-axes cj.r and cj.r*l2. Both distPtEll modes give a direction in ci's cap
    // plane, tested with index 9 + i.
    for (int i = 0; i < 2; ++i) {
      const CylFrame &ci = C[i], &cj = C[1 - i];
      const V3 Di = cj.p - ci.p;
      const V3 U = unit(cross(ci.a, cj.a));
      const V3 V = cross(U, ci.a);
      const V3 Zj = dot(V, Di) >= 0.0f ? cj.p - cj.h * cj.a : cj.p + cj.h * cj.a;
      const float va = std::fabs(dot(V, cj.a));
      const float tt = va * cj.h - std::fabs(dot(V, Di));
      if (!(tt <= 0.0f || tt + va * (std::fabs(dot(U, Di)) - cj.r) <= 0.0f)) continue;
      const V3 e1 = unit(cross(cj.a, ci.a));
      V3 e2 = cross(e1, cj.a);
      e2 = e2 - dot(e2, ci.a) * ci.a;
      const float l2 = len(e2);
      if (l2 <= 0.0f) continue;
      e2 = e2 * (1.0f / l2);
      SEllipse ell{{0.0f, 0.0f},
                   {dot(e1, ci.c0), dot(e1, ci.c2)},
                   {dot(e2, ci.c0), dot(e2, ci.c2)},
                   cj.r,
                   cj.r * l2};
      const V3 pz = ci.p - Zj;
      const float pt[2] = {dot(pz, ci.c0), dot(pz, ci.c2)};
      for (int mode = 0; mode < 2; ++mode) {
        float cl[2], nm[2];
        distPtEll(pt, ell, cl, nm, mode);
        if (!along(nm[0] * ci.c0 + nm[1] * ci.c2, 9 + i, 9 + i)) return 0;
      }
    }
    // Rim against rim, found directly: the nearest pair of points of two cap
    // rims (alternating projections from a few starts) and the direction
    // across both rims' tangents there. The iteration below leaves pairs of
    // tilted caps whose rims cross measured along a far deeper axis.
    for (int k = 0; k < 4; ++k) {
      const V3 K0 = c0.p + ((k & 2) ? c0.h : -c0.h) * c0.a, K1 = c1.p + ((k & 1) ? c1.h : -c1.h) * c1.a;
      auto onRim = [](const CylFrame& c, V3 K, V3 P) {
        V3 v = P - K;
        v = v - dot(v, c.a) * c.a;
        const float l = len(v);
        return l > kEps ? K + (c.r / l) * v : K + c.r * c.c0;
      };
      V3 best0 = K0, best1 = K1;
      float bestD = kPhysInfinity;
      // Eight starts 45 degrees apart round rim 0 are each refined by 16 rounds of projecting onto
      // rim 0 and then rim 1, and the closest pair is kept.
      for (int start = 0; start < 8; ++start) {
        const float th = 0.78539816f * start;
        V3 R0 = K0 + c0.r * (std::cos(th) * c0.c0 + std::sin(th) * c0.c2), R1 = onRim(c1, K1, R0);
        for (int it = 0; it < 16; ++it) {
          R0 = onRim(c0, K0, R1);
          R1 = onRim(c1, K1, R0);
        }
        const V3 gap = R1 - R0;
        if (dot(gap, gap) < bestD) {
          bestD = dot(gap, gap);
          best0 = R0;
          best1 = R1;
        }
      }
      // N crosses the two rim tangents; it is skipped when the tangents are almost parallel, N·N
      // being compared with kEps times r0^2 r1^2, the largest value N·N can take.
      const V3 N = cross(cross(c0.a, best0 - K0), cross(c1.a, best1 - K1));
      if (dot(N, N) <= kEps * c0.r * c0.r * c1.r * c1.r) continue;
      if (!along(unit(N), 11, 12)) return 0;
    }
    // The direction between the closest axis points; both sides are checked before it can win.
    const V3 m = unit(w);
    if (len(m) > 0.0f) {
      const float n0 = dot(m, c0.p), h0 = cylHalfAlong(c0, m);
      const float n1 = dot(m, c1.p), h1 = cylHalfAlong(c1, m);
      const float sep = (n1 - h1) - (n0 + h0);
      if (sep > 0.0f || (n0 - h0) - (n1 + h1) > 0.0f) return 0;
      if (sep > best) {
        best = sep;
        n = m;
        index = 14;
      }
    }
    // Rim against rim runs whatever the closest axis points are: two rims
    // can touch while those points lie inside both segments, and without
    // this axis such pairs were reported touching up to a few inches apart.
    {
      // S is the sine between the axes. H10 and H01 are each cap centre's height from the other
      // cylinder's cap plane, and a cap pair is tried only when each rim reaches the other's plane
      // and the chords offset y0 and y1 along f0 and f1 can meet.
      const float S = std::sqrt(dot(c0.a, c1.c0) * dot(c0.a, c1.c0) + dot(c0.a, c1.c2) * dot(c0.a, c1.c2));
      const V3 x10 = cross(c1.a, c0.a);
      const V3 f0 = unit(cross(x10, c0.a)), f1 = unit(cross(c1.a, x10));
      for (int k = 0; k < 4; ++k) {
        const float s0 = k < 2 ? -1.0f : 1.0f, s1 = (k & 1) ? 1.0f : -1.0f;
        const V3 K0 = c0.p + s0 * c0.h * c0.a, K1 = c1.p + s1 * c1.h * c1.a;
        const float H10 = s0 * dot(K1 - c0.p, c0.a) - c0.h;
        const float H01 = s1 * dot(K0 - c1.p, c1.a) - c1.h;
        if (!(std::fabs(H10) <= c1.r * S && std::fabs(H01) <= c0.r * S)) continue;
        const float y1 = -s0 * H10 / dot(f0, c1.a), y0 = -s1 * H01 / dot(f1, c0.a);
        if (!(std::fabs(y1) < c0.r && std::fabs(y0) < c1.r)) continue;
        const V3 Q0 = K0 + y0 * f0, Q1 = K1 + y1 * f1;
        if (len(Q1 - Q0) > std::sqrt(c0.r * c0.r - y1 * y1) + std::sqrt(c1.r * c1.r - y0 * y0)) continue;
        V3 x0 = w - dot(w, c0.a) * c0.a;
        V3 x1 = -w + dot(w, c1.a) * c1.a;
        // Gauss-Newton on the rims: al and be minimise |R0 + al T0 - R1 - be T1| along the
        // tangents, and the moved points become the next radial vectors. It stops after 25 steps,
        // on a singular system, or when al*r0 and be*r1 fall under a tolerance that grows with
        // |R0|^2.
        for (int it = 0; it < 25; ++it) {
          const float l0 = len(x0), l1 = len(x1);
          if (l0 == 0.0f || l1 == 0.0f) break;
          const V3 R0 = K0 + (c0.r / l0) * x0, R1 = K1 + (c1.r / l1) * x1;
          const V3 T0 = cross(x0, c0.a), T1 = cross(x1, c1.a);
          const float a = dot(T0, T0), b = dot(T0, T1), c = dot(T1, T1);
          const float det = a * c - b * b;
          if (det <= 0.0f) break;
          const V3 r = R0 - R1;
          const float dr = dot(T0, r), er = dot(T1, r);
          const float al = (b * er - c * dr) / det, be = (a * er - b * dr) / det;
          x0 = R0 + al * T0 - K0;
          x1 = R1 + be * T1 - K1;
          const float tol = 2.2737368e-13f * (10000.0f + dot(R0, R0));
          if ((al * c0.r) * (al * c0.r) < tol && (be * c1.r) * (be * c1.r) < tol) break;
        }
        const V3 N = unit(cross(cross(x0, c0.a), cross(x1, c1.a)));
        if (len(N) == 0.0f) continue;
        if (!along(N, 11, 12)) return 0;
      }
    }
  }
  // Indices 0-3 take n from the axes here; every other index set n when it won.
  switch (index) {
    case 0: n = c0.a; break;
    case 1: n = -c0.a; break;
    case 2: n = -c1.a; break;
    case 3: n = c1.a; break;
    default: break;
  }
  const float depth = -best;

  // Every contact gets normal -n, pointing from cylinder 1 toward cylinder 0.
  CylOut out{contacts, stride, 0, -n};
  // The search found overlap on every axis it tried: when a generator's
  // clipping leaves nothing, cylinder 0's deepest point along the normal
  // still holds the pair apart.
  auto deepestIfNone = [&] {
    if (out.count == 0) out.add(cylSupport(c0, n), depth);
    return out.count;
  };
  const float al0 = std::fabs(dot(n, c0.a)), al1 = std::fabs(dot(n, c1.a));
  // Both axes follow n, giving cap against cap with the larger radius as A; with equal radii
  // cylinder 1 is A when al0 <= al1, and nA is passed as the normal from A toward B.
  if (al0 > 0.98f && al1 > 0.98f) {
    const bool oneFirst = c1.r > c0.r || (c1.r == c0.r && al0 <= al1);
    if (oneFirst) capCap(c1, c0, -n, out);
    else capCap(c0, c1, n, out);
    return deepestIfNone();
  }
  const float axes = std::fabs(dot(c0.a, c1.a));
  if (al0 < 0.2f && al1 < 0.2f) {
    const bool inside = s > 0.0f && s < 1.0f && t > 0.0f && t < 1.0f;
    const float lw = len(w);
    // When the closest axis points are interior and their gap is within 1% of following n, P1 on
    // cylinder 1's axis is added first.
    if (inside && lw - std::fabs(dot(n, w)) < 0.01f * lw) out.add(P1, depth);
    // Near-parallel axes lying side by side use axAx, again with the larger radius as A; with
    // equal radii cylinder 1 is A when al1 <= al0.
    if (axes > 0.98f) {
      const bool oneFirst = c1.r > c0.r || (c1.r == c0.r && al1 <= al0);
      if (oneFirst) axAx(c1, c0, -n, out);
      else axAx(c0, c1, n, out);
      return deepestIfNone();
    }
    if (out.count) return out.count;
  }
  // With perpendicular axes, the cylinder whose axis lies across n rests on the other's cap.
  if (axes < 0.2f) {
    if (al0 < 0.2f && al1 > 0.98f) axCap(c0, c1, n, out);
    else if (al1 < 0.2f && al0 > 0.98f) axCap(c1, c0, -n, out);
    if (out.count) return out.count;
  }
  // m0 and m1 are the larger of al^2 and 1 - al^2, high when an axis clearly runs along or across
  // n. The more oblique cylinder gives its rim point furthest toward the other. Example: al0=0.9
  // gives 0.81 and al1=0.6 gives 0.64, so cylinder 1 is used.
  const float m0 = al0 * al0 > 1.0f - al0 * al0 ? al0 * al0 : 1.0f - al0 * al0;
  const float m1 = al1 * al1 > 1.0f - al1 * al1 ? al1 * al1 : 1.0f - al1 * al1;
  const bool bIsOne = m1 < m0;
  const CylFrame& B = bIsOne ? c1 : c0;
  const V3 nA = bIsOne ? n : -n;
  const V3 KB = dot(nA, B.a) >= 0.0f ? B.p - B.h * B.a : B.p + B.h * B.a;
  out.add(rimToward(B, KB, nA), depth);
  return out.count;
}
