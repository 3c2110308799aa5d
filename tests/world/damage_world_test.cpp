// The world damage pass over writer-built levels: which breakers and actors a
// query reaches through the BSP and the room trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/actor.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "tools/world_writer.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "world_test_support.h"

using worldtest::fatalText;

namespace {

constexpr float kRoomWidth = 100.0f;

CBoundingBox3D box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CBoundingBox3D b;
  b.min = CVector(x0, y0, z0);
  b.max = CVector(x1, y1, z1);
  return b;
}

// A breaker whose faces lie in one room: one 0.5 ft triangle at y = 1 for
// each x given (room-relative), each its own collision part; the first lies
// flat, the others slope at 45 degrees (so that a contact query keeps a
// contact of each: it merges contacts of faces that face the same way).
struct SBreakerAt {
  int room = 0;
  std::vector<float> faces;
};

// Rooms side by side along x, kRoomWidth each; breaker i is named "b<i>" and
// has one intact piece owning its collision parts.
SWorldDesc damageWorld(int rooms, const std::vector<SBreakerAt>& breakers) {
  SWorldDesc world;
  for (int r = 0; r < rooms; ++r) {
    SRoomDesc room;
    room.name = "r" + std::to_string(r);
    room.bounds = box(kRoomWidth * float(r), 0, -10, kRoomWidth * float(r + 1), 10, 10);
    room.streamed = false;
    world.rooms.push_back(room);
  }
  for (size_t i = 0; i < breakers.size(); ++i) {
    const SBreakerAt& at = breakers[i];
    SRoomDesc& room = world.rooms[size_t(at.room)];
    SBreakerDesc b;
    b.name = "b" + std::to_string(i);
    b.box = box(kRoomWidth * float(at.room), 0, 0, kRoomWidth * float(at.room + 1), 2, 1);
    SBreakerPartDesc piece;
    piece.kind = eBreakerPartIntact;
    b.parts.push_back(piece);
    for (size_t f = 0; f < at.faces.size(); ++f) {
      const float x = kRoomWidth * float(at.room) + at.faces[f];
      const float rise = f == 0 ? 0.0f : 0.35f;
      const int part = int(room.collisionParts.size());
      SCollisionPartDesc c;
      c.name = b.name + "_" + std::to_string(part);
      c.bounds = box(x, 1, 0, x + 0.5f, 1 + rise, 0.35f);
      room.collisionParts.push_back(c);
      room.triangles.push_back({CVector(x, 1, 0), CVector(x, 1 + rise, 0.35f), CVector(x + 0.5f, 1, 0), part});
      b.references.push_back({0, int16_t(at.room), int16_t(0x8000 | part)});
    }
    world.breakers.push_back(b);
  }
  return world;
}

