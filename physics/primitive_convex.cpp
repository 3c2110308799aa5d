/*
 * Builds and queries convex hull geoms for the collision code. setParams copies a triangle mesh
 * and uses addTri to merge coplanar triangles into faces. addEdge keeps one edge per edge
 * direction, addFaceVerts chains each face's outline into a vertex loop, and findCenter searches
 * for an interior centre. The hull lives in two heap blocks that freeHull releases. computeAABB
 * must run for the current pose before the world vertices and world centre, which
 * CollideConvexHullPair reads, are valid. The mass functions integrate the mesh's volume and
 * inertia, and each Collide function runs one CCollisionInfo query through hullQuery and turns at
 * most 12 results into contacts.
 */
#include "physics/primitive_convex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/collision_std.h"

namespace {

// These limits size the fixed arrays of HullBuild. Going past any of them ends the program through
// GTFO rather than cutting the data short.
constexpr int kMaxFaces = 36;
constexpr int kMaxFaceEdges = 28;
constexpr int kMaxFaceVerts = 16;
constexpr int kMaxEdgeGroups = 48;
constexpr int kMaxGroupEdges = 16;
// Indices are stored as uint8_t, so 255 cannot be a vertex index and serves as the end marker of a
// face's vertex list.
constexpr int kMaxVertices = 255;   // indices 0-254; 255 ends a face list
// Two unit directions whose dot product exceeds this cosine (under about 0.23 degrees apart) count
// as the same face normal. In addEdge it also decides a shared edge direction, in either sense.
constexpr float kCoplanar = 0.999992f;

// A merged face: a unit normal and an offset d, so that normal·x = d on the plane. vertexCount is
// filled in only once the loop has been chained.
struct SFace {
  float normal[3];
  float d;
  int32_t vertexCount;
};

// During merging, the face's directed outline edges. Edges shared by two of its triangles cancel
// out.
struct SFaceEdgeData {
  int32_t count;
  uint8_t edges[kMaxFaceEdges][2];
};

// Edges that run in one direction, in either sense, together with the normalized running mean of
// their directions.
struct SParEdges {
  float direction[3];
  int32_t count;
  uint8_t edges[kMaxGroupEdges][2];
};

// Scratch state for one setParams call. distinct[g] is the first edge seen in group g, and it
// becomes the hull's edge for that direction.
struct HullBuild {
  const float* v;
  SFace faces[kMaxFaces];
  SFaceEdgeData faceEdges[kMaxFaces];
  int faceCount = 0;
  SParEdges groups[kMaxEdgeGroups];
  uint8_t distinct[kMaxEdgeGroups][2];
  int distinctCount = 0;
};

// Direction is ignored, so a->b matches b->a.
bool sameEdge(const uint8_t* e, int a, int b) { return (e[0] == a && e[1] == b) || (e[0] == b && e[1] == a); }

// A triangle whose normal is within kCoplanar of an existing face toggles its edges in that face's
// list. Any other triangle starts a new face. Only normals are compared here, not plane offsets.
void addTri(HullBuild& h, int i0, int i1, int i2) {
  const float* v0 = h.v + 3 * i0;
  const float* v1 = h.v + 3 * i1;
  const float* v2 = h.v + 3 * i2;
  float e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
  float e2[3] = {v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]};
  float n[4];
  // The normal follows the winding i0, i1, i2 by the right-hand rule.
  dCross(n, e1, e2);
  n[3] = 0.0f;
  Normalize3(n);
  const int tri[3][2] = {{i0, i1}, {i1, i2}, {i2, i0}};
  for (int f = 0; f < h.faceCount; ++f) {
    // The first matching face wins, and the return below keeps the triangle out of any other face.
    if (dDot(h.faces[f].normal, n) <= kCoplanar) continue;
    SFaceEdgeData& fe = h.faceEdges[f];
    for (const auto& t : tri) {
      int found = -1;
      for (int k = 0; k < fe.count; ++k)
        if (sameEdge(fe.edges[k], t[0], t[1])) {
          found = k;
          break;
        }
      // An edge already listed belongs to an earlier triangle of the same face, so it is inner and
      // is removed. For example, face {0-1,1-2,2-0} plus triangle (0,2,3): 0-2 matches 2-0 and is
      // removed, then 2-3 and 3-0 are appended, leaving the square's outline {0-1,1-2,2-3,3-0}.
      if (found >= 0) {
        // Shifting, rather than swapping with the last entry, keeps the remaining edges in
        // insertion order.
        for (int k = found; k + 1 < fe.count; ++k) {
          fe.edges[k][0] = fe.edges[k + 1][0];
          fe.edges[k][1] = fe.edges[k + 1][1];
        }
        --fe.count;
      } else {
        // The list can be longer than the final outline while triangles are still being added, so
        // the limit applies to this working list.
        if (fe.count >= kMaxFaceEdges)
          GTFO("dxConvex::setParams - ConvexHull face has more than %d edges", kMaxFaceEdges);
        fe.edges[fe.count][0] = static_cast<uint8_t>(t[0]);
        fe.edges[fe.count][1] = static_cast<uint8_t>(t[1]);
        ++fe.count;
      }
    }
    return;
  }
  if (h.faceCount >= kMaxFaces) GTFO("dxConvex::setParams - ConvexHull has more than %d faces", kMaxFaces);
  SFace& f = h.faces[h.faceCount];
  dCopy3(f.normal, n);
  // The plane offset comes from the first triangle. Triangles merged later don't change it.
  f.d = dDot(n, v0);
  f.vertexCount = 0;
  SFaceEdgeData& fe = h.faceEdges[h.faceCount];
  // The edges keep the triangle's direction, which lets addFaceVerts chain them head to tail.
  fe.count = 3;
  for (int k = 0; k < 3; ++k) {
    fe.edges[k][0] = static_cast<uint8_t>(tri[k][0]);
    fe.edges[k][1] = static_cast<uint8_t>(tri[k][1]);
  }
  ++h.faceCount;
}

