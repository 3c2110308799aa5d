// The bone-simulation actor base: its setup files, the simulations it
// builds, path following, hits, collision queries and the wind on its cloth.
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "actors/bone_sim_actor.h"
#include "actors/camera_path_actor.h"
#include "actors/wind_actor.h"
#include "physics/softbody.h"
#include "bone_sim_fixture.h"
#include "collision/collide_main.h"
#include "core/random.h"
#include "core/str_list.h"
#include "game/damage_info.h"
#include "render/display_list.h"

namespace {

// Copies a body's position out of the physics engine's float array into a CVector.
CVector bodyPos(const dxBody* b) {
  const float* p = BodyGetPosition(b);
  return CVector(p[0], p[1], p[2]);
}
// Reads the force accumulated on a body that no step has applied yet; the tests compare it after
// calls that add force.
CVector externalForce(const dxBody* b) { return CVector(b->externalForce[0], b->externalForce[1], b->externalForce[2]); }

class BoneSimActor : public BoneSimFixture {
protected:
  void SetUp() override {
    BoneSimFixture::SetUp();
    actor.modelInstance.setModelName("hero");
  }
  void TearDown() override {
    // The actor lets go of its model and bodies before the caches and the physics go.
    actor.~CBoneSimActorBase();
    new (&actor) CBoneSimActorBase;
    actor.modelInstance.setModelName("");
    BoneSimFixture::TearDown();
  }
  bool setUp(CBoneSimActorBase& a) {
    error = "";
    return a.setup(error, warnings);
  }
  // Keys along x from (0, 0, 0), 10 ft apart, a second each.
  void straightPath(int keys) {
    path.setKeyCount(keys);
    for (int i = 0; i < keys; ++i) {
      CSplinePath::SSplineKey* k = path.getKey(i);
      k->position = CVector(10.0f * float(i), 0, 0);
      k->tangentMode = CSplinePath::eTangentsLine;
      k->duration = 1.0f;
    }
    path.setupPath();
  }
  CBoneSimActorBase actor;
  CCameraPathActor path;
  String error;
  CStrList warnings;
};

}  // namespace

TEST(BoneSimActorNames, ClothKeepsTheFolderAndTheSoftBodyDropsTheSkeletalOne) {
  const struct {
    const char* model;
    const char* cloth;
    const char* softBody;
  } rows[] = {{"hero", "hero.jug", "hero.sbs"},
              {"hero.dfm", "hero.jug", "hero.sbs"},
              {"skeletal\\flag.dfm", "skeletal\\flag.jug", "flag.sbs"},
              {"SKELETAL\\flag.dfm", "SKELETAL\\flag.jug", "flag.sbs"},
              {"props\\skeletal.dfm", "props\\skeletal.jug", "props\\skeletal.sbs"}};
  for (const auto& r : rows) {
    char out[256];
    CBoneSimActorBase::clothSetupName(r.model, out, int(sizeof out));
    EXPECT_STREQ(out, r.cloth) << r.model;
    CBoneSimActorBase::softBodySetupName(r.model, out, int(sizeof out));
    EXPECT_STREQ(out, r.softBody) << r.model;
  }
}

TEST_F(BoneSimActor, SetupBuildsBothSimulationsFromTheModelsSetupFiles) {
  actor.hasClothSim = 1;
  actor.collideWithSetOnly = true;
  actor.pos = CVector(0, 3, 0);
  actor.maxWind = CVector(1, 1, 1);
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  ASSERT_NE(actor.clothSim, nullptr);
  EXPECT_EQ(actor.clothSim->boneSimCount, 2);
  // The cloth's ground height is taken from the actor's y position, 3.
  EXPECT_EQ(actor.clothSim->groundHeight, 3.0f);
  ASSERT_NE(actor.softBodySim, nullptr);
  EXPECT_EQ(actor.softBodySim->bodyCount, 3);
  EXPECT_FALSE(actor.softBodySim->selfCollide);
  EXPECT_TRUE(actor.softBodySim->collideWithHero);
  // With collideWithSetOnly, the soft body's collide bits keep only the low two bits.
  EXPECT_EQ(actor.softBodySim->collideBits & ~3u, 0u);   // masked to the set
  EXPECT_TRUE(actor.flags & CActorBase::eFlag_Collision);
  // Setup leaves maxWind at zero even though it was set to (1, 1, 1) beforehand.
  EXPECT_EQ(actor.maxWind, CVector(0, 0, 0));
  EXPECT_EQ(actor.modelInstance.channel(0).animation, 1);
  EXPECT_EQ(actor.cameraPath, nullptr);
  EXPECT_GT(actor.getMass(), 0.0f);
}

