// The soft body over the real physics: what setup builds, how startSBS places,
// pushes and anchors the bodies, the per-frame step (freeze, fall-out,
// stretch guard, tween back), the rest queries and the root delta; every
// check reads the physics back.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/softbody.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "core/time_factor.h"
#include "framework/actor.h"
#include "anim/fatal_capture.h"
#include "host/vi/vi.h"
#include "anim/instance_fixture.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/primitive_cylinder.h"
#include "physics/sweep.h"
#include "tools/skeletal_sim_writer.h"

namespace {

using instance_fixture::InstanceTest;

// Passed as the owner's orientation in every startSBS and process call below.
const CMatrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

CVector bodyPos(const dxBody* b) {
  const float* p = BodyGetPosition(b);
  return CVector(p[0], p[1], p[2]);
}

// root (box), spine (capsule, ball), head (cylinder), eye_L (sphere).
std::vector<SSoftBodyBoneText> rig() {
  // The root is a box whose zero third size takes its tip length of 1.5. Spine, head and eye get
  // shapes 2, 3 and 1, which the setup test reads back as capsule, cylinder and sphere.
  SSoftBodyBoneText root, spine, head, eye;
  root.name = "root";
  root.sizes[0] = root.sizes[1] = 0.4f;
  root.sizes[2] = 0.0f;  // takes the tip length
  root.tip[2] = 1.5f;
  spine.name = "spine";
  spine.shape = 2;
  spine.sizes[0] = spine.sizes[1] = 0.4f;
  spine.sizes[2] = 1.2f;
  // Spine's first limit pair (-0.3, 0.4) appears as the hinge stops when hingeAxis is 0 and as the
  // ball motor's first low stop.
  spine.limits[0][0] = -0.3f;
  spine.limits[0][1] = 0.4f;
  head.name = "head";
  head.shape = 3;
  head.sizes[0] = head.sizes[1] = 0.3f;
  head.sizes[2] = 0.6f;
  eye.name = "eye_L";
  eye.shape = 1;
  eye.sizes[0] = eye.sizes[1] = 0.2f;
  eye.sizes[2] = 0.2f;
  return {root, spine, head, eye};
}

class SoftBody : public InstanceTest {
protected:
  void SetUp() override {
    // Created only when absent, so repeated tests reuse the scratch memory already made.
    if (!gScratchMemory) initScratchMemory();   // as the engine's start-up gives it
    InstanceTest::SetUp();
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-200, -50, -200);
    level.max = CVector(200, 50, 200);
    // The quadtree covers ±200 ft across and ±50 ft up and down; the fall-out test places the
    // owner far below it.
    gSweepObjects->initQuadtree(level);
    // NTSC before init keeps the impulse scalar at 60 for the impulse test's k.
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
  }
  void TearDown() override {
    // The reverse of SetUp: the sim is reset before the physics service it built into is killed.
    sim.reset();
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    InstanceTest::TearDown();
  }
  void build(const std::vector<SSoftBodyBoneText>& bones,
             const std::vector<std::pair<std::string, std::string>>& pairs = {}) {
    // The text is kept as a member because the stream reads from its buffer. A failing ASSERT here
    // returns only from build, so the calling test goes on.
    text = writeSoftBodyText(bones, pairs);
    CInStreamMemory in(text.data(), int(text.size()));
    String error;
    ASSERT_TRUE(sim.load(in, error)) << (const char*)error;
    ASSERT_TRUE(sim.setup(instance, error)) << (const char*)error;
  }
  std::string text;
  CSoftBodySim sim;
};