// Each edge shared by two faces arrives twice, as a->b and b->a. The identity checks keep it once.
void addEdge(HullBuild& h, int a, int b) {
  const float* va = h.v + 3 * a;
  const float* vb = h.v + 3 * b;
  float d[4] = {vb[0] - va[0], vb[1] - va[1], vb[2] - va[2], 0.0f};
  // A zero-length edge gets a zero direction. Its dot product with any group is 0, so it forms a
  // group of its own.
  if (dLengthSq(d) > 0.0f) Normalize3(d);
  else dZero3(d);
  int g = 0;
  for (; g < h.distinctCount; ++g) {
    // This check covers only groups scanned before a direction match. The in-group check below
    // covers the rest.
    if (sameEdge(h.distinct[g], a, b)) return;
    float k = dDot(h.groups[g].direction, d);
    if (std::fabs(k) > kCoplanar) {
      // Flipping makes d point the same way as the group, so opposite senses don't cancel in the
      // mean.
      if (k < 0.0f) for (int i = 0; i < 3; ++i) d[i] = -d[i];
      break;
    }
  }
  if (g == h.distinctCount) {
    if (h.distinctCount >= kMaxEdgeGroups)
      GTFO("dxConvex::setParams - ConvexHull has more than %d edge directions", kMaxEdgeGroups);
    h.distinct[g][0] = static_cast<uint8_t>(a);
    h.distinct[g][1] = static_cast<uint8_t>(b);
    // A new group starts with zero direction and zero count, so the mean below works out to d
    // itself.
    std::memset(&h.groups[g], 0, sizeof(SParEdges));
    ++h.distinctCount;
  }
  SParEdges& grp = h.groups[g];
  for (int k = 0; k < grp.count; ++k)
    if (sameEdge(grp.edges[k], a, b)) return;
  if (grp.count >= kMaxGroupEdges)
    GTFO("dxConvex::setParams - ConvexHull has more than %d edges in one direction", kMaxGroupEdges);
  grp.edges[grp.count][0] = static_cast<uint8_t>(a);
  grp.edges[grp.count][1] = static_cast<uint8_t>(b);
  float dir[4];
  // The old mean is weighted by the number of edges already in the group before the new unit
  // direction is added.
  for (int i = 0; i < 3; ++i) dir[i] = grp.direction[i] * static_cast<float>(grp.count) + d[i];
  dir[3] = 0.0f;
  ++grp.count;
  if (dLengthSq(dir) > 0.0f) {
    Normalize3(dir);
    dCopy3(grp.direction, dir);
  } else {
    dZero3(grp.direction);
  }
}

