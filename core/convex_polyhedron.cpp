#include "core/convex_polyhedron.h"

#include <cmath>

#include "core/clip_volume.h"

namespace {

using SFace = CWingedEdgeModel::SFace;
using SEdge = CWingedEdgeModel::SEdge;
using SVert = CWingedEdgeModel::SVert;

// Vertex clip classes (OR-able).
constexpr intptr_t kOnPlane = 0;
constexpr intptr_t kOutside = 1;
constexpr intptr_t kInside = 2;
// Edge mark of an edge cut away by a clip, until it is returned to the pool.
constexpr intptr_t kDeadEdge = 8;

// Face marks of the hull.
constexpr intptr_t kVisible = 1;
constexpr intptr_t kHidden = 2;
constexpr intptr_t kKeeper = 4;
constexpr intptr_t kNewFace = 3;

constexpr int kMaxBatch = 32;

float clipTolerance(float d) { return 0.01f + 0.001f * std::fabs(d); }

// Splits e (a -> b) and its twin t (b -> a) at the vertex nv on the plane:
// e a -> nv, new e2 nv -> b after e; t nv -> a, new t2 b -> nv before t.
void splitEdge(CWingedEdgeModel& model, SEdge* e, SVert* nv) {
  SEdge* e2 = model.allocEdge();
  e2->face = e->face;
  e2->vertex = nv;
  e2->prev = e;
  e2->next = e->next;
  e->next->prev = e2;
  e->next = e2;
  SEdge* t = e->twin;
  if (!t) return;
  SEdge* t2 = model.allocEdge();
  t2->face = t->face;
  t2->vertex = t->vertex;
  t->vertex = nv;
  t2->next = t;
  t2->prev = t->prev;
  t->prev->next = t2;
  t->prev = t2;
  e2->twin = t2;
  t2->twin = e2;
}

// Marks kKeeper on the hidden faces reachable from the anchor through hidden
// faces. False when the model is broken (an edge without a twin).
bool floodKeepers(SFace* anchor) {
  SFace* stack[CWingedEdgeModel::kMaxFaces];
  int depth = 0;
  anchor->mark = kKeeper;
  stack[depth++] = anchor;
  while (depth > 0) {
    SFace* f = stack[--depth];
    SEdge* e = f->firstEdge;
    if (!e) continue;
    do {
      if (!e->twin) return false;
      SFace* g = e->twin->face;
      if (g && g->mark == kHidden && depth < CWingedEdgeModel::kMaxFaces) {
        g->mark = kKeeper;
        stack[depth++] = g;
      }
      e = e->next;
    } while (e != f->firstEdge);
  }
  return true;
}

// The keeper edges whose twin lies in a replaced face; vertex marks count
// the horizon edges starting (1 each) and ending (16 each) there. -1 when an
// edge has no twin.
int findHorizonOf(CWingedEdgeModel& model, SEdge** horizon) {
  for (SVert* v = model.firstVert; v; v = v->next) v->mark = 0;
  int count = 0;
  for (SFace* f = model.firstFace; f; f = f->next) {
    if (f->mark != kKeeper || !f->firstEdge) continue;
    SEdge* x = f->firstEdge;
    do {
      if (!x->twin) return -1;
      if (x->twin->face->mark != kKeeper && count < CWingedEdgeModel::kMaxEdges) {
        horizon[count++] = x;
        x->vertex->mark += 1;
        x->endVertex()->mark += 16;
      }
      x = x->next;
    } while (x != f->firstEdge);
  }
  return count;
}

// Null when the horizon is one simple loop. Otherwise the keeper face, among
// those with a corner at a vertex the horizon passes more than once or on a
// loop other than the longest, that lies least behind p.
SFace* faceToWidenOf(CWingedEdgeModel& model, SEdge** horizon, int count, const CVector& p) {
  // Problem vertices get bit 8 in their mark.
  constexpr intptr_t kProblem = 256;
  bool problem = false;
  for (int i = 0; i < count; ++i) {
    if ((horizon[i]->vertex->mark & 0xff) != 17) {
      horizon[i]->vertex->mark |= kProblem;
      problem = true;
    }
  }
  if (!problem && count > 0) {
    // Every vertex starts one horizon edge and ends one: the edges form
    // disjoint loops. Walk them; all but the longest are faults.
    int loopOf[CWingedEdgeModel::kMaxEdges];
    for (int i = 0; i < count; ++i) loopOf[i] = -1;
    int loops = 0, longest = -1, longestLength = 0;
    for (int i = 0; i < count; ++i) {
      if (loopOf[i] >= 0) continue;
      int length = 0;
      for (int k = i; k >= 0 && loopOf[k] < 0;) {
        loopOf[k] = loops;
        ++length;
        const SVert* end = horizon[k]->endVertex();
        k = -1;
        for (int j = 0; j < count && k < 0; ++j)
          if (horizon[j]->vertex == end) k = j;
      }
      if (length > longestLength) {
        longestLength = length;
        longest = loops;
      }
      ++loops;
    }
    if (loops <= 1) return nullptr;
    for (int i = 0; i < count; ++i)
      if (loopOf[i] != longest) {
        horizon[i]->vertex->mark |= kProblem;
        problem = true;
      }
  }
  if (!problem) return nullptr;
  SFace* best = nullptr;
  float bestS = 0.0f;
  for (SFace* f = model.firstFace; f; f = f->next) {
    if (f->mark != kKeeper || !f->firstEdge) continue;
    bool touches = false;
    SEdge* e = f->firstEdge;
    do {
      touches = touches || (e->vertex->mark & kProblem) != 0;
      e = e->next;
    } while (e != f->firstEdge);
    if (!touches) continue;
    const float s = f->normal * p - f->distance;
    if (!best || s > bestS) {
      best = f;
      bestS = s;
    }
  }
  return best;
}

}  // namespace

