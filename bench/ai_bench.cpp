// The AI: 20 characters with controllers walking go-to-point routes across a
// written navigation mesh with holes (a 30 x 30 floor of 2 ft squares, every
// fourth 2 x 2 block missing), steering around each other with the local
// obstacle grid; each frame runs updateTimers and process for all of them
// and moves each by what its controller asked for (the root motion an
// animation would give: 10 ft/s). Time per frame.
//
// Beside it, the obstacle grid's A* against Boost Graph's astar_search
// (Debian libboost-graph-dev: scripts/setup --bench) on the same 64 x 64
// grid: walls with gaps, costly patches, the same costs (of the cell entered)
// and the same heuristic, both stopping at the goal.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "characters/obstacle_avoid.h"
#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/scratch_memory.h"
#include "game/game.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "tools/nav_mesh_writer.h"
#include "tools/world_writer.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace {

// ---- the walking scene --------------------------------------------------------------------------

class CBenchCharacter : public CCharacter {
public:
  // Every walker gets the same capsule size, radius 1 and height 6, set before the scene calls
  // setup on it.
  CBenchCharacter() {
    capsuleRadius = 1.0f;
    capsuleHeight = 6.0f;
  }
};

constexpr int kWalkers = 20;
constexpr float kFrame = 1.0f / 30.0f;
constexpr float kSpeed = 10.0f;   // ft/s

// Drops a square when both c / 2 and r / 2 are 2 mod 4. On the 30 x 30 floor that is c and r each
// in {4, 5, 12, 13, 20, 21, 28, 29}, so there are 16 holes of 2 x 2 squares. Square (4, 5) is
// dropped; (6, 4) is kept since 6 / 2 = 3.
bool keepSquare(int c, int r) { return !((c / 2) % 4 == 2 && (r / 2) % 4 == 2); }

struct SWalkScene {
  CGame game;
  std::vector<std::unique_ptr<CBenchCharacter>> walkers;
  std::vector<std::unique_ptr<CAiControllerBase>> brains;
  std::vector<CVector> stops;   // points on the mesh the walkers head for
  // For each walker, the index into stops of its next destination. frame steps it by 7 modulo the
  // stop count.
  std::vector<int> next;
  int arrivals = 0;             // go-to commands after the first, one per arrival
  float walked = 0.0f;          // feet