// The face's vertex loop from its directed boundary edges.
int addFaceVerts(const SFaceEdgeData& fe, uint8_t* out) {
  // Every unused slot reads as an end marker, because the face's 16 slots in the hull block are
  // written here directly.
  std::memset(out, 255, kMaxFaceVerts);
  if (fe.count < 1) return 0;
  int n = 0;
  out[n++] = fe.edges[0][0];
  out[n++] = fe.edges[0][1];
  int last = 0;
  // An outline of count edges has count vertices, and two come from the first edge. For example,
  // {0-1,1-2,2-3,3-0} gives 0, 1, then 2 and 3, so n is 4.
  for (int step = 0; step < fe.count - 2; ++step) {
    int next = -1;
    for (int k = 0; k < fe.count; ++k)
      if (k != last && fe.edges[k][0] == out[n - 1]) {
        next = k;
        break;
      }
    if (next < 0) break;   // an open loop: the mesh was not closed
    if (n >= kMaxFaceVerts)
      GTFO("dxConvex::setParams - ConvexHull face has more than %d vertices", kMaxFaceVerts);
    out[n++] = fe.edges[next][1];
    last = next;
  }
  return n;
}

// Positive when c lies on the side of the plane opposite the normal. With outward normals, this is
// c's depth under the face.
float faceDistance(const SFace& f, const float* c) { return f.d - dDot(f.normal, c); }

// Starts c at the origin and keeps moving it away from the nearest faces until they are about
// equally near, for up to 5000 rounds. It then stores c as the local centre and, when it applies,
// the smallest face distance.
void findCenter(dxConvex* hull, const HullBuild& h) {
  float c[3] = {0, 0, 0}, s[3] = {0, 0, 0};
  // Set to false only when a round finds no face turned away from the nearest one. In that case
  // minDistOut keeps its previous value.
  bool computeMin = true;
  for (int round = 0; round < 5000; ++round) {
    // A is the face nearest c. Its distance is negative if c lies outside that face.
    int A = 0;
    for (int f = 1; f < h.faceCount; ++f)
      if (faceDistance(h.faces[f], c) < faceDistance(h.faces[A], c)) A = f;
    int B = -1;
    // B is the nearest face whose normal points away from A's.
    for (int f = 0; f < h.faceCount; ++f) {
      if (dDot(h.faces[f].normal, h.faces[A].normal) >= 0.0f) continue;
      if (B < 0 || faceDistance(h.faces[f], c) < faceDistance(h.faces[B], c)) B = f;
    }
    if (B < 0) {
      computeMin = false;
      break;
    }
    const float* nA = h.faces[A].normal;
    const float* nB = h.faces[B].normal;
    // diff is never negative, because A is the nearest of all faces.
    float diff = faceDistance(h.faces[B], c) - faceDistance(h.faces[A], c);
    // B is nearly opposite A, with normals more than about 177 degrees apart. For example,
    // distances of 1 to A and 3 to B give diff 2, so c moves 1 against nA and both distances
    // become about 2.
    if (dDot(nA, nB) < -0.999f) {
      // Half-way between two opposite faces. Ending here at once would
      // leave a hull whose origin lies outside it with an outside centre
      // along the other directions, so the search goes on until the nearest
      // face's opposite is as near.
      for (int i = 0; i < 3; ++i) c[i] -= nA[i] * 0.5f * diff;
      if (diff <= 0.01f) break;
      continue;
    }
    // A and B are unequal and not opposite. The same half-gap step away from A repeats until they
    // are within 0.01 of each other.
    if (diff > 0.01f) {
      for (int i = 0; i < 3; ++i) c[i] -= nA[i] * 0.5f * diff;
      continue;
    }
    // A and B are about equally near. C, the next nearest face, picks the next direction.
    int C = -1;
    for (int f = 0; f < h.faceCount; ++f) {
      if (f == A || f == B) continue;
      if (C < 0 || faceDistance(h.faces[f], c) < faceDistance(h.faces[C], c)) C = f;
    }
    if (C < 0) break;
    const float* nC = h.faces[C].normal;
    float diff2 = faceDistance(h.faces[C], c) - faceDistance(h.faces[A], c);
    // m bisects the normals of A and B, so stepping against it changes both distances equally.
    float m[4] = {nA[0] + nB[0], nA[1] + nB[1], nA[2] + nB[2], 0.0f};
    Normalize3(m);
    // When C leans the same way as the bisector, c steps against the mean of m and nC.
    if (dDot(m, nC) > 0.0f) {
      float m2[4] = {m[0] + nC[0], m[1] + nC[1], m[2] + nC[2], 0.0f};
      Normalize3(m2);
      // The step length is clamped to 0.005 to 0.01, so diff2 of 0.002 gives 0.005 and diff2 of
      // 0.5 gives 0.01.
      float L = diff2 < 0.005f ? 0.005f : diff2 > 0.01f ? 0.01f : diff2;
      float move[3] = {m2[0] * 0.5f * L, m2[1] * 0.5f * L, m2[2] * 0.5f * L};
      // s holds the previous step. A step that exactly reverses it at the same length means c is
      // bouncing between two points, so the search stops.
      if (dDot(move, s) == -(0.5f * L) * (0.5f * L)) break;
      for (int i = 0; i < 3; ++i) c[i] -= move[i];
      dCopy3(s, move);
    } else {
      // C points against the bisector. The search stops once C is within 0.01 of A; otherwise c
      // takes a half step against m.
      if (diff2 < 0.01f) break;
      for (int i = 0; i < 3; ++i) c[i] -= m[i] * 0.5f * diff2;
    }
  }
  // The centre is stored even when all the rounds ran out.
  dCopy3(hull->localCentre, c);
  hull->localCentre[3] = 0.0f;
  if (computeMin) {
    float best = faceDistance(h.faces[0], c);
    for (int f = 1; f < h.faceCount; ++f) best = std::min(best, faceDistance(h.faces[f], c));
    // For example, the centre of a cube of side 1 with outward normals gives 0.5.
    hull->minDistOut = best;
  }
}

}  // namespace