bool CConvexPolyhedron::intersectHalfSpace(const CVector& n, float d) {
  const float tol = clipTolerance(d);
  intptr_t classes = 0;
  for (SVert* v = firstVert; v; v = v->next) {
    float s = n * v->position - d;
    v->distance = s;
    v->mark = s > tol ? kOutside : (s < -tol ? kInside : kOnPlane);
    classes |= v->mark;
  }
  if (classes < kInside) {  // nothing inside: all outside or on the plane (or no vertices)
    reset();
    return false;
  }
  if (classes == kInside) return true;

  // Split every edge that runs from one side to the other; each pair once,
  // by whichever of its two faces comes first (the halves no longer cross).
  for (SFace* f = firstFace; f; f = f->next) {
    SEdge* first = f->firstEdge;
    if (!first) continue;
    SEdge* e = first;
    do {
      e->mark = 0;
      SVert* a = e->vertex;
      SVert* b = e->endVertex();
      if ((a->mark | b->mark) == (kInside | kOutside)) {
        SVert* nv = allocVert();
        nv->position = (b->position * a->distance - a->position * b->distance) / (a->distance - b->distance);
        nv->mark = kOnPlane;
        nv->distance = 0.0f;
        splitEdge(*this, e, nv);
      }
      e = e->next;
    } while (e != first);
  }

  // Faces with no inside vertex go. Kept faces lose each run of outside
  // vertices: the edge entering the run becomes a chord to the vertex where
  // the run ends (both ends on the plane). Removed edges are marked dead and
  // chained through `next` until the cap is built, so that a kept edge can
  // tell that its twin went.
  SEdge* dead = nullptr;
  for (SFace* f = firstFace; f; f = f->next) {
    SEdge* first = f->firstEdge;
    if (!first) continue;
    SEdge* start = nullptr;
    SEdge* e = first;
    do {
      if (e->vertex->mark == kInside) { start = e; break; }
      e = e->next;
    } while (e != first);
    if (!start) {
      e = first;
      do {
        SEdge* after = e->next;
        e->mark = kDeadEdge;
        e->next = dead;
        dead = e;
        e = after;
      } while (e != first);
      f->firstEdge = nullptr;
      continue;
    }
    SEdge* cur = start;
    do {
      SEdge* nx = cur->next;
      if (nx->vertex->mark == kOutside) {
        SEdge* x = nx;
        while (x->vertex->mark == kOutside) {
          SEdge* after = x->next;
          x->mark = kDeadEdge;
          x->next = dead;
          dead = x;
          x = after;
        }
        cur->next = x;
        x->prev = cur;
        cur->twin = nullptr;  // the chord; its twin comes with the cap
        nx = x;
      }
      cur = nx;
    } while (cur != start);
    f->firstEdge = start;
  }

  // The cap: the reverse of every kept edge whose twin went. Each cap edge
  // (w -> u) is found again through its start vertex w, so that it can be
  // chained to the cap edge that starts where it ends.
  for (SVert* v = firstVert; v; v = v->next) v->mark = 0;
  SEdge* caps[kMaxEdges];
  int capCount = 0;
  bool broken = false;
  SFace* cap = allocFace();
  for (SFace* f = cap->next; f; f = f->next) {
    SEdge* first = f->firstEdge;
    if (!first) continue;
    SEdge* x = first;
    do {
      if (!x->twin || x->twin->mark == kDeadEdge) {
        SEdge* c = allocEdge();
        c->face = cap;
        c->vertex = x->endVertex();
        c->twin = x;
        x->twin = c;
        if (c->vertex->mark != 0) broken = true;  // two cut edges end at one vertex
        c->vertex->mark = reinterpret_cast<intptr_t>(c);
        caps[capCount++] = c;
      }
      x = x->next;
    } while (x != first);
  }
  for (int i = 0; i < capCount && !broken; ++i) {
    SEdge* c = caps[i];
    SEdge* following = reinterpret_cast<SEdge*>(c->twin->vertex->mark);
    if (!following) {
      broken = true;
    } else {
      c->next = following;
      following->prev = c;
    }
  }
  if (!broken && capCount > 0) {  // one closed loop through every cap edge
    int k = 0;
    SEdge* c = caps[0];
    do {
      c = c->next;
      ++k;
    } while (c != caps[0] && k <= capCount);
    broken = k != capCount;
  }
  while (dead) {
    SEdge* after = dead->next;
    freeEdge(dead);
    dead = after;
  }
  if (broken || capCount == 0) {
    // Numerically inconsistent classification: no closed cut. The model cannot
    // be trusted; report it as clipped away rather than hand out a broken one.
    for (int i = 0; i < capCount; ++i) {
      caps[i]->twin->twin = nullptr;
      freeEdge(caps[i]);
    }
    reset();
    return false;
  }
  cap->firstEdge = caps[0];
  if (!cap->computePlane()) {
    deleteDegenerateFaces();
    if (!firstFace) {
      reset();
      return false;
    }
  } else {
    deleteEmptyFacesAndIsolatedVertices();
  }
  return true;
}

