/*
 * Sets up, moves and queries the collision primitives: triangles, rays, spheres, tubes, particles,
 * oriented boxes, a moving triangle mesh and convex hulls. Every instance method re-expresses a
 * source primitive in another frame: points subtract p and then go through R.xformI2B, while
 * directions only go through R.xformI2B. The collide mesh is built from box corners (SMeshSetup
 * with kBoxTri), placed by initStart, translated along motion by interpolateTri and bounded over
 * time by calcBoundingBox; the mesh-sweep code then finds its earliest contacts with a triangle
 * and merges them into the result list. Convex hulls borrow caller arrays until instanced, and
 * plane queries read planes that setupConvexHullFaces fills.
 */
#include "collision/collide_primitive.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "collision/collide_internal.h"
#include "collision/collide_utils.h"
#include "core/fatal.h"

// Twelve triangles given as index triples into the eight corners that SMeshSetup takes from
// box.corner.
const uint16_t kBoxTri[36] = {0, 2, 3, 0, 3, 1, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5,
                              0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 5, 7, 6, 5, 6, 4};

namespace {

CVector intoFrame(const CVector& w, const CVector& p, const CMatrix& R) { return R.xformI2B(w - p); }

// R12 is read as three rows of four floats, and this returns column k.
CVector column(const float* R12, int k) { return CVector(R12[k], R12[4 + k], R12[8 + k]); }

// The normal rule shared by computeNormal and the collide mesh's moved faces.
bool normalOf(const CVector& v0, const CVector& v1, const CVector& v2, CVector* out) {
  CVector e0 = v1 - v0, e1 = v2 - v1;
  CVector n = crossProduct(e0, e1);
  float nn = n.lengthSq();
  // |e0×e1|² equals |e0|²|e1|²·sin²θ, so this rejects nearly collinear edges whatever the
  // triangle's size; the output is then a zero normal.
  if (nn <= kCollideFltEpsilon * e0.lengthSq() * e1.lengthSq()) {
    out->zero();
    return false;
  }
  if (nn > 0.0f) n.normalize();
  *out = n;
  return true;
}

}  // namespace

// ---- triangle ----------------------------------------------------------------

bool SCollisionTri::computeNormal() {
  CVector n;
  bool ok = normalOf(v0, v1, v2, &n);
  // A degenerate triangle stores the zero normal, and computeNormal returns false.
  setNormal(n);
  return ok;
}

// Flags any edge shorter than sqrt(kShortSq), an area below the threshold, or a stored normal
// whose squared length is off by more than 0.1, which includes the zero normal.
bool SCollisionTri::isSuspicious() const {
  CVector e0 = v1 - v0, e1 = v2 - v1, e2 = v0 - v2;
  const float kShortSq = 0.0017361112f;     // (1/24 ft)^2
  if (e0.lengthSq() < kShortSq || e1.lengthSq() < kShortSq || e2.lengthSq() < kShortSq) return true;
  float area = 0.5f * crossProduct(e0, e1).length();
  if (area < 0.0034722222f) return true;     // 1/288 ft^2
  return std::fabs(normal().lengthSq() - 1.0f) > 0.1f;
}

// Projects onto the two axes left after dropping the normal's largest component and solves for the
// 2D barycentric coordinates. Edges count as inside. The distance from the plane is not checked.
bool SCollisionTri::containsPoint(const CVector& p) const {
  float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  int i, j;   // the two axes kept after dropping the dominant one; ties go to the later axis
  if (az >= ax && az >= ay) { i = 0; j = 1; }
  else if (ay >= ax) { i = 2; j = 0; }
  else { i = 1; j = 2; }
  CVector e1 = v1 - v0, e2 = v2 - v0, q = p - v0;
  float det = e1[i] * e2[j] - e1[j] * e2[i];
  // A triangle that collapses in this projection contains nothing.
  if (det == 0.0f) return false;
  float s = (q[i] * e2[j] - q[j] * e2[i]) / det;
  float t = (e1[i] * q[j] - e1[j] * q[i]) / det;
  return s >= 0.0f && t >= 0.0f && 1.0f - s - t >= 0.0f;
}

// Zero-fills the whole object.
void SResultTri::clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// ---- ray, sphere -------------------------------------------------------------

void SCollisionRay::setup(const CVector& s, const CVector& e) {
  start = s;
  end = e;
  delta = e - s;
  dir = delta;
  // dir becomes the unit direction, and length holds the value normalize returns.
  length = dir.normalize();
}