  // Sets up the global systems the walkers use, then the world and the mesh, then the walkers. The
  // fixed seeds (gRandomNumber 4321 and the mt19937 at 99) make the stops, start points and first
  // destinations repeat from run to run. About one polygon centre in three becomes a stop.
  SWalkScene() {
    if (!gScratchMemory) initScratchMemory();
    gRandomNumber = 4321;
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D{{-200, -200, -200}, {200, 200, 200}});
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    buildWorld();
    buildMesh();
    std::mt19937 rng(99);
    for (const SNavPoly* p = theNavMesh.polygons; p < theNavMesh.polygons + theNavMesh.polygonCount; ++p)
      if (rng() % 3 == 0) stops.push_back(p->centre);
    for (int i = 0; i < kWalkers; ++i) {
      walkers.push_back(std::make_unique<CBenchCharacter>());
      CBenchCharacter& c = *walkers.back();
      std::snprintf(c.name, sizeof c.name, "walker%d", i);
      c.pos = stops[rng() % stops.size()];
      c.orient.set(0, 0, 0);
      c.buildRotation();
      String error;
      CStrList warnings;
      if (!c.setup(error, warnings)) std::abort();
      // Each walker is linked into the game's actor list here; buildSetActorList runs once, after
      // all of them are in.
      c.addToEndOfList(&game.lastActor, &game.firstActor);
      brains.push_back(std::make_unique<CAiControllerBase>(&c));
      CAiControllerBase& ai = *brains.back();
      // The character and its controller point to each other; the destructor clears this pointer
      // before the controllers are freed.
      c.aiController = &ai;
      ai.setup();
      ai.slamToIdleGoal("bench");
      ai.avoidanceMethod = 4;
      next.push_back(int(rng() % stops.size()));
    }
    game.buildSetActorList();
  }

  // Controllers are destroyed before characters, so each character's aiController is cleared first
  // and none points to a freed controller. The global mesh, collision, portal, physics and sweep
  // state are then emptied so a later scene starts afresh.
  ~SWalkScene() {
    for (auto& c : walkers) c->aiController = nullptr;
    brains.clear();
    walkers.clear();
    theNavMesh.empty();
    CBoundingVolumeNode::freeSetBVT();
    gPortalSet->resetBsp();
    gPortalSet->freeRoomMemory();
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }

  // Builds one room whose collision floor is two triangles spanning -40 to 40 in x and z at height
  // 0, wider than the nav floor's -30 to 30. A single BSP leaf of ±100 maps all of that space to
  // room 0. The set BVT is built only after the room's tree and BSP are loaded.
  static void buildWorld() {
    gPortalSet->allocRoomMemory(1);
    CRoom& room = *gPortalSet->rooms[0];
    room.collisionParts.resize(1);
    room.collisionParts[0].surface = 3;
    std::vector<STreeTriangle> tris;
    tris.push_back({{-40, 0, -40}, {-40, 0, 40}, {40, 0, 40}, 0});
    tris.push_back({{-40, 0, -40}, {40, 0, 40}, {40, 0, -40}, 0});
    std::vector<uint8_t> bytes = writeTreeBlock(tris);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    room.collisionTree.loadBinary(in, &room);
    CBoundingVolumeNode::setNodeRoom(room.collisionTree.root, &room);
    room.boundingBox = room.collisionTree.root->box;
    SBspNodeRecord leaf;
    leaf.room = 0;
    leaf.box = CBoundingBox3D{{-100, -100, -100}, {100, 100, 100}};
    std::vector<uint8_t> bsp;
    writeBspBlock(bsp, {leaf}, 0);
    CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
    if (!gPortalSet->loadBspBinary(bspIn, nullptr)) std::abort();
    CBoundingVolumeNode::buildSetBVT(gPortalSet->rooms, 1);
    invalidateCollisionCache();
  }

  static void buildMesh() {
    SNavMeshDesc desc;
    // 30 x 30 squares of 2 ft starting at (-30, -30), so x and z run from -30 to 30, with
    // keepSquare choosing the holes.
    addNavGridFloor(desc, 30, 30, 2.0f, -30.0f, -30.0f, 0.0f, 0, keepSquare);
    desc.parts.resize(1);
    desc.parts[0].name = "floor";
    buildNavMeshTopology(desc);
    std::vector<uint8_t> block = writeNavMeshBlock(desc);
    CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
    theNavMesh.empty();
    if (!theNavMesh.loadBinary(in)) std::abort();
  }

  // For each walker, an idle controller gets a go-to command to its next stop, arriving within 1.5
  // ft. The controller then runs on the fixed root motion, and the walker moves by the velocity
  // the controller left. That velocity is a per-frame displacement, not a speed.
  void frame() {
    for (int i = 0; i < kWalkers; ++i) {
      CBenchCharacter& c = *walkers[size_t(i)];
      CAiControllerBase& ai = *brains[size_t(i)];
      if (ai.isInGoal(eGoalIdle)) {
        SCommand go;
        go.type = eGoalGoToPoint;
        go.wDest = stops[size_t(next[size_t(i)])];
        go.atDestTol = 1.5f;
        go.runDistTol = 0.0f;
        go.facingTol = 1.0e30f;
        go.commandFlag = true;
        ai.setCommand(go);
        // Stepping by 7 walks through the stops: with 40 stops, index 3 goes to 10, then 17, then
        // 24, and so on.
        next[size_t(i)] = (next[size_t(i)] + 7) % int(stops.size());
        ++arrivals;
      }
      c.movementFlags = 0;
      c.modelInstance.accumulatedMovement = CVector(0, 0, kSpeed * kFrame);
      ai.updateTimers(kFrame);
      ai.process(kFrame);
      c.prevPos = c.pos;
      // velocity is added as it stands and zeroed after, so each frame starts from no motion;
      // walked sums these per-frame distances.
      c.pos += c.velocity;
      walked += c.velocity.length();
      c.velocity.zero();
      // Done after pos changes, so the BSP holds the walker at its new position.
      c.reinsertIntoBsp();
    }
  }
};