// Starts with null pointers and zero counts, so freeHull and the destructor can run before
// setParams.
dxConvex::dxConvex(dxSpace* space) : dxGeom(space, 1) {
  classNumber = dConvexClass;
  dZero3(localCentre);
  dZero3(worldCentre);
  localCentre[3] = worldCentre[3] = 0.0f;
  minDistOut = 0.0f;
  localVertices = worldVertices = nullptr;
  faces = nullptr;
  edges = nullptr;
  vertexCount = faceCount = edgeCount = 0;
}

// faces and edges point into the worldVertices block, so freeing the two vertex blocks releases
// everything. The two pointers are only set to null.
void dxConvex::freeHull() {
  if (localVertices) ourFree(localVertices);
  if (worldVertices) ourFree(worldVertices);
  localVertices = worldVertices = nullptr;
  faces = nullptr;
  edges = nullptr;
  vertexCount = faceCount = edgeCount = 0;
}

dxConvex::~dxConvex() { freeHull(); }

void dxConvex::setParams(const float* vertices, int nv, const uint16_t* triangles, int nt, char* errorText,
                         bool* errorFlag) {
  // Releasing the previous hull first lets setParams be called again on the same geom.
  freeHull();
  if (nv > kMaxVertices)
    GTFO("dxConvex::setParams - ConvexHull has more than %d vertices, %d vertices", kMaxVertices, nv);
  if (nv < 0) nv = 0;
  // 12 bytes per vertex, or 16 when there are none, so the allocation never asks for zero bytes.
  localVertices = static_cast<float*>(ourMalloc2(nv * 12 > 0 ? nv * 12 : 16));
  if (!localVertices) GTFO("dxConvex::setParams - Can't alloc %d verts", nv);
  std::memcpy(localVertices, vertices, sizeof(float) * 3 * nv);
  vertexCount = nv;
  // Checked before merging, so addTri and addEdge only read vertices that were copied.
  for (int t = 0; t < nt * 3; ++t)
    if (triangles[t] >= nv) GTFO("dxConvex::setParams - ConvexHull triangle index %d past %d vertices", triangles[t], nv);

  // HullBuild is constructed in ourMalloc2 memory by placement new and destroyed explicitly before
  // ourFree.
  void* scratch = ourMalloc2(sizeof(HullBuild));
  if (!scratch) GTFO("dxConvex::setParams - Can't alloc %d bytes", static_cast<int>(sizeof(HullBuild)));
  auto* h = new (scratch) HullBuild();
  h->v = localVertices;
  for (int t = 0; t < nt; ++t) addTri(*h, triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]);
  if (h->faceCount == 0) GTFO("dxConvex::setParams - ConvexHull with no faces, and %d tri faces", nt);
  // Only outline edges reach addEdge, so the diagonals inside a merged face never become hull
  // edges.
  for (int f = 0; f < h->faceCount; ++f)
    for (int k = 0; k < h->faceEdges[f].count; ++k) addEdge(*h, h->faceEdges[f].edges[k][0], h->faceEdges[f].edges[k][1]);
  // For example, a cube's 12 edges fall into 3 directions, which is just enough.
  if (h->distinctCount < 3)
    GTFO("dxConvex::setParams - ConvexHull not at least 3 edges, %d edges", h->distinctCount);

  // One block holds the world vertices (12 bytes each), the face lists (16 each) and the edges (2
  // each). A cube with 8 vertices, 6 faces and 3 directions gives 96 + 96 + 6 = 198 bytes.
  int bytes = nv * 12 + h->faceCount * 16 + h->distinctCount * 2;
  auto* block = static_cast<uint8_t*>(ourMalloc2(bytes));
  if (!block) GTFO("dxConvex::setParams - Can't alloc %d bytes", bytes);
  // Zeroing the block means the world vertices read as zero until computeAABB writes them.
  std::memset(block, 0, bytes);
  worldVertices = reinterpret_cast<float*>(block);
  faces = block + nv * 12;
  edges = reinterpret_cast<SCollisionConvexHullEdge*>(faces + h->faceCount * 16);
  faceCount = h->faceCount;
  edgeCount = h->distinctCount;
  // Each direction is represented only by the first edge seen in it.
  for (int e = 0; e < edgeCount; ++e) {
    edges[e].v[0] = h->distinct[e][0];
    edges[e].v[1] = h->distinct[e][1];
  }

  // A hit on this limit is only reported; the hull is still built.
  const float kLimitCos = 0.99999177f;
  for (int f = 0; f < faceCount; ++f) {
    uint8_t* loop = faces + 16 * f;
    // The loop is written straight into the face's 16 slots of the block.
    int n = addFaceVerts(h->faceEdges[f], loop);
    h->faces[f].vertexCount = n;
    if (n < 2) continue;
    const float* a = localVertices + 3 * loop[n - 2];
    const float* b = localVertices + 3 * loop[n - 1];
    // prev starts as the edge into the last vertex, so that at i = 0 it pairs with the closing
    // edge from loop[n-1] to loop[0].
    float prev[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    for (int i = 0; i < n; ++i) {
      const float* cur = localVertices + 3 * loop[i];
      const float* before = localVertices + 3 * loop[(i + n - 1) % n];
      float e[3] = {cur[0] - before[0], cur[1] - before[1], cur[2] - before[2]};
      float lp = dLength(prev), le = dLength(e);
      float dot = std::fabs(dDot(prev, e));
      // The test avoids dividing, so zero-length edges never trigger it. Because of fabs, edges
      // that turn straight back also count as co-linear.
      if (dot > kLimitCos * lp * le) {
        // The report is written only when errorText is given, and errorFlag is set only then. A
        // later hit overwrites the text.
        if (errorText) {
          float cosv = lp * le > 0.0f ? dot / (lp * le) : 1.0f;
          if (cosv > 1.0f) cosv = 1.0f;
          std::snprintf(errorText, 128, "Two edges are nearly co-linear, must be less than %6.2f deg, is %6.2f\n",
                        180.0 - (180.0 / 3.14159265358979) * std::acos(0.999992),
                        180.0 - (180.0 / 3.14159265358979) * std::acos(static_cast<double>(cosv)));
          if (errorFlag) *errorFlag = true;
        }
      }
      dCopy3(prev, e);
    }
  }
  // findCenter needs the merged face planes, so it runs before the scratch state is destroyed.
  findCenter(this, *h);
  h->~HullBuild();
  ourFree(h);
}