void SCollisionRay::instance(const SCollisionRay& ray, const CVector& p, const CMatrix& R) {
  start = intoFrame(ray.start, p, R);
  end = intoFrame(ray.end, p, R);
  delta = R.xformI2B(ray.delta);
  dir = R.xformI2B(ray.dir);
  // The length is copied as is, not recomputed from the transformed delta.
  length = ray.length;
}

void SCollisionSphere::setup(const CVector& c, float r) {
  centre = c;
  radius = r;
  radiusSq = r * r;
}

void SCollisionSphere::instance(const SCollisionSphere& s, const CVector& p, const CMatrix& R) {
  *this = s;
  centre = intoFrame(s.centre, p, R);
}

// Covers the centre at 0 and at time t along (mx, my, mz), padded by the radius plus
// kPrimitiveBoxMargin; when t ≤ 0, only the start is covered.
void SCollisionSphere::calcBoundingBox(CBoundingBox3D* box, float t, float mx, float my, float mz) const {
  box->setEmpty();
  box->add(centre);
  if (t > 0.0f) box->add(centre + CVector(mx, my, mz) * t);
  box->expand(radius + kPrimitiveBoxMargin);
}

// ---- tubes -------------------------------------------------------------------

void SCollisionTube::setup(const CVector& pa, const CVector& pb, float r) {
  a = pa;
  delta = pb - pa;
  axis = delta;
  float len = axis.normalize();
  halfLength = len * 0.5f;
  radius = r;
  radiusSq = r * r;
  // u = (z, 0, -x)/k has zero y and zero dot with the axis. For an axis within 0.0001 of vertical,
  // u falls back to x, and w completes the frame.
  float k = sqrtfWii(axis.x * axis.x + axis.z * axis.z);
  if (k >= 0.0001f) u.set(axis.z / k, 0.0f, -axis.x / k);
  else u.set(1.0f, 0.0f, 0.0f);
  w = crossProduct(axis, u);
  // The sweep normals stay zero until setupDeltaNormal is called.
  sweepNormal.zero();
  edgeNormal0.zero();
  edgeNormal1.zero();
}

// sweepNormal is the unit normal of the plane spanned by the segment and the motion, and is zero
// when they are parallel. The edge normals lie in that plane across delta and across the motion,
// and they are not normalized.
void SCollisionTube::setupDeltaNormal(float mx, float my, float mz) {
  CVector m(mx, my, mz);
  CVector n = crossProduct(delta, m);
  if (n.length() > kCollideFltEpsilon) n.normalize();
  else n.zero();
  sweepNormal = n;
  edgeNormal0 = crossProduct(n, delta);
  edgeNormal1 = crossProduct(m, n);
}

void SCollisionTube::instance(const SCollisionTube& t, const CVector& p, const CMatrix& R) {
  *this = t;
  a = intoFrame(t.a, p, R);
  delta = R.xformI2B(t.delta);
  axis = R.xformI2B(t.axis);
  u = R.xformI2B(t.u);
  w = R.xformI2B(t.w);
  sweepNormal = R.xformI2B(t.sweepNormal);
  edgeNormal0 = R.xformI2B(t.edgeNormal0);
  edgeNormal1 = R.xformI2B(t.edgeNormal1);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D* box) const {
  box->setEmpty();
  box->add(a);
  box->add(a + delta);
  box->expand(radius + kPrimitiveBoxMargin);
}

// Covers the parallelogram traced by both segment ends over motion·t.
void SCollisionTube::calcBoundingBox(CBoundingBox3D* box, float t, float mx, float my, float mz) const {
  CVector m = CVector(mx, my, mz) * t;
  box->setEmpty();
  box->add(a);
  box->add(a + delta);
  box->add(a + m);
  box->add(a + delta + m);
  box->expand(radius + kPrimitiveBoxMargin);
}

namespace {

// The tube is centred on pos, with a at one end and delta spanning the full length along axis.
void tubeFromPose(SCollisionTube* tube, const CVector& pos, const CVector& axis, const CVector& u,
                  const CVector& w, float length, float r) {
  tube->axis = axis;
  tube->a = pos - axis * (length * 0.5f);
  tube->delta = axis * length;
  tube->halfLength = length * 0.5f;
  tube->radius = r;
  tube->radiusSq = r * r;
  tube->u = u;
  tube->w = w;
  tube->sweepNormal.zero();
  tube->edgeNormal0.zero();
  tube->edgeNormal1.zero();
}

}  // namespace

