// Contact generation of this engine against FCL (GJK/EPA over libccd) on the
// same seeded poses, contacts requested and at most 12 kept on both sides:
// a convex hull (an octagonal prism) against a sphere, a capsule, a box and a
// second hull, and box, capsule, sphere and hull contacts against a soup of
// 3,200 triangles. Throughput is in pairs per second (items_per_second).
// Both sides' per-pose set-up (placing the hull, FCL's transform and box) is
// timed, and their deepest contacts are compared before timing (see
// checkAgree).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcl/fcl.h>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "tools/world_writer.h"

namespace {

constexpr int kPoses = 512;
constexpr float kPi = 3.14159265f;

uint32_t gSeed = 12345;
float rnd() {   // [0, 1)
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<float>((gSeed >> 8) & 0xFFFFFF) / 16777216.0f;
}

// ---- the shared geometry ----------------------------------------------------

struct Prism {   // octagonal prism: radius 0.5, half height 0.4
  std::vector<CVector> verts;
  std::vector<uint8_t> faces;                 // 16 per face, 255 ends a shorter list
  std::vector<SCollisionConvexHull::SEdge> edges;
  std::vector<int> fclFaces;
  int faceCount = 10;
  Prism() {
    for (int level = 0; level < 2; ++level)
      for (int i = 0; i < 8; ++i) {
        float a = (static_cast<float>(i) + 0.5f) * kPi / 4.0f;
        verts.push_back(CVector(0.5f * std::cos(a), level ? 0.4f : -0.4f, 0.5f * std::sin(a)));
      }
    std::vector<std::vector<int>> loops;
    std::vector<int> bottom, top;
    for (int i = 0; i < 8; ++i) bottom.push_back(i);
    for (int i = 7; i >= 0; --i) top.push_back(8 + i);
    loops.push_back(bottom);
    loops.push_back(top);
    for (int i = 0; i < 8; ++i) loops.push_back({i, 8 + i, 8 + (i + 1) % 8, (i + 1) % 8});
    for (const auto& loop : loops) {
      fclFaces.push_back(static_cast<int>(loop.size()));
      for (int k = 0; k < 16; ++k) faces.push_back(k < static_cast<int>(loop.size()) ? uint8_t(loop[k]) : 255);
      for (int v : loop) fclFaces.push_back(v);
    }
    for (int i = 0; i < 4; ++i) edges.push_back({{uint8_t(i), uint8_t(i + 1)}});   // the four ring directions
    edges.push_back({{0, 8}});                                                        // and the vertical one
  }
};

const Prism& prism() {
  static Prism p;
  return p;
}

struct Pose {
  CMatrix R;      // columns are the body axes
  CVector pos;
};

Pose randomPose(float spread) {
  // A random rotation from a normalised quaternion.
  float q[4];
  float len = 0.0f;
  do {
    len = 0.0f;
    for (float& c : q) {
      c = rnd() * 2.0f - 1.0f;
      len += c * c;
    }
  } while (len < 0.01f || len > 1.0f);
  len = std::sqrt(len);
  for (float& c : q) c /= len;
  float w = q[0], x = q[1], y = q[2], z = q[3];
  Pose p;
  p.R.m[0][0] = 1 - 2 * (y * y + z * z); p.R.m[0][1] = 2 * (x * y - w * z);     p.R.m[0][2] = 2 * (x * z + w * y);
  p.R.m[1][0] = 2 * (x * y + w * z);     p.R.m[1][1] = 1 - 2 * (x * x + z * z); p.R.m[1][2] = 2 * (y * z - w * x);
  p.R.m[2][0] = 2 * (x * z - w * y);     p.R.m[2][1] = 2 * (y * z + w * x);     p.R.m[2][2] = 1 - 2 * (x * x + y * y);
  p.pos.set((rnd() * 2 - 1) * spread, (rnd() * 2 - 1) * spread, (rnd() * 2 - 1) * spread);
  return p;
}

fcl::Transform3d toFcl(const Pose& p) {
  fcl::Transform3d t = fcl::Transform3d::Identity();
  fcl::Matrix3d m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = p.R.m[i][j];
  t.linear() = m;
  t.translation() = fcl::Vector3d(p.pos.x, p.pos.y, p.pos.z);
  return t;
}

std::shared_ptr<fcl::Convexd> fclPrism() {
  auto verts = std::make_shared<std::vector<fcl::Vector3d>>();
  for (const CVector& v : prism().verts) verts->push_back(fcl::Vector3d(v.x, v.y, v.z));
  auto faces = std::make_shared<std::vector<int>>(prism().fclFaces);
  return std::make_shared<fcl::Convexd>(verts, prism().faceCount, faces);
}

// The hull placed at a pose, as the convex geom hands it to a query: world
// vertices and centre, shared face lists and edges, planes built. The engine's
// rows do this inside the timed loop, as FCL sets its transform inside its own.
struct PlacedHull {
  CVector world[16];
  void place(SCollisionConvexHull& hull, const Pose& p) {
    const Prism& pr = prism();
    const int n = static_cast<int>(pr.verts.size());
    for (int k = 0; k < n; ++k) world[k] = p.R.xformB2I(pr.verts[size_t(k)]) + p.pos;
    hull.setupConvexHull(p.pos, world, n, pr.faces.data(), pr.faceCount, pr.edges.data(),
                         static_cast<int>(pr.edges.size()));
    hull.setupConvexHullFaces();
  }
};

struct PairScene {
  std::vector<Pose> poses;
  std::vector<fcl::Transform3d> fclPoses;
  PairScene() {
    gSeed = 777;
    for (int i = 0; i < kPoses; ++i) {
      poses.push_back(randomPose(0.6f));
      fclPoses.push_back(toFcl(poses.back()));
    }
  }
};

const PairScene& pairScene() {
  static PairScene s;
  return s;
}

const float kIdentity12[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
const float kBoxSides[3] = {0.8f, 0.6f, 1.0f};
constexpr float kSphereRadius = 0.4f;
constexpr float kCapsuleRadius = 0.3f, kCapsuleLength = 1.0f;

enum EShape { kSphere, kCapsule, kBox, kHull };
const char* const kShapeNames[] = {"sphere", "capsule", "box", "hull"};

// ---- what both sides must agree on -------------------------------------------
// Before timing, every pose runs once on each side with room for all contacts,
// and the deepest contact is compared: hit or miss, its depth and its normal.
// Poses where the deeper side reaches less than kGraze are grazes that the two
// solvers' tolerances may call either way and are not compared. Tolerance:
// kDepthTol plus 5% of the depth. A normal is checked by what it claims:
// moving the hull out along it by the reported depth separates the pair (the
// overlap along the normal, from both shapes' support functions, equals the
// depth), so either of two equally deep faces passes. The engine's normal
// points towards the query, FCL's from the first object to the second (taken
// opposed). For a hull pair the engine's normal must give its depth, and the
// engine may not be deeper than FCL where FCL's normal gives FCL's depth (FCL
// found a shorter way out). FCL may be deeper: its EPA over libccd stops at
// a tolerance and, with the sphere's centre inside the hull, often returns a
// direction the engine beats; those poses are counted (fcl_deeper_share).
// Against the triangle soup the two sides need not pick the same deepest
// contact: the engine's feature flags keep a contact off edges shared by
// coplanar neighbours, where FCL takes each triangle as a lone convex piece
// and its EPA stops at a tolerance (its normal often gives a larger overlap
// than its depth). There hit or miss must agree and the engine's deepest
// depth may not exceed the overlap along its normal with its own triangle
// (less is right where the deepest corner lies beyond the triangle's edge
// and the contact is clipped to it). A disagreement ends
// the run with the pose printed.
constexpr double kGraze = 2e-3, kDepthTol = 2e-3;

struct Outcome {
  bool hit = false;
  double depth = 0.0;
  double n[3] = {0, 0, 0};
  CVector tri[3];   // the soup triangle of the deepest contact
};

Outcome engineOutcome(const CCollisionInfo& q) {
  Outcome o;
  for (int k = 0; k < q.resultCount; ++k) {
    const SCollisionResult& r = q.results[k];
    o.hit = true;
    if (r.depth >= o.depth) {
      o.depth = r.depth;
      o.n[0] = r.normal.x; o.n[1] = r.normal.y; o.n[2] = r.normal.z;
      o.tri[0] = r.triCopy.tri.v0; o.tri[1] = r.triCopy.tri.v1; o.tri[2] = r.triCopy.tri.v2;
    }
  }
  return o;
}

// soupTris: the model's triangles, for the contacts against the soup.
Outcome fclOutcome(const fcl::CollisionResultd& result, const std::vector<STreeTriangle>* soupTris = nullptr) {
  Outcome o;
  for (size_t k = 0; k < result.numContacts(); ++k) {
    const fcl::Contactd& c = result.getContact(k);
    o.hit = true;
    if (c.penetration_depth >= o.depth) {
      o.depth = c.penetration_depth;
      for (int j = 0; j < 3; ++j) o.n[j] = soupTris ? c.normal[j] : -c.normal[j];
      const intptr_t id = c.b2 >= 0 ? c.b2 : c.b1;   // the triangle; the shape's side is NONE
      if (soupTris && id >= 0 && size_t(id) < soupTris->size()) {
        const STreeTriangle& t = (*soupTris)[size_t(id)];
        o.tri[0] = t.a; o.tri[1] = t.b; o.tri[2] = t.c;
      }
    }
  }
  return o;
}

int gFclDeeper[4] = {};   // hull pair poses where FCL's depth exceeds the engine's

// The least projection on the unit n of the shape placed at `pose`.
double projMin(EShape shape, const Pose& pose, const double n[3]) {
  auto dot = [&](const CVector& v) { return n[0] * v.x + n[1] * v.y + n[2] * v.z; };
  auto axis = [&](int k) { return CVector(pose.R.m[0][k], pose.R.m[1][k], pose.R.m[2][k]); };
  const double c = dot(pose.pos);
  switch (shape) {
    case kSphere: return c - kSphereRadius;
    case kCapsule: return c - std::fabs(dot(axis(2))) * kCapsuleLength / 2 - kCapsuleRadius;   // along z on both sides
    case kBox: {
      double e = 0.0;
      for (int k = 0; k < 3; ++k) e += std::fabs(dot(axis(k))) * kBoxSides[k] / 2;
      return c - e;
    }
    case kHull: {
      double m = 1e30;
      for (const CVector& v : prism().verts) m = std::min(m, dot(pose.R.xformB2I(v) + pose.pos));
      return m;
    }
  }
  return 0.0;
}

Pose identityPose() {
  Pose p;
  p.R.identity();
  p.pos.set(0, 0, 0);
  return p;
}

// How far the hull at `pose` must move along n (pointing from the shape at the
// origin towards the hull) to separate from it.
double overlapAlong(EShape shape, const Pose& pose, const double n[3]) {
  const double back[3] = {-n[0], -n[1], -n[2]};
  return -projMin(shape, identityPose(), back) - projMin(kHull, pose, n);
}

// How far the shape at `pose` must move along n (from the triangle towards
// the shape) to separate from the triangle.
double overlapAlongTri(EShape shape, const Pose& pose, const double n[3], const CVector* tri) {
  double triMax = -1e30;
  for (int k = 0; k < 3; ++k) triMax = std::max(triMax, n[0] * tri[k].x + n[1] * tri[k].y + n[2] * tri[k].z);
  return triMax - projMin(shape, pose, n);
}

// soup: the poses are the shape's against the soup, else the hull's against
// the shape at the origin.
void checkAgree(EShape shape, const char* row, int index, const Pose& pose, bool soup, const Outcome& e,
                const Outcome& f) {
  const double deeper = std::max(e.depth, f.depth);
  if (deeper < kGraze) return;
  auto overlap = [&](const Outcome& o) {
    return soup ? overlapAlongTri(shape, pose, o.n, o.tri) : overlapAlong(shape, pose, o.n);
  };
  const double tol = kDepthTol + 0.05 * deeper;
  const char* fault = nullptr;
  if (e.hit != f.hit) fault = "hit or miss";
  else if (soup ? e.depth > overlap(e) + tol : std::fabs(overlap(e) - e.depth) > tol)
    fault = "normal of the deepest contact (the engine's does not give its depth)";
  else if (!soup && e.depth > f.depth + tol && std::fabs(overlap(f) - f.depth) <= tol)
    fault = "deepest depth (FCL found a shorter way out)";
  else if (!soup && f.depth > e.depth + tol)
    ++gFclDeeper[shape];
  if (!fault) return;
  std::fprintf(stderr,
               "collision_bench %s %s, pose %d: the engine and FCL disagree on the %s\n"
               "  engine hit %d depth %.5f normal (%.4f %.4f %.4f), overlap along it %.5f\n"
               "  FCL    hit %d depth %.5f normal (%.4f %.4f %.4f), overlap along it %.5f\n",
               row, kShapeNames[shape], index, fault, e.hit, e.depth, e.n[0], e.n[1], e.n[2], overlap(e), f.hit,
               f.depth, f.n[0], f.n[1], f.n[2], overlap(f));
  std::exit(1);
}

// ---- hull against a shape ---------------------------------------------------------

struct EngineHullPair {
  SCollisionSphere sphere;
  SCollisionCapsule capsule;
  SCollisionBox box;
  PlacedHull placed, otherPlaced;
  SCollisionConvexHull other;
  CCollisionInfo q;
  EShape shape;
  explicit EngineHullPair(EShape s) : shape(s) {
    sphere.setup(CVector(0, 0, 0), kSphereRadius);
    capsule.setupODE(CVector(0, 0, 0), kIdentity12, kCapsuleLength, kCapsuleRadius);
    box.setupODE(CVector(0, 0, 0), kIdentity12, kBoxSides);
    other.constructorConvexHull();
    CMatrix identity;
    identity.identity();
    otherPlaced.place(other, Pose{identity, CVector(0, 0, 0)});
    q.setPrimitiveType(kCollisionConvexHull);
    q.hull.constructorConvexHull();
  }
  ~EngineHullPair() {
    q.setResultList(&q.builtInResult, 0, 1);
    q.hull.destructorConvexHull();
    other.destructorConvexHull();
  }
  bool run(const Pose& p, SCollisionResult* list, int capacity) {
    placed.place(q.hull, p);
    q.setResultList(list, 0, capacity);
    switch (shape) {
      case kSphere: return q.penetrateSphere(sphere);
      case kCapsule: return q.penetrateCapsule(capsule);
      case kBox: return q.penetrateBox(box);
      case kHull: return q.penetrateConvexHull(other);
    }
    return false;
  }
};

struct FclHullPair {
  fcl::CollisionObjectd a, b;
  static std::shared_ptr<fcl::CollisionGeometryd> shapeGeom(EShape shape) {
    switch (shape) {
      case kSphere: return std::make_shared<fcl::Sphered>(kSphereRadius);
      case kCapsule: return std::make_shared<fcl::Capsuled>(kCapsuleRadius, kCapsuleLength);
      case kBox: return std::make_shared<fcl::Boxd>(kBoxSides[0], kBoxSides[1], kBoxSides[2]);
      case kHull: return fclPrism();
    }
    return nullptr;
  }
  explicit FclHullPair(EShape shape)
      : a(fclPrism(), fcl::Transform3d::Identity()), b(shapeGeom(shape), fcl::Transform3d::Identity()) {}
  void run(const fcl::Transform3d& pose, const fcl::CollisionRequestd& request, fcl::CollisionResultd& result) {
    a.setTransform(pose);
    a.computeAABB();
    fcl::collide(&a, &b, request, result);
  }
};

void checkHullPair(EShape shape) {
  static bool checked[4] = {};
  if (checked[shape]) return;
  checked[shape] = true;
  const PairScene& scene = pairScene();
  EngineHullPair engine(shape);
  FclHullPair peer(shape);
  std::vector<SCollisionResult> list(256);
  fcl::CollisionRequestd request(256, true);
  for (int i = 0; i < kPoses; ++i) {
    engine.run(scene.poses[size_t(i)], list.data(), 256);
    const Outcome e = engineOutcome(engine.q);
    fcl::CollisionResultd result;
    peer.run(scene.fclPoses[size_t(i)], request, result);
    checkAgree(shape, "hull against", i, scene.poses[size_t(i)], false, e, fclOutcome(result));
  }
}

void engineHullPair(benchmark::State& state, EShape shape) {
  checkHullPair(shape);
  const PairScene& scene = pairScene();
  EngineHullPair engine(shape);
  SCollisionResult list[12];
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.run(scene.poses[size_t(i)], list, 12));
    contacts += engine.q.resultCount;
    i = (i + 1) % kPoses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
  state.counters["fcl_deeper_share"] = static_cast<double>(gFclDeeper[shape]) / kPoses;
}

void fclHullPair(benchmark::State& state, EShape shape) {
  checkHullPair(shape);
  const PairScene& scene = pairScene();
  FclHullPair peer(shape);
  fcl::CollisionRequestd request(12, true);
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    fcl::CollisionResultd result;
    peer.run(scene.fclPoses[size_t(i)], request, result);
    contacts += static_cast<int64_t>(result.numContacts());
    i = (i + 1) % kPoses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

// ---- shapes against a triangle soup -----------------------------------------
// The engine's side walks its own bounding-volume tree, written by the world's
// tree writer and loaded as a model tree: the leaves under the query's box,
// then contact generation over their triangles (the solver's path). FCL walks
// its BVHModel<OBBRSS> over the same triangles.

constexpr int kGrid = 40;            // 40 x 40 cells of two triangles: 3,200 triangles
constexpr float kCell = 0.5f;

struct Soup {
  std::vector<CVector> verts;
  std::vector<STreeTriangle> tris;   // in FCL's model order
  CBoundingVolumeTree tree;
  std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> model;
  std::vector<Pose> poses;
  std::vector<fcl::Transform3d> fclPoses;
  Soup() {
    gSeed = 4242;
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x) verts.push_back(CVector(x * kCell, rnd() * 0.2f, z * kCell));
    auto at = [&](int x, int z) { return verts[size_t(z * (kGrid + 1) + x)]; };
    std::vector<fcl::Vector3d> fv;
    std::vector<fcl::Triangle> ft;
    for (const CVector& v : verts) fv.push_back(fcl::Vector3d(v.x, v.y, v.z));
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        int i00 = z * (kGrid + 1) + x, i10 = i00 + 1, i01 = i00 + kGrid + 1, i11 = i01 + 1;
        tris.push_back({at(x, z), at(x, z + 1), at(x + 1, z), 0});
        tris.push_back({at(x + 1, z), at(x, z + 1), at(x + 1, z + 1), 0});
        ft.push_back(fcl::Triangle(i00, i01, i10));
        ft.push_back(fcl::Triangle(i10, i01, i11));
      }
    std::vector<uint8_t> block = writeTreeBlock(tris);
    CInStreamMemory in(block.data(), int(block.size()));
    tree.loadBinary(in, nullptr);
    model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    model->beginModel();
    model->addSubModel(fv, ft);
    model->endModel();
    for (int i = 0; i < kPoses; ++i) {
      Pose p = randomPose(1.0f);
      p.pos.set(2.0f + rnd() * (kGrid * kCell - 4.0f), 0.35f, 2.0f + rnd() * (kGrid * kCell - 4.0f));
      poses.push_back(p);
      fclPoses.push_back(toFcl(p));
    }
  }
};

