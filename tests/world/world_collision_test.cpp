// World collision through the BSP, actors registered in its nodes, the
// vicinity search and the geometry notice, on writer-built levels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/game_base.h"
#include "level_fixture.h"
#include "world_test_support.h"

using namespace leveltest;

namespace {

// An actor that counts what the world asks of it.
class CBumper : public CActor {
public:
  // Class entry that getClassType returns; registerClasses registers it with CActor's entry as its
  // parent.
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // Counts each time the world asks, records whether the query's context names this actor at that
  // moment, and reports answer as the hit result. With queryAgain set it also starts a second
  // world query from inside the first.
  bool collideWithMe(CCollisionInfo& query) override {
    ++calls;
    actorInContext = query.context.actor == this;
    if (queryAgain) {
      CCollisionInfo inner;
      inner.setupRay({0, 0, 0}, {1, 0, 0});
      gPortalSet->collisionDetection(inner);
    }
    return answer;
  }
  // Records how many geometry notices arrived and the radius of the last one, so tests can check
  // which actors were reached.
  void notifySetGeometryChanged(const CVector& c, float r) override {
    ++notices;
    noticeRadius = r;
  }
  // Places the actor: its box is min..max around the position, unrotated.
  void place(const CVector& position, const CVector& min, const CVector& max) {
    // Position and rotation are set before the box so that the world centre and bounding radius,
    // read by later tests, are derived from the new placement.
    pos = position;
    rotation.identity();
    setBoundingBox(boxOf(min, max));
  }
  int calls = 0;
  int notices = 0;
  float noticeRadius = 0;
  bool answer = false;
  bool actorInContext = false;
  bool queryAgain = false;
};
// One version value shared by all three class entries.
int CBumper::fileVersion = 1;
CEntityClassType CBumper::registryEntry("CBumper", nullptr, &CBumper::fileVersion, 1, &CActor::registryEntry,
                                        int(sizeof(CBumper)), nullptr);

// Its entry's parent is CBumper's, so a plain "CBumper" class search also matches it, while
// COtherBumper's parent is CActor and it is not matched.
class CBigBumper : public CBumper {
public:
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType CBigBumper::registryEntry("CBigBumper", nullptr, &CBumper::fileVersion, 1, &CBumper::registryEntry,
                                           int(sizeof(CBigBumper)), nullptr);

class COtherBumper : public CBumper {
public:
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType COtherBumper::registryEntry("COtherBumper", nullptr, &CBumper::fileVersion, 1,
                                             &CActor::registryEntry, int(sizeof(COtherBumper)), nullptr);

// The static flag makes registration run once per process even though SetUp calls this before
// every test; the base classes are initialised into the global registry before the test classes
// are added.
void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  CEntity::initClass(gActorClassRegistry);
  CActorBase::initClass(gActorClassRegistry);
  CActor::initClass(gActorClassRegistry);
  for (CEntityClassType* type : {&CBumper::registryEntry, &CBigBumper::registryEntry, &COtherBumper::registryEntry}) {
    gActorClassRegistry->registerEntityClassType(type);
    type->inheritFromParent();
  }
}

// Two rooms split by the plane x = 0: room 1 in front, room 0 behind.
std::vector<SBspNodeRecord> twoRooms() { return {planeNode({1, 0, 0}, 0, 1, 2), leafNode(1), leafNode(0)}; }

class WorldCollision : public ::testing::Test {
protected:
  // Each test builds a fresh level; invalidateCollisionCache is also called again whenever a test
  // edits a room's collision parts after a query has run.
  void SetUp() override {
    registerClasses();
    invalidateCollisionCache();
  }
  // setupState 2 is the state in which putActorIntoBsp registers the actor (state 1 only removes
  // it), and the collision flag makes it a candidate for queries.
  CBumper& actor(CBumper& a) {
    a.setupState = 2;
    a.flags |= CActorBase::eFlag_Collision;
    actors.push_back(&a);
    return a;
  }
  // Places a cube of side 2 * half centred on the position and registers it in the BSP.
  void registerAt(CBumper& a, const CVector& position, float half = 0.5f) {
    actor(a).place(position, {-half, -half, -half}, {half, half, half});
    gPortalSet->putActorIntoBsp(&a);
  }
  std::vector<CBumper*> actors;   // each leaves the container as it is destroyed, before the level
};

// Reads the room marks left by the most recent world query.
bool visited(int room) { return gPortalSet->visitedRoomList[room] != 0; }

}  // namespace

// The ray runs 20 units from x = -5; room 0's wall at x = -10 lies behind the start, so the
// nearest face is room 1's part 1 at x = 5, giving t = (5 - -5) / 20 = 0.5.
TEST_F(WorldCollision, RayAcrossTwoRoomsHitsTheNearestFaceWithItsRoomAndPart) {
  CTestLevel level(2);
  level.roomTree(0, {wallX(-10, 0)});
  level.room(1).collisionParts[1].surface = 21;
  level.room(1).collisionParts[1].flags = 0x40;
  level.room(1).collisionParts[1].breakerIndex = -1;
  level.roomTree(1, {wallX(10, 2), wallX(5, 1)});
  ASSERT_TRUE(level.bsp(twoRooms()));
  CCollisionInfo q;
  q.setupRay({-5, -1, -1}, {15, -1, -1});
  ASSERT_TRUE(gPortalSet->collisionDetection(q));
  EXPECT_FLOAT_EQ(q.t, 0.5f);
  const SCollisionResult& r = q.results[0];
  EXPECT_EQ(r.context.room, 1);
  EXPECT_EQ(r.context.part, 1);
  EXPECT_EQ(r.context.surface, 21);
  EXPECT_EQ(r.context.partWord, 0x40);
  EXPECT_EQ(r.context.breaker, -1);
  EXPECT_EQ(r.position, CVector(5, -1, -1));
  EXPECT_TRUE(visited(0) && visited(1));
  // The query's own context is left clean.
  EXPECT_EQ(q.context.room, -1);
  EXPECT_EQ(q.context.part, -1);

  // A switched-off part (every purpose's mask holds 0x1000) is not hit; a
  // purpose outside the table is given entry 0's mask.
  level.room(1).collisionParts[1].flags = kRoomPartOff;
  invalidateCollisionCache();
  for (int purpose : {0, 16, -3}) {
    q.setupRay({-5, -1, -1}, {15, -1, -1});
    q.purpose = purpose;
    ASSERT_TRUE(gPortalSet->collisionDetection(q)) << purpose;
    EXPECT_FLOAT_EQ(q.t, 0.75f) << purpose;
  }
}

// The ray starts exactly on the plane x = 0; the point lookup sends it to the front room, but the
// ray walk visits the back room first.
TEST_F(WorldCollision, ARayStartingOnAPlaneWalksTheBackFirst) {
  // Room 0's tree reaches past the plane, so the visiting order shows in a stop-at-first hit.
  CTestLevel level(2);
  level.roomTree(0, {wallX(3)});
  level.roomTree(1, {wallX(1)});
  ASSERT_TRUE(level.bsp(twoRooms()));
  EXPECT_EQ(gPortalSet->findRoomForPoint({0, -1, -1}), 1);   // the point descent goes front
  CCollisionInfo q;
  q.setupRay({0, -1, -1}, {10, -1, -1});
  q.stopAtFirst = true;
  ASSERT_TRUE(gPortalSet->collisionDetection(q));
  // Room 0's wall at x = 3 is found first: t = 3 / 10 = 0.3, even though room 1's wall at x = 1 is
  // nearer.
  EXPECT_FLOAT_EQ(q.t, 0.3f);
  EXPECT_EQ(q.results[0].context.room, 0);
  // Half a unit in front of the plane the walk goes front first and room 1's wall is the first
  // hit.
  q.setupRay({0.5f, -1, -1}, {10.5f, -1, -1});
  ASSERT_TRUE(gPortalSet->collisionDetection(q));
  EXPECT_EQ(q.results[0].context.room, 1);
  // Without stop-at-first the nearest wins whatever the order.
  q.setupRay({0, -1, -1}, {10, -1, -1});
  q.stopAtFirst = false;
  ASSERT_TRUE(gPortalSet->collisionDetection(q));
  // Room 1's wall at x = 1 is nearest: t = 1 / 10.
  EXPECT_FLOAT_EQ(q.t, 0.1f);
}

// Both leaves name room 0, yet the ray crossing both still reports its wall at x = 5 with t = 10 /
// 20 = 0.5.
TEST_F(WorldCollision, TwoLeavesOfOneRoomTestItsTreeOnce) {
  CTestLevel level(1);
  level.roomTree(0, {wallX(5)});
  ASSERT_TRUE(level.bsp({planeNode({1, 0, 0}, 0, 1, 2), leafNode(0), leafNode(0)}));
  CCollisionInfo q;
  q.setupRay({-5, -1, -1}, {15, -1, -1});
  ASSERT_TRUE(gPortalSet->collisionDetection(q));
  EXPECT_FLOAT_EQ(q.t, 0.5f);
  // The ray walk's hit leaf is cleared by every tree walk that starts: a
  // second walk of the tree, shortened to the hit, would find nothing and
  // leave it empty.
  EXPECT_NE(intersectedLeafPtr, nullptr);
}

// The ray starts at x = 25, in the leaf of room -1, and ends at x = -5; both rooms' walls at x =
// -50 lie beyond its end.
TEST_F(WorldCollision, LineOfSightFromOutsideEveryRoomIsBlockedOnlyWhenStoppingAtTheFirstHit) {
  // x < 0 room 0; 0 <= x < 20 room 1; beyond 20 no room.
  CTestLevel level(2);
  level.roomTree(0, {wallX(-50)});
  level.roomTree(1, {wallX(-50)});
  ASSERT_TRUE(level.bsp({planeNode({1, 0, 0}, 0, 1, 2), planeNode({1, 0, 0}, 20, 3, 4), leafNode(0), leafNode(-1),
                         leafNode(1)}));
  CCollisionInfo q;
  q.setupRay({25, -1, -1}, {-5, -1, -1});
  q.purpose = 1;
  q.stopAtFirst = true;
  // Purpose 1 with stop-at-first reports blocked when the start lies in no room, yet adds no
  // result and leaves t at its initial value.
  EXPECT_TRUE(gPortalSet->collisionDetection(q));
  EXPECT_EQ(q.getResultCount(), 0);
  EXPECT_FLOAT_EQ(q.t, kCollisionInitialT);
  q.stopAtFirst = false;
  EXPECT_FALSE(gPortalSet->collisionDetection(q));
  // No BSP at all: nothing is hit, not even a line of sight.
  gPortalSet->resetBsp();
  q.stopAtFirst = true;
  EXPECT_FALSE(gPortalSet->collisionDetection(q));
}

// Each query type reaches room 1's wall at x = 0.5 from a start behind the plane; the setup
// functions share one signature, and only the mesh case uses the box and matrix.
TEST_F(WorldCollision, EachWalkFindsAHitBeyondAPlaneFromItsStart) {
  CTestLevel level(2);
  level.room(1).collisionParts[0].surface = 9;
  level.roomTree(1, {wallX(0.5f)});
  ASSERT_TRUE(level.bsp(twoRooms()));
  CBoundingBox3D cube = boxOf({-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f});
  CMatrix identity;
  identity.identity();
  struct Case {
    const char* walk;
    void (*setup)(CCollisionInfo&, const CBoundingBox3D&, const CMatrix&);
  } cases[] = {
      {"ray", [](CCollisionInfo& q, const CBoundingBox3D&, const CMatrix&) { q.setupRay({-1, -1, -1}, {2, -1, -1}); }},
      {"sphere", [](CCollisionInfo& q, const CBoundingBox3D&, const CMatrix&) { q.setupSphereODE({-0.2f, -1, -1}, 1); }},
      {"moving sphere",
       [](CCollisionInfo& q, const CBoundingBox3D&, const CMatrix&) { q.setupMovingSphere({-1, -1, -1}, 0.25f, {2, 0, 0}); }},
      {"particle",
       [](CCollisionInfo& q, const CBoundingBox3D&, const CMatrix&) { q.setupParticle({-1, -1, -1}, {2, 0, 0}, {0, 0, 0}, 1); }},
      {"capsule",
       [](CCollisionInfo& q, const CBoundingBox3D&, const CMatrix&) {
         q.setupCapsule({-1, -1, -1}, {-1, -2, -1}, 0.25f, {2, 0, 0});
       }},
      {"mesh",
       [](CCollisionInfo& q, const CBoundingBox3D& b, const CMatrix& m) {
         q.setupOrientedBox(b, {-1, -1, -1}, m, {2, 0, 0});
       }},
  };
  for (const Case& c : cases) {
    CCollisionInfo q;
    c.setup(q, cube, identity);
    ASSERT_TRUE(gPortalSet->collisionDetection(q)) << c.walk;
    EXPECT_EQ(q.results[0].context.room, 1) << c.walk;
    EXPECT_EQ(q.results[0].context.surface, 9) << c.walk;
    EXPECT_TRUE(visited(1)) << c.walk;
  }
  // Type 0 walks nothing.
  CBumper a;
  // A cube of half size 2 at x = 0.3 spans -1.7 to 2.3, across the plane, and would answer hit if
  // asked.
  registerAt(a, {0.3f, -1, -1}, 2);
  a.answer = true;
  // A default-constructed query has type 0: it returns false, marks no room and never asks the
  // actor.
  CCollisionInfo none;
  EXPECT_FALSE(gPortalSet->collisionDetection(none));
  EXPECT_FALSE(visited(0) || visited(1));
  EXPECT_EQ(a.calls, 0);
}

// The fifth plane-node argument gives the root room 2; its floor at y = 0 is hit by the capsule,
// whose radius 0.5 at y = 0.2 reaches below it.
TEST_F(WorldCollision, AStopAtFirstCapsuleHitInANodesOwnRoomStillWalksTheChildren) {
  // The root node carries room 2 as well as its plane.
  CTestLevel level(3);
  level.roomTree(2, {floorY(0)});
  level.roomTree(0, {floorY(-50)});
  level.roomTree(1, {floorY(-50)});
  ASSERT_TRUE(level.bsp({planeNode({1, 0, 0}, 0, 1, 2, 2), leafNode(1), leafNode(0)}));
  CBumper a;
  // The cube at x = 2 spans 1.5 to 2.5, wholly in front of the plane, so it sits in leaf 1.
  registerAt(a, {2, 0, 0});
  ASSERT_EQ(a.bspLeaf, 1);
  CCollisionInfo q;
  q.setupCapsule({-1, 0.2f, -1}, {3, 0.2f, -1}, 0.5f);
  q.stopAtFirst = true;
  EXPECT_TRUE(gPortalSet->collisionDetection(q));
  EXPECT_TRUE(visited(2) && visited(0) && visited(1));
  // Despite stop-at-first and the hit in room 2, both child rooms are visited and the actor is
  // asked once.
  EXPECT_EQ(a.calls, 1);
  // The mesh walk takes the children first; a hit in the node's own room then ends it.
  CMatrix identity;
  identity.identity();
  CCollisionInfo m;
  // The box spans x = -1 to 3 at y = 0.2, so it overlaps the actor and room 2's floor; the actor
  // is asked before the node's own room ends the walk.
  m.setupOrientedBox(boxOf({-2, -0.5f, -0.5f}, {2, 0.5f, 0.5f}), {1, 0.2f, -1}, identity, {0, 0, 0});
  m.stopAtFirst = true;
  EXPECT_TRUE(gPortalSet->collisionDetection(m));
  EXPECT_EQ(a.calls, 2);
}

TEST_F(WorldCollision, ActorsAreHitThroughCollideWithMeUnlessTheQueryLeavesThemOut) {
  CTestLevel level(2);
  ASSERT_TRUE(level.bsp(twoRooms()));
  CBumper a;
  // The actor at x = 5 lies in front of the plane, in leaf 1, on the ray's path from x = -5 to 15.
  registerAt(a, {5, -1, -1});
  ASSERT_EQ(a.bspLeaf, 1);
  a.answer = true;
  struct Case {
    const char* what;
    void (*narrow)(CCollisionInfo&, CBumper&);
    bool tested;
  } cases[] = {
      {"plain", [](CCollisionInfo&, CBumper&) {}, true},
      {"every actor ignored", [](CCollisionInfo& q, CBumper&) { q.ignoreAllActors(); }, false},
      {"purpose 3", [](CCollisionInfo& q, CBumper&) { q.purpose = 3; }, false},
      {"ignored actor", [](CCollisionInfo& q, CBumper& b) { q.ignoreActor(&b); }, false},
      {"ignored class", [](CCollisionInfo& q, CBumper&) { q.ignoreActorType("CTrigger|CBumper"); }, false},
      {"not collidable", [](CCollisionInfo&, CBumper& b) { b.flags &= ~uint32_t(CActorBase::eFlag_Collision); }, false},
      {"world ignored", [](CCollisionInfo& q, CBumper&) { q.ignoreWorld = true; }, true},
  };
  for (const Case& c : cases) {
    a.calls = 0;
    // Restores the collision flag each pass, because the "not collidable" case clears it.
    a.flags |= CActorBase::eFlag_Collision;
    CCollisionInfo q;
    q.setupRay({-5, -1, -1}, {15, -1, -1});
    c.narrow(q, a);
    EXPECT_EQ(gPortalSet->collisionDetection(q), c.tested) << c.what;
    // With no world geometry, the query's result is exactly whether the actor was asked and
    // answered true.
    EXPECT_EQ(a.calls, c.tested ? 1 : 0) << c.what;
    if (c.tested) {
      EXPECT_TRUE(a.actorInContext) << c.what;
    }
    // The actor is set in the context only while collideWithMe runs; afterwards the query's
    // context is cleared again.
    EXPECT_EQ(q.context.actor, nullptr) << c.what;
  }
}

// Each case checks whether the ray's cheap sphere test lets collideWithMe run for one actor, with
// every other actor's collision flag off.
TEST_F(WorldCollision, TheRaysSphereRejectionFollowsItsFormula) {
  // One node holds every actor; the ray runs from the origin 10 feet along x.
  CTestLevel level(1);
  ASSERT_TRUE(level.bsp({leafNode(0)}));
  struct Case {
    const char* what;
    CVector centre;
    float radius;
    float t;
    bool tested;
  } cases[] = {
      {"start inside", {0.5f, 0, 0}, 1, 1, true},
      {"behind the start", {-3, 0, 0}, 1, 1, false},
      {"beside the ray", {5, 3, 0}, 1, 1, false},
      {"grazing beside", {5, 0.9f, 0}, 1, 1, true},
      {"beyond the end", {12, 0, 0}, 1, 1, false},
      {"reaching back over the end", {10.5f, 0, 0}, 1, 1, true},
      {"beyond the lowered limit", {6, 0, 0}, 0.5f, 0.5f, false},
      {"within the limit", {6, 0, 0}, 0.5f, 1, true},
  };
  // The vector is sized once and never grows, so the addresses handed to the BSP and to actors
  // stay valid.
  std::vector<CBumper> bumpers(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const float h = cases[i].radius / 1.7320508f;   // a cube whose half diagonal is the radius
    actor(bumpers[i]).place(cases[i].centre, {-h, -h, -h}, {h, h, h});
    gPortalSet->putActorIntoBsp(&bumpers[i]);
    // Registered first, then switched off, so each later pass enables exactly one actor.
    bumpers[i].flags &= ~uint32_t(CActorBase::eFlag_Collision);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    CBumper& b = bumpers[i];
    b.flags |= CActorBase::eFlag_Collision;
    CCollisionInfo q;
    q.setupRay({0, 0, 0}, {10, 0, 0});
    q.updateIntersectT(cases[i].t);
    gPortalSet->collisionDetection(q);
    EXPECT_EQ(b.calls, cases[i].tested ? 1 : 0) << cases[i].what;
    b.flags &= ~uint32_t(CActorBase::eFlag_Collision);
  }
}

// The actor's collideWithMe starts a nested world query, which is reported as fatal with the text
// below.
TEST_F(WorldCollision, AWorldQueryFromInsideAWorldQueryIsFatal) {
  CTestLevel level(1);
  ASSERT_TRUE(level.bsp({leafNode(0)}));
  CBumper a;
  registerAt(a, {5, 0, 0});
  a.queryAgain = true;
  CCollisionInfo q;
  q.setupRay({0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(worldtest::fatalText([&] { gPortalSet->collisionDetection(q); }),
            "CPortalSet::collisionDetection - a world query was started inside another");
  // The guard unwound: the next query runs.
  a.queryAgain = false;
  EXPECT_FALSE(gPortalSet->collisionDetection(q));
  // The first call was counted before the nested query failed; the second query asks once more
  // and, with no geometry and answer false, returns false.
  EXPECT_EQ(a.calls, 2);
}

// ---- registration -------------------------------------------------------------

TEST_F(WorldCollision, RegistrationDescendsPastPlanesThatCutOnlyTheSphereAndRefreshesInPlace) {
  CTestLevel level(2);
  ASSERT_TRUE(level.bsp(twoRooms()));
  CBumper a, b;
  // A thin slab in front of the plane: its sphere reaches behind, its box does not.
  actor(a).place({0.1f, 0, 0}, {0, 0, -4}, {2, 8, 4});
  ASSERT_LT(a.worldCenter.x, a.boundingRadius);
  gPortalSet->putActorIntoBsp(&a);
  EXPECT_EQ(a.bspLeaf, 1);
  EXPECT_EQ(a.room, 1);
  EXPECT_EQ(a.roomCount, 1);
  // Its box across the plane: it stays in the root and reaches both rooms.
  actor(b).place({-0.5f, 0, 0}, {0, 0, -4}, {2, 8, 4});
  gPortalSet->putActorIntoBsp(&b);
  EXPECT_EQ(b.bspLeaf, 0);
  EXPECT_EQ(b.room, 1);
  ASSERT_EQ(b.roomCount, 2);
  EXPECT_EQ(b.rooms[0], 0);
  EXPECT_EQ(b.rooms[1], 1);
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 2);

  // Again in the same node: the entry is refreshed, nothing is added.
  a.pos.x = 0.3f;
  a.setBoundingBox(a.localBox);   // re-registers
  ASSERT_EQ(gPortalSet->bspNodeList[1].actors.size(), 1u);
  EXPECT_FLOAT_EQ(gPortalSet->bspNodeList[1].actors[0].centre.x, 1.3f);
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 2);
  // Moved behind the plane: out of node 1, into node 2.
  a.pos.x = -5;
  a.setBoundingBox(a.localBox);
  EXPECT_EQ(a.bspLeaf, 2);
  EXPECT_TRUE(gPortalSet->bspNodeList[1].actors.empty());
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 2);
  // An actor still being set up is only taken out.
  a.setupState = 1;
  gPortalSet->putActorIntoBsp(&a);
  EXPECT_EQ(a.bspLeaf, -1);
  EXPECT_EQ(a.roomCount, 0);
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 1);
}