TEST_F(SoftBody, SetupBuildsDisabledGeomsOfEachShapeAndResizesThemOnASecondSetup) {
  build(rig());
  ASSERT_EQ(sim.bodyCount, 4);
  for (int i = 0; i < 4; ++i) {
    dxGeom* g = sim.bones[i]->geom;
    // Every geom gets category 2, the collide bits the stretch test later saves and restores,
    // material 1 and ground type 16. Each starts disabled with its body.
    EXPECT_EQ(g->categoryBits, 2u);
    EXPECT_EQ(GeomGetCollideBits(g), 0x2010D7u);
    EXPECT_EQ(GeomGetMaterial(g), 1);
    EXPECT_EQ(GeomGetGroundType(g), 16);
    EXPECT_FALSE(GeomIsEnabled(g));
    EXPECT_FALSE(BodyIsEnabled(sim.bones[i]->body));
  }
  float box[3];
  GeomBoxGetLengths(sim.bones[0]->geom, box);
  EXPECT_FLOAT_EQ(box[2], 1.5f);  // the root's tip length
  EXPECT_EQ(sim.bones[0]->parentBone, -1);
  EXPECT_FLOAT_EQ(sim.bones[0]->tipOffset.length(), 0.0f);
  float r, len;
  GeomCapsuleGetParams(sim.bones[1]->geom, &r, &len);
  // The capsule's radius is half of size 0 (0.4 / 2 = 0.2).
  EXPECT_FLOAT_EQ(r, 0.2f);
  EXPECT_FLOAT_EQ(len, 0.8f);  // |size 2 - size 0|
  dxGeom* convex = nullptr;
  GeomCylinderGetParams(sim.bones[2]->geom, &r, &len, &convex);
  // The cylinder's radius is half of size 0 (0.3 / 2 = 0.15), and its length is size 2.
  EXPECT_FLOAT_EQ(r, 0.15f);
  EXPECT_FLOAT_EQ(len, 0.6f);
  // The sphere's radius is half of size 0, 0.2 / 2 = 0.1.
  EXPECT_EQ(GeomSphereGetRadius(sim.bones[3]->geom), 0.1f);
  // The parents: spine's and head's direct soft parents; eye_L's parent head.
  EXPECT_EQ(sim.bones[0]->parentSoftBone, nullptr);
  EXPECT_EQ(sim.bones[1]->parentSoftBone, sim.bones[0]);
  EXPECT_EQ(sim.bones[3]->parentSoftBone, sim.bones[2]);

  dxGeom* before[4];
  for (int i = 0; i < 4; ++i) before[i] = sim.bones[i]->geom;
  for (int i = 0; i < 4; ++i) sim.bones[i]->sizes[0] = 0.8f;
  // The root's third size is zeroed again so the box still takes the tip length.
  sim.bones[0]->sizes[2] = 0.0f;
  String error;
  ASSERT_TRUE(sim.setup(instance, error));
  // A second setup resizes the geoms already built rather than making new ones.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sim.bones[i]->geom, before[i]);
  GeomBoxGetLengths(sim.bones[0]->geom, box);
  EXPECT_FLOAT_EQ(box[0], 0.8f);
  GeomCapsuleGetParams(sim.bones[1]->geom, &r, &len);
  EXPECT_FLOAT_EQ(r, 0.4f);
  // Halving still holds on resize: radius 0.8 / 2 = 0.4, and capsule length |1.2 - 0.8| = 0.4.
  EXPECT_FLOAT_EQ(len, 0.4f);
  GeomCylinderGetParams(sim.bones[2]->geom, &r, &len, &convex);
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(len, 0.6f);  // a resized cylinder keeps size 2 as its length
  EXPECT_FLOAT_EQ(GeomSphereGetRadius(sim.bones[3]->geom), 0.4f);
}

