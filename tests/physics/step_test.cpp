/*
 * Exercises the rigid-body step from several sides: integration and velocity limits, the contact
 * joint's solver rows, the solver instance's row layout and iteration count, island building and
 * auto-disable, force inputs, and two golden hashes that pin the exact arithmetic. The Step
 * fixture gives each test a fresh world and contact joint group and destroys both afterwards. The
 * tie helper builds a joint that adds no solver rows, so its only effect is to link two bodies
 * into one island. Tests that step many times clear the contact group after each step, so contacts
 * are remade from the current positions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "physics/velocity.h"
#include "physics_fixture.h"

namespace {

// One sub-step, from which the expected values are built; with gravity −32, one step adds −32/60 ≈
// −0.533 to the vertical velocity.
constexpr float kSub = 1.0f / 60.0f;

// Both members are created in declaration order, and the destructor releases them in reverse.
struct Step : ::testing::Test {
  dxWorld* w = WorldCreate();
  dxJointGroup* contacts = JointGroupCreate(0);
  ~Step() override {
    JointGroupDestroy(contacts);
    WorldDestroy(w);
  }
};

// Zero rows and zero unbounded rows, so a joint of this type gives the solver nothing to solve.
void noRows(dxJoint*, dxJointInfo1* info) { info->rowCount = info->unboundedRows = 0; }
void noInfo2(dxJoint*, dxJointInfo2*) {}
// The joint type used by tie; its info callbacks are the empty ones above.
const dxJointVtable kTie = {static_cast<int32_t>(sizeof(dxJoint)), nullptr, noRows, noInfo2, 42};

// Either body may be null, as in the test that first attaches a joint to a single body.
dxJoint* tie(dxWorld* w, dxBody* a, dxBody* b) {
  dxJoint* j = createJoint(w, nullptr, &kTie);
  JointAttach(j, a, b);
  return j;
}

// The contact normal along +y, shared by every makeContacts call.
float unit[3] = {0, 1, 0};

}  // namespace

TEST_F(Step, FreeFallAndVelocityLimits) {
  WorldSetGravity(w, 0, -32, 0);
  dxBody* b = makeBox(w, 0, 10, 0);
  BodySetAngularVel(b, 30, 0, 0);   // clamped per component on setting
  EXPECT_FLOAT_EQ(b->angularVel[0], 15.707964f);
  b->angularVel[0] = 30.0f;          // the step clamps the length
  // The step zeroes this small y component.
  b->angularVel[1] = 0.0005f;
  WorldStepFast1(w, kSub, 0);
  // Velocity is updated before position, so the position moves by the new velocity times kSub: 10
  // − 32/3600 ≈ 9.9911.
  EXPECT_FLOAT_EQ(b->linearVel[1], -32.0f * kSub);
  EXPECT_FLOAT_EQ(b->position[1], 10.0f - 32.0f * kSub * kSub);
  EXPECT_FLOAT_EQ(b->angularVel[0], 15.707964f);
  EXPECT_EQ(b->angularVel[1], 0.0f);
  // lastLinearVel still reads 0 after this first step, even though linearVel has changed.
  EXPECT_EQ(b->lastLinearVel[1], 0.0f);

  // The first box stays in the world. This one checks the small-velocity cutoff with gravity off:
  // y keeps 0.02 exactly while x loses 0.005, so the cutoff lies between the two.
  dxBody* slow = makeBox(w, 5, 0, 0);
  WorldSetGravity(w, 0, 0, 0);
  BodySetLinearVel(slow, 0.005f, 0.02f, 0);
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(slow->linearVel[0], 0.0f);
  EXPECT_EQ(slow->linearVel[1], 0.02f);
}

TEST_F(Step, NothingHappensWithoutEnabledBodies) {
  // BodyCreate, unlike makeBox, leaves the body disabled, so the world has no enabled body.
  dxBody* b = BodyCreate(w);
  BodySetLinearVel(b, 5, 0, 0);
  float pos[1][3] = {{0, 0, 0}};
  makeContacts(w, contacts, b, nullptr, pos, 1, unit, 0.1f);
  // With nothing enabled, the step changes nothing: the velocity of 5 moves nothing, and the
  // contact bookkeeping that a normal step resets is left as it was.
  WorldStepFast1(w, kSub, 10);
  EXPECT_EQ(b->position[0], 0.0f);
  EXPECT_EQ(w->contactCount, 1);          // not reset either
  EXPECT_NE(b->contacts, nullptr);        // nor rotated
}

TEST_F(Step, ContactRowsTargetsAndBounds) {
  WorldSetERP(w, 0.5f);
  dxBody* b = makeBox(w, 0, 0.4f, 0);
  float pos[1][3] = {{0, -0.1f, 0}};
  SurfaceParameters s{};
  dxJointContactGroup* g = makeContacts(w, contacts, b, nullptr, pos, 1, unit, 0.1f, &s);
  dxJointContact* c = contactGroupJoint(g, 0);
  // The normal row's target is 60 × 0.5 × (depth − 0.04), capped at 30: depth 0.1 gives 1.8, and
  // depth 5 gives 148.8, cut to 30. With bounce and an approach speed above bounceVelocity it is
  // bounce × speed, so 0.5 × 4 = 2, and 1 × 40 = 40 is not capped.
  struct Case { float depth; int mode; float bounce, bounceVel; float vy; float expect; } cases[] = {
      {0.1f, 0, 0, 0, 0, 1.8f},          // 60 x 0.5 x 0.06
      {0.03f, 0, 0, 0, 0, 0.0f},         // within the 0.04 ft allowance
      {5.0f, 0, 0, 0, 0, 30.0f},         // capped
      {0.0f, kContactBounce, 0.5f, 0.1f, -4.0f, 2.0f},
      {5.0f, kContactBounce, 1.0f, 0.1f, -40.0f, 40.0f},   // bounce may exceed the cap
      {0.0f, kContactBounce, 0.5f, 5.0f, -4.0f, 0.0f},     // too slow to bounce
  };
  for (auto& k : cases) {
    c->contact.geom.depth = k.depth;
    c->contact.surface.mode = k.mode;
    c->contact.surface.bounce = k.bounce;
    c->contact.surface.bounceVelocity = k.bounceVel;
    // A negative y velocity approaches the up-facing normal; in the last case the speed 4 is below
    // bounceVelocity 5, so there is no bounce.
    b->linearVel[1] = k.vy;
    // Three rows of 32 floats, zeroed so that untouched Jacobian entries read 0; fi starts at −1
    // so that any change shows.
    float J[3 * 32] = {0}, rhs[3] = {0}, cfm[3] = {0}, lo[3], hi[3];
    int32_t fi[3] = {-1, -1, -1};
    // The Jacobian blocks sit at offsets 0, 4, 8 and 12 within a row, and rows are 32 floats
    // apart, so row r begins at J[32·r]. That is why the friction rows are read at J[32] and J[64
    // + 2].
    dxJointInfo2 info{60.0f, 0.5f, J, J + 4, J + 8, J + 12, 32, rhs, cfm, lo, hi, fi};
    __contact_vtable.getInfo2(c, &info);
    EXPECT_FLOAT_EQ(rhs[0], k.expect) << k.depth << " " << k.vy;
    EXPECT_EQ(lo[0], 0.0f);
    EXPECT_EQ(hi[0], kPhysInfinity);
    // Friction 0 still gives the two friction rows, with zero bounds; the
    // plane space of an up normal.
    EXPECT_EQ(lo[1], 0.0f);
    EXPECT_EQ(hi[2], 0.0f);
    // For the up normal, the two friction directions come out as −x and +z.
    EXPECT_FLOAT_EQ(J[32 + 0], -1.0f);
    EXPECT_FLOAT_EQ(J[64 + 2], 1.0f);
  }
  // Without kContactFriction2 both friction rows use friction; with it the
  // second uses friction2; scaled friction points at the normal row.
  c->contact.surface = SurfaceParameters{};
  // Friction and friction2 differ, so the bounds show which one each row used.
  c->contact.surface.friction = 0.5f;
  c->contact.surface.friction2 = 0.25f;
  c->contact.surface.mode = kContactScaledFriction2;
  // Both passes set kContactScaledFriction2, which ties row 2 to row 0 (fi[2] = 0) while row 1
  // keeps fixed bounds (fi[1] = −1).
  for (int mode : {0, static_cast<int>(kContactFriction2)}) {
    c->contact.surface.mode = kContactScaledFriction2 | mode;
    float J[3 * 32] = {0}, rhs[3] = {0}, cfm[3] = {0}, lo[3], hi[3];
    int32_t fi[3] = {-1, -1, -1};
    dxJointInfo2 info{60.0f, 0.5f, J, J + 4, J + 8, J + 12, 32, rhs, cfm, lo, hi, fi};
    __contact_vtable.getInfo2(c, &info);
    EXPECT_EQ(hi[1], 0.5f);
    EXPECT_EQ(lo[2], mode ? -0.25f : -0.5f);
    EXPECT_EQ(fi[1], -1);
    EXPECT_EQ(fi[2], 0);
  }
}

TEST_F(Step, SolverRowsPutTheLowerBodyFirstAndScaleCfmByTheStep) {
  dxBody* a = makeBox(w, 0, 2, 0);
  dxBody* b = makeBox(w, 0, 1, 0);
  float pos[1][3] = {{0, 1.5f, 0}};
  dxJointContactGroup* g = makeContacts(w, contacts, a, b, pos, 1, unit, 0.0f);
  // The order in this array gives the solver indices, so b is 0 and a is 1, although the contact
  // was made with a as its first body.
  dxBody* bodies[2] = {b, a};   // a gets index 1, b index 0
  dxJointContact* c = contactGroupJoint(g, 0);
  c->lambda[0] = 0.25f;
  SSolverInstance s;
  // The calls run in sequence: setup, then unconstrained velocities, then Jacobians over a
  // constraint range; freeMemory ends the instance's use.
  s.setup(w, bodies, 2, nullptr, 0, &c, 1, kSub);
  s.computeUnconstrainedVelocities();
  s.computeJacobianArray(0, s.constraintCount);
  ASSERT_EQ(s.rowCount, 3);
  const float* row = s.rows;
  // The first row of the contact carries its row count 3 as the run length; the next row, 32
  // floats on, carries 0.
  EXPECT_EQ(rowInt(row + kRowBodyA), 0);
  EXPECT_EQ(rowInt(row + kRowBodyB), 1);
  EXPECT_EQ(rowInt(row + kRowRunLength), 3);
  EXPECT_EQ(rowInt(s.rows + 32 + kRowRunLength), 0);
  // Body A is now b, which the contact pushes down (-n).
  EXPECT_LT(row[kRowJA + 1], 0.0f);
  // CFM is 0.00001 times the step rate 1/kSub = 60, i.e. 0.0006.
  EXPECT_FLOAT_EQ(s.cfm[0], 0.00001f * 60.0f);
  EXPECT_EQ(s.lambda[0], 0.25f);   // contacts warm start in full
  s.freeMemory();
}

TEST_F(Step, IterationCounts) {
  // Runs setup and the unconstrained pass for the given bodies, with no joints or contacts passed
  // in, and returns the chosen iteration count.
  auto iterationsFor = [&](int nb, dxBody** bodies) {
    SSolverInstance s;
    s.setup(w, bodies, nb, nullptr, 0, nullptr, 0, kSub);
    s.computeUnconstrainedVelocities();
    int it = s.iterations;
    s.freeMemory();
    return it;
  };
  dxBody* solo = makeBox(w, 0, 0, 0);
  // A lone body gets 10. Tied to another body by a row-less joint it gets 20, even though only
  // solo is handed to setup.
  EXPECT_EQ(iterationsFor(1, &solo), 10);
  dxBody* other = makeBox(w, 3, 0, 0);
  dxJoint* j = tie(w, solo, other);
  EXPECT_EQ(iterationsFor(1, &solo), 20);
  JointDestroy(j);
  BodySetFidelity(solo, eSimFidelityHigh);
  EXPECT_EQ(iterationsFor(1, &solo), 100);
  BodySetFidelity(solo, eSimFidelityNormal);
  // kBodyHeavyStack also forces 100, and the pass clears the flag.
  solo->flags |= kBodyHeavyStack;
  EXPECT_EQ(iterationsFor(1, &solo), 100);
  EXPECT_FALSE(solo->flags & kBodyHeavyStack);

  // Stacks of boxes on the static world.
  struct Case { int boxes; int iterations; } cases[] = {{12, 10}, {13, 22}, {51, 98}, {52, 100}, {60, 100}};
  // The expected counts fit 2 × boxes − 4 from 13 boxes up, capped at 100 (52 boxes gives exactly
  // 100); 12 boxes stays at the base 10.
  for (auto& k : cases) {
    dxWorld* sw = WorldCreate();
    dxJointGroup* g = JointGroupCreate(0);
    // Large enough for the 60-box case.
    dxBody* stack[64];
    float pos[1][3];
    for (int i = 0; i < k.boxes; ++i) {
      stack[i] = makeBox(sw, 0, 0.5f + i, 0);
      pos[0][0] = 0;
      pos[0][1] = static_cast<float>(i);
      pos[0][2] = 0;
      // One contact per box at its bottom face, made with the box below or, for the first box,
      // with the static world.
      makeContacts(sw, g, stack[i], i ? stack[i - 1] : nullptr, pos, 1, unit, 0.0f);
    }
    SSolverInstance s;
    s.setup(sw, stack, k.boxes, nullptr, 0, nullptr, 0, kSub);
    s.computeUnconstrainedVelocities();
    EXPECT_EQ(s.iterations, k.iterations) << k.boxes;
    s.freeMemory();
    JointGroupDestroy(g);
    WorldDestroy(sw);
  }
}

TEST_F(Step, RestingIslandSleepsAtTheSixtyFirstSubStep) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 2, 0, 0);
  tie(w, a, b);
  // The timer starts at 1 and each resting sub-step subtracts kSub; computing t the same way lets
  // the checks compare floats exactly.
  float t = 1.0f;
  for (int n = 1; n <= 60; ++n) {
    WorldStepFast1(w, kSub, 0);
    t = t - kSub;
    ASSERT_EQ(a->autoDisableTimer, t) << n;
    ASSERT_EQ(b->autoDisableTimer, t);
    ASSERT_EQ(1, BodyIsEnabled(a));
  }
  // After 60 steps the float arithmetic leaves a tiny positive remainder rather than 0. It takes a
  // 61st step to reach 0 and disable both bodies of the island.
  EXPECT_GT(a->autoDisableTimer, 0.0f);
  EXPECT_LT(a->autoDisableTimer, 1e-6f);
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(a->autoDisableTimer, 0.0f);
  EXPECT_EQ(0, BodyIsEnabled(a));
  EXPECT_EQ(0, BodyIsEnabled(b));
  EXPECT_EQ(w->enabledBodyCount, 0);
}

TEST_F(Step, MovementRestoresTheWholeIslandAndUnitSpeedIsNotRest) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 2, 0, 0);
  tie(w, a, b);
  for (int n = 0; n < 10; ++n) WorldStepFast1(w, kSub, 0);
  // Ten resting steps have started b's countdown.
  EXPECT_LT(b->autoDisableTimer, 1.0f);
  // A squared speed of exactly 1 does not count as rest, so the next step resets the timers of
  // both bodies in the island to 1.
  a->linearVel[0] = 1.0f;   // |v|^2 = 1 exactly
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(a->autoDisableTimer, 1.0f);
  EXPECT_EQ(b->autoDisableTimer, 1.0f);
  // A fresh island starts its countdown from its largest timer.
  dxBody* c = makeBox(w, 10, 0, 0);
  BodyInputNextFrame(c);
  WorldStepFast1(w, kSub, 0);
  // After BodyInputNextFrame and one step, c reads one sub-step below 0.9.
  EXPECT_EQ(c->autoDisableTimer, 0.9f - kSub);
}

TEST_F(Step, JointPullsADisabledNeighbourIntoTheIsland) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* loner = makeBox(w, 9, 0, 0);
  // BodyCreate leaves b disabled, and the joint is attached first to a alone, then to both bodies.
  dxBody* b = BodyCreate(w);
  BodySetPosition(b, 2, 0, 0);
  dxJoint* j = tie(w, a, nullptr);
  JointAttach(j, a, b);   // attached after a was enabled: b stays disabled
  ASSERT_EQ(0, BodyIsEnabled(b));
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(1, BodyIsEnabled(b));
  // The step enables b through the joint, puts it in a's island and places the two side by side in
  // the enabled list.
  EXPECT_EQ(a->islandIndex, b->islandIndex);
  EXPECT_TRUE(a->nextEnabled == b || b->nextEnabled == a);
  // Islands are numbered in discovery order along the enabled list.
  EXPECT_EQ(w->firstEnabledBody->islandIndex, 0);
  EXPECT_NE(loner->islandIndex, a->islandIndex);
  // Island indices start at 0 at the head of the enabled list and never decrease along it.
  int last = -1;
  for (dxBody* x = w->firstEnabledBody; x; x = x->nextEnabled) {
    EXPECT_GE(x->islandIndex, last);
    last = x->islandIndex;
  }
}

TEST_F(Step, ContactsJoinIslandsAndWakeDisabledBodies) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* sleeper = makeBox(w, 0, 1, 0);
  dxBody* third = makeBox(w, 8, 0, 0);
  BodyDisable(sleeper);
  float pos[1][3] = {{0, 0.5f, 0}};
  makeContacts(w, contacts, sleeper, a, pos, 1, unit, 0.0f);
  // The contact wakes the sleeper and joins it to a's island; the unconnected third box gets an
  // island of its own.
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(1, BodyIsEnabled(sleeper));
  EXPECT_EQ(sleeper->islandIndex, a->islandIndex);
  EXPECT_NE(third->islandIndex, a->islandIndex);
  EXPECT_EQ(w->enabledBodyCount, 3);
  // The step resets the contact count and moves each body's contact list to previousContacts.
  EXPECT_EQ(w->contactCount, 0);
  EXPECT_EQ(a->contacts, nullptr);
  EXPECT_NE(a->previousContacts, nullptr);

  // A locked body touched by a contact stays out of the step and acts as
  // the static world.
  dxBody* post = BodyCreate(w);
  BodySetPosition(post, 8, 1, 0);
  BodyLock(post);
  float pos2[1][3] = {{8, 0.5f, 0}};
  makeContacts(w, contacts, third, post, pos2, 1, unit, 0.0f);
  WorldStepFast1(w, kSub, 0);
  EXPECT_EQ(0, BodyIsEnabled(post));
  EXPECT_EQ(post->position[1], 1.0f);
}

TEST_F(Step, BoxRestsOnTheGroundThroughContacts) {
  WorldSetGravity(w, 0, -32, 0);
  dxBody* b = makeBox(w, 0, 0.5f, 0);
  SurfaceParameters s{};
  s.friction = 0.82f;
  s.mode = kContactScaledFriction1 | kContactScaledFriction2;
  for (int n = 0; n < 120; ++n) {
    // pen is how far the box bottom sits below y = 0; contacts are made only while the bottom is
    // less than 0.01 above the ground.
    float pen = 0.5f - b->position[1];
    if (pen > -0.01f) {
      float pos[4][3] = {{-0.5f, b->position[1] - 0.5f, -0.5f}, {0.5f, b->position[1] - 0.5f, -0.5f},
                         {-0.5f, b->position[1] - 0.5f, 0.5f}, {0.5f, b->position[1] - 0.5f, 0.5f}};
      // Four contacts at the bottom corners, with the current penetration as depth.
      makeContacts(w, contacts, b, nullptr, pos, 4, unit, pen, &s);
    }
    WorldStepFast1(w, kSub, 0);
    JointGroupClear(contacts);
  }
  // The box settles near 0.5 − 0.04 = 0.46, since 0.04 of penetration is left uncorrected.
  EXPECT_NEAR(b->position[1], 0.46f, 0.05f);
  EXPECT_NEAR(b->position[0], 0.0f, 1e-4f);
}

// Transforms of a fixed scene after a fixed number of steps; any change in
// the arithmetic or its order changes this value.
TEST_F(Step, GoldenHashOfAFallingJointedScene) {
  WorldSetGravity(w, 0, -32, 0);
  dxBody* bodies[5];
  for (int i = 0; i < 5; ++i) {
    // The boxes differ in position and in makeBox's last argument, and each spins differently, so
    // rotation enters the hash too.
    bodies[i] = makeBox(w, static_cast<float>(i) * 1.5f, 2.0f + i, 0.25f * i, 1.0f + i);
    BodySetAngularVel(bodies[i], 0.5f * i, 1.0f, -0.3f * i);
  }
  // One body uses finite rotation mode, so that integration path is also in the hash.
  BodySetFiniteRotationMode(bodies[2], 1);
  for (int n = 0; n < 90; ++n) {
    for (int i = 0; i < 5; ++i) {
      float depth = 0.5f - bodies[i]->position[1];
      // Only boxes whose bottom is below y = 0 get a contact this step.
      if (depth > 0.0f) {
        float pos[1][3] = {{bodies[i]->position[0], bodies[i]->position[1] - 0.5f, bodies[i]->position[2]}};
        SurfaceParameters s{};
        s.friction = 0.5f;
        s.mode = kContactBounce | kContactSoftCFM;
        s.bounce = 0.1f;
        s.bounceVelocity = 0.1f;
        s.softCFM = 0.00001f;
        makeContacts(w, contacts, bodies[i], nullptr, pos, 1, unit, depth, &s);
      }
    }
    WorldStepFast1(w, kSub, 0);
    JointGroupClear(contacts);
  }
  // FNV-1a over 40 bytes per body: position (12), quaternion (16) and linear velocity (12); the
  // buffer has room for more than is hashed.
  uint32_t h = 2166136261u;
  for (dxBody* b : bodies) {
    unsigned char bytes[16 * 4];
    std::memcpy(bytes, b->position, 12);
    std::memcpy(bytes + 12, b->quaternion, 16);
    std::memcpy(bytes + 28, b->linearVel, 12);
    for (int i = 0; i < 40; ++i) h = (h ^ bytes[i]) * 16777619u;
  }
  EXPECT_EQ(h, 2544851207u) << std::hex << h;
}

#include "box_stack_scene.h"

// A stack of boxes on the ground through the real colliders: it stands,
// comes to rest and goes to sleep; its transforms hash to a fixed value.
TEST(BoxStack, StandsSleepsAndHashesTheSame) {
  BoxStackScene scene(5, 0.05f);
  for (int n = 0; n < 240; ++n) scene.step();
  const auto& b = scene.bodies();
  for (size_t i = 0; i < b.size(); ++i) {
    // Box i should stand at height 0.5 + i within 0.1, and within 0.05 of an x offset of 0.02 × i.
    EXPECT_NEAR(b[i]->position[1], 0.5f + i, 0.1f) << i;
    EXPECT_NEAR(b[i]->position[0], 0.02f * i, 0.05f) << i;
  }
  EXPECT_EQ(scene.world()->enabledBodyCount, 0);   // the resting stack slept
  // The same FNV-1a hash as above, over position and quaternion only.
  uint32_t h = 2166136261u;
  for (dxBody* x : b) {
    unsigned char bytes[28];
    std::memcpy(bytes, x->position, 12);
    std::memcpy(bytes + 12, x->quaternion, 16);
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  }
  EXPECT_EQ(h, 681112880u) << std::hex << h;
}

namespace {
// Counts callback calls and keeps the last step size passed in.
struct CallbackLog {
  int calls = 0;
  float dt = 0;
};
// Adds 60 upward to the force on each call; adding 0 leaves the torque as it is.
void pushUp(void* context, float* force, float* torque, float dt) {
  auto* log = static_cast<CallbackLog*>(context);
  ++log->calls;
  log->dt = dt;
  force[1] += 60.0f;
  torque[2] += 0.0f;
}
}  // namespace

TEST(StepForces, AccumulatorsCallbacksTimeFactorAndGravityScale) {
  dxWorld* w = WorldCreate();
  WorldSetGravity(w, 0, -32, 0);
  dxBody* ext = makeBox(w, 0, 0, 0);
  // The external force persists while the plain force is consumed by the step. Since 60 × kSub =
  // 1, each gives a velocity of 1 on its axis, as for unit mass.
  BodyAddExternalForce(ext, 60, 0, 0);
  BodyAddForce(ext, 0, 0, 60);
  dxBody* cb = makeBox(w, 10, 0, 0);
  CallbackLog log;
  BodySetNotifyContext(cb, &log);
  BodySetDerivativeCallback(cb, pushUp);
  dxBody* slow = makeBox(w, 20, 0, 0);
  // A time factor of 0.5 halves the step for this body: velocity −32 × kSub × 0.5, and position
  // that velocity times kSub × 0.5.
  BodySetTimeFactor(slow, 0.5f);
  dxBody* floating = makeBox(w, 30, 0, 0);
  BodySetGravityScale(floating, 0.0f);
  WorldStepFast1(w, kSub, 0);
  EXPECT_FLOAT_EQ(ext->linearVel[0], 1.0f);
  EXPECT_FLOAT_EQ(ext->linearVel[2], 1.0f);
  EXPECT_EQ(ext->externalForce[0], 60.0f);   // kept for the frame's other step
  EXPECT_EQ(ext->force[2], 0.0f);            // consumed
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.dt, kSub);
  EXPECT_FLOAT_EQ(cb->linearVel[1], (60.0f - 32.0f) * kSub);
  EXPECT_FLOAT_EQ(slow->linearVel[1], -32.0f * kSub * 0.5f);
  EXPECT_FLOAT_EQ(slow->position[1], -32.0f * kSub * 0.5f * kSub * 0.5f);
  EXPECT_EQ(floating->linearVel[1], 0.0f);
  WorldDestroy(w);
}