TEST_F(BoneSimActor, AMissingSoftBodyFileFailsSetupAndClearsTheFlag) {
  actor.modelInstance.setModelName("plain");   // there is no plain.sbs
  EXPECT_FALSE(setUp(actor));
  // The soft-body file name comes from softBodySetupName, so model plain looks for plain.sbs; the
  // flag is then cleared and no mass is left.
  EXPECT_STREQ(error, "Can't find file plain.sbs");
  EXPECT_EQ(actor.hasSoftBodySim, 0);
  EXPECT_EQ(actor.getMass(), 0.0f);

  CBoneSimActorBase cloth;
  cloth.modelInstance.setModelName("plain");
  cloth.hasClothSim = 1;
  // With the soft body off, the cloth file is the one that is looked for and reported.
  cloth.hasSoftBodySim = 0;
  EXPECT_FALSE(setUp(cloth));
  EXPECT_STREQ(error, "Can't find file plain.jug");
}

TEST_F(BoneSimActor, FollowingNeedsAPathASoftBodyAndABoneInRange) {
  straightPath(2);
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  actor.followCameraPath(0);   // no path named
  EXPECT_FALSE(actor.following);

  CBoneSimActorBase onPath;
  onPath.modelInstance.setModelName("hero");
  onPath.hCameraPath = HActor(&path);
  ASSERT_TRUE(setUp(onPath));
  ASSERT_EQ(onPath.cameraPath, &path);
  // The soft body has three bodies, so 3 and -1 are out of range and leave the actor not
  // following.
  onPath.followCameraPath(3);   // the soft body has bones 0 .. 2
  EXPECT_FALSE(onPath.following);
  onPath.followCameraPath(-1);
  EXPECT_FALSE(onPath.following);
  onPath.followCameraPath(2);
  EXPECT_TRUE(onPath.following);
  EXPECT_EQ(onPath.followBone, 2);
  EXPECT_TRUE(onPath.softBodySim->isSBSActive());
  onPath.pathTime = 0.5f;
  // A second call while following changes neither the bone nor the path time.
  onPath.followCameraPath(1);   // already following
  EXPECT_EQ(onPath.followBone, 2);
  EXPECT_EQ(onPath.pathTime, 0.5f);
}

TEST_F(BoneSimActor, ThePulledBoneIsDampedAndPushedTowardsThePathPoint) {
  straightPath(2);
  actor.hCameraPath = HActor(&path);
  actor.deleteAtEndOfPath = false;
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  actor.followCameraPath(0);
  dxBody* body = actor.softBodySim->bones[0]->body;
  BodySetLinearVel(body, 2, 0, 0);
  const CVector start = bodyPos(body);
  const float dt = 1.0f / 60.0f;
  actor.followPath(dt);
  // The velocity is damped by the factor 1 - 15 dt: at dt = 1/60 that is 0.75, so 2 becomes 1.5.
  EXPECT_FLOAT_EQ(BodyGetLinearVel(body)[0], 2.0f * (1.0f - 15.0f * dt));
  const CVector d = path.getWPosForTime(dt) - start;
  const float s = gPhysics->getImpulseScalar2();
  // The expected force points from the body toward the path point at time dt, with length mass ×
  // min(dt, distance) × s², where s is the physics impulse scalar.
  const CVector expected = d * (actor.softBodySim->getMass(true) * std::fmin(dt, d.length()) * s * s / d.length());
  const CVector got = externalForce(body);
  EXPECT_NEAR(got.x, expected.x, 1e-3f * std::fabs(expected.x) + 1e-6f);
  EXPECT_NEAR(got.y, expected.y, 1e-3f * std::fabs(expected.y) + 1e-6f);
  EXPECT_NEAR(got.z, expected.z, 1e-3f * std::fabs(expected.z) + 1e-6f);
  // A long frame damps by a half at most (the step is held to a thirtieth).
  BodySetLinearVel(body, 2, 0, 0);
  actor.followPath(0.1f);
  // A step of 0.1 s is held to 1/30, giving 1 - 15/30 = 0.5, so 2 becomes 1.
  EXPECT_FLOAT_EQ(BodyGetLinearVel(body)[0], 1.0f);
}