const float kIdentity12[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A box query from x0 to x1 over the floor triangles, with room for many results.
struct SBoxQuery {
  SCollisionResult results[64];
  CCollisionInfo q;
  SBoxQuery(float x0, float x1) {
    const float sides[3] = {x1 - x0, 1.0f, 2.0f};
    q.setupBoxODE(CVector(0.5f * (x0 + x1), 1.0f, 0.0f), kIdentity12, sides);
    q.setResultList(results, 0, 64);
  }
  SBoxQuery(const SBoxQuery&) = delete;
  SBoxQuery& operator=(const SBoxQuery&) = delete;
  ~SBoxQuery() { q.setResultList(&q.builtInResult, 0, 1); }
};

// Hit by whatever reaches it; counts its hurts.
struct Target : CActor {
  int hurts = 0;
  bool collideWithMe(CCollisionInfo& query) override {
    SCollisionResult r;
    r.reset();
    query.results[0] = r;
    query.resultCount = 1;
    return true;
  }
  bool getHurt(SDamageInfo&) override {
    ++hurts;
    return true;
  }
};

int filterCalls = 0;
bool refuse(const CCollisionInfo&, SDamageInfo*, void* context) {
  ++filterCalls;
  return context != nullptr;
}

// Accepts, noting the collision parts among the walk's results.
bool noteParts(const CCollisionInfo& walk, SDamageInfo*, void* context) {
  auto* parts = static_cast<std::vector<int>*>(context);
  for (int i = 0; i < walk.resultCount; ++i) parts->push_back(walk.results[i].context.part);
  return true;
}

class DamageWorld : public ::testing::Test {
protected:
  void SetUp() override {
    VelmorVirtualMachine::init();
    CBreaker::initClass();
    filterCalls = 0;
  }
  void TearDown() override {
    for (int n = 0; n < thePortalSet.bspNodeCount; ++n) thePortalSet.bspNodeList[n].actors.clear();
    thePortalSet.unload();
    VelmorVirtualMachine::kill();
  }
  void load(const SWorldDesc& world) {
    TempDisc disc;
    disc.file("sets/test.bst", writeWorldFile(world));
    disc.mount();
    String error;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  }
  static SDamageInfo damage(int attack, float strength = 10.0f) {
    SDamageInfo d;
    d.attackId = attack;
    d.strength = strength;
    return d;
  }
  static float damageOf(int breaker) { return thePortalSet.breakers[size_t(breaker)]->currentDamage; }
  // The node that holds room r.
  static int nodeOfRoom(int r) {
    for (int n = 0; n < thePortalSet.bspNodeCount; ++n)
      if (thePortalSet.bspNodeList[n].room == r) return n;
    return -1;
  }
  static void place(Target& a, int node, const CVector& centre, float radius = 1.0f) {
    a.flags |= CActorBase::eFlag_Collision;
    thePortalSet.bspNodeList[node].actors.push_back({&a, centre, radius});
  }
};

}  // namespace

TEST_F(DamageWorld, EachEnabledBreakerTheQueryCrossesIsHurtOnce) {
  // b0 has two faces inside the query, b2 is switched off, b3 lies beyond it.
  load(damageWorld(1, {{0, {1, 3}}, {0, {5}}, {0, {7}}, {0, {20}}}));
  CBreaker* off = thePortalSet.breakers[2].get();
  off->masterEnable = false;
  off->setPartStatus();

  SBoxQuery all(0, 10);
  std::vector<int> parts;
  EXPECT_EQ(thePortalSet.damageWorld(all.q, damage(1), &noteParts, &parts), 2);
  EXPECT_NE(std::find(parts.begin(), parts.end(), 0), parts.end());   // both of b0's faces were met
  EXPECT_NE(std::find(parts.begin(), parts.end(), 1), parts.end());
  EXPECT_EQ(damageOf(0), 10.0f);   // two faces, one hurt
  EXPECT_EQ(damageOf(1), 10.0f);
  EXPECT_EQ(damageOf(2), 0.0f);
  EXPECT_EQ(damageOf(3), 0.0f);

  // The same attack again counts every breaker listed, whatever it answers,
  // and changes nothing.
  SBoxQuery again(0, 10);
  EXPECT_EQ(thePortalSet.damageWorld(again.q, damage(1), nullptr, nullptr), 2);
  EXPECT_EQ(damageOf(0), 10.0f);

  // A filter is asked once for the room; refusing hurts none of its breakers.
  SBoxQuery refused(0, 10);
  EXPECT_EQ(thePortalSet.damageWorld(refused.q, damage(2), &refuse, nullptr), 0);
  EXPECT_EQ(filterCalls, 1);
  EXPECT_EQ(damageOf(1), 10.0f);

  // Switched on again, the breaker is found by the very next pass (the leaf's
  // triangles were cached while it was off); switched off, it is not.
  off->masterEnable = true;
  off->setPartStatus();
  thePortalSet.breakers[0]->masterEnable = false;
  thePortalSet.breakers[0]->setPartStatus();
  SBoxQuery third(0, 10);
  EXPECT_EQ(thePortalSet.damageWorld(third.q, damage(3), nullptr, nullptr), 2);
  EXPECT_EQ(damageOf(2), 10.0f);
  EXPECT_EQ(damageOf(0), 10.0f);
  EXPECT_EQ(damageOf(1), 20.0f);

  // A ray lists only its nearest face's breaker.
  CCollisionInfo ray;
  ray.setupRay(CVector(5.25f, 3, 0.1f), CVector(5.25f, -1, 0.1f));
  EXPECT_EQ(thePortalSet.damageWorld(ray, damage(4), nullptr, nullptr), 1);
  EXPECT_EQ(damageOf(1), 30.0f);
}

