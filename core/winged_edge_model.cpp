/*
 * Builds and edits convex polyhedra as winged-edge models whose faces, vertices and edges all come
 * from three fixed pools shared by every model. Faces and vertices sit on each model's singly
 * linked lists, while edges are reached only through the circular doubly linked loop of their face
 * and are paired across faces by twin. The setTo functions fill a model from a vertex table,
 * compute each face's plane and then find twins; deleteDegenerateFaces and its helpers prune a
 * model, and validate checks links and, optionally, convexity. Running out of any pool is fatal.
 */
#include "core/winged_edge_model.h"

#include <cstdio>

#include "core/bounding_box.h"
#include "core/fatal.h"

namespace {

// The shared pools: singly linked free lists through `next`, taken from and
// returned to the front.
CWingedEdgeModel::SFace faceHeap[CWingedEdgeModel::kMaxFaces];
CWingedEdgeModel::SVert vertHeap[CWingedEdgeModel::kMaxVerts];
CWingedEdgeModel::SEdge edgeHeap[CWingedEdgeModel::kMaxEdges];
CWingedEdgeModel::SFace* firstFreeFace = nullptr;
CWingedEdgeModel::SVert* firstFreeVert = nullptr;
CWingedEdgeModel::SEdge* firstFreeEdge = nullptr;
// Set by the first initHeaps; the constructors and free-count queries call initHeaps, so the free
// lists exist before a model allocates.
bool heapInitted = false;

template <class T>
int countList(const T* first) {
  int n = 0;
  for (; first; first = first->next) ++n;
  return n;
}

}  // namespace

void CWingedEdgeModel::initHeaps() {
  if (heapInitted) return;
  // Threads each pool into one list in array order, so allocation starts at index 0.
  for (int i = 0; i < kMaxFaces; ++i) faceHeap[i].next = i + 1 < kMaxFaces ? &faceHeap[i + 1] : nullptr;
  for (int i = 0; i < kMaxVerts; ++i) vertHeap[i].next = i + 1 < kMaxVerts ? &vertHeap[i + 1] : nullptr;
  for (int i = 0; i < kMaxEdges; ++i) edgeHeap[i].next = i + 1 < kMaxEdges ? &edgeHeap[i + 1] : nullptr;
  firstFreeFace = &faceHeap[0];
  firstFreeVert = &vertHeap[0];
  firstFreeEdge = &edgeHeap[0];
  heapInitted = true;
}

// Walks the free list, so the cost grows with the number of free records.
int CWingedEdgeModel::freeFaceCount() { initHeaps(); return countList(firstFreeFace); }
int CWingedEdgeModel::freeVertCount() { initHeaps(); return countList(firstFreeVert); }
int CWingedEdgeModel::freeEdgeCount() { initHeaps(); return countList(firstFreeEdge); }

CWingedEdgeModel::CWingedEdgeModel() { initHeaps(); }

CWingedEdgeModel::CWingedEdgeModel(const CWingedEdgeModel& other) {
  initHeaps();
  *this = other;
}

CWingedEdgeModel::SVert* CWingedEdgeModel::allocVert() {
  SVert* v = firstFreeVert;
  if (!v) GTFO("Out of convex polyhedra verts.");
  firstFreeVert = v->next;
  // Resets the fields and pushes the vertex on the front of this model's list, so the newest
  // vertex comes first.
  v->position.zero();
  v->mark = 0;
  v->distance = 0.0f;
  v->next = firstVert;
  firstVert = v;
  return v;
}

CWingedEdgeModel::SFace* CWingedEdgeModel::allocFace() {
  SFace* f = firstFreeFace;
  if (!f) GTFO("Out of convex polyhedra faces.");
  firstFreeFace = f->next;
  f->firstEdge = nullptr;
  f->normal.zero();
  f->distance = 0.0f;
  f->area = 0.0f;
  f->mark = 0;
  f->next = firstFace;
  firstFace = f;
  return f;
}