// Writes the world vertices and grows the box in the same pass. The box starts at p, so it
// contains the geom's position even when the hull lies away from its origin.
void dxConvex::computeAABB(const float* R, const float* p) {
  for (int i = 0; i < 3; ++i) aabb[2 * i] = aabb[2 * i + 1] = p[i];
  for (int v = 0; v < vertexCount; ++v) {
    float w[3];
    dMultiply0_331(w, R, localVertices + 3 * v);
    for (int i = 0; i < 3; ++i) {
      w[i] += p[i];
      worldVertices[3 * v + i] = w[i];
      if (w[i] < aabb[2 * i]) aabb[2 * i] = w[i];
      if (w[i] > aabb[2 * i + 1]) aabb[2 * i + 1] = w[i];
    }
  }
  float c[3];
  dMultiply0_331(c, R, localCentre);
  for (int i = 0; i < 3; ++i) worldCentre[i] = c[i] + p[i];
}

void dxConvex::computeAABB() {
  // The transform is refreshed first so that rotation and position are current.
  if (transform) geomUpdateTransformPose(this, false);
  computeAABB(rotation, position);
}

dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const uint16_t* triangles,
                     int triangleCount, char* errorText, bool* errorFlag) {
  // setParams ends the program on a mesh past the limits, so any geom that is returned has its
  // hull built.
  void* mem = ourMalloc2(sizeof(dxConvex));
  if (!mem) GTFO("dCreateConvex - Unable to allocate memory for geom");
  auto* g = new (mem) dxConvex(space);
  g->setParams(vertices, vertexCount, triangles, triangleCount, errorText, errorFlag);
  return g;
}