TEST_F(BoneSimActor, ThePathsEndStopsFollowingOrDisablesTheActor) {
  straightPath(3);
  const float total = path.getTotalTime();
  ASSERT_GT(total, 1.0f);
  for (bool deleteAtEnd : {false, true}) {
    SCOPED_TRACE(deleteAtEnd);
    CBoneSimActorBase a;
    a.modelInstance.setModelName("hero");
    a.hCameraPath = HActor(&path);
    a.deleteAtEndOfPath = deleteAtEnd;
    ASSERT_TRUE(setUp(a));
    a.followCameraPath(1);
    // Time reaches total - 0.5 and then exactly total; following ends only once the time passes
    // the total.
    a.followPath(total - 0.5f);
    EXPECT_TRUE(a.following);
    a.followPath(0.5f);   // exactly at the end is not past it
    EXPECT_TRUE(a.following);
    a.followPath(0.1f);
    // Past the end, deleteAtEndOfPath disables the actor and leaves following set; otherwise
    // following is cleared and the actor stays enabled.
    EXPECT_EQ(a.isEnabled(), !deleteAtEnd);
    EXPECT_EQ(a.following, deleteAtEnd);
  }
}

TEST_F(BoneSimActor, ARepeatedAttackUsesStrengthZeroForRadiusAndForce) {
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  actor.startProcessing();
  dxBody* root = actor.softBodySim->bones[0]->body;
  // A hit 1.5 ft from the root body: inside the hard radius, outside the soft one.
  SDamageInfo hit;
  hit.strength = 20.0f;
  hit.collisionNotify.result.position = bodyPos(root) + CVector(1.5f, 0, 0);
  // The attack comes from 4 ft behind the hit point along -z, so the push on the root is along +z.
  hit.wSourceOfDamage = hit.collisionNotify.result.position + CVector(0, 0, -4);
  // All bodies start disabled so the checks can tell whether the hit wakes the root.
  for (int i = 0; i < actor.softBodySim->bodyCount; ++i) BodyDisable(actor.softBodySim->bones[i]->body);
  EXPECT_TRUE(actor.getHurt(hit));
  // The first hit keeps strength 20, wakes the root and adds 5 along +z.
  EXPECT_EQ(hit.strength, 20.0f);
  EXPECT_TRUE(BodyIsEnabled(root));
  EXPECT_NEAR(externalForce(root).z, 5.0f, 1e-5f);
  EXPECT_NEAR(externalForce(root).x, 0.0f, 1e-5f);

  BodyDisable(root);
  EXPECT_TRUE(actor.getHurt(hit));   // the same attack again
  // Reusing the same SDamageInfo repeats its attackId, so getHurt sets strength to 0; at 1.5 ft
  // that adds no force and leaves the root disabled.
  EXPECT_EQ(hit.strength, 0.0f);
  EXPECT_FALSE(BodyIsEnabled(root));
  EXPECT_NEAR(externalForce(root).z, 5.0f, 1e-5f);

  // Close enough for the small radius: the weak push.
  SDamageInfo close;
  close.strength = 20.0f;
  // Sharing the attack id makes this a repeated attack too, so it is handled with strength 0.
  close.attackId = hit.attackId;
  close.collisionNotify.result.position = bodyPos(root) + CVector(0.5f, 0, 0);
  close.wSourceOfDamage = close.collisionNotify.result.position + CVector(0, 0, -4);
  EXPECT_TRUE(actor.getHurt(close));
  EXPECT_EQ(close.strength, 0.0f);
  EXPECT_TRUE(BodyIsEnabled(root));
  // At 0.5 ft the strength-0 push still adds 2.5 along +z on top of the earlier 5, since no step
  // has cleared the force, and it wakes the root.
  EXPECT_NEAR(externalForce(root).z, 7.5f, 1e-5f);
}