void SCollisionCapsule::setupODE(const CVector& pos, const float* R12, float length, float r) {
  // A capsule runs along the pose's third column, a cylinder (below) along its second.
  tubeFromPose(this, pos, column(R12, 2), column(R12, 0), column(R12, 1), length, r);
}

void SCollisionCylinder::setupODE(const CVector& pos, const float* R12, float length, float r) {
  tubeFromPose(this, pos, column(R12, 1), column(R12, 0), column(R12, 2), length, r);
}

// ---- particle ----------------------------------------------------------------

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& pos, const CMatrix& R) {
  p = intoFrame(src.p, pos, R);
  v = R.xformI2B(src.v);
  a = R.xformI2B(src.a);
}

// Bounds the path from p to pointAt(T), adding on each axis the turning point where velocity and
// acceleration oppose. For example, v = 2 and a = -4 reach p + 0.5 at tau = 0.5. No margin is
// added.
void SCollisionParticle::calcBoundingBox(CBoundingBox3D* box, float T) const {
  box->setEmpty();
  box->add(p);
  box->add(pointAt(T));
  for (int k = 0; k < 3; ++k) {
    if ((v[k] > 0.0f && a[k] < 0.0f) || (v[k] < 0.0f && a[k] > 0.0f)) {
      float tau = -v[k] / a[k];
      if (tau > 0.0f && tau < T) {
        float e = p[k] + v[k] * tau + a[k] * tau * tau * 0.5f;
        if (e < box->min[k]) box->min[k] = e;
        if (e > box->max[k]) box->max[k] = e;
      }
    }
  }
}

// ---- oriented box ------------------------------------------------------------

void SCollisionBox::setupODE(const CVector& pos, const float* R12, const float sides[3]) {
  for (int k = 0; k < 3; ++k) {
    axes[k].axis = column(R12, k);
    axes[k].half = sides[k] * 0.5f;
  }
  centre = pos;
}

void SCollisionBox::instance(const SCollisionBox& b, const CVector& p, const CMatrix& R) {
  for (int k = 0; k < 3; ++k) {
    axes[k].axis = R.xformI2B(b.axes[k].axis);
    axes[k].half = b.axes[k].half;
  }
  centre = intoFrame(b.centre, p, R);
}

// Bit k of index picks the + or - half-extent along axis k: index 0 is all minus, and index 5 is
// +x, -y, +z.
void getBoxVertex(float* x, float* y, float* z, const SCollisionBox& box, int index) {
  CVector v = box.centre;
  for (int k = 0; k < 3; ++k) {
    float s = (index >> k) & 1 ? box.axes[k].half : -box.axes[k].half;
    v += box.axes[k].axis * s;
  }
  *x = v.x;
  *y = v.y;
  *z = v.z;
}

void SCollisionBox::computeVertices(CVector out[8]) const {
  for (int i = 0; i < 8; ++i) getBoxVertex(&out[i].x, &out[i].y, &out[i].z, *this, i);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D* box) const {
  CVector v[8];
  computeVertices(v);
  box->setEmpty();
  for (const CVector& p : v) box->add(p);
  box->expand(kPrimitiveBoxMargin);
}

// Returns 1 if outside by more than 0.01 on any axis, 0 within 0.01 of the surface, and -1
// strictly inside.
int SCollisionBox::containsPoint(const CVector& p) const {
  CVector d = p - centre;
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    float q = std::fabs(d * axes[k].axis);
    if (q > axes[k].half + 0.01f) return 1;
    if (q > axes[k].half - 0.01f) inside = false;
  }
  return inside ? -1 : 0;
}

// Face 2k has outward normal -axis k and face 2k+1 has +axis k. The result is the face whose
// normal most opposes d, or -1 when no dot product is negative.
int SCollisionBox::mostParallelFace(const CVector& d, float* outDot, CVector* outNormal) const {
  int best = -1;
  float bestDot = 0.0f;
  for (int k = 0; k < 3; ++k) {
    float dp = d * axes[k].axis;
    if (-dp < bestDot) { bestDot = -dp; best = 2 * k; }
    if (dp < bestDot) { bestDot = dp; best = 2 * k + 1; }
  }
  if (outDot) *outDot = bestDot;
  if (outNormal && best >= 0) *outNormal = best & 1 ? axes[best >> 1].axis : -axes[best >> 1].axis;
  return best;
}