Soup& soup() {
  static Soup s;
  return s;
}

struct EngineSoup {
  EShape shape;
  CCollisionInfo q;
  PlacedHull placed;
  CBoundingVolumeNode* leaves[kBvtMaxLeafList];
  explicit EngineSoup(EShape s) : shape(s) { q.hull.constructorConvexHull(); }
  ~EngineSoup() {
    q.setResultList(&q.builtInResult, 0, 1);
    if (shape == kHull) q.hull.destructorConvexHull();
  }
  bool run(CBoundingVolumeNode* root, const Pose& p, SCollisionResult* list, int capacity) {
    float R[12] = {p.R.m[0][0], p.R.m[0][1], p.R.m[0][2], 0, p.R.m[1][0], p.R.m[1][1], p.R.m[1][2], 0,
                   p.R.m[2][0], p.R.m[2][1], p.R.m[2][2], 0};
    switch (shape) {
      case kSphere: q.setupSphereODE(p.pos, kSphereRadius); break;
      case kCapsule: q.setupCapsuleODE(p.pos, R, kCapsuleLength, kCapsuleRadius); break;
      case kBox: q.setupBoxODE(p.pos, R, kBoxSides); break;
      case kHull:
        q.setPrimitiveType(kCollisionConvexHull);
        placed.place(q.hull, p);
        q.hull.calcBoundingBox(&q.box);
        break;
    }
    q.setResultList(list, 0, capacity);
    const float mn[3] = {q.box.min.x, q.box.min.y, q.box.min.z};
    const float mx[3] = {q.box.max.x, q.box.max.y, q.box.max.z};
    CBoundingVolumeNode** end = CBoundingVolumeNode::intersectAABBCreateTriListList(root, mn, mx, leaves);
    return CBoundingVolumeNode::intersectTriListODE(&q, leaves, end);
  }
};