TEST_F(BoneSimActor, CollisionQueriesFollowThePurposeRules) {
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  actor.startProcessing();
  const CVector centre = actor.softBodySim->bones[0]->worldPosition;
  CBoneSimActorBase other;
  const struct {
    int purpose;
    bool fromActor;
    bool hits;
  } rows[] = {{0, false, true}, {1, false, false}, {4, false, false}, {12, false, false},
              {8, false, true}, {8, true, true},   {2, true, true}};
  for (const auto& r : rows) {
    CCollisionInfo q;
    // The ray runs 3 ft either side of the root bone's world position along x.
    q.setupRay(centre + CVector(-3, 0, 0), centre + CVector(3, 0, 0));
    q.purpose = r.purpose;
    q.sourceActor = r.fromActor ? &other : nullptr;
    EXPECT_EQ(actor.collideWithMe(q), r.hits) << r.purpose << " " << r.fromActor;
  }

  // Without a soft body purpose 0 is never tested, and an actor's query needs
  // collideWithActors unless it is a damage probe.
  CBoneSimActorBase bare;
  bare.modelInstance.setModelName("hero");
  bare.hasSoftBodySim = 0;
  ASSERT_TRUE(setUp(bare));
  const struct {
    int purpose;
    bool fromActor;
    bool withActors;
    bool tested;
  } bareRows[] = {{0, false, false, false}, {8, true, false, false}, {8, true, true, true},
                  {5, true, false, true},   {8, false, false, true}, {4, false, true, false}};
  for (const auto& r : bareRows) {
    bare.collideWithActors = r.withActors;
    CCollisionInfo q;
    q.setupRay(CVector(-5, 0.5f, 0), CVector(5, 0.5f, 0));
    q.purpose = r.purpose;
    q.sourceActor = r.fromActor ? &other : nullptr;
    CCollisionInfo reference;
    reference.setupRay(CVector(-5, 0.5f, 0), CVector(5, 0.5f, 0));
    // A plain ray against the skeletal model gives the answer a tested query would give, so each
    // row expects that answer only when the purpose rules let the query through.
    const bool model = bare.collideWithMySkeletalModel(reference, bare.modelInstance);
    EXPECT_EQ(bare.collideWithMe(q), r.tested && model) << r.purpose << " " << r.fromActor << " " << r.withActors;
  }
}

