#pragma once
// The shapes a collision query carries and the triangle record every test
// consumes. Lengths in feet.
//
// Every record here is a plain, trivially copyable record so that it can live
// in the query's union and on the scratch stack; the collide mesh and the
// convex hull own arrays and are set up and released by explicit calls
// (constructor / reset, constructorConvexHull / destructorConvexHull), never by
// C++ constructors.
//
// Local frames: a frame is a position p and a rotation R (CMatrix, columns are
// the frame's axes). "Into the frame" means w -> R^T (w - p) for points and
// d -> R^T d for directions. A rigid-body pose is a position and a 3x4
// rotation (12 floats: three rows of four, the fourth unused) whose columns
// are the body axes.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"

inline constexpr float kCollideFltEpsilon = 1.1920929e-07f;   // FLT_EPSILON
inline constexpr float kPrimitiveBoxMargin = 0.05f;           // growth of every primitive's bounds

// Feature flags of a triangle: bit k (0..2) edge k (vertex k -> k + 1, 2 -> 0)
// exposed; bit 3 + k vertex k exposed.
inline constexpr uint32_t kTriAllFeatures = 63;

// 13 words: v0, nx, v1, ny, v2, nz, flags. The normal is the unit normal of the
// winding v0 -> v1 -> v2 (front side); zero for a degenerate triangle.
struct SCollisionTri {
  CVector v0; float nx;
  CVector v1; float ny;
  CVector v2; float nz;
  uint32_t flags;

  CVector vert(int i) const { return i == 0 ? v0 : (i == 1 ? v1 : v2); }
  CVector& vertRef(int i) { return i == 0 ? v0 : (i == 1 ? v1 : v2); }
  CVector normal() const { return CVector(nx, ny, nz); }
  void setNormal(const CVector& n) { nx = n.x; ny = n.y; nz = n.z; }
  bool computeNormal();                     // false (and zero normal) when degenerate
  bool isSuspicious() const;                // short edge, tiny area or non-unit normal
  bool containsPoint(const CVector& p) const;
};
static_assert(sizeof(SCollisionTri) == 52, "13 words, no pointer");

// The triangle copy of a result: the 13 words and one word cleared to 0.
struct SResultTri {
  SCollisionTri tri;
  uint32_t spare;
  void set(const SCollisionTri& t) { tri = t; spare = 0; }
  void clear();                             // all 14 words zero
};
static_assert(sizeof(SResultTri) == 56, "14 words, no pointer");

struct SCollisionRay {
  CVector start, end;
  CVector delta;        // end - start
  CVector dir;          // unit delta; zero for a zero delta
  float length;         // |delta|

  void setup(const CVector& s, const CVector& e);
  void instance(const SCollisionRay& ray, const CVector& p, const CMatrix& R);
};

struct SCollisionSphere {
  CVector centre;
  float radius, radiusSq;

  void setup(const CVector& c, float r);
  void instance(const SCollisionSphere& s, const CVector& p, const CMatrix& R);
  // Box of the centre and, when t > 0, of centre + t m; grown by radius + 0.05.
  void calcBoundingBox(CBoundingBox3D* box, float t, float mx, float my, float mz) const;
};
using SBaseSphere = SCollisionSphere;

// The common part of capsule (hemispherical caps) and cylinder (flat caps).
struct SCollisionTube {
  CVector a;            // start point
  float radius;
  CVector delta;        // b - a
  float halfLength;
  CVector axis;         // unit delta; zero for a zero-length segment
  float radiusSq;
  CVector u, w;         // unit vectors perpendicular to the axis, w = axis x u
  // Swept-segment data for a motion m (setupDeltaNormal):
  CVector sweepNormal;  // unit (delta x m), zero when |delta x m| <= FLT_EPSILON
  CVector edgeNormal0;  // sweepNormal x delta (not normalised)
  CVector edgeNormal1;  // m x sweepNormal (not normalised)

  void setup(const CVector& pa, const CVector& pb, float r);
  void setupDeltaNormal(float mx, float my, float mz);
  void instance(const SCollisionTube& t, const CVector& p, const CMatrix& R);
  void calcBoundingBox(CBoundingBox3D* box) const;
  void calcBoundingBox(CBoundingBox3D* box, float t, float mx, float my, float mz) const;
  CVector end() const { return a + delta; }
};

struct SCollisionCapsule : SCollisionTube {
  // Axis = the rotation's third column (local Z); u, w = first and second columns.
  void setupODE(const CVector& pos, const float* R12, float length, float r);
};

struct SCollisionCylinder : SCollisionTube {
  // Axis = the rotation's second column (local Y); u, w = first and third columns.
  void setupODE(const CVector& pos, const float* R12, float length, float r);
};

// Ballistic path p + v tau + a tau^2 / 2 (tau in seconds).
struct SCollisionParticle {
  CVector p, v, a;

  void setup(const CVector& pp, const CVector& vv, const CVector& aa) { p = pp; v = vv; a = aa; }
  void instance(const SCollisionParticle& src, const CVector& pos, const CMatrix& R);
  CVector pointAt(float tau) const { return p + v * tau + a * (0.5f * tau * tau); }
  void calcBoundingBox(CBoundingBox3D* box, float T) const;   // path over [0, T], no margin
};