TEST_F(WorldCollision, RemovalKeepsTheOthersInOrder) {
  CTestLevel level(1);
  ASSERT_TRUE(level.bsp({leafNode(0)}));
  CBumper a, b, c;
  // All three share the one leaf, in registration order.
  for (CBumper* x : {&a, &b, &c}) registerAt(*x, {0, 0, 0});
  b.removeFromBsp();
  const auto& list = gPortalSet->bspNodeList[0].actors;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].actor, &a);
  EXPECT_EQ(list[1].actor, &c);
  a.removeFromBsp();
  c.removeFromBsp();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 0);
  // Removing an actor that is no longer registered leaves the count at zero.
  c.removeFromBsp();   // not registered: nothing changes
  EXPECT_EQ(gPortalSet->actorsInNodesCount, 0);
}

TEST_F(WorldCollision, AnActorReachingNineRoomsKeepsTheEightNearestATieKeepingTheListedRoom) {
  // Planes x = 1 .. 8 in a chain; room i lies between x = i and x = i + 1.
  CTestLevel level(9);
  std::vector<SBspNodeRecord> nodes;
  // Node i has the plane x = i + 1, back child leaf 8 + i (room i) and front child node i + 1; the
  // last plane's front child is leaf 16, room 8.
  for (int i = 0; i < 8; ++i) nodes.push_back(planeNode({1, 0, 0}, float(i + 1), int16_t(i < 7 ? i + 1 : 16), int16_t(8 + i)));
  for (int r = 0; r < 9; ++r) nodes.push_back(leafNode(int16_t(r)));
  ASSERT_TRUE(level.bsp(nodes));
  for (float farthest : {80.0f, 70.0f}) {
    // Rooms 0 to 7 get simulation distances 0 to 70; room 8 gets 50 in the first pass and ties
    // room 7 at 70 in the second.
    for (int r = 0; r < 8; ++r) level.room(r).simulationDistance = float(r) * 10.0f;
    level.room(8).simulationDistance = farthest == 80.0f ? 50.0f : 70.0f;
    CBumper a;
    // The box spans x = -1 to 10, crossing all eight planes, so the actor stays in the root and
    // reaches nine rooms, one more than it keeps.
    actor(a).place({4.5f, 0, 0}, {-5.5f, -1, -1}, {5.5f, 1, 1});
    gPortalSet->putActorIntoBsp(&a);
    EXPECT_EQ(a.bspLeaf, 0);
    EXPECT_EQ(a.room, 4);
    ASSERT_EQ(a.roomCount, 8);
    std::vector<int> rooms(a.rooms, a.rooms + 8);
    // With room 8 at 50, room 7 at 70 is dropped; with both at 70, room 8 is dropped and room 7 is
    // kept.
    if (farthest == 80.0f)
      EXPECT_EQ(rooms, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8}));
    else
      EXPECT_EQ(rooms, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The actor is destroyed at the end of each pass, so it is removed from the BSP and from the
    // fixture's list first.
    a.removeFromBsp();
    actors.pop_back();
  }
}

