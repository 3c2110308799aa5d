/*
 * Loads navigation mesh blocks built from test descriptions and checks the runtime data derived
 * from them: counts, normals, neighbour pointers, bounds, band offsets, part links, edge
 * clearances and the fast search list. Broken descriptions, truncated or oversized streams and
 * allocation failures must all be refused and leave the mesh empty. Part switching and retyping
 * are checked through the single change callback and `reset`, which restores the loaded values.
 * Later tests reach the same mesh through the script natives on the global and through the world
 * builder's scene text, whose nav block must reach the written world unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "nav_test_support.h"
#include "tools/world_writer_scene.h"

using namespace navtest;

namespace {

// Two parts side by side: "Left" (a 2 x 2 floor, land) and "Right" (one
// cell, land + a user class bit 8), with links on the left part.
SNavMeshDesc twoParts() {
  SNavMeshDesc d;
  // Three columns by two rows of 4-unit cells at height 1; the part bounds checked below show that
  // polygons 2 and 5 are the column from x 8 to 12, and 4 by 3 grid points give the 12 vertices.
  addNavGridFloor(d, 3, 2, 4.0f, 0.0f, 0.0f, 1.0f, 0);
  d.polygons[2].part = 1;
  d.polygons[5].part = 1;
  // Terrain type 1 | 8 and cost multiplier 2.0 are the loaded values that `reset` restores later.
  d.parts = {part("Left", 1, 1.5f), part("Right", 1 | 8, 2.0f)};
  // Two links of four values each; the loader accepts at most four links per part.
  d.parts[0].links = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
  // Every edge gets a loaded clearance of 7.0, the value `reset` puts back.
  buildNavMeshTopology(d, 7.0f);
  return d;
}

// A second context, used to show that the callback slot holds a single registration and that
// removal must match the context.
int gCalls = 0;
// Change callback: increments the int its context points at.
void countCall(void* context) { ++*static_cast<int*>(context); }

}  // namespace

TEST(NavMeshLoad, BuildsRuntimeDataFromTheBlock) {
  CNavMesh mesh;
  SNavMeshDesc d = twoParts();
  d.polygons[0].altitudeMin = -1.0f;
  d.polygons[0].altitudeMax = 3.0f;
  // With altitudeMin -1, the lower band offset expected below is the normal's 2 times -1, so -2.
  d.polygons[0].lowerBandNormal = CVector(0.0f, 2.0f, 0.0f);
  ASSERT_TRUE(load(mesh, d));
  EXPECT_EQ(mesh.vertexCount, 12);
  EXPECT_EQ(mesh.polygonCount, 6);
  EXPECT_EQ(mesh.partCount, 2);
  EXPECT_EQ(mesh.componentCount, 1);
  EXPECT_EQ(mesh.edgeCount, 7);
  // 2 parts at 180 + 1 component at 192 + 12 vertices at 12 + 6 polygons at 412 + a fixed 172
  // gives 3340 bytes; the empty mesh keeps only the 172.
  EXPECT_EQ(mesh.getMemoryUsage(), 2 * 180 + 1 * 192 + 12 * 12 + 6 * 412 + 172);
  const SNavPoly& p = mesh.polygons[0];
  EXPECT_EQ(p.floorNormal, CVector(0.0f, 1.0f, 0.0f));   // Newell over a level floor
  // A four-vertex polygon's index list is closed by repeating the first index after the last.
  EXPECT_EQ(p.vertexIndices[4], p.vertexIndices[0]);
  EXPECT_EQ(p.neighbours[0], nullptr);                   // -1: a boundary edge
  // Polygon 3 is the cell across the row boundary from polygon 0, and polygon 1 is the next cell
  // along x.
  EXPECT_EQ(p.neighbours[1], &mesh.polygons[3]);
  EXPECT_EQ(p.neighbours[2], &mesh.polygons[1]);
  EXPECT_EQ(p.bounds[0], 0.0f);
  EXPECT_EQ(p.bounds[1], 4.0f);
  EXPECT_FLOAT_EQ(p.lowerBandOffset, 2.0f * -1.0f);
  EXPECT_FLOAT_EQ(p.upperBandOffset, 3.0f);
  // Part bounds are the union of their polygons.
  EXPECT_EQ(mesh.parts[1].bounds.min, CVector(8.0f, 1.0f, 0.0f));
  EXPECT_EQ(mesh.parts[1].bounds.max, CVector(12.0f, 1.0f, 8.0f));
  // Link 1 was loaded as {5, 6, 7, 8}; its runtime copy starts with 6, and after `reset` link 0
  // gets 2 from {1, 2, 3, 4}.
  EXPECT_EQ(mesh.parts[0].links[1].loaded[3], 8);
  EXPECT_EQ(mesh.parts[0].links[1].runtime[0], 6);
  // Only two links were given, so link 2 keeps -1 in its loaded values.
  EXPECT_EQ(mesh.parts[0].links[2].loaded[2], -1);   // beyond the link count: defaults
  EXPECT_FLOAT_EQ(mesh.edges[0].clearance[6], 7.0f);
  ASSERT_NE(mesh.fastSearchList, nullptr);
  // The search list holds one record per polygon.
  EXPECT_EQ(mesh.fastSearchList->count, 6);
  // A degenerate polygon (all vertices on one line) gets a zero normal.
  SNavMeshDesc line;
  line.vertices = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0)};
  line.polygons.resize(1);
  line.polygons[0].vertices = {0, 1, 2};
  line.parts = {part("p")};
  buildNavMeshTopology(line);
  // Loading into the same mesh object replaces everything the two-part block left in it.
  ASSERT_TRUE(load(mesh, line));
  EXPECT_EQ(mesh.polygons[0].floorNormal, CVector(0.0f, 0.0f, 0.0f));
}

TEST(NavMeshLoad, EmptyBlockEmptiesTheMesh) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, twoParts()));
  SNavMeshDesc none;
  none.componentCount = 3;   // read, then ignored
  // An empty block loads successfully and frees every array, so the search list is gone and
  // `solve` reports that there are no polygons.
  ASSERT_TRUE(load(mesh, none));
  EXPECT_EQ(mesh.polygonCount, 0);
  EXPECT_EQ(mesh.partCount, 0);
  EXPECT_EQ(mesh.fastSearchList, nullptr);
  EXPECT_EQ(mesh.getMemoryUsage(), 172);
  SNavMeshPathQuery q;
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveNoPolys);
}

TEST(NavMeshLoad, RefusesBrokenBlocksWithoutReadingOutside) {
  // A label for the failure message and a function that damages a good two-part description.
  struct Case {
    const char* what;
    void (*breakIt)(SNavMeshDesc&);
  } cases[] = {
      {"13 vertices in a polygon",
       [](SNavMeshDesc& d) { d.polygons[0].vertices.assign(13, 0); }},
      {"2 vertices in a polygon",
       [](SNavMeshDesc& d) {
         // Neighbours and edges shrink with the vertices, so only the count of two is wrong.
         d.polygons[5].vertices.resize(2);
         d.polygons[5].neighbours.resize(2);
         d.polygons[5].edges.resize(2);
       }},
      {"a polygon without vertices", [](SNavMeshDesc& d) { d.polygons[3] = SNavPolyDesc(); }},
      // No vertex array at all: the mesh is not empty, so the search list
      // would be built from a polygon without vertices.
      {"no vertices and an empty polygon",
       [](SNavMeshDesc& d) {
         d.vertices.clear();
         d.polygons.assign(1, SNavPolyDesc());
         d.edgeClearances.clear();
       }},
      {"5 part links", [](SNavMeshDesc& d) { d.parts[0].links.resize(5); }},
      {"vertex index past the end", [](SNavMeshDesc& d) { d.polygons[5].vertices[3] = 12; }},
      {"negative vertex index", [](SNavMeshDesc& d) { d.polygons[1].vertices[0] = -1; }},
      {"neighbour past the end", [](SNavMeshDesc& d) { d.polygons[0].neighbours[0] = 6; }},
      {"neighbour below -1", [](SNavMeshDesc& d) { d.polygons[0].neighbours[0] = -2; }},
      {"edge index past the end", [](SNavMeshDesc& d) { d.polygons[0].edges[1] = 7; }},
      {"shared edge without an edge", [](SNavMeshDesc& d) { d.polygons[0].edges[1] = -1; }},
      {"part past the end", [](SNavMeshDesc& d) { d.polygons[5].part = 2; }},
      {"negative part", [](SNavMeshDesc& d) { d.polygons[0].part = -1; }},
      {"component past the end", [](SNavMeshDesc& d) { d.polygons[0].component = 1; }},
  };
  // Each damaged block must fail, leave no polygons and a null array, and give a non-empty error.
  for (const Case& c : cases) {
    SNavMeshDesc d = twoParts();
    c.breakIt(d);
    CNavMesh mesh;
    String error;
    EXPECT_FALSE(load(mesh, d, &error)) << c.what;
    EXPECT_EQ(mesh.polygonCount, 0) << c.what;
    EXPECT_EQ(mesh.polygons, nullptr) << c.what;
    // A null error string is read as empty, so it fails the check.
    EXPECT_NE(std::string(static_cast<const char*>(error) ? static_cast<const char*>(error) : ""), "") << c.what;
  }
  // Every cut of a good block, and counts the stream cannot hold.
  const std::vector<uint8_t> good = writeNavMeshBlock(twoParts());
  // Every prefix of the good stream, from 4 bytes up to one byte short, must be refused.
  for (size_t size = 4; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(size));
    CNavMesh mesh;
    EXPECT_FALSE(load(mesh, cut)) << size;
    EXPECT_EQ(mesh.polygonCount, 0);
  }
  std::vector<uint8_t> huge = good;
  // The largest int, a negative count, and 2,097,152 polygons, far more than the rest of the
  // stream could describe.
  const int32_t counts[] = {0x7FFFFFFF, -5, 1 << 21};
  for (int32_t n : counts) {
    std::memcpy(&huge[8], &n, 4);   // the polygon count
    CNavMesh mesh;
    EXPECT_FALSE(load(mesh, huge)) << n;
  }
}

TEST(NavMeshLoad, AllocationFailureLeavesTheMeshEmpty) {
  const std::vector<uint8_t> block = writeNavMeshBlock(twoParts());
  // Six blocks: vertices, polygons, components, open list, parts, edges (the
  // search list after them is a fatal report when memory runs out).
  int failures = 0;
  for (int after = 0; after < 6; ++after) {
    CNavMesh mesh;
    // Allocation failure is armed only around the load and switched off with -1 before the checks.
    heapSetFailAfter(after);
    const bool ok = load(mesh, block);
    heapSetFailAfter(-1);
    if (!ok) {
      ++failures;
      EXPECT_EQ(mesh.polygonCount, 0);
      EXPECT_EQ(mesh.vertices, nullptr);
      EXPECT_EQ(mesh.parts, nullptr);
    }
  }
  // Each of the six settings must make the load fail, and each failure must leave zero counts and
  // null arrays.
  EXPECT_EQ(failures, 6);
}

TEST(NavMeshParts, ChangesApplyOnlyWhenEffectiveAndResetRestores) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, twoParts()));
  int calls = 0;
  ASSERT_TRUE(mesh.addRuntimeDataChangedCallback(countCall, &calls));
  // The single callback slot is taken, so a second registration is refused.
  EXPECT_FALSE(mesh.addRuntimeDataChangedCallback(countCall, &gCalls));   // one slot

  // Names match ignoring case: "left" and "LEFT" both find "Left".
  mesh.enablePartByName("left", true);   // already enabled
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(mesh.clearancesDirty);
  // Only a real change calls the callback, marks the clearances dirty and counts a changed part.
  mesh.enablePartByName("LEFT", false);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(mesh.clearancesDirty);
  EXPECT_EQ(mesh.changedPartCount, 1);
  EXPECT_FALSE(mesh.getPartEnabledByName("Left"));
  EXPECT_EQ(mesh.fastSearchList->count, 6);
  // Polygon 0 belongs to "Left", so its search record is marked disabled while the record count
  // stays at 6.
  EXPECT_EQ(reinterpret_cast<const CNavMesh::SFastSearchRecord*>(mesh.fastSearchList->records)->enabled, 0u);
  mesh.enablePartByName("Left", false);   // no change
  EXPECT_EQ(calls, 1);
  // An unknown name reads as disabled and switching it changes nothing.
  EXPECT_FALSE(mesh.getPartEnabledByName("Nowhere"));
  mesh.enablePartByName("Nowhere", false);
  EXPECT_EQ(calls, 1);

  // Retyping keeps the user class bits above the lowest three.
  STerrainTypeInfo sea;
  sea.sea = 1;
  // Sea sets terrain type 4 in the low three bits and keeps the user bit: 1 | 8 becomes 4 | 8 =
  // 12.
  mesh.setPartTerrainTypeByName("Right", &sea);
  EXPECT_EQ(mesh.parts[1].terrainType, 4 | 8);
  EXPECT_EQ(calls, 2);
  // Setting the same type again is not a change, so the callback is not called.
  mesh.setPartTerrainTypeByName("Right", &sea);
  EXPECT_EQ(calls, 2);

  mesh.parts[1].costMultiplier = 9.0f;
  mesh.edges[0].clearance[0] = 0.5f;
  mesh.parts[0].links[0].counter = 3;
  mesh.parts[0].links[0].runtime[0] = 99;
  // `reset` puts back the loaded enable state, terrain type, cost and clearance, zeroes link
  // counters, reloads link runtime values and clears the change bookkeeping.
  mesh.reset();
  EXPECT_TRUE(mesh.parts[0].enabled);
  EXPECT_EQ(mesh.parts[1].terrainType, 1 | 8);
  EXPECT_EQ(mesh.parts[1].costMultiplier, 2.0f);
  EXPECT_EQ(mesh.edges[0].clearance[0], 7.0f);
  EXPECT_EQ(mesh.parts[0].links[0].counter, 0);
  EXPECT_EQ(mesh.parts[0].links[0].runtime[0], 2);
  EXPECT_FALSE(mesh.clearancesDirty);
  EXPECT_EQ(mesh.changedPartCount, 0);
  EXPECT_EQ(mesh.components[0].routeGoals[15], kUnusedSlot);

  // Removal must match both function and context; a second removal finds nothing.
  EXPECT_FALSE(mesh.removeRuntimeDataChangedCallback(countCall, &gCalls));
  EXPECT_TRUE(mesh.removeRuntimeDataChangedCallback(countCall, &calls));
  EXPECT_FALSE(mesh.removeRuntimeDataChangedCallback(countCall, &calls));
  // `reset` enabled "Left" again, so this is a real change, but no callback is left to count it.
  mesh.enablePartByName("Left", false);
  EXPECT_EQ(calls, 2);
}

TEST(NavMeshParts, SeventeenthChangeRecomputesTheSixteenFirst) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, twoParts()));
  // Parts 0 and 1 alternate, each turned off for i % 4 of 0 or 1 and back on for 2 or 3, so all 16
  // calls are real changes.
  for (int i = 0; i < 16; ++i) mesh.enablePart(i % 2, i % 4 < 2 ? false : true);
  EXPECT_EQ(mesh.changedPartCount, 16);
  // Not yet recomputed: the loaded 7.0 stands (the mesh's own value is 4.0,
  // from the edge's middle to the floor's sides).
  EXPECT_EQ(mesh.edges[0].clearance[0], 7.0f);
  mesh.enablePart(0, false);
  // The seventeenth change recomputes the clearances and restarts the count with itself.
  EXPECT_EQ(mesh.changedPartCount, 1);
  EXPECT_TRUE(mesh.clearancesDirty);
  EXPECT_FLOAT_EQ(mesh.edges[0].clearance[0], 4.0f);
}

TEST(NavMeshScript, NativesWorkOnTheGlobalAndRefuseANullObject) {
  using VM = VelmorVirtualMachine;
  // The VM starts first, then both classes register their natives, then the global mesh gets a
  // block to act on.
  VM::init();
  CNavMesh::initClass();
  STerrainTypeInfo::initClass();
  ASSERT_TRUE(load(theNavMesh, twoParts()));
  // Builds the canonical export name from the class and declaration, looks it up, and turns its
  // address into a callable native.
  auto native = [](const char* cls, const char* declaration) {
    char name[256];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(cls, declaration, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  };
  EXPECT_EQ(VM::findExport("sizeof(STerrainTypeInfo)")->value, 12);
  const VelmorExport* global = VM::findExport("@CNavMesh gNavMesh");
  ASSERT_NE(global, nullptr);
  // The global's export value is a VM address; the 4-byte word there is the script reference to
  // `theNavMesh`.
  const uint8_t* word = VM::vmToHost(uint32_t(global->value), 4);
  ASSERT_NE(word, nullptr);
  const uint32_t self = frameWord(word, 0);
  EXPECT_EQ(VM::objectFromReference(self), &theNavMesh);

  uint8_t frame[16] = {};
  // Frame for a void method: object reference at 0, name string at 4, bool at 8.
  setFrameInt(frame, 0, int32_t(self));
  // The lower-case "right" still finds "Right".
  setFrameString(frame, 4, "right");
  setFrameInt(frame, 8, 0);
  native("CNavMesh", "void enablePart(String partName, bool enable)")(frame);
  EXPECT_FALSE(theNavMesh.parts[1].enabled);

  uint8_t ask[16] = {};
  // For a bool result, the result takes offset 0 and the arguments move up by 4.
  setFrameInt(ask, 4, int32_t(self));
  setFrameString(ask, 8, "Right");
  native("CNavMesh", "bool isPartEnabled(String partName)")(ask);
  EXPECT_EQ(frameInt(ask, 0), 0);

  uint8_t record[12];
  // The 12-byte record is filled with 0x5A and mapped into VM memory, so the constructor has to
  // zero every byte.
  std::memset(record, 0x5A, sizeof record);
  const uint32_t address = VM::mapNativeWindow(record, sizeof record);
  uint8_t construct[4] = {};
  setFrameInt(construct, 0, int32_t(address));
  native("STerrainTypeInfo", "void constructor()")(construct);
  for (uint8_t b : record) EXPECT_EQ(b, 0);
  record[8] = 1;   // sea
  uint8_t retype[16] = {};
  setFrameInt(retype, 0, int32_t(self));
  setFrameString(retype, 4, "Left");
  setFrameInt(retype, 8, int32_t(address));
  native("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)")(retype);
  // "Left" had type 1 and no user bits, so sea makes it exactly 4.
  EXPECT_EQ(theNavMesh.parts[0].terrainType, 4);

  // The object slot's offset in the frame; the frames are all zero, so that slot holds a null
  // reference.
  struct Null {
    const char* declaration;
    int objectOffset;
    const char* message;
  } nulls[] = {
      {"void enablePart(String partName, bool enable)", 0, "CNavMesh::enablePartByName - called on NULL object"},
      {"bool isPartEnabled(String partName)", 4, "CNavMesh::getPartEnabledByName - called on NULL object"},
      {"void setPartTerrainType(String partName, @STerrainTypeInfo info)", 0,
       "CNavMesh::setPartTerrainTypeByName - called on NULL object"},
  };
  for (const Null& n : nulls) {
    uint8_t f[16] = {};
    VM::nativeFunctionExceptionCode = 0;
    native("CNavMesh", n.declaration)(f);
    // Each native on a null object raises exception code -10 with a message naming the C++ method.
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)), n.message);
  }
  // Unmaps the record, empties the global mesh and stops the VM so later tests start clean.
  VM::unmapNativeWindow(address);
  theNavMesh.empty();
  VM::kill();
}

// The world builder's scene text: floor polygons in either winding, joined
// where two share a doorway's two corners and nowhere else.
TEST(NavMeshScene, FloorPolygonsJoinAtSharedCornersOnly) {
  // The hall's 4 points, 2 more from the room and 2 from the triangle, whose corner (0, 0, 8) is
  // the hall's, make 8 vertices.
  const char* text =
      "nav hall 0 0 0 0 0 8 4 0 8 4 0 0\n"        // one winding
      "nav room 4 0 0 8 0 0 8 0 8 4 0 8\n"        // the other; shares the hall's edge x = 4
      "nav room 0 0 8 0 0 12 4 0 12\n"            // touches the hall at one corner only
      "navpart room terrain=3 cost=2\n";
  SSceneDesc scene;
  std::string error;
  ASSERT_TRUE(parseSceneText(text, scene, error)) << error;
  ASSERT_EQ(scene.navMesh.parts.size(), 2u);
  // Parts are "hall" then "room", and the navpart line sets the room's terrain to 3.
  EXPECT_EQ(scene.navMesh.parts[1].terrainType, 3);
  EXPECT_EQ(scene.navMesh.vertices.size(), 8u);   // the shared corners are one vertex each
  computeClearances(scene.navMesh);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, scene.navMesh));
  // Hall and room are joined across x = 4; the triangle shares a single corner with the hall, so
  // it is a second component and the hall–room edge is the only shared edge.
  EXPECT_EQ(mesh.componentCount, 2);
  EXPECT_EQ(mesh.edgeCount, 1);
  for (int i = 0; i < 3; ++i) {
    const SNavPoly& p = mesh.polygons[i];
    int joined = 0;
    for (int e = 0; e < p.vertexCount; ++e) joined += p.neighbours[e] != nullptr;
    EXPECT_EQ(joined, i < 2 ? 1 : 0) << i;
    // Wound the way the mesh wants: its centre lies inside it.
    EXPECT_EQ(mesh.getPolyContaining(p.centre, 1, false), &p) << i;
  }
  // The shared edge, 8 feet long between walls 4 feet either side of its
  // middle: the engine's clearance, not the builder's default of 10.
  EXPECT_GT(scene.navMesh.edgeClearances[0][0], 0.0f);
  EXPECT_LT(scene.navMesh.edgeClearances[0][0], 10.0f);
  // The written world carries the block as described.
  SWorldLayout layout;
  const std::vector<uint8_t> world = writeWorldFile(buildSceneWorld(scene), &layout);
  const std::vector<uint8_t> block = writeNavMeshBlock(scene.navMesh);
  // The nav mesh block occupies the span from block 13's start to block 14's start, and those
  // bytes must equal the standalone block.
  ASSERT_EQ(layout.blockStart[14] - layout.blockStart[13], block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), world.begin() + long(layout.blockStart[13])));
}

TEST(NavMeshScene, BrokenPolygonsAreRefusedWithTheirLine) {
  const struct {
    const char* line;
    const char* error;
  } rows[] = {
      {"nav hall 0 0 0 1 0 0", "1: nav needs 3 to 12 points"},
      {"nav hall 0 0 0 1 0 0 2 0 0", "1: nav polygon has no area"},
      {"nav hall 0 0 0 0 0 4 1 0 1 4 0 4 4 0 0", "1: nav polygon is not convex"},
      {"nav hall 0 0 0 0 0 4 4 0 4 0.001 0 0", "1: nav polygon repeats a point"},
      {"nav hall 0 0 0 0 0 4 x 0 4", "1: nav point is not three numbers"},
      {"nav", "1: nav needs a part and its points"},
      {"navpart hall slope=2", "1: unknown navpart option slope=2"},
  };
  // Each error is prefixed with its line number, 1 for these single-line texts; 0.001 apart is
  // still close enough to count as a repeated point.
  for (const auto& row : rows) {
    SSceneDesc scene;
    std::string error;
    EXPECT_FALSE(parseSceneText(row.line, scene, error)) << row.line;
    EXPECT_EQ(error, row.error) << row.line;
  }
}