bool CConvexPolyhedron::intersectHalfSpaces(int count, const CVector* normals, const float* distances) {
  if (!firstFace) return false;
  int batch[kMaxBatch];
  int batchCount = 0;
  for (int i = 0; i < count; ++i) {
    const float tol = clipTolerance(distances[i]);
    bool outside = false, inside = false;
    for (SVert* v = firstVert; v && !(outside && inside); v = v->next) {
      float s = normals[i] * v->position - distances[i];
      if (s > tol) outside = true;
      else if (s < -tol) inside = true;
    }
    if (outside && !inside) {
      reset();
      return false;
    }
    if (outside) batch[batchCount++] = i;
    if (batchCount == kMaxBatch || (i == count - 1 && batchCount > 0)) {
      for (int j = 0; j < batchCount; ++j) {
        if (!intersectHalfSpace(normals[batch[j]], distances[batch[j]])) return false;
      }
      batchCount = 0;
    }
  }
  return true;
}

bool CConvexPolyhedron::intersectClipVolume(const CClipVolume& volume) {
  if (!firstFace) return false;
  int count = volume.count;
  if (count < 0) count = 0;
  if (count > CClipVolume::kMaxSlabs) count = CClipVolume::kMaxSlabs;
  bool cutLo[CClipVolume::kMaxSlabs] = {};
  bool cutHi[CClipVolume::kMaxSlabs] = {};
  for (int i = 0; i < count; ++i) {
    const CClipVolume::SSlab& slab = volume.slabs[i];
    const float tolLo = clipTolerance(slab.min);
    const float tolHi = clipTolerance(slab.max);
    bool inside = false, allAbove = true, allBelow = true;
    for (SVert* v = firstVert; v; v = v->next) {
      float s = slab.normal * v->position;
      if (s >= slab.min + tolLo && s <= slab.max - tolHi) inside = true;
      if (s > slab.max + tolHi) cutHi[i] = true;
      if (s < slab.min - tolLo) cutLo[i] = true;
      if (!(s > slab.max - tolHi)) allAbove = false;
      if (!(s < slab.min + tolLo)) allBelow = false;
    }
    if (!inside && (allAbove || allBelow)) {
      reset();
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    const CClipVolume::SSlab& slab = volume.slabs[i];
    if (cutLo[i] && !intersectHalfSpace(-slab.normal, -slab.min)) return false;
    if (cutHi[i] && !intersectHalfSpace(slab.normal, slab.max)) return false;
  }
  return true;
}

void CConvexPolyhedron::addPoint(const CVector& p) {
  if (!firstFace) return;
  SFace* anchor = nullptr;
  SFace* seed = nullptr;
  float smallest = 0.0f, largest = 0.0f;
  const float pLength = p.length();
  for (SFace* f = firstFace; f; f = f->next) {
    float s = f->normal * p - f->distance;
    float tol = 0.001f + 0.001f * pLength + 0.001f * std::fabs(f->distance);
    if (s <= tol) {
      f->mark = kHidden;
      if (s < 0.0f && (!anchor || s < smallest)) {
        anchor = f;
        smallest = s;
      }
    } else {
      f->mark = kVisible;
      if (!seed || s > largest) {
        seed = f;
        largest = s;
      }
    }
  }
  if (!anchor || !seed || !(largest >= 0.2f)) return;

  // Keepers: the hidden faces reachable from the anchor through hidden faces;
  // everything else is replaced, and the horizon (keeper edges whose twin is
  // replaced) must be one simple loop. Within the visibility tolerance the
  // replaced region can touch itself at a vertex only (a barely visible face
  // meeting the rest at one corner) or fall apart into pieces: then the
  // kept face with the largest distance to p that touches the fault is
  // replaced too, and the horizon found again, until it is one loop. The hull
  // of the old model and p is what is asked for; dropping p is not.
  SEdge* horizon[kMaxEdges];
  int horizonCount = 0;
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxFaces) return;  // cannot happen on a closed model; leave it alone
    if (anchor->mark != kHidden) {
      anchor = nullptr;
      for (SFace* f = firstFace; f; f = f->next) {
        if (f->mark != kHidden) continue;
        const float s = f->normal * p - f->distance;
        if (!anchor || s < smallest) {
          anchor = f;
          smallest = s;
        }
      }
      if (!anchor) return;
    }
    if (!floodKeepers(anchor)) return;
    horizonCount = findHorizonOf(*this, horizon);
    if (horizonCount < 0) return;  // not a closed model: leave it alone
    SFace* widen = faceToWidenOf(*this, horizon, horizonCount, p);
    if (!widen) break;
    widen->mark = kVisible;
    for (SFace* f = firstFace; f; f = f->next)
      if (f->mark == kKeeper) f->mark = kHidden;
  }
  if (horizonCount < 3) return;

  // Remove the replaced faces' edges; the faces and the vertices only they
  // used go in the clean-up.
  for (SFace* f = firstFace; f; f = f->next) {
    if (f->mark == kKeeper || !f->firstEdge) continue;
    SEdge* first = f->firstEdge;
    first->prev->next = nullptr;
    for (SEdge* e = first; e;) {
      SEdge* after = e->next;
      freeEdge(e);
      e = after;
    }
    f->firstEdge = nullptr;
  }

  // One triangle per horizon edge x (u -> w): w -> u (x's twin), u -> p, p -> w.
  // The edge p -> w is found again through w, so that the u -> p edge of the
  // triangle at x can be made the twin of the p -> u edge of its neighbour.
  SVert* apex = allocVert();
  apex->position = p;
  SEdge* rising[kMaxEdges];  // u -> p of triangle i
  for (int i = 0; i < horizonCount; ++i) {
    SEdge* x = horizon[i];
    SFace* t = allocFace();
    SEdge* h = t->addEdge();
    SEdge* up = t->addEdge();
    SEdge* down = t->addEdge();
    h->vertex = x->endVertex();
    up->vertex = x->vertex;
    down->vertex = apex;
    h->twin = x;
    x->twin = h;
    h->vertex->mark = reinterpret_cast<intptr_t>(down);
    rising[i] = up;
    t->computePlane();
    t->mark = kNewFace;
  }
  for (int i = 0; i < horizonCount; ++i) {
    SEdge* down = reinterpret_cast<SEdge*>(rising[i]->vertex->mark);
    rising[i]->twin = down;
    down->twin = rising[i];
  }
  deleteEmptyFacesAndIsolatedVertices();
  deleteDegenerateFaces();
}