// ---- collide mesh ------------------------------------------------------------

SCollisionCollideMesh::SMeshSetup::SMeshSetup(const CBoundingBox3D& box) {
  for (int i = 0; i < 8; ++i) verts[i] = box.corner(i);
  vertCount = 8;
  tris = kBoxTri;
  triCount = 12;
}

// Sets defaults without freeing faces; reset does the freeing.
void SCollisionCollideMesh::constructor() {
  kind = -1;
  motion.zero();
  cgStart.zero();
  cgEnd.zero();
  faceCount = 0;
  faces = nullptr;
}

void SCollisionCollideMesh::reset() {
  delete[] faces;
  constructor();
}

// An array that is already large enough is kept, along with its larger faceCount. Otherwise the
// contents are discarded and reallocated, and a count ≤ 0 leaves no faces.
void SCollisionCollideMesh::resize(int count) {
  if (faces && faceCount >= count) return;
  delete[] faces;
  faces = nullptr;
  faceCount = 0;
  if (count > 0) {
    faces = new SFaceStart[count];
    faceCount = count;
  }
}

// A deep copy of the face array; copying a mesh onto itself does nothing.
void SCollisionCollideMesh::copy(const SCollisionCollideMesh& src) {
  if (this == &src) return;
  delete[] faces;
  faces = nullptr;
  kind = src.kind;
  motion = src.motion;
  cgStart = src.cgStart;
  cgEnd = src.cgEnd;
  faceCount = 0;
  if (src.faces && src.faceCount > 0) {
    faces = new SFaceStart[src.faceCount];
    faceCount = src.faceCount;
    for (int f = 0; f < faceCount; ++f) faces[f] = src.faces[f];
  }
}

namespace {

void setEdges(SCollisionCollideMesh::SFaceStart* f) {
  f->edge[0] = f->tri.v1 - f->tri.v0;
  f->edge[1] = f->tri.v2 - f->tri.v1;
  f->edge[2] = f->tri.v0 - f->tri.v2;
}

}  // namespace

// Places each setup triangle with R.xformB2I plus pos into at most faceCount faces, so resize must
// come first. cgStart averages every placed vertex once per face: a box's 12 faces sum 36
// vertices.
void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CMatrix& R, const CVector& pos) {
  CVector sum(0.0f, 0.0f, 0.0f);
  int n = setup.triCount < faceCount ? setup.triCount : faceCount;
  for (int f = 0; f < n; ++f) {
    SFaceStart& face = faces[f];
    for (int k = 0; k < 3; ++k) {
      face.tri.vertRef(k) = R.xformB2I(setup.verts[setup.tris[3 * f + k]]) + pos;
      sum += face.tri.vertRef(k);
    }
    face.tri.flags = kTriAllFeatures;
    setEdges(&face);
    CVector nrm = crossProduct(face.edge[0], face.edge[1]);
    if (nrm.lengthSq() > kCollideFltEpsilon) nrm.normalize();
    else nrm.zero();
    face.tri.setNormal(nrm);
    // The box is left empty here and filled by calcBoundingBox.
    face.box.setEmpty();
  }
  cgStart = n > 0 ? sum / (3.0f * static_cast<float>(n)) : CVector(0.0f, 0.0f, 0.0f);
}

// Translates the face by motion·t and recomputes its normal from the moved vertices.
void SCollisionCollideMesh::interpolateTri(SCollisionTri* out, const SFaceStart& face, float t) const {
  *out = face.tri;
  CVector m = motion * t;
  out->v0 += m;
  out->v1 += m;
  out->v2 += m;
  out->computeNormal();
}

// Rebuilds each face's box as well as the total. For kind 1, each face box is stretched toward the
// motion: motion x = 2 and t = 0.5 add 1 to max.x. Any kind other than 0 or 1 is fatal.
void SCollisionCollideMesh::calcBoundingBox(CBoundingBox3D* box, float t) {
  if (kind != 0 && kind != 1) GTFO("Unknown mesh type");
  box->setEmpty();
  for (int f = 0; f < faceCount; ++f) {
    SFaceStart& face = faces[f];
    face.box.setEmpty();
    face.box.add(face.tri.v0);
    face.box.add(face.tri.v1);
    face.box.add(face.tri.v2);
    if (kind == 1) {
      for (int k = 0; k < 3; ++k) {
        float m = t * motion[k];
        if (m > 0.0f) face.box.max[k] += m;
        else face.box.min[k] += m;
      }
    }
    face.box.expand(kPrimitiveBoxMargin);
    box->add(face.box);
  }
}