// Each output is written only if its pointer is non-null. world chooses between world and local
// vertices and centre; faces and edges hold vertex indices that both frames share.
static void convexParams(const dxConvex* c, bool world, const float** vertices, int* vertexCount,
                         const uint8_t** faces, int* faceCount, const SCollisionConvexHullEdge** edges,
                         int* edgeCount, const float** centre) {
  if (vertices) *vertices = world ? c->worldVertices : c->localVertices;
  if (vertexCount) *vertexCount = c->vertexCount;
  if (faces) *faces = c->faces;
  if (faceCount) *faceCount = c->faceCount;
  if (edges) *edges = c->edges;
  if (edgeCount) *edgeCount = c->edgeCount;
  if (centre) *centre = world ? c->worldCentre : c->localCentre;
}

void GeomConvexGetParams(const dxGeom* g, const float** vertices, int* vertexCount, const uint8_t** faces,
                         int* faceCount, const SCollisionConvexHullEdge** edges, int* edgeCount,
                         const float** centre) {
  convexParams(static_cast<const dxConvex*>(g), true, vertices, vertexCount, faces, faceCount, edges, edgeCount,
               centre);
}

void GeomConvexGetParamsLocal(const dxGeom* g, const float** vertices, int* vertexCount, const uint8_t** faces,
                              int* faceCount, const SCollisionConvexHullEdge** edges, int* edgeCount,
                              const float** centre) {
  convexParams(static_cast<const dxConvex*>(g), false, vertices, vertexCount, faces, faceCount, edges, edgeCount,
               centre);
}

static_assert(sizeof(CVector) == 12, "world vertices are float triples");

void GeomConvexGetParams(const dxGeom* geom, CVector** vertices, int* vertexCount, uint8_t** faces, int* faceCount,
                         SCollisionConvexHullEdge** edges, int* edgeCount, CVector* centre) {
  // Unlike the other overloads, this one writes every output with no null check, and the
  // const_cast hands out writable pointers into the hull block.
  auto* c = const_cast<dxConvex*>(static_cast<const dxConvex*>(geom));
  *vertices = reinterpret_cast<CVector*>(c->worldVertices);
  *vertexCount = c->vertexCount;
  *faces = c->faces;
  *faceCount = c->faceCount;
  *edges = c->edges;
  *edgeCount = c->edgeCount;
  centre->set(c->worldCentre[0], c->worldCentre[1], c->worldCentre[2]);
}

// The centre's depth under its nearest face, as findCenter left it.
float GeomConvexMinDistOut(const dxGeom* g) { return static_cast<const dxConvex*>(g)->minDistOut; }

// ---------------------------------------------------------------- mass