// ---- vicinity and notices ------------------------------------------------------

TEST_F(WorldCollision, VicinityCountsOverlapsOnlyAndMatchesClassesByHashOrExpression) {
  CTestLevel level(2);
  ASSERT_TRUE(level.bsp(twoRooms()));
  CGameBase game;
  CBumper a;
  CBigBumper b;
  COtherBumper c;
  // Half size 1 / sqrt(3) gives each cube a half diagonal, and so a radius, of 1.
  const float h = 1.0f / 1.7320508f;   // radius 1
  for (auto [x, at] : {std::pair<CBumper*, float>{&a, -1}, {&b, 2}, {&c, 10}}) {
    actor(*x).place({at, 0, 0}, {-h, -h, -h}, {h, h, h});
    gPortalSet->putActorIntoBsp(x);
  }
  game.setActorCount = 3;
  CActor* out[4];
  auto found = [&](int n) { return std::vector<CActor*>(out, out + n); };
  // b's sphere touches the search sphere (radius 1 at x = 0 plus b's 1, 2 apart): not counted.
  EXPECT_EQ(found(gPortalSet->findActorsInVicinity({0, 0, 0}, 1, out, 4, nullptr, 0xFFFFFFFFu)),
            (std::vector<CActor*>{&a}));
  // A search radius of 1.01 puts b's centre 2 away, under 1.01 + 1, so b is counted too.
  EXPECT_EQ(gPortalSet->findActorsInVicinity({0, 0, 0}, 1.01f, out, 4, nullptr, 0xFFFFFFFFu), 2);
  // Radius 20 reaches c at x = 10; with room for only two, the count stops at two.
  EXPECT_EQ(gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, nullptr, 0xFFFFFFFFu), 3);
  EXPECT_EQ(gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 2, nullptr, 0xFFFFFFFFu), 2);
  // The flag mask selects only actors with that bit set, which here is only c.
  c.flags |= 0x1000;
  EXPECT_EQ(found(gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, nullptr, 0x1000)),
            (std::vector<CActor*>{&c}));
  // A plain name matches the class and its subclasses by hash; '|' makes an expression.
  int n = gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, "CBumper", 0xFFFFFFFFu);
  EXPECT_EQ(found(n), (std::vector<CActor*>{&a, &b}));
  // The expression form matches each named class exactly.
  n = gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, "CBigBumper|COtherBumper", 0xFFFFFFFFu);
  EXPECT_EQ(found(n), (std::vector<CActor*>{&b, &c}));
  EXPECT_EQ(gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, "COtherBumper", 0xFFFFFFFFu), 1);
  // The predicate overload.
  n = gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, 0xFFFFFFFFu,
                                       [](CActor* x) { return x->pos.x > 0.0f; });
  EXPECT_EQ(found(n), (std::vector<CActor*>{&b, &c}));
  // With the BSP reset no actor is found; each actor's leaf is then set to -1 so none still claims
  // a node.
  gPortalSet->resetBsp();
  EXPECT_EQ(gPortalSet->findActorsInVicinity({0, 0, 0}, 20, out, 4, nullptr, 0xFFFFFFFFu), 0);
  for (CBumper* x : actors) x->bspLeaf = -1;
}

// The notice at the origin with radius 5 reaches spheres lying wholly within 5 + 50 = 55.
TEST_F(WorldCollision, GeometryNoticeReachesOnlySpheresWhollyWithinFiftyFeetMore) {
  CTestLevel level(2);
  ASSERT_TRUE(level.bsp(twoRooms()));
  CBumper inside, straddling, far, behind;
  const float h = 4.0f / 1.7320508f;   // radius 4
  // Radius-4 spheres: at 50 they end at 54, inside; at 52 they end at 56, outside; at -40 they end
  // at 44, inside, in the other room.
  for (auto [x, at] : {std::pair<CBumper*, float>{&inside, 50}, {&straddling, 52}, {&far, 70}, {&behind, -40}}) {
    actor(*x).place({at, 0, 0}, {-h, -h, -h}, {h, h, h});
    gPortalSet->putActorIntoBsp(x);
  }
  gPortalSet->notifyActorsGeometryChanged({0, 0, 0}, 5);
  EXPECT_EQ(inside.notices, 1);
  EXPECT_FLOAT_EQ(inside.noticeRadius, 5);
  EXPECT_EQ(straddling.notices, 0);
  EXPECT_EQ(far.notices, 0);
  EXPECT_EQ(behind.notices, 1);
}