TEST_F(DamageWorld, TheSixtyFifthBreakerListedIsFatal) {
  // A contact query keeps only a few contacts of coplanar faces and a sweep
  // only the nearest, so the list is filled here the way one damage pass's
  // walks fill it: ray walks in damage mode without a reset between them.
  std::vector<SBreakerAt> breakers;
  for (int i = 0; i < 65; ++i) breakers.push_back({0, {1.0f + 1.2f * float(i)}});
  load(damageWorld(1, breakers));
  CBoundingVolumeNode* root = thePortalSet.getRoom(0)->collisionTree.getTree();
  auto rayDown = [&](int breaker) {
    CCollisionInfo ray;
    const float x = 1.25f + 1.2f * float(breaker);
    ray.setupRay(CVector(x, 3, 0.1f), CVector(x, -1, 0.1f));
    return ray.intersectBVT(root);
  };
  bvt_setDamageWorldFlag(true);
  CBoundingVolumeTree::resetIntersectedBreakerCount();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(rayDown(i)) << i;
  EXPECT_TRUE(rayDown(0));    // listed already: no 65th entry
  EXPECT_TRUE(rayDown(63));
  ASSERT_EQ(CBoundingVolumeTree::getIntersectedBreakerCount(), 64);
  EXPECT_EQ(CBoundingVolumeTree::getIntersectedBreaker(63), 63);
  EXPECT_EQ(fatalText([&] { rayDown(64); }), "Too many breakers");
  bvt_setDamageWorldFlag(false);
  testRoom = nullptr;   // the fatal report left the walk where it stopped
}

TEST_F(DamageWorld, QueriesWithoutASideRuleTestOnlyTheRootNode) {
  // Two rooms: the root splits them and holds no room of its own.
  load(damageWorld(2, {{0, {5}}}));
  Target atRoot, inRoom;
  place(atRoot, thePortalSet.bspRoot, CVector(5, 1, 0.2f));
  place(inRoom, nodeOfRoom(0), CVector(5, 1, 0.2f));
  CCollisionInfo capsule, particle, sphere;
  capsule.setupCapsule(CVector(5.2f, 0.5f, 0.1f), CVector(5.2f, 1.5f, 0.1f), 0.2f);
  particle.setupParticle(CVector(5.2f, 3, 0.1f), CVector(0, -10, 0), CVector(0, 0, 0), 1.0f);
  sphere.setupSphereODE(CVector(5.2f, 1.1f, 0.1f), 0.3f);
  int attack = 1;
  for (CCollisionInfo* q : {&capsule, &particle, &sphere}) {
    EXPECT_EQ(thePortalSet.damageWorld(*q, damage(attack++), nullptr, nullptr), 1) << q->primitiveType;
  }
  EXPECT_EQ(atRoot.hurts, 3);
  EXPECT_EQ(inRoom.hurts, 0);
  EXPECT_EQ(damageOf(0), 0.0f);
  // A box over the same place goes down to the room and its breaker.
  SBoxQuery boxed(4, 6);
  EXPECT_EQ(thePortalSet.damageWorld(boxed.q, damage(attack++), nullptr, nullptr), 3);
  EXPECT_EQ(inRoom.hurts, 1);
  EXPECT_EQ(damageOf(0), 10.0f);
  for (int n = 0; n < thePortalSet.bspNodeCount; ++n) thePortalSet.bspNodeList[n].actors.clear();
  thePortalSet.unload();

  // A root that is the room's own node: the particle reaches the breaker.
  SWorldDesc single = damageWorld(1, {{0, {5}}});
  single.buildBsp = false;
  SBspNodeRecord leaf;
  leaf.room = 0;
  leaf.box = single.rooms[0].bounds;
  single.bsp = {leaf};
  load(single);
  CCollisionInfo fall;
  fall.setupParticle(CVector(5.2f, 3, 0.1f), CVector(0, -10, 0), CVector(0, 0, 0), 1.0f);
  EXPECT_EQ(thePortalSet.damageWorld(fall, damage(1), nullptr, nullptr), 1);
  EXPECT_EQ(damageOf(0), 10.0f);
}