TEST_F(SoftBody, SetupNamesTheMissingBoneAndBuildsNothing) {
  std::vector<SSoftBodyBoneText> bones = rig();
  bones[2].name = "tail";
  text = writeSoftBodyText(bones);
  CInStreamMemory in(text.data(), int(text.size()));
  String error;
  ASSERT_TRUE(sim.load(in, error));
  EXPECT_FALSE(sim.setup(instance, error));
  EXPECT_STREQ(error, "Bone 'tail' not found in skeleton.");
  // A failed setup leaves every bone without a body.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sim.bones[i]->body, nullptr);
  // An owner that goes on regardless runs nothing.
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  sim.process(0.1f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  sim.stopSBS();
  EXPECT_FALSE(sim.isSBSActive());
}

TEST_F(SoftBody, JointParametersFollowTheJointType) {
  struct Case {
    int type, hingeAxis, motor;
  };
  for (const Case c : {Case{0, 1, 0}, Case{0, 1, 1}, Case{1, 0, 0}, Case{1, 1, 0}, Case{2, 1, 0}, Case{3, 1, 0},
                       Case{4, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " axis " << c.hingeAxis << " motor " << c.motor);
    sim.reset();
    std::vector<SSoftBodyBoneText> bones = rig();
    // Only root and spine remain, so the spine's joint ties it to the root.
    bones.resize(2);
    bones[1].jointType = c.type;
    bones[1].hingeAxis = c.hingeAxis;
    bones[1].motor = c.motor;
    bones[1].limits[1][0] = -0.7f;
    bones[1].limits[1][1] = 0.8f;
    // The first fixed value shows as the fixed joint's erp and as the slider's ±0.25 stops. The
    // second shows as the fixed joint's cfm.
    bones[1].fixed[0] = 0.25f;
    bones[1].fixed[1] = 0.05f;
    build(bones);
    sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
    CSoftBodyBone& b = *sim.bones[1];
    dxJoint* j = b.joint;
    // The bone's own body is slot 0 and its parent's is slot 1.
    EXPECT_EQ(JointGetBody(j, 0), b.body);
    EXPECT_EQ(JointGetBody(j, 1), sim.bones[0]->body);
    EXPECT_TRUE(JointIsEnabled(j));
    switch (c.type) {
      case 0: {
        EXPECT_EQ(JointGetType(j), kJointTypeBall);
        const auto* m = static_cast<const dxJointAMotor*>(b.angularMotor);
        EXPECT_EQ(m->mode, 1);
        EXPECT_EQ(m->num, 3);
        EXPECT_EQ(m->rel[0], 1);
        EXPECT_EQ(m->rel[2], 2);
        EXPECT_EQ(JointGetBody(b.angularMotor, 0), b.body);
        // With the motor off these read the spine's -0.3 and the second pair's 0.8; with the motor
        // on, both read 0.
        EXPECT_FLOAT_EQ(JointGetAMotorParam(b.angularMotor, 0), c.motor ? 0.0f : -0.3f);
        EXPECT_FLOAT_EQ(JointGetAMotorParam(b.angularMotor, 257), c.motor ? 0.0f : 0.8f);
        EXPECT_FLOAT_EQ(JointGetAMotorParam(b.angularMotor, 512 + 7), 0.1f);
        EXPECT_FLOAT_EQ(JointGetAMotorParam(b.angularMotor, 512 + 8), 0.1f);
        break;
      }
      case 1: {
        EXPECT_EQ(JointGetType(j), kJointTypeHinge);
        // Axis 0 takes the first limit pair (-0.3, 0.4); any other axis takes the second (-0.7,
        // 0.8).
        EXPECT_FLOAT_EQ(JointGetHingeParam(j, 0), c.hingeAxis == 0 ? -0.3f : -0.7f);
        EXPECT_FLOAT_EQ(JointGetHingeParam(j, 1), c.hingeAxis == 0 ? 0.4f : 0.8f);
        EXPECT_FLOAT_EQ(JointGetHingeParam(j, 3), 0.001f);
        EXPECT_FLOAT_EQ(JointGetHingeParam(j, 7), 0.1f);
        EXPECT_FLOAT_EQ(JointGetHingeParam(j, 8), 0.0f);
        // The axis lies along the body's x or y axis (identity rotation here).
        const auto* h = static_cast<const dxJointHinge*>(j);
        EXPECT_NEAR(std::fabs(h->axis1[c.hingeAxis == 0 ? 0 : 1]), 1.0f, 1e-5f);
        break;
      }
      case 2: {
        EXPECT_EQ(JointGetType(j), kJointTypeUniversal);
        const auto* u = static_cast<const dxJointUniversal*>(j);
        for (const dxJointLimitMotor* l : {&u->limot1, &u->limot2}) {
          // Both stops at 0 lock each universal axis, held with erp 0.125 and cfm 0.1.
          EXPECT_FLOAT_EQ(l->loStop, 0.0f);
          EXPECT_FLOAT_EQ(l->hiStop, 0.0f);
          EXPECT_FLOAT_EQ(l->stopERP, 0.125f);
          EXPECT_FLOAT_EQ(l->stopCFM, 0.1f);
        }
        EXPECT_NEAR(std::fabs(u->axis1[1]), 1.0f, 1e-5f);  // first axis: the body's y
        break;
      }
      case 3:
        EXPECT_EQ(JointGetType(j), kJointTypeFixed);
        EXPECT_FLOAT_EQ(j->erp, 0.25f);
        EXPECT_FLOAT_EQ(j->cfm, 0.05f);
        break;
      default: {
        EXPECT_EQ(JointGetType(j), kJointTypeSlider);
        const auto* s = static_cast<const dxJointSlider*>(j);
        EXPECT_FLOAT_EQ(s->limot.loStop, -0.25f);
        EXPECT_FLOAT_EQ(s->limot.hiStop, 0.25f);
        EXPECT_FLOAT_EQ(s->limot.stopCFM, 0.01f);
        // A slider bone's body is also raised to high fidelity.
        EXPECT_EQ(b.body->fidelity, eSimFidelityHigh);
        break;
      }
    }
  }
}

TEST_F(SoftBody, StartPlacesEnablesAndReplacesOnlyAfterAHorizontalMove) {
  build(rig());
  EXPECT_FALSE(sim.isSBSActive());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  EXPECT_TRUE(sim.isSBSActive());
  // Starting arms the ten-second rest countdown and marks the bones as attached.
  EXPECT_FLOAT_EQ(sim.restTimer, 10.0f);
  EXPECT_EQ(sim.attached, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(BodyIsEnabled(sim.bones[i]->body));
    EXPECT_TRUE(GeomIsEnabled(sim.bones[i]->geom));
  }
  // The spine's body sits at its bone origin plus the rotated body offset.
  const CVector spineOrigin = instance.getBoneOrgInBodySpace(1);
  EXPECT_NEAR(bodyPos(sim.bones[1]->body).y, spineOrigin.y, 1e-4f);

  // The rest queries stay false while the timer is above 9, bodies or not.
  for (int i = 0; i < 4; ++i) BodyDisable(sim.bones[i]->body);
  EXPECT_FALSE(sim.isSBSAtRest());
  EXPECT_FALSE(sim.isSBSNearRest());
  // At 5 the timer is under 9, so with every body disabled the sim is at rest; one enabled body
  // then breaks it.
  sim.restTimer = 5.0f;
  EXPECT_TRUE(sim.isSBSAtRest());
  BodyEnable(sim.bones[2]->body);
  EXPECT_FALSE(sim.isSBSAtRest());

  // A push moves the body; a 1.9 ft horizontal move plus any vertical move keeps it there.
  BodySetPosition(sim.bones[1]->body, 5, 6, 7);
  sim.bones[0]->worldPosition = bodyPos(sim.bones[0]->body);
  sim.startSBS(nullptr, instance, CVector(1.9f, 50.0f, 0), kIdentity, nullptr, nullptr, 0);
  // x stays at the pushed 5, so the move was too small to re-place the body.
  EXPECT_FLOAT_EQ(bodyPos(sim.bones[1]->body).x, 5.0f);
  // 2.1 ft along z re-places every body from the pose at the new position.
  sim.startSBS(nullptr, instance, CVector(0, 0, 2.1f), kIdentity, nullptr, nullptr, 0);
  // z is the 2.1 ft move plus the spine's model offset.
  EXPECT_NEAR(bodyPos(sim.bones[1]->body).z, 2.1f + sim.bones[1]->modelPosition.z, 1e-4f);
  EXPECT_NEAR(bodyPos(sim.bones[1]->body).x, sim.bones[1]->modelPosition.x, 1e-4f);
}

TEST_F(SoftBody, AnImpulseAtALocationSharesTheBodyCountAmongTheJoinedNeighbours) {
  // spine is joined to root (its parent) and head (its child): n = 2.
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  // The forces are cleared so the reads below see only the impulse.
  for (int i = 0; i < 4; ++i) BodySetForce(sim.bones[i]->body, 0, 0, 0);
  const CVector at = bodyPos(sim.bones[1]->body);
  const CVector impulse(1, 0, 0);
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, &impulse, &at, 0);
  // k is the impulse scalar over the local time factor and m is 16 lb in mass; the spine gets k·m
  // and each joined neighbour gets 4/3 of that.
  const float k = gPhysics->getImpulseScalar() / sim.localTimeFactor.getTimeFactor();
  const float m = gPhysics->convertLbsToMass(16.0f);
  EXPECT_NEAR(sim.bones[1]->body->force[0], k * m, 1e-3f * k * m);
  EXPECT_NEAR(sim.bones[0]->body->force[0], k * m * 4.0f / 3.0f, 1e-3f * k * m);
  EXPECT_NEAR(sim.bones[2]->body->force[0], k * m * 4.0f / 3.0f, 1e-3f * k * m);
  EXPECT_FLOAT_EQ(sim.bones[3]->body->force[0], 0.0f);  // the eye hangs on the head, not the spine
  EXPECT_FLOAT_EQ(sim.bones[0]->body->linearVelLimit, 200.0f);
  EXPECT_FLOAT_EQ(sim.bones[0]->body->angularVelLimit, 31.415928f);
}

TEST_F(SoftBody, FreezeCountdownFallOutAndTheHero) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  sim.setCollideWithHero(true);
  // While it collides with the hero, even an 11 s step leaves the timer at its full 10.
  sim.process(11.0f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_FLOAT_EQ(sim.restTimer, 10.0f);  // the hero keeps it running
  EXPECT_FALSE(sim.isSBSAtRest());
  sim.setCollideWithHero(false);
  sim.process(4.0f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  // 10 - 4 = 6, and the bodies stay enabled until the timer runs out.
  EXPECT_FLOAT_EQ(sim.restTimer, 6.0f);
  EXPECT_TRUE(BodyIsEnabled(sim.bones[0]->body));
  // 6.5 s overshoots the remaining 6, but the timer stops at 0 rather than -0.5.
  sim.process(6.5f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_FLOAT_EQ(sim.restTimer, 0.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(BodyIsEnabled(sim.bones[i]->body));
    // Freezing disables the bodies but leaves the geoms enabled, so the sim is at rest and still
    // active.
    EXPECT_TRUE(GeomIsEnabled(sim.bones[i]->geom));
  }
  EXPECT_TRUE(sim.isSBSAtRest());
  EXPECT_TRUE(sim.isSBSActive());

  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  // An owner at y = -1000.5 counts as fallen out: the timer drops to 0 and both the bodies and the
  // geoms are disabled.
  sim.process(0.01f, instance, nullptr, CVector(0, -1000.5f, 0), kIdentity, 0, 0);
  EXPECT_FLOAT_EQ(sim.restTimer, 0.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(BodyIsEnabled(sim.bones[i]->body));
    EXPECT_FALSE(GeomIsEnabled(sim.bones[i]->geom));
  }
  EXPECT_TRUE(sim.isSBSAtRest());
  EXPECT_TRUE(sim.isSBSNearRest());
}

// A NaN step passes no time: the freeze countdown and the tween still end.
TEST_F(SoftBody, ANaNStepLeavesTheRestTimerAndTheTweenRunning) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  // A NaN step leaves the timer at 10.
  sim.process(NAN, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_FLOAT_EQ(sim.restTimer, 10.0f);
  // A real 10.5 s step still brings the sim to rest afterwards.
  sim.process(10.5f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_TRUE(sim.isSBSAtRest());

  sim.tweenToAnimation(instance_fixture::kWalk, 5.0f, 1.0f);
  sim.process(NAN, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_TRUE(sim.isTweeningActive());
  // After a NaN step, a 1.1 s step still ends the tween started with 1.0.
  sim.process(1.1f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_FALSE(sim.isTweeningActive());
}

TEST_F(SoftBody, TheStretchGuardNarrowsCollisionsForOneSecond) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  BodySetPosition(sim.bones[2]->body, 0, 10, 0);  // the head 8 ft off its spine
  sim.process(0.1f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  // Only the stretched head is narrowed to bits 2; its bits from setup are saved and a one-second
  // timer starts.
  EXPECT_EQ(GeomGetCollideBits(sim.bones[2]->geom), 2u);
  EXPECT_EQ(sim.bones[2]->savedCollideBits, 0x2010D7u);
  EXPECT_FLOAT_EQ(sim.bones[2]->collideOffTimer, 1.0f);
  EXPECT_EQ(GeomGetCollideBits(sim.bones[1]->geom), 0x2010D7u);
  // At 0.6 s the head is still narrowed; after 1.2 s in all its saved bits are back.
  sim.process(0.6f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_EQ(GeomGetCollideBits(sim.bones[2]->geom), 2u);
  sim.process(0.6f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  EXPECT_EQ(GeomGetCollideBits(sim.bones[2]->geom), 0x2010D7u);
}

TEST_F(SoftBody, GetDeltaLowersTheRootByHalfItsSizeAndMovesEveryBone) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  sim.process(0.0f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  const CVector root = sim.bones[0]->modelPosition, spine = sim.bones[1]->modelPosition;
  const CVector d = sim.getDelta();
  EXPECT_FLOAT_EQ(d.x, root.x);
  // The delta is the root's model position lowered by 0.2, half the root's 0.4 size.
  EXPECT_FLOAT_EQ(d.y, root.y - 0.2f);
  // Each bone's model position is shifted back by the delta.
  EXPECT_FLOAT_EQ(sim.bones[1]->modelPosition.y, spine.y - d.y);
  sim.tweenToAnimation(instance_fixture::kWalk, 0.0f, 1.0f);
  // Once a tween has started, getDelta reports no vertical move.
  EXPECT_EQ(sim.getDelta().y, 0.0f);
}

TEST_F(SoftBody, ARagdollFallsFreezesAndTweensBackToItsAnimation) {
  build(rig());
  instance.setAnimation(instance_fixture::kWalk, 5.0f, 0.0f, -1);
  instance.poseToAnimation();
  // The root's animated position is kept to check the end of the tween against it.
  const CVector animated = instance.getPoseBuffer()[0].position;
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  const float y0 = bodyPos(sim.bones[0]->body).y;
  float t = 0.0f;
  // Physics is stepped before the sim reads the bodies. The 11 s cap ends the loop even if the
  // ten-second countdown never reaches rest.
  while (sim.restTimer > 0.0f && t < 11.0f) {
    gPhysics->process(1.0f / 30.0f, 1);
    sim.process(1.0f / 30.0f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
    t += 1.0f / 30.0f;
  }
  EXPECT_LT(bodyPos(sim.bones[0]->body).y, y0 - 1.0f);  // it fell
  EXPECT_TRUE(sim.isSBSAtRest());
  // The instance's root follows the body.
  EXPECT_NEAR(instance.getBoneOrgInBodySpace(0).y, bodyPos(sim.bones[0]->body).y, 0.05f);

  sim.tweenToAnimation(instance_fixture::kWalk, 5.0f, 1.0f);
  EXPECT_TRUE(sim.isTweeningActive());
  // Half of the one-second tween: the root lies between the frozen body and the animation.
  sim.process(0.5f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  const float half = instance.getPoseBuffer()[0].position.y;
  EXPECT_GT(half, bodyPos(sim.bones[0]->body).y + 0.1f);  // between the ragdoll and the animation
  EXPECT_LT(half, animated.y - 0.1f);
  sim.process(0.6f, instance, nullptr, CVector(0, 0, 0), kIdentity, 0, 0);
  // After 1.1 s in all the tween is done, the sim is inactive, the pose equals the animation and
  // every geom is disabled.
  EXPECT_FALSE(sim.isTweeningActive());
  EXPECT_FALSE(sim.isSBSActive());
  EXPECT_FLOAT_EQ(instance.getPoseBuffer()[0].position.x, animated.x);
  EXPECT_FLOAT_EQ(instance.getPoseBuffer()[0].position.y, animated.y);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(GeomIsEnabled(sim.bones[i]->geom));
}

TEST_F(SoftBody, CollideWithPartHitsTheBoxAroundTheBodyAndNamesItsBone) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  const CVector c = sim.bones[1]->worldPosition;
  CCollisionInfo hit;
  hit.setupRay(c + CVector(-3, 0, 0), c + CVector(3, 0, 0));
  // A ray through the spine's centre hits, and the result names part 1.
  EXPECT_TRUE(sim.collideWithPart(hit, 1));
  EXPECT_EQ(hit.getResult()->context.part, 1);
  CCollisionInfo miss;
  miss.setupRay(c + CVector(-3, 0.5f, 0), c + CVector(3, 0.5f, 0));  // above the 0.4 ft width
  EXPECT_FALSE(sim.collideWithPart(miss, 1));
}

TEST_F(SoftBody, AChainBelowTheRootHangsFromTheWorldWithPinnedBonesAndWelds) {
  std::vector<SSoftBodyBoneText> bones = rig();
  bones.erase(bones.begin());  // spine first: its joint holds it to the world
  bones[1].pinned = 1;         // head
  // "HEAD" with "eye_l" should weld head to eye; "tail" names no soft bone.
  build(bones, {{"HEAD", "eye_l"}, {"head", "tail"}});
  const CVector P(3, 0, 4);
  sim.startSBS(nullptr, instance, P, kIdentity, nullptr, nullptr, 0);
  CSoftBodyBone& spine = *sim.bones[0];
  EXPECT_EQ(JointGetBody(spine.joint, 0), spine.body);
  // Slot 1 is null, so the spine hangs from the world at the owner's position plus its bone
  // origin.
  EXPECT_EQ(JointGetBody(spine.joint, 1), nullptr);
  float a[3];
  JointGetBallAnchor(spine.joint, a);
  const CVector origin = instance.getBoneOrgInBodySpace(1);
  EXPECT_NEAR(a[0], P.x + origin.x, 1e-4f);
  EXPECT_NEAR(a[1], P.y + origin.y, 1e-4f);

  CSoftBodyBone& head = *sim.bones[1];
  EXPECT_EQ(JointGetBody(head.joint, 0), spine.body);  // the pinned head holds its parent
  EXPECT_EQ(JointGetBody(head.joint, 1), nullptr);
  // The pinned head's angular motor holds no body in slot 0.
  EXPECT_EQ(JointGetBody(head.angularMotor, 0), nullptr);
  // The pinned head's own body and geom stay disabled.
  EXPECT_FALSE(BodyIsEnabled(head.body));
  EXPECT_FALSE(GeomIsEnabled(head.geom));

  ASSERT_NE(sim.pairs[0]->joint, nullptr);  // names match without regard to case
  EXPECT_EQ(JointGetBody(sim.pairs[0]->joint, 0), head.body);
  EXPECT_EQ(JointGetBody(sim.pairs[0]->joint, 1), sim.bones[2]->body);
  EXPECT_EQ(sim.pairs[1]->joint, nullptr);  // "tail" is no soft bone

  // The owner walks on: the world anchor follows it.
  sim.process(0.0f, instance, nullptr, CVector(6, 0, 4), kIdentity, 0, 0);
  JointGetBallAnchor(spine.joint, a);
  // The anchor moves from 3 to 6 along x with the owner.
  EXPECT_NEAR(a[0], 6 + origin.x, 1e-4f);

  std::vector<SSoftBodyBoneText> hinged = rig();
  hinged.erase(hinged.begin());
  // A hinge as the first bone's joint cannot hang it from the world, and startSBS stops with a
  // fatal message.
  hinged[0].jointType = 1;
  CSoftBodySim other;
  text = writeSoftBodyText(hinged);
  CInStreamMemory in(text.data(), int(text.size()));
  String error;
  ASSERT_TRUE(other.load(in, error));
  ASSERT_TRUE(other.setup(instance, error));
  EXPECT_EQ(fatalMessageOf([&] { other.startSBS(nullptr, instance, P, kIdentity, nullptr, nullptr, 0); }),
            "CSoftBodySim::startSBS - Don't know what to do");
}

TEST_F(SoftBody, TheLockStepHoldsTheAnimatedAnglesAndLeavesTheBodiesWhereTheyWere) {
  build(rig());
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  BodySetPosition(sim.bones[1]->body, 0.5f, 1.5f, 0.25f);
  // With the argument after kIdentity set to 1, the step holds the animated angles without moving
  // the bodies.
  sim.process(0.0f, instance, nullptr, CVector(0, 0, 0), kIdentity, 1, 0);
  const CVector p = bodyPos(sim.bones[1]->body);
  EXPECT_FLOAT_EQ(p.x, 0.5f);
  EXPECT_FLOAT_EQ(p.z, 0.25f);
  for (int axis = 0; axis < 3; ++axis) {
    // Each axis's motor stops lie 256 parameter slots apart.
    const int o = 256 * axis;
    // The animated pose is straight: every stop closes on the angle it measured there.
    EXPECT_FLOAT_EQ(JointGetAMotorParam(sim.bones[1]->angularMotor, o),
                    JointGetAMotorParam(sim.bones[1]->angularMotor, o + 1));
    EXPECT_NEAR(JointGetAMotorParam(sim.bones[1]->angularMotor, o), 0.0f, 1e-4f);
  }
}

TEST_F(SoftBody, CollideBitSettersMassClosestBodyAndADisabledActor) {
  build(rig());
  sim.setSelfCollide(false);
  // setSelfCollide(false) clears bit 0x2: 0x2010D7 becomes 0x2010D5.
  EXPECT_EQ(GeomGetCollideBits(sim.bones[3]->geom), 0x2010D5u);
  sim.maskCollideBits(0xFFu, 0x100u);
  // 0x2010D5 & 0xFF is 0xD5; the second argument adds no bit here.
  EXPECT_EQ(sim.collideBits, 0xD5u);
  EXPECT_EQ(GeomGetCollideBits(sim.bones[0]->geom), 0xD5u);
  sim.setSelfCollide(true);
  EXPECT_EQ(GeomGetCollideBits(sim.bones[0]->geom), 0xD7u);

  const float m = gPhysics->convertLbsToMass(16.0f);
  // Four bodies of 16 lb each. Passing true counts every body; passing false counts only the
  // enabled ones.
  EXPECT_FLOAT_EQ(sim.getMass(true), 4 * m);
  EXPECT_FLOAT_EQ(sim.getMass(false), 0.0f);  // every body disabled after setup
  sim.startSBS(nullptr, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(sim.getMass(false), 4 * m);
  EXPECT_EQ(sim.getClosestBodyToPoint(bodyPos(sim.bones[1]->body)), sim.bones[1]->body);
  // The eye's body sits on the head's: a tie keeps the earlier bone.
  EXPECT_EQ(sim.getClosestBodyToPoint(bodyPos(sim.bones[3]->body)), sim.bones[2]->body);
  // A point too far from every body yields the first bone's body.
  EXPECT_EQ(sim.getClosestBodyToPoint(CVector(1e20f, 0, 0)), sim.bones[0]->body);

  CActor disabled;
  disabled.createStatus = CActor::kCreateStatusDisabled;
  // Starting for an actor created disabled enables nothing and leaves the sim inactive.
  sim.startSBS(&disabled, instance, CVector(0, 0, 0), kIdentity, nullptr, nullptr, 0);
  EXPECT_FALSE(sim.isSBSActive());
  EXPECT_FALSE(BodyIsEnabled(sim.bones[0]->body));
  EXPECT_FALSE(GeomIsEnabled(sim.bones[0]->geom));
}

}  // namespace
