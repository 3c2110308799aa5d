/*
 * Tests the body, joint and joint-group bookkeeping of the physics world, with no solving step.
 * Each test gets a fresh world from the fixture. A joint type with no constraint rows lets the
 * tests join bodies and watch only how bodies are listed, enabled, locked and unlinked, and how
 * group stacks are allocated. The last test drives a limit/motor directly with a hand-built row
 * buffer to check its parameter clamps and the rows it writes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "physics/joint_internal.h"
#include "physics_fixture.h"

namespace {

struct World : ::testing::Test {
  // Each test starts from a new world. The destructor frees whatever the test left in it, apart
  // from joints owned by a group.
  dxWorld* w = WorldCreate();
  ~World() override { WorldDestroy(w); }
};

// A minimal joint type for framework tests: no rows.
void noRows(dxJoint*, dxJointInfo1* info) { info->rowCount = info->unboundedRows = 0; }
void noInfo2(dxJoint*, dxJointInfo2*) {}
// The first field is the byte size of one joint, which the group test uses to predict where the
// next joint lands in a block. The last field, 42, is what JointGetType reports.
const dxJointVtable kTestVtable = {static_cast<int32_t>(sizeof(dxJoint)) + 24, nullptr, noRows, noInfo2, 42};

// Creates a test joint, in group g when given, and attaches it to a and b. Either body may be
// null.
dxJoint* link(dxWorld* w, dxBody* a, dxBody* b, dxJointGroup* g = nullptr) {
  dxJoint* j = createJoint(w, g, &kTestVtable);
  JointAttach(j, a, b);
  return j;
}

}  // namespace

TEST_F(World, NewBodyDefaultsAndEnabling) {
  EXPECT_FLOAT_EQ(w->erp, 0.2f);
  EXPECT_FLOAT_EQ(w->cfm, 0.00001f);
  dxBody* b = BodyCreate(w);
  EXPECT_EQ(b->flags, kBodyDisabled);
  EXPECT_EQ(0, BodyIsEnabled(b));
  EXPECT_EQ(1, BodyIsAutoDisableCandidate(b));
  EXPECT_FLOAT_EQ(b->angularVelLimit, 15.707964f);
  EXPECT_EQ(b->linearVelLimit, 1000.0f);
  EXPECT_EQ(b->fidelity, 1);
  EXPECT_EQ(b->invMass, 1.0f);
  EXPECT_EQ(b->quaternion[0], 1.0f);
  EXPECT_EQ(w->bodyCount, 1);
  EXPECT_EQ(w->enabledBodyCount, 0);
  BodyEnable(b);
  EXPECT_EQ(1, BodyIsEnabled(b));
  // Enabling sets the auto-disable timer to 1.0 and clears the candidate state.
  EXPECT_EQ(b->autoDisableTimer, 1.0f);
  EXPECT_EQ(0, BodyIsAutoDisableCandidate(b));
  EXPECT_EQ(w->enabledBodyCount, 1);
  // Input for the next frame lowers the timer to 0.9 and sets the input flag.
  BodyInputNextFrame(b);
  EXPECT_EQ(b->autoDisableTimer, 0.9f);
  EXPECT_TRUE(b->flags & kBodyInputThisFrame);
  // Setting force or torque leaves the timer alone, but adding a force refills it to 1.0.
  BodySetForce(b, 1, 2, 3);
  BodySetTorque(b, 1, 2, 3);
  EXPECT_EQ(b->autoDisableTimer, 0.9f);
  BodyAddForce(b, 1, 0, 0);
  EXPECT_EQ(b->autoDisableTimer, 1.0f);
  // Disabling unlinks the body from the enabled list: the count and the list head both drop.
  BodyDisable(b);
  EXPECT_EQ(w->enabledBodyCount, 0);
  EXPECT_EQ(w->firstEnabledBody, nullptr);
  BodyDestroy(b);
  EXPECT_EQ(w->bodyCount, 0);
}

TEST_F(World, VelocitiesClampAndPointVelocities) {
  dxBody* b = BodyCreate(w);
  // Each component is clamped on its own to the 1000 limit: 2000 becomes 1000, -2000 becomes
  // -1000, and 5 is kept.
  BodySetLinearVel(b, 2000, -2000, 5);
  EXPECT_EQ(b->linearVel[0], 1000.0f);
  EXPECT_EQ(b->linearVel[1], -1000.0f);
  EXPECT_EQ(b->linearVel[2], 5.0f);
  BodySetAngularVel(b, 0, 0, 1);
  BodySetPosition(b, 1, 0, 0);
  float v[3];
  BodyGetPointVel(b, 2, 0, 0, v);   // w x r = z x x = y
  EXPECT_FLOAT_EQ(v[1], -1000.0f + 1.0f);
  // A force of (0,1,0) at (2,0,0) has lever arm (1,0,0) from the body at x = 1. The cross product
  // (1,0,0)×(0,1,0) gives a torque z of 1.
  BodyAddForceAtPos(b, 0, 1, 0, 2, 0, 0);
  EXPECT_FLOAT_EQ(b->torque[2], 1.0f);
}

TEST_F(World, MassZeroAndSingularInertia) {
  dxBody* b = BodyCreate(w);
  Mass m;
  MassSetZero(&m);
  // Zero mass gives zero inverse mass and inverse inertia, so the body cannot be moved by forces.
  BodySetMass(b, &m);
  EXPECT_EQ(b->invMass, 0.0f);
  for (float f : b->invInertia) EXPECT_EQ(f, 0.0f);
  m.mass = 2.0f;   // inertia still all zero: singular
  // Mass 2 inverts to 0.5. The singular inertia is replaced by identity: indices 0 and 5 are
  // diagonal entries of the row-stride-4 matrix, and index 1 is off-diagonal.
  BodySetMass(b, &m);
  EXPECT_EQ(b->invMass, 0.5f);
  EXPECT_EQ(b->invInertia[0], 1.0f);
  EXPECT_EQ(b->invInertia[5], 1.0f);
  EXPECT_EQ(b->invInertia[1], 0.0f);
}

TEST_F(World, EnablingWakesTheJointedChainUpToALock) {
  dxBody* a = BodyCreate(w);
  dxBody* b = BodyCreate(w);
  dxBody* c = BodyCreate(w);
  link(w, a, b);
  link(w, b, c);
  // Enabling one body wakes every body reachable through joints.
  BodyEnable(a);
  EXPECT_EQ(1, BodyIsEnabled(b));
  EXPECT_EQ(1, BodyIsEnabled(c));
  EXPECT_EQ(w->enabledBodyCount, 3);
  BodyDisable(a);
  BodyDisable(b);
  BodyDisable(c);
  b->flags |= kBodyLocked;
  // The wake walk stops at the locked body b, so c beyond it is not reached either.
  BodyEnable(a);
  EXPECT_EQ(1, BodyIsEnabled(a));
  EXPECT_EQ(0, BodyIsEnabled(b));
  EXPECT_EQ(0, BodyIsEnabled(c));
  EXPECT_EQ(w->enabledBodyCount, 1);
}

TEST_F(World, LockingHoldsTheWholeChainStill) {
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 1, 0, 0);
  dxBody* c = makeBox(w, 2, 0, 0);
  link(w, a, b);
  link(w, b, c);
  BodySetLinearVel(c, 3, 0, 0);
  // Locking one body locks its whole connected chain. Each body is disabled, its velocity is
  // zeroed (c had 3), and later external forces and torques are dropped.
  BodyLock(a);
  for (dxBody* x : {a, b, c}) {
    EXPECT_EQ(1, BodyIsLocked(x));
    EXPECT_EQ(0, BodyIsEnabled(x));
    EXPECT_EQ(x->linearVel[0], 0.0f);
    BodyAddExternalForce(x, 5, 5, 5);
    BodyAddExternalForceAtPos(x, 5, 5, 5, 1, 1, 1);
    BodyAddExternalTorque(x, 5, 5, 5);
    EXPECT_EQ(x->externalForce[0], 0.0f);
    EXPECT_EQ(x->externalTorque[0], 0.0f);
  }
  EXPECT_EQ(w->enabledBodyCount, 0);
  // A locked body ignores enabling.
  BodyEnable(b);
  EXPECT_EQ(0, BodyIsEnabled(b));
  // Joining a free body to the locked group frees the group (still disabled).
  dxBody* d = BodyCreate(w);
  // Linking unlocks a, b and c but does not enable them.
  link(w, d, c);
  for (dxBody* x : {a, b, c}) EXPECT_EQ(0, BodyIsLocked(x));
  EXPECT_EQ(0, BodyIsEnabled(a));
}

TEST_F(World, JointAttachThreadsNodesAndReverses) {
  dxBody* a = BodyCreate(w);
  dxBody* b = BodyCreate(w);
  dxJoint* j = link(w, a, b);
  // Each body's list holds the joint node that names the other body: a gets node[1], which points
  // at b.
  EXPECT_EQ(a->firstJoint, &j->node[1]);
  EXPECT_EQ(a->firstJoint->body, b);
  EXPECT_EQ(b->firstJoint, &j->node[0]);
  EXPECT_EQ(b->firstJoint->body, a);
  EXPECT_EQ(JointGetType(j), 42);
  // A connection counts unless the joint's type equals the excluded type, here 42.
  EXPECT_EQ(1, AreConnectedExcluding(a, b, 9));
  EXPECT_EQ(0, AreConnectedExcluding(a, b, 42));
  // Attaching with a null first body moves b into node[0] and sets the reversed flag. JointGetBody
  // still answers by the caller's indices: index 1 gives b, and index 0 or the out-of-range 2
  // gives null.
  JointAttach(j, nullptr, b);
  EXPECT_EQ(a->firstJoint, nullptr);
  EXPECT_EQ(j->node[0].body, b);
  EXPECT_TRUE(j->flags & kJointReversed);
  EXPECT_EQ(JointGetBody(j, 1), b);
  EXPECT_EQ(JointGetBody(j, 0), nullptr);
  EXPECT_EQ(JointGetBody(j, 2), nullptr);
  EXPECT_EQ(w->jointCount, 1);
  // Destroying the body leaves the joint attached to nothing.
  BodyDestroy(b);
  EXPECT_EQ(j->node[0].body, nullptr);
  // Destroying a joint not in a group frees it and unlinks it from the world's list.
  JointDestroy(j);
  EXPECT_EQ(w->jointCount, 0);
  EXPECT_EQ(w->firstJoint, nullptr);
}

TEST_F(World, JointGroupsAllocateLazilyAlignAndReuse) {
  // A group created with size 0 has no block until its first joint.
  dxJointGroup* g = JointGroupCreate(0);
  EXPECT_EQ(g->stackA->firstBlock, nullptr);
  dxBody* a = BodyCreate(w);
  dxJoint* j1 = link(w, a, nullptr, g);
  dxJoint* j2 = link(w, a, nullptr, g);
  dxObjectStackBlock* block = g->stackA->firstBlock;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 16384);
  auto offset = [&](dxJoint* j) { return reinterpret_cast<char*>(j) - reinterpret_cast<char*>(block); };
  EXPECT_EQ(offset(j1) % 16, 0);
  // Joints are packed one after another: each starts at the aligned end of the previous one, by
  // the size in the test vtable.
  EXPECT_EQ(offset(j2), objectStackAlign(offset(j1) + kTestVtable.size));
  EXPECT_EQ(g->jointCount, 2);
  EXPECT_TRUE(j1->flags & kJointInGroup);
  JointDestroy(j1);   // the group owns it
  EXPECT_EQ(w->jointCount, 2);
  // Emptying destroys the group's joints, detaches them from a, and switches the current stack to
  // stackB.
  JointGroupEmpty(g);
  EXPECT_EQ(w->jointCount, 0);
  EXPECT_EQ(a->firstJoint, nullptr);
  EXPECT_EQ(g->currentStack, g->stackB);
  // Clearing switches back to stackA and rewinds it, so the next joint reuses j1's address in the
  // same block.
  JointGroupClear(g);
  EXPECT_EQ(g->currentStack, g->stackA);
  dxJoint* j3 = link(w, a, nullptr, g);
  EXPECT_EQ(j3, j1);   // same block, rewound
  EXPECT_EQ(g->stackA->firstBlock, block);
  JointGroupDestroy(g);
  EXPECT_EQ(w->jointCount, 0);
  EXPECT_EQ(a->firstJoint, nullptr);
}

TEST_F(World, PreallocatedGroupAndManyJointsSpanBlocks) {
  // Both stacks start with a 256-byte block. 400 joints cannot fit in one, so more blocks are
  // chained.
  dxJointGroup* g = JointGroupCreate(256);
  EXPECT_EQ(g->stackA->firstBlock->size, 256);
  EXPECT_EQ(g->stackB->firstBlock->size, 256);
  dxBody* a = BodyCreate(w);
  for (int i = 0; i < 400; ++i) link(w, a, nullptr, g);
  EXPECT_EQ(w->jointCount, 400);
  JointGroupEmpty(g);   // walks every block
  EXPECT_EQ(w->jointCount, 0);
  EXPECT_EQ(a->firstJoint, nullptr);
  JointGroupDestroy(g);
}

TEST_F(World, ContactGroupsAreNeverWalkedAsJoints) {
  dxJointGroup* g = JointGroupCreate(0);
  dxBody* a = makeBox(w, 0, 0.5f, 0);
  float pos[2][3] = {{0, 0, 0}, {1, 0, 0}};
  float up[3] = {0, 1, 0};
  // Contact joints go into the same group. Emptying must not walk them as ordinary joints.
  makeContacts(w, g, a, nullptr, pos, 2, up, 0.01f);
  JointGroupEmpty(g);    // would misread the contact block as joints
  makeContacts(w, g, a, nullptr, pos, 2, up, 0.01f);
  JointGroupDestroy(g);
  EXPECT_EQ(w->jointCount, 0);
}

TEST_F(World, WorldDestroyLeavesGroupedJointsToTheirGroup) {
  dxWorld* w2 = WorldCreate();
  dxJointGroup* g = JointGroupCreate(0);
  dxBody* a = BodyCreate(w2);
  dxBody* b = BodyCreate(w2);
  dxJoint* grouped = link(w2, a, b, g);
  link(w2, a, b);   // freed with the world
  WorldDestroy(w2);
  // Destroying the world only detaches a grouped joint, clearing its world and bodies. The group
  // still frees it.
  EXPECT_EQ(grouped->world, nullptr);
  EXPECT_EQ(grouped->node[0].body, nullptr);
  JointGroupDestroy(g);
}

TEST_F(World, LimitMotorParametersAndRows) {
  dxJointLimitMotor m;
  m.init(w);
  // A new motor has no low stop and a fudge factor of 1.
  EXPECT_EQ(m.loStop, -kPhysInfinity);
  EXPECT_EQ(m.fudgeFactor, 1.0f);
  // A negative FMax is clamped to 0. Fudge values outside [0, 1], such as 1.5 and -0.1, are
  // ignored.
  m.set(dParamFMax, -1.0f);
  EXPECT_EQ(m.maxForce, 0.0f);
  m.set(dParamFudgeFactor, 1.5f);
  EXPECT_EQ(m.fudgeFactor, 1.0f);
  m.set(dParamFudgeFactor, -0.1f);
  EXPECT_EQ(m.fudgeFactor, 1.0f);
  m.set(dParamSuspensionERP, 0.5f);
  // A parameter with the 0x100 bit set does not reach this motor's velocity, and get(9) reads 0.
  m.set(0x100 | dParamVel, 3.0f);
  EXPECT_EQ(m.velocity, 0.0f);
  EXPECT_EQ(m.get(9), 0.0f);

  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 2, 0, 0);
  dxJoint* j = link(w, a, b);
  float rows[6 * 8] = {0}, rhs[6] = {0}, cfm[6] = {0}, lo[6], hi[6];
  int32_t fi[6];
  // Rows are 8 floats apart, and rows + 4 starts the angular part of each row. The 60 is the
  // factor the stop row's rhs is scaled by below.
  dxJointInfo2 info{60.0f, 0.2f, rows, rows + 4, nullptr, nullptr, 8, rhs, cfm, lo, hi, fi};
  float j2l[48] = {0}, j2a[48] = {0};
  info.jLin2 = j2l;
  info.jAng2 = j2a;
  float ax[3] = {1, 0, 0};
  // With no force limit and no stop reached, no row is added.
  EXPECT_EQ(0, m.addLimot(j, &info, 0, ax, 1));   // unpowered and free

  // Powered at the low stop, driving away from it: fudge x maxForce goes
  // straight onto the bodies and the row is the stop row.
  m.set(dParamFMax, 10.0f);
  m.set(dParamFudgeFactor, 0.5f);
  m.set(dParamVel, 2.0f);
  m.set(dParamLoStop, 0.0f);
  m.set(dParamHiStop, 1.0f);
  m.limitState = 1;
  m.limitError = -0.1f;
  // At the low stop with velocity 2 driving away, fudge 0.5 × FMax 10 = 5 goes onto the bodies as
  // torque: +5 on a and −5 on b. The row is a one-sided stop with lo 0 and hi infinite. Its rhs is
  // 60 × stopERP × 0.1 from limitError −0.1, and body 2's angular entry is the negated axis.
  EXPECT_EQ(1, m.addLimot(j, &info, 0, ax, 1));
  EXPECT_FLOAT_EQ(a->torque[0], 5.0f);
  EXPECT_FLOAT_EQ(b->torque[0], -5.0f);
  EXPECT_EQ(lo[0], 0.0f);
  EXPECT_EQ(hi[0], kPhysInfinity);
  EXPECT_FLOAT_EQ(rhs[0], 60.0f * m.stopERP * 0.1f);
  EXPECT_EQ(j2a[0], -1.0f);

  // loStop == hiStop at a stop: motor ignored, unbounded row.
  m.set(dParamHiStop, 0.0f);
  // Torque is cleared so that any motor force applied by the next call would show.
  dZero3(a->torque);
  // With the stops equal, the motor adds no torque and the row is bounded on neither side.
  EXPECT_EQ(1, m.addLimot(j, &info, 1, ax, 0));
  EXPECT_EQ(a->torque[0], 0.0f);
  EXPECT_EQ(lo[1], -kPhysInfinity);
  EXPECT_EQ(hi[1], kPhysInfinity);
  // A linear row between two bodies acts at their midpoint.
  EXPECT_EQ(rows[8 + 4 + 0], 0.0f);
}