void SCollisionCollideMesh::instance(const SCollisionCollideMesh& src, const CVector& p, const CMatrix& R) {
  kind = src.kind;
  motion = R.xformI2B(src.motion);
  cgStart = intoFrame(src.cgStart, p, R);
  cgEnd = intoFrame(src.cgEnd, p, R);
  resize(src.faceCount);
  int n = src.faceCount < faceCount ? src.faceCount : faceCount;
  for (int f = 0; f < n; ++f) {
    SFaceStart& face = faces[f];
    const SFaceStart& from = src.faces[f];
    face.tri.v0 = intoFrame(from.tri.v0, p, R);
    face.tri.v1 = intoFrame(from.tri.v1, p, R);
    face.tri.v2 = intoFrame(from.tri.v2, p, R);
    // The normal is rotated, not recomputed from the transformed vertices.
    face.tri.setNormal(R.xformI2B(from.tri.normal()));
    face.tri.flags = from.tri.flags;
    setEdges(&face);
    face.box = from.box;
  }
}

// ---- convex hull -------------------------------------------------------------

void SCollisionConvexHull::constructorConvexHull() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Planes are always freed, and vertices only when the hull owns them.
void SCollisionConvexHull::destructorConvexHull() {
  delete[] planes;
  planes = nullptr;
  planeCapacity = 0;
  if (ownsVertices) delete[] vertices;
  vertices = nullptr;
  ownsVertices = false;
  planesBuilt = false;
}

// Borrows the caller's arrays, freeing any owned vertices first. planesBuilt is cleared until
// setupConvexHullFaces runs again.
void SCollisionConvexHull::setupConvexHull(const CVector& c, CVector* verts, int nVerts, const uint8_t* faces,
                                           int nFaces, const SEdge* edgeArray, int nEdges) {
  if (ownsVertices) delete[] vertices;
  centre = c;
  vertices = verts;
  vertexCount = nVerts;
  faceLists = faces;
  faceCount = nFaces;
  edges = edgeArray;
  edgeCount = nEdges;
  ownsVertices = false;
  planesBuilt = false;
}

// Each face list holds up to 16 vertex indices ended by 255. The planes satisfy normal·x = d, with
// d taken at the face's first vertex, and the array only grows.
void SCollisionConvexHull::setupConvexHullFaces() {
  if (planeCapacity < faceCount) {
    delete[] planes;
    planes = new SFace[faceCount];
    planeCapacity = faceCount;
  }
  for (int f = 0; f < faceCount; ++f) {
    const uint8_t* list = faceList(f);
    int n = 0;
    while (n < 16 && list[n] != 255) ++n;
    CVector nrm(0.0f, 0.0f, 0.0f);   // Newell's method: robust for any planar loop
    for (int i = 0; i < n; ++i) {
      const CVector& a = vertices[list[i]];
      const CVector& b = vertices[list[(i + 1) % n]];
      nrm.x += (a.y - b.y) * (a.z + b.z);
      nrm.y += (a.z - b.z) * (a.x + b.x);
      nrm.z += (a.x - b.x) * (a.y + b.y);
    }
    nrm.normalize();
    planes[f].normal = nrm;
    planes[f].d = n > 0 ? nrm * vertices[list[0]] : 0.0f;
    planes[f].vertCount = n;
  }
  planesBuilt = true;
}

// Makes an owned, transformed vertex copy, while the face and edge arrays stay shared with src.
void SCollisionConvexHull::instanceConvexHull(const SCollisionConvexHull& src, const CVector& p, const CMatrix& R) {
  if (ownsVertices) delete[] vertices;
  vertices = nullptr;
  vertexCount = src.vertexCount;
  if (src.vertexCount > 0 && src.vertices) {
    vertices = new CVector[src.vertexCount];
    for (int i = 0; i < src.vertexCount; ++i) vertices[i] = intoFrame(src.vertices[i], p, R);
  }
  centre = intoFrame(src.centre, p, R);
  faceLists = src.faceLists;
  faceCount = src.faceCount;
  edges = src.edges;
  edgeCount = src.edgeCount;
  ownsVertices = true;
  planesBuilt = false;
}

