// Damage spreading through a physics object's components, chunks breaking
// off as transient objects, gibs, isolation of cut-off groups, collisions
// turned into damage, and dying.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/damage_info.h"
#include "physics/physics_object_props.h"
#include "physics/rigid_body.h"
#include "physics_object_fixture.h"
#include "render/chunk_list.h"

namespace {

class PhysicsObjectDamage : public PhysicsObjectFixture {
protected:
  // A hit of the strength at the world point.
  static SDamageInfo hit(float strength, const CVector& at, float continuous = 0.0f) {
    SDamageInfo d;
    d.strength = strength;
    d.continuousStrength = continuous;
    d.collisionNotify.result.position = at;
    return d;
  }
  static std::vector<float> hitPoints(const CPhysicsObjectBase* o) {
    std::vector<float> v;
    for (int i = 0; i < o->componentStatus.n(); ++i) v.push_back(o->componentStatus[i].hitPoints);
    return v;
  }
  static std::vector<int> enabled(const CPhysicsObjectBase* o) {
    std::vector<int> v;
    for (int i = 0; i < o->componentStatus.n(); ++i) v.push_back(o->componentStatus[i].enabled);
    return v;
  }
  std::vector<std::string> actorNames() const {
    std::vector<std::string> v;
    for (CActor* a = game.firstActor; a; a = a->nextActor) v.push_back(a->name);
    return v;
  }
  CPhysicsObjectBase* actorNamed(const char* name) {
    CActor* a = game.findActorByName(name);
    return a ? static_cast<CPhysicsObjectBase*>(CEntity::cast(a, CPhysicsObjectBase::registryEntry.nameHash)) : nullptr;
  }
};

TEST_F(PhysicsObjectDamage, DamageSpreadsFromTheImpactAndIsCutToTheHitPoints) {
  put("row", rowFile({1, 1, 1}));
  const struct {
    float strength, continuous, x;
    std::vector<float> left;
  } rows[] = {
      {15, 0, 0, {0, 5, 10}},     // the struck core empties, the rest goes next door
      {0, 6, 4, {10, 8, 0}},      // continuous damage counts twice
      {30, 0, 2, {0, 0, 0}},      // exactly the hit points: all gone in one pass
      {7, 0, 1, {3, 10, 10}},     // equal distances: the lower index first
      {1e6f, 0, 0, {0, 0, 0}},    // cut to the hit points
      {5, 0, 1e6f, {5, 10, 10}},  // no usable point: from the origin
  };
  for (const auto& r : rows) {
    CPhysicsObjectBase* o = make("row");
    SDamageInfo d = hit(r.strength, CVector(r.x, 0, 0), r.continuous);
    EXPECT_TRUE(o->getHurt(d));
    EXPECT_EQ(hitPoints(o), r.left) << r.strength << " at " << r.x;
  }
}

TEST_F(PhysicsObjectDamage, BreakingTheLastHitPointsRaisesBreakAndWithoutGibChanceGibsEverything) {
  put("row", rowFile({1, 1}));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(25, CVector(0, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(o->hitPoints, 0.0f);
  EXPECT_EQ(enabled(o), (std::vector<int>{0, 0}));
  EXPECT_EQ(o->dieCalled, 0);   // the death comes with a gib chance
}

TEST_F(PhysicsObjectDamage, AnAttackDamagesAnObjectOnce) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(3, CVector(0, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(d.flag292, 1);
  o->getHurt(d);
  EXPECT_EQ(o->hitPoints, 7.0f);
}

// A row whose chunks' own definition ("piece") reads property record 1.
SPhys2bFile heavyChunkFile(uint32_t chunkFlags) {
  SPhys2bFile f = rowFile({2}, 100.0f);
  f.definitions[0].propertiesIndex = 1;
  f.properties.resize(2);
  f.properties[1].flags = chunkFlags;
  return f;
}

TEST_F(PhysicsObjectDamage, AHeavyChunkKeepsTheDamageInTheAccumulatorUntilItBreaks) {
  put("row", heavyChunkFile(10));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo first = hit(10, CVector(0, 0, 0));
  o->getHurt(first);
  EXPECT_EQ(o->damageAccumulator, 10.0f);
  EXPECT_EQ(hitPoints(o), std::vector<float>{100});
  EXPECT_EQ(actorCount(), 0);
  // 100 is no longer more than twice (10 + 0 + 40): it breaks off.
  SDamageInfo second = hit(40, CVector(0, 0, 0));
  o->getHurt(second);
  EXPECT_EQ(enabled(o), std::vector<int>{0});
  EXPECT_EQ(actorNames(), std::vector<std::string>{"TPO0"});
  EXPECT_EQ(o->damageAccumulator, 0.0f);
}

TEST_F(PhysicsObjectDamage, ALocalisedHeavyChunkKeepsTheDamageItself) {
  put("row", heavyChunkFile(10 | 0x40));
  CPhysicsObjectBase* o = make("row");
  o->damageAccumulator = 5.0f;
  SDamageInfo d = hit(10, CVector(0, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(hitPoints(o), std::vector<float>{85});
  EXPECT_EQ(o->damageAccumulator, 0.0f);
}

TEST_F(PhysicsObjectDamage, AllAtOnceAccumulatesThenThrowsEveryChunk) {
  SPhys2bFile f = rowFile({1, 2, 3});
  f.properties[0].flags = 10 | 0x10;
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  SDamageInfo small = hit(5, CVector(0, 0, 0));
  o->getHurt(small);
  EXPECT_EQ(o->damageAccumulator, 5.0f);
  EXPECT_EQ(enabled(o), (std::vector<int>{1, 1, 1}));
  SDamageInfo big = hit(25, CVector(0, 0, 0));
  o->getHurt(big);
  // The core is left without hit points and, with no gib chance, gibbed.
  EXPECT_EQ(enabled(o), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(hitPoints(o)[0], 0.0f);
  EXPECT_EQ(actorNames(), (std::vector<std::string>{"TPO0", "TPO1"}));
  // The debris chunk fades out after the game's debris lifetime; both are chunks.
  CPhysicsObjectBase* debris = actorNamed("TPO1");
  ASSERT_NE(debris, nullptr);
  EXPECT_EQ(debris->deathTimer, game.debrisChunkLifetime);
  EXPECT_TRUE(debris->flags & CActorBase::eFlag_Processable);
  EXPECT_EQ(actorNamed("TPO0")->deathTimer, 0.0f);
  for (const char* n : {"TPO0", "TPO1"}) {
    EXPECT_TRUE(actorNamed(n)->flags & CPhysicsObjectBase::kFlagChunk) << n;
    EXPECT_TRUE(actorNamed(n)->flags & CActorBase::eFlag_Dynamic) << n;
  }
}

TEST_F(PhysicsObjectDamage, AnUnanchoredObjectKeepsTheGroupOfItsLowestComponent) {
  put("row", rowFile({2, 2, 2, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(10, CVector(4, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(enabled(o), (std::vector<int>{1, 1, 0, 0, 0}));
  ASSERT_EQ(actorNames(), (std::vector<std::string>{"TPO0", "TPO1"}));
  // The cut-off pair leaves as one object of the row's own definition, with the pair's geoms.
  CPhysicsObjectBase* pair = actorNamed("TPO1");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->definition, o->definition);
  EXPECT_EQ(enabled(pair), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(pair->hitPoints, 20.0f);
  EXPECT_EQ(o->childGeoms[3], nullptr);
  ASSERT_NE(pair->childGeoms[3], nullptr);
  EXPECT_EQ(GeomGetBody(pair->childGeoms[3]), pair->body);
  EXPECT_EQ(pair->childGeoms[0], nullptr);
  EXPECT_EQ(CPhysicsObjectBase::transferGeomsFromParentDuringSetup, nullptr);
  EXPECT_EQ(o->hitPoints, 20.0f);
}

TEST_F(PhysicsObjectDamage, LosingTheLastAnchorThrowsEveryGroupOff) {
  SPhys2bFile f = rowFile({2, 2, 2, 2});
  auto& c = f.definitions[1].components;
  c[0].flags = 1;
  c[0].neighbours = {1, 3};
  c[1].neighbours = {0, 2};
  c[2].neighbours = {1};
  c[3].neighbours = {0};
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  EXPECT_TRUE(o->lockFlags & CPhysicsObjectBase::kLockAnchored);
  SDamageInfo d = hit(10, CVector(0, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(enabled(o), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(actorNames(), (std::vector<std::string>{"TPO0", "TPO1", "TPO2"}));
  EXPECT_EQ(enabled(actorNamed("TPO1")), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_STREQ(actorNamed("TPO2")->definition->name, "piece");
  EXPECT_EQ(o->dieCalled, 1);   // nothing left
}

// The file bounds the component count only by its size: a chain of 50,000
// chunks, struck next to its end. The isolation check walks the 49,998 kept
// ahead of the break in one flood; it runs in a child, on a thread whose
// 512 KB stack a flood as deep as the chain would overrun (ten bytes a
// level), with a time limit. (A longer chain on the main thread's stack would
// not fit its builder in the heap of a build whose heaps take every new.)
TEST_F(PhysicsObjectDamage, IsolatingTheEndOfALongChainDoesNotRunOutOfStack) {
  constexpr int kCount = 50000;
  {
    // The builder is let go before the load: in a build whose heaps take
    // every new, it would hold a quarter of them.
    SPhys2bFile f;
    f.definitions.push_back(pieceDefinition());
    SPhys2bDefinition chain;
    chain.name = "chain";
    chain.components.resize(kCount);
    for (int i = 0; i < kCount; ++i) {
      SPhys2bComponent& c = chain.components[size_t(i)];
      c.type = 2;
      c.hitPoints = 10.0f;
      c.propertiesIndex = 0;
      if (i > 0) c.neighbours.push_back(i - 1);
      if (i + 1 < kCount) c.neighbours.push_back(i + 1);
    }
    // Only the two ends have parts (the rest have empty boxes, centred on the origin).
    for (int i : {0, kCount - 2, kCount - 1}) {
      chain.components[size_t(i)].tossName = "piece";
      SPhys2bLogicalPart lp;
      lp.type = 1;
      lp.componentIndex = i;
      lp.mass = unitMass(1.0f, i == 0 ? 0.0f : 100.0f + float(i - (kCount - 2)) * 2.0f, 0, 0);
      chain.logicalParts.push_back(lp);
      SPhys2bCollisionPart cp;
      cp.logicalPartIndex = int32_t(chain.logicalParts.size() - 1);
      cp.info.centre[0] = lp.mass.centre[0];
      chain.collisionParts.push_back(cp);
    }
    chain.hitPointThreshold = 10.0f * kCount;
    chain.mass = unitMass(3.0f);
    f.definitions.push_back(chain);
    f.properties.resize(1);
    put("chain", f);
  }
  CPhysicsObjectBase* o = make("chain");
  ASSERT_EQ(o->componentStatus.n(), kCount);

  EXPECT_EXIT(
      {
        alarm(120);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 512 * 1024);
        pthread_t thread;
        const int started = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
              SDamageInfo d = hit(10, CVector(100, 0, 0));  // on the one before last
              static_cast<CPhysicsObjectBase*>(arg)->getHurt(d);
              return nullptr;
            },
            o);
        if (started != 0 || pthread_join(thread, nullptr) != 0) std::_Exit(2);
        bool ok = actorNames() == (std::vector<std::string>{"TPO0", "TPO1"});
        ok = ok && o->componentStatus[kCount - 2].enabled == 0 && o->componentStatus[kCount - 1].enabled == 0;
        for (int i = 0; i < kCount - 2 && ok; ++i) ok = o->componentStatus[i].enabled != 0;
        if (!ok) std::fputs("the chain did not break as expected\n", stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PhysicsObjectDamage, TransientNamesRestartAfterResetAndDeadTransientsAreRecycled) {
  put("row", rowFile({1}));
  CPhysicsObjectDefinition* def = make("row")->definition;
  CMatrix m;
  m.identity();
  CPhysicsObjectBase* a = CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m);
  CPhysicsObjectBase* b = CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m);
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->name, "TPO0");
  EXPECT_STREQ(b->name, "TPO1");
  EXPECT_TRUE(BodyIsEnabled(a->body));   // woken at once outside a damage pass
  a->die();
  EXPECT_EQ(game.firstRecycledActor, a);
  CPhysicsObjectBase::reset();
  CPhysicsObjectBase* again = CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m);
  EXPECT_EQ(again, a);   // from the recycler, keeping its name
  EXPECT_EQ(again->dieCalled, 0);
  EXPECT_EQ(again->hitPoints, 10.0f);
  EXPECT_TRUE(again->isEnabled());
  CPhysicsObjectBase* fresh = CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m);
  EXPECT_STREQ(fresh->name, "TPO0");
  // An unknown class, or one that is no physics object, gives nothing.
  EXPECT_EQ(CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m, "CNoSuchClass"), nullptr);
  EXPECT_EQ(CPhysicsObjectBase::createTransient(def, CVector(0, 0, 0), m, "CPhysicsObjectBase"), nullptr);
}

TEST_F(PhysicsObjectDamage, AComponentWithoutAChunkDefinitionIsSkipped) {
  SPhys2bFile f = rowFile({2, 2});
  f.definitions[1].components[0].tossName = "";
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(10, CVector(0, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(enabled(o), (std::vector<int>{0, 1}));
  EXPECT_EQ(actorCount(), 0);
}

class GibDebris : public PhysicsObjectDamage, public testing::WithParamInterface<uint32_t> {};

// The gibbed component's own record: listed pieces at their meshes' centres,
// or (mode 0x08) random pieces at random points of the component's box.
TEST_P(GibDebris, ACoreOutOfHitPointsIsGibbedIntoItsModelsDebris) {
  CChunkManager::init();
  SPhys2bFile f = rowFile({1, 1});
  f.models = {"crate"};
  f.gibSets = {{{0, 0}, {0, 0}}};
  f.definitions[1].components[0].gibSetIndex = 0;
  f.definitions[1].components[0].propertiesIndex = 1;
  f.properties.resize(2);
  f.properties[1].chance = 1.0f;
  f.properties[1].flags = GetParam();
  STestModel crate;   // one part, box (-1, 0, -1) .. (1, 2, 1)
  put("row", f, {{"crate", crate}});
  CPhysicsObjectBase* o = make("row", CVector(10, 0, 0));
  SDamageInfo d = hit(10, CVector(10, 0, 0));
  o->getHurt(d);
  EXPECT_EQ(enabled(o), (std::vector<int>{0, 1}));
  CChunkList* debris = o->definition->file->models[0].chunkList;
  ASSERT_NE(debris, nullptr);
  ASSERT_NE(debris->chunks, nullptr);   // the pool holds one piece; the second finds none and is skipped
  EXPECT_EQ(debris->chunks->part, 0);
  const CVector at = debris->chunks->position;
  if (GetParam() & CPhysicsObjectBase::kModeGibByVolume) {
    EXPECT_TRUE(at.x >= 9.5f && at.x <= 10.5f && at.y >= -0.5f && at.y <= 0.5f && at.z >= -0.5f && at.z <= 0.5f)
        << at.x << " " << at.y << " " << at.z;
  } else {
    EXPECT_EQ(at, CVector(10, 1, 0));   // the mesh box's centre, carried to the world
  }
  CChunkManager::kill();
}

INSTANTIATE_TEST_SUITE_P(ListedOrByVolume, GibDebris, testing::Values(2u, 10u));

TEST_F(PhysicsObjectDamage, SilentDamageBreaksWithoutSoundAndNothingIsLeftListedForWaking) {
  put("row", rowFile({2, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  SDamageInfo d = hit(10, CVector(2, 0, 0));
  d.damageType = eDamageSilent;
  EXPECT_TRUE(o->damageComponents(d));
  EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 0);
  EXPECT_EQ(CPhysicsObjectBase::wakeUpNow, 1);
  EXPECT_EQ(actorNames(), (std::vector<std::string>{"TPO0", "TPO1"}));
  // The chunks were created during the pass and woken when it ended.
  for (const char* n : {"TPO0", "TPO1"}) EXPECT_TRUE(BodyIsEnabled(actorNamed(n)->body)) << n;
}

TEST_F(PhysicsObjectDamage, HardContactsBecomeDamageAboveTheThreshold) {
  SPhys2bFile f = rowFile({1});
  f.properties[0].firstValue = 1.0f;     // damage factor
  f.properties[0].damageThreshold = 0.0f;
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  SCollisionNotify notice;
  notice.flags[0] = 1;
  notice.result.position.set(0, 0.5f, 0);
  notice.result.normal.set(0, 1, 0);
  notice.vectors[0].set(0, -20, 0);   // the other party comes down at 20 ft/s
  notice.values[0] = 0.0f;
  EXPECT_TRUE(o->convertCollisionToDamage(1, &notice));
  EXPECT_LT(o->hitPoints, 10.0f);
  EXPECT_EQ(o->contactState, 1);

  // The default threshold of 1e30 never gives damage; a skipped notice only marks the touch.
  SPhys2bFile calm = rowFile({1});
  tree.add("physics/calm.phys2b", writePhys2bFile(calm));
  ASSERT_TRUE(tree.mount());
  CPhysicsObjectBase* c = make("calm");
  EXPECT_FALSE(c->convertCollisionToDamage(1, &notice));
  notice.flags[0] = 0;
  c->contactState = 0;
  EXPECT_FALSE(c->convertCollisionToDamage(1, &notice));
  EXPECT_EQ(c->contactState, 1);
  EXPECT_EQ(c->hitPoints, 10.0f);
}

// A fall onto the ground: the contact is made and stopped inside the frame's
// physics steps and delivered after them, when the object already rests or
// bounces back up. Its closing speed is the one from before the steps; the
// velocity after them never damages.
TEST_F(PhysicsObjectDamage, AFallIsJudgedByTheVelocityBeforeTheFramesSteps) {
  SPhys2bFile f = rowFile({2, 2});
  f.properties[0].firstValue = 1.0f;     // damage factor
  f.properties[0].damageThreshold = 60.0f;
  put("row", f);
  CPhysicsObjectBase* o = make("row", CVector(0, 0.5f, 0));
  BodySetLinearVel(o->body, 0, -16, 0);   // the end of a frame of falling
  o->notifyBodyMoved();
  BodySetLinearVel(o->body, 0, 3, 0);     // this frame's steps hit the ground and bounced it
  o->notifyBodyMoved();
  // The notice as the contact notifier makes it: the normal from the object
  // towards the ground, the static ground not moving.
  SCollisionNotify notice;
  notice.flags[0] = 1;
  notice.result.position.set(0, 0, 0);
  notice.result.normal.set(0, -1, 0);
  notice.vectors[0].set(0, 0, 0);
  notice.values[0] = 0.0f;
  EXPECT_TRUE(o->convertCollisionToDamage(1, &notice));
  EXPECT_LT(o->hitPoints, 20.0f);

  // A resting object touching the ground takes nothing.
  CPhysicsObjectBase* calm = make("row", CVector(4, 0.5f, 0));
  EXPECT_FALSE(calm->convertCollisionToDamage(1, &notice));
  EXPECT_EQ(calm->hitPoints, 20.0f);
}

// A breakable falling when a warp puts it at rest elsewhere: its first
// contact there is judged from rest, straight after the warp and after the
// next frame's steps alike, not at the speed of the fall.
TEST_F(PhysicsObjectDamage, AWarpToRestForgetsTheFallBeforeIt) {
  SPhys2bFile f = rowFile({2, 2});
  f.properties[0].firstValue = 1.0f;     // damage factor
  f.properties[0].damageThreshold = 60.0f;
  put("row", f);
  CPhysicsObjectBase* o = make("row", CVector(0, 20.5f, 0));
  BodySetLinearVel(o->body, 0, -16, 0);
  o->notifyBodyMoved();
  o->notifyBodyMoved();   // two frames of falling
  CMatrix upright;
  upright.identity();
  o->warpTo(CVector(6, 0.5f, 0), upright);
  SCollisionNotify notice;
  notice.flags[0] = 1;
  notice.result.position.set(6, 0, 0);
  notice.result.normal.set(0, -1, 0);
  notice.vectors[0].set(0, 0, 0);
  notice.values[0] = 0.0f;
  EXPECT_FALSE(o->convertCollisionToDamage(1, &notice));
  o->notifyBodyMoved();
  EXPECT_FALSE(o->convertCollisionToDamage(1, &notice));
  EXPECT_EQ(o->hitPoints, 20.0f);
}

TEST_F(PhysicsObjectDamage, AHardSlidingContactWithASlideSoundKeepsTheObjectProcessed) {
  SPhys2bFile f = rowFile({1});
  f.properties[0].names[3] = "Slide_Loop";   // N4: the slide loop
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  // Contacts are judged by the velocity the object had when the frame's
  // physics began: it has been moving so since the frame before.
  const auto movingSince = [o](float vx) {
    BodySetLinearVel(o->body, vx, 0, 0);
    o->notifyBodyMoved();
    o->notifyBodyMoved();
  };
  movingSince(10);
  SCollisionNotify notice;
  notice.flags[0] = 1;
  notice.result.position.set(0, -0.5f, 0);
  notice.result.normal.set(0, 1, 0);
  o->convertCollisionToDamage(1, &notice);   // |v_rel|^2 = 100: hard; n x unit(v) = 1: sliding
  EXPECT_EQ(o->contactState, 2);
  EXPECT_TRUE(o->flags & CActorBase::eFlag_Processable);
  movingSince(4);                            // |v_rel|^2 = 16: not hard
  o->contactState = 0;
  o->convertCollisionToDamage(1, &notice);
  EXPECT_EQ(o->contactState, 1);
}

}  // namespace

namespace {

TEST_F(PhysicsObjectDamage, AHardImpactStartsTheImpactSoundAtMostEveryHalfSecond) {
  SPhys2bFile f = rowFile({1});
  f.properties[0].names[2] = "Play_Accept";   // N3: the impact sound
  put("row", f);
  CPhysicsObjectBase* o = make("row");
  SCollisionNotify notice;
  notice.flags[0] = 1;
  notice.result.position.set(0, 0.5f, 0);
  notice.result.normal.set(0, 1, 0);
  notice.vectors[0].set(0, -6, 0);   // |v_rel|^2 = 36: hard, head on
  o->convertCollisionToDamage(1, &notice);
  EXPECT_EQ(o->impactCooldown, 0.5f);
  EXPECT_TRUE(o->flags & CActorBase::eFlag_Processable);
  o->process(0.2f);
  o->convertCollisionToDamage(1, &notice);   // still cooling down
  EXPECT_FLOAT_EQ(o->impactCooldown, 0.3f);
  o->process(0.3f);
  EXPECT_FALSE(o->flags & CActorBase::eFlag_Processable);
  o->convertCollisionToDamage(1, &notice);
  EXPECT_EQ(o->impactCooldown, 0.5f);
}

}  // namespace

namespace {

TEST_F(PhysicsObjectDamage, WithoutTheChunkClassNothingBreaksOffAndTheTransferIsCleared) {
  put("row", rowFile({2, 2, 2, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  CEntityClassTypeRegistry bare(2);   // no "CPhysicsObject" to create chunks as
  gActorClassRegistry = &bare;
  SDamageInfo d = hit(10, CVector(4, 0, 0));
  o->getHurt(d);
  gActorClassRegistry = &registry;
  EXPECT_EQ(enabled(o), (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_EQ(actorCount(), 0);
  EXPECT_EQ(CPhysicsObjectBase::transferGeomsFromParentDuringSetup, nullptr);
  EXPECT_EQ(o->childGeoms[3], nullptr);   // nobody took them; they went with their parts
  EXPECT_NE(o->childGeoms[1], nullptr);
}

TEST_F(PhysicsObjectDamage, AChunkIsPushedByACopyOfTheHitWithThreeTimesTheVelocity) {
  put("row", rowFile({2, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  CGameBase::collisionNotifyQueueCount = 0;
  SDamageInfo d = hit(10, CVector(0, 0, 0));
  d.carriesCollision = 1;
  d.collisionNotify.vectors[0].set(0, 0, -2);
  d.collisionNotify.values[0] = 0.9f;
  d.collisionNotify.result.context.geom = o->childGeoms[1];
  o->getHurt(d);
  ASSERT_EQ(actorNames(), std::vector<std::string>{"TPO0"});
  CPhysicsObjectBase* chunk = actorNamed("TPO0");
  EXPECT_TRUE(chunk->flags & CPhysicsObjectBase::kFlagChunk);
  ASSERT_EQ(CGameBase::collisionNotifyQueueCount, 1);   // the object itself was not pushed: it broke
  const SCollisionNotify& copy = CGameBase::collisionNotifyQueueList[0];
  EXPECT_EQ(copy.result.context.actor, chunk);
  EXPECT_EQ(copy.result.context.geom, nullptr);
  EXPECT_FLOAT_EQ(copy.values[0], 0.3f);
  EXPECT_NEAR(copy.result.normal.length(), 1.0f, 1e-5f);
  CGameBase::collisionNotifyQueueCount = 0;
}

}  // namespace

namespace {

TEST_F(PhysicsObjectDamage, ThrowOutwardsPushesEachChunkAwayFromTheObjectsCentre) {
  SPhys2bFile f = rowFile({1, 2});
  f.properties[0].flags = 2 | 0x04;
  put("row", f);
  CPhysicsObjectBase* o = make("row");   // its box's centre is at x = 1; the chunk's at x = 0
  SDamageInfo d = hit(20, CVector(0, 0, 0));
  o->getHurt(d);
  CPhysicsObjectBase* chunk = actorNamed("TPO0");
  ASSERT_NE(chunk, nullptr);
  const float mass = chunk->getMass();
  ASSERT_GT(mass, 0.0f);
  EXPECT_LE(chunk->linearImpulse.x, -25.0f * mass);
  EXPECT_GE(chunk->linearImpulse.x, -50.0f * mass);
  EXPECT_EQ(chunk->linearImpulse.y, 0.0f);
}

}  // namespace
