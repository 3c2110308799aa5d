// Contact generation of this engine against FCL (GJK/EPA over libccd) on the
// same seeded poses, contacts requested and at most 12 kept on both sides:
// a convex hull (an octagonal prism) against a sphere, a capsule, a box and a
// second hull, and box, capsule, sphere and hull contacts against a soup of
// 3,200 triangles. Throughput is in pairs per second (items_per_second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <fcl/fcl.h>

#include "collision/collide_main.h"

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
// vertices and centre, shared face lists and edges, planes built once.
struct PlacedHull {
  std::vector<CVector> world;
  SCollisionConvexHull hull;
  explicit PlacedHull(const Pose& p) {
    for (const CVector& v : prism().verts) world.push_back(p.R.xformB2I(v) + p.pos);
    hull.constructorConvexHull();
    hull.setupConvexHull(p.pos, world.data(), static_cast<int>(world.size()), prism().faces.data(),
                         prism().faceCount, prism().edges.data(), static_cast<int>(prism().edges.size()));
    hull.setupConvexHullFaces();
  }
  ~PlacedHull() { hull.destructorConvexHull(); }
  PlacedHull(const PlacedHull&) = delete;
  PlacedHull& operator=(const PlacedHull&) = delete;
};

struct PairScene {
  std::vector<Pose> poses;
  std::vector<std::unique_ptr<PlacedHull>> hulls;
  std::vector<fcl::Transform3d> fclPoses;
  PairScene() {
    gSeed = 777;
    for (int i = 0; i < kPoses; ++i) {
      poses.push_back(randomPose(0.6f));
      hulls.push_back(std::make_unique<PlacedHull>(poses.back()));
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

// ---- hull against a shape ---------------------------------------------------------

enum EShape { kSphere, kCapsule, kBox, kHull };

void engineHullPair(benchmark::State& state, EShape shape) {
  const PairScene& scene = pairScene();
  SCollisionSphere sphere;
  sphere.setup(CVector(0, 0, 0), kSphereRadius);
  SCollisionCapsule capsule;
  capsule.setupODE(CVector(0, 0, 0), kIdentity12, kCapsuleLength, kCapsuleRadius);
  SCollisionBox box;
  box.setupODE(CVector(0, 0, 0), kIdentity12, kBoxSides);
  PlacedHull other(Pose{[] { CMatrix m; m.identity(); return m; }(), CVector(0, 0, 0)});
  CCollisionInfo q;
  q.setPrimitiveType(kCollisionConvexHull);
  SCollisionResult list[12];
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    const SCollisionConvexHull& h = scene.hulls[i]->hull;
    q.hull.setupConvexHull(h.centre, h.vertices, h.vertexCount, h.faceLists, h.faceCount, h.edges, h.edgeCount);
    q.hull.planes = h.planes;   // the geom's planes, built once for this pose
    q.hull.planesBuilt = true;
    q.setResultList(list, 0, 12);
    bool hit = false;
    switch (shape) {
      case kSphere: hit = q.penetrateSphere(sphere); break;
      case kCapsule: hit = q.penetrateCapsule(capsule); break;
      case kBox: hit = q.penetrateBox(box); break;
      case kHull: hit = q.penetrateConvexHull(other.hull); break;
    }
    benchmark::DoNotOptimize(hit);
    contacts += q.resultCount;
    q.hull.planes = nullptr;
    i = (i + 1) % kPoses;
  }
  q.setResultList(&q.builtInResult, 0, 1);
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

void fclHullPair(benchmark::State& state, EShape shape) {
  const PairScene& scene = pairScene();
  std::shared_ptr<fcl::CollisionGeometryd> other;
  switch (shape) {
    case kSphere: other = std::make_shared<fcl::Sphered>(kSphereRadius); break;
    case kCapsule: other = std::make_shared<fcl::Capsuled>(kCapsuleRadius, kCapsuleLength); break;
    case kBox: other = std::make_shared<fcl::Boxd>(kBoxSides[0], kBoxSides[1], kBoxSides[2]); break;
    case kHull: other = fclPrism(); break;
  }
  fcl::CollisionObjectd b(other, fcl::Transform3d::Identity());
  fcl::CollisionObjectd a(fclPrism(), fcl::Transform3d::Identity());
  fcl::CollisionRequestd request(12, true);
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    a.setTransform(scene.fclPoses[i]);
    a.computeAABB();
    fcl::CollisionResultd result;
    fcl::collide(&a, &b, request, result);
    contacts += static_cast<int64_t>(result.numContacts());
    i = (i + 1) % kPoses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

// ---- shapes against a triangle soup -----------------------------------------

constexpr int kGrid = 40;            // 40 x 40 cells of two triangles: 3,200 triangles
constexpr float kCell = 0.5f;

struct Soup {
  std::vector<CVector> verts;
  std::vector<SCollisionTri> tris;   // cell (x, z) holds triangles 2 (z kGrid + x) and + 1
  std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> model;
  std::vector<Pose> poses;
  std::vector<fcl::Transform3d> fclPoses;
  Soup() {
    gSeed = 4242;
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x) verts.push_back(CVector(x * kCell, rnd() * 0.2f, z * kCell));
    auto at = [&](int x, int z) { return verts[z * (kGrid + 1) + x]; };
    std::vector<fcl::Vector3d> fv;
    std::vector<fcl::Triangle> ft;
    for (const CVector& v : verts) fv.push_back(fcl::Vector3d(v.x, v.y, v.z));
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        int i00 = z * (kGrid + 1) + x, i10 = i00 + 1, i01 = i00 + kGrid + 1, i11 = i01 + 1;
        SCollisionTri a, b;
        a.v0 = at(x, z); a.v1 = at(x, z + 1); a.v2 = at(x + 1, z); a.flags = 63; a.computeNormal();
        b.v0 = at(x + 1, z); b.v1 = at(x, z + 1); b.v2 = at(x + 1, z + 1); b.flags = 63; b.computeNormal();
        tris.push_back(a);
        tris.push_back(b);
        ft.push_back(fcl::Triangle(i00, i01, i10));
        ft.push_back(fcl::Triangle(i10, i01, i11));
      }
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
  // The triangles under a box: what the tree's leaves would hand over.
  int gather(const CBoundingBox3D& b, SCollisionTri* out, int max) const {
    int x0 = std::max(0, static_cast<int>(std::floor(b.min.x / kCell)));
    int x1 = std::min(kGrid - 1, static_cast<int>(std::floor(b.max.x / kCell)));
    int z0 = std::max(0, static_cast<int>(std::floor(b.min.z / kCell)));
    int z1 = std::min(kGrid - 1, static_cast<int>(std::floor(b.max.z / kCell)));
    int n = 0;
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1 && n + 2 <= max; ++x) {
        out[n++] = tris[2 * (z * kGrid + x)];
        out[n++] = tris[2 * (z * kGrid + x) + 1];
      }
    return n;
  }
};

const Soup& soup() {
  static Soup s;
  return s;
}

void engineSoup(benchmark::State& state, EShape shape) {
  const Soup& s = soup();
  std::vector<std::unique_ptr<PlacedHull>> hulls;
  if (shape == kHull)
    for (const Pose& p : s.poses) hulls.push_back(std::make_unique<PlacedHull>(p));
  CCollisionInfo q;
  SCollisionResult list[12];
  SCollisionTri leafTris[256];
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    const Pose& p = s.poses[i];
    float R[12] = {p.R.m[0][0], p.R.m[0][1], p.R.m[0][2], 0, p.R.m[1][0], p.R.m[1][1], p.R.m[1][2], 0,
                   p.R.m[2][0], p.R.m[2][1], p.R.m[2][2], 0};
    switch (shape) {
      case kSphere: q.setupSphereODE(p.pos, kSphereRadius); break;
      case kCapsule: q.setupCapsuleODE(p.pos, R, kCapsuleLength, kCapsuleRadius); break;
      case kBox: q.setupBoxODE(p.pos, R, kBoxSides); break;
      case kHull: {
        const SCollisionConvexHull& h = hulls[i]->hull;
        q.setPrimitiveType(kCollisionConvexHull);
        q.hull.setupConvexHull(h.centre, h.vertices, h.vertexCount, h.faceLists, h.faceCount, h.edges, h.edgeCount);
        q.hull.planes = h.planes;
        q.hull.planesBuilt = true;
        h.calcBoundingBox(&q.box);
        break;
      }
    }
    q.setResultList(list, 0, 12);
    int n = s.gather(q.box, leafTris, 256);
    benchmark::DoNotOptimize(q.intersectTriListODE(leafTris, n));
    contacts += q.resultCount;
    if (shape == kHull) q.hull.planes = nullptr;
    i = (i + 1) % kPoses;
  }
  q.setResultList(&q.builtInResult, 0, 1);
  state.SetItemsProcessed(state.iterations());
  state.counters["contacts/pair"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

void fclSoup(benchmark::State& state, EShape shape) {
  const Soup& s = soup();
  std::shared_ptr<fcl::CollisionGeometryd> geom;
  switch (shape) {
    case kSphere: geom = std::make_shared<fcl::Sphered>(kSphereRadius); break;
    case kCapsule: geom = std::make_shared<fcl::Capsuled>(kCapsuleRadius, kCapsuleLength); break;
    case kBox: geom = std::make_shared<fcl::Boxd>(kBoxSides[0], kBoxSides[1], kBoxSides[2]); break;
    case kHull: geom = fclPrism(); break;
  }
  fcl::CollisionObjectd a(geom, fcl::Transform3d::Identity());
  fcl::CollisionObjectd b(s.model, fcl::Transform3d::Identity());
  fcl::CollisionRequestd request(12, true);
  int64_t contacts = 0;
  int i = 0;
  for (auto _ : state) {
    a.setTransform(s.fclPoses[i]);
    a.computeAABB();
    fcl::CollisionResultd result;
    fcl::collide(&a, &b, request, result);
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
// rolling height field of 150 x 150 one-foot cells and ten walls across it)
// behind a one-leaf BSP. Seeded segments from above the ground run as rays
// and as swept spheres of radius 0.5 through collisionDetection; FCL has no
// ray, so its row is the swept sphere's time of first contact against the
// same mesh as a BVHModel<OBBRSS> (continuous collision). FCL 0.7's
// conservative advancement found no contact on this mesh and took about half
// a second a query, so the row uses its naive solver (ten time samples along
// the motion; thin grazes between samples are missed). Throughput is in
// queries per second (items_per_second); hit_share is the share of segments
// that hit.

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
      }
    }
    gSeed = 777;
    for (int i = 0; i < kSegments; ++i) {
      CVector a(5.0f + rnd() * 140.0f, 8.0f + rnd() * 6.0f, 5.0f + rnd() * 140.0f);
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

void engineWorldSweptSphere(benchmark::State& state) {
  WorldScene& s = worldScene();
  int i = 0, hits = 0;
  for (auto _ : state) {
    CCollisionInfo q;
    q.setupMovingSphere(s.from[size_t(i)], 0.5f, s.to[size_t(i)] - s.from[size_t(i)]);
    hits += gPortalSet->collisionDetection(q) ? 1 : 0;
    i = (i + 1) % kSegments;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
}

void fclWorldSweptSphere(benchmark::State& state) {
  WorldScene& s = worldScene();
  auto sphere = std::make_shared<fcl::Sphered>(0.5);
  fcl::ContinuousCollisionRequestd request;
  request.ccd_solver_type = fcl::CCDC_NAIVE;
  request.ccd_motion_type = fcl::CCDM_TRANS;
  request.gjk_solver_type = fcl::GST_LIBCCD;
  int i = 0, hits = 0;
  for (auto _ : state) {
    const CVector& a = s.from[size_t(i)];
    const CVector& b = s.to[size_t(i)];
    fcl::Transform3d begin = fcl::Transform3d::Identity(), end = fcl::Transform3d::Identity();
    begin.translation() = fcl::Vector3d(a.x, a.y, a.z);
    end.translation() = fcl::Vector3d(b.x, b.y, b.z);
    fcl::ContinuousCollisionResultd result;
    // The mesh first: FCL's conservative advancement is given for (mesh, shape) pairs.
    fcl::continuousCollide(s.model.get(), fcl::Transform3d::Identity(), fcl::Transform3d::Identity(), sphere.get(),
                           begin, end, request, result);
    hits += result.is_collide ? 1 : 0;
    i = (i + 1) % kSegments;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
  // Not the same work as the engine's row: FCL's naive mode tests the sphere
  // at 10 points along the segment, where the engine sweeps it exactly.
  state.SetLabel("FCL naive continuous mode: 10 discrete samples, not an exact sweep");
}

}  // namespace

BENCHMARK(engineWorldRay);
BENCHMARK(engineWorldSweptSphere);
BENCHMARK(fclWorldSweptSphere);