// The point must be within 0.01 of the plane and on the inner side of every edge, judged against
// the normal built from the same loop order.
bool SCollisionConvexHull::SFace::containsPointCH(const CVector& p, const uint8_t* list, const CVector* verts) const {
  if (std::fabs(normal * p - d) > 0.01f) return false;
  for (int i = 0; i < vertCount; ++i) {
    const CVector& a = verts[list[i]];
    const CVector& b = verts[list[(i + 1) % vertCount]];
    if (normal * crossProduct(b - a, p - a) < -0.01f) return false;
  }
  return true;
}

int SCollisionConvexHull::containsPointCH(const CVector& p) const {
  // The tolerance grows with |p| but never drops below 0.01. The result is 1 if beyond any plane,
  // 0 if on a face, and -1 if inside.
  float tol = 2.0f * (0.0001f + kCollideFltEpsilon * p.length());
  if (tol < 0.01f) tol = 0.01f;
  bool onSurface = false;
  for (int f = 0; f < faceCount; ++f) {
    float dist = planes[f].normal * p - planes[f].d;
    if (dist > tol) return 1;
    if (std::fabs(dist) <= tol) onSurface = true;
  }
  return onSurface ? 0 : -1;
}

bool SCollisionConvexHull::faceHasVert(int face, int vertex) const {
  const uint8_t* list = faceList(face);
  for (int i = 0; i < 16 && list[i] != 255; ++i)
    if (list[i] == vertex) return true;
  return false;
}

int SCollisionConvexHull::findEdgeVert(int vertex, const SEdge& edge) const {
  return findEdgeVert(vertex, vertices[edge.v[1]] - vertices[edge.v[0]]);
}

namespace {

// Calls fn(other vertex) for every face edge at the vertex, face by face.
template <typename Fn>
bool forEdgesAt(const SCollisionConvexHull& hull, int vertex, Fn fn) {
  // An edge shared by two faces is offered twice; the walk stops at the first fn returning true.
  for (int f = 0; f < hull.faceCount; ++f) {
    const uint8_t* list = hull.faceList(f);
    int n = 0;
    while (n < 16 && list[n] != 255) ++n;
    for (int i = 0; i < n; ++i) {
      int a = list[i], b = list[(i + 1) % n];
      if (a == vertex && fn(b)) return true;
      if (b == vertex && fn(a)) return true;
    }
  }
  return false;
}

}  // namespace

// Finds the neighbour whose edge is parallel to dir in either sense, with cos² above 0.999992, or
// 255 when none is.
int SCollisionConvexHull::findEdgeVert(int vertex, const CVector& dir) const {
  int found = 255;
  float dd = dir.lengthSq();
  forEdgesAt(*this, vertex, [&](int other) {
    CVector e = vertices[other] - vertices[vertex];
    float ed = e * dir;
    if (ed * ed > 0.999992f * e.lengthSq() * dd) {
      found = other;
      return true;
    }
    return false;
  });
  return found;
}

int SCollisionConvexHull::getEdgeVertPerp(int vertex, const CVector& dir, float* outValue) const {
  int best = 255;
  float bestValue = -1.0f;
  forEdgesAt(*this, vertex, [&](int other) {
    CVector e = vertices[other] - vertices[vertex];
    float ee = e.lengthSq();
    if (ee > 0.0f) {
      // |e×dir|²/|e|² equals |dir|²·sin²θ, so the most perpendicular edge wins; with none,
      // outValue is clamped to 0.
      float value = crossProduct(e, dir).lengthSq() / ee;
      if (value > bestValue) {
        bestValue = value;
        best = other;
      }
    }
    return false;
  });
  if (outValue) *outValue = bestValue < 0.0f ? 0.0f : bestValue;
  return best;
}

// Ties keep the first vertex; an empty hull returns the float maximum with index 0.
float SCollisionConvexHull::computeIntervalMinVert(float dx, float dy, float dz, int* outIndex) const {
  CVector d(dx, dy, dz);
  float best = 3.4028235e+38f;
  int index = 0;
  for (int i = 0; i < vertexCount; ++i) {
    float p = vertices[i] * d;
    if (p < best) { best = p; index = i; }
  }
  if (outIndex) *outIndex = index;
  return best;
}