// The edge returned is on no list; the caller links it into a face loop.
CWingedEdgeModel::SEdge* CWingedEdgeModel::allocEdge() {
  SEdge* e = firstFreeEdge;
  if (!e) GTFO("Out of convex polyhedra edges.");
  firstFreeEdge = e->next;
  e->face = nullptr;
  e->next = e->prev = e->twin = nullptr;
  e->vertex = nullptr;
  e->mark = 0;
  return e;
}

// Only returns the record to its pool; callers unlink it from any model list or loop first.
void CWingedEdgeModel::freeEdge(SEdge* edge) {
  edge->next = firstFreeEdge;
  firstFreeEdge = edge;
}

void CWingedEdgeModel::freeFace(SFace* face) {
  face->next = firstFreeFace;
  firstFreeFace = face;
}

void CWingedEdgeModel::freeVert(SVert* vert) {
  vert->next = firstFreeVert;
  firstFreeVert = vert;
}

void CWingedEdgeModel::reset() {
  // Edges are reached only through face loops, so each face's loop is returned with it.
  for (SFace* f = firstFace; f;) {
    SFace* nextFace = f->next;
    if (SEdge* first = f->firstEdge) {
      first->prev->next = nullptr;  // open the loop so the walk ends
      for (SEdge* e = first; e;) {
        SEdge* nextEdge = e->next;
        freeEdge(e);
        e = nextEdge;
      }
    }
    freeFace(f);
    f = nextFace;
  }
  for (SVert* v = firstVert; v;) {
    SVert* nextVert = v->next;
    freeVert(v);
    v = nextVert;
  }
  firstFace = nullptr;
  firstVert = nullptr;
}

CWingedEdgeModel& CWingedEdgeModel::operator=(const CWingedEdgeModel& other) {
  // Self-assignment would reset the source before copying it.
  if (this == &other) return *this;
  reset();
  // The source records' marks carry the pointers to their copies; the source
  // keeps them afterwards.
  for (SVert* s = other.firstVert; s; s = s->next) {
    // Vertices are copied first so each copied edge can map its start vertex through the source
    // vertex's mark.
    SVert* v = allocVert();
    v->position = s->position;
    s->mark = reinterpret_cast<intptr_t>(v);
  }
  for (SFace* s = other.firstFace; s; s = s->next) {
    // allocFace and allocVert push to the front, so the copy's face and vertex lists come out in
    // reverse order of the source's.
    SFace* f = allocFace();
    f->normal = s->normal;
    f->distance = s->distance;
    f->area = s->area;
    s->mark = reinterpret_cast<intptr_t>(f);
    if (SEdge* first = s->firstEdge) {
      SEdge* e = first;
      do {
        // Appended in loop order from firstEdge, so each copied loop starts at the copy of the
        // source's first edge.
        SEdge* c = f->addEdge();
        c->vertex = reinterpret_cast<SVert*>(e->vertex->mark);
        e->mark = reinterpret_cast<intptr_t>(c);
        e = e->next;
      } while (e != first);
    }
  }
  // Twins can lie in faces copied later, so they are mapped only after every edge has its copy.
  for (SFace* s = other.firstFace; s; s = s->next) {
    if (SEdge* first = s->firstEdge) {
      SEdge* e = first;
      do {
        SEdge* c = reinterpret_cast<SEdge*>(e->mark);
        c->twin = e->twin ? reinterpret_cast<SEdge*>(e->twin->mark) : nullptr;
        e = e->next;
      } while (e != first);
    }
  }
  return *this;
}

