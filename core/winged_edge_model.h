#pragma once
// CWingedEdgeModel: a closed polyhedron stored as faces, directed half-edges
// and vertices, each edge linked to its twin in the neighbouring face. The
// storage of the convex polyhedra (core/convex_polyhedron.h).
//
// Invariants of a valid model (validate() checks them):
// - Each face's loop is circular through next and prev, and every edge of it
//   has that face as its face. A face emptied by a merge (first edge null)
//   exists only until the next clean-up.
// - Each edge's twin has the edge as its twin and runs the other way: the
//   twin's vertex is the edge's end vertex (the start vertex of edge->next).
// - Faces run counter-clockwise seen from outside, so the Newell normal points
//   outward; normal . p = distance on the face's plane.
// Operations in progress (a clip, a merge) break these for a moment.
//
// Records come from three fixed pools shared by every model in the program
// (512 faces, 512 vertices, 2,048 edges); a model costs no heap allocation. An
// empty pool is fatal: "Out of convex polyhedra verts." / "faces." / "edges.".
// Main thread only.
//
// The work fields `mark` are pointer-sized: a copy parks the pointer to each
// record's copy in them.

#include <cstdint>

#include "core/vector.h"

class CBoundingBox3D;

class CWingedEdgeModel {
public:
  struct SEdge;
  struct SVert;

  struct SFace {
    SEdge* firstEdge;    // one edge of the loop; null for an emptied face
    CVector normal;      // unit outward normal; zero when the plane is unusable
    float distance;      // normal . p = distance on the plane
    float area;          // half the Newell vector's length
    SFace* next;         // the model's face list; the free list while pooled
    intptr_t mark;       // work field of the clip and hull; copy pointer while copying

    SEdge* addEdge();             // appends a new edge at the end of the loop (before firstEdge)
    bool computePlane();          // Newell's method; false (zero normal) below 3 edges or |N| < 0.001
    bool deleteIfOnlyTwoEdges();  // a two-edge loop is removed, its outer twins joined; true then
  };

  struct SEdge {
    SFace* face;         // the face whose loop holds it
    SEdge* next;         // loop neighbours; next is also the free-list link
    SEdge* prev;
    SEdge* twin;         // the opposite half-edge; null until twins are linked
    SVert* vertex;       // start vertex; the edge ends at next->vertex
    intptr_t mark;       // work field of the clip; copy pointer while copying

    SVert* endVertex() const { return next->vertex; }
    void deleteMe();     // clears the twin's link, unlinks from the loop, back to the pool
  };

  struct SVert {
    CVector position;
    SVert* next;         // the model's vertex list; the free list while pooled
    intptr_t mark;       // clip class, keeper or used flag; copy pointer while copying
    float distance;      // signed distance to the current clip plane
  };

  static constexpr int kMaxFaces = 512;
  static constexpr int kMaxVerts = 512;
  static constexpr int kMaxEdges = 2048;

  CWingedEdgeModel();                                  // empty; sets up the pools on first use
  CWingedEdgeModel(const CWingedEdgeModel& other);     // deep copy
  CWingedEdgeModel& operator=(const CWingedEdgeModel& other);  // deep copy; self does nothing
  ~CWingedEdgeModel() { reset(); }

  void reset();                                        // every record back to the pools
  SVert* allocVert();                                  // linked at the front of the vertex list
  SFace* allocFace();                                  // empty face at the front of the face list
  SEdge* allocEdge();                                  // all links null, linked nowhere
  static void freeEdge(SEdge* edge);

  void setToBox(const CBoundingBox3D& box);            // the box's eight corners in corner order
  void setToBox(const CVector corners[8]);             // corner i: bit 0 max x, bit 1 max y, bit 2 max z
  void setToPyramidFrustum(const CVector points[5]);   // base 0, 1, 3, 2 around the base, apex 4
  void findEdgeTwins();                                // quadratic: for the set-ups only
  void deleteEdgeAndMergeFaces(SEdge* edge);           // edge's face merges into its twin's face
  void deleteEmptyFacesAndIsolatedVertices();
  void deleteDegenerateFaces();

  bool isEmpty() const { return firstFace == nullptr; }
  int countFaces() const;
  int countVerts() const;
  int countEdges() const;
  // Walks the whole model and checks the invariants above; null when they
  // hold, else what is broken. With `convex`, also that every vertex lies on
  // or behind every face plane (within `tolerance`). For tests and debug runs.
  const char* validate(bool convex, float tolerance = 0.001f) const;

  static int freeFaceCount();                          // records left in the shared pools
  static int freeVertCount();
  static int freeEdgeCount();

  SFace* firstFace = nullptr;
  SVert* firstVert = nullptr;

private:
  struct SFaceCorners {
    int count;
    int index[4];
  };
  void setFromTable(const CVector* points, int pointCount, const SFaceCorners* faces, int faceCount);
  static void freeFace(SFace* face);
  static void freeVert(SVert* vert);
  static void initHeaps();
};