float SCollisionConvexHull::computeIntervalMaxVert(float dx, float dy, float dz, int* outIndex) const {
  CVector d(dx, dy, dz);
  float best = -3.4028235e+38f;
  int index = 0;
  for (int i = 0; i < vertexCount; ++i) {
    float p = vertices[i] * d;
    if (p > best) { best = p; index = i; }
  }
  if (outIndex) *outIndex = index;
  return best;
}

// Returns the face whose normal most opposes d, or -1 when none opposes it.
int SCollisionConvexHull::mostParallelFace(const CVector& d, float* outDot, CVector* outNormal) const {
  int best = -1;
  float bestDot = 0.0f;
  for (int f = 0; f < faceCount; ++f) {
    float dp = planes[f].normal * d;
    if (dp < bestDot) { bestDot = dp; best = f; }
  }
  if (outDot) *outDot = bestDot;
  if (outNormal && best >= 0) *outNormal = planes[best].normal;
  return best;
}

void SCollisionConvexHull::calcBoundingBox(CBoundingBox3D* box) const {
  box->setEmpty();
  for (int i = 0; i < vertexCount; ++i) box->add(vertices[i]);
}

// ---- collide-mesh tests ------------------------------------------------------


namespace {

CVector centroidOf(const SCollisionTri& t) { return (t.v0 + t.v1 + t.v2) / 3.0f; }

bool sameTri(const SCollisionTri& a, const SCollisionTri& b) { return a.v0 == b.v0 && a.v1 == b.v1 && a.v2 == b.v2; }

// A degenerate triangle (points on a line, a repeated vertex) has a zero
// normal and no plane: the box's faces have nothing to report against it, and
// a result would carry that zero normal. Small but valid triangles still count.
bool hasNoPlane(const SCollisionTri& t) { return t.nx == 0.0f && t.ny == 0.0f && t.nz == 0.0f; }

}  // namespace

// Tests the triangle against each face where it stands. Overlapping faces with a vertex-to-vertex
// distance no more than t (within kLengthTolSq) lower t to that distance and add a result at the
// triangle's centroid. The loop stops when no slot is left.
bool CCollisionInfo::meshIntersectTriangle(SCollisionCollideMesh& m, const SCollisionTri* tri) {
  if (hasNoPlane(*tri)) return false;
  SEdgeTri et;
  et.setup(*tri);
  bool hit = false;
  for (int i = 0; i < m.faceCount && m.faces; ++i) {
    SEdgeTri fe;
    fe.setup(m.faces[i].tri);
    if (!testTriTri(fe, et)) continue;
    float d2 = FLT_MAX;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        float dd = (m.faces[i].tri.vert(a) - tri->vert(b)).lengthSq();
        if (dd < d2) d2 = dd;
      }
    if (d2 - t * t > kLengthTolSq) continue;   // a nearer contact is already held
    updateIntersectT(sqrtfWii(d2));
    SCollisionResult* slot = nextResult(t);
    if (!slot) break;
    slot->setContext(context);
    slot->faceIndex = i;
    slot->position = centroidOf(*tri);
    slot->normal = tri->normal();
    slot->keyT = t;
    slot->triCopy.set(*tri);
    hit = true;
  }
  return hit;
}

bool CCollisionInfo::bisectmotion(SCollisionCollideMesh& m, int face, const SEdgeTri& tri, SCollidePointList* list) {
  if (!m.faces) return false;
  // A face whose box is clear of the triangle is skipped.
  if (!(triBoxLargestGap(m.faces[face].box, tri.tri) < 0.0f)) return false;
  SEdgeTri fe;
  fe.setup(m.faces[face].tri);
  float window = t + kTimeOverlapRange;
  // Fills list and the shared candidateT, which meshSweepTriangle then reads; on failure, both are
  // cleared.
  if (!intersectTriTri(fe, tri, m.motion, window, list, &candidateT, nullptr)) {
    list->count = 0;
    candidateT = 0.0f;
  }
  // Reports an improvement only for points found earlier than t by more than kTimeOverlapRange.
  return candidateT + kTimeOverlapRange < t && list->count >= 1;
}