// The level wind pushes the cloth first, then the random wind; both
// randomise per point, so the order shows in the result.
TEST_F(BoneSimActor, TheClothTakesTheLevelWindThenTheRandomWind) {
  actor.hasClothSim = 1;
  actor.hasSoftBodySim = 0;
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  CDeformableModelInstance copy;
  bind(copy, "hero");
  copy.setAnimation(1, 0.0f, 0.0f, 0);
  CClothSim reference;
  ASSERT_TRUE(reference.load("hero.jug", error));
  ASSERT_TRUE(reference.setup(copy, error));
  reference.setWorldGroundHeight(0.0f);
  actor.setMinWind(CVector(1, 0, 0));
  // The random wind per component lies between these two: x = 1 + 2u, y = 2u, z = u for a unit
  // random u, as the reference below rebuilds it.
  actor.setMaxWind(CVector(3, 2, 1));
  const float savedMax = gWind->magMax, savedMin = gWind->magMin;
  // The level wind's magnitude range is fixed for the test and restored at the end.
  gWind->magMin = 4.0f;
  gWind->magMax = 6.0f;
  gWind->computeWindVector();
  const float dt = 1.0f / 30.0f;
  const CVector zero(0, 0, 0);

  // Reseeding before both the actor and the reference makes them draw the same random numbers.
  gRandomNumber = 12345;
  actor.process(dt);
  const int32_t after = gRandomNumber.load();

  gRandomNumber = 12345;
  CVector random;
  random.x = 1 + 2 * randomUnit();
  random.y = 2 * randomUnit();
  random.z = randomUnit();
  CVector level;
  ASSERT_TRUE(gWind->getWindVel(actor.pos, level));
  // The reference applies the level wind before the random wind, the order the actor must follow
  // for the tips to match.
  reference.applyForceToSystem(level * dt, true);
  reference.applyForceToSystem(random * dt, true);
  reference.process(dt, copy, &zero, &actor.pos, &actor.rotation, 2);
  // Equal generator state afterwards shows that the reference drew as many random numbers as the
  // actor.
  EXPECT_EQ(gRandomNumber.load(), after);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(actor.clothSim->boneSims[i].tip.x, reference.boneSims[i].tip.x) << i;
    EXPECT_FLOAT_EQ(actor.clothSim->boneSims[i].tip.z, reference.boneSims[i].tip.z) << i;
  }
  gWind->magMin = savedMin;
  gWind->magMax = savedMax;
  gWind->computeWindVector();
}

TEST_F(BoneSimActor, ASoftBodyAtRestIsNotSteppedAndDoesNotMoveTheActor) {
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  actor.pos = CVector(1, 2, 3);
  // The soft body has not been started, so it counts as at rest and process leaves pos unchanged.
  ASSERT_TRUE(actor.softBodySim->isSBSAtRest());   // never started
  actor.process(1.0f / 30.0f);
  EXPECT_EQ(actor.pos, CVector(1, 2, 3));
}

// Only the game's derived class is placed: the base has no factory.
TEST(BoneSimActorClass, IsRegisteredWithoutAFactory) {
  CEntityClassTypeRegistry registry(4);
  CBoneSimActorBase::initClass(&registry);
  String error;
  // The class is registered with no factory, so creating it by name fails with this message.
  EXPECT_EQ(registry.createByClassName("CBoneSimActorBase", error), nullptr);
  EXPECT_STREQ(error, "Can't create instance of abstract type CBoneSimActorBase");
  EXPECT_EQ(CBoneSimActorBase::registryEntry.latestFileVersion, 1);
  CBoneSimActorBase actor;
  // The defaults are a placeholder model, soft body on, cloth off, shadow rendering on and
  // deletion at the path's end.
  EXPECT_STREQ(actor.modelInstance.modelName, "placeholder.dfm");
  EXPECT_EQ(actor.hasSoftBodySim, 1);
  EXPECT_EQ(actor.hasClothSim, 0);
  EXPECT_TRUE(actor.rendersShadow);
  EXPECT_TRUE(actor.deleteAtEndOfPath);
}

// A shadow-casting copy first (flag 4 only when the actor casts shadows),
// then the model without the shadow bit.
TEST_F(BoneSimActor, TheShadowCopyIsAddedBeforeTheModel) {
  ASSERT_TRUE(setUp(actor)) << (const char*)error;
  CDisplayList list;
  for (bool casts : {true, false}) {
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
    actor.castShadows = casts;
    actor.addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 2) << casts;
    // Node 0 is the shadow copy: of the bits in 0x807, only 0x4 may be set, and only when
    // castShadows is on.
    EXPECT_EQ(list.nodes[0].flags & 0x807u, casts ? 0x4u : 0u);
    EXPECT_EQ(list.nodes[1].flags & 0x4u, 0u);
    // Node 1 is the model: bit 0x4 is clear and at least one of the low two bits is set.
    EXPECT_NE(list.nodes[1].flags & 0x3u, 0u);
  }
  actor.rendersShadow = false;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  actor.addToDisplayList(list);
  // With rendersShadow off, only the model node is added.
  EXPECT_EQ(list.nodeCount, 1);
}