void massUniformDensityConvex(Mass* m, const float* v, int nv, const uint16_t* tri, int nt) {
  // Integrates volume, first moments, second moments and products over the closed mesh one
  // triangle at a time, using the divergence theorem. The triangles need one consistent winding,
  // and outward winding gives a positive volume.
  if (nv <= 0 || nt <= 0) GTFO("Non-Positive vertex or face count in mesh mass calculation");
  float in[10] = {0};
  for (int t = 0; t < nt; ++t) {
    const float* p0 = v + 3 * tri[3 * t];
    const float* p1 = v + 3 * tri[3 * t + 1];
    const float* p2 = v + 3 * tri[3 * t + 2];
    float e1[3], e2[3], d[3];
    for (int i = 0; i < 3; ++i) {
      e1[i] = p1[i] - p0[i];
      e2[i] = p2[i] - p0[i];
    }
    dCross(d, e1, e2);
    // Skips near-degenerate triangles. The test means the squared sine of the angle between e1 and
    // e2 is at most FLT_EPSILON.
    if (dLengthSq(d) <= 1.1920929e-07f * dLengthSq(e1) * dLengthSq(e2)) continue;
    float f1[3], f2[3], f3[3], g0[3], g1[3], g2[3];
    // f1, f2 and f3 are the sums of all monomials of degree 1, 2 and 3 in the three corner
    // coordinates. g0 to g2 feed the product integrals.
    for (int i = 0; i < 3; ++i) {
      float w0 = p0[i], w1 = p1[i], w2 = p2[i];
      float t0 = w0 + w1;
      f1[i] = t0 + w2;
      float t1 = w0 * w0;
      float t2 = t1 + w1 * t0;
      f2[i] = t2 + w2 * f1[i];
      f3[i] = w0 * t1 + w1 * t2 + w2 * f2[i];
      g0[i] = f2[i] + w0 * (f1[i] + w0);
      g1[i] = f2[i] + w1 * (f1[i] + w1);
      g2[i] = f2[i] + w2 * (f1[i] + w2);
    }
    in[0] += d[0] * f1[0];
    in[1] += d[0] * f2[0];
    in[2] += d[1] * f2[1];
    in[3] += d[2] * f2[2];
    in[4] += d[0] * f3[0];
    in[5] += d[1] * f3[1];
    in[6] += d[2] * f3[2];
    in[7] += d[0] * (p0[1] * g0[0] + p1[1] * g1[0] + p2[1] * g2[0]);
    in[8] += d[1] * (p0[2] * g0[1] + p1[2] * g1[1] + p2[2] * g2[1]);
    in[9] += d[2] * (p0[0] * g0[2] + p1[0] * g1[2] + p2[0] * g2[2]);
  }
  // The integrals' constant factors: 1/6 for volume, 1/24 for first moments, 1/60 for second
  // moments and 1/120 for products.
  in[0] *= 1.0f / 6.0f;
  for (int i = 1; i <= 3; ++i) in[i] *= 1.0f / 24.0f;
  for (int i = 4; i <= 6; ++i) in[i] *= 1.0f / 60.0f;
  for (int i = 7; i <= 9; ++i) in[i] *= 1.0f / 120.0f;
  MassSetZero(m);
  float mass = in[0];
  m->mass = mass;
  // A zero volume leaves the centre at the zero that MassSetZero set.
  if (mass != 0.0f) {
    m->c[0] = in[1] / mass;
    m->c[1] = in[2] / mass;
    m->c[2] = in[3] / mass;
  }
  const float* c = m->c;
  m->I[0] = in[5] + in[6] - mass * (c[1] * c[1] + c[2] * c[2]);
  m->I[5] = in[4] + in[6] - mass * (c[2] * c[2] + c[0] * c[0]);
  m->I[10] = in[4] + in[5] - mass * (c[0] * c[0] + c[1] * c[1]);
  // The off-diagonal terms are the negated products, mirrored so the matrix stays symmetric.
  m->I[1] = m->I[4] = -(in[7] - mass * c[0] * c[1]);
  m->I[6] = m->I[9] = -(in[8] - mass * c[1] * c[2]);
  m->I[2] = m->I[8] = -(in[9] - mass * c[2] * c[0]);
  checkMass(m);
}

void MassSetConvex(Mass* m, float density, const float* v, int nv, const uint16_t* tri, int nt) {
  if (nv <= 0 || nt <= 0 || density <= 0.0f) GTFO("Non-Positive vertex or face count in mesh mass calculation");
  massUniformDensityConvex(m, v, nv, tri, nt);
  // The unit-density result scales linearly with density, for the mass and every inertia entry.
  m->mass *= density;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->I[4 * i + j] *= density;
  checkMass(m);
}

void MassSetConvexTotal(Mass* m, float total, const float* v, int nv, const uint16_t* tri, int nt) {
  if (nv <= 0 || nt <= 0 || total <= 0.0f) GTFO("Non-Positive vertex or face count in mesh mass calculation");
  massUniformDensityConvex(m, v, nv, tri, nt);
  // k is total divided by the unit-density volume. For example, a volume of 2 and a total of 10
  // give k = 5.
  float k = total / m->mass;
  m->mass = total;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->I[4 * i + j] *= k;
  checkMass(m);
}