TEST_F(DamageWorld, ABoxQueryGoesDownTheSidesItsBoxReaches) {
  // A breaker each side of the wall between the two rooms, an actor in each
  // room's node. The actors' spheres are given by hand to reach across the
  // wall, so that only the walk decides whether a query meets them.
  load(damageWorld(2, {{0, {99.2f}}, {1, {0.3f}}}));
  Target left, right;
  place(left, nodeOfRoom(0), CVector(99.5f, 1, 0), 2.0f);
  place(right, nodeOfRoom(1), CVector(100.5f, 1, 0), 2.0f);
  struct Case {
    float x0, x1;
    int count, leftHurts, rightHurts;
    float leftBreaker, rightBreaker;
  } cases[] = {
      {101, 109, 1, 0, 1, 0, 0},     // inside the second room: its actor only
      {91, 99, 1, 1, 0, 0, 0},       // inside the first
      {98, 102, 4, 1, 1, 10, 10},    // across the wall: both rooms, both breakers
  };
  int attack = 1;
  for (const Case& c : cases) {
    left.hurts = right.hurts = 0;
    SBoxQuery q(c.x0, c.x1);
    EXPECT_EQ(thePortalSet.damageWorld(q.q, damage(attack++), nullptr, nullptr), c.count) << c.x0;
    EXPECT_EQ(left.hurts, c.leftHurts) << c.x0;
    EXPECT_EQ(right.hurts, c.rightHurts) << c.x0;
    EXPECT_EQ(damageOf(0), c.leftBreaker) << c.x0;
    EXPECT_EQ(damageOf(1), c.rightBreaker) << c.x0;
  }

  // Oriented boxes (collide meshes) go by their centres and faces; a moving
  // one by where it starts and ends.
  struct MeshCase {
    float x0, x1, moveX;
    int leftHurts, rightHurts;
  } meshes[] = {
      {101, 109, 0, 0, 1},    // inside the second room
      {98, 102, 0, 1, 1},     // across the wall
      {104, 106, -8, 1, 1},   // from the second room into the first
  };
  CMatrix upright;
  upright.identity();
  for (const MeshCase& c : meshes) {
    left.hurts = right.hurts = 0;
    CCollisionInfo q;
    q.setupOrientedBox(box(-0.5f * (c.x1 - c.x0), -0.5f, -1, 0.5f * (c.x1 - c.x0), 0.5f, 1),
                       CVector(0.5f * (c.x0 + c.x1), 1, 0), upright, CVector(c.moveX, 0, 0));
    thePortalSet.damageWorld(q, damage(attack++), nullptr, nullptr);
    EXPECT_EQ(left.hurts, c.leftHurts) << c.x0;
    EXPECT_EQ(right.hurts, c.rightHurts) << c.x0;
  }
}

TEST_F(DamageWorld, OneNodeHurtsAtMost256OfItsActors) {
  load(damageWorld(2, {}));
  std::vector<Target> crowd(257);
  for (Target& a : crowd) place(a, thePortalSet.bspRoot, CVector(5, 1, 0));
  CCollisionInfo capsule;
  capsule.setupCapsule(CVector(5, 0.5f, 0), CVector(5, 1.5f, 0), 0.5f);
  EXPECT_EQ(thePortalSet.damageWorld(capsule, damage(1), nullptr, nullptr), 256);
  EXPECT_EQ(crowd[255].hurts, 1);
  EXPECT_EQ(crowd[256].hurts, 0);
}