CWingedEdgeModel::SEdge* CWingedEdgeModel::SFace::addEdge() {
  // Takes from the shared edge pool like allocEdge, but also links the edge into this face's loop.
  SEdge* e = firstFreeEdge;
  if (!e) GTFO("Out of convex polyhedra edges.");
  firstFreeEdge = e->next;
  e->twin = nullptr;
  e->vertex = nullptr;
  e->mark = 0;
  e->face = this;
  if (!firstEdge) {
    e->next = e->prev = e;
    firstEdge = e;
  } else {
    // Appends at the loop's end, between the old last edge (firstEdge->prev) and firstEdge.
    SEdge* last = firstEdge->prev;
    e->prev = last;
    e->next = firstEdge;
    last->next = e;
    firstEdge->prev = e;
  }
  return e;
}

bool CWingedEdgeModel::SFace::computePlane() {
  CVector n(0.0f, 0.0f, 0.0f);
  CVector sum(0.0f, 0.0f, 0.0f);
  int k = 0;
  if (SEdge* first = firstEdge) {
    SEdge* e = first;
    do {
      const CVector& a = e->vertex->position;
      const CVector& b = e->next->vertex->position;
      // Newell's method: the sum is normal to the face with length twice its area. Triangle
      // (0,0,0),(1,0,0),(0,1,0) gives n = (0,0,1), area 0.5, distance 0; the normal points toward
      // the side from which the loop runs counter-clockwise.
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
      sum += a;
      ++k;
      e = e->next;
    } while (e != first);
  }
  // Fewer than three corners span no plane.
  if (k < 3) {
    normal.zero();
    distance = 0.0f;
    area = 0.0f;
    return false;
  }
  float len = n.length();
  area = 0.5f * len;
  // Collinear or tiny faces get a zero normal, which deleteDegenerateFaces later reads as
  // degenerate; area keeps its computed value.
  if (len < 0.001f) {
    normal.zero();
    distance = 0.0f;
    return false;
  }
  normal = n / len;
  // The offset is taken at the average corner, so points p on the plane satisfy normal·p =
  // distance.
  distance = normal * (sum / float(k));
  return true;
}

bool CWingedEdgeModel::SFace::deleteIfOnlyTwoEdges() {
  SEdge* a = firstEdge;
  if (!a) return false;
  SEdge* b = a->next;
  // Only a loop of exactly two edges qualifies: b is not a, and b's next is a.
  if (b == a || b->next != a) return false;
  SEdge* ta = a->twin;
  SEdge* tb = b->twin;
  // After the first deleteMe firstEdge is b, whose next is itself, so the second leaves the face
  // empty.
  a->deleteMe();
  b->deleteMe();
  // Two edges that were each other's twins leave nothing to join.
  if (ta && tb && ta != b && tb != a) {
    ta->twin = tb;
    tb->twin = ta;
  }
  return true;
}

void CWingedEdgeModel::SEdge::deleteMe() {
  // Only a mutual twin link is cut, so a twin already relinked elsewhere is left alone.
  if (twin && twin->twin == this) twin->twin = nullptr;
  if (next == this) {
    face->firstEdge = nullptr;
  } else {
    prev->next = next;
    next->prev = prev;
    // firstEdge moves to next even when this edge was not the first, keeping it on a live edge.
    face->firstEdge = next;
  }
  freeEdge(this);
}

void CWingedEdgeModel::setToBox(const CBoundingBox3D& box) {
  CVector corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = box.corner(i);
  setToBox(corners);
}

void CWingedEdgeModel::setToBox(const CVector corners[8]) {
  // Each entry lists corner indices in loop order; the labels name the side of the box that face
  // covers.
  static const SFaceCorners kBoxFaces[6] = {
      {4, {0, 4, 6, 2}},  // -x
      {4, {1, 3, 7, 5}},  // +x
      {4, {0, 1, 5, 4}},  // -y
      {4, {2, 6, 7, 3}},  // +y
      {4, {0, 2, 3, 1}},  // -z
      {4, {4, 5, 7, 6}},  // +z
  };
  setFromTable(corners, 8, kBoxFaces, 6);
}