// Oriented box: three (unit axis, half extent) pairs and the centre.
struct SCollisionBox {
  struct SAxis { CVector axis; float half; };
  SAxis axes[3];
  CVector centre;

  void setupODE(const CVector& pos, const float* R12, const float sides[3]);
  void instance(const SCollisionBox& b, const CVector& p, const CMatrix& R);
  void calcBoundingBox(CBoundingBox3D* box) const;            // 8 vertices grown by 0.05
  void computeVertices(CVector out[8]) const;
  int containsPoint(const CVector& p) const;                  // 1 outside, -1 inside, 0 surface (band 0.01)
  // Face 2k is -axis k, 2k + 1 is +axis k. Returns -1 when no face has a
  // negative dot product with the direction.
  int mostParallelFace(const CVector& d, float* outDot, CVector* outNormal) const;
};
using SBaseBox = SCollisionBox;

// Vertex k: bit 0 selects +axis 0, bit 1 +axis 1, bit 2 +axis 2.
void getBoxVertex(float* x, float* y, float* z, const SCollisionBox& box, int index);

// A box turned into 12 triangles that may move by a translation.
struct SCollisionCollideMesh {
  struct SFaceStart {
    SCollisionTri tri;            // vertices, normal and flags (63)
    CVector edge[3];              // v1 - v0, v2 - v1, v0 - v2
    CBoundingBox3D box;           // bounds for the current t
  };
  struct SMeshSetup {
    CVector verts[8];             // the box corners in CBoundingBox3D::corner order
    int vertCount;
    const uint16_t* tris;         // kBoxTri
    int triCount;
    explicit SMeshSetup(const CBoundingBox3D& box);
  };

  int kind;                       // -1 none, 0 static, 1 moving by translation
  CVector motion;
  CVector cgStart;                // mean of all face vertices
  CVector cgEnd;                  // cgStart + motion (moving mesh)
  int faceCount;
  SFaceStart* faces;              // owned

  void constructor();
  void reset();                   // frees the faces, then as constructor
  void resize(int count);
  void copy(const SCollisionCollideMesh& src);
  void initStart(const SMeshSetup& setup, const CMatrix& R, const CVector& pos);
  void interpolateTri(SCollisionTri* out, const SFaceStart& face, float t) const;
  void calcBoundingBox(CBoundingBox3D* box, float t);   // fatal "Unknown mesh type"
  void instance(const SCollisionCollideMesh& src, const CVector& p, const CMatrix& R);
  int getMeshType() const { return kind; }
  const CVector& getCGStart() const { return cgStart; }
  const CVector& getCGEnd() const { return cgEnd; }
  int getFaceCount() const { return faceCount; }
  const SFaceStart* getFaceStart() const { return faces; }
};

// Triangles of a box over the corner numbering, for the collide mesh.
extern const uint16_t kBoxTri[36];

// A convex hull: the convex geom's vertex, face-list and edge arrays (not
// owned, unless instanceConvexHull made the vertex array) and lazily built
// face planes (owned).
struct SCollisionConvexHull {
  struct SFace {
    CVector normal;               // unit
    float d;                      // normal . point on the face
    int vertCount;
    // On the face: within 0.01 of the plane and inside every edge by -0.01.
    bool containsPointCH(const CVector& p, const uint8_t* faceList, const CVector* verts) const;
  };
  struct SEdge { uint8_t v[2]; };  // first vertex, second vertex

  int vertexCount, edgeCount, faceCount;
  int planeCapacity;
  CVector centre;
  CVector* vertices;
  SFace* planes;                  // owned
  const uint8_t* faceLists;       // 16 per face, ended by 255 when shorter
  const SEdge* edges;
  bool ownsVertices;
  bool planesBuilt;

  void constructorConvexHull();
  void destructorConvexHull();
  void setupConvexHull(const CVector& c, CVector* verts, int nVerts, const uint8_t* faces, int nFaces,
                       const SEdge* edgeArray, int nEdges);
  void setupConvexHullFaces();                             // builds the planes; sets planesBuilt
  void instanceConvexHull(const SCollisionConvexHull& src, const CVector& p, const CMatrix& R);
  int containsPointCH(const CVector& p) const;             // 1 outside, 0 surface, -1 inside
  bool faceHasVert(int face, int vertex) const;
  int findEdgeVert(int vertex, const SEdge& edge) const;   // 255 when none
  int findEdgeVert(int vertex, const CVector& dir) const;  // 255 when none
  int getEdgeVertPerp(int vertex, const CVector& dir, float* outValue) const;   // 255 when none
  float computeIntervalMinVert(float dx, float dy, float dz, int* outIndex) const;
  float computeIntervalMaxVert(float dx, float dy, float dz, int* outIndex) const;
  int mostParallelFace(const CVector& d, float* outDot, CVector* outNormal) const;   // -1 when none
  void calcBoundingBox(CBoundingBox3D* box) const;         // no margin
  const uint8_t* faceList(int face) const { return faceLists + 16 * face; }
};