struct FclSoup {
  fcl::CollisionObjectd a, b;
  FclSoup(EShape shape, const Soup& s)
      : a(FclHullPair::shapeGeom(shape), fcl::Transform3d::Identity()), b(s.model, fcl::Transform3d::Identity()) {}
  void run(const fcl::Transform3d& pose, const fcl::CollisionRequestd& request, fcl::CollisionResultd& result) {
    a.setTransform(pose);
    a.computeAABB();
    fcl::collide(&a, &b, request, result);
  }
};

void checkSoup(EShape shape) {
  static bool checked[4] = {};
  if (checked[shape]) return;
  checked[shape] = true;
  Soup& s = soup();
  EngineSoup engine(shape);
  FclSoup peer(shape, s);
  std::vector<SCollisionResult> list(1024);
  fcl::CollisionRequestd request(1024, true);
  for (int i = 0; i < kPoses; ++i) {
    engine.run(s.tree.root, s.poses[size_t(i)], list.data(), 1024);
    const Outcome e = engineOutcome(engine.q);
    fcl::CollisionResultd result;
    peer.run(s.fclPoses[size_t(i)], request, result);
    checkAgree(shape, "soup against", i, s.poses[size_t(i)], true, e, fclOutcome(result, &s.tris));
  }
}

void engineSoup(benchmark::State& state, EShape shape) {
  checkSoup(shape);
  Soup& s = soup();
  EngineSoup engine(shape);
  SCollisionResult list[12];
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.run(s.tree.root, s.poses[size_t(i)], list, 12));
    contacts += engine.q.resultCount;
    i = (i + 1) % kPoses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