void BM_WalkersFrame(benchmark::State& state) {
  SWalkScene scene;
  // 30 frames (1 s of game time) let the first commands and plans happen before timing. arrivals
  // and walked are then reset, so the counters cover only the timed frames.
  for (int i = 0; i < 30; ++i) scene.frame();   // past the first plans
  scene.arrivals = 0;
  scene.walked = 0.0f;
  for (auto _ : state) scene.frame();
  // How much walking went on: feet per walker per second, and arrivals.
  state.counters["ft_per_s"] = double(scene.walked) / (double(state.iterations()) * kFrame * kWalkers);
  state.counters["arrivals"] = scene.arrivals;
}
BENCHMARK(BM_WalkersFrame)->Unit(benchmark::kMicrosecond);

// ---- the grid's A* against Boost ----------------------------------------------------------------

constexpr int kSize = CObstacleAvoid::kGridSize;
constexpr int kStartX = 5, kStartZ = 6, kGoalX = 58, kGoalZ = 57;

// Every usable cell starts walkable at cost 1 and height 0; unusable cells are kUnvisited.
struct SGridScene {
  std::unique_ptr<CObstacleAvoid> grid = std::make_unique<CObstacleAvoid>();

  SGridScene() {
    CObstacleAvoid& g = *grid;
    g.halfCell = 0.5f;
    g.setup(CVector(0, 0, 0));
    for (int z = 0; z < kSize; ++z)
      for (int x = 0; x < kSize; ++x) {
        const int i = CObstacleAvoid::index(x, z);
        g.cellHeights[i] = 0.0f;
        g.cellCosts[i] = 1.0f;
        g.cells[i] = CObstacleAvoid::isUsable(x, z) ? CObstacleAvoid::kWalkable : CObstacleAvoid::kUnvisited;
        if (!CObstacleAvoid::isUsable(x, z)) continue;
        // Walls every 9 rows with a gap that moves from side to side.
        if (z % 9 == 0 && z > 4 && z < 58) {
          const int gap = (z / 9) % 2 ? 52 : 8;
          if (std::abs(x - gap) > 2) g.cells[i] = CObstacleAvoid::kBlocked;
        }
        // Costly patches, like obstacles on the way.
        if ((x / 6 + z / 6) % 5 == 0 && g.cells[i] == CObstacleAvoid::kWalkable) {
          g.cells[i] = CObstacleAvoid::kCostly;
          g.cellCosts[i] = 1000.0f + 250.0f * float((x + z) % 13);
        }
      }
    // The target fields name the same goal cell that run passes to search.
    g.targetPoint = g.cellCentre(kGoalX, kGoalZ);
    g.targetCell[0] = kGoalX;
    g.targetCell[1] = kGoalZ;
  }

  float run() {
    CObstacleAvoid::SObstacleAvoidInput in;
    CObstacleAvoid::SObstacleAvoidOutput out;
    grid->search(kStartX, kStartZ, kGoalX, kGoalZ, in, out);
    // The route cost is bestNode's g after the search, or -1 when there is no bestNode.
    return grid->bestNode ? grid->bestNode->g : -1.0f;
  }
};

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

// Thrown from the visitor to leave astar_search early, since the search has no stop condition of
// its own.
struct SFoundGoal {};

class CGoalVisitor : public boost::default_astar_visitor {
public:
  explicit CGoalVisitor(size_t goal) : goal_(goal) {}
  void examine_vertex(size_t u, const Graph&) const {
    // Called as each vertex is taken from the open queue, so the search ends when the goal comes
    // up, as the grid's search does.
    if (u == goal_) throw SFoundGoal();
  }

private:
  size_t goal_;
};