// ---------------------------------------------------------------- hull pair functions

static constexpr int kHullResults = 12;

int setupInfoConvex(CCollisionInfo& info, SCollisionResult* results, dxGeom* convex) {
  info.setupConvexHull(convex);
  info.setResultList(results, 0, kHullResults);
  info.purpose = 10;
  info.ignoreAllActors();
  return 1;
}

int processContactList(CCollisionInfo* info, dxGeom* g1, dxGeom* g2, ContactGeom* contacts, int stride, int flag) {
  // The query keeps only the results it found, so every one it lists counts.
  int n = info->getResultCount() < kHullResults ? info->getResultCount() : kHullResults;
  for (int i = 0; i < n; ++i) {
    const SCollisionResult& r = info->results[i];
    ContactGeom* c = contactAt(contacts, i, stride);
    dSet3(c->pos, r.position.x, r.position.y, r.position.z);
    dSet3(c->normal, r.normal.x, r.normal.y, r.normal.z);
    // The depth is made non-negative whatever sign the query reports.
    c->depth = std::fabs(r.depth);
    c->surface = r.context.surface;
    c->entityIndex = r.context.breaker;
  }
  return n;
}

namespace {

// One query against a hull: set up, tested by `test`, results converted.
template <typename Test>
int hullQuery(dxGeom* hull, dxGeom* other, ContactGeom* contacts, int stride, Test test) {
  // The 12 result records live on the stack for this one query.
  SCollisionResult results[kHullResults];
  CCollisionInfo info;
  setupInfoConvex(info, results, hull);
  test(info);
  int n = processContactList(&info, hull, other, contacts, stride, 0);
  // info is reset while results is still in scope.
  info.setDefaults();
  return n;
}

}  // namespace

int CollideConvexHullPair(dxGeom* o1, dxConvex* h2, ContactGeom* contacts, int stride, dxGeom* other) {
  // A hull with no data yields no contacts.
  if (!h2->worldVertices || !h2->faces || !h2->edges || !h2->vertexCount || !h2->faceCount || !h2->edgeCount)
    return 0;
  return hullQuery(o1, other, contacts, stride, [&](CCollisionInfo& info) {
    SCollisionConvexHull hull;
    hull.constructorConvexHull();
    // Built from h2's world vertices and centre, so h2's computeAABB must already have run for its
    // current pose.
    hull.setupConvexHull(CVector(h2->worldCentre[0], h2->worldCentre[1], h2->worldCentre[2]),
                         reinterpret_cast<CVector*>(h2->worldVertices), h2->vertexCount, h2->faces, h2->faceCount,
                         h2->edges, h2->edgeCount);
    info.penetrateConvexHull(hull);
    hull.destructorConvexHull();
  });
}

int CollideConvexSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* s = static_cast<dxSphere*>(o2);
  return hullQuery(o1, o2, contacts, stride, [&](CCollisionInfo& info) {
    SCollisionSphere sphere;
    sphere.setup(CVector(s->position[0], s->position[1], s->position[2]), s->radius);
    info.penetrateSphere(sphere);
  });
}

int CollideConvexPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  const float* p = static_cast<dxPlane*>(o2)->p;
  return hullQuery(o1, o2, contacts, stride,
                   [&](CCollisionInfo& info) { info.penetratePlane(p[0], p[1], p[2], -p[3]); });
}

int CollideConvexBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* b = static_cast<dxBox*>(o2);
  return hullQuery(o1, o2, contacts, stride, [&](CCollisionInfo& info) {
    SCollisionBox box;
    box.setupODE(CVector(b->position[0], b->position[1], b->position[2]), b->rotation, b->side);
    info.penetrateBox(box);
  });
}

int CollideConvexCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  auto* c = static_cast<dxCapsule*>(o2);
  return hullQuery(o1, o2, contacts, stride, [&](CCollisionInfo& info) {
    SCollisionCapsule capsule;
    capsule.setupODE(CVector(c->position[0], c->position[1], c->position[2]), c->rotation, c->length, c->radius);
    info.penetrateCapsule(capsule);
  });
}

int CollideConvexConvex(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  // Here h2 is o2 itself, which is also the geom that the contacts name second.
  return CollideConvexHullPair(o1, static_cast<dxConvex*>(o2), contacts, stride, o2);
}