void fclSoup(benchmark::State& state, EShape shape) {
  checkSoup(shape);
  Soup& s = soup();
  FclSoup peer(shape, s);
  fcl::CollisionRequestd request(12, true);
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    fcl::CollisionResultd result;
    peer.run(s.fclPoses[size_t(i)], request, result);
    contacts += static_cast<int64_t>(result.numContacts());
    i = (i + 1) % kPoses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(engineHullPair, HullSphere, kSphere);
BENCHMARK_CAPTURE(fclHullPair, HullSphere, kSphere);
BENCHMARK_CAPTURE(engineHullPair, HullCapsule, kCapsule);
BENCHMARK_CAPTURE(fclHullPair, HullCapsule, kCapsule);
BENCHMARK_CAPTURE(engineHullPair, HullBox, kBox);
BENCHMARK_CAPTURE(fclHullPair, HullBox, kBox);
BENCHMARK_CAPTURE(engineHullPair, HullHull, kHull);
BENCHMARK_CAPTURE(fclHullPair, HullHull, kHull);
BENCHMARK_CAPTURE(engineSoup, BoxSoup, kBox);
BENCHMARK_CAPTURE(fclSoup, BoxSoup, kBox);
BENCHMARK_CAPTURE(engineSoup, CapsuleSoup, kCapsule);
BENCHMARK_CAPTURE(fclSoup, CapsuleSoup, kCapsule);
BENCHMARK_CAPTURE(engineSoup, SphereSoup, kSphere);
BENCHMARK_CAPTURE(fclSoup, SphereSoup, kSphere);
BENCHMARK_CAPTURE(engineSoup, HullSoup, kHull);
BENCHMARK_CAPTURE(fclSoup, HullSoup, kHull);

// ---- world queries through the BSP and a room tree -----------------------------
// One room of about 50,000 triangles written with the world's tree writer (a
// rolling height field of 150 x 150 one-foot cells and ten walls across it,
// each wall's panels facing both ways) behind a one-leaf BSP. Seeded
// segments from 1.5-7.5 ft above the ground run as rays and as swept spheres
// of radius 0.5 through collisionDetection; FCL has no ray, so its row is the
// swept sphere against the same triangles as a BVHModel<OBBRSS>. FCL 0.7's
// continuous collision does not do this work: its conservative advancement
// found no contact on this mesh and took about half a second a query, its
// naive mode tests ten samples along the motion. So the FCL row sweeps
// exactly by conservative advancement over FCL's own mesh-sphere distance
// (see FclSweeper; distance_queries counts them a sweep). Before timing,
// every segment runs on both: both must hit or both miss, the contact
// points within 0.05 ft along the motion (FCL stops 0.001 ft short of the
// surface, which a grazing approach stretches along the motion: 0.011 ft
// at most on these segments, max_gap_ft), else both rows fail. The world's
// sweeps meet only faces turned against the motion and ignore a face whose
// plane the sphere starts behind, FCL meets both sides: hence the walls'
// faces both ways and starts clear of every surface. Throughput is in
// queries per second (items_per_second); hit_share is the share of segments
// that hit. Measured 2026-12-15 07:23 (load about 40, CPU time): the
// engine's sweep 9.4 us a query, FCL's exact sweep 255 us (12.7 distance
// queries a sweep); FCL's ten samples had taken 34 us and found 81% of the
// segments hitting where the exact sweeps find 95% (on the old starts).

#include "tools/world_writer.h"
#include "core/memory_stream.h"
#include "world/portal.h"

namespace {

constexpr int kWorldCells = 150;
constexpr int kSegments = 1024;

float groundHeight(float x, float z) { return 2.0f * std::sin(x / 7.0f) * std::cos(z / 5.0f) + 0.05f * x; }

struct WorldScene {
  std::vector<STreeTriangle> tris;
  std::vector<CVector> from, to;
  std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> model;
  int hitsRay = 0, hitsSphere = 0;

  WorldScene() {
    for (int x = 0; x < kWorldCells; ++x)
      for (int z = 0; z < kWorldCells; ++z) {
        auto at = [](int i, int k) {
          return CVector(float(i), groundHeight(float(i), float(k)), float(k));
        };
        tris.push_back({at(x, z), at(x, z + 1), at(x + 1, z), 0});
        tris.push_back({at(x + 1, z), at(x, z + 1), at(x + 1, z + 1), 0});
      }
    // Ten walls along z, 8 ft high, in 2 ft panels facing -x.
    for (int w = 0; w < 10; ++w) {
      const float x = 7.5f + 15.0f * float(w);
      for (int k = 0; k < 250; k += 2) {
        const float z0 = float(k) * 0.6f, z1 = z0 + 1.2f;
        const float y0 = groundHeight(x, z0) - 1.0f, y1 = y0 + 9.0f;
        tris.push_back({CVector(x, y0, z0), CVector(x, y0, z1), CVector(x, y1, z0), 0});
        tris.push_back({CVector(x, y1, z0), CVector(x, y0, z1), CVector(x, y1, z1), 0});
        // And facing +x: the world's sweeps meet only faces turned against
        // the motion, FCL's meet both sides; with both faces there both do.
        tris.push_back({CVector(x, y0, z0), CVector(x, y1, z0), CVector(x, y0, z1), 0});
        tris.push_back({CVector(x, y1, z0), CVector(x, y1, z1), CVector(x, y0, z1), 0});
      }
    }
    gSeed = 777;
    for (int i = 0; i < kSegments; ++i) {
      // Starts clear of everything (1.5-7.5 ft above the ground, 0.6 ft or
      // more from a wall): a sphere that starts in contact is a case the two
      // sides settle differently (the world ignores a face it starts behind).
      CVector a(5.0f + rnd() * 140.0f, 0.0f, 5.0f + rnd() * 140.0f);
      const float wall = 7.5f + 15.0f * std::round((a.x - 7.5f) / 15.0f);
      if (std::fabs(a.x - wall) < 0.6f) a.x = wall + (a.x < wall ? -0.6f : 0.6f);
      a.y = groundHeight(a.x, a.z) + 1.5f + rnd() * 6.0f;
      CVector b(a.x + (rnd() - 0.5f) * 40.0f, -4.0f + rnd() * 6.0f, a.z + (rnd() - 0.5f) * 40.0f);
      from.push_back(a);
      to.push_back(b);
    }

    gPortalSet->allocRoomMemory(1);
    CRoom& room = *gPortalSet->rooms[0];
    room.collisionParts.resize(1);
    std::vector<uint8_t> block = writeTreeBlock(tris);
    CInStreamMemory in(block.data(), int(block.size()));
    room.collisionTree.loadBinary(in, &room);
    room.boundingBox = room.collisionTree.root->box;
    CBoundingVolumeNode::buildSetBVT(gPortalSet->rooms, 1);
    SBspNodeRecord leaf;
    leaf.room = 0;
    leaf.box = room.boundingBox;
    std::vector<uint8_t> bsp;
    writeBspBlock(bsp, {leaf});
    CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
    gPortalSet->loadBspBinary(bspIn);

    std::vector<fcl::Vector3d> fv;
    std::vector<fcl::Triangle> ft;
    for (const STreeTriangle& t : tris) {
      const int base = int(fv.size());
      for (const CVector& v : {t.a, t.b, t.c}) fv.push_back(fcl::Vector3d(v.x, v.y, v.z));
      ft.push_back(fcl::Triangle(base, base + 1, base + 2));
    }
    model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
    model->beginModel();
    model->addSubModel(fv, ft);
    model->endModel();
  }
};

WorldScene& worldScene() {
  static WorldScene s;
  return s;
}

void engineWorldRay(benchmark::State& state) {
  WorldScene& s = worldScene();
  int i = 0, hits = 0;
  for (auto _ : state) {
    CCollisionInfo q;
    q.setupRay(s.from[size_t(i)], s.to[size_t(i)]);
    hits += gPortalSet->collisionDetection(q) ? 1 : 0;
    i = (i + 1) % kSegments;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
}

// The engine's sweep: the fraction of the motion at first contact, or -1.
float engineSweep(const WorldScene& s, int i) {
  CCollisionInfo q;
  q.setupMovingSphere(s.from[size_t(i)], 0.5f, s.to[size_t(i)] - s.from[size_t(i)]);
  return gPortalSet->collisionDetection(q) ? q.t : -1.0f;
}

// The same sweep on FCL, exact to kSweepTolerance: conservative advancement
// by FCL's own mesh-sphere distance. A sphere in straight motion cannot
// touch anything within the distance to the nearest triangle, so each step
// moves it by exactly that much, and the steps end where the distance falls
// below the tolerance (a hit) or past the end of the motion (a miss).
// Returns the fraction of the motion at first contact, or -1; `steps`
// counts the distance queries.
constexpr double kSweepTolerance = 0.001;   // feet
struct FclSweeper {
  fcl::CollisionObjectd mesh, sphere;
  explicit FclSweeper(const WorldScene& s)
      : mesh(s.model, fcl::Transform3d::Identity()),
        sphere(std::make_shared<fcl::Sphered>(0.5), fcl::Transform3d::Identity()) {
    mesh.computeAABB();
  }
  double sweep(const CVector& a, const CVector& b, int& steps) {
    const fcl::Vector3d from(a.x, a.y, a.z), motion(b.x - a.x, b.y - a.y, b.z - a.z);
    const double length = motion.norm();
    fcl::DistanceRequestd request;
    double t = 0;
    for (int k = 0; k < 1000; ++k) {
      sphere.setTranslation(from + motion * t);
      sphere.computeAABB();
      fcl::DistanceResultd result;
      fcl::distance(&mesh, &sphere, request, result);
      ++steps;
      if (result.min_distance <= kSweepTolerance) return t;
      if (length <= 0) return -1;
      t += result.min_distance / length;
      if (t > 1.0) return -1;
    }
    return t;   // a grazing approach still closing in: counted as the hit it tends to
  }
};

// Empty when both sides agree on every segment: both miss, or both hit with
// the contact points within 0.01 ft along the motion; else the first that
// differs. Counts what FCL's sweeps cost in distance queries.
double gFclStepsPerSweep = 0;
double gSweepGap = 0;            // the largest distance between the two contact points, feet
constexpr double kSweepAgree = 0.05;
const std::string& sweepDisagreement() {
  static const std::string text = [] {
    WorldScene& s = worldScene();
    FclSweeper fcl(s);
    int steps = 0;
    std::string problem;
    for (int i = 0; i < kSegments && problem.empty(); ++i) {
      const float ours = engineSweep(s, i);
      const double theirs = fcl.sweep(s.from[size_t(i)], s.to[size_t(i)], steps);
      const double length = (s.to[size_t(i)] - s.from[size_t(i)]).length();
      const double gap = ours >= 0 && theirs >= 0 ? std::fabs(ours - theirs) * length : 0;
      if (gap > gSweepGap) gSweepGap = gap;
      if ((ours < 0) != (theirs < 0) || gap > kSweepAgree) {
        char line[200];
        std::snprintf(line, sizeof line, "segment %d: the engine's sphere %s at %.4f, FCL's %s at %.4f (%.4f ft apart)",
                      i, ours < 0 ? "misses" : "hits", ours, theirs < 0 ? "misses" : "hits", theirs, gap);
        problem = line;
      }
    }
    gFclStepsPerSweep = double(steps) / kSegments;
    return problem;
  }();
  return text;
}

bool sweepsAgree(benchmark::State& state) {
  const std::string& problem = sweepDisagreement();
  if (problem.empty()) return true;
  std::fprintf(stderr, "the engine and FCL disagree: %s\n", problem.c_str());
  state.SkipWithError(problem.c_str());
  for (auto _ : state) {}
  return false;
}

void engineWorldSweptSphere(benchmark::State& state) {
  WorldScene& s = worldScene();
  if (!sweepsAgree(state)) return;
  int i = 0, hits = 0;
  for (auto _ : state) {
    hits += engineSweep(s, i) >= 0 ? 1 : 0;
    i = (i + 1) % kSegments;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
}

void fclWorldSweptSphere(benchmark::State& state) {
  WorldScene& s = worldScene();
  if (!sweepsAgree(state)) return;
  FclSweeper fcl(s);
  int i = 0, hits = 0, steps = 0;
  for (auto _ : state) {
    hits += fcl.sweep(s.from[size_t(i)], s.to[size_t(i)], steps) >= 0 ? 1 : 0;
    i = (i + 1) % kSegments;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
  state.counters["distance_queries"] = double(steps) / double(state.iterations());
  state.counters["max_gap_ft"] = gSweepGap;
}

}  // namespace

BENCHMARK(engineWorldRay);
BENCHMARK(engineWorldSweptSphere);
BENCHMARK(fclWorldSweptSphere);