// For each face, finds where the moving mesh first meets the triangle. An earlier time clears the
// old results and adopts that time. Other points either merge into a result within kNearTolSq or
// are appended.
bool CCollisionInfo::meshSweepTriangle(SCollisionCollideMesh& m, const SCollisionTri* tri) {
  if (hasNoPlane(*tri)) return false;
  if (!(triBoxLargestGap(box, *tri) < 0.0f)) return false;
  SEdgeTri et;
  et.setup(*tri);
  SCollisionResult templ;
  templ.reset();
  templ.setContext(context);
  templ.triCopy.set(*tri);
  const int countOnEntry = resultCount;
  const CVector dir = motionDir;
  const CVector A = centroidOf(*tri);
  bool tChanged = false;
  for (int i = 0; i < m.faceCount && m.faces; ++i) {
    SCollidePointList list;
    list.count = 0;
    bool improved = bisectmotion(m, i, et, &list);
    // Skips faces with no points, and faces that bring no improvement once the list is full.
    if (list.count == 0 || !(improved || resultCount < resultCapacity)) continue;
    SCollisionTri moved;
    m.interpolateTri(&moved, m.faces[i], candidateT);
    const CVector Ci = centroidOf(m.faces[i].tri);
    for (int j = 0; j < list.count; ++j) {
      const CVector& P = list.points[j];
      // The first point of an improvement resets the results and then falls through to be stored.
      if (improved && j == 0) {
        resetIntersectionResults();
        t = candidateT;
        tChanged = true;
      } else {
        SCollisionResult* R = nullptr;
        for (int k = 0; k < resultCount; ++k)
          if ((results[k].position - P).lengthSq() < kNearTolSq) {
            R = &results[k];
            break;
          }
        if (R) {
          bool rIsCurrent = sameTri(R->triCopy.tri, *tri);
          auto nearVertex = [&]() {
            for (int v = 0; v < 3; ++v)
              if ((R->position - moved.vert(v)).lengthSq() < kNearTolSq ||
                  (R->position - tri->vert(v)).lengthSq() < kNearTolSq)
                return true;
            return false;
          };
          // Differing normals, the same triangle, or a point at a vertex settle ownership.
          // Otherwise a neighbour sharing an edge has its edgeFlag cleared.
          if (tri->normal() * R->triCopy.tri.normal() <= 0.999f || rIsCurrent || nearVertex()) {
            // Ownership: the pairing of triangle and face that meets first along the motion.
            const CVector Cr = R->faceIndex >= 0 && R->faceIndex < m.faceCount ? centroidOf(m.faces[R->faceIndex].tri)
                                                                                : Ci;
            const CVector B = rIsCurrent ? A : centroidOf(R->triCopy.tri);
            // Pairings are (R's triangle, R's face), (current, R's face), (R's triangle, face i)
            // and (current, face i). The lowest distance along the motion wins, and ties go to the
            // earlier pairing.
            float score[4] = {dir * (B - Cr), dir * (A - Cr), dir * (B - Ci), dir * (A - Ci)};
            int win = 0;
            for (int k = 1; k < 4; ++k)
              if (score[k] < score[win]) win = k;
            bool newTri = (win == 1 || win == 3) && !rIsCurrent;
            bool newFace = (win == 2 || win == 3) && R->faceIndex != i;
            bool faceIsI = newFace || R->faceIndex == i;
            bool triIsCurrent = newTri || rIsCurrent;
            if (newTri) {
              R->context.triangle = context.triangle;
              R->triCopy.set(*tri);
            }
            if (newFace) R->faceIndex = i;
            // The point's normal is taken whenever R ends up as (current triangle, face i) with at
            // least one of the two changed.
            if ((newTri && newFace) || (newTri && !newFace && faceIsI) || (newFace && !newTri && triIsCurrent))
              R->normal = list.normals[j];
          } else {
            int shared = 0;
            for (int a = 0; a < 3; ++a)
              for (int b = 0; b < 3; ++b)
                if (tri->vert(a) == R->triCopy.tri.vert(b)) {
                  ++shared;
                  break;
                }
            if (shared == 2) R->edgeFlag = false;
          }
          continue;
        }
      }
      SCollisionResult* slot = nextResult(candidateT);
      if (!slot) break;
      *slot = templ;
      slot->position = P;
      slot->normal = list.normals[j];
      slot->faceIndex = i;
      slot->facePointCount = list.count;
      slot->keyT = candidateT;
      if (resultCount >= resultCapacity) break;
    }
  }
  // A lowered t narrows the mesh's swept box, which the box test at the top uses for later
  // triangles.
  if (tChanged) m.calcBoundingBox(&box, t);
  return tChanged || resultCount > countOnEntry;
}