void CWingedEdgeModel::setToPyramidFrustum(const CVector points[5]) {
  // Point 4 is the apex shared by four triangles; the quad 0, 1, 3, 2 closes the base.
  static const SFaceCorners kPyramidFaces[5] = {
      {3, {4, 0, 2}}, {3, {4, 3, 1}}, {3, {4, 1, 0}}, {3, {4, 2, 3}}, {4, {0, 1, 3, 2}},
  };
  setFromTable(points, 5, kPyramidFaces, 5);
}

void CWingedEdgeModel::setFromTable(const CVector* points, int pointCount, const SFaceCorners* faces,
                                    int faceCount) {
  reset();
  // Room for 8 points, so pointCount must be at most 8.
  SVert* verts[8];
  for (int i = 0; i < pointCount; ++i) {
    verts[i] = allocVert();
    verts[i]->position = points[i];
  }
  for (int i = 0; i < faceCount; ++i) {
    SFace* f = allocFace();
    for (int c = 0; c < faces[i].count; ++c) f->addEdge()->vertex = verts[faces[i].index[c]];
    // The plane needs only the loop's vertices, so it is computed before twins exist.
    f->computePlane();
  }
  findEdgeTwins();
}

void CWingedEdgeModel::findEdgeTwins() {
  for (SFace* f = firstFace; f; f = f->next) {
    if (!f->firstEdge) continue;
    for (SFace* g = f->next; g; g = g->next) {
      if (!g->firstEdge) continue;
      SEdge* e = f->firstEdge;
      do {
        SEdge* h = g->firstEdge;
        do {
          // Twins join the same two vertices in opposite directions. g starts after f, so each
          // face pair is tested once and edges of one face are never paired.
          if (e->vertex == h->endVertex() && e->endVertex() == h->vertex) {
            e->twin = h;
            h->twin = e;
          }
          h = h->next;
        } while (h != g->firstEdge);
        e = e->next;
      } while (e != f->firstEdge);
    }
  }
}

void CWingedEdgeModel::deleteEdgeAndMergeFaces(SEdge* e) {
  SEdge* t = e->twin;
  // An edge without a twin, or whose twin lies in its own face, has no face
  // to merge into; splicing it would orphan the loop's edges from the pool.
  if (!t || t->face == e->face || e->next == e) return;
  SFace* g = t->face;
  // e's face gives up its loop: its edges join g's loop and the face is left empty for
  // deleteEmptyFacesAndIsolatedVertices.
  e->face->firstEdge = nullptr;
  // g's first edge must not stay on t, which is about to be freed.
  if (g->firstEdge == t) g->firstEdge = t->next;
  SEdge* eNext = e->next;
  SEdge* ePrev = e->prev;
  SEdge* tNext = t->next;
  SEdge* tPrev = t->prev;
  // Splice: the merged loop runs tPrev to eNext around e's old loop to ePrev, then to tNext,
  // skipping e and t.
  tPrev->next = eNext;
  eNext->prev = tPrev;
  ePrev->next = tNext;
  tNext->prev = ePrev;
  // Relabels the edges that came from e's loop, eNext through ePrev.
  for (SEdge* x = eNext; x != tNext; x = x->next) x->face = g;
  freeEdge(e);
  freeEdge(t);
}

void CWingedEdgeModel::deleteEmptyFacesAndIsolatedVertices() {
  // Marks are reused to mean referenced by some face; values left by operator= are cleared first.
  for (SVert* v = firstVert; v; v = v->next) v->mark = 0;
  // Walks by link pointer so an empty face can be unlinked without tracking its predecessor.
  for (SFace** link = &firstFace; *link;) {
    SFace* f = *link;
    if (!f->firstEdge) {
      *link = f->next;
      freeFace(f);
      continue;
    }
    SEdge* e = f->firstEdge;
    do {
      e->vertex->mark = 1;
      e = e->next;
    } while (e != f->firstEdge);
    link = &f->next;
  }
  for (SVert** link = &firstVert; *link;) {
    SVert* v = *link;
    if (v->mark == 0) {
      *link = v->next;
      freeVert(v);
    } else {
      link = &v->next;
    }
  }
}