class CGridHeuristic : public boost::astar_heuristic<Graph, float> {
public:
  // Reads the vertex as x in the low kGridBits bits and z above them, as SBoostScene's constructor
  // does. The result is the Manhattan distance in cells plus small tie-break terms in x and z.
  // From the start (5, 6): 53 + 51 = 104, plus 0.05 and 0.0006, giving 104.0506.
  float operator()(size_t v) const {
    const int x = int(v) & (kSize - 1), z = int(v) >> CObstacleAvoid::kGridBits;
    return float(std::abs(kGoalZ - z) + std::abs(kGoalX - x)) + 0.01f * float(x) + 0.0001f * float(z);
  }
};

struct SBoostScene {
  // One vertex per cell, numbered by cell index; the predecessor and distance arrays are the
  // property maps astar_search fills.
  Graph graph{CObstacleAvoid::kCellCount};
  std::vector<size_t> predecessors = std::vector<size_t>(CObstacleAvoid::kCellCount);
  std::vector<float> distances = std::vector<float>(CObstacleAvoid::kCellCount);

  explicit SBoostScene(const CObstacleAvoid& g) {
    // Each open cell gets an edge to each open neighbour among the four, weighted by the cost of
    // the cell entered. Blocked and kUnvisited cells have no edges; costly cells keep theirs at
    // their high cost.
    const int offsets[4] = {1, -1, kSize, -kSize};
    for (int i = 0; i < CObstacleAvoid::kCellCount; ++i) {
      const int x = i & (kSize - 1), z = i >> CObstacleAvoid::kGridBits;
      if (!CObstacleAvoid::isUsable(x, z) || g.cells[i] == CObstacleAvoid::kBlocked ||
          g.cells[i] == CObstacleAvoid::kUnvisited)
        continue;
      for (int k = 0; k < 4; ++k) {
        const int n = i + offsets[k];
        const int nx = n & (kSize - 1), nz = n >> CObstacleAvoid::kGridBits;
        if (!CObstacleAvoid::isUsable(nx, nz) || g.cells[n] == CObstacleAvoid::kBlocked ||
            g.cells[n] == CObstacleAvoid::kUnvisited)
          continue;
        boost::add_edge(size_t(i), size_t(n), g.cellCosts[n], graph);
      }
    }
  }

  float run() {
    const size_t start = size_t(CObstacleAvoid::index(kStartX, kStartZ));
    const size_t goal = size_t(CObstacleAvoid::index(kGoalX, kGoalZ));
    try {
      boost::astar_search(graph, start, CGridHeuristic(),
                          boost::predecessor_map(&predecessors[0]).distance_map(&distances[0]).visitor(
                              CGoalVisitor(goal)));
    } catch (const SFoundGoal&) {
      // The goal was examined, so its recorded distance is returned; finishing without the throw
      // means the goal was never reached, and run gives -1.
      return distances[goal];
    }
    return -1.0f;
  }
};

void BM_GridAStar(benchmark::State& state) {
  SGridScene scene;
  float cost = scene.run();
  SBoostScene boostScene(*scene.grid);
  const float boostCost = boostScene.run();
  // Before timing, the two costs must agree within 1% of Boost's: a Boost cost of 500 allows a
  // difference of up to 5.
  if (std::fabs(cost - boostCost) > 0.01f * std::fabs(boostCost)) {
    state.SkipWithError("the grid's route cost differs from Boost's");
    return;
  }
  // Only the grid's search is timed; the last run's cost is reported.
  for (auto _ : state) benchmark::DoNotOptimize(cost = scene.run());
  state.counters["route_cost"] = cost;
}
BENCHMARK(BM_GridAStar)->Unit(benchmark::kMicrosecond);

void BM_BoostAStar(benchmark::State& state) {
  SGridScene grid;
  SBoostScene scene(*grid.grid);
  float cost = 0.0f;
  // Times Boost's search alone on the same grid, without the agreement check.
  for (auto _ : state) benchmark::DoNotOptimize(cost = scene.run());
  state.counters["route_cost"] = cost;
}
BENCHMARK(BM_BoostAStar)->Unit(benchmark::kMicrosecond);

}  // namespace