void CWingedEdgeModel::deleteDegenerateFaces() {
  for (SFace* f = firstFace; f; f = f->next) {
    // Two-edge faces lose their edges here and are removed by the final pass.
    if (f->firstEdge) f->deleteIfOnlyTwoEdges();
  }
  for (SFace* f = firstFace; f; f = f->next) {
    // A normal zeroed by computePlane (length squared 0, below 0.7) marks the face degenerate;
    // deleting its first edge merges it into the face across that edge.
    if (f->firstEdge && f->normal.lengthSq() < 0.7f) deleteEdgeAndMergeFaces(f->firstEdge);
  }
  deleteEmptyFacesAndIsolatedVertices();
}

int CWingedEdgeModel::countFaces() const { return countList(firstFace); }
int CWingedEdgeModel::countVerts() const { return countList(firstVert); }

int CWingedEdgeModel::countEdges() const {
  int n = 0;
  for (const SFace* f = firstFace; f; f = f->next) {
    if (const SEdge* e = f->firstEdge) {
      do {
        ++n;
        e = e->next;
      } while (e != f->firstEdge && n <= kMaxEdges);
    }
  }
  return n;
}

const char* CWingedEdgeModel::validate(bool convex, float tolerance) const {
  // Shared across calls: a returned message holds only until the next failing call.
  static char message[160];
  bool inList[kMaxVerts] = {};
  bool used[kMaxVerts] = {};
  int verts = 0;
  for (const SVert* v = firstVert; v; v = v->next) {
    // The pointer difference against the pool also proves the vertex came from vertHeap.
    long index = v - vertHeap;
    if (index < 0 || index >= kMaxVerts) return "vertex outside the pool";
    if (inList[index] || ++verts > kMaxVerts) return "vertex list is not a list";
    inList[index] = true;
  }
  int faces = 0;
  for (const SFace* f = firstFace; f; f = f->next) {
    if (++faces > kMaxFaces) return "face list is not a list";
    const SEdge* first = f->firstEdge;
    if (!first) return "empty face";
    int k = 0;
    const SEdge* e = first;
    do {
      if (++k > kMaxEdges) return "face loop does not close";
      if (e->face != f) return "edge in a loop of another face";
      if (e->next->prev != e || e->prev->next != e) return "loop links broken";
      long index = e->vertex - vertHeap;
      if (index < 0 || index >= kMaxVerts || !inList[index]) return "edge starts at a vertex not in the model";
      used[index] = true;
      if (!e->twin) return "edge without a twin";
      if (e->twin->twin != e) return "twin is not mutual";
      if (e->twin->vertex != e->endVertex()) return "twin does not run the other way";
      e = e->next;
    } while (e != first);
    if (k < 3) return "face with fewer than three edges";
    if (convex) {
      if (f->normal.lengthSq() < 0.98f || f->normal.lengthSq() > 1.02f) return "face without a unit normal";
      for (const SVert* v = firstVert; v; v = v->next) {
        // Signed distance of each vertex from the face plane; convexity means every vertex lies on
        // or behind every face, within tolerance.
        float s = f->normal * v->position - f->distance;
        if (s > tolerance) {
          std::snprintf(message, sizeof message, "vertex (%g, %g, %g) is %g in front of face (%g, %g, %g) %g",
                        double(v->position.x), double(v->position.y), double(v->position.z), double(s),
                        double(f->normal.x), double(f->normal.y), double(f->normal.z), double(f->distance));
          return message;
        }
      }
    }
  }
  for (const SVert* v = firstVert; v; v = v->next) {
    if (!used[v - vertHeap]) return "isolated vertex";
  }
  // Null means every check passed.
  return nullptr;
}
